#!/bin/sh
# A full-memory backup and restore at real speed (NOVOX_TIME_SCALE=1)
# against the NovoX simulator, through novox and the port library:
#   - each transfer's time against its bound,
#   - the CPU that novox used while it waited (a share of one core),
#   - that no block was lost (the NovoX blocks of a second backup equal
#     the ones stored before).
# Usage: bench/transfer/run.sh [BUILD_DIR]   (default: build-bench)
# The same again with the simulator's noise fault. Takes about seven
# minutes; it is a benchmark, never part of ctest.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-bench}
exec /usr/bin/python3 "$here/transfer_bench.py" "$(cd "$build" && pwd)"

#!/bin/sh
# A full-memory backup and restore at real speed (NOVOX_TIME_SCALE=1)
# against the NovoX simulator, through novox and the port library:
#   - each transfer's time against its bound,
#   - the CPU that novox used while it waited (a share of one core),
#   - that no block was lost (the NovoX blocks of a second backup equal
#     the ones stored before).
# Usage: bench/transfer/run.sh [BUILD_DIR [--log-rounds N] [--log-only]]
# (default: build-bench). The same again with the simulator's noise fault;
# then a logged against an unlogged backup and restore (novox --log), N
# counted rounds (3) after a warm-up. Takes about seven minutes, and four
# more a round of the log's comparison; it is a benchmark, never part of
# ctest.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-bench}
[ $# -gt 0 ] && shift
exec /usr/bin/python3 "$here/transfer_bench.py" "$(cd "$build" && pwd)" "$@"

#!/bin/sh
# The GUI start-up benchmark: novodesk under a virtual X server of its own,
# from the process start to the main window on screen.
# Usage: bench/gui/run.sh [BUILD_DIR] [RUNS]   (default: build-bench, 7 runs)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build-bench}
exec /usr/bin/python3 "$here/gui_bench.py" "$(cd "$build" && pwd)" ${2:+"$2"}

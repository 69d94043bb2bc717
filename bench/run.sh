#!/usr/bin/env bash
# Every benchmark, as bench/README.md quotes them:
#   bench/run.sh [BUILD_DIR]     (default: build-bench beside this folder)
# installs what the benchmarks measure against (install-bench-deps.sh),
# builds the programs they run (RelWithDebInfo, as shipped) and runs the
# conversion benchmark with instruction counts, the transfer benchmark and
# the GUI start benchmark. About a quarter of an hour; the exit status is 0
# when every goal was met. NOVO_BENCH_SOAK=1 adds the soak test (bench/soak).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build-bench}

"$here/install-bench-deps.sh" || exit 1
"$root/scripts/install-deps.sh" || exit 1
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log" >&2
    exit 1
  }
fi
targets=(novox portlynx novo_bench_files novo_bench_model novo_bench_smf_load novo_bench_run)
[ "${NOVO_BENCH_NO_GUI-}" ] || targets+=(novodesk novo_bench_gui_start)
cmake --build "$build" --target "${targets[@]}" --parallel 2 || exit 1

status=0
echo "== MIDI file conversions"
"$here/smf/run.sh" "$build" --callgrind || status=1
echo
echo "== Full-memory transfers at real speed"
"$here/transfer/run.sh" "$build" || status=1
if [ -z "${NOVO_BENCH_NO_GUI-}" ]; then
  echo
  echo "== GUI start"
  "$here/gui/run.sh" "$build" || status=1
fi
# The soak test takes another ten minutes: only when asked for.
if [ "${NOVO_BENCH_SOAK-}" ]; then
  echo
  echo "== Soak: 100 cycles against the simulator with noise"
  "$here/soak/run.sh" "$build" || status=1
fi
exit $status

#!/bin/sh
# The soak test: 100 cycles of backup, restore and song conversion against
# the NovoX simulator with its noise fault, at a scaled clock.
#   bench/soak/run.sh [BUILD_DIR]     (default: build-bench)
# Builds what it runs (novox, libportlynx.so, novo_bench_soak), then
#   1. the cycles through novox, one process a command, with the
#      simulator's memory in a state file between them (soak_cli.py);
#   2. the same cycles inside one long-lived process, with its resident
#      memory and heap after cycles 1, 10, 50 and 100 (novo_bench_soak);
#   3. that process under valgrind's leak check, after 1 cycle and after 3:
#      what it loses must not grow with the cycles.
# A cycle: a backup of the whole memory, a restore of it, song N (the cycle
# counted round 1-20) fetched as a MIDI file with and without the voice data
# header, the file without it sent back into song N, and the offline
# conversions smf-to-blk and blk-to-smf. See bench/README.md. About ten
# minutes; NOVO_SOAK_CYCLES and NOVO_SOAK_SCALE change the cycles (100) and
# the clock's factor (40). Exit status 0 when all three passed.
set -u
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-bench}
cycles=${NOVO_SOAK_CYCLES:-100}
scale=${NOVO_SOAK_SCALE:-40}

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "soak: $build is not a configured build folder (bench/run.sh makes build-bench)" >&2
  exit 2
fi
cmake --build "$build" --target novox portlynx novo_bench_soak --parallel 2 >/dev/null || {
  echo "soak: the build failed" >&2
  exit 1
}
build=$(cd "$build" && pwd)
work=$(mktemp -d /tmp/soak-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/novo_bench_soak" state "$work/seed.blk" || exit 1
status=0

echo "== $cycles cycles through novox (NOVOX_TIME_SCALE=$scale, noise)"
/usr/bin/python3 "$here/soak_cli.py" "$build" "$work/cli" "$work/seed.blk" "$cycles" "$scale" >"$work/cli.log" 2>&1
cli=$?
# One line a cycle; the ones that did not end "ok", and the summary.
grep -v ' ok$' "$work/cli.log"
[ $cli -eq 0 ] || status=1

echo
echo "== $cycles cycles in one process (NOVOX_TIME_SCALE=$scale, noise)"
mkdir -p "$work/one"
cp "$work/seed.blk" "$work/one/state.blk"
GLIBC_TUNABLES=glibc.malloc.tcache_count=0 \
  "$build/novo_bench_soak" run --lib "$build/libportlynx.so" --state "$work/one/state.blk" --dir "$work/one" \
  --cycles "$cycles" --scale "$scale" >"$work/one.log" 2>&1
one=$?
grep -v ' ok$' "$work/one.log"
[ $one -eq 0 ] || status=1

echo
echo "== Leak check: the one process under valgrind, 1 cycle and 3 (NOVOX_TIME_SCALE=5)"
lost() {
  # "definitely lost: 80 bytes in 2 blocks" and the same for indirectly lost.
  sed -n 's/.*\(definitely\|indirectly\) lost: \([0-9,]*\) bytes in \([0-9,]*\) blocks.*/\1 \2 bytes in \3 blocks/p' "$1" |
    tr '\n' ';'
}
for n in 1 3; do
  mkdir -p "$work/vg$n"
  cp "$work/seed.blk" "$work/vg$n/state.blk"
  GLIBC_TUNABLES=glibc.malloc.tcache_count=0 valgrind --leak-check=full --keep-debuginfo=yes --num-callers=30 --log-file="$work/vg$n.log" \
    "$build/novo_bench_soak" run --lib "$build/libportlynx.so" --state "$work/vg$n/state.blk" --dir "$work/vg$n" \
    --cycles $n --scale 5 >"$work/vg$n.out" 2>&1 || {
    echo "the run under valgrind failed:"
    cat "$work/vg$n.out"
    status=1
  }
  echo "after $n cycle(s): $(lost "$work/vg$n.log")"
done
# What is lost once (a program-long pool in the port library, which goes
# with the library's unload) is no fault of the cycles; what a cycle loses
# would make the second line longer than the first.
if [ "$(lost "$work/vg1.log")" = "$(lost "$work/vg3.log")" ]; then
  echo "losses do not grow with the cycles"
else
  echo "LOSSES GROW WITH THE CYCLES:"
  grep -B2 -A30 'definitely lost in loss record' "$work/vg3.log"
  status=1
fi
echo
echo "soak: $([ $status -eq 0 ] && echo passed || echo FAILED)"
exit $status

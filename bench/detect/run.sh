#!/usr/bin/env bash
# novox detect among 32 MIDI ports on a private JACK server (dummy driver):
#   bench/detect/run.sh [BUILD_DIR]     (default: build-bench beside bench/)
# Found: novox-sim's pair among 31 ports that never answer. Not found: 32
# ports that never answer (the search waits out its whole window). Each
# case one warm-up and five counted runs of the whole novox process; the
# median wall time is quoted. Goal: at most 2 s in both cases. Exit status 0
# when the goal is met.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-bench}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build.configure.log" 2>&1 || {
    cat "$build.configure.log" >&2
    exit 1
  }
fi
cmake --build "$build" --target novox novox-sim novo_bench_ports --parallel 2 >/dev/null || exit 1

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; wait "${pids[i]}" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

export JACK_DEFAULT_SERVER=novo-bench-detect-$$ JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
export XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work/run
mkdir -p "$work/run" && chmod 700 "$work/run"
/usr/bin/jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
/usr/bin/jack_wait -w -t 10 >/dev/null || { echo "the JACK server did not start" >&2; cat "$work/jackd.log" >&2; exit 1; }

# Starts `$@` in the background and waits for WORD on its output.
start() {
  local word=$1 log=$work/start-$RANDOM.log
  shift
  "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q "$word" "$log" && return 0; sleep 0.1; done
  echo "$* did not start:" >&2
  cat "$log" >&2
  exit 1
}

# Median wall seconds of five runs of novox detect (after one warm-up);
# every run must end with `expected` (exit status).
measure() {
  local expected=$1 times=() t0 t1 rc
  for run in 0 1 2 3 4 5; do
    t0=$(date +%s.%N)
    "$build/novox" detect >"$work/out" 2>"$work/err"
    rc=$?
    t1=$(date +%s.%N)
    if [ "$rc" != "$expected" ]; then
      echo "novox detect ended with $rc, not $expected:" >&2
      cat "$work/out" "$work/err" >&2
      echo 99
      return
    fi
    [ "$run" = 0 ] || times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 3p
}

status=0
report() { # name seconds
  local ok=yes
  [ "$(echo "$2 <= 2.0" | bc -l)" = 1 ] || { ok=no; status=1; }
  printf '%-44s %6.3f s  (goal <= 2 s: %s)\n' "$1" "$2" "$ok"
}

start ready "$build/novo_bench_ports" 31
start "novox-sim: ready" "$build/novox-sim" --jack --name novsim --state "$work/state.blk"
ports=$("$build/novox" ports | grep -c '^out ')
echo "MIDI OUT devices listed: $ports (31 silent, novox-sim, the built-in simulator, which is not searched)"
found=$(measure 0)
grep -qx 'in novsim' "$work/out" && grep -qx 'out novsim' "$work/out" || { echo "wrong pair:" >&2; cat "$work/out" >&2; exit 1; }
report "found among 32 ports (median of 5)" "$found"

sim=${pids[-1]}
kill "$sim"; wait "$sim" 2>/dev/null; unset 'pids[-1]'
for _ in $(seq 50); do "$build/novox" ports | grep -q novsim || break; sleep 0.1; done
start ready "$build/novo_bench_ports" 1 # a 32nd silent port, as a client of its own
sleep 0.2
notfound=$(measure 1)
report "none answers among 32 ports (median of 5)" "$notfound"
exit $status

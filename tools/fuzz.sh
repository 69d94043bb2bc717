#!/usr/bin/env bash
# tools/fuzz.sh [SECONDS] [TARGET...]
#   Builds the libFuzzer programs in build-fuzz (clang, AddressSanitizer and
#   UndefinedBehaviorSanitizer, every library instrumented for coverage) and
#   runs each TARGET for SECONDS (default 600), one after the other, under
#   nice. Without TARGETs, all of them:
#     smf smf_to_song song_to_smf song_blocks bulk_file receive_queue sim_input
#   Each run starts from the committed seeds (tests/fuzz/corpus/<target>) and
#   regression inputs (tests/fuzz/regressions/<target>) and grows a working
#   corpus in build-fuzz/fuzz-corpus/<target>; the committed folders are only
#   read. An input that crashes, hangs, leaks or trips a sanitizer lands in
#   build-fuzz/findings/<target>/: copy it into tests/fuzz/regressions/<target>/
#   so that test_fuzz_replay keeps it fixed. A summary line per target gives
#   the executions and the findings; the status is non-zero when any target
#   found something.
# tools/fuzz.sh --seeds
#   Writes the seed corpora again from the program's own code
#   (fuzz_make_seeds) into tests/fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-fuzz
all_targets=(smf smf_to_song song_to_smf song_blocks bulk_file receive_queue sim_input)

configure() {
  if [ ! -f "$build/CMakeCache.txt" ]; then
    nice -n 19 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DNOVO_FUZZ=ON -DNOVO_SANITIZE=ON -DNOVO_CORE_ONLY=ON \
      -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >"$build.configure.log" 2>&1 || {
      cat "$build.configure.log" >&2
      exit 1
    }
  fi
}

if [ "${1:-}" = "--seeds" ]; then
  configure
  nice -n 19 cmake --build "$build" --target fuzz_make_seeds -j2
  "$build/fuzz_make_seeds" "$root/tests/fuzz/corpus"
  exit 0
fi

seconds=600
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then
  seconds=$1
  shift
fi
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "fuzz.sh: no target '$t' (${all_targets[*]})" >&2; exit 2; }
done

configure
nice -n 19 cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}") -j2

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
summary=()
for t in "${targets[@]}"; do
  work=$build/fuzz-corpus/$t
  findings=$build/findings/$t
  log=$build/findings/$t.log
  mkdir -p "$work" "$findings"
  before=$(find "$findings" -type f | wc -l)
  echo "fuzz.sh: $t for ${seconds}s" >&2
  # -timeout: an input that takes longer than 10 s counts as a hang.
  nice -n 19 "$build/fuzz_$t" "$work" "$root/tests/fuzz/corpus/$t" "$root/tests/fuzz/regressions/$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$log" 2>&1 || true
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  after=$(find "$findings" -type f | wc -l)
  new=$((after - before))
  [ "$new" -gt 0 ] && status=1
  line="$t: ${execs:-?} executions in ${seconds}s, corpus $(find "$work" -type f | wc -l) inputs, $new new finding(s)"
  summary+=("$line")
  echo "fuzz.sh: $line" >&2
done
printf '%s\n' "${summary[@]}"
exit $status

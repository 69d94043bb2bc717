#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds the core
# a second time with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# its tests there. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)
# The tests wait on the sequencer's time-outs and pauses far more than they
# compute, so they run four to a core where each test has a /dev/shm of its
# own (a private mount namespace, as root: see CONTRIBUTING.md); elsewhere
# one to a core.
test_jobs=$jobs
if unshare --mount --propagation private sh -c 'mount -t tmpfs novo-test-shm /dev/shm' 2>/dev/null; then
  test_jobs=$((jobs * 4))
fi

./scripts/build.sh build

# The sanitizer build (only what its run executes: the core test programs
# and the programs they start) compiles at the lowest priority while the
# first build's tests run: they mostly wait on the sequencer's pauses and
# time-outs, and leave the processors idle for it.
mkdir -p build-asan
nice -n 19 ./scripts/build.sh build-asan --target core_tests -- -DNOVO_CORE_ONLY=ON -DNOVO_SANITIZE=ON \
  >build-asan/build.log 2>&1 &
asan_build=$!
tests=0
ctest --test-dir build --output-on-failure --parallel "$test_jobs" --timeout 600 || tests=$?
asan=0
wait "$asan_build" || asan=$?
[ "$tests" -eq 0 ] || exit "$tests"
if [ "$asan" -ne 0 ]; then
  cat build-asan/build.log >&2
  echo "test.sh: the sanitizer build failed (build-asan/build.log)" >&2
  exit "$asan"
fi
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure --parallel "$test_jobs" --timeout 900 -L core
echo "test.sh: all tests passed"

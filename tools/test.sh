#!/usr/bin/env bash
# Builds and runs every test: the whole suite under ASan+UBSan, then the
# concurrency and end-to-end tests again under TSan, then the soak without
# sanitizers (only the C library's own allocator shows whether freed memory
# goes back to the system), then the Debian packages (built in the same
# Release tree, unpacked into a fresh folder and their programs run), then
# every fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
jobs=$(nproc)
status=0
run_suite() {  # build-dir sanitizer ctest-args...
  local dir=$1 sanitizer=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSAVIEW_SANITIZE="$sanitizer" -DTESSAVIEW_BENCH=OFF >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@") || status=1
}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
export TSAN_OPTIONS=second_deadlock_stack=1
run_suite build-asan address
run_suite build-tsan thread -L 'concurrency|e2e' -LE soak
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release -j "$jobs" --target soak_viewers_x11_test
(cd build-release && ctest --output-on-failure -L soak) || status=1
tools/package-check.sh || status=1
tools/fuzz.sh || status=1
exit $status

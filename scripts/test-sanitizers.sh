#!/usr/bin/env bash
# The test suite again under the sanitizers:
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite;
#   build-tsan: ThreadSanitizer, the tests that involve threads (the UI-thread
#               posting, the worker, Stop).
# Expects the packages of scripts/setup.sh; ctest gives each GUI test a display of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8 LANG=C.UTF-8  # the suites' tools read and write UTF-8
root=$(pwd)
jobs=$(nproc)

configure() {  # dir flags
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="$2 -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" >/dev/null
  cmake --build "$1" -j"$jobs"
}

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
configure build-asan "-fsanitize=address,undefined -fno-sanitize-recover=undefined"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0" \
  ctest --test-dir build-asan --output-on-failure -j"$jobs" -E "^packaging_"

echo "== ThreadSanitizer"
configure build-tsan "-fsanitize=thread"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/sanitizers/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs" -L threads

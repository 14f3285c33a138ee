#!/usr/bin/env bash
# The test suite again under the sanitizers (presets asan and tsan, CMakePresets.json):
#   build-asan: AddressSanitizer + UndefinedBehaviorSanitizer, the whole suite;
#   build-tsan: ThreadSanitizer, the tests that involve threads (the UI-thread
#               posting, the worker, Stop).
# Expects the packages of scripts/lib/setup.sh; ctest gives each GUI test a display of its own.
set -euo pipefail
cd "$(dirname "$0")/../.."
export LC_ALL=C.UTF-8 LANG=C.UTF-8  # the suites' tools read and write UTF-8
jobs=$(nproc)

for preset in asan tsan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$jobs"
  ctest --preset "$preset" -j"$jobs"
done

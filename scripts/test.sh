#!/usr/bin/env bash
# Sets up, builds, checks formatting and clang-tidy (scripts/lint.sh), runs the whole
# test suite (each GUI test on a private Xvfb of its own), the sanitizer builds, the
# fuzz targets briefly, then the Windows build and its tests under wine. Every step
# runs; the command fails when any of them fails, and names them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
# An empty environment (env -i) has no PATH, and cmake finds its own files through it.
export PATH="${PATH:-/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin}"
# The tools below read and write UTF-8 (file names, window titles, wine's view of Linux
# file names) whatever locale the caller has, or none at all (env -i).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
scripts/lib/setup.sh

failed=()
step() {  # name command...
  local name=$1
  shift
  "$@" || failed+=("$name")
}
# Formatting and clang-tidy first: they take a minute or two and say what to fix.
# clang-tidy reads the compile commands of both builds, so the Windows one is configured
# here already (skipped, saying so, without the cross-compiler).
step windows-configure scripts/test-windows.sh --configure
step lint scripts/lint.sh build build-windows
step tests ctest --preset default -j"$(nproc)"
step sanitizers scripts/lib/test-sanitizers.sh
# Each fuzz target for a short while, two at a time (scripts/fuzz.sh SECONDS for longer).
step fuzzing env FUZZ_JOBS=2 scripts/fuzz.sh 15
# Skipped, saying so, when the cross-compiler or wine is missing.
step windows scripts/test-windows.sh
if [ "${#failed[@]}" -gt 0 ]; then
  echo "test: FAILED: ${failed[*]}"
  exit 1
fi
echo "test: every step passed"

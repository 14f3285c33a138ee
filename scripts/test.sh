#!/usr/bin/env bash
# Sets up, builds, checks formatting and clang-tidy (scripts/lint.sh), runs the whole
# test suite (each GUI test on a private Xvfb of its own), the fuzz targets briefly,
# then the Windows build of the core under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools below read and write UTF-8 (file names, window titles, wine's view of Linux
# file names) whatever locale the caller has, or none at all (env -i).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
scripts/setup.sh
status=0
# Formatting and clang-tidy first: they take a minute or two and say what to fix.
scripts/lint.sh build || status=1
ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
scripts/test-sanitizers.sh || status=1
# Each fuzz target for a short while, two at a time (scripts/fuzz.sh SECONDS for longer).
FUZZ_JOBS=2 scripts/fuzz.sh 15 || status=1
# The core again, cross-built for Windows and run under wine (skipped, saying so, when
# the cross-compiler or wine is missing).
scripts/test-windows.sh || status=1
exit "$status"

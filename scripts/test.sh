#!/usr/bin/env bash
# Sets up, builds, checks formatting and clang-tidy (scripts/lint.sh), runs the whole
# test suite (an Xvfb display is started when there is none), then the Windows build
# of the core under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
status=0
# Formatting and clang-tidy first: they take a minute or two and say what to fix.
scripts/lint.sh build || status=1
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
scripts/with-display.sh scripts/test-sanitizers.sh || status=1
# The core again, cross-built for Windows and run under wine (skipped, saying so, when
# the cross-compiler or wine is missing).
scripts/test-windows.sh || status=1
exit "$status"

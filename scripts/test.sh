#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (an Xvfb display is started when
# there is none), then the Windows build of the core under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
# The tools below read and write UTF-8 (file names, window titles, wine's view of Linux
# file names) whatever locale the caller has, or none at all (env -i).
export LC_ALL=C.UTF-8 LANG=C.UTF-8
scripts/setup.sh
status=0
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)" || status=1
scripts/with-display.sh scripts/test-sanitizers.sh || status=1
# The core again, cross-built for Windows and run under wine (skipped, saying so, when
# the cross-compiler or wine is missing).
scripts/test-windows.sh || status=1
exit "$status"

#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (an Xvfb display is started when
# there is none).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/with-display.sh ctest --test-dir build --output-on-failure -j"$(nproc)"
scripts/with-display.sh scripts/test-sanitizers.sh

#!/usr/bin/env bash
# Sets up, builds and opens the converter window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no DISPLAY; start an X session (or: xvfb-run -a scripts/run.sh)" >&2
  exit 1
fi
exec build/velqo-convert

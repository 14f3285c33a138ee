#!/usr/bin/env bash
# Installs what building and running need (scripts/lib/setup.sh --run: no test tools), builds
# the program alone in build/ and opens the converter window.
set -euo pipefail
cd "$(dirname "$0")/.."
# An empty environment (env -i) has no PATH, and cmake finds its own files through it.
export PATH="${PATH:-/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin}"
scripts/lib/setup.sh --run
if [ -z "${DISPLAY:-}" ]; then
  echo "run: no DISPLAY; start an X session (or: xvfb-run -a scripts/run.sh)" >&2
  exit 1
fi
exec build/velqo-convert

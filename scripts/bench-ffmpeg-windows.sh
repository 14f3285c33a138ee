#!/usr/bin/env bash
# The bundled ffmpeg.exe under wine against Linux's ffmpeg, same clip, same run
# (benchmarks/bundled_ffmpeg_bench.py). Builds ffmpeg.exe once per machine
# (scripts/lib/build-ffmpeg-windows.sh). Asserts nothing.
#   scripts/bench-ffmpeg-windows.sh [--reps N] [--seconds S]
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8 LANG=C.UTF-8
scripts/lib/setup.sh --no-build
ffmpeg=$(scripts/lib/build-ffmpeg-windows.sh)
if [ -z "$ffmpeg" ]; then
  echo "bench-ffmpeg-windows: no ffmpeg.exe for Windows (its sources can't be fetched)" >&2
  exit 1
fi
exec python3 benchmarks/bundled_ffmpeg_bench.py "$ffmpeg/bin/ffmpeg.exe" "$@"

#!/usr/bin/env bash
# Configures the Windows build (the windows preset: build-windows/) with Tcl/Tk and
# ffmpeg.exe for Windows, built first into the machine's cache or found there
# (scripts/lib/build-tcltk-windows.sh, scripts/lib/build-ffmpeg-windows.sh): one
# configuration for scripts/test-windows.sh and scripts/package-windows.sh, which so
# share the build.
#   scripts/lib/configure-windows.sh NAME           # with what can be had, saying what not
#   scripts/lib/configure-windows.sh NAME --whole   # both, or fails (the packages need both)
# NAME starts its messages. A dependency build that fails ends it with status 1; one that
# can't be done (sources not fetchable) leaves its part out, saying SKIPPED.
set -euo pipefail
cd "$(dirname "$0")/../.."
name=$1
whole=false
[ "${2:-}" != --whole ] || whole=true

# shellcheck source=windows-check.sh
. scripts/lib/windows-check.sh
windows_check --dependencies || exit 1
if $whole && [ -n "$windows_missing" ]; then
  echo "$name: $windows_missing" >&2
  exit 1
fi
tcltk=$windows_tcltk
ffmpeg=$windows_ffmpeg
if [ -z "$ffmpeg" ]; then
  echo "$name: SKIPPED the bundled ffmpeg.exe and its tests (it could not be built)"
fi
if [ -n "$tcltk" ]; then
  program=(-DVELQO_CORE_ONLY=OFF "-DVELQO_TCLTK_DIR=$tcltk" "-DVELQO_FFMPEG_DIR=$ffmpeg")
else
  echo "$name: SKIPPED the Windows program and its tests (no Tcl/Tk for Windows);" \
    "testing the core only"
  program=(-DVELQO_CORE_ONLY=ON -DVELQO_TCLTK_DIR=)
fi
cmake --preset windows "${program[@]}" >/dev/null

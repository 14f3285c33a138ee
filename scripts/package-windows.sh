#!/usr/bin/env bash
# Builds the Windows packages from this clone: installs what is missing (scripts/lib/setup.sh,
# which also cross-builds Tcl/Tk and ffmpeg.exe for Windows once per machine), builds velqo-convert.exe
# and its portable folder in build-windows/, and makes from that folder
#   build-windows/packages/velqo-convert-<version>-win64.zip        (unpack and run)
#   build-windows/packages/velqo-convert-<version>-win64-setup.exe  (the installer)
#   build-windows/packages/velqo-convert-<version>-win64-ffmpeg-source.tar
#                                       (the source of the ffmpeg.exe inside both)
#   scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/lib/setup.sh --no-build
for tool in x86_64-w64-mingw32-g++-posix makensis; do
  if ! command -v "$tool" >/dev/null; then
    echo "package-windows: $tool is not installed (scripts/lib/setup.sh installs it)" >&2
    exit 1
  fi
done
# The windows preset, as scripts/test-windows.sh configures it, so the two share the build.
if ! scripts/lib/configure-windows.sh package-windows --whole; then
  echo "package-windows: nothing to package" >&2
  exit 1
fi
cmake --build --preset windows --target windows-packages -j"$(nproc)"

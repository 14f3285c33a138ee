#!/usr/bin/env bash
# Builds the Windows packages from this clone: installs what is missing (scripts/lib/setup.sh,
# which also cross-builds Tcl/Tk and ffmpeg.exe for Windows once per machine), builds velqo-convert.exe
# and its portable folder in build-windows/, and makes from that folder
#   build-windows/packages/velqo-convert-<version>-win64.zip        (unpack and run)
#   build-windows/packages/velqo-convert-<version>-win64-setup.exe  (the installer)
#   build-windows/packages/velqo-convert-<version>-win64-ffmpeg-source.tar
#                                       (the source of the ffmpeg.exe inside both)
# The same commit gives the same bytes (see docs/packaging.md): every time in them is
# SOURCE_DATE_EPOCH, the commit's date (scripts/lib/reproducible.sh).
#   scripts/package-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/reproducible.sh
. scripts/lib/reproducible.sh
repro_export_epoch .

scripts/lib/setup.sh --no-build
# shellcheck source=lib/windows-check.sh
. scripts/lib/windows-check.sh
windows_check makensis
if [ -n "$windows_missing" ]; then
  echo "package-windows: $windows_missing" >&2
  exit 1
fi
# The windows preset, as scripts/test-windows.sh configures it, so the two share the build.
if ! scripts/lib/configure-windows.sh package-windows --whole; then
  echo "package-windows: nothing to package" >&2
  exit 1
fi
cmake --build --preset windows --target windows-packages -j"$(nproc)"

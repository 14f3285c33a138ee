#!/usr/bin/env bash
# Cross-builds for 64-bit Windows (mingw-w64) and runs the Windows tests under wine.
# With Tcl/Tk for Windows (scripts/lib/build-tcltk-windows.sh, cached outside the clone):
# the whole velqo-convert.exe, its portable folder (build-windows/portable/velqo-convert)
# with the ffmpeg.exe of scripts/lib/build-ffmpeg-windows.sh (cached likewise),
# the app suites in the test process and the real program, each test on an Xvfb display
# of its own. Without it: the Tk-free core and its tests only, saying so. Skips, saying so,
# when the cross-compiler or wine is missing.
#   scripts/test-windows.sh   # build-windows/, wine prefix in build-windows/wineprefix
#   scripts/test-windows.sh --configure   # only configure build-windows (scripts/lint.sh
#                                         # reads its compile commands); needs no wine
set -euo pipefail
cd "$(dirname "$0")/.."
configure_only=false
[ "${1:-}" != --configure ] || configure_only=true

build="build-windows"  # the windows preset's (CMakePresets.json)
# shellcheck source=lib/windows-check.sh
. scripts/lib/windows-check.sh
if $configure_only; then windows_check; else windows_check wine; fi
if [ -n "$windows_missing" ]; then
  echo "test-windows: SKIPPED the Windows tests: $windows_missing"
  exit 0
fi

# A dependency build that fails ends this script (and the test command) here; one that
# can't be done (sources not fetchable) is left out, saying SKIPPED.
scripts/lib/configure-windows.sh test-windows
! $configure_only || exit 0
cmake --build --preset windows -j"$(nproc)"

# One prefix for this build, created once (about ten seconds), then reused. Its
# wineserver, and any test child a failing test left behind, end with this script.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# wine spells Linux file names in the locale's encoding: without one, no Chinese names.
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: creating the wine prefix $WINEPREFIX"
fi
trap 'wineserver --kill 2>/dev/null || true' EXIT
cmake/wine-run.sh "$WINEPREFIX" cmd /c exit </dev/null >/dev/null 2>&1
# Made on a private display (wine-run.sh), so that no dialog shows on the developer's;
# its session ends here, and the tests start theirs afresh.
wineserver --kill 2>/dev/null || true
wineserver --wait 2>/dev/null || true

echo "test-windows: running the Windows tests under wine"
# ctest starts each GUI test on a display of its own (scripts/lib/with-display.sh).
ctest --preset windows -j"$(nproc)"

#!/usr/bin/env bash
# Cross-builds the Tk-free core and its tests for 64-bit Windows (mingw-w64) and runs
# them under wine. Skips, saying so, when the cross-compiler or wine is missing.
#   scripts/test-windows.sh   # build-windows/, wine prefix in build-windows/wineprefix
set -euo pipefail
cd "$(dirname "$0")/.."
# Wine maps Linux file names through the locale's codeset: UTF-8, whatever the caller's.
export LC_ALL=C.UTF-8 LANG=C.UTF-8

build=build-windows
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=("x86_64-w64-mingw32-g++-posix")
command -v wine >/dev/null || missing+=("wine")
if [ "${#missing[@]}" -gt 0 ]; then
  echo "test-windows: SKIPPED the Windows tests: ${missing[*]} not installed" \
    "(scripts/setup.sh installs them)"
  exit 0
fi

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DVELQO_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-x86_64.cmake >/dev/null
fi
cmake --build "$build" -j"$(nproc)"

# One prefix for this build, created once (about ten seconds), then reused. Its
# wineserver, and any test child a failing test left behind, end with this script.
export WINEPREFIX="$PWD/$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "test-windows: creating the wine prefix $WINEPREFIX"
fi
trap 'wineserver --kill 2>/dev/null || true' EXIT
cmake/wine-run.sh "$WINEPREFIX" cmd /c exit </dev/null >/dev/null 2>&1

echo "test-windows: running the Windows tests under wine"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)"

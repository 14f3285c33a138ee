#!/usr/bin/env bash
# A screen reader reading the real velqo-convert.exe's list of 10,000 rows under wine
# (benchmarks/windows_accessibility_bench.py): the names of its first 100 rows through
# Active Accessibility from another process, against the same read of a list of 100 rows
# and of the window's first 10 controls in the same run. Builds what it runs in
# build-windows/ (configured by scripts/test-windows.sh --configure); a wine prefix of
# its own. Asserts nothing.
#   scripts/bench-windows-accessibility.sh [--rows N] [--read N]
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8 LANG=C.UTF-8
build=build-windows
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "bench-windows-accessibility: no $build (scripts/test-windows.sh --configure)" >&2
  exit 1
fi
cmake --build --preset windows -j4 --target portable msaa_client fake_converter >/dev/null
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cmake/wine-run.sh "$WINEPREFIX" cmd /c exit </dev/null >/dev/null 2>&1
wineserver --kill 2>/dev/null || true
wineserver --wait 2>/dev/null || true
scripts/lib/with-display.sh /usr/bin/python3 benchmarks/windows_accessibility_bench.py \
  --portable "$build/portable/velqo-convert" --fake "$build/tests/bin/fake_converter.exe" \
  --client "$build/tests/bin/msaa_client.exe" --prefix "$WINEPREFIX" "$@"

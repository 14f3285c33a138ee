#!/bin/sh
# Runs a Windows program under wine in the given prefix; ctest and gtest discovery use
# it as the cross-compiling emulator:  wine-run.sh PREFIX PROGRAM.exe [ARGS...]
#
# Wine's helper processes (the wineserver, its services, the console host of a child
# started without a window) outlive the program that started them and inherit its
# standard output. Holding ctest's pipe, they would keep ctest waiting for as long as
# they live. So the server and services are started here, detached, by the first
# caller (under a lock; they linger 30 seconds after the last program ends), and the
# program writes into files that are passed on once it has ended.
set -eu
prefix=$1
shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=C.UTF-8 LANG=C.UTF-8  # wine reads Linux file names in the locale's codeset
# Every program runs on a display of the tests' own (scripts/lib/with-display.sh, which ctest
# puts before this script for the GUI suites; for the others it is started here), never
# on the developer's screen. A display-less program would be worse than odd: the first
# program of a wine session starts the session's desktop process, which picks the
# display driver for every program of the session. Started without a display it picks
# none, and no window of a GUI test running meanwhile in the same prefix ever maps.
if [ -z "${DISPLAY:-}" ] || [ "${DISPLAY:-}" != "${VELQO_PRIVATE_DISPLAY:-}" ]; then
  if command -v Xvfb >/dev/null; then
    exec "$(dirname "$0")/../scripts/lib/with-display.sh" "$0" "$prefix" "$@"
  fi
  unset DISPLAY WAYLAND_DISPLAY
fi
mkdir -p "$prefix"
(
  flock 9
  if wineserver -p30 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
) 9>"$prefix/.velqo-boot.lock"

out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
status=0
wine "$@" >"$out" 2>"$err" || status=$?
cat "$out"
cat "$err" >&2
exit "$status"

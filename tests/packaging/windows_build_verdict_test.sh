#!/usr/bin/env bash
# The cross-builds from Debian's sources (scripts/lib/build-tcltk-windows.sh and
# scripts/lib/build-ffmpeg-windows.sh) tell a build that fails from one that can't be done:
#   - a compiler that fails: status 1, "FAILED" and the failing step on standard error,
#     nothing on standard output (the callers then fail the test command);
#   - sources not to be had (no deb-src lists, no network): status 0, "SKIPPED",
#     nothing on standard output.
# Each run gets a cache of its own, seeded with the machine's source lists and fetched
# sources, so no network is needed.
#   windows_build_verdict_test.sh SCRIPTS_DIR   (scripts/lib)
# Exit status 77 (skipped) when the machine has no source lists to seed the cache with.
set -euo pipefail
scripts=$(realpath "$1")
# shellcheck source=../../scripts/lib/cache.sh
. "$scripts/cache.sh"
machine_cache=$velqo_cache_root
if [ ! -d "$machine_cache/apt/lists" ] || [ ! -d "$machine_cache/sources" ]; then
  echo "skipped: no source lists in $machine_cache (scripts/lib/build-tcltk-windows.sh makes them)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "this compiler fails" >&2\nexit 1\n' >"$work/bin/x86_64-w64-mingw32-gcc-posix"
chmod +x "$work/bin/x86_64-w64-mingw32-gcc-posix"
status=0

# CASE SCRIPT: runs it with the cache and PATH of that case; fills out, err, rc.
run() {
  local cache=$work/$1-$2
  mkdir -p "$cache/velqo/apt"
  case $1 in
    failing-compiler)
      cp -a "$machine_cache/apt/lists" "$cache/velqo/apt/"
      cp -a "$machine_cache/sources" "$cache/velqo/"
      touch "$cache/velqo/apt/lists/.velqo-updated"
      path="$work/bin:$PATH" ;;
    no-sources)
      mkdir -p "$cache/velqo/apt/lists"
      touch "$cache/velqo/apt/lists/.velqo-updated"  # no update: as without a network
      path=$PATH ;;
  esac
  rc=0
  XDG_CACHE_HOME=$cache PATH=$path "$scripts/$2" >"$work/out" 2>"$work/err" || rc=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

expect() {  # CASE SCRIPT STATUS WORD
  run "$1" "$2"
  if [ "$rc" -ne "$3" ] || [ -n "$out" ] || ! grep -q "$4" <<<"$err"; then
    echo "FAIL: $2 with $1: status $rc (want $3), standard output '$out', standard error:"
    tail -n 5 <<<"$err"
    status=1
  else
    echo "ok: $2 with $1: status $rc, $(grep -m1 "$4" <<<"$err")"
  fi
}

for script in build-tcltk-windows.sh build-ffmpeg-windows.sh; do
  expect failing-compiler "$script" 1 "FAILED: .*configure"
  expect no-sources "$script" 0 "SKIPPED"
done
exit "$status"

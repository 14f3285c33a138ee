#!/usr/bin/env bash
# Cross-builds Tcl and Tk 8.6 for 64-bit Windows from Debian's source packages
# (tcl8.6, tk8.6), with the mingw-w64 posix toolchain, into a cache outside the clone:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/velqo/tcltk-win64-<tcl version>-<tk version>-r<recipe>
# A finished build is reused by every clone on the machine. Prints the build's folder
# (bin/, lib/, include/, licence/) as the only line on standard output; everything else
# goes to standard error. When a tool is missing or the sources can't be fetched it
# says SKIPPED, prints nothing on standard output and ends with status 0; a build step
# that fails ends it with status 1. Fetching, locking and the cache's naming are
# scripts/lib/debian-sources.sh's, shared with scripts/lib/build-ffmpeg-windows.sh.
#   scripts/lib/build-tcltk-windows.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
ds_name=tcltk-windows
# shellcheck source=debian-sources.sh
. "$here/debian-sources.sh"

# Bump when the build recipe below changes: a new folder is built beside the old one.
recipe=1
triple=$ds_triple

ds_require_tools "$triple-gcc-posix" "$triple-windres" make apt-get dpkg-source tclsh
ds_lock tcltk-build
ds_prepare_lists tcl8.6

if ! tcl_version=$(ds_fetch tcl8.6) || ! tk_version=$(ds_fetch tk8.6); then
  ds_cached_build_or_skip tcltk-win64- \
    "the tcl8.6 and tk8.6 source packages can't be fetched (no deb-src lists or no network)"
fi

key="tcltk-win64-tcl$(ds_key_part "$tcl_version")-tk$(ds_key_part "$tk_version")-r$recipe"
ds_begin_build "$key"
dest=$ds_dest

# --- Unpack, configure, build, install ----------------------------------------------
# Started afresh each time (unlike FFmpeg's, a few minutes), and gone at the end.
work=$ds_work
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
: >"$ds_log"
ds_say "building Tcl $tcl_version and Tk $tk_version for Windows into $dest (log: $ds_log)"

tcl_src="$work/tcl8.6"
tk_src="$work/tk8.6"
ds_unpack tcl8.6 "$tcl_version" "$tcl_src"
ds_unpack tk8.6 "$tk_version" "$tk_src"

export CC="$triple-gcc-posix" RC="$triple-windres" AR="$triple-ar" RANLIB="$triple-ranlib"
jobs=$(nproc)
stage="$work/stage"
config=(--host="$triple" --enable-64bit --enable-threads --prefix="$stage")

mkdir -p "$work/tcl-build" "$work/tk-build"
cd "$work/tcl-build"
ds_run_logged "$tcl_src/win/configure" "${config[@]}"
ds_run_logged make -j"$jobs"
ds_run_logged make install
cd "$work/tk-build"
ds_run_logged "$tk_src/win/configure" "${config[@]}" --with-tcl="$work/tcl-build"
ds_run_logged make -j"$jobs"
ds_run_logged make install

# The licence terms travel with the DLLs and the script libraries.
mkdir -p "$stage/licence"
cp "$tcl_src/license.terms" "$stage/licence/tcl-license.terms"
cp "$tk_src/license.terms" "$stage/licence/tk-license.terms"
printf 'tcl8.6 %s\ntk8.6 %s\n' "$tcl_version" "$tk_version" >"$stage/SOURCES"

ds_finish_build "$stage"

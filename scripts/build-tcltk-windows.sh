#!/usr/bin/env bash
# Cross-builds Tcl and Tk 8.6 for 64-bit Windows from Debian's source packages
# (tcl8.6, tk8.6), with the mingw-w64 posix toolchain, into a cache outside the clone:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/velqo/tcltk-win64-<tcl version>-<tk version>-r<recipe>
# A finished build is reused by every clone on the machine. Prints the build's folder
# (bin/, lib/, include/, licence/) as the only line on standard output; everything else
# goes to standard error. When the sources can't be fetched or built it says SKIPPED,
# prints nothing on standard output and ends with status 0.
#
# The sources come through a private apt directory whose deb-src entries are derived
# from the machine's own (same archives, suites, components and signing keys); the
# machine's apt configuration is neither read for writing nor changed.
#   scripts/build-tcltk-windows.sh
set -euo pipefail

# Bump when the build recipe below changes: a new folder is built beside the old one.
recipe=1
triple=x86_64-w64-mingw32
cache_root="${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/velqo"
apt_dir="$cache_root/apt"

say() { echo "tcltk-windows: $*" >&2; }
skip() {
  say "SKIPPED the Windows build of Tcl/Tk: $*"
  exit 0
}

for tool in "$triple-gcc-posix" "$triple-windres" make apt-get dpkg-source; do
  command -v "$tool" >/dev/null || skip "$tool not installed (scripts/setup.sh installs it)"
done

mkdir -p "$cache_root"
exec 9>"$cache_root/.tcltk-build.lock"
flock 9

# --- A private apt directory with deb-src twins of the machine's deb entries --------
# One-line entries ("deb [opts] URI suite comps") and deb822 stanzas alike; a stanza
# keeps all its fields (URIs, Suites, Components, Signed-By, ...) with Types: deb-src.
write_sources() {
  local dir=$1 file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$file"
  done >"$dir/derived.list"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
        if (n > 0 && has_deb && !disabled) {
          print "Types: deb-src"
          for (i = 1; i <= n; i++) print lines[i]
          print ""
        }
        n = 0; has_deb = 0; disabled = 0; in_types = 0
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^[Tt]ypes:/ {
        in_types = 1
        if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) has_deb = 1
        next
      }
      /^[[:space:]]/ { if (!in_types) lines[++n] = $0; next }
      {
        in_types = 0
        if (tolower($0) ~ /^enabled:[[:space:]]*no/) disabled = 1
        lines[++n] = $0
      }
      END { flush() }
    ' "$file"
  done >"$dir/derived.sources"
  # apt warns about empty files
  [ -s "$dir/derived.list" ] || rm -f "$dir/derived.list"
  [ -s "$dir/derived.sources" ] || rm -f "$dir/derived.sources"
}

mkdir -p "$apt_dir"/{lists/partial,archives/partial,etc/sources.list.d,etc/preferences.d}
apt_opts=(
  -o "Dir::Etc::SourceList=$apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/etc/sources.list.d"
  -o "Dir::Etc::Preferences=$apt_dir/etc/preferences"
  -o "Dir::Etc::PreferencesParts=$apt_dir/etc/preferences.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir"
  -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=true"
)
rm -f "$apt_dir/etc/sources.list.d/"*
write_sources "$apt_dir/etc/sources.list.d"
: >"$apt_dir/etc/sources.list"

# The newest version of a source package in the private lists; "" when there is none.
source_version() {
  { apt-cache "${apt_opts[@]}" showsrc "$1" 2>/dev/null || true; } |
    awk -v pkg="$1" '/^Package:/ { p = $2 } /^Version:/ && p == pkg { print $2 }' |
    sort -V | tail -n 1
}

newest_cached_build() {
  find "$cache_root" -maxdepth 1 -type d -name 'tcltk-win64-*' -exec test -f {}/.complete \; \
    -print 2>/dev/null | sort -V | tail -n 1
}

# The source lists are refreshed once a day; without a network the last build serves.
stamp="$apt_dir/lists/.velqo-updated"
if [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
  say "reading the source package lists"
  apt-get "${apt_opts[@]}" -q update >"$apt_dir/update.log" 2>&1 ||
    say "apt-get update failed (see $apt_dir/update.log)"
fi
tcl_version=$(source_version tcl8.6)
tk_version=$(source_version tk8.6)
# Fresh only once both were found: an update that fetched nothing is tried again.
if [ -n "$tcl_version" ] && [ -n "$tk_version" ] && [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
  touch "$stamp"
fi
if [ -z "$tcl_version" ] || [ -z "$tk_version" ]; then
  cached=$(newest_cached_build)
  if [ -n "$cached" ]; then
    say "the source versions are unknown (no package lists); using $cached"
    echo "$cached"
    exit 0
  fi
  skip "the tcl8.6 and tk8.6 source packages can't be fetched (no deb-src lists)"
fi

key="tcltk-win64-tcl${tcl_version//:/_}-tk${tk_version//:/_}-r$recipe"
dest="$cache_root/$key"
if [ -f "$dest/.complete" ]; then
  echo "$dest"
  exit 0
fi

# --- Fetch, configure, build, install ----------------------------------------------
work=$(mktemp -d "$cache_root/work.XXXXXX")
trap 'rm -rf "$work"' EXIT
log="$cache_root/$key.log"
: >"$log"
say "building Tcl $tcl_version and Tk $tk_version for Windows into $dest (log: $log)"
started=$(date +%s)

run_logged() {
  if ! "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    skip "'$*' failed (full log: $log)"
  fi
}

cd "$work"
run_logged apt-get "${apt_opts[@]}" -q source "tcl8.6=$tcl_version" "tk8.6=$tk_version"
tcl_src=$(find "$work" -maxdepth 1 -type d -name 'tcl8.6*' | head -n 1)
tk_src=$(find "$work" -maxdepth 1 -type d -name 'tk8.6*' | head -n 1)
[ -n "$tcl_src" ] && [ -n "$tk_src" ] || skip "the unpacked sources were not found in $work"

export CC="$triple-gcc-posix" RC="$triple-windres" AR="$triple-ar" RANLIB="$triple-ranlib"
jobs=$(($(nproc) < 2 ? $(nproc) : 2))
stage="$work/stage"
config=(--host="$triple" --enable-64bit --enable-threads --prefix="$stage")

mkdir -p "$work/tcl-build" "$work/tk-build"
cd "$work/tcl-build"
run_logged "$tcl_src/win/configure" "${config[@]}"
run_logged make -j"$jobs"
run_logged make install
cd "$work/tk-build"
run_logged "$tk_src/win/configure" "${config[@]}" --with-tcl="$work/tcl-build"
run_logged make -j"$jobs"
run_logged make install

# The licence terms travel with the DLLs and the script libraries.
mkdir -p "$stage/licence"
cp "$tcl_src/license.terms" "$stage/licence/tcl-license.terms"
cp "$tk_src/license.terms" "$stage/licence/tk-license.terms"
printf 'tcl8.6 %s\ntk8.6 %s\n' "$tcl_version" "$tk_version" >"$stage/SOURCES"

rm -rf "$dest"
mv "$stage" "$dest"
touch "$dest/.complete"
say "built in $(($(date +%s) - started)) s"
echo "$dest"

#!/usr/bin/env bash
# ffmpeg.exe's source archive (packaging/windows/make-ffmpeg-source-tar.sh), unpacked into
# an empty folder, holds what rebuilding ffmpeg.exe from it alone needs:
#   - its README names the command below, and the script that command runs is there;
#   - every file a script of it sources (`. FILE`) or calls ("$here/FILE") is there, next
#     to the script as the script names it; a source line in a form read here neither
#     fails too, as something that can't be followed;
#   - a .dsc for every source package the build script builds, and every file each .dsc
#     lists.
# With --rebuild FFMPEG.EXE, then also that command, run in the unpacked folder with an
# apt-get and an apt-cache ahead on PATH that only write down their call and fail: none
# may be called, and the ffmpeg.exe it builds must have FFMPEG.EXE's bytes. That is an
# ffmpeg.exe build (about ten minutes on eight processors; OMP_NUM_THREADS bounds its jobs).
#   ffmpeg_source_archive_check.sh ARCHIVE.tar [--rebuild FFMPEG.EXE]
# Fails naming what is missing or what differs.
set -euo pipefail
archive=$(realpath "$1")
expected=
if [ "${2:-}" = --rebuild ]; then
  expected=$(realpath "$3")
fi

# The command a recipient runs, as its README writes it, in the archive's folder (the
# rebuild below runs the same).
# shellcheck disable=SC2016 # the words as written, not expanded
rebuild_command='XDG_CACHE_HOME="$PWD/rebuilt" scripts/lib/build-ffmpeg-windows.sh --sources .'
build_script=scripts/lib/build-ffmpeg-windows.sh

say() { echo "ffmpeg-source: $*"; }
problems=()
problem() { problems+=("$*"); }

work=$(mktemp -d "${TMPDIR:-/tmp}/velqo-ffmpeg-source.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xf "$archive" -C "$work"
tops=("$work"/*)
if [ "${#tops[@]}" -ne 1 ] || [ ! -d "${tops[0]}" ]; then
  echo "FAIL: $archive does not hold one top folder" >&2
  exit 1
fi
top=${tops[0]}

# --- README and its command -----------------------------------------------------------
if [ ! -f "$top/README" ]; then
  problem "no README"
elif ! grep -qF -- "$rebuild_command" "$top/README"; then
  problem "README does not give the command: $rebuild_command"
fi
[ -x "$top/$build_script" ] || problem "no executable $build_script, which README's command runs"

# --- What the scripts source and call -------------------------------------------------
# FILE as a script at SCRIPT names it, relative to that script's folder; empty when the
# form is none of those the scripts use.
named_file() {  # ARGUMENT
  # shellcheck disable=SC2016 # the script's words, not expanded here
  local here_re='^"\$here/([^"]+)"' bash_source_re='^"\$\(dirname "\$\{BASH_SOURCE\[0\]\}"\)/([^"]+)"' \
    dollar0_re='^"\$\(dirname "\$0"\)/([^"]+)"'
  if [[ "$1" =~ $here_re ]] || [[ "$1" =~ $bash_source_re ]] || [[ "$1" =~ $dollar0_re ]]; then
    printf '%s' "${BASH_REMATCH[1]}"
  fi
}

# The commands of SCRIPT that source a file: `.` or `source` first on a line that goes on
# no line before (a `.` there is an argument, as meson's build folder).
source_lines() {  # SCRIPT
  awk '!continued && /^[[:space:]]*(\.|source)[[:space:]]/ { print } { continued = /\\$/ }' "$1"
}

check_script() {  # SCRIPT
  local script=$1 folder line argument file rel
  folder=$(dirname "$script")
  rel=${script#"$top/"}
  while IFS= read -r line; do
    argument=$(sed -E 's/^[[:space:]]*(\.|source)[[:space:]]+//' <<<"$line")
    file=$(named_file "$argument")
    if [ -z "$file" ]; then
      problem "$rel sources $argument, which this check can't follow"
    elif [ ! -f "$folder/$file" ]; then
      problem "$rel sources $file, which is missing"
    fi
  done < <(source_lines "$script")
  # shellcheck disable=SC2016 # the script's words, not expanded here
  while IFS= read -r argument; do
    file=$(named_file "$argument")
    [ -e "$folder/$file" ] || problem "$rel uses $file, which is missing"
  done < <(grep -oE '"\$here/[^"]+"' "$script" || true)
}

while IFS= read -r script; do
  check_script "$script"
done < <(find "$top" -name '*.sh' -type f | LC_ALL=C sort)

# --- The source packages ----------------------------------------------------------------
packages=()
if [ -f "$top/$build_script" ]; then
  read -ra packages < <(sed -n -E 's/^packages=\((.*)\)$/\1/p' "$top/$build_script")
  [ "${#packages[@]}" -gt 0 ] || problem "$build_script names no packages=(...) to check"
fi
for pkg in "${packages[@]}"; do
  compgen -G "$top/${pkg}_*.dsc" >/dev/null || problem "no .dsc of $pkg"
done
for dsc in "$top"/*.dsc; do
  [ -f "$dsc" ] || continue
  while IFS= read -r file; do
    [ -f "$top/$file" ] || problem "$(basename "$dsc") lists $file, which is missing"
  done < <(awk '/^Files:/ { f = 1; next } /^[^ ]/ { f = 0 } f && NF == 3 { print $3 }' "$dsc")
done

if [ "${#problems[@]}" -gt 0 ]; then
  printf 'FAIL: %s\n' "${problems[@]}" >&2
  exit 1
fi
say "$(basename "$archive") holds its README's command, every file its scripts source or" \
  "call and the files of its ${#packages[@]} source packages"
[ -n "$expected" ] || exit 0

# --- The rebuild ----------------------------------------------------------------------
fake="$work/no-apt"
mkdir -p "$fake"
for tool in apt-get apt-cache apt; do
  # shellcheck disable=SC2016 # the fake's own words
  printf '#!/bin/sh\necho "$0 $*" >>%q\nexit 100\n' "$work/apt-calls" >"$fake/$tool"
  chmod +x "$fake/$tool"
done
say "rebuilding ffmpeg.exe in $top (log: $work/rebuild.log)"
status=0
(cd "$top" && PATH="$fake:$PATH" XDG_CACHE_HOME="$PWD/rebuilt" "$build_script" --sources .) \
  >"$work/rebuilt.out" 2>"$work/rebuild.log" || status=$?
if [ -s "$work/apt-calls" ]; then
  cat "$work/apt-calls" >&2
  echo "FAIL: the rebuild called apt (above)" >&2
  exit 1
fi
folder=$(tail -n 1 "$work/rebuilt.out")
if [ "$status" -ne 0 ] || [ -z "$folder" ] || [ ! -f "$folder/bin/ffmpeg.exe" ]; then
  tail -n 30 "$work/rebuild.log" >&2
  echo "FAIL: the rebuild made no ffmpeg.exe (status $status)" >&2
  exit 1
fi
sha() { sha256sum "$1" | cut -d' ' -f1; }
if ! cmp -s "$folder/bin/ffmpeg.exe" "$expected"; then
  echo "FAIL: the rebuilt ffmpeg.exe ($(sha "$folder/bin/ffmpeg.exe")) is not $expected" \
    "($(sha "$expected"))" >&2
  exit 1
fi
say "rebuilt from the archive alone, apt never called: ffmpeg.exe $(sha "$expected"), the same bytes"

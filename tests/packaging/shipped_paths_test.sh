#!/usr/bin/env bash
# No shipped file names a folder of the machine that built the packages: the .deb's
# files and the Windows zip's (the portable folder: the program, the DLLs, ffmpeg.exe,
# Tcl's and Tk's scripts, the licences; the installer carries the same files) are
# unpacked and each is searched, byte for byte, for every FOLDER given, as a path: the
# folder's name neither continued nor led by a character of a file name, so that a
# checkout at /proj is not found in "</project_license>" or "/home/u/proj" (a `/` may
# lead: file:///proj). A DIR that holds neither is searched as it is (an unpacked
# package, a portable folder). $HOME is always among the folders, as a path inside it.
#   shipped_paths_test.sh DIR FOLDER...
# Fails naming the files and the folder they hold.
set -euo pipefail
packages=$1
shift
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

shopt -s nullglob
unpacked=()
for deb in "$packages"/*.deb; do
  dpkg-deb -x "$deb" "$work/$(basename "$deb")"
  unpacked+=("$(basename "$deb")")
done
for zip in "$packages"/*.zip; do
  python3 -m zipfile -e "$zip" "$work/$(basename "$zip")"
  unpacked+=("$(basename "$zip")")
done
if [ "${#unpacked[@]}" -eq 0 ]; then
  cp -a "$packages/." "$work/"
  unpacked=("$packages")
fi

# $HOME is looked for as a folder with something in it ("/root/"): a home as short as
# /root is also the last word of paths that have nothing to do with it, such as AT-SPI's
# object path /org/a11y/atspi/accessible/root.
home="${HOME:-}"
[ -z "$home" ] || [ "$home" = / ] || home="${home%/}/"
# The characters of a file name that go on a folder's name: after them it is another one.
name_char='[A-Za-z0-9._~+-]'
# FOLDER as a Perl regular expression that matches it only as a whole path (above).
path_pattern() {  # FOLDER
  local quoted
  quoted=$(printf '%s' "$1" | sed 's/[^A-Za-z0-9\/]/\\&/g')
  case "$1" in
    */) printf '(?<!%s)%s' "$name_char" "$quoted" ;;
    *) printf '(?<!%s)%s(?!%s)' "$name_char" "$quoted" "$name_char" ;;
  esac
}
for folder in "$@" "$home"; do
  # "/" (a home at the root) is in every path: there is nothing to look for.
  [ -n "$folder" ] && [ "$folder" != / ] || continue
  hits=$(LC_ALL=C grep -rlaP -- "$(path_pattern "$folder")" "$work" || true)
  if [ -n "$hits" ]; then
    sed "s|^$work/||" <<<"$hits"
    fail "the files above name $folder"
  fi
done
echo "shipped-paths: none of $* ${HOME:-} in ${unpacked[*]} ($(find "$work" -type f | wc -l) files)"

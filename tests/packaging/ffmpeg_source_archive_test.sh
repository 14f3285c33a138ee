#!/usr/bin/env bash
# ffmpeg.exe's source archive as packaging/windows/make-ffmpeg-source-tar.sh makes it, from
# a small build folder (a stand-in .dsc and file for each source package the build script
# names) and the checkout's scripts: ffmpeg_source_archive_check.sh must find it complete,
# and must refuse it with each fault below planted, naming the fault:
#   - a script that the ones shipped source left out (cache.sh, sourced by debian-sources.sh);
#   - a source package left out;
#   - a file that a .dsc lists left out;
#   - the README without the rebuild command.
#   ffmpeg_source_archive_test.sh ROOT
set -euo pipefail
root=$(realpath "$1")
check="$root/tests/packaging/ffmpeg_source_archive_check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# A build folder as build-ffmpeg-windows.sh leaves it, with empty stand-ins for the sources.
ffmpeg_dir="$work/ffmpeg-win64-test-r0"
mkdir -p "$ffmpeg_dir/source"
echo "stand-in" >"$ffmpeg_dir/FFMPEG-BUILD.txt"
read -ra packages < <(sed -n -E 's/^packages=\((.*)\)$/\1/p' "$root/scripts/lib/build-ffmpeg-windows.sh")
for pkg in "${packages[@]}"; do
  : >"$ffmpeg_dir/source/${pkg}_1.0.orig.tar.xz"
  printf 'Source: %s\nVersion: 1.0-1\nFiles:\n 00 0 %s_1.0.orig.tar.xz\n' "$pkg" "$pkg" \
    >"$ffmpeg_dir/source/${pkg}_1.0-1.dsc"
done
name=velqo-convert-0-win64-ffmpeg-source
good="$work/$name.tar"
"$root/packaging/windows/make-ffmpeg-source-tar.sh" "$ffmpeg_dir" "$root" "$good" 0

# CASE EXPECTED-WORD [MEMBER-TO-DELETE]: the check of the archive with MEMBER deleted (or
# as made); passes when EXPECTED-WORD is "ok", else must fail with EXPECTED-WORD in its words.
verdict() {  # ARCHIVE WANT
  local rc=0 output
  output=$("$check" "$1" 2>&1) || rc=$?
  if [ "$2" = ok ] && [ "$rc" -eq 0 ]; then
    echo "ok: as made: $output"
  elif [ "$2" != ok ] && [ "$rc" -ne 0 ] && grep -qF -- "$2" <<<"$output"; then
    echo "ok: $(basename "$1" .tar): refused, $(grep -m1 -F -- "$2" <<<"$output")"
  else
    echo "FAIL: $(basename "$1" .tar): status $rc, want ${2}:"
    echo "$output"
    status=1
  fi
}
planted() {  # CASE MEMBER WANT
  cp "$good" "$work/$1.tar"
  tar --delete --file="$work/$1.tar" "$name/$2"
  verdict "$work/$1.tar" "$3"
}

verdict "$good" ok
planted without-cache.sh scripts/lib/cache.sh "sources cache.sh, which is missing"
planted without-x264 x264_1.0-1.dsc "no .dsc of x264"
planted without-an-orig lame_1.0.orig.tar.xz "lists lame_1.0.orig.tar.xz, which is missing"
mkdir -p "$work/readme/$name"
echo "no command here" >"$work/readme/$name/README"
cp "$good" "$work/without-command.tar"
tar --delete --file="$work/without-command.tar" "$name/README"
tar --append --file="$work/without-command.tar" -C "$work/readme" "$name/README"
verdict "$work/without-command.tar" "README does not give the command"
exit "$status"

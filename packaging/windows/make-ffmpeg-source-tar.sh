#!/usr/bin/env bash
# Makes ffmpeg.exe's corresponding source, the archive the GPL asks to go with the binary:
#   NAME/README                 how to rebuild ffmpeg.exe from this archive alone
#   NAME/FFMPEG-BUILD.txt       the source package versions and the configure lines
#   NAME/*.dsc, *.tar.*, ...    the Debian source packages it was built from, as fetched
#   NAME/scripts/lib/           the script that built it and every script that one sources
# from the build folder FFMPEG-DIR (scripts/lib/build-ffmpeg-windows.sh's) and the scripts
# of the checkout ROOT. Every entry has the time EPOCH, owner and group 0, no group or
# other write, in sorted order: the same files give the same bytes.
#   make-ffmpeg-source-tar.sh FFMPEG-DIR ROOT OUT.tar EPOCH    # NAME: OUT without .tar
set -euo pipefail
[ "$#" -eq 4 ] || { echo "usage: make-ffmpeg-source-tar.sh FFMPEG-DIR ROOT OUT.tar EPOCH" >&2; exit 2; }
ffmpeg_dir=$1
root=$2
out=$(realpath -m "$3")
epoch=$4
name=$(basename "$out" .tar)
scripts=(build-ffmpeg-windows.sh debian-sources.sh reproducible.sh cache.sh)

for path in "$ffmpeg_dir/source" "$ffmpeg_dir/FFMPEG-BUILD.txt"; do
  [ -e "$path" ] || { echo "make-ffmpeg-source-tar: no $path" >&2; exit 1; }
done
stage=$(mktemp -d "$(dirname "$out")/.ffmpeg-source.XXXXXX")
trap 'rm -rf "$stage"' EXIT
top="$stage/$name"
mkdir -p "$top/scripts/lib"
# Only the source packages: builds of older recipes kept their scripts there too, and
# the checkout's (the same recipe) replace them.
find "$ffmpeg_dir/source" -maxdepth 1 -type f -exec cp -t "$top" {} +
cp "$ffmpeg_dir/FFMPEG-BUILD.txt" "$top/"
cp "$root/packaging/windows/ffmpeg-source-README" "$top/README"
for script in "${scripts[@]}"; do
  cp "$root/scripts/lib/$script" "$top/scripts/lib/"
done
rm -f "$out"
tar --create --file="$out" --format=gnu --sort=name --mtime="@$epoch" --owner=0 --group=0 \
  --numeric-owner --mode=u+w,go-w,a+rX -C "$stage" "$name"

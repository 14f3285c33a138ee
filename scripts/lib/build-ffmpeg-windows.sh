#!/usr/bin/env bash
# Cross-builds ffmpeg.exe for 64-bit Windows from Debian's source packages (ffmpeg, x264,
# lame, libvpx, libogg, libvorbis, opus, zlib) with the mingw-w64 posix toolchain: the
# libraries static, one ffmpeg.exe that imports only Windows' own DLLs. Into a cache
# outside the clone, reused by every clone on the machine:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/velqo/ffmpeg-win64-<source versions>-r<recipe>
#     bin/ffmpeg.exe
#     licenses/          the licence texts of FFmpeg and of every library inside it
#     FFMPEG-BUILD.txt   the exact source package versions and the configure lines
#     source/            the source packages as fetched, and this script: the
#                        corresponding source that goes with the binary
# Prints that folder as the only line on standard output; everything else goes to
# standard error. When a tool is missing or the sources can't be fetched it says
# SKIPPED, prints nothing and ends with status 0; a build step that fails ends it with
# status 1. An interrupted or failed build resumes on the next run: finished libraries
# are kept, and a configured one goes on with its make.
#   scripts/lib/build-ffmpeg-windows.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ds_name=ffmpeg-windows
# shellcheck source=debian-sources.sh
. "$here/debian-sources.sh"

# Bump when the build recipe below changes: a new folder is built beside the old one.
recipe=2
triple=$ds_triple
packages=(ffmpeg x264 lame libvpx libogg libvorbis opus zlib)

ds_require_tools "$triple-gcc-posix" "$triple-ar" nasm make pkg-config apt-get dpkg-source
ds_lock ffmpeg-build
ds_prepare_lists ffmpeg

declare -A version
for pkg in "${packages[@]}"; do
  if ! version[$pkg]=$(ds_fetch "$pkg"); then
    ds_cached_build_or_skip ffmpeg-win64- \
      "the $pkg source package can't be fetched (no deb-src lists or no network)"
  fi
done

key="ffmpeg-win64-$(ds_key_part "${version[ffmpeg]}")"
for pkg in "${packages[@]:1}"; do
  key+="-${pkg}_$(ds_key_part "${version[$pkg]}")"
done
key+="-r$recipe"
ds_begin_build "$key"
dest=$ds_dest

# --- The recipe -------------------------------------------------------------------------
# Kept until the build is finished, so that a failure or an interruption costs only the
# step it happened in.
work=$ds_work
stage="$work/stage"
jobs=$(nproc)
mkdir -p "$work" "$stage"
ds_say "building FFmpeg ${version[ffmpeg]} for Windows into $dest (log: $ds_log)"

# Only the libraries built here are seen, never the build machine's.
export CC="$triple-gcc-posix" AR="$triple-ar" RANLIB="$triple-ranlib" STRIP="$triple-strip" \
  NM="$triple-nm" PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" PKG_CONFIG_PATH=

# Each library's configure line is kept for FFMPEG-BUILD.txt.
configure_logged() {
  printf '%q ' "$@" | sed "s|$stage|<stage>|g; s|$work/src/|<sources>/|g" >"$work/$pkg.configure"
  ds_run_logged "$@"
}
# Each library: configure_PKG SRC in its empty build folder, then make_PKG SRC there
# (make_default unless it has its own).
autotools_static() {  # SRC [configure options]
  configure_logged "$1/configure" --host="$triple" --prefix="$stage" --disable-shared \
    --enable-static "${@:2}"
}
make_default() {
  ds_run_logged make -j"$jobs"
  ds_run_logged make install
}

# zlib's configure builds in its source folder only.
configure_zlib() {
  cd "$1"
  configure_logged env CHOST="$triple" ./configure --static --prefix="$stage"
}
make_zlib() {
  cd "$1"
  ds_run_logged make -j"$jobs" libz.a
  ds_run_logged make install
}
configure_libogg() { autotools_static "$1"; }
configure_libvorbis() {
  autotools_static "$1" --disable-docs --disable-examples --disable-oggtest --with-ogg="$stage"
}
# The stack protector and _FORTIFY_SOURCE's checked copies (__memcpy_chk) would need
# libssp; opus's configure adds -D_FORTIFY_SOURCE=2 unless it is defined already.
configure_opus() {
  autotools_static "$1" --disable-doc --disable-extra-programs --disable-stack-protector \
    CPPFLAGS=-D_FORTIFY_SOURCE=0
}
configure_lame() { autotools_static "$1" --disable-frontend --disable-decoder --disable-gtktest; }
# Windows' own threads: no libwinpthread to carry.
configure_x264() {
  configure_logged "$1/configure" --host="$triple" --cross-prefix="$triple-" --prefix="$stage" \
    --enable-static --disable-cli --disable-opencl --enable-win32thread --disable-lavf \
    --disable-swscale --disable-ffms --disable-gpac --disable-lsmash
}
make_x264() {
  ds_run_logged make -j"$jobs"
  ds_run_logged make install-lib-static
}
# Only the VP9 encoder: FFmpeg decodes VP8 and VP9 itself, and picks VP9 for WebM.
# High bit depth as Debian builds it, so 10-bit sources stay 10-bit as they do there.
configure_libvpx() {
  configure_logged env CROSS="$triple-" "$1/configure" --target=x86_64-win64-gcc \
    --prefix="$stage" --as=nasm --enable-static --disable-shared --disable-examples \
    --disable-tools --disable-docs --disable-unit-tests --disable-vp8 --disable-vp9-decoder \
    --enable-vp9-highbitdepth --enable-postproc --enable-vp9-postproc \
    --enable-vp9-temporal-denoising
}
# Every decoder, demuxer and parser (users bring anything); the muxers and encoders of
# the program's twelve formats, with the subtitle encoders their muxers default to (the
# ffmpeg program keeps subtitle streams only when it has one); the filters the ffmpeg
# program inserts by itself. No network, no hardware acceleration, no autodetected
# system libraries (MediaFoundation is missing from Windows' N editions).
ffmpeg_config=(
  --prefix="$stage" --target-os=mingw32 --arch=x86_64 --enable-cross-compile
  --cross-prefix="$triple-" --cc="$triple-gcc-posix" --pkg-config=pkg-config
  --pkg-config-flags=--static --extra-cflags="-I$stage/include"
  --extra-ldflags="-L$stage/lib -static"
  --enable-gpl --disable-autodetect --enable-w32threads --enable-zlib
  --disable-doc --disable-ffplay --disable-ffprobe --disable-network --disable-debug
  --disable-everything
  --enable-decoders --enable-demuxers --enable-parsers --enable-bsfs
  --enable-protocol=file,pipe
  --enable-libx264 --enable-libmp3lame --enable-libvorbis --enable-libopus --enable-libvpx
  --enable-muxer=mp4,mov,ipod,matroska,webm,avi,flv,mp3,wav,adts,flac,ogg
  --enable-encoder=libx264,aac,libvorbis,libvpx_vp9,libopus,mpeg4,libmp3lame,flv,pcm_s16le
  --enable-encoder=flac,ass,ssa,mov_text,webvtt,srt,subrip,text
  --enable-filter=scale,aresample,format,aformat,null,anull,trim,atrim
  --enable-filter=transpose,hflip,vflip,rotate
)
configure_ffmpeg() { configure_logged "$1/configure" "${ffmpeg_config[@]}"; }

# The libraries first, FFmpeg last; each in a build folder of its own. A step that was
# configured and then stopped (a failure, an interruption) goes on with its make.
for pkg in zlib libogg libvorbis opus lame x264 libvpx ffmpeg; do
  [ -f "$work/$pkg.done" ] && continue
  ds_say "building $pkg ${version[$pkg]}"
  src="$work/src/$pkg"
  if [ ! -f "$work/$pkg.configured" ]; then
    rm -rf "$src" "$work/build/$pkg"
    mkdir -p "$work/src" "$work/build/$pkg"
    ds_unpack "$pkg" "${version[$pkg]}" "$src"
    cd "$work/build/$pkg"
    "configure_$pkg" "$src"
    touch "$work/$pkg.configured"
  fi
  cd "$work/build/$pkg"
  if declare -F "make_$pkg" >/dev/null; then
    "make_$pkg" "$src"
  else
    make_default
  fi
  touch "$work/$pkg.done"
done

# --- The folder: the program, its licences, how it was built, its source ---------------
out="$work/out"
rm -rf "$out"
mkdir -p "$out/bin" "$out/licenses" "$out/source"
ds_run_logged "$triple-strip" -o "$out/bin/ffmpeg.exe" "$stage/bin/ffmpeg.exe"

s="$work/src"
licence() {  # PKG FILE...: each upstream licence text, then Debian's copyright file
  local file
  for file in "${@:2}"; do
    cp "$s/$1/$file" "$out/licenses/$1-$file.txt"
  done
  cp "$s/$1/debian/copyright" "$out/licenses/$1-debian-copyright.txt"
}
licence ffmpeg LICENSE.md COPYING.GPLv2 COPYING.LGPLv2.1
licence x264 COPYING
licence lame COPYING
licence libvpx LICENSE PATENTS
licence libogg COPYING
licence libvorbis COPYING
licence opus COPYING
licence zlib LICENSE

for pkg in "${packages[@]}"; do
  ds_source_files "$pkg" "${version[$pkg]}" | xargs cp -t "$out/source"
done
mkdir -p "$out/source/scripts/lib"
cp "$here/build-ffmpeg-windows.sh" "$out/source/scripts/lib/"
cp "$here/debian-sources.sh" "$out/source/scripts/lib/"

{
  echo "ffmpeg.exe: FFmpeg ${version[ffmpeg]#*:}, from Debian's ffmpeg ${version[ffmpeg]}"
  echo "Licensed under the GNU General Public License, version 2 or later (it contains x264)."
  echo
  echo "Cross-built for 64-bit Windows with mingw-w64 by scripts/lib/build-ffmpeg-windows.sh"
  echo "(recipe $recipe) from these Debian source packages. Their files and that script come"
  echo "with the program as its source archive, velqo-convert-<version>-win64-ffmpeg-source.tar:"
  for pkg in "${packages[@]}"; do
    echo "  $pkg ${version[$pkg]}"
  done
  echo
  echo "The configure lines (<sources>/PKG: the unpacked source package; <stage>: where the"
  echo "libraries were installed; each built in an empty folder of its own, zlib in its source):"
  for pkg in zlib libogg libvorbis opus lame x264 libvpx ffmpeg; do
    echo "  $pkg: $(cat "$work/$pkg.configure")"
  done
} >"$out/FFMPEG-BUILD.txt"

ds_finish_build "$out"
rm -rf "$work"

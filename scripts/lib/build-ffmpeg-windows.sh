#!/usr/bin/env bash
# Cross-builds ffmpeg.exe for 64-bit Windows from Debian's source packages (ffmpeg, dav1d,
# x264, lame, libvpx, libogg, libvorbis, opus, zlib, bzip2, xz-utils) with the mingw-w64
# posix toolchain: the libraries static, one ffmpeg.exe that imports only Windows' own
# DLLs. Into a cache
# outside the clone, reused by every clone on the machine:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/velqo/ffmpeg-win64-<source versions>-r<recipe>
#     bin/ffmpeg.exe
#     licenses/          the licence texts of FFmpeg and of every library inside it
#     FFMPEG-BUILD.txt   the exact source package versions and the configure lines
#     source/            the source packages as fetched: with this script and what it
#                        sources, the corresponding source that goes with the binary
#                        (packaging/windows/make-ffmpeg-source-tar.sh)
# Prints that folder as the only line on standard output; everything else goes to
# standard error. When a tool is missing or the sources can't be fetched it says
# SKIPPED, prints nothing and ends with status 0; a build step that fails ends it with
# status 1. An interrupted or failed build resumes on the next run: finished libraries
# are kept, and a configured one goes on with its make.
#   scripts/lib/build-ffmpeg-windows.sh
#   scripts/lib/build-ffmpeg-windows.sh --sources DIR   # from the source packages in DIR
#                                    # (the unpacked source archive), fetching nothing
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
ds_name=ffmpeg-windows
# shellcheck source=debian-sources.sh
. "$here/debian-sources.sh"
# shellcheck source=reproducible.sh
. "$here/reproducible.sh"

case "${1:-}" in
  '') fetch_tools=(apt-get) ;;
  --sources)
    [ "$#" -eq 2 ] || ds_fail "usage: build-ffmpeg-windows.sh [--sources DIR]"
    ds_use_given_sources "$2"
    fetch_tools=()
    ;;
  *) ds_fail "usage: build-ffmpeg-windows.sh [--sources DIR]" ;;
esac

# Bump when the build recipe below changes: a new folder is built beside the old one.
recipe=5
triple=$ds_triple
packages=(ffmpeg x264 lame libvpx libogg libvorbis opus zlib dav1d bzip2 xz-utils)

ds_require_tools "$triple-gcc-posix" "$triple-ar" nasm meson ninja make pkg-config \
  dpkg-source "${fetch_tools[@]}"
ds_lock ffmpeg-build
ds_prepare_lists ffmpeg

declare -A version
for pkg in "${packages[@]}"; do
  if ! version[$pkg]=$(ds_fetch "$pkg"); then
    # Given sources without it are an incomplete source archive, not a network down.
    [ -z "$ds_given_sources" ] || ds_fail "no $pkg source package (.dsc) in $ds_given_sources"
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
# The same bytes from any cache folder: to the compiler the work folder is /build/ffmpeg.
repro_wrap_windows_compilers "$work/bin" "$work" /build/ffmpeg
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
make_default() {  # [make variables]
  ds_run_logged make -j"$jobs" "$@"
  ds_run_logged make install "$@"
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
# LAME's configure takes the cross-compiler for something other than GCC and, given no
# CFLAGS, then builds without optimisation; -O2 as Debian builds it.
configure_lame() {
  autotools_static "$1" --disable-frontend --disable-decoder --disable-gtktest CFLAGS=-O2
}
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
# bzip2's own Makefile builds the library in its source folder; FFmpeg finds it by
# header and name (no pkg-config file).
bzip2_make=(make libbz2.a CFLAGS="-O2 -D_FILE_OFFSET_BITS=64")
configure_bzip2() {
  printf '%q ' "${bzip2_make[@]}" >"$work/$pkg.configure"
}
make_bzip2() {
  cd "$1"
  ds_run_logged "${bzip2_make[@]}" -j"$jobs" CC="$CC" AR="$AR" RANLIB="$RANLIB"
  mkdir -p "$stage/include" "$stage/lib"
  cp bzlib.h "$stage/include/"
  cp libbz2.a "$stage/lib/"
}
# liblzma alone (FFmpeg's TIFF decoder), with Windows' own threads.
configure_xz-utils() {
  autotools_static "$1" --enable-threads=vista --disable-xz --disable-xzdec --disable-lzmadec \
    --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls
}
# dav1d decodes AV1 (FFmpeg's own av1 decoder needs a GPU), with its assembly (nasm) and
# Windows' own threads, as Debian's libdav1d does on Linux.
configure_dav1d() {
  cat >"$stage/meson-cross.txt" <<EOF_CROSS
[binaries]
c = '$CC'
ar = '$AR'
strip = '$STRIP'
windres = '$triple-windres'
nasm = 'nasm'
pkgconfig = 'pkg-config'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF_CROSS
  configure_logged meson setup --cross-file "$stage/meson-cross.txt" --prefix="$stage" \
    --libdir=lib --buildtype=release --default-library=static -Denable_asm=true \
    -Denable_tools=false -Denable_examples=false -Denable_tests=false -Denable_docs=false \
    . "$1"
}
make_dav1d() {
  ds_run_logged ninja -j"$jobs"
  ds_run_logged ninja install
}
# Only the VP9 encoder: FFmpeg decodes VP8 and VP9 itself, and picks VP9 for WebM.
# High bit depth as Debian builds it, so 10-bit sources stay 10-bit as they do there.
# Windows' own threads: configure finds the toolchain's pthread.h and would run libvpx
# on winpthreads, whose every wait is a kernel call (a wineserver round trip under
# wine), so the encoder's threads would wait on each other. Its real-time rate-control
# library (libvpxrc, C++) is left out: FFmpeg doesn't use it, and with the toolchain's
# libstdc++ pulling in pthread.h it can't be built against libvpx's own threads.
configure_libvpx() {
  configure_logged env CROSS="$triple-" "$1/configure" --target=x86_64-win64-gcc \
    --prefix="$stage" --as=nasm --enable-static --disable-shared --disable-examples \
    --disable-tools --disable-docs --disable-unit-tests --disable-vp8 --disable-vp9-decoder \
    --enable-vp9-highbitdepth --enable-postproc --enable-vp9-postproc \
    --enable-vp9-temporal-denoising
  # libvpx keeps its configure line for vpx_codec_build_config(), which FFmpeg's encoder
  # logs: the stage by name, as in FFMPEG-BUILD.txt, rather than by its folder.
  sed -i "s|$stage|<stage>|g" vpx_config.c
  sed -i 's/^#define HAVE_PTHREAD_H 1$/#define HAVE_PTHREAD_H 0/' vpx_config.h
  sed -i 's/^HAVE_PTHREAD_H=yes$/HAVE_PTHREAD_H=no/; s/^extralibs = *-lpthread$/extralibs =/' \
    libs-x86_64-win64-gcc.mk
  if ! grep -qx '#define HAVE_PTHREAD_H 0' vpx_config.h ||
    ! grep -qx 'HAVE_PTHREAD_H=no' libs-x86_64-win64-gcc.mk; then
    ds_fail "libvpx: its configure output no longer has the pthread.h lines to turn off"
  fi
  printf '%s' "; then HAVE_PTHREAD_H turned off in vpx_config.h and" \
    " libs-x86_64-win64-gcc.mk, and make RC_RTC_SRCS=" >>"$work/$pkg.configure"
}
make_libvpx() { make_default RC_RTC_SRCS=; }
# Every decoder, demuxer and parser (users bring anything); the muxers and encoders of
# the program's twelve formats, with the subtitle encoders their muxers default to (the
# ffmpeg program keeps subtitle streams only when it has one); the filters the ffmpeg
# program inserts by itself. No network, no hardware acceleration, no autodetected
# system libraries (MediaFoundation is missing from Windows' N editions).
# ffmpeg.exe keeps this line (-buildconf), so it names no folder of the build machine:
# the default prefix, unused, and the stage by its place relative to the build folder.
ffmpeg_config=(
  --target-os=mingw32 --arch=x86_64 --enable-cross-compile
  --cross-prefix="$triple-" --cc="$triple-gcc-posix" --pkg-config=pkg-config
  --pkg-config-flags=--static --extra-cflags="-I../../stage/include -DLZMA_API_STATIC"
  --extra-ldflags="-L../../stage/lib -static"
  --enable-gpl --disable-autodetect --enable-w32threads --enable-zlib --enable-bzlib
  --enable-lzma --enable-libdav1d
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
make_ffmpeg() {
  ds_run_logged make -j"$jobs"
  mkdir -p "$stage/bin"
  cp ffmpeg.exe "$stage/bin/"
}

# The libraries first, FFmpeg last; each in a build folder of its own. A step that was
# configured and then stopped (a failure, an interruption) goes on with its make.
for pkg in dav1d zlib bzip2 xz-utils libogg libvorbis opus lame x264 libvpx ffmpeg; do
  [ -f "$work/$pkg.done" ] && continue
  ds_say "building $pkg ${version[$pkg]}"
  src="$work/src/$pkg"
  if [ ! -f "$work/$pkg.configured" ]; then
    rm -rf "$src" "$work/build/$pkg"
    mkdir -p "$work/src" "$work/build/$pkg"
    ds_unpack "$pkg" "${version[$pkg]}" "$src"
  fi
  SOURCE_DATE_EPOCH=$(repro_package_epoch "$src")
  export SOURCE_DATE_EPOCH
  if [ ! -f "$work/$pkg.configured" ]; then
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
# Stripping rewrites the PE header's time stamp, from SOURCE_DATE_EPOCH with Debian's
# binutils: the zero the linker wrote, also when a resumed build set no date.
ds_run_logged env SOURCE_DATE_EPOCH=0 "$triple-strip" -o "$out/bin/ffmpeg.exe" "$stage/bin/ffmpeg.exe"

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
licence dav1d COPYING
licence bzip2 LICENSE
licence xz-utils COPYING

for pkg in "${packages[@]}"; do
  ds_source_files "$pkg" "${version[$pkg]}" | xargs cp -t "$out/source"
done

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
  echo "Every compiler call had these flags added (a wrapper; <work>: the build's folder),"
  echo "and SOURCE_DATE_EPOCH was each source package's newest changelog date:"
  echo "  $(repro_flags_for_windows '<work>' /build/ffmpeg | tr '\n' ' ')"
  echo
  echo "The configure lines (<sources>/PKG: the unpacked source package; <stage>: where the"
  echo "libraries were installed; each built in an empty folder of its own, zlib and bzip2 in"
  echo "their sources, bzip2 by its Makefile alone):"
  for pkg in dav1d zlib bzip2 xz-utils libogg libvorbis opus lame x264 libvpx ffmpeg; do
    echo "  $pkg: $(cat "$work/$pkg.configure")"
  done
} >"$out/FFMPEG-BUILD.txt"

ds_finish_build "$out"
rm -rf "$work"

#!/usr/bin/env bash
# The bundled ffmpeg.exe under wine against Linux's ffmpeg, same clip, same run
# (benchmarks/bundled_ffmpeg_bench.py), then what the encoders lean on, by
# benchmarks/windows_runtime_probe.c built for Linux and for Windows three ways (msvcrt
# as ffmpeg.exe, the UCRT, winpthreads' condition variables). Builds ffmpeg.exe once per
# machine (scripts/lib/build-ffmpeg-windows.sh). Asserts nothing.
#   scripts/bench-ffmpeg-windows.sh [--reps N] [--seconds S] [--size WxH] [--formats LIST]
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8 LANG=C.UTF-8
scripts/lib/setup.sh --no-build
ffmpeg=$(scripts/lib/build-ffmpeg-windows.sh)
if [ -z "$ffmpeg" ]; then
  echo "bench-ffmpeg-windows: no ffmpeg.exe for Windows (its sources can't be fetched)" >&2
  exit 1
fi
python3 benchmarks/bundled_ffmpeg_bench.py "$ffmpeg/bin/ffmpeg.exe" "$@"

probe=benchmarks/windows_runtime_probe.c
work=$(mktemp -d)
trap 'WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
cc=x86_64-w64-mingw32-gcc-posix
gcc -O2 -o "$work/linux" "$probe" -lm -lpthread
"$cc" -O2 -static -o "$work/msvcrt.exe" "$probe"
"$cc" -O2 -static -DUSE_WINPTHREADS -o "$work/winpthreads.exe" "$probe" -lpthread
# The UCRT by the compiler's own specs with msvcrt swapped for it; this toolchain's
# static winpthreads was built against msvcrt and wants its _setjmp.
"$cc" -dumpspecs | sed 's/-lmsvcrt/-lucrt/g' >"$work/ucrt.specs"
"$cc" -specs="$work/ucrt.specs" -D_UCRT -D__MSVCRT_VERSION__=0xE00 -O2 -static \
  -o "$work/ucrt.exe" "$probe" -Wl,-u,__intrinsic_setjmp -Wl,--defsym=_setjmp=__intrinsic_setjmp
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
wine cmd /c exit >/dev/null 2>&1 || true
echo
echo "the C runtime's math a call, and a hand-off between two threads there and back" \
  "(benchmarks/windows_runtime_probe.c; load average $(cut -d' ' -f1-3 /proc/loadavg)):"
"$work/linux" >"$work/linux.txt"
for build in msvcrt ucrt winpthreads; do
  wine "$work/$build.exe" | tr -d '\r' | awk '{ print $2, $3 }' >"$work/$build.txt"
done
printf '%-9s %14s %14s %14s %14s\n' "" "Linux (glibc)" "msvcrt" "UCRT" "winpthreads"
paste -d' ' "$work/linux.txt" "$work/msvcrt.txt" "$work/ucrt.txt" "$work/winpthreads.txt" |
  awk '{ printf "%-9s %11s %-2s %11s %-2s %11s %-2s %11s %-2s\n", $1, $2, $3, $4, $5, $6, $7, $8, $9 }'

#!/usr/bin/env bash
# Installs what building, running and testing need on a Debian machine, then builds.
# Idempotent: when nothing is missing it installs nothing and only rebuilds what changed.
#   scripts/setup.sh            # packages + build (build/)
#   scripts/setup.sh --no-build # packages only
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # build
  g++ cmake make pkg-config tcl8.6-dev tk8.6-dev libx11-dev googletest libgtest-dev
  # the habits checked by scripts/lint.sh
  clang-format clang-tidy
  # run
  tkdnd ffmpeg fonts-wqy-microhei xdg-utils
  # tests: a display, real drags, window inspection
  xvfb xauth xdotool x11-utils imagemagick python3-gi gir1.2-gtk-3.0
  # tests: a locale's sources for localedef (a single-byte Turkish locale)
  locales
  # packaging: the .deb (dependencies read from the binary), its desktop entry
  dpkg-dev file desktop-file-utils
  # packaging: the judges of the .deb (lintian, hardening-check, AppStream, manual pages)
  lintian devscripts appstream man-db
  # the Windows program, cross-built (Tcl/Tk from Debian's sources by apt-get source,
  # scripts/build-tcltk-windows.sh), and its tests under wine (scripts/test-windows.sh)
  g++-mingw-w64-x86-64-posix wine wine64 xz-utils
  # Tcl's `make install` runs tclsh (package tcl gives the name); nasm assembles x264's
  # and libvpx's fast paths for the bundled ffmpeg.exe (scripts/build-ffmpeg-windows.sh)
  tcl nasm
  # the Windows installer (scripts/package-windows.sh), made with makensis
  nsis
  # tests: the fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizers
  clang libclang-rt-14-dev
  # benchmarks (scripts/bench.sh): wish is the start-up baseline; the start-up probe uses Xlib
  tk8.6 findutils
)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}"
fi

# Tcl/Tk for the Windows program, cross-built once per machine from Debian's sources
# into a cache outside the clone (scripts/build-tcltk-windows.sh). It says SKIPPED and
# succeeds when the sources can't be fetched; a build that fails fails here. (The
# bundled ffmpeg.exe, a longer build, is made by the scripts that need it.)
if command -v x86_64-w64-mingw32-gcc-posix >/dev/null; then
  scripts/build-tcltk-windows.sh >/dev/null
fi

if [ "${1:-}" != "--no-build" ]; then
  # The compile commands are what scripts/lint.sh runs clang-tidy with.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
  cmake --build build -j"$(nproc)"
fi

#!/usr/bin/env bash
# Installs what a profile needs on a Debian machine, then builds build/ (preset default).
# Idempotent: when nothing is missing it installs nothing and only rebuilds what changed.
#   scripts/lib/setup.sh            # test profile: everything, then build everything
#   scripts/lib/setup.sh --no-build # test profile, packages only (and Tcl/Tk for Windows)
#   scripts/lib/setup.sh --run      # run profile: what building and running the program
#                               # needs, then build the program alone (scripts/run.sh)
set -euo pipefail
cd "$(dirname "$0")/../.."
# An empty environment (env -i) has no PATH, and cmake finds its own files through it.
export PATH="${PATH:-/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin}"

profile="test"
build=yes
for arg in "$@"; do
  case "$arg" in
    --run) profile=run ;;
    --no-build) build=no ;;
    *) echo "usage: scripts/lib/setup.sh [--run] [--no-build]" >&2; exit 2 ;;
  esac
done

# The run profile: build and run the program.
run_packages=(
  # build (libsystemd-dev: sd-bus, for the desktop's own file chooser)
  g++ cmake make pkg-config tcl8.6-dev tk8.6-dev libx11-dev libsystemd-dev
  # run: drops, the converter, a Chinese font, opening the output folder
  tkdnd ffmpeg fonts-wqy-microhei xdg-utils
)
# The test profile: the run profile and what the tests, checks and packages need.
test_packages=(
  # the suites
  googletest libgtest-dev
  # the habits checked by scripts/lint.sh
  clang-format clang-tidy
  # tests: a display, real drags, window inspection
  xvfb xauth xdotool x11-utils imagemagick python3-gi gir1.2-gtk-3.0
  # tests: a GTK 4 drag source, which offers its files as a Gdk.FileList
  gir1.2-gtk-4.0
  # the desktop's own file chooser: its tests run GTK's chooser through the desktop
  # portal on a private session bus
  dbus-daemon xdg-desktop-portal xdg-desktop-portal-gtk
  # the batch on the desktop: logind, a notification daemon and the portal's Inhibit and
  # Notification mocked on private buses; dbus-monitor records the taskbar's signals
  python3-dbusmock dbus-bin
  # screen readers: the accessibility bus and its registry, a client library and Orca
  # read the program's window over AT-SPI
  at-spi2-core python3-pyatspi orca
  # tests: locales' sources for localedef (a single-byte Turkish locale; zh_CN, in which
  # wine shows the Windows installer's Chinese pages)
  locales
  # packaging: the .deb (dependencies read from the binary), its desktop entry
  dpkg-dev file desktop-file-utils
  # packaging: the judges of the .deb (lintian, hardening-check, AppStream, manual pages)
  lintian devscripts appstream man-db
  # the Windows program, cross-built (Tcl/Tk from Debian's sources by apt-get source,
  # scripts/lib/build-tcltk-windows.sh), and its tests under wine (scripts/test-windows.sh)
  g++-mingw-w64-x86-64-posix wine wine64 xz-utils
  # Tcl's `make install` runs tclsh (package tcl gives the name); nasm assembles x264's,
  # libvpx's and dav1d's fast paths for the bundled ffmpeg.exe
  # (scripts/lib/build-ffmpeg-windows.sh), and meson (with ninja) builds dav1d
  tcl nasm meson
  # the Windows installer (scripts/package-windows.sh), made with makensis
  nsis
  # packages that build to the same bytes (scripts/check-reproducible.sh): diffoscope
  # shows what differs; python3 writes the Windows zip
  diffoscope-minimal python3
  # tests: the fuzz targets (scripts/fuzz.sh): clang with libFuzzer and the sanitizers
  clang libclang-rt-14-dev
  # benchmarks (scripts/bench.sh): wish is the start-up baseline; the start-up probe uses Xlib
  tk8.6 findutils
)

packages=("${run_packages[@]}")
[ "$profile" = run ] || packages+=("${test_packages[@]}")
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
# into a cache outside the clone (scripts/lib/build-tcltk-windows.sh). It says SKIPPED and
# succeeds when the sources can't be fetched; a build that fails fails here. (The
# bundled ffmpeg.exe, a longer build, is made by the scripts that need it.)
if [ "$profile" = test ] && command -v x86_64-w64-mingw32-gcc-posix >/dev/null; then
  scripts/lib/build-tcltk-windows.sh >/dev/null
fi

[ "$build" = yes ] || exit 0
if [ "$profile" = run ]; then
  # Without GoogleTest the tree is configured without tests; with it, they stay, so
  # that scripts/run.sh after scripts/test.sh leaves the tests' build as it is.
  tests=OFF
  [ -f /usr/src/googletest/CMakeLists.txt ] && tests=ON
  cmake --preset default -DVELQO_BUILD_TESTS="$tests" >/dev/null
  cmake --build --preset default -j"$(nproc)" --target velqo-convert
else
  cmake --preset default -DVELQO_BUILD_TESTS=ON >/dev/null
  cmake --build --preset default -j"$(nproc)"
fi

#!/usr/bin/env bash
# Builds the Debian package as Debian builds its own: the compiler and linker flags of
# dpkg-buildflags with every hardening feature (fortify, stack protector, relro and
# bind-now, PIE), only the program (no tests), stripped by CPack.
#   scripts/build-deb.sh [BUILD-DIR]     # default build-deb/
# Prints the path of the .deb it made, which lies in BUILD-DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-deb}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
# CMake reads no CPPFLAGS: the preprocessor's go with the compiler's. The preset deb's
# build type None adds nothing of CMake's own to them.
cmake --preset deb -B "$build_dir" \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
(cd "$build_dir" && cpack -G DEB >/dev/null)
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
deb="$(realpath "$build_dir")/velqo-convert_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "build-deb: cpack made no $deb" >&2; exit 1; }
echo "$deb"

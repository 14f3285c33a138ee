#!/usr/bin/env bash
# Builds the Debian package as Debian builds its own: the compiler and linker flags of
# dpkg-buildflags with every hardening feature (fortify, stack protector, relro and
# bind-now, PIE), only the program (no tests), stripped by CPack. The same sources give
# the same bytes wherever and whenever they are built: SOURCE_DATE_EPOCH is the
# commit's date (scripts/lib/reproducible.sh), the build's folders are mapped out of
# the program, and dpkg-deb packs the files CPack put together with fixed owners,
# modes and times, in sorted order.
#   scripts/build-deb.sh [BUILD-DIR]     # default build-deb/
# Prints the path of the .deb it made, which lies in BUILD-DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/reproducible.sh
. scripts/lib/reproducible.sh
build_dir=${1:-build-deb}
repro_export_epoch .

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

# CPack's archive keeps the files' times and the umask's modes: packed again by
# dpkg-deb from the same files and control data, every file is root's, 0755 or 0644,
# from SOURCE_DATE_EPOCH. One compressor thread: xz's threaded output differs.
tree="$build_dir/deb-tree"
rm -rf "$tree"
dpkg-deb --raw-extract "$deb" "$tree"
find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f -perm /111 -exec chmod 0755 {} +
find "$tree" -type f ! -perm /111 -exec chmod 0644 {} +
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$tree" "$deb" >/dev/null
rm -rf "$tree"
echo "$deb"

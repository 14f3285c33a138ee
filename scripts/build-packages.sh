#!/usr/bin/env bash
# Makes every package of this tree into one folder, with SHA256SUMS beside them:
#   velqo-convert-<version>.tar.gz                  the source (scripts/build-source-tar.sh;
#                                                   a git checkout only)
#   velqo-convert_<version>_<arch>.deb              scripts/build-deb.sh
#   velqo-convert-<version>-win64.zip, -win64-setup.exe, -win64-ffmpeg-source.tar
#                                                   scripts/package-windows.sh (left out,
#                                                   saying so, with --no-windows or when
#                                                   the cross-compiler is missing)
#   SHA256SUMS                                      of every file in the folder
#   scripts/build-packages.sh [--no-windows] [OUT-DIR]   # default packages/
# Packages already in OUT-DIR stay, and SHA256SUMS covers them too: a tree unpacked
# from the source tar, which can't make that tar again, gets it copied in first.
# Prints OUT-DIR's path.
set -euo pipefail
cd "$(dirname "$0")/.."
windows=yes
out=packages
for arg in "$@"; do
  case "$arg" in
    --no-windows) windows=no ;;
    -*) echo "usage: scripts/build-packages.sh [--no-windows] [OUT-DIR]" >&2; exit 2 ;;
    *) out=$arg ;;
  esac
done
mkdir -p "$out"
out=$(realpath "$out")
say() { echo "build-packages: $*" >&2; }

if git rev-parse --show-toplevel >/dev/null 2>&1 &&
  [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
  say "the source tar: $(scripts/build-source-tar.sh "$out")"
else
  say "not a git checkout: no source tar made here"
fi

# build-deb.sh's last line is the package; the build's progress goes to standard error.
deb=$(scripts/build-deb.sh | tee /dev/stderr | tail -n 1)
cp "$deb" "$out/"
say "the Debian package: $out/$(basename "$deb")"

# Tcl/Tk and ffmpeg.exe are built once per machine, or taken from the cache; SKIPPED when
# their sources can't be had.
if [ "$windows" = yes ]; then
  # shellcheck source=lib/windows-check.sh
  . scripts/lib/windows-check.sh
  windows_check --dependencies || exit 1
  if [ -n "$windows_missing" ]; then
    say "SKIPPED the Windows packages: $windows_missing"
    windows=no
  fi
fi
if [ "$windows" = yes ]; then
  scripts/package-windows.sh >&2
  for package in build-windows/packages/*; do
    cp "$package" "$out/"
    say "the Windows package: $out/$(basename "$package")"
  done
fi

sums=$(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' |
  LC_ALL=C sort | xargs -d '\n' sha256sum)
echo "$sums" >"$out/SHA256SUMS"
echo "$out"

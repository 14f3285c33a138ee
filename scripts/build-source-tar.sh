#!/usr/bin/env bash
# Makes the source archive of a commit (HEAD unless named) by `git archive`: every file
# of the commit under velqo-convert-<version>/, with the commit's time and root as
# owner, modes 0755 or 0644, in git's order (whatever the user's git settings);
# gzip without a name or a time. packaging/source-date-epoch
# in it holds the commit's date, the build time of whatever is built from it.
#   scripts/build-source-tar.sh [OUT-DIR [COMMIT]]   # default build-source/
# Prints the archive's path.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/reproducible.sh
. scripts/lib/reproducible.sh
out=${1:-build-source}
commit=${2:-HEAD}
git rev-parse --verify --quiet "$commit^{commit}" >/dev/null ||
  { echo "build-source-tar: $commit is no commit of this checkout" >&2; exit 1; }
version=$(git show "$commit:CMakeLists.txt" |
  sed -n 's/^project(velqo_convert VERSION \([0-9.]*\) .*/\1/p')
[ -n "$version" ] || { echo "build-source-tar: no version in CMakeLists.txt" >&2; exit 1; }
mkdir -p "$out"
archive="$(realpath "$out")/velqo-convert-$version.tar.gz"
git -c tar.umask=0022 -c core.autocrlf=false archive --format=tar --prefix="velqo-convert-$version/" "$commit" | gzip -9n >"$archive"
# What is built from the archive takes its time from there: git must have written the
# commit's date into the placeholder (export-subst in .gitattributes).
stamp=$(tar -xzOf "$archive" "velqo-convert-$version/$repro_epoch_file")
if [ "$stamp" != "$(git log -1 --format=%ct "$commit")" ]; then
  echo "build-source-tar: $repro_epoch_file in the archive holds '$stamp', not the" \
    "commit's date (is it export-subst in .gitattributes?)" >&2
  exit 1
fi
echo "$archive"

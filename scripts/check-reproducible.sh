#!/usr/bin/env bash
# Builds the same commit twice and compares the bytes: on any difference it runs
# diffoscope on that file and fails, naming it.
#   scripts/check-reproducible.sh [COMMIT]
#       the packages (the source tar, the .deb, the Windows zip, installer and ffmpeg
#       source tar, SHA256SUMS) on the cached Windows dependencies; COMMIT is HEAD
#       unless given. Build one: a clone of COMMIT. Build two: another clone, which
#       makes the source tar and builds the rest from that tar unpacked elsewhere, as
#       anyone rebuilding a release would (no git history: the date comes from the file
#       the tar carries).
#   scripts/check-reproducible.sh --dependencies
#       Tcl/Tk and ffmpeg.exe for Windows, as this checkout's scripts build them, into
#       two fresh cache folders (the machine's apt lists and fetched source packages
#       copied into each, so both build the same versions and nothing is downloaded);
#       the two run side by side, each with half the processors, the second started a
#       minute after the first. Every file of the two build folders is compared. Then
#       the source archive of the machine's ffmpeg.exe is unpacked into an empty folder
#       and built there by its README's command, from its source packages alone (apt
#       never called): the same bytes as that ffmpeg.exe. Long: the length of an ffmpeg
#       build on half the machine, then of one on the whole.
# The two builds differ in their folder (its name and depth), the time they run at, the
# umask (022, 002), the locale (C.UTF-8, C), the time zone (UTC, Asia/Shanghai) and
# $HOME. (No faketime: libfaketime also shifts the times that tools set on files, and
# fails some of those calls, dpkg-source's among them; the builds' own clocks differ,
# and SOURCE_DATE_EPOCH, not the clock, is what the packages may show.) Their folders
# are removed at the end unless --keep is given. Status 0: the same bytes; 1: a
# difference or a failed build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export PATH="${PATH:-/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin}"

mode=packages
keep=no
no_windows=no
commit=HEAD
for arg in "$@"; do
  case "$arg" in
    --dependencies) mode=dependencies ;;
    --keep) keep=yes ;;
    --no-windows) no_windows=yes ;;
    -*)
      echo "usage: scripts/check-reproducible.sh [--dependencies] [--no-windows] [--keep] [COMMIT]" >&2
      exit 2
      ;;
    *) commit=$arg ;;
  esac
done

say() { echo "check-reproducible: [$SECONDS s] $*"; }
fail() {
  echo "check-reproducible: FAILED: $*" >&2
  exit 1
}
for tool in diffoscope git cmp; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/lib/setup.sh installs it)"
done

if [ "$mode" = packages ] && [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" != "$root" ]; then
  say "SKIPPED: $root is not a git checkout, so there is no commit to build twice"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velqo-reproducible.XXXXXX")
cleanup() {
  if [ "$keep" = yes ]; then
    say "kept $work"
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

# shellcheck source=lib/cache.sh
. "$root/scripts/lib/cache.sh"
machine_cache=$velqo_cache_home
processors=$(nproc)

# variant one|two COMMAND...: runs COMMAND as that build, with its own umask, locale,
# time zone and home. Both see the machine's cache folder unless the caller
# names another in XDG_CACHE_HOME.
variant() {
  local which=$1
  shift
  local home="$work/$which-home"
  mkdir -p "$home"
  case "$which" in
    one)
      env HOME="$home" XDG_CACHE_HOME="${XDG_CACHE_HOME:-$machine_cache}" TZ=UTC \
        LC_ALL=C.UTF-8 LANG=C.UTF-8 bash -c 'umask 022 && exec "$@"' variant "$@"
      ;;
    two)
      env HOME="$home" XDG_CACHE_HOME="${XDG_CACHE_HOME:-$machine_cache}" TZ=Asia/Shanghai \
        LC_ALL=C LANG=C bash -c 'umask 002 && exec "$@"' variant "$@"
      ;;
  esac
}

# compare_trees ONE TWO: every file below ONE and TWO, by path and by bytes; the first
# difference goes to diffoscope and fails the check. Not compared: logs, and Tcl's and
# Tk's tclConfig.sh and tkConfig.sh, which name the folders they were built in for
# whoever builds against them there (nothing ships them).
compare_trees() {
  local one=$1 two=$2 path differing=()
  list() { (cd "$1" && find . -type f ! -name '*.log' ! -name '*Config.sh' | LC_ALL=C sort); }
  if [ "$(list "$one")" != "$(list "$two")" ]; then
    diff <(list "$one") <(list "$two") | head -20 || true
    fail "the two builds made other files (left: the first build's)"
  fi
  while IFS= read -r path; do
    cmp -s "$one/$path" "$two/$path" || differing+=("${path#./}")
  done < <(list "$one")
  [ "${#differing[@]}" -eq 0 ] && return 0
  for path in "${differing[@]}"; do
    echo "differs: $path"
  done
  say "diffoscope ${differing[0]}:"
  diffoscope --no-progress --text-color=never --max-text-report-size=200000 \
    "$one/${differing[0]}" "$two/${differing[0]}" || true
  fail "the two builds differ in ${differing[*]}"
}

# --- The Windows dependencies, twice --------------------------------------------------
# A fresh cache folder with the machine's apt lists (marked as read today, so neither
# build refreshes them meanwhile) and fetched source packages.
seed_cache() {  # DIR
  local from=$velqo_cache_root to="$1/velqo"
  [ -d "$from/apt/lists" ] && [ -d "$from/sources" ] ||
    fail "no apt lists or source packages in $from to build from (run scripts/lib/setup.sh)"
  mkdir -p "$to/apt"
  cp -a "$from/apt/lists" "$to/apt/"
  cp -a "$from/sources" "$to/"
  find "$to/sources" -name fetch.log -delete
  touch "$to/apt/lists/.velqo-updated"
}

build_dependencies() {  # one|two CACHE-DIR
  local jobs=$((processors / 2 > 0 ? processors / 2 : 1)) status=0
  XDG_CACHE_HOME=$2 OMP_NUM_THREADS=$jobs variant "$1" "$root/scripts/lib/build-tcltk-windows.sh" \
    >"$2.tcltk" 2>"$2.log" || status=$?
  XDG_CACHE_HOME=$2 OMP_NUM_THREADS=$jobs variant "$1" "$root/scripts/lib/build-ffmpeg-windows.sh" \
    >"$2.ffmpeg" 2>>"$2.log" || status=$?
  return "$status"
}

check_dependencies() {
  local one="$work/one/cache" two="$work/two/a-deeper-folder/cache" status_one=0 status_two=0
  mkdir -p "$one" "$two"
  seed_cache "$one"
  seed_cache "$two"
  say "building Tcl/Tk and ffmpeg.exe in $one and in $two (logs: each folder's .log)"
  build_dependencies one "$one" &
  local job_one=$!
  sleep 60
  build_dependencies two "$two" || status_two=$?
  wait "$job_one" || status_one=$?
  [ "$status_one" -eq 0 ] || { tail -n 30 "$one.log"; fail "the first build failed (see $one.log)"; }
  [ "$status_two" -eq 0 ] || { tail -n 30 "$two.log"; fail "the second build failed (see $two.log)"; }
  local kind folder_one folder_two
  for kind in tcltk ffmpeg; do
    folder_one=$(cat "$one.$kind")
    folder_two=$(cat "$two.$kind")
    [ -n "$folder_one" ] && [ -n "$folder_two" ] ||
      fail "$kind was skipped (see $one.log and $two.log)"
    [ "$(basename "$folder_one")" = "$(basename "$folder_two")" ] ||
      fail "the two builds used other sources: $folder_one, $folder_two"
    say "comparing $(basename "$folder_one")"
    compare_trees "$folder_one" "$folder_two"
  done
  say "the same bytes: $(basename "$(cat "$one.tcltk")"), $(basename "$(cat "$one.ffmpeg")")"
}

# --- ffmpeg.exe's source archive ---------------------------------------------------------
# The archive among the packages in DIR holds every file its scripts source or call.
check_ffmpeg_source() {  # DIR
  local archive
  for archive in "$1"/*-win64-ffmpeg-source.tar; do
    [ -f "$archive" ] || continue
    "$root/tests/packaging/ffmpeg_source_archive_check.sh" "$archive" ||
      fail "$(basename "$archive") is not complete"
  done
}

# The source archive of the machine's ffmpeg.exe, the one the packages ship, unpacked into
# an empty folder and built by its README's command alone: the same bytes.
check_ffmpeg_source_rebuild() {
  local ffmpeg archive="$work/velqo-convert-win64-ffmpeg-source.tar"
  ffmpeg=$("$root/scripts/lib/build-ffmpeg-windows.sh" 2>/dev/null) ||
    fail "the machine's ffmpeg.exe could not be built"
  [ -n "$ffmpeg" ] || fail "no ffmpeg.exe for Windows in $velqo_cache_root"
  "$root/packaging/windows/make-ffmpeg-source-tar.sh" "$ffmpeg" "$root" "$archive" 0
  say "rebuilding $(basename "$ffmpeg")/bin/ffmpeg.exe from its source archive alone"
  TMPDIR=$work "$root/tests/packaging/ffmpeg_source_archive_check.sh" "$archive" \
    --rebuild "$ffmpeg/bin/ffmpeg.exe" || fail "the source archive does not rebuild ffmpeg.exe"
}

if [ "$mode" = dependencies ]; then
  check_dependencies
  check_ffmpeg_source_rebuild
  exit 0
fi

# --- The packages, twice ----------------------------------------------------------------
clone_at() {  # DIR COMMIT
  git clone --quiet --no-checkout "$root" "$1"
  git -C "$1" checkout --quiet --detach "$2"
}

check_packages() {
  local id
  id=$(git -C "$root" rev-parse --verify --quiet "$commit^{commit}") ||
    fail "$commit is no commit of $root"
  local one="$work/one/velqo-convert" two="$work/two/clone/velqo-convert"
  local one_out="$work/one/packages" two_out="$work/two/packages" archive tree
  mkdir -p "$work/one" "$work/two/clone" "$work/two/rebuild"
  say "build one: $one, at $(git -C "$root" log -1 --format='%h (%cd)' --date=iso "$id")"
  clone_at "$one" "$id"
  variant one "$one/scripts/build-packages.sh" "${build_options[@]}" "$one_out" \
    >"$work/one.log" 2>&1 || { tail -n 40 "$work/one.log"; fail "build one failed (see $work/one.log)"; }

  say "build two: the source tar of $two, unpacked in $work/two/rebuild"
  clone_at "$two" "$id"
  archive=$(variant two "$two/scripts/build-source-tar.sh" "$two_out" 2>"$work/two.log") ||
    { cat "$work/two.log"; fail "build two made no source tar"; }
  tar -xzf "$archive" -C "$work/two/rebuild"
  tree=$(find "$work/two/rebuild" -mindepth 1 -maxdepth 1 -type d)
  variant two "$tree/scripts/build-packages.sh" "${build_options[@]}" "$two_out" \
    >>"$work/two.log" 2>&1 || { tail -n 40 "$work/two.log"; fail "build two failed (see $work/two.log)"; }

  say "comparing the packages"
  compare_trees "$one_out" "$two_out"
  (cd "$one_out" && sha256sum -c --quiet SHA256SUMS) || fail "SHA256SUMS does not match the packages"
  # No shipped file names the builds' folders (and homes), the cache or the real $HOME.
  "$root/tests/packaging/shipped_paths_test.sh" "$one_out" "$work" \
    "$(realpath -m "$velqo_cache_root")" || fail "a shipped file names a build folder"
  check_ffmpeg_source "$one_out"
  say "the same bytes:"
  sed 's/^/  /' "$one_out/SHA256SUMS"
}

build_options=()
if [ "$no_windows" = yes ]; then
  build_options=(--no-windows)
else
  # shellcheck source=lib/windows-check.sh
  . "$root/scripts/lib/windows-check.sh"
  windows_check --dependencies 2>/dev/null || fail "a Windows dependency build failed"
  if [ -n "$windows_missing" ]; then
    say "SKIPPED the Windows packages: $windows_missing"
    build_options=(--no-windows)
  fi
fi
check_packages

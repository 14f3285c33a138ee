#!/usr/bin/env bash
# The Windows packages end to end, under wine on a private Xvfb: makes the zip and the
# installer from the build's portable folder (packaging/windows/make-packages.cmake),
# checks what the zip holds, then
#   - unpacks the zip into a folder with blanks and Chinese characters in its path, in a
#     fresh wine prefix, and runs the program from there until its window maps;
#   - in a second fresh prefix: installs an older version (other files) silently, then
#     this version over it, checks the files, the shortcuts and the Uninstall key, runs
#     the installed program, uninstalls silently and compares the whole C: drive with
#     what it was before; then once more into a folder given with /D=, removed through
#     the QuietUninstallString the key holds. A file of the user's in the install folder
#     (and beside the /D= folder) must survive.
#   windows_packages_test.sh MAKE-PACKAGES.cmake PORTABLE-DIR VERSION ICON PUBLISHER-URL
#                            PACKAGE-PROBE.exe WORK-DIR
# Exit status 77 (skipped) when wine, Xvfb, xdotool, xprop, python3 or makensis is missing.
set -euo pipefail

make_packages=$1
portable=$2
version=$3
icon=$4
publisher_url=$5
probe_exe=$6
work=$(realpath -m "$7")

product='Velqo音视频格式转换工具'
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\velqo-convert'

for tool in wine wineserver Xvfb xdotool xprop python3 makensis; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

say() { echo "windows-packages: [$SECONDS s] $*"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

app_pid=
prefixes=()
cleanup() {
  [ -z "${zip_prefix_job:-}" ] || kill "$zip_prefix_job" "${setup_prefix_job:-}" 2>/dev/null || true
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  for prefix in "${prefixes[@]}"; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
}
trap cleanup EXIT

rm -rf "$work"
mkdir -p "$work/home"
# Wine links a new prefix's Desktop and Documents to those of $HOME: a home of the
# test's own keeps the developer's untouched. Arguments reach wine as UTF-8 only in a
# UTF-8 locale. No menu entries on the host for the shortcuts the installer makes.
export HOME="$work/home" LC_ALL=C.UTF-8 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset WAYLAND_DISPLAY TCL_LIBRARY TK_LIBRARY TCLLIBPATH

# --- Two fresh wine prefixes, made while the packages are (tens of seconds each) ------
# Without a display, so that wine shows no dialog meanwhile; their servers end then, to
# start again on the test's display when their turn comes. Wine's services inherit the
# standard output of the program that starts them and outlive it; were that ctest's
# pipe, ctest would wait for them. So every wine run here writes into files.
create_prefix() {  # DIR
  mkdir -p "$1"
  (
    export WINEPREFIX=$1
    unset DISPLAY
    wine cmd /c exit
    wineserver -k
    wineserver -w
  ) </dev/null >"$1.log" 2>&1
}
prefixes=("$work/prefix-zip" "$work/prefix-setup")
create_prefix "$work/prefix-zip" &
zip_prefix_job=$!
create_prefix "$work/prefix-setup" &
setup_prefix_job=$!

# --- The packages -------------------------------------------------------------------
make_package() {  # PAYLOAD VERSION OUTPUT-DIR
  cmake -DPORTABLE_DIR="$1" -DVERSION="$2" -DOUTPUT_DIR="$3" -DICON="$icon" \
    -DPUBLISHER_URL="$publisher_url" -P "$make_packages" >"$3.log" 2>&1 ||
    { cat "$3.log"; fail "make-packages.cmake failed for $1"; }
}
make_package "$portable" "$version" "$work/packages"
name="velqo-convert-$version-win64"
zip="$work/packages/$name.zip"
setup="$work/packages/$name-setup.exe"
[ -f "$zip" ] || fail "no $name.zip"
[ -f "$setup" ] || fail "no $name-setup.exe"
say "made $(basename "$zip") ($(du -k "$zip" | cut -f1) KiB) and" \
  "$(basename "$setup") ($(du -k "$setup" | cut -f1) KiB)"

# What every copy of this version holds: the portable folder's files, licences included.
package_files=$(cd "$portable" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
for wanted in velqo-convert.exe LICENSE.txt licenses/tcl-license.terms licenses/tk-license.terms; do
  grep -qxF "$wanted" <<<"$package_files" || fail "the portable folder lacks $wanted"
done
zip_files=$(python3 -c '
import sys, zipfile
for entry in zipfile.ZipFile(sys.argv[1]).infolist():
    if not entry.is_dir():
        print(entry.filename)' "$zip" | LC_ALL=C sort)
[ "$zip_files" = "$(sed "s|^|$name/|" <<<"$package_files")" ] || {
  diff <(sed "s|^|$name/|" <<<"$package_files") <(echo "$zip_files") | head -20 || true
  fail "the zip does not hold exactly the portable folder under $name/ (left: wanted)"
}

# An older version that shipped files this one doesn't: they must go on an update.
old="$work/old-payload"
mkdir -p "$old/lib/retired"
cp "$portable/velqo-convert.exe" "$portable/LICENSE.txt" "$old/"
echo "only in 0.9.0" >"$old/old-only.txt"
echo "# only in 0.9.0" >"$old/lib/retired/old.tcl"
make_package "$old" 0.9.0 "$work/old-packages"
old_setup="$work/old-packages/velqo-convert-0.9.0-win64-setup.exe"

# --- The test's own display (scripts/lib/with-display.sh) ----------------------------------
# shellcheck source=tests/packaging/package_test_lib.sh
. "$(dirname "$0")/package_test_lib.sh"
require_private_display

# --- Wine -----------------------------------------------------------------------------
use_fresh_prefix() {  # DIR JOB: the prefix that JOB (create_prefix) makes
  wait "$2" || true
  [ -f "$1/system.reg" ] || { cat "$1.log"; fail "wine could not make the prefix $1"; }
  export WINEPREFIX=$1
  say "using the fresh wine prefix $WINEPREFIX"
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >"$work/wine.out" 2>&1 || { cat "$work/wine.out"; fail "wine failed"; }
  drive_c="$WINEPREFIX/drive_c"
}
probe() {  # package_probe's output on standard output; its exit status
  local status=0
  wine "$(windows_path "$probe_exe")" "$@" </dev/null >"$work/probe.out" 2>"$work/probe.err" || status=$?
  cat "$work/probe.out"
  [ "$status" -ne 0 ] && [ "$status" -ne 3 ] && cat "$work/probe.err" >&2
  return "$status"
}
run_and_wait() {  # PROGRAM ARGS...: the program and whatever it starts, to their end
  local status=0
  probe wait "$@" >/dev/null || status=$?
  [ "$status" -eq 0 ] || fail "$* ended with status $status"
}

# Starts PROGRAM (a Windows path), waits for its window to map, checks the title,
# closes it by its title bar's X and expects exit status 0.
start_and_close() {
  local program=$1 window title
  (cd "$work" && exec wine "$program" </dev/null >"$work/app.out" 2>"$work/app.err") &
  app_pid=$!
  # xdotool matches WM_NAME, which can't carry the Chinese title: the ASCII start, then
  # the title itself from the UTF-8 _NET_WM_NAME.
  # Polled, not --sync: windows that wine makes and destroys meanwhile can end a
  # search with BadWindow.
  window=
  for _ in $(seq 1 300); do
    window=$(xdotool search --onlyvisible --name '^Velqo' 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.2
  done
  [ -n "$window" ] || { cat "$work/app.err"; fail "$program: no window mapped within 60 s"; }
  kill -0 "$app_pid" 2>/dev/null || fail "$program ended after its window mapped"
  title=$(xprop -id "$window" _NET_WM_NAME)
  grep -qF "= \"$product" <<<"$title" || fail "$program: the window's title is $title"
  say "$program: window mapped"
  probe close "$product" >/dev/null || fail "no window titled $product... to close"
  expect_exit_zero 15 "$program" "$work/app.err"
}

windows_path() {  # a Linux path, as wine's drive Z: shows it
  echo "Z:${1//\//\\}"
}
unix_path() {  # a C:\ path inside the current prefix
  local rest=${1#C:\\}
  echo "$drive_c/${rest//\\//}"
}

# Everything on C: that is not Windows' own or a temporary file, one path a line.
drive_listing() {
  (cd "$drive_c" && find . -path ./windows -prune -o -path './users/*/Temp' -prune -o \
    -path './users/*/AppData/Local/Temp' -prune -o -print | LC_ALL=C sort)
}

# --- The zip: unpacked anywhere, it runs -----------------------------------------------
use_fresh_prefix "$work/prefix-zip" "$zip_prefix_job"
portable_root='C:\便携 版\音视频 工具'
mkdir -p "$(unix_path "$portable_root")"
(cd "$(unix_path "$portable_root")" && cmake -E tar xf "$zip")
start_and_close "$portable_root\\$name\\velqo-convert.exe"
wineserver -k 2>/dev/null || true

# --- The installer --------------------------------------------------------------------
use_fresh_prefix "$work/prefix-setup" "$setup_prefix_job"
installed_file_set() {  # DIR (unix): the files below it, relative, sorted
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}
expect_files() {  # DIR (unix), EXTRA...: exactly the package's files, the uninstaller, EXTRA
  local wanted
  wanted=$( (echo "$package_files"; echo uninstall.exe
    [ "$#" -lt 2 ] || printf '%s\n' "${@:2}") | LC_ALL=C sort)
  [ "$(installed_file_set "$1")" = "$wanted" ] || {
    diff <(echo "$wanted") <(installed_file_set "$1") | head -20 || true
    fail "$1 holds other files than the package's (left: wanted)"
  }
}
expect_shortcut() {  # LNK (Windows path) INSTALL-DIR (Windows path)
  local fields
  fields=$(probe shortcut "$1") || fail "cannot read the shortcut $1"
  grep -qxF "target=$2\\velqo-convert.exe" <<<"$fields" ||
    { echo "$fields"; fail "$1 does not point at $2\\velqo-convert.exe"; }
  grep -qxF "icon=$2\\velqo-convert.exe,0" <<<"$fields" ||
    { echo "$fields"; fail "$1 does not show the program's icon"; }
}
expect_key() {  # INSTALL-DIR (Windows path) VERSION
  local fields size low high
  fields=$(probe key "$key") || fail "no key $key"
  for field in "DisplayName=$product" "DisplayVersion=$2" "Publisher=Velqo" \
    "DisplayIcon=$1\\velqo-convert.exe,0" "InstallLocation=$1" \
    "UninstallString=\"$1\\uninstall.exe\"" "QuietUninstallString=\"$1\\uninstall.exe\" /S" \
    "URLInfoAbout=$publisher_url"; do
    grep -qxF "$field" <<<"$fields" || { echo "$fields"; fail "the key lacks $field"; }
  done
  # EstimatedSize is in KiB: the installed files' sizes, give or take the rounding.
  size=$(sed -n 's/^EstimatedSize=dword://p' <<<"$fields")
  low=$(( $(cd "$(unix_path "$1")" && find . -type f ! -name '我的*' -printf '%s\n' |
    awk '{ s += $1 } END { print int(s / 1024) }') ))
  high=$((low + 64))
  [ -n "$size" ] && [ "$size" -ge "$low" ] && [ "$size" -le "$high" ] ||
    fail "EstimatedSize is '$size', the files take $low KiB"
}

common_programs=$(probe folder common-programs)
public_desktop=$(probe folder public-desktop)
program_files=$(probe folder program-files)
start_menu_link="$common_programs\\$product.lnk"
desktop_link="$public_desktop\\$product.lnk"
default_dir="$program_files\\Velqo Convert"
before=$(drive_listing)

say "installing 0.9.0, then $version over it"
run_and_wait "$(windows_path "$old_setup")" /S
[ -f "$(unix_path "$default_dir")/old-only.txt" ] || fail "0.9.0 was not installed"
user_file="$(unix_path "$default_dir")/我的 笔记.txt"
echo "a file of the user's" >"$user_file"
run_and_wait "$(windows_path "$setup")" /S
expect_files "$(unix_path "$default_dir")" "我的 笔记.txt"
[ ! -e "$(unix_path "$default_dir")/lib/retired" ] || fail "0.9.0's lib/retired is left"
expect_shortcut "$start_menu_link" "$default_dir"
expect_shortcut "$desktop_link" "$default_dir"
expect_key "$default_dir" "$version"
start_and_close "$default_dir\\velqo-convert.exe"

say "uninstalling"
run_and_wait "$default_dir\\uninstall.exe" /S
[ -f "$user_file" ] || fail "the uninstaller removed the user's file"
probe key "$key" >/dev/null && fail "the key is left after the uninstall"
# Nothing else on C: changed: the user's file and its folder are all that is new.
after=$(drive_listing)
wanted=$( (echo "$before"; echo "./Program Files/Velqo Convert"
  echo "./Program Files/Velqo Convert/我的 笔记.txt") | LC_ALL=C sort)
[ "$after" = "$wanted" ] || {
  diff <(echo "$wanted") <(echo "$after") | head -20 || true
  fail "C: differs from before the installs (left: wanted)"
}

say "installing into a folder given with /D="
chosen_parent='C:\我的 软件'
chosen="$chosen_parent\\Velqo 转换"
mkdir -p "$(unix_path "$chosen_parent")"
echo "the user's own list" >"$(unix_path "$chosen_parent")/清单.txt"
run_and_wait "$(windows_path "$setup")" /S "/D=$chosen"
expect_files "$(unix_path "$chosen")"
expect_shortcut "$start_menu_link" "$chosen"
expect_key "$chosen" "$version"
quiet=$(probe key "$key" | sed -n 's/^QuietUninstallString=//p')
uninstaller=$(sed -n 's/^"\(.*\)" \/S$/\1/p' <<<"$quiet")
[ -n "$uninstaller" ] || fail "QuietUninstallString '$quiet' is not '\"PROGRAM\" /S'"
run_and_wait "$uninstaller" /S
[ ! -e "$(unix_path "$chosen")" ] || fail "$chosen is left after the uninstall"
[ -f "$(unix_path "$chosen_parent")/清单.txt" ] || fail "the user's 清单.txt is gone"
probe key "$key" >/dev/null && fail "the key is left after the uninstall"
[ ! -e "$(unix_path "$start_menu_link")" ] || fail "the Start-menu shortcut is left"
say "passed"

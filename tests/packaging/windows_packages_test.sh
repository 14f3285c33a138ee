#!/usr/bin/env bash
# The Windows packages end to end, under wine on a private Xvfb: makes the zip and the
# installer from the build's portable folder (packaging/windows/make-packages.cmake),
# checks what the zip holds, then
#   - unpacks the zip into a folder with blanks and Chinese characters in its path, in a
#     fresh wine prefix, and runs the program from there until its window maps;
#   - in a second fresh prefix, for each scope of the installer: installs an older
#     version (other files), then this version over it, checks the files, the shortcuts
#     and the Uninstall key in the scope's hive and nothing in the other's, that the
#     installer refuses to install into the other scope (exit status 2; with its pages
#     one message box, read back; chosen on the scope page, the page stays), runs the
#     installed program, uninstalls silently and compares the whole C: drive with what
#     it was before, and the registry holds nothing of the program. For the current user the older version is installed
#     through the installer's pages, on a Chinese Windows: the pages in Chinese, the
#     scope 仅为我安装 chosen by default, the folder in %LOCALAPPDATA%\Programs; for all
#     users as the installer started again with administrator rights goes on (from the
#     components page, the folder in Program Files).
#     Then once more into a folder given with /D=, removed through the
#     QuietUninstallString the key holds. A file of the user's in the install folder
#     (and beside the /D= folder) must survive.
#   - the manifests of the installer and its uninstaller ask for no elevation
#     (asInvoker). Wine runs every program with administrator rights and has no consent
#     prompt, so what it cannot show is the elevated start for all users without them;
#     what it shows is that the current user's installation writes nothing outside the
#     user's profile and HKCU, where Windows gives any user the rights.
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
uninstall_keys='Software\Microsoft\Windows\CurrentVersion\Uninstall'
key_name="$uninstall_keys\velqo-convert"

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
  [ -z "${installer_pid:-}" ] || kill "$installer_pid" 2>/dev/null || true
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
expect_key() {  # HIVE INSTALL-DIR (Windows path) VERSION: the Apps entry, as Windows reads it
  local fields size low high
  fields=$(probe key "$1\\$key_name") || fail "no key $1\\$key_name"
  for field in "DisplayName=$product" "DisplayVersion=$3" "Publisher=Velqo" \
    "DisplayIcon=$2\\velqo-convert.exe,0" "InstallLocation=$2" \
    "UninstallString=\"$2\\uninstall.exe\"" "QuietUninstallString=\"$2\\uninstall.exe\" /S" \
    "URLInfoAbout=$publisher_url" "NoModify=dword:1" "NoRepair=dword:1"; do
    grep -qxF "$field" <<<"$fields" || { echo "$fields"; fail "the key lacks $field"; }
  done
  # EstimatedSize is in KiB: the installed files' sizes, give or take the rounding.
  size=$(sed -n 's/^EstimatedSize=dword://p' <<<"$fields")
  low=$(( $(cd "$(unix_path "$2")" && find . -type f ! -name '我的*' -printf '%s\n' |
    awk '{ s += $1 } END { print int(s / 1024) }') ))
  high=$((low + 64))
  [ -n "$size" ] && [ "$size" -ge "$low" ] && [ "$size" -le "$high" ] ||
    fail "EstimatedSize is '$size', the files take $low KiB"
}
expect_no_key() {  # HIVE
  probe key "$1\\$key_name" >/dev/null && fail "there is a key $1\\$key_name"
  return 0
}
# The registry holds nothing of the program: the whole of HKCU and HKLM's Apps entries,
# as wine's reg.exe lists them (all of HKLM\Software takes a minute to list).
expect_registry_clean() {
  local hive
  for hive in HKCU "HKLM\\$uninstall_keys"; do
    wine reg query "$hive" /s </dev/null >"$work/reg.out" 2>&1 ||
      { cat "$work/reg.out"; fail "wine's reg cannot list $hive"; }
    grep -qi velqo "$work/reg.out" && { grep -i velqo "$work/reg.out"; fail "$hive still names the program"; }
  done
  return 0
}
expect_as_invoker() {  # PROGRAM (Windows path): its manifest asks for no elevation
  local manifest
  manifest=$(probe manifest "$1") || fail "cannot read the manifest of $1"
  grep -qF '<requestedExecutionLevel level="asInvoker"' <<<"$manifest" ||
    { echo "$manifest"; fail "the manifest of $1 asks for elevation"; }
}
expect_refused() {  # INSTALLER ARGS...: ends with status 2, installing nothing
  local status=0
  probe wait "$@" >/dev/null || status=$?
  [ "$status" -eq 2 ] || fail "$* ended with status $status, not 2 (refused)"
}

# --- The installer's pages, driven as a user clicks through them ------------------------
# Each page is waited for by a text only it shows, then its button 1 (Next, I agree,
# Install, Finish) is clicked.
installer_window=$product
page_shows() {  # TEXT: waits until the installer's window shows TEXT (two minutes at most)
  local deadline=$((SECONDS + 120))
  while [ "$SECONDS" -lt "$deadline" ]; do
    probe texts "$installer_window" >"$work/page.txt" 2>/dev/null || true
    grep -qF -- "$1" "$work/page.txt" && return 0
    sleep 0.2
  done
  cat "$work/page.txt"
  fail "the installer never showed '$1'"
}
next_page() {  # the button may still be disabled while the page is being shown
  local _
  for _ in $(seq 1 50); do
    probe press "$installer_window" 1 >/dev/null && return 0
    sleep 0.2
  done
  fail "no button to go on with"
}
# The Chinese pages, on a Chinese Windows: wine takes the display language from the
# locale, built here into a folder of the test's own (LOCPATH) when the machine has none.
chinese_locale() {
  if locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
    echo "LC_ALL=zh_CN.UTF-8"
    return
  fi
  mkdir -p "$work/locales"
  localedef -i zh_CN -f UTF-8 "$work/locales/zh_CN.UTF-8" >"$work/localedef.log" 2>&1 ||
    { cat "$work/localedef.log"; fail "cannot build the zh_CN.UTF-8 locale"; }
  echo "LOCPATH=$work/locales LC_ALL=zh_CN.UTF-8"
}
installer_pid=
start_installer() {  # [VAR=VALUE...] INSTALLER ARGS...: with its pages, in the background
  (cd "$work" && exec env "$@" </dev/null >"$work/setup.out" 2>&1) &
  installer_pid=$!
}
expect_installer_status() {  # STATUS
  local status=0
  wait "$installer_pid" || status=$?
  installer_pid=
  [ "$status" -eq "$1" ] || fail "the installer ended with status $status, not $1"
}
install_through_pages_in_chinese() {  # INSTALLER (Windows path) EXPECTED-FOLDER (Windows path)
  # shellcheck disable=SC2046 # the locale's variables, one word each
  start_installer $(chinese_locale) wine "$1"
  page_shows "欢迎使用 $product 安装程序"
  next_page
  page_shows "许可证协议"
  next_page
  page_shows "为所有用户安装"
  grep -qxF "[x] 仅为我安装" "$work/page.txt" && grep -qxF "[ ] 为所有用户安装" "$work/page.txt" ||
    { cat "$work/page.txt"; fail "the scope page does not offer 仅为我安装 first and chosen"; }
  next_page
  page_shows "选择组件"
  next_page
  page_shows "选择安装位置"
  grep -qxF "$2" "$work/page.txt" || { cat "$work/page.txt"; fail "the folder proposed is not $2"; }
  next_page
  page_shows "已经成功安装"
  next_page
  expect_installer_status 0
}
# As the installer starts itself again for all users with administrator rights: it goes
# on from the components page, the welcome, the licence and the scope done before.
install_as_started_elevated() {  # INSTALLER (Windows path) EXPECTED-FOLDER (Windows path)
  start_installer wine "$1" /AllUsers /Elevated
  page_shows "Choose Components"
  next_page
  page_shows "Choose Install Location"
  grep -qxF "$2" "$work/page.txt" || { cat "$work/page.txt"; fail "the folder proposed is not $2"; }
  next_page
  page_shows "has been installed on your computer"
  next_page
  expect_installer_status 0
}

local_app_data=$(probe folder local-app-data)
profile=${local_app_data%\\AppData\\Local}
user_programs=$(probe folder programs)
user_desktop=$(probe folder desktop)
common_programs=$(probe folder common-programs)
public_desktop=$(probe folder public-desktop)
program_files=$(probe folder program-files)
expect_as_invoker "$(windows_path "$setup")"
before=$(drive_listing)

# Everything on C: but the user's file in the folder of the installation just removed
# (and the folders that hold it) is as before the installs.
expect_drive_as_before() {  # FOLDER-OF-USER'S-FILE (relative to C:, as find spells it)
  local after wanted parent
  after=$(drive_listing)
  wanted=$( (echo "$before"; echo "./$1/我的 笔记.txt"
    parent=$1
    while [ "$parent" != "." ]; do echo "./$parent"; parent=$(dirname "$parent"); done) |
    LC_ALL=C sort -u)
  [ "$after" = "$wanted" ] || {
    diff <(echo "$wanted") <(echo "$after") | head -20 || true
    fail "C: differs from before the installs (left: wanted)"
  }
}

# Nothing on C: outside the user's own profile changed: there any user may write.
expect_only_profile_changed() {
  local relative=${profile#C:\\} outside
  outside="^\./${relative//\\//}"
  [ "$(drive_listing | grep -v "$outside")" = "$(grep -v "$outside" <<<"$before")" ] || {
    diff <(grep -v "$outside" <<<"$before") <(drive_listing | grep -v "$outside") | head -20 || true
    fail "the installation for the current user changed C: outside the user's profile"
  }
}

# One scope, end to end. SCOPE-NAME HIVE OTHER-HIVE FOLDER START-MENU DESKTOP SWITCHES...
exercise_scope() {
  local scope=$1 hive=$2 other_hive=$3 dir=$4 programs=$5 desktop=$6
  local switches=("${@:7}") other_switches user_file
  say "for $scope: installing 0.9.0, then $version over it"
  if [ "$hive" = HKCU ]; then
    other_switches=(/AllUsers)
    install_through_pages_in_chinese "$(windows_path "$old_setup")" "$dir"
  else
    other_switches=()
    install_as_started_elevated "$(windows_path "$old_setup")" "$dir"
  fi
  [ -f "$(unix_path "$dir")/old-only.txt" ] || fail "0.9.0 was not installed into $dir"
  expect_key "$hive" "$dir" 0.9.0
  user_file="$(unix_path "$dir")/我的 笔记.txt"
  echo "a file of the user's" >"$user_file"
  run_and_wait "$(windows_path "$setup")" /S "${switches[@]}"
  expect_files "$(unix_path "$dir")" "我的 笔记.txt"
  [ ! -e "$(unix_path "$dir")/lib/retired" ] || fail "0.9.0's lib/retired is left"
  expect_shortcut "$programs\\$product.lnk" "$dir"
  expect_shortcut "$desktop\\$product.lnk" "$dir"
  expect_key "$hive" "$dir" "$version"
  expect_no_key "$other_hive"
  expect_as_invoker "$dir\\uninstall.exe"
  [ "$hive" = HKLM ] || expect_only_profile_changed

  say "for $scope: the installer refuses the other scope"
  expect_refused "$(windows_path "$setup")" /S "${other_switches[@]}"
  expect_no_key "$other_hive"
  expect_key "$hive" "$dir" "$version"
  if [ "$hive" = HKCU ]; then
    # With its pages (in English here): one message box, read back, then status 2.
    start_installer wine "$(windows_path "$setup")" /AllUsers
    page_shows "already installed for you alone, in $dir."
    grep -qF "It is not installed a second time for all users." "$work/page.txt" ||
      { cat "$work/page.txt"; fail "the message box does not say that nothing is installed"; }
    probe close "$product" >/dev/null || fail "no message box to close"
    expect_installer_status 2
    [ ! -e "$(unix_path "$program_files\\Velqo Convert")" ] ||
      fail "something was installed into $program_files"
  fi

  if [ "$hive" = HKLM ]; then
    # With its pages: the scope page offers all users, where the program is. Choosing
    # just me instead shows the one message box, and the page stays.
    start_installer wine "$(windows_path "$setup")"
    page_shows "Welcome to"
    next_page
    page_shows "License Agreement"
    next_page
    page_shows "Install just for me"
    grep -qxF "[x] Install for all users" "$work/page.txt" ||
      { cat "$work/page.txt"; fail "the scope page does not offer all users, where the program is"; }
    probe press "$installer_window" "Install just for me" >/dev/null || fail "no button 'Install just for me'"
    next_page
    page_shows "already installed for all users, in $dir."
    # The box is owned by the installer's window, so it comes first of the windows
    # with its title (an owned window stays above its owner): its OK.
    probe press "$installer_window" 1 >/dev/null || fail "no OK in the message box"
    page_shows "[x] Install just for me"
    kill -0 "$installer_pid" 2>/dev/null || fail "the installer ended after the message box"
    kill "$installer_pid"
    wait "$installer_pid" || true
    installer_pid=
    expect_no_key HKCU
    [ ! -e "$(unix_path "$local_app_data\\Programs\\Velqo Convert")" ] ||
      fail "something was installed for the current user"
  fi

  start_and_close "$dir\\velqo-convert.exe"

  say "for $scope: uninstalling"
  run_and_wait "$dir\\uninstall.exe" /S
  [ -f "$user_file" ] || fail "the uninstaller removed the user's file"
  expect_no_key "$hive"
  for link in "$programs\\$product.lnk" "$desktop\\$product.lnk"; do
    [ ! -e "$(unix_path "$link")" ] || fail "the shortcut $link is left"
  done
  local relative=${dir#C:\\}
  expect_drive_as_before "${relative//\\//}"
  expect_registry_clean
  rm -f "$user_file"
  rmdir "$(unix_path "$dir")"
  [ "$hive" = HKLM ] || rmdir "$(unix_path "$local_app_data\\Programs")"
}

exercise_scope "the current user" HKCU HKLM "$local_app_data\\Programs\\Velqo Convert" \
  "$user_programs" "$user_desktop"
exercise_scope "all users" HKLM HKCU "$program_files\\Velqo Convert" \
  "$common_programs" "$public_desktop" /AllUsers

say "installing for the current user into a folder given with /D="
chosen_parent='C:\我的 软件'
chosen="$chosen_parent\\Velqo 转换"
mkdir -p "$(unix_path "$chosen_parent")"
echo "the user's own list" >"$(unix_path "$chosen_parent")/清单.txt"
run_and_wait "$(windows_path "$setup")" /S "/D=$chosen"
expect_files "$(unix_path "$chosen")"
expect_shortcut "$user_programs\\$product.lnk" "$chosen"
expect_key HKCU "$chosen" "$version"
quiet=$(probe key "HKCU\\$key_name" | sed -n 's/^QuietUninstallString=//p')
uninstaller=$(sed -n 's/^"\(.*\)" \/S$/\1/p' <<<"$quiet")
[ -n "$uninstaller" ] || fail "QuietUninstallString '$quiet' is not '\"PROGRAM\" /S'"
run_and_wait "$uninstaller" /S
[ ! -e "$(unix_path "$chosen")" ] || fail "$chosen is left after the uninstall"
[ -f "$(unix_path "$chosen_parent")/清单.txt" ] || fail "the user's 清单.txt is gone"
expect_no_key HKCU
[ ! -e "$(unix_path "$user_programs\\$product.lnk")" ] || fail "the Start-menu shortcut is left"
say "passed"

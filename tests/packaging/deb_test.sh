#!/usr/bin/env bash
# Builds the .deb as scripts/build-deb.sh does (Debian's hardening flags, stripped), has
# lintian, the AppStream and desktop-entry validators, hardening-check and man judge it,
# checks what it declares and holds, unpacks it into a scratch root and runs the unpacked
# program until its window maps, then closes it as a window manager would and expects
# exit status 0.
#   deb_test.sh PACKAGE-BUILD-DIR VERSION WM-DELETE-WINDOW-TOOL
# PACKAGE-BUILD-DIR is kept between runs, so a second run rebuilds only what changed.
set -euo pipefail
# xprop prints a UTF-8 title as octal escapes unless the locale is UTF-8.
export LC_ALL=C.UTF-8 LANG=C.UTF-8

source_dir=$(cd "$(dirname "$0")/../.." && pwd)
package_build_dir=$1
version=$2
wm_delete_window=$3

app_id=example.velqo.convert
title_prefix='Velqo音视频格式转换工具'
expected_files=(
  ./usr/bin/velqo-convert
  "./usr/share/applications/$app_id.desktop"
  ./usr/share/doc/velqo-convert/changelog.gz
  ./usr/share/doc/velqo-convert/copyright
  ./usr/share/icons/hicolor/256x256/apps/velqo-convert.png
  ./usr/share/icons/hicolor/48x48/apps/velqo-convert.png
  ./usr/share/icons/hicolor/scalable/apps/velqo-convert.svg
  ./usr/share/man/man1/velqo-convert.1.gz
  ./usr/share/man/zh_CN/man1/velqo-convert.1.gz
  "./usr/share/metainfo/$app_id.metainfo.xml"
)
required_depends=(libc6 libstdc++6 libtcl8.6 libtk8.6 tkdnd ffmpeg)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Every judge of the package must be here: a missing one would let a bad package pass.
for tool in cmake cpack dpkg dpkg-deb dpkg-buildflags lintian appstreamcli \
  desktop-file-validate hardening-check man readelf identify Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null ||
    fail "$tool is not installed (scripts/lib/setup.sh installs it)"
done

work=$(mktemp -d)
app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- Build ------------------------------------------------------------------------
"$source_dir/scripts/build-deb.sh" "$package_build_dir" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; fail "scripts/build-deb.sh failed"; }
deb=$(tail -n1 "$work/build.log")
[ "$(basename "$deb")" = "velqo-convert_${version}_$(dpkg --print-architecture).deb" ] ||
  { cat "$work/build.log"; fail "no package velqo-convert_${version}: '$deb'"; }
echo "package: $deb"

# --- lintian ----------------------------------------------------------------------
# Errors and warnings fail; informational and pedantic tags are shown.
lintian_status=0
lintian --display-info --pedantic --fail-on error,warning "$deb" >"$work/lintian" 2>&1 ||
  lintian_status=$?
echo "lintian (status $lintian_status):"
grep -v '^running with root privileges' "$work/lintian" || echo "(no tags)"
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors or warnings"

# --- Control fields ---------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = velqo-convert ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', want $version"
[ "$(field Section)" = video ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"

depends=$(field Depends)
echo "Depends: $depends"
# The names in a relation field, without versions or alternatives' bars.
relation_names() {
  local one_a_line=${1//[,|]/$'\n'}
  sed -e 's/(.*)//' -e 's/:any//' <<<"$one_a_line" | tr -d ' ' | grep .
}
depends_names=$(relation_names "$depends")
for name in "${required_depends[@]}"; do
  grep -qx -- "$name" <<<"$depends_names" || fail "Depends lacks $name"
done
recommends=$(field Recommends)
echo "Recommends: $recommends"
recommends_groups=$(tr -d ' ' <<<"$recommends" | tr ',' '\n')
grep -qx 'fonts-wqy-microhei|fonts-noto-cjk' <<<"$recommends_groups" ||
  fail "Recommends lacks a CJK font (fonts-wqy-microhei | fonts-noto-cjk)"
grep -qx 'xdg-desktop-portal' <<<"$recommends_groups" ||
  fail "Recommends lacks xdg-desktop-portal (the desktop's own file chooser)"

# This machine runs the program, so each dependency must be met by what is installed
# here: a misspelt name or an impossible version shows up as an unmet group.
satisfied_by_installed() {  # one alternative, e.g. "libc6 (>= 2.34)"
  local name op want have
  read -r name op want <<<"$(sed -E 's/[()]//g' <<<"$1")"
  have=$(dpkg-query -W -f='${Version}\n' "$name" 2>/dev/null) || return 1
  have=${have%%$'\n'*}  # the first architecture's, when several are installed
  [ -n "$have" ] || return 1
  [ -z "$op" ] || dpkg --compare-versions "$have" "$op" "$want"
}
while IFS= read -r group; do
  met=no
  while IFS= read -r alternative; do
    satisfied_by_installed "$alternative" && { met=yes; break; }
  done < <(tr '|' '\n' <<<"$group")
  [ "$met" = yes ] || fail "Depends group '$group' is not met by the installed packages"
done < <(tr ',' '\n' <<<"$depends")

# --- Files ------------------------------------------------------------------------
dpkg-deb -c "$deb" >"$work/contents"
actual_files=$(grep -v '^d' "$work/contents" | awk '{print $6}' | sort)
wanted_files=$(printf '%s\n' "${expected_files[@]}" | sort)
[ "$actual_files" = "$wanted_files" ] || {
  diff <(echo "$wanted_files") <(echo "$actual_files") || true
  fail "the package holds other files than expected (left: wanted, right: packed)"
}
# Installed files belong to root; the program is executable by everyone.
grep -v ' root/root ' "$work/contents" && fail "files not owned by root/root"
grep -q '^-rwxr-xr-x .* ./usr/bin/velqo-convert$' "$work/contents" ||
  fail "usr/bin/velqo-convert is not mode 0755"

root="$work/root"
dpkg-deb -x "$deb" "$root"

# --- Hardening and stripping ------------------------------------------------------
program="$root/usr/bin/velqo-convert"
# Control-flow protection needs a C library whose start files carry the x86 IBT/SHSTK
# property, which Debian 12's do not; it is not among dpkg-buildflags' features there.
hardening-check --nocfprotection "$program" >"$work/hardening" 2>&1 ||
  { cat "$work/hardening"; fail "hardening-check finds a protection missing"; }
cat "$work/hardening"
for protection in 'Position Independent Executable' 'Stack protected' \
  'Fortify Source functions' 'Read-only relocations' 'Immediate binding'; do
  grep -q "^ $protection: yes" "$work/hardening" || fail "$protection is not 'yes'"
done
readelf -S -W "$program" >"$work/sections"
grep -E '\.(debug_|symtab|comment)' "$work/sections" &&
  fail "the packaged program keeps debug symbols, its symbol table or .comment"

# --- Licence and changelog --------------------------------------------------------
doc="$root/usr/share/doc/velqo-convert"
head -n1 "$doc/copyright" |
  grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$doc/copyright" || fail "copyright names no Expat (MIT) licence"
# The licence text below the last License field is LICENSE's, indented, " ." for a gap.
awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
  "$doc/copyright" | sed -e 's/^ \.$//' -e 's/^ //' >"$work/licence-text"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | diff - "$work/licence-text" ||
  fail "the licence text in copyright is not LICENSE's (left: LICENSE)"
zcat "$doc/changelog.gz" | head -n1 | grep -q "^velqo-convert ($version) " ||
  fail "the changelog's newest entry is not $version: $(zcat "$doc/changelog.gz" | head -n1)"

# --- Manual pages -----------------------------------------------------------------
for page in "$root/usr/share/man/man1/velqo-convert.1.gz" \
  "$root/usr/share/man/zh_CN/man1/velqo-convert.1.gz"; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/page" 2>"$work/man.err" ||
    { cat "$work/man.err"; fail "man cannot render $page"; }
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man warns about $page"; }
  grep -qE '^ *velqo-convert +- ' "$work/page" || fail "$page has no NAME line"
done

# --- AppStream metadata -----------------------------------------------------------
metainfo="$root/usr/share/metainfo/$app_id.metainfo.xml"
# validate-tree also finds the desktop entry the metadata launches.
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metadata"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "the metadata's id is not $app_id"
newest_release=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[ "$newest_release" = "$version" ] || fail "the newest release in the metadata is '$newest_release'"

# --- Desktop entry and icons ------------------------------------------------------
entry="$root/usr/share/applications/$app_id.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Name)" = "$title_prefix" ] || fail "Name is '$(key Name)'"
[ "$(key Terminal)" = false ] || fail "Terminal is '$(key Terminal)'"
grep -qE '(^|;)AudioVideo;' <<<"$(key Categories)" || fail "Categories lack AudioVideo"
[ -x "$root/usr/bin/$(key Exec)" ] || fail "Exec '$(key Exec)' is not the packaged program"
icon=$(key Icon)
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
  fail "no scalable icon named '$icon'"
for size in 48x48 256x256; do
  got=$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/$size/apps/$icon.png")
  [ "$got" = "$size" ] || fail "the $size icon is $got"
done

# --- Run the unpacked program -----------------------------------------------------
# shellcheck source=tests/packaging/package_test_lib.sh
. "$(dirname "$0")/package_test_lib.sh"
require_private_display

"$root/usr/bin/velqo-convert" >"$work/app.out" 2>"$work/app.err" &
app_pid=$!
# This xdotool matches WM_NAME, a Latin-1 property that cannot carry the Chinese title:
# find the window by its ASCII start, then read the title from the UTF-8 _NET_WM_NAME.
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Velqo' | head -n1) ||
  { cat "$work/app.err"; fail "the program's window did not map within 30 s"; }
kill -0 "$app_pid" 2>/dev/null || fail "the program ended after its window mapped"
echo "window $window mapped on $DISPLAY"
title=$(xprop -id "$window" _NET_WM_NAME)
grep -qF "= \"$title_prefix" <<<"$title" || fail "the window's title is not the program's: $title"

# Launchers match running windows to their entry by this class.
wm_class=$(xprop -id "$window" WM_CLASS)
grep -qF "\"$(key StartupWMClass)\"" <<<"$wm_class" ||
  fail "StartupWMClass '$(key StartupWMClass)' is not the window's class ($wm_class)"

"$wm_delete_window" "$window" || fail "could not ask the window to close"
expect_exit_zero 10 "the program" "$work/app.err"
echo "closed with status 0"

# Shared by the scripts that cross-build a library or a program for Windows from
# Debian's source packages (scripts/lib/build-tcltk-windows.sh, scripts/lib/build-ffmpeg-windows.sh).
# Sourced, not run. It gives them one way to:
#   - fetch sources with `apt-get source` through a private apt directory whose deb-src
#     entries are derived from the machine's own (same archives, suites, components and
#     signing keys); the machine's apt configuration is neither read for writing nor changed;
#   - or take them from a folder of source packages (ds_use_given_sources: a source
#     archive's), with no apt lists and no fetching;
#   - take the build lock, so that two clones never build the same thing at once;
#   - name a build's folder in the cache by its source versions and recipe number, make
#     it in a work folder beside it and move it there when finished (scripts/lib/cache.sh);
#   - skip, saying so, when the sources can't be fetched or a tool is missing (status 0,
#     nothing on standard output), and fail, saying so, when a build step fails (status 1).
#
# The caller sets `ds_name` (a word for its messages) before sourcing.

# shellcheck source=cache.sh
. "$(dirname "${BASH_SOURCE[0]}")/cache.sh"

ds_triple=x86_64-w64-mingw32
ds_cache_root=$velqo_cache_root
ds_apt_dir="$ds_cache_root/apt"
# The folder of source packages to build from instead of fetching; empty: fetch them.
ds_given_sources=

ds_say() { echo "$ds_name: $*" >&2; }

# Sources or tools that aren't there: nothing was built, and that is not a fault.
ds_skip() {
  ds_say "SKIPPED: $*"
  exit 0
}

# Anything else that goes wrong is a broken build, and must fail whoever ran it.
ds_fail() {
  ds_say "FAILED: $*"
  exit 1
}

ds_require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || ds_skip "$tool not installed (scripts/lib/setup.sh installs it)"
  done
}

# Holds the lock named LOCK (one per build) until the script ends.
ds_lock() {
  mkdir -p "$ds_cache_root"
  exec 9>"$ds_cache_root/.$1.lock"
  flock 9
}

# --- The private apt directory ---------------------------------------------------------
# One-line entries ("deb [opts] URI suite comps") and deb822 stanzas alike; a stanza
# keeps all its fields (URIs, Suites, Components, Signed-By, ...) with Types: deb-src.
ds_write_sources() {
  local dir=$1 file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' "$file"
  done >"$dir/derived.list"
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
        if (n > 0 && has_deb && !disabled) {
          print "Types: deb-src"
          for (i = 1; i <= n; i++) print lines[i]
          print ""
        }
        n = 0; has_deb = 0; disabled = 0; in_types = 0
      }
      /^[[:space:]]*#/ { next }
      /^[[:space:]]*$/ { flush(); next }
      /^[Tt]ypes:/ {
        in_types = 1
        if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) has_deb = 1
        next
      }
      /^[[:space:]]/ { if (!in_types) lines[++n] = $0; next }
      {
        in_types = 0
        if (tolower($0) ~ /^enabled:[[:space:]]*no/) disabled = 1
        lines[++n] = $0
      }
      END { flush() }
    ' "$file"
  done >"$dir/derived.sources"
  # apt warns about empty files
  [ -s "$dir/derived.list" ] || rm -f "$dir/derived.list"
  [ -s "$dir/derived.sources" ] || rm -f "$dir/derived.sources"
}

ds_apt_opts=(
  -o "Dir::Etc::SourceList=$ds_apt_dir/etc/sources.list"
  -o "Dir::Etc::SourceParts=$ds_apt_dir/etc/sources.list.d"
  -o "Dir::Etc::Preferences=$ds_apt_dir/etc/preferences"
  -o "Dir::Etc::PreferencesParts=$ds_apt_dir/etc/preferences.d"
  -o "Dir::State::Lists=$ds_apt_dir/lists"
  -o "Dir::Cache=$ds_apt_dir"
  -o "Dir::Cache::Archives=$ds_apt_dir/archives"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=true"
)

# Every version of a source package in the private lists, newest first.
ds_source_versions() {
  { apt-cache "${ds_apt_opts[@]}" showsrc "$1" 2>/dev/null || true; } |
    awk -v pkg="$1" '/^Package:/ { p = $2 } /^Version:/ && p == pkg { print $2 }' |
    sort -uVr
}

# Makes the private apt directory and refreshes its source lists once a day. The lists
# are shared by every build; all of them take the same lock for this.
ds_prepare_lists() {
  [ -z "$ds_given_sources" ] || return 0
  local stamp="$ds_apt_dir/lists/.velqo-updated"
  (
    exec 8>"$ds_cache_root/.apt-lists.lock"
    flock 8
    mkdir -p "$ds_apt_dir"/{lists/partial,archives/partial,etc/sources.list.d,etc/preferences.d}
    rm -f "$ds_apt_dir/etc/sources.list.d/"*
    ds_write_sources "$ds_apt_dir/etc/sources.list.d"
    : >"$ds_apt_dir/etc/sources.list"
    if [ -z "$(find "$stamp" -mmin -1440 2>/dev/null)" ]; then
      ds_say "reading the source package lists"
      if apt-get "${ds_apt_opts[@]}" -q update >"$ds_apt_dir/update.log" 2>&1 &&
        [ -n "$(ds_source_versions "${1:-dpkg}")" ]; then
        touch "$stamp"  # fresh only once a source was found: an empty update is tried again
      else
        ds_say "apt-get update failed or found no sources (see $ds_apt_dir/update.log)"
      fi
    fi
  )
}

# The newest finished build whose folder name starts with PREFIX, or "": the one
# finished last. (Not by name: the names list the libraries before the recipe, so a
# build with a library more would sort before an older one without it.)
ds_newest_cached_build() {
  find "$ds_cache_root" -maxdepth 2 -path "$ds_cache_root/$1*/.complete" -type f \
    -printf '%T@ %h\n' 2>/dev/null | sort -n | tail -n 1 | cut -d' ' -f2-
}

# When sources can't be fetched: the newest finished build named PREFIX*, printed, and
# the script ends; without one, SKIPPED. REASON says why.
ds_cached_build_or_skip() {  # PREFIX REASON
  local cached
  cached=$(ds_newest_cached_build "$1")
  if [ -n "$cached" ]; then
    ds_say "$2; using $cached"
    echo "$cached"
    exit 0
  fi
  ds_skip "$2"
}

# A version as it stands in a key: without its epoch, which never differs between two
# versions that are otherwise equal (and whose colon is not welcome in a folder name).
ds_key_part() { printf '%s' "${1#*:}"; }

# The build named KEY (NAME-<versions>-r<recipe>): sets ds_dest (the finished folder),
# ds_work (the folder it is made in) and ds_log. A finished one is printed and the
# script ends.
ds_begin_build() {  # KEY
  ds_dest="$ds_cache_root/$1"
  ds_work="$ds_cache_root/$1.work"
  ds_log="$ds_cache_root/$1.log"
  if velqo_cache_complete "$ds_dest"; then
    echo "$ds_dest"
    exit 0
  fi
  ds_started=$(date +%s)
}

# The build made in FROM becomes the finished ds_dest; prints it.
ds_finish_build() {  # FROM
  velqo_cache_publish "$1" "$ds_dest"
  ds_say "built in $(($(date +%s) - ds_started)) s"
  echo "$ds_dest"
}

# Runs a build step with its output in the log ($ds_log); on failure shows the log's end
# and fails the build.
ds_run_logged() {
  if ! "$@" >>"$ds_log" 2>&1; then
    tail -n 30 "$ds_log" >&2
    ds_fail "'$*' failed (full log: $ds_log)"
  fi
}

# --- Fetching ----------------------------------------------------------------------
# The source package files, as fetched, are kept in $ds_cache_root/sources/<package>/:
# a second fetch of the same version downloads nothing (and needs no network), and the
# files are there to ship as the corresponding source.
ds_sources_dir() {
  if [ -n "$ds_given_sources" ]; then
    printf '%s' "$ds_given_sources"
  else
    printf '%s' "$ds_cache_root/sources/$1"
  fi
}

# Builds from the source packages in DIR (their .dsc files and what those list, side by
# side) instead of fetching any: the newest version of each package there.
ds_use_given_sources() {  # DIR
  [ -d "$1" ] || ds_fail "no folder $1 to take the source packages from"
  ds_given_sources=$(cd "$1" && pwd -P)
}

# Every version of PKG whose .dsc lies in the given folder, newest first.
ds_given_versions() {
  local dsc
  for dsc in "$ds_given_sources/$1"_*.dsc; do
    [ -f "$dsc" ] || continue
    awk '/^Version:/ { print $2; exit }' "$dsc"
  done | sort -uVr
}

# Downloads the newest version of source package PKG that the archive can deliver and
# prints that version; an older one is tried when the newest one's files are missing
# from the archive. Nothing printed, status 1, when no version can be fetched. With given
# sources: the newest version there, downloading nothing.
ds_fetch() {
  local pkg=$1 dir version
  if [ -n "$ds_given_sources" ]; then
    version=$(ds_given_versions "$pkg" | head -n 1)
    [ -n "$version" ] || return 1
    echo "$version"
    return 0
  fi
  dir=$(ds_sources_dir "$pkg")
  mkdir -p "$dir"
  for version in $(ds_source_versions "$pkg"); do
    if (cd "$dir" && apt-get "${ds_apt_opts[@]}" -q source --download-only "$pkg=$version") \
      >>"$dir/fetch.log" 2>&1; then
      echo "$version"
      return 0
    fi
    ds_say "$pkg $version can't be fetched (see $dir/fetch.log)"
  done
  return 1
}

# The .dsc of source package PKG at VERSION (the file name has no epoch).
ds_dsc() { printf '%s' "$(ds_sources_dir "$1")/${1}_${2#*:}.dsc"; }

# The .dsc of PKG at VERSION, then the files it lists, as paths.
ds_source_files() {
  local dir dsc
  dir=$(ds_sources_dir "$1")
  dsc=$(ds_dsc "$1" "$2")
  echo "$dsc"
  awk '/^Files:/ { in_files = 1; next } /^[^ ]/ { in_files = 0 } in_files && NF == 3 { print $3 }' \
    "$dsc" | sed "s|^|$dir/|"
}

# Unpacks PKG at VERSION, with Debian's patches applied, into DEST (which must not exist).
ds_unpack() {
  ds_run_logged dpkg-source -x "$(ds_dsc "$1" "$2")" "$3"
}

# Whatever else stops a script that sourced this file (set -e) fails it saying where.
ds_on_error() {
  ds_fail "'$2' ended with status $1 (${BASH_SOURCE[1]:-?} line $3)"
}
set -E
trap 'ds_on_error $? "$BASH_COMMAND" $LINENO' ERR

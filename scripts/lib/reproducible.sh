# shellcheck shell=bash
# What makes two builds of the same sources give the same bytes: one build time and no
# trace of the machine that built them. Sourced, not run, by the packaging scripts
# (scripts/build-deb.sh, scripts/package-windows.sh, scripts/build-source-tar.sh) and by
# the Windows dependency builds (scripts/lib/build-tcltk-windows.sh,
# scripts/lib/build-ffmpeg-windows.sh); ffmpeg.exe's source archive carries it
# (packaging/windows/make-ffmpeg-source-tar.sh).

# The file a source archive carries in place of the history: `git archive` writes the
# commit's date into it (export-subst in .gitattributes); a checkout holds the
# placeholder.
repro_epoch_file=packaging/source-date-epoch

# Prints the build time for the tree ROOT, in seconds since 1970: SOURCE_DATE_EPOCH
# when the caller set it; the commit's date in a git checkout (a tree with changes
# not committed still gets it: the date names the sources, not the build); the date
# in packaging/source-date-epoch in an exported tree; else the newest changelog
# entry's, saying so.
repro_source_date_epoch() {  # ROOT
  local root=$1 stamp
  if [[ "${SOURCE_DATE_EPOCH:-}" =~ ^[0-9]+$ ]]; then
    echo "$SOURCE_DATE_EPOCH"
    return
  fi
  if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$root" && pwd -P)" ]; then
    git -C "$root" log -1 --format=%ct
    return
  fi
  stamp=$(tr -d '[:space:]' <"$root/$repro_epoch_file" 2>/dev/null || true)
  if [[ "$stamp" =~ ^[0-9]+$ ]]; then
    echo "$stamp"
    return
  fi
  echo "reproducible: neither a git checkout nor an exported tree: the build time is" \
    "the newest changelog entry's" >&2
  dpkg-parsechangelog -l "$root/packaging/changelog" -STimestamp
}

# Sets SOURCE_DATE_EPOCH for the tree ROOT (see repro_source_date_epoch) and exports it,
# with the time zone and locale that every tool then formats dates and sorts names in.
repro_export_epoch() {  # ROOT
  SOURCE_DATE_EPOCH=$(repro_source_date_epoch "$1")
  export SOURCE_DATE_EPOCH TZ=UTC
}

# --- The Windows cross-builds -------------------------------------------------------
# Every compiler of the mingw-w64 toolchain, as a build finds it on PATH, is replaced for
# the rest of the script by a wrapper in DIR that adds the same flags to every call, so
# that each library (autotools, their own configure scripts, meson) gets them without
# being told, and no flag shows in a configure line that a program keeps (ffmpeg's):
#   -ffile-prefix-map=BUILD=NAME   the build's folder, in __FILE__ and debug information,
#                                  is NAME (the cache folder and $HOME differ by machine)
#   -Wl,--no-insert-timestamp      no link time in the PE header of a .exe or .dll
# The compiler ignores the linker flag when it only compiles.
repro_flags_for_windows() {  # BUILD NAME
  printf '%s\n' "-ffile-prefix-map=$1=$2" -Wl,--no-insert-timestamp
}

repro_wrap_windows_compilers() {  # DIR BUILD NAME
  local dir=$1 tool real flags
  mkdir -p "$dir"
  flags=$(repro_flags_for_windows "$2" "$3" | while IFS= read -r flag; do printf '%q ' "$flag"; done)
  for tool in gcc g++ gcc-posix g++-posix gcc-win32 g++-win32; do
    real=$(PATH=${PATH#"$dir:"} command -v "x86_64-w64-mingw32-$tool" || true)
    [ -n "$real" ] || continue
    printf '#!/bin/sh\nexec %q %s"$@"\n' "$real" "$flags" >"$dir/x86_64-w64-mingw32-$tool"
    chmod 755 "$dir/x86_64-w64-mingw32-$tool"
  done
  case ":$PATH:" in
    *":$dir:"*) ;;
    *) export PATH="$dir:$PATH" ;;
  esac
}

# The date of a Debian source package's newest changelog entry, unpacked in SRC: the
# build time of what is built from it, as Debian's own builds take it.
repro_package_epoch() {  # SRC
  dpkg-parsechangelog -l "$1/debian/changelog" -STimestamp
}

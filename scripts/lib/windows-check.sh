# shellcheck shell=bash
# shellcheck disable=SC2034 # windows_missing, windows_tcltk, windows_ffmpeg: the caller's
# Whether the Windows program can be built here: the one answer for every script that
# builds, packages or tests it (scripts/build-packages.sh, scripts/check-reproducible.sh,
# scripts/package-windows.sh, scripts/test-windows.sh, scripts/lib/configure-windows.sh).
# Sourced, not run.

windows_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Sets windows_missing to what this machine lacks, empty when it lacks nothing: the
# mingw-w64 cross-compiler and each TOOL, installed; with --dependencies also Tcl/Tk and
# ffmpeg.exe for Windows, built into the machine's cache or found there, their folders in
# windows_tcltk and windows_ffmpeg (empty for one whose sources can't be had, which its
# script says). Status 1 when one of those builds failed: that must fail the caller.
windows_check() {  # [--dependencies] [TOOL...]
  local dependencies=false tool missing_tools=()
  if [ "${1:-}" = --dependencies ]; then
    dependencies=true
    shift
  fi
  windows_missing=
  windows_tcltk=
  windows_ffmpeg=
  for tool in x86_64-w64-mingw32-g++-posix "$@"; do
    command -v "$tool" >/dev/null || missing_tools+=("$tool")
  done
  if [ "${#missing_tools[@]}" -gt 0 ]; then
    windows_missing="${missing_tools[*]} not installed (scripts/lib/setup.sh installs them)"
    return 0
  fi
  $dependencies || return 0
  windows_tcltk=$("$windows_lib/build-tcltk-windows.sh") || return 1
  windows_ffmpeg=$("$windows_lib/build-ffmpeg-windows.sh") || return 1
  if [ -z "$windows_tcltk" ] && [ -z "$windows_ffmpeg" ]; then
    windows_missing="no Tcl/Tk and no ffmpeg.exe for Windows"
  elif [ -z "$windows_tcltk" ]; then
    windows_missing="no Tcl/Tk for Windows"
  elif [ -z "$windows_ffmpeg" ]; then
    windows_missing="no ffmpeg.exe for Windows"
  fi
}

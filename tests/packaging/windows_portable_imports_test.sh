#!/usr/bin/env bash
# The portable folder runs on a bare Windows: every DLL that its programs and DLLs
# import is either in the folder or one of Windows' own (the wine prefix's system32
# stands in for them); no MinGW run-time DLL from the build machine. The program is a
# desktop (GUI subsystem) program. With --ffmpeg, the folder carries ffmpeg.exe, which
# must also run on Windows' N editions (no MediaFoundation), and its licences.
#   windows_portable_imports_test.sh PORTABLE_DIR WINEPREFIX [--ffmpeg]
set -euo pipefail
portable=$1
system32=$2/drive_c/windows/system32
with_ffmpeg=${3:-}
objdump=x86_64-w64-mingw32-objdump
status=0

grep -q 'Subsystem.*(Windows GUI)' <("$objdump" -p "$portable/velqo-convert.exe") ||
  { echo "velqo-convert.exe is not a Windows GUI program"; status=1; }

has_file() {  # case-insensitive, as Windows looks
  find "$1" -maxdepth 1 -iname "$2" | grep -q .
}

while IFS= read -r module; do
  while IFS= read -r dll; do
    case "${dll,,}" in
      libgcc*|libstdc++*|libwinpthread*)
        echo "$module imports the MinGW run-time $dll"; status=1; continue ;;
      mf*.dll)
        echo "$module imports MediaFoundation's $dll, which N editions lack"; status=1; continue ;;
    esac
    if has_file "$portable" "$dll"; then
      continue
    fi
    if [ -d "$system32" ] && has_file "$system32" "$dll"; then
      continue
    fi
    echo "$module imports $dll, which is neither in the folder nor Windows' own"
    status=1
  done < <("$objdump" -p "$module" | sed -n 's/^[[:space:]]*DLL Name: //p')
done < <(find "$portable" -maxdepth 1 -iname '*.exe' -o -maxdepth 1 -iname '*.dll')

for file in velqo-convert.exe tcl86.dll tk86.dll LICENSE.txt lib/tcl8.6/init.tcl \
  lib/tk8.6/tk.tcl licenses/tcl-license.terms licenses/tk-license.terms; do
  [ -f "$portable/$file" ] || { echo "missing: $file"; status=1; }
done
if [ "$with_ffmpeg" = --ffmpeg ]; then
  for file in ffmpeg.exe licenses/FFMPEG-BUILD.txt licenses/ffmpeg-COPYING.GPLv2.txt \
    licenses/x264-COPYING.txt licenses/lame-COPYING.txt licenses/libvpx-LICENSE.txt \
    licenses/libogg-COPYING.txt licenses/libvorbis-COPYING.txt licenses/opus-COPYING.txt; do
    [ -f "$portable/$file" ] || { echo "missing: $file"; status=1; }
  done
fi
[ "$status" -eq 0 ] && echo "portable folder: imports and files as they should be"
exit "$status"

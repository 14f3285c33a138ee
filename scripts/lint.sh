#!/usr/bin/env bash
# Checks the code's habits: every C++ file is formatted by .clang-format, and clang-tidy
# (the checks in .clang-tidy) finds nothing in src/. Names each file that fails and how
# to fix it; exits 1 when any does.
#   scripts/lint.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]   # default build/ and build-windows/
# The files: git's tracked ones in a checkout; in a source tree without git (a source
# tarball), the C++ files under src/, tests/ and benchmarks/.
# clang-tidy reads each build's compile commands: the Linux build's src/ files (and the
# src/ headers they include), then the src/ files only the Windows build compiles (the
# *_windows.cpp files), for the mingw-w64 target with the cross-compiler's C++ headers.
# The Windows part is skipped, saying so, when the cross-compiler is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
windows_build="${2:-build-windows}"
windows_cxx=x86_64-w64-mingw32-g++-posix
jobs="$(nproc)"
status=0
say() { echo "lint: $*"; }

if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$(pwd -P)" ]; then
  mapfile -t sources < <(git ls-files '*.cpp' '*.h')
else
  say "not a git checkout: checking the C++ files under src/, tests/ and benchmarks/"
  mapfile -t sources < <(find src tests benchmarks -type f \( -name '*.cpp' -o -name '*.h' \) |
    sort)
fi
if [ "${#sources[@]}" -eq 0 ]; then
  say "found no C++ files to check in $(pwd -P)"
  exit 1
fi
# One run over all files; each finding starts with "FILE:LINE:COLUMN: error:".
mapfile -t unformatted < <(clang-format --dry-run --Werror "${sources[@]}" 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
for file in "${unformatted[@]}"; do
  say "$file is not formatted by .clang-format; fix: clang-format -i $file"
  status=1
done

# The src/ files of the compile commands in $1 that are not in those of $2 (if given).
src_units() {
  python3 - "$PWD/src/" "$@" <<'PY'
import json, os, sys
src, commands = sys.argv[1], sys.argv[2:]
def files(path):
    return {os.path.realpath(c["file"]) for c in json.load(open(path))}
units = files(commands[0]) - (files(commands[1]) if len(commands) > 1 else set())
print("\n".join(sorted(f for f in units if f.startswith(src))))
PY
}
if [ ! -f "$build/compile_commands.json" ]; then
  say "$build/compile_commands.json is missing; fix: cmake --preset default"
  exit 1
fi
mapfile -t units < <(src_units "$build/compile_commands.json")

windows_units=()
windows_args=()
if ! command -v "$windows_cxx" >/dev/null; then
  say "SKIPPED clang-tidy of the Windows files: $windows_cxx not installed" \
    "(scripts/lib/setup.sh installs it)"
elif [ ! -f "$windows_build/compile_commands.json" ]; then
  say "$windows_build/compile_commands.json is missing; fix:" \
    "cmake --preset windows -DVELQO_TCLTK_DIR=\"\$(scripts/lib/build-tcltk-windows.sh)\""
  exit 1
else
  mapfile -t windows_units < <(src_units "$windows_build/compile_commands.json" \
    "$build/compile_commands.json")
  # clang finds the mingw-w64 C headers by itself, but not GCC's C++ library for it.
  windows_args=(--extra-arg=--target=x86_64-w64-mingw32)
  while read -r dir; do
    windows_args+=(--extra-arg=-isystem "--extra-arg=$dir")
  done < <(echo | "$windows_cxx" -xc++ -E -v - 2>&1 |
    sed -n '/search starts here:/,/End of search list/p' | grep '/c++' | sed 's/^ *//')
  for file in $(find src -name '*_windows.cpp' | sort); do
    printf '%s\n' "${windows_units[@]}" | grep -qxF "$PWD/$file" ||
      say "SKIPPED clang-tidy of $file: not in $windows_build's compile commands" \
        "(configured without Tcl/Tk?)"
  done
fi

report="$(mktemp)"
windows_args_file="$(mktemp)"
trap 'rm -f "$report" "$windows_args_file"' EXIT
[ "${#windows_args[@]}" -eq 0 ] || printf '%s\n' "${windows_args[@]}" >"$windows_args_file"
# One clang-tidy per file, as many at a time as there are cores; a finding makes the
# file's run fail, and its name is printed with the findings. Each file comes with its
# build's folder; the Windows build's files get the Windows arguments.
tidy_one='
  build="$1" file="$2" extra=()
  [ "$build" != "$WINDOWS_BUILD" ] || mapfile -t extra <"$WINDOWS_ARGS"
  out="$(clang-tidy --quiet --warnings-as-errors="*" -p "$build" "${extra[@]}" "$file" 2>&1)" || {
    printf "lint: clang-tidy finds something in %s (or what it includes):\n%s\n" "$file" "$out"
    exit 1
  }'
if ! {
  for file in "${units[@]}"; do printf '%s\0%s\0' "$build" "$file"; done
  for file in "${windows_units[@]}"; do printf '%s\0%s\0' "$windows_build" "$file"; done
} | WINDOWS_BUILD="$windows_build" WINDOWS_ARGS="$windows_args_file" \
  xargs -0 -n2 -P"$jobs" bash -c "$tidy_one" bash >"$report"; then
  grep -v "^[0-9]* warnings\? generated\.$" "$report" || true
  say "fix the findings above (or, where the check is wrong, say why in a" \
    "// NOLINT(check-name) comment on that line)"
  status=1
fi

[ "$status" -eq 0 ] && say "${#sources[@]} files formatted;" \
  "$((${#units[@]} + ${#windows_units[@]})) files clean under clang-tidy"
exit "$status"

#!/usr/bin/env bash
# Checks the code's habits: every tracked C++ file is formatted by .clang-format, and
# clang-tidy (the checks in .clang-tidy) finds nothing in src/. Names each file that
# fails and how to fix it; exits 1 when any does.
#   scripts/lint.sh [BUILD_DIR]   # default build/, configured with compile commands
# clang-tidy reads the compile commands of the Linux build, so it checks the files
# that build compiles (and the src/ headers they include). The *_windows.cpp files,
# which that build leaves out, are checked as Windows code: for the mingw-w64 target,
# with the cross-compiler's C++ headers (skipped, saying so, when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
jobs="$(nproc)"
status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
# One run over all files; each finding starts with "FILE:LINE:COLUMN: error:".
mapfile -t unformatted < <(clang-format --dry-run --Werror "${sources[@]}" 2>&1 |
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
for file in "${unformatted[@]}"; do
  echo "lint: $file is not formatted by .clang-format; fix: clang-format -i $file"
  status=1
done

if [ ! -f "$build/compile_commands.json" ]; then
  echo "lint: $build/compile_commands.json is missing;" \
    "fix: cmake -S . -B $build -DCMAKE_EXPORT_COMPILE_COMMANDS=ON"
  exit 1
fi
# The src/ files of the Linux build, as the compile commands name them.
mapfile -t units < <(python3 - "$build/compile_commands.json" "$PWD/src/" <<'EOF'
import json, os, sys
commands, src = sys.argv[1], sys.argv[2]
files = {os.path.realpath(c["file"]) for c in json.load(open(commands))}
print("\n".join(sorted(f for f in files if f.startswith(src))))
EOF
)
# The *_windows.cpp files for the Windows target, with the flags the Windows build uses.
windows_units=()
windows_flags=()
mapfile -t windows_sources < <(git ls-files 'src/*_windows.cpp')
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  windows_units=("${windows_sources[@]}")
  # Tcl's headers are the same sources the Windows Tcl is built from.
  windows_flags=(--target=x86_64-w64-mingw32 -std=c++20 -Isrc -I/usr/include/tcl
    -DWIN32_LEAN_AND_MEAN -DNOMINMAX)
  while read -r dir; do
    windows_flags+=(-isystem "$dir")
  done < <(echo | x86_64-w64-mingw32-g++-posix -xc++ -E -v - 2>&1 |
    sed -n '/search starts here:/,/End of search list/p' | grep '/c++' | sed 's/^ *//')
else
  echo "lint: SKIPPED clang-tidy of ${windows_sources[*]}: x86_64-w64-mingw32-g++-posix" \
    "not installed (scripts/setup.sh installs it)"
fi

report="$(mktemp)"
trap 'rm -f "$report"' EXIT
# One clang-tidy per file, as many at a time as there are cores; a finding makes the
# file's run fail, and its name is printed with the findings. A file given with
# "windows:" in front is checked with the Windows flags after the "--".
tidy_one='
  build="$1"; shift; file="$1"; shift
  case "$file" in
    windows:*) file="${file#windows:}"; set -- "$file" -- "$@" ;;
    *) set -- -p "$build" "$file" ;;
  esac
  out="$(clang-tidy --quiet --warnings-as-errors="*" "$@" 2>&1)" || {
    printf "lint: clang-tidy finds something in %s (or what it includes):\n%s\n" "$file" "$out"
    exit 1
  }'
if ! { printf '%s\n' "${units[@]}"; printf 'windows:%s\n' "${windows_units[@]}"; } |
  grep -v '^windows:$' |
  xargs -d '\n' -P"$jobs" -I{} sh -c "$tidy_one" sh "$build" {} "${windows_flags[@]}" \
    >"$report"; then
  grep -v "^[0-9]* warnings\? generated\.$" "$report" || true
  echo "lint: fix the findings above (or, where the check is wrong, say why in a" \
    "// NOLINT(check-name) comment on that line)"
  status=1
fi

[ "$status" -eq 0 ] && echo "lint: ${#sources[@]} files formatted;" \
  "$((${#units[@]} + ${#windows_units[@]})) files clean under clang-tidy"
exit "$status"

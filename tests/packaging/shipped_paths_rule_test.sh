#!/usr/bin/env bash
# shipped_paths_test.sh finds a build folder only as a path, for a checkout at /proj,
# whose name begins common words: each row is one shipped file's bytes and whether the
# check must find /proj in it.
#   shipped_paths_rule_test.sh SHIPPED-PATHS-TEST
set -euo pipefail
check=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# WANT BYTES (printf's format): "found" when the file names /proj, else "clean".
rows=(
  'clean <project_license>MIT</project_license>\n'
  'clean <url type="homepage">https://example/projects/velqo</url>\n'
  'clean /home/u/proj/src/main.cpp\n'
  'clean /projector and /proj-old and /proj.git and /proj_2\n'
  'found /proj/src/main.cpp\n'
  'found -ffile-prefix-map=/proj=.\n'
  'found file:///proj/docs\n'
  'found cd /proj\n'
  'found \0/proj\0'
  'found "/proj"'
  'found PATH=/usr/bin:/proj:/bin'
)
for row in "${rows[@]}"; do
  want=${row%% *}
  bytes=${row#* }
  dir="$work/case"
  rm -rf "$dir"
  mkdir -p "$dir/usr/share"
  # shellcheck disable=SC2059 # the row's bytes are printf's format
  printf -- "$bytes" >"$dir/usr/share/file"
  rc=0
  HOME=/nonexistent-home "$check" "$dir" /proj >"$work/out" 2>&1 || rc=$?
  got=clean
  [ "$rc" -eq 0 ] || got=found
  if [ "$got" = "$want" ]; then
    echo "ok: $want: $bytes"
  else
    echo "FAIL: $bytes: $got, want $want:"
    cat "$work/out"
    status=1
  fi
done
exit "$status"

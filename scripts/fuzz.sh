#!/usr/bin/env bash
# Builds the fuzz targets (libFuzzer, clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# in build-fuzz/ and runs each for SECONDS, checking its properties all the while.
#   scripts/fuzz.sh SECONDS [TARGET...]     # e.g. scripts/fuzz.sh 600 path_rules_fuzz
#   FUZZ_JOBS=2 scripts/fuzz.sh 600         # two targets at a time (default: one)
# Each target starts from its checked-in seeds (tests/fuzz/corpus/TARGET) and keeps what
# it learns in build-fuzz/corpus/TARGET, so a later run goes on from there. An input that
# breaks a property or trips a sanitizer stops its target and is kept as
# build-fuzz/findings/TARGET/crash-*; the script then fails. Replay one with
#   build-fuzz/tests/fuzz/TARGET build-fuzz/findings/TARGET/crash-...
# Expects the packages of scripts/lib/setup.sh (clang, libclang-rt-14-dev); drop_text_fuzz
# loads Tk and runs on a private Xvfb (scripts/lib/with-display.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET...]}
shift
all_targets=(command_line_fuzz diagnostic_lines_fuzz path_rules_fuzz file_url_fuzz
             ffmpeg_arguments_fuzz program_search_fuzz drop_text_fuzz)
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=("${all_targets[@]}")

build="build-fuzz"  # the fuzz preset's (CMakePresets.json)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"

# Leaks are looked for after each input (libFuzzer's own check); the check at exit would
# only walk Tk's heap, for minutes.
export ASAN_OPTIONS="detect_leaks=1:leak_check_at_exit=0:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"

run_target() {  # target
  local t=$1 log="$build/logs/$1.log"
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  local wrap=()
  [ "$t" = drop_text_fuzz ] && wrap=(scripts/lib/with-display.sh)
  if "${wrap[@]}" "$build/tests/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
      -report_slow_units=60 \
      -artifact_prefix="$build/findings/$t/" "$build/corpus/$t" "tests/fuzz/corpus/$t" \
      >"$log" 2>&1; then
    local runs
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $t: ${runs:-?} inputs in ${seconds}s, no finding" \
      "(corpus: $(find "$build/corpus/$t" -type f | wc -l) inputs)"
  else
    echo "fuzz: $t: FINDING, see $log and $build/findings/$t/"
    grep -E -A3 "PROPERTY FAILED|ERROR: AddressSanitizer|runtime error|ERROR: LeakSanitizer" \
      "$log" | head -20
    return 1
  fi
}

jobs=${FUZZ_JOBS:-1}
status=0
pids=()
for t in "${targets[@]}"; do
  run_target "$t" &
  pids+=($!)
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
exit "$status"

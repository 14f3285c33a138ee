#!/usr/bin/env bash
# Builds the benchmarks in release mode (build-bench/) and prints the table of figures,
# each against a baseline measured in the same run. Asserts nothing.
#   scripts/bench.sh                  # every figure
#   scripts/bench.sh startup list     # some figures (velqo-bench --help lists them)
#   VELQO_BENCH_REPS_SCALE=0.3 scripts/bench.sh   # fewer repetitions, a quick look
# Runs on a private Xvfb of its own (scripts/lib/with-display.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8 LANG=C.UTF-8  # the same locale for every run, whatever the caller's
scripts/lib/setup.sh --no-build
cmake --preset bench >/dev/null
cmake --build --preset bench -j2 >/dev/null
exec scripts/lib/with-display.sh build-bench/benchmarks/velqo-bench "$@"

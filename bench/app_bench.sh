#!/usr/bin/env bash
# olvix's figures for bench/README.md: the frame benchmarks and the process figures, each on
# a private Xvfb. Usage: bench/app_bench.sh BUILD_DIR (a Release build with both targets);
# QUELT_JOBS=n as for scripts/test.sh.
set -euo pipefail
. "$(dirname "$0")/../scripts/lib.sh"
build=${1:?usage: app_bench.sh BUILD_DIR}
jobs=${QUELT_JOBS:-$(nproc)}
cmake --build "$build" -j "$jobs" --target olvix olvix_frame_bench olvix_proc_bench >/dev/null
# One private server per program, ended when it is done.
on_xvfb() {
  start_xvfb
  local rc=0
  QUELT_BENCH_XVFB_PID=$xvfb_pid "$@" || rc=$?
  kill "$xvfb_pid" 2>/dev/null
  unset DISPLAY
  return $rc
}
on_xvfb "$build/bench/olvix_frame_bench" \
    --benchmark_min_time=0.5 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
on_xvfb "$build/bench/olvix_proc_bench" 9 60

#!/usr/bin/env bash
# olvix's figures for bench/README.md: the frame benchmarks and the process figures, each on
# a private Xvfb. Usage: bench/app_bench.sh BUILD_DIR (a Release build with both targets).
set -euo pipefail
build=${1:?usage: app_bench.sh BUILD_DIR}
cmake --build "$build" -j8 --target olvix olvix_frame_bench olvix_proc_bench >/dev/null
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/olvix_frame_bench" \
    --benchmark_min_time=0.5 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bench/olvix_proc_bench" 9 60

#!/usr/bin/env bash
# olvix-stat's figures against numastat -m on this machine, run by hand from a Release build:
#   bash bench/stat_bench.sh [BUILD]        BUILD: the build folder (default build/linux)
#   IN_USE=1 bash bench/stat_bench.sh       as root: with 8 more 2 MiB pages in the pool and the
#                                           test helper holding them and 8 MiB of THP, so
#                                           that every process is scanned (pool restored)
# 1. wall time of one full report (process scan included) against `numastat -m`, both run
#    RUNS times in alternation (default 200) and the mean taken;
# 2. the CPU time of `olvix-stat --watch 1` over 60 s (user + system, as the shell's `time`
#    counts it for the child), as a share of one core.
# The per-process scan cost is olvix_stat_scan_bench (Google Benchmark) in the same build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
stat=$build/olvix_stat/olvix-stat
runs=${RUNS:-200}
command -v numastat >/dev/null || { echo "stat_bench: numastat not found (Debian numactl)" >&2; exit 1; }
[ -x "$stat" ] || { echo "stat_bench: $stat not built" >&2; exit 1; }

if [ "${IN_USE:-0}" = 1 ]; then
  nr=/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages
  old=$(cat "$nr")
  holder_pid=
  cleanup() { [ -n "$holder_pid" ] && kill "$holder_pid" 2>/dev/null; wait 2>/dev/null; echo "$old" >"$nr"; }
  trap cleanup EXIT
  echo $((old + 8)) >"$nr"
  "$build/tests/olvix_stat/olvix_stat_holder" 8 4 8 >/dev/null &
  holder_pid=$!
  sleep 1
  echo "with pages in use: $("$stat" --json --top 1 | grep -o '"processes":\[[^]]*\]')"
fi

# Microseconds from bash's own clock, read without a subshell: a date(1) or $(...) per
# reading would add the start of a process or a fork to both sides.
total_stat=0
total_numa=0
for ((i = 0; i < runs; i++)); do
  t0=${EPOCHREALTIME/./}; "$stat" >/dev/null; t1=${EPOCHREALTIME/./}
  numastat -m >/dev/null; t2=${EPOCHREALTIME/./}
  total_stat=$((total_stat + t1 - t0))
  total_numa=$((total_numa + t2 - t1))
done
awk -v s="$total_stat" -v n="$total_numa" -v r="$runs" 'BEGIN {
  printf "one report: olvix-stat %.2f ms, numastat -m %.2f ms, ratio %.2f (%d runs each)\n",
         s / r / 1e3, n / r / 1e3, s / n, r }'

TIMEFORMAT='%U %S'
cpu=$( { time timeout -s INT 60 "$stat" --watch 1 >/dev/null || true; } 2>&1 )
awk -v c="$cpu" 'BEGIN { split(c, t, " ");
  printf "--watch 1 over 60 s: %.2f s user, %.2f s system, %.3f %% of one core\n",
         t[1], t[2], (t[1] + t[2]) / 60 * 100 }'

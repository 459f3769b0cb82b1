#!/usr/bin/env bash
# olvix-stat --stalls's cost on this machine, run by hand as root from a Release build:
#   flock /tmp/olvix-kernel.lock bash bench/stat_stalls_bench.sh [BUILD]   (default build/linux)
# 1. a 4 KiB page-fault loop (256 MiB mapped, touched and unmapped, 8 times) without the
#    programs, with them, and with --stalls-no-alloc, the three alternated ROUNDS times
#    (default 15) in the same run; the medians and their ratios (FAULTS_ONLY=1: only this);
# 2. under the fragmentation workload of the kernel test (half of the available memory in
#    4 KiB pages with every other one freed, the rest page cache, MADV_HUGEPAGE children
#    faulting 1 GiB each for 60 s): olvix-stat --stalls 60 --watch 10's own CPU time as a share
#    of one core, and the memory the kernel charges for its maps.
# Nothing is changed but memory: the workload is killed and its file removed however it ends.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
stat=$build/olvix_stat/olvix-stat
work=$build/tests/olvix_stat/olvix_stat_stall_workload
rounds=${ROUNDS:-15}
[ "$(id -u)" = 0 ] || { echo "stat_stalls_bench: needs root" >&2; exit 1; }
[ -x "$stat" ] && [ -x "$work" ] || { echo "stat_stalls_bench: build olvix-stat and olvix_stat_stall_workload" >&2; exit 1; }

tmp=$(mktemp -d)
frag_pid=
trace_pid=
cleanup() {
  [ -n "$trace_pid" ] && kill "$trace_pid" 2>/dev/null
  [ -n "$frag_pid" ] && kill "$frag_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

attached() { bpftool prog show 2>/dev/null | grep -c ' name olvs_' || true; }
wait_attached() {
  for _ in $(seq 200); do [ "$(attached)" -ge "$1" ] && return 0; sleep 0.05; done
  echo "stat_stalls_bench: the programs did not attach" >&2; exit 1
}
wait_gone() { for _ in $(seq 200); do [ "$(attached)" = 0 ] && return 0; sleep 0.05; done; }
loop() { "$work" faults 256 8; }

# 1. The fault loop.
declare -a base full noalloc
for r in $(seq "$rounds"); do
  wait_gone
  base+=("$(loop)")
  "$stat" --stalls 86400 >/dev/null & trace_pid=$!
  wait_attached 6
  full+=("$(loop)")
  kill -TERM "$trace_pid"; wait "$trace_pid" || true; trace_pid=
  wait_gone
  "$stat" --stalls 86400 --stalls-no-alloc >/dev/null & trace_pid=$!
  wait_attached 5
  noalloc+=("$(loop)")
  kill -TERM "$trace_pid"; wait "$trace_pid" || true; trace_pid=
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
b=$(median "${base[@]}"); f=$(median "${full[@]}"); n=$(median "${noalloc[@]}")
echo "fault loop, ns per 4 KiB fault (median of $rounds): without $b, attached $f, --stalls-no-alloc $n"
awk -v b="$b" -v f="$f" -v n="$n" 'BEGIN {printf "speed with the programs: %.3f x without; with --stalls-no-alloc: %.3f x\n", b / f, b / n}'

[ "${FAULTS_ONLY:-0}" = 1 ] && exit 0

# 2. Under fragmentation.
avail=$(awk '/MemAvailable/ {print int($2 / 1024)}' /proc/meminfo)
"$work" fragment $((avail / 2)) >"$tmp/frag.out" & frag_pid=$!
for _ in $(seq 1200); do grep -q ready "$tmp/frag.out" 2>/dev/null && break; sleep 0.1; done
"$work" cache "$tmp/sparse" "$(awk '/MemFree/ {print int($2 / 1024)}' /proc/meminfo)" >/dev/null
wait_gone
start=$(date +%s.%N)
"$stat" --stalls 60 --watch 10 >"$tmp/report" & trace_pid=$!
wait_attached 6
children=0
while [ "$(awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN {print (n - s < 58)}')" = 1 ]; do
  "$work" thp 1024 >/dev/null
  children=$((children + 1))
done
maps=$(bpftool map show 2>/dev/null | awk '/ name (stalls|tasks) / {m = 1; next} m && /memlock/ {for (i = 1; i <= NF; i++) if ($i == "memlock") {s += $(i + 1); sub(/B$/, "", $(i+1))}; m = 0} END {print s}')
ticks=$(awk '{print $14 + $15}' "/proc/$trace_pid/stat")
wait "$trace_pid"; trace_pid=
end=$(date +%s.%N)
hz=$(getconf CLK_TCK)
awk -v t="$ticks" -v hz="$hz" -v s="$start" -v e="$end" 'BEGIN {printf "olvix-stat CPU under fragmentation: %.3f %% of a core over %.0f s\n", 100 * t / hz / (e - s), e - s}'
echo "THP children: $children; the maps' memory (memlock): $maps bytes"
grep -c '^Allocation stalls over' "$tmp/report" | sed 's/^/reports: /'
grep -A3 '^Direct compaction' "$tmp/report" | head -4

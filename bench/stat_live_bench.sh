#!/usr/bin/env bash
# olvix-stat --live's figures on this machine, run by hand from a Release build:
#   bash bench/stat_live_bench.sh [BUILD]     BUILD: the build folder (default build/linux)
# 1. CPU time (schedstat's, else utime + stime of stat) over the same 60 s of `olvix-stat --live
#    --watch 1` in a tmux pane and of `top -b -d 1` (procps), with 500 sleeping processes and
#    the test helper holding 8 MiB of THP, so that every process's status is read;
#    HUGETLB=1 (root, under flock /tmp/olvix-kernel.lock): 8 more 2 MiB pages in the pool and
#    the helper holding 4 of them too, so that status is read instead of statm (pool restored);
# 2. the same without the helper, when the machine then has no huge page in use (the view
#    skips the process scan);
# 3. the view's peak resident memory (VmHWM) at the end of 1;
# 4. the bytes written to the terminal (tmux pipe-pane) per refresh of an unchanged tree,
#    against the bytes of the first, whole screen.
# As root the whole run goes into a PID namespace of its own (unshare --pid --mount-proc): both
# programs then see the same processes, the ones started here, whatever else the machine runs.
# Nothing of the kernel is changed; each process and tmux server started here is stopped.
set -euo pipefail
if [ "$(id -u)" = 0 ] && [ -z "${OLVIX_BENCH_NS:-}" ] && command -v unshare >/dev/null; then
  OLVIX_BENCH_NS=1 exec unshare --pid --fork --mount-proc bash "$0" "$@"
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
stat=$build/olvix_stat/olvix-stat
holder=$build/tests/olvix_stat/olvix_stat_holder
seconds=${SECONDS_PER_RUN:-60}
for t in tmux top; do command -v $t >/dev/null || { echo "stat_live_bench: $t not found" >&2; exit 1; }; done
[ -x "$stat" ] && [ -x "$holder" ] || { echo "stat_live_bench: build olvix-stat and olvix_stat_holder" >&2; exit 1; }

work=$(mktemp -d)
sock=olvix-live-bench-$$
pids=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
printf 'set -g status off\nset -g default-terminal tmux-256color\n' >"$work/tmux.conf"
tmux_() { tmux -L "$sock" -f "$work/tmux.conf" "$@"; }

# CPU time in ns: the scheduler's own sum (schedstat) where the kernel has it, else the
# utime + stime ticks of stat.
hz=$(getconf CLK_TCK)
cpu_ns() {
  if [ -r "/proc/$1/schedstat" ]; then awk '{ print $1 }' "/proc/$1/schedstat"
  else awk -v hz="$hz" '{ printf "%.0f\n", ($14 + $15) * 1e9 / hz }' "/proc/$1/stat"; fi
}

# The view in a 100 x 30 pane; its pid in $work/pid.
start_view() {
  rm -f "$work/pid"
  tmux_ new-session -d -x 100 -y 30 "echo \$\$ > $work/pid; exec env LANG=C.UTF-8 $stat --live $*"
  for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.05; done
  sleep 1
}

for _ in $(seq 500); do sleep 100000 & pids+=($!); done
echo "processes: $(ls /proc | grep -c '^[0-9]')${OLVIX_BENCH_NS:+ (a PID namespace of this run)}"

# One run: the view and top side by side over the same seconds.
measure() {
  start_view --watch 1
  local view; view=$(cat "$work/pid")
  top -b -d 1 >/dev/null & local top=$!
  pids+=("$top")
  sleep 1
  local v0 t0 v1 t1
  v0=$(cpu_ns "$view"); t0=$(cpu_ns "$top")
  sleep "$seconds"
  v1=$(cpu_ns "$view"); t1=$(cpu_ns "$top")
  hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$view/status")
  kill "$top"
  tmux_ kill-server
  awk -v v=$((v1 - v0)) -v t=$((t1 - t0)) -v s="$seconds" -v what="$1" 'BEGIN {
    printf "%s: olvix-stat --live %.3f s CPU (%.3f %% of a core), top -b -d 1 %.3f s, ratio %.2f\n",
           what, v / 1e9, 100 * v / 1e9 / s, t / 1e9, (t > 0 ? v / t : 0) }'
}

pages=0
if [ "${HUGETLB:-0}" = 1 ]; then
  nr=/sys/kernel/mm/hugepages/hugepages-2048kB/nr_hugepages
  old_nr=$(cat "$nr")
  trap 'echo "$old_nr" >"$nr"; cleanup' EXIT
  echo $((old_nr + 8)) >"$nr"
  pages=8
fi
"$holder" $pages $((pages / 2)) 8 >"$work/holder" & pids+=($!)
holder_pid=$!
for _ in $(seq 100); do grep -q ready "$work/holder" 2>/dev/null && break; sleep 0.05; done
echo "AnonHugePages with the helper: $(awk '/AnonHugePages/ { print $2, $3 }' /proc/meminfo)"
measure "500 processes, huge pages in use${HUGETLB:+ (hugetlb too)}"
echo "peak resident memory of the view: $hwm kB"
kill "$holder_pid"
sleep 0.5
if awk '/AnonHugePages|ShmemPmdMapped|FilePmdMapped/ { s += $2 } END { exit s != 0 }' /proc/meminfo &&
   ! grep -qvx 0 <(for d in /sys/kernel/mm/hugepages/*/; do echo $(($(cat "$d/nr_hugepages") - $(cat "$d/free_hugepages"))); done); then
  measure "500 processes, no huge page in use"
else
  echo "no huge page in use: not measured (the machine has huge pages in use without the helper)"
fi

# Bytes to the terminal: the tree does not change, the clock goes on.
tree=$root/tests/data/olvix-stat/x86_64-6.18-pool-in-use
tmux_ new-session -d -x 100 -y 30 "sleep 0.5; exec env LANG=C.UTF-8 $stat --live --root $tree --watch 0.5"
tmux_ pipe-pane -o "cat > $work/bytes"
sleep 1.5
first=$(stat -c %s "$work/bytes")
sleep 10
last=$(stat -c %s "$work/bytes")
tmux_ kill-server
awk -v f="$first" -v b=$((last - first)) 'BEGIN {
  printf "terminal bytes: first screen %d, then %.1f per refresh of an unchanged tree (ratio %.4f)\n",
         f, b / 20, b / 20 / f }'

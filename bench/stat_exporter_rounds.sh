#!/usr/bin/env bash
# olvix-stat's exporter against node_exporter in alternating rounds, run by hand from a
# Release build (stat_exporter_bench and olvix-stat built):
#   bash bench/stat_exporter_rounds.sh [ROUNDS] [BEFORE]
# Each round runs `stat_exporter_bench 2000 --top 0` with plain requests and with the headers
# Prometheus sends, for the built olvix-stat and, when BEFORE (another olvix-stat binary) is
# given, for that one too; one line per run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/linux}
bench=$build/bench/stat_exporter_bench
rounds=${1:-3}
before=${2:-}
[ -x "$bench" ] || { echo "stat_exporter_rounds: $bench not built" >&2; exit 1; }
[ -z "$before" ] || [ -x "$before" ] || { echo "stat_exporter_rounds: $before is not a program" >&2; exit 1; }

printf '%-8s %-12s %14s %14s %16s %16s %8s\n' build request "olvix-stat ms" "node_exp. ms" \
  "olvix-stat CPU" "node_exp. CPU" ratio
for ((r = 1; r <= rounds; r++)); do
  for which in built ${before:+before}; do
    extra=()
    [ "$which" = before ] && extra=(--binary "$before")
    for mode in plain prometheus; do
      headers=()
      [ "$mode" = prometheus ] && headers=(--as-prometheus)
      out=$("$bench" 2000 "${headers[@]}" "${extra[@]}" --top 0)
      echo "$out" | awk -v b="$which" -v m="$mode" '
        $1 == "olvix-stat" { om = $2; oc = $4 }
        $1 == "node_exporter" { nm = $2; nc = $4 }
        /^ratios/ { r = $7 }
        END { sub(",", "", r); printf "%-8s %-12s %14s %14s %16s %16s %8s\n", b, m, om, nm, oc, nc, r }'
    done
  done
done

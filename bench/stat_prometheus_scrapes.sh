#!/usr/bin/env bash
# A real Prometheus scraping olvix-stat --listen and node_exporter (only its meminfo,
# meminfo_numa and vmstat collectors) every 100 ms for 30 s, both on 127.0.0.1 reading this
# machine's /proc and /sys; prints the median of Prometheus's own scrape_duration_seconds for
# each (which includes Prometheus parsing and storing the reply). Run by hand:
#   bash bench/stat_prometheus_scrapes.sh [OLVIX_STAT_BINARY]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
stat=${1:-$root/build/linux/olvix_stat/olvix-stat}
[ -x "$stat" ] || { echo "stat_prometheus_scrapes: $stat is not a program" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
stat_port=$(free_port)
node_port=$(free_port)
prom_port=$(free_port)

"$stat" --listen "127.0.0.1:$stat_port" --top 0 2>"$work/stat.log" &
pids+=($!)
prometheus-node-exporter --web.listen-address="127.0.0.1:$node_port" --collector.disable-defaults \
  --collector.meminfo --collector.meminfo_numa --collector.vmstat --web.disable-exporter-metrics \
  --log.level=warn 2>"$work/node.log" &
pids+=($!)
cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: 100ms
  scrape_timeout: 100ms
scrape_configs:
  - job_name: olvix-stat
    static_configs: [{targets: ['127.0.0.1:$stat_port']}]
  - job_name: node
    static_configs: [{targets: ['127.0.0.1:$node_port']}]
EOF
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address="127.0.0.1:$prom_port" --log.level=warn 2>"$work/prom.log" &
pids+=($!)
sleep 32

query() {
  curl -s --get "http://127.0.0.1:$prom_port/api/v1/query" \
    --data-urlencode "query=quantile_over_time(0.5, scrape_duration_seconds{job=\"$1\"}[30s])" |
    python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print("%.3f" % (float(r[0]["value"][1]) * 1000) if r else "none")'
}
samples() {
  curl -s --get "http://127.0.0.1:$prom_port/api/v1/query" \
    --data-urlencode "query=count_over_time(up{job=\"$1\"}[30s])" |
    python3 -c 'import json,sys; r=json.load(sys.stdin)["data"]["result"]; print(r[0]["value"][1] if r else 0)'
}
o=$(query olvix-stat)
n=$(query node)
printf 'median scrape_duration_seconds: olvix-stat %s ms (%s scrapes), node_exporter %s ms (%s scrapes), ratio %s\n' \
  "$o" "$(samples olvix-stat)" "$n" "$(samples node)" \
  "$(python3 -c "print('%.2f' % ($o / $n))" 2>/dev/null || echo none)"

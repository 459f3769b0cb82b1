#!/usr/bin/env bash
# Checks olvix-stat's systemd unit as installed: `systemd-analyze verify` in a scratch root
# holding this machine's units, the unit and the olvix-stat binary at the paths the package
# gives them, the hardening the unit promises and its exposure score (at most 2.0); as root
# also that the system calls olvix-stat makes pass its SystemCallFilter (strace), and that it
# exports the same series with other users' processes hidden, in a user namespace of its own.
#   verify_unit.sh UNIT_FILE OLVIX_STAT_BINARY
set -euo pipefail
unit=$1
binary=$2
root=$(mktemp -d)
scratch=$(mktemp -d)
trap 'rm -rf "$root" "$scratch"' EXIT
mkdir -p "$root/usr/bin" "$root/usr/lib/systemd/system"
cp -r /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
cp "$unit" "$root/usr/lib/systemd/system/olvix-stat.service"
cp "$binary" "$root/usr/bin/olvix-stat"
# nobody runs that copy below: the way to it must be open to every user, wherever the build is
chmod 755 "$root"
# The manual page is checked with the package (scripts/test-package.sh), not here.
if ! out=$(systemd-analyze verify --man=no --root="$root" /usr/lib/systemd/system/olvix-stat.service 2>&1) ||
   [ -n "$out" ]; then
  echo "systemd-analyze verify: $out"
  exit 1
fi
failed=0
for line in 'ExecStart=/usr/bin/olvix-stat --listen 127.0.0.1:9717 --top 0' 'DynamicUser=yes' \
            'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ProtectHome=yes' 'PrivateTmp=yes' \
            'ReadOnlyPaths=/proc /sys' 'CapabilityBoundingSet=' 'AmbientCapabilities=' \
            'SystemCallFilter=@system-service' 'ProtectProc=invisible' 'PrivateUsers=yes'; do
  if ! grep -qxF "$line" "$unit"; then echo "the unit lacks: $line"; failed=1; fi
done

score=$(systemd-analyze security --offline=yes "$unit" 2>&1 |
        sed -n 's/^→ Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "systemd-analyze security --offline=yes: $score"
if [ -z "$score" ] || ! awk -v s="$score" 'BEGIN { exit !(s <= 2.0) }'; then
  echo "the unit's exposure level is above 2.0:"
  systemd-analyze security --offline=yes "$unit" 2>&1 | grep '✗' || true
  failed=1
fi

if [ "$(id -u)" != 0 ]; then
  echo "not root: the system call and namespace checks are skipped"
  exit $failed
fi

# Every system call of a scrape over HTTP, of --prometheus and of --textfile, against the
# sets the unit allows minus those it denies.
expand() {
  systemd-analyze syscall-filter "$1" | sed -n '2,$p' | sed 's/^ *//' | grep -vE '^#|^$' |
    while read -r w; do case $w in @*) expand "$w" ;; *) echo "$w" ;; esac; done
}
if command -v strace > /dev/null && command -v curl > /dev/null; then
  # LeakSanitizer cannot run under ptrace: a sanitizer build is traced with it off.
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
  for set in $(sed -n 's/^SystemCallFilter=\([^~].*\)/\1/p' "$unit"); do expand "$set"; done |
    sort -u > "$scratch/allowed"
  for set in $(sed -n 's/^SystemCallFilter=~\(.*\)/\1/p' "$unit"); do expand "$set"; done |
    sort -u > "$scratch/denied"
  comm -23 "$scratch/allowed" "$scratch/denied" > "$scratch/permitted"
  port=$((20000 + RANDOM % 20000))
  strace -f -qq -o "$scratch/trace.listen" "$binary" --listen "127.0.0.1:$port" --top 0 2> /dev/null &
  tracer=$!
  for _ in $(seq 50); do
    curl -sf "http://127.0.0.1:$port/metrics" -o "$scratch/metrics" && break
    sleep 0.1
  done
  curl -s -o /dev/null "http://127.0.0.1:$port/nothing" || true
  kill -TERM "$(pgrep -P "$tracer" -x olvix-stat)" 2> /dev/null || true
  wait "$tracer" || true
  if ! grep -q '^olvix_hugetlb_pool_pages' "$scratch/metrics" 2> /dev/null; then
    echo "olvix-stat --listen under strace served no metrics"
    failed=1
  fi
  strace -f -qq -o "$scratch/trace.once" "$binary" --prometheus --top 0 > /dev/null
  strace -f -qq -o "$scratch/trace.textfile" "$binary" --textfile "$scratch/olvix.prom" --top 0
  sed -E 's/^[0-9]+ +//' "$scratch"/trace.* | grep -oE '^[a-z_0-9]+\(' | tr -d '(' | sort -u \
    > "$scratch/used"
  if [ -s "$scratch/allowed" ] && [ -n "$(comm -23 "$scratch/used" "$scratch/permitted")" ]; then
    echo "system calls the unit's SystemCallFilter refuses: $(comm -23 "$scratch/used" "$scratch/permitted" | tr '\n' ' ')"
    failed=1
  fi
else
  echo "strace or curl missing (scripts/setup.sh installs them): the system call check is skipped"
fi

# ProtectProc=invisible and PrivateUsers=yes: as nobody, with other users' processes hidden
# and in a user namespace of its own, the same series (--top 0) and no unreadable file.
hidden='mount -t proc -o hidepid=invisible proc /proc &&
        exec setpriv --reuid=65534 --regid=65534 --clear-groups unshare --user "$0" --prometheus --top 0'
if unshare -m --propagation private sh -c "$hidden" "$root/usr/bin/olvix-stat" > "$scratch/hidden.prom" 2> "$scratch/hidden.err"; then
  "$binary" --prometheus --top 0 > "$scratch/plain.prom"
  # but for what proc/pagetypeinfo, root's only, gives: the compaction bounds, and the
  # scrape error that says it was not read
  root_only='^olvix_compaction_bound_pages|^olvix_scrape_errors\{source="proc/pagetypeinfo"\}|^olvix_scrape_error_sources'
  if ! diff <(grep -v '^#' "$scratch/plain.prom" | grep -vE "$root_only" | sed 's/ [^ ]*$//') \
            <(grep -v '^#' "$scratch/hidden.prom" | grep -vE "$root_only" | sed 's/ [^ ]*$//') ||
     ! grep -qx 'olvix_scrape_errors{source="proc/pagetypeinfo"} 1' "$scratch/hidden.prom" ||
     ! grep -qx 'olvix_scrape_error_sources 1' "$scratch/hidden.prom"; then
    echo "with processes hidden and a private user namespace olvix-stat exports other series"
    failed=1
  fi
else
  echo "no private mount and user namespace here ($(cat "$scratch/hidden.err")): that check is skipped"
fi
exit $failed

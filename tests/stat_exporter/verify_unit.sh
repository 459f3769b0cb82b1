#!/usr/bin/env bash
# Checks olvix-stat's systemd unit as installed: `systemd-analyze verify` in a scratch root
# holding this machine's units, the unit and the olvix-stat binary at the paths the package
# gives them, and the hardening the unit promises.
#   verify_unit.sh UNIT_FILE OLVIX_STAT_BINARY
set -euo pipefail
unit=$1
binary=$2
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/bin" "$root/usr/lib/systemd/system"
cp -r /usr/lib/systemd/system/. "$root/usr/lib/systemd/system/"
cp "$unit" "$root/usr/lib/systemd/system/olvix-stat.service"
cp "$binary" "$root/usr/bin/olvix-stat"
# The manual page is checked with the package (scripts/test-package.sh), not here.
if ! out=$(systemd-analyze verify --man=no --root="$root" /usr/lib/systemd/system/olvix-stat.service 2>&1) ||
   [ -n "$out" ]; then
  echo "systemd-analyze verify: $out"
  exit 1
fi
failed=0
for line in 'ExecStart=/usr/bin/olvix-stat --listen 127.0.0.1:9717 --top 0' 'DynamicUser=yes' \
            'NoNewPrivileges=yes' 'ProtectSystem=strict' 'ProtectHome=yes' 'PrivateTmp=yes' \
            'ReadOnlyPaths=/proc /sys' 'CapabilityBoundingSet=' 'AmbientCapabilities='; do
  if ! grep -qxF "$line" "$unit"; then echo "the unit lacks: $line"; failed=1; fi
done
exit $failed

#!/usr/bin/env bash
# Runs a command (usually ctest on the Windows build) with an X display for Wine and a
# persistent wineserver per prefix (scripts/wine-run.sh), so each Wine process starts fast.
#   with-wine.sh COMMAND [args...]
set -u
. "$(dirname "$0")/lib.sh"
started_xvfb=
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  started_xvfb=$xvfb_pid
fi
export QUELT_WINE_SESSION=$(mktemp)
"$@"
rc=$?
# The servers (and Wine's background processes) belong to this display: end them with it.
for p in $(sort -u "$QUELT_WINE_SESSION"); do WINEPREFIX=$p wineserver -k 2>/dev/null; done
rm -f "$QUELT_WINE_SESSION"
[ -n "$started_xvfb" ] && kill "$started_xvfb" 2>/dev/null
exit $rc

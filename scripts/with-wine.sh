#!/usr/bin/env bash
# Runs a command (usually ctest on the Windows build) with an X display for Wine and a
# persistent wineserver per prefix (scripts/wine-run.sh), so each Wine process starts fast.
#   with-wine.sh COMMAND [args...]
set -u
started_xvfb=
if [ -z "${DISPLAY:-}" ]; then
  tmp=$(mktemp)
  Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp >"$tmp" 2>/dev/null &
  started_xvfb=$!
  for _ in $(seq 100); do [ -s "$tmp" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$tmp")"
  rm -f "$tmp"
fi
export QUELT_WINE_SESSION=$(mktemp)
"$@"
rc=$?
# The servers (and Wine's background processes) belong to this display: end them with it.
for p in $(sort -u "$QUELT_WINE_SESSION"); do WINEPREFIX=$p wineserver -k 2>/dev/null; done
rm -f "$QUELT_WINE_SESSION"
[ -n "$started_xvfb" ] && kill "$started_xvfb" 2>/dev/null
exit $rc

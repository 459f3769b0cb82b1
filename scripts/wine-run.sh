#!/usr/bin/env bash
# Runs one Windows executable under Wine with the build tree's own prefix:
#   wine-run.sh PREFIX program.exe [args...]
# The prefix is initialised once (under a lock, so parallel tests wait for it). Without a
# DISPLAY the program gets a private Xvfb for its lifetime.
set -u
. "$(dirname "$0")/lib.sh"
prefix=$1; shift
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
# with-wine.sh ends the servers of the prefixes its command used.
[ -n "${QUELT_WINE_SESSION:-}" ] && echo "$prefix" >>"$QUELT_WINE_SESSION"
own_xvfb=
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  own_xvfb=$xvfb_pid
fi
(
  flock 9
  if [ ! -f "$prefix/.quelt-ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    wineserver -w 9>&-
    touch "$prefix/.quelt-ready"
  fi
  # A server that stays a minute after its last client keeps process starts fast. It and
  # Wine's own background processes get no inherited descriptors, or a caller reading the
  # test's output (ctest) would wait for them to end, and the lock would live as long as they do.
  if wineserver -p60 </dev/null >/dev/null 2>&1 9>&-; then
    wine cmd /c exit </dev/null >/dev/null 2>&1 9>&-
  fi
) 9>"$prefix.lock"
wine "$@" 2> >(grep -v -e 'wine32 is missing' -e 'multiarch needs' -e 'dpkg --add-architecture' -e 'apt-get install wine32' >&2)
rc=$?
[ -n "$own_xvfb" ] && kill "$own_xvfb" 2>/dev/null
exit $rc

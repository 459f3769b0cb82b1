#!/usr/bin/env bash
# start_xvfb of scripts/lib.sh: a server that comes up is reachable on the DISPLAY it exports;
# one that does not ends the script with status 1 and a message, before anything else runs.
#   test_start_xvfb.sh LIB_SH
set -u
lib=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

out=$(env -u DISPLAY bash -c '. "$1"; start_xvfb; xprop -root >/dev/null 2>&1 && echo "reachable $DISPLAY"
                               kill "$xvfb_pid"' _ "$lib" 2>&1)
grep -qx 'reachable :[0-9]*' <<<"$out" || fail "a started server is reachable: $out"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
env -u DISPLAY bash -c '. "$1"; start_xvfb 1x1x99; echo "went on with DISPLAY=$DISPLAY"; kill "$xvfb_pid"' \
  check "$lib" >"$tmp/out" 2>"$tmp/err"
rc=$?
err=$(cat "$tmp/err") out=$(cat "$tmp/out")
[ "$rc" = 1 ] || fail "a server that does not start: exit status $rc, expected 1"
[ "$(head -n1 <<<"$err")" = "check: Xvfb did not start" ] || fail "the message: $err"
[ -z "$out" ] || fail "the script went on: $out"

[ $failures -eq 0 ] && echo "start_xvfb: all checks passed"
[ $failures -eq 0 ]

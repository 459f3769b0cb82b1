#!/usr/bin/env bash
# olvix end to end on a private Xvfb with the openbox window manager: the option texts,
# the screenshot, and a session driven by real X input (xdotool): Run selftest by click and
# by key, Stop twice, Show example data, and closing through the window manager (Alt+F4).
# The texts must equal the files recorded from the Linux build (--record writes them).
#   olvix_e2e.sh --data DIR --work DIR [--record] [--png-probe "CMD ARGS"] [--wine-prefix DIR]
#                -- OLVIX_COMMAND...
# OLVIX_COMMAND runs the program: the Linux binary, or wine-run.sh PREFIX olvix.exe. Give
# the Wine prefix with --wine-prefix: it must be this script's own, since Wine's desktop
# lives on the display of its first program, and its server is ended with the display.
set -u
. "$(dirname "$0")/../../scripts/lib.sh"
data= work= record=0 probe= prefix=
while [ $# -gt 0 ]; do
  case $1 in
    --data) data=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --record) record=1; shift ;;
    --png-probe) probe=$2; shift 2 ;;
    --wine-prefix) prefix=$2; shift 2 ;;
    --) shift; break ;;
    *) echo "usage: olvix_e2e.sh --data DIR --work DIR [--record] [--png-probe CMD] [--wine-prefix DIR] -- CMD..." >&2
       exit 2 ;;
  esac
done
olvix=("$@")
[ -n "$data" ] && [ -n "$work" ] && [ ${#olvix[@]} -gt 0 ] || { echo "olvix_e2e.sh: missing arguments" >&2; exit 2; }
rm -rf "$work" && mkdir -p "$work"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
step() { echo "--- $*"; }

# The bytes of FILE equal the recorded text NAME (or become it with --record).
same_as() {
  if [ $record = 1 ]; then
    cp "$2" "$data/$1"
  elif ! cmp -s "$data/$1" "$2"; then
    fail "$1: the output differs from the Linux build's"
    diff "$data/$1" "$2" | head -20 >&2
  fi
}

# Waits up to SECONDS for TEXT to appear in FILE after byte OFFSET.
wait_for() {
  local text=$1 file=$2 seconds=$3 offset=${4:-0}
  for _ in $(seq $((seconds * 10))); do
    tail -c +$((offset + 1)) "$file" | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  return 1
}

size_of() { wc -c <"$1"; }

# ---- A private display with a window manager, so that closing is a real close request.
start_xvfb
wm= session=
cleanup() {
  [ -n "$session" ] && kill "$session" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
openbox --sm-disable >/dev/null 2>&1 &
wm=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

# ---- Texts of the common options.
run_text() {
  local name=$1 want=$2
  shift 2
  "${olvix[@]}" "$@" >"$work/$name.out" 2>"$work/$name.err"
  local rc=$?
  [ "$rc" = "$want" ] || fail "$name: exit status $rc, expected $want"
}
step "option texts"
run_text help 0 --help
same_as olvix-help.txt "$work/help.out"
run_text version 0 --version
same_as olvix-version.txt "$work/version.out"
run_text themes 0 --theme
same_as olvix-themes.txt "$work/themes.out"
run_text unknown 2 --theme nope
same_as olvix-unknown-theme.txt "$work/unknown.err"
[ -s "$work/unknown.out" ] && fail "unknown theme: something on standard output"
for f in help version themes; do [ -s "$work/$f.err" ] && fail "$f: standard error: $(head -c 200 "$work/$f.err")"; done

# ---- The screenshot: a valid 960 x 680 PNG showing the layout.
step "screenshot"
shot="$work/shot.png"
"${olvix[@]}" --screenshot "$shot" >"$work/shot.out" 2>"$work/shot.err"
rc=$?
[ "$rc" = 0 ] || fail "screenshot: exit status $rc"
grep -qxF "screenshot written to $shot" "$work/shot.err" || fail "screenshot: message missing: $(head -c 300 "$work/shot.err")"
if [ -n "$probe" ] && [ $record = 0 ]; then
  # Button faces and text of the plain "default" style, the white window background and
  # the two graph colours (the legend shows them from the first sample on).
  $probe "$shot" at:155,577 at:265,577 at:355,577 at:545,577 at:950,670 \
    has:20,12,920,26,20,20,20 has:20,100,920,160,200,30,30 has:20,100,920,160,30,80,200 \
    >"$work/probe.txt" 2>&1
  rc=$?
  [ "$rc" = 77 ] && echo "screenshot: no PNG decoder in this build; pixels not checked"
  [ "$rc" = 0 ] || [ "$rc" = 77 ] || fail "screenshot: not a valid PNG: $(cat "$work/probe.txt")"
  mapfile -t p < <(tr -d '\r' <"$work/probe.txt")
  [ "$rc" = 77 ] && p=("960 680" "225 225 225" "225 225 225" "225 225 225" "225 225 225" "255 255 255" 1 1 1)
  [ "${p[0]:-}" = "960 680" ] || fail "screenshot: size '${p[0]:-}', expected '960 680'"
  for i in 1 2 3 4; do [ "${p[$i]:-}" = "225 225 225" ] || fail "screenshot: button face $i is '${p[$i]:-}'"; done
  [ "${p[5]:-}" = "255 255 255" ] || fail "screenshot: background is '${p[5]:-}'"
  for i in 6 7 8; do [ "${p[$i]:-0}" -gt 0 ] 2>/dev/null || fail "screenshot: colour query $i found '${p[$i]:-}' pixels"; done
fi

# ---- A session driven by real input.
step "session"
out="$work/session.out"
"${olvix[@]}" >"$out" 2>"$work/session.err" &
session=$!
wait_for "per-size pools" "$out" 60 || fail "session: no first report block"
win=$(timeout 30 xdotool search --sync --onlyvisible --name '^olvix - vantaset$' 2>/dev/null | head -n1)
if [ -z "$win" ]; then
  fail "session: no window titled 'olvix - vantaset'"
else
  sleep 1  # let the first frame reach the screen before clicking
  click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

  # Run selftest, by a click and then by the space key on the focused button.
  # A tick of the running watch may come first: the selftest's lines run from its heading
  # to "SELFTEST OK".
  check_selftest() {
    local at=$1 how=$2
    if wait_for "SELFTEST OK" "$out" 15 "$at"; then
      tail -c +$((at + 1)) "$out" |
        awk 'found || $0 == "olvix --selftest" { found = 1; print } found && $0 == "SELFTEST OK" { exit }' \
        >"$work/selftest.txt"
      [ "$(head -n1 "$work/selftest.txt")" = "olvix --selftest" ] || fail "selftest ($how): no heading line"
      [ "$(tail -n1 "$work/selftest.txt")" = "SELFTEST OK" ] || fail "selftest ($how): last line '$(tail -n1 "$work/selftest.txt")'"
      grep -qxF "per-size pools (/sys/kernel/mm/hugepages):" "$work/selftest.txt" || fail "selftest ($how): no pools part"
    else
      fail "selftest ($how): no SELFTEST OK line"
    fi
  }
  at=$(size_of "$out")
  click 622 577
  check_selftest "$at" click
  at=$(size_of "$out")
  xdotool key space
  check_selftest "$at" "space key"

  at=$(size_of "$out")
  click 300 577  # Stop
  if wait_for "olvix: stopped after" "$out" 15 "$at"; then
    line=$(tail -c +$((at + 1)) "$out" | grep -F "olvix: stopped after")
    [[ $line =~ ^olvix:\ stopped\ after\ [0-9]+\ samples\;\ mean\ THP\ [0-9]+\.[0-9][0-9]\ MiB\;\ (mean\ pool\ used\ [0-9]+\.[0-9][0-9]%|pool\ empty)$ ]] ||
      fail "stop: unexpected line '$line'"
  else
    fail "stop: no summary line"
  fi
  at=$(size_of "$out")
  click 300 577  # Stop again: the watch is not running, nothing is printed
  sleep 3        # longer than a tick
  [ "$(size_of "$out")" = "$at" ] || fail "second stop printed: $(tail -c +$((at + 1)) "$out" | head -c 300)"

  at=$(size_of "$out")
  click 440 577  # Show example data
  if wait_for "example: ok (8 samples, synthetic huge-page sequence)" "$out" 15 "$at"; then
    tail -c +$((at + 1)) "$out" >"$work/example.txt"
    same_as olvix-example-data.txt "$work/example.txt"
  else
    fail "example data: no 'example: ok' line"
  fi

  at=$(size_of "$out")
  xdotool key alt+F4  # openbox sends the close request to the focused window
fi
rc=
for _ in $(seq 150); do
  if ! kill -0 "$session" 2>/dev/null; then
    wait "$session"
    rc=$?
    session=
    break
  fi
  sleep 0.1
done
if [ -z "$rc" ]; then
  fail "close: the program still runs 15 s after the close request"
else
  [ "$rc" = 0 ] || fail "close: exit status $rc, expected 0"
  [ "$(size_of "$out")" = "${at:-0}" ] || fail "close: printed '$(tail -c +$((${at:-0} + 1)) "$out" | head -c 300)'"
fi
[ -s "$work/session.err" ] && fail "session: standard error: $(head -c 300 "$work/session.err")"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed; files in $work" >&2
  exit 1
fi
echo "all checks passed"

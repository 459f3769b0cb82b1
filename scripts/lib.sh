# Shell helpers the project's scripts share; sourced (`. scripts/lib.sh`), never run.

# start_xvfb [SCREEN]: starts a private Xvfb (screen 1280x1024x24 unless SCREEN is given),
# exports DISPLAY and leaves the server's process id in xvfb_pid; the caller ends it. When the
# server has not come up within ten seconds it says so with Xvfb's own words on standard
# error and ends the script with status 1: nothing runs on a display that is not there.
start_xvfb() {
  local screen=${1:-1280x1024x24} tmp number
  tmp=$(mktemp)
  # The server holds none of the caller's streams (a reader such as ctest would wait for it).
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp 3>"$tmp" </dev/null >/dev/null 2>"$tmp.err" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$tmp" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  number=$(head -n1 "$tmp")
  if [ -z "$number" ]; then
    echo "$(basename "$0"): Xvfb did not start" >&2
    head -n 20 "$tmp.err" >&2
    kill "$xvfb_pid" 2>/dev/null
    rm -f "$tmp" "$tmp.err"
    exit 1
  fi
  rm -f "$tmp" "$tmp.err"
  export DISPLAY=":$number"
}

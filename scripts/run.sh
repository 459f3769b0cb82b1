#!/usr/bin/env bash
# Builds olvix and runs it. With a display it opens the window; without one it runs olvix
# under a private Xvfb and writes a screenshot of its window.
#   scripts/run.sh [--windows] [olvix options...]
#   QUELT_BUILD_DIR=dir, QUELT_JOBS=n as for scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib.sh"
build=${QUELT_BUILD_DIR:-$root/build}
jobs=${QUELT_JOBS:-$(nproc)}
windows=
if [ "${1:-}" = "--windows" ]; then windows=1; shift; fi

bash "$root/scripts/setup.sh"

if [ -n "$windows" ]; then
  cmake -S "$root" -B "$build/win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/win" -j "$jobs" --target olvix
  exe="$build/win/olvix/olvix.exe"
  run() { "$root/scripts/wine-run.sh" "$build/win/wineprefix" "$exe" "$@"; }
else
  cmake -S "$root" -B "$build/linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build/linux" -j "$jobs" --target olvix
  exe="$build/linux/olvix/olvix"
  run() { "$exe" "$@"; }
fi

if [ -n "${DISPLAY:-}" ]; then
  run "$@"
  exit $?
fi

shot=${OLVIX_SCREENSHOT:-$PWD/olvix-screenshot.png}
start_xvfb
trap 'kill $xvfb_pid 2>/dev/null' EXIT
echo "run: no display; running olvix on a private Xvfb ($DISPLAY) and writing a screenshot"
rc=0
run --screenshot "$shot" "$@" || rc=$?
if [ $rc -eq 0 ]; then
  echo "run: screenshot of the window written to $shot"
fi
exit $rc

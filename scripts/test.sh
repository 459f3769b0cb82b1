#!/usr/bin/env bash
# Builds everything and runs every test: Linux (Release), Linux with AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows build (mingw-w64) under Wine on Xvfb.
#   scripts/test.sh            all three
#   QUELT_BUILD_DIR=dir ...    where the builds go (default: build/ in the repository)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELT_BUILD_DIR:-$root/build}
jobs=$(nproc)

bash "$root/scripts/setup.sh"

step() { printf '\n=== %s\n' "$*"; }
status=0

step "Linux build (Release)"
cmake -S "$root" -B "$build/linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/linux" -j "$jobs"
step "Linux tests"
ctest --test-dir "$build/linux" -j "$jobs" --output-on-failure || status=1

step "Linux build with sanitizers"
cmake -S "$root" -B "$build/asan" -DCMAKE_BUILD_TYPE=Debug -DQUELT_SANITIZE=ON \
      -DQUELT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build/asan" -j "$jobs"
step "Linux tests with sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$build/asan" -j "$jobs" --output-on-failure || status=1

step "Windows build (mingw-w64)"
cmake -S "$root" -B "$build/win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/win" -j "$jobs"
step "Windows tests under Wine"
"$root/scripts/with-wine.sh" ctest --test-dir "$build/win" -j "$jobs" --output-on-failure || status=1

step "Packages: Debian package and Windows zip"; QUELT_BUILD_DIR="$build" bash "$root/scripts/test-package.sh" || status=1
step "Fuzz targets (clang 14, short runs)"; QUELT_BUILD_DIR="$build" bash "$root/scripts/test-fuzz.sh" || status=1

if [ $status -ne 0 ]; then
  step "FAILED: see the test output above"
fi
exit $status

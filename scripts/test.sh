#!/usr/bin/env bash
# Builds everything and runs every test: the layout of every C and C++ file, Linux (Release),
# Linux with AddressSanitizer and UndefinedBehaviorSanitizer, olvix-stat alone built and tested
# without X, the Windows build (mingw-w64) under Wine on Xvfb, the packages and short fuzzing
# runs. Ends with one line counting what passed and failed.
#   scripts/test.sh
#   QUELT_BUILD_DIR=dir ...    where the builds go (default: build/ in the repository)
#   QUELT_JOBS=n ...           parallel build and test jobs (default: every core)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELT_BUILD_DIR:-$root/build}
jobs=${QUELT_JOBS:-$(nproc)}

bash "$root/scripts/setup.sh"

step() { printf '\n=== %s\n' "$*"; }
status=0
passed=0
failed=0
# ctest with its counts added to the totals.
run_ctest() {
  local out
  out=$(mktemp)
  local rc=0
  "$@" 2>&1 | tee "$out" || rc=1
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -n1 || true)
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  else
    failed=$((failed + 1))
  fi
  rm -f "$out"
  [ $rc -eq 0 ] || status=1
}
# A script step counts as one test.
run_step() {
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); status=1; fi
}
# build DIR CMAKE_ARGS...: configures and builds; a failed build counts as one failed test,
# and its tests are not run.
build() {
  local dir=$1; shift
  if cmake -S "$root" -B "$dir" "$@" >/dev/null && cmake --build "$dir" -j "$jobs"; then return 0; fi
  failed=$((failed + 1))
  status=1
  return 1
}

# Every tracked C and C++ file laid out as .clang-format says.
check_format() {
  git -C "$root" ls-files -z -- '*.c' '*.cpp' '*.h' | (cd "$root" && xargs -0 clang-format --dry-run --Werror)
}
step "Layout of the C and C++ files (clang-format --dry-run)"; run_step check_format

step "Linux build (Release)"
if build "$build/linux" -DCMAKE_BUILD_TYPE=Release; then
  step "Linux tests"
  run_ctest ctest --test-dir "$build/linux" -j "$jobs" --output-on-failure
fi

step "Linux build with sanitizers"
if build "$build/asan" -DCMAKE_BUILD_TYPE=Debug -DQUELT_SANITIZE=ON -DQUELT_BUILD_BENCH=OFF; then
  step "Linux tests with sanitizers"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_ctest ctest --test-dir "$build/asan" -j "$jobs" --output-on-failure
fi

step "olvix-stat alone, built and tested without the X development files"
QUELT_BUILD_DIR="$build" run_ctest bash "$root/scripts/test-without-x.sh"

step "Windows build (mingw-w64)"
if build "$build/win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release; then
  step "Windows tests under Wine"
  run_ctest "$root/scripts/with-wine.sh" ctest --test-dir "$build/win" -j "$jobs" --output-on-failure
fi

step "Packages: the Debian packages olvix and olvix-stat, and the Windows zip"; QUELT_BUILD_DIR="$build" run_step bash "$root/scripts/test-package.sh"
step "Fuzz targets (clang 14, short runs)"; QUELT_BUILD_DIR="$build" run_step bash "$root/scripts/test-fuzz.sh"

if [ $status -ne 0 ]; then
  step "FAILED: see the test output above"
fi
echo
echo "total: $passed passed, $failed failed"
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang 14, -fsanitize=fuzzer,address,undefined,
# the whole tree instrumented) in a build folder of their own and runs each one for a short,
# fixed number of executions from its checked-in seed corpus. A finding fails the step and
# leaves the input in $build/fuzz/artifacts/. tests/fuzz/README.md says how to run for long.
#   scripts/test-fuzz.sh              QUELT_BUILD_DIR=dir as for scripts/test.sh
#   QUELT_FUZZ_RUNS=n ...             executions per target (default 20000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELT_BUILD_DIR:-$root/build}
jobs=${QUELT_JOBS:-$(nproc)}
runs=${QUELT_FUZZ_RUNS:-20000}
dir=$build/fuzz

bash "$root/scripts/setup.sh"

for tool in clang-14 clang++-14; do
  command -v $tool >/dev/null || { echo "test-fuzz: $tool not found" >&2; exit 1; }
done
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUELT_FUZZ=ON -DQUELT_BUILD_TESTS=OFF -DQUELT_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target quelt_fuzzers

rm -rf "$dir/artifacts" "$dir/corpus"
mkdir -p "$dir/artifacts"
failures=0
for seeds in "$root"/tests/fuzz/corpus/*/; do
  name=$(basename "$seeds")
  exe=$dir/tests/fuzz/fuzz_$name
  # New inputs go to a scratch corpus in the build folder; the seeds stay as checked in.
  mkdir -p "$dir/corpus/$name"
  start=$SECONDS
  if "$exe" -runs="$runs" -seed=1 -print_final_stats=0 -artifact_prefix="$dir/artifacts/$name-" \
       "$dir/corpus/$name" "$seeds" >"$dir/$name.log" 2>&1; then
    echo "ok: fuzz_$name, $runs runs in $((SECONDS - start)) s"
  else
    echo "FAILED: fuzz_$name (log: $dir/$name.log)"
    grep -E 'invariant broken|ERROR|runtime error|SUMMARY' "$dir/$name.log" | head -5 || true
    failures=$((failures + 1))
  fi
done
[ $failures -eq 0 ]

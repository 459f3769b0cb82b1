#!/usr/bin/env bash
# Runs the end-to-end suite once with every olvix process under valgrind's memcheck: a Linux
# build with debug information in a folder of its own, whose olvix binary is replaced by a
# script that starts the real one under valgrind (same process id, so the tests' signals
# and exit statuses reach it). Each process writes its own log; the step fails when a test
# fails or a log reports a memory error or a leak. scripts/valgrind.supp names the memory
# olvix keeps on purpose until it ends (its fonts, the detached service thread).
#   scripts/test-valgrind.sh           QUELT_BUILD_DIR=dir as for scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELT_BUILD_DIR:-$root/build}
jobs=${QUELT_JOBS:-$(nproc)}
dir=$build/valgrind
logs=$dir/valgrind-logs

bash "$root/scripts/setup.sh"
command -v valgrind >/dev/null || { echo "test-valgrind: valgrind not found" >&2; exit 1; }

bin=$dir/olvix/olvix
# An interrupted earlier run left the wrapper in place: put the real binary back first.
[ -f "$bin.real" ] && mv -f "$bin.real" "$bin"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELT_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j "$jobs"

# The wrapper stands where the tests look for olvix; the real binary sits beside it.
mv -f "$bin" "$bin.real"
cat >"$bin" <<WRAP
#!/bin/sh
exec valgrind --tool=memcheck --leak-check=full --track-origins=yes --num-callers=30 \\
  --suppressions="$root/scripts/valgrind.supp" --log-file="$logs/olvix.%p.log" \\
  "$bin.real" "\$@"
WRAP
chmod +x "$bin"
rm -rf "$logs"
mkdir -p "$logs"

status=0
ctest --test-dir "$dir" -R '^e2e_' --output-on-failure || status=1
# The real binary goes back in place (the next build would replace the script anyway).
mv -f "$bin.real" "$bin"

runs=$(ls "$logs" | wc -l)
error_lines="^==[0-9]+== (Invalid|Conditional jump|Use of uninitialised|Syscall param|Mismatched|Source and destination overlap)"
bad=0
killed=0
for log in "$logs"/*.log; do
  if ! grep -q "ERROR SUMMARY:" "$log"; then
    # Ended by SIGKILL (a test done with it): no summary, but errors are logged as they occur.
    killed=$((killed + 1))
    if grep -qE "$error_lines" "$log"; then
      echo "memcheck errors in $log:"
      grep -E "$error_lines" "$log" | head -20
      bad=$((bad + 1))
    fi
  elif ! grep -q "ERROR SUMMARY: 0 errors" "$log"; then
    echo "memcheck errors in $log:"
    grep -E "$error_lines|^==[0-9]+== .*(definitely|possibly) lost in|ERROR SUMMARY" "$log" | head -20
    bad=$((bad + 1))
  fi
done
echo "test-valgrind: $runs olvix processes under memcheck: $bad with errors, $killed killed before their end (logs: $logs)"
[ $bad -eq 0 ] || status=1
exit $status

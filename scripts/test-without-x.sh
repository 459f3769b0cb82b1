#!/usr/bin/env bash
# olvix-stat alone (-DOLVIX_STAT_ONLY=ON) built and tested as on a machine without the X
# development packages: in a private mount namespace, overlays hide every file of the -dev
# packages that own /usr/include/X11 or /usr/include/xcb, and libX11 itself, so that an X
# include, find_package(X11), pkg-config x11 or -lX11 fails there. Inside it: the build, the
# check that olvix-stat needs no X library, its package, its fuzz targets (clang 14), then its
# tests (the ctest summary is the script's last count). Needs root, for the namespace.
#   scripts/test-without-x.sh      QUELT_BUILD_DIR=dir as for scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELT_BUILD_DIR:-$root/build}
jobs=${QUELT_JOBS:-$(nproc)}

if [ "${OLVIX_WITHOUT_X:-}" != 1 ]; then
  bash "$root/scripts/setup.sh"
  if [ "$(id -u)" != 0 ]; then
    echo "test-without-x: needs root for its private mount namespace (unshare -m)" >&2
    exit 1
  fi
  OLVIX_WITHOUT_X=1 exec unshare -m --propagation private bash "$0" "$@"
fi

# --- in the namespace: hide X
libdir=/usr/lib/$(gcc -print-multiarch)
layers=$(mktemp -d)
mount -t tmpfs olvix-without-x "$layers"
hidden=(/usr/include "$libdir" /usr/share/pkgconfig)
for dir in "${hidden[@]}"; do
  name=$(tr / _ <<<"$dir")
  mkdir -p "$layers/$name/upper" "$layers/$name/work"
  mount -t overlay overlay \
    -o "lowerdir=$dir,upperdir=$layers/$name/upper,workdir=$layers/$name/work" "$dir"
done
mapfile -t packages < <(dpkg -S /usr/include/X11 /usr/include/xcb | sed 's/: [^:]*$//' |
  tr ',' '\n' | tr -d ' ' | grep -E -- '-dev(:|$)' | sort -u)
packages+=("libx11-6:$(dpkg --print-architecture)")
count=0
while read -r file; do
  for dir in "${hidden[@]}"; do
    if [[ $file == "$dir"/* ]] && { [ -f "$file" ] || [ -L "$file" ]; }; then
      rm -f "$file" && count=$((count + 1))
    fi
  done
done < <(dpkg -L "${packages[@]}")
for dir in /usr/include/X11 /usr/include/xcb; do
  [ -d "$dir" ] && mount -t tmpfs olvix-without-x "$dir"
done
echo "hidden: $count files of ${#packages[@]} packages (${packages[*]})"

# The hiding is real: each of these must fail here.
fails() { if "$@" >/dev/null 2>&1; then echo "FAILED: X is still reachable: $*"; exit 1; fi; }
fails bash -c 'echo "#include <X11/Xlib.h>" | g++ -fsyntax-only -x c++ -'
fails bash -c 'echo "int main() {}" | g++ -x c++ - -lX11 -o /dev/null'
fails pkg-config --exists x11
fails pkg-config --exists xcb
probe=$layers/find-x11
mkdir -p "$probe"
printf 'cmake_minimum_required(VERSION 3.18)\nproject(probe CXX)\nfind_package(X11 REQUIRED)\n' \
  >"$probe/CMakeLists.txt"
fails cmake -S "$probe" -B "$probe/build"
fails bash -c "ls $libdir/libX11.so*"
echo "ok: no X header, library or pkg-config file is reachable"

# --- olvix-stat alone: the program, its tests and its package files
dir=$build/stat
rm -rf "$dir"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOLVIX_STAT_ONLY=ON >/dev/null
cmake --build "$dir" -j "$jobs"
stat=$dir/olvix_stat/olvix-stat
needed=$(readelf -d "$stat" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
echo "olvix-stat needs: $needed"
if grep -Eq 'libX|libxcb|libstdc\+\+|libgcc' <<<"$needed"; then
  echo "FAILED: olvix-stat needs more than the C runtime"
  exit 1
fi
"$stat" --version
"$stat" --top 0 | grep -q '^Findings$' || { echo "FAILED: olvix-stat reports here"; exit 1; }
echo "ok: olvix-stat built without X, needs the C runtime only, and runs"
(cd "$dir" && cpack -G DEB >"$dir/cpack.log" 2>&1) || { cat "$dir/cpack.log"; echo "FAILED: cpack"; exit 1; }
deb=$(ls "$dir"/olvix-stat_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "$(basename "$deb") depends on: $depends"
if [ "$(ls "$dir"/*.deb | wc -l)" != 1 ] || grep -Eq 'libx|libX' <<<"$depends"; then
  echo "FAILED: the build without X makes olvix-stat's package alone, with no X dependency"
  exit 1
fi

# --- its fuzz targets, built the same way
fuzz=$build/stat-fuzz
rm -rf "$fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOLVIX_STAT_ONLY=ON -DQUELT_FUZZ=ON -DQUELT_BUILD_TESTS=OFF >/dev/null
cmake --build "$fuzz" -j "$jobs" --target quelt_fuzzers
for name in stat_parse stat_tree cgroups; do
  # New inputs go to a scratch corpus; the seeds stay as checked in.
  rm -rf "$fuzz/corpus/$name" && mkdir -p "$fuzz/corpus/$name"
  "$fuzz/tests/fuzz/fuzz_$name" -runs=2000 -seed=1 -artifact_prefix="$fuzz/$name-" "$fuzz/corpus/$name" \
    "$root/tests/fuzz/corpus/$name" >"$fuzz/$name.log" 2>&1 ||
    { echo "FAILED: fuzz_$name (log: $fuzz/$name.log)"; exit 1; }
done
echo "ok: olvix-stat's fuzz targets build and run without X"

ctest --test-dir "$dir" -j "$jobs" --output-on-failure

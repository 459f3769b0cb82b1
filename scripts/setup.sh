#!/usr/bin/env bash
# Installs what the build and the tests need from Debian's packages, only what is missing.
# Run as root (CI and the project's machines are); a normal user gets the list to install.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  libx11-dev libxtst-dev zlib1g-dev
  googletest libbenchmark-dev libcairo2-dev
  xvfb xfonts-base xdotool x11-apps xterm openbox
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine64 wine
  clang bpftool libbpf-dev
)
# scripts/packages.extra adds package names (space- or line-separated) without touching this file.
extra_file="$(dirname "$0")/packages.extra"
if [ -f "$extra_file" ]; then
  while read -r line; do
    for p in $line; do packages+=("$p"); done
  done < <(grep -v '^\s*#' "$extra_file" || true)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "setup: please install as root: apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q "${missing[@]}" >/dev/null

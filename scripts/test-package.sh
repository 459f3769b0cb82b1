#!/usr/bin/env bash
# Builds the Debian package and the Windows zip and checks them as a user receives them: the
# package unpacked into a temporary root (and the build installed with DESTDIR), the installed
# olvix run, its desktop entry, icons and manual page checked, lintian on the package; the
# zip unpacked and its olvix.exe run under Wine.
#   scripts/test-package.sh        QUELT_BUILD_DIR=dir as for scripts/test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QUELT_BUILD_DIR:-$root/build}
jobs=${QUELT_JOBS:-$(nproc)}
out=$build/packages

bash "$root/scripts/setup.sh"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
ok() { echo "ok: $*"; }
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() { # check "what" command...: one line per check, the run goes on after a failure
  local what=$1; shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
squeeze() { tr -s ' \t\n' ' ' | sed 's/^ //; s/ $//'; }
# The section NAME of a page rendered as plain text, wide enough that no line wraps.
man_section() { MANWIDTH=1000 man -l "$1" 2>/dev/null | sed -n "/^$2\$/,/^[A-Z]/p" | sed '1d;$d'; }
png_size() { # WIDTHxHEIGHT from the PNG header
  local b
  read -r -a b < <(od -An -tu1 -j16 -N8 "$1")
  echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}

echo "--- Debian package"
cmake -S "$root" -B "$build/linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/linux" -j "$jobs" >/dev/null
rm -rf "$out" && mkdir -p "$out"
cpack --config "$build/linux/CPackConfig.cmake" -G DEB -B "$out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack builds the Debian package"; exit 1; }
deb=$(ls "$out"/olvix_*.deb)
ok "package built: $deb"
version=$(dpkg-deb -f "$deb" Version)
check "the package depends on libx11-6" grep -Eq '(^|, )libx11-6( |,|$)' <<<"$(dpkg-deb -f "$deb" Depends)"
check "the package depends on libmicrohttpd12, which olvix-stat opens for --listen" \
  grep -Eq '(^|, )libmicrohttpd12( |,|$)' <<<"$(dpkg-deb -f "$deb" Depends)"
check "the maintainer is the olvix developers" grep -Eq '^olvix developers <[^ ]+@[^ ]+>$' <<<"$(dpkg-deb -f "$deb" Maintainer)"

pkgroot=$tmp/pkgroot
dpkg -x "$deb" "$pkgroot"
prog=$pkgroot/usr/bin/olvix
check "the copyright file gives the MIT (Expat) licence of the olvix developers" \
  test "$(grep -cxF -e 'Copyright: 2026 the olvix developers' -e 'License: Expat' \
          "$pkgroot/usr/share/doc/olvix/copyright")" = 3
check "installed 'olvix --version' prints 'olvix $version'" \
  test "$("$prog" --version 2>&1)" = "olvix $version"

entry=$pkgroot/usr/share/applications/olvix.desktop
check "desktop-file-validate accepts the entry" desktop-file-validate "$entry"
check "the entry runs olvix with its icon, under System;Monitor;" \
  test "$(grep -cxF -e 'Exec=olvix' -e 'Icon=olvix' -e 'Categories=System;Monitor;' "$entry")" = 3
icons=0
for png in "$pkgroot"/usr/share/icons/hicolor/*/apps/olvix.png; do
  dir=$(basename "$(dirname "$(dirname "$png")")")
  check "icon in $dir is a $dir PNG" test "$(png_size "$png")" = "$dir"
  icons=$((icons + 1))
done
check "icons installed (found $icons)" test "$icons" -ge 1
check "icon of the 48x48 size every theme looks for" \
  test -f "$pkgroot/usr/share/icons/hicolor/48x48/apps/olvix.png"

# check_page NAME: NAME's manual page renders without warnings, and its SYNOPSIS, OPTIONS and
# footer say what the installed NAME prints for --help and --version.
check_page() {
  local name=$1 page=$pkgroot/usr/share/man/man1/$1.1.gz prog=$pkgroot/usr/bin/$1
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
    >/dev/null 2>"$tmp/man.err" || echo "man exited with status $?" >>"$tmp/man.err"
  check "man -l renders the $name page without warnings" test ! -s "$tmp/man.err"
  [ -s "$tmp/man.err" ] && cat "$tmp/man.err"
  local usage want got
  usage=$("$prog" --help) || true
  check "the $name page's SYNOPSIS is the usage line" \
    test "$(man_section "$page" SYNOPSIS | squeeze)" = "$(head -n1 <<<"$usage" | sed 's/^usage: //' | squeeze)"
  want=$(tail -n +2 <<<"$usage" | squeeze)
  got=$(man_section "$page" OPTIONS | squeeze)
  if [ "$got" = "$want" ]; then ok "the $name page's OPTIONS section says what '$name --help' says"; else
    fail "the $name page's OPTIONS section says what '$name --help' says"
    diff <(tr ' ' '\n' <<<"$want") <(tr ' ' '\n' <<<"$got") | head -20 || true
  fi
  check "the $name page's footer names the version" \
    grep -q "$name $version" <(MANWIDTH=80 man -l "$page" 2>/dev/null)
}
check_page olvix

# olvix-stat: the program and its page, made from its usage text like olvix's.
stat=$pkgroot/usr/bin/olvix-stat
check "installed 'olvix-stat --version' prints 'olvix-stat $version'" \
  test "$("$stat" --version 2>&1)" = "olvix-stat $version"
check "installed olvix-stat reports on this machine" \
  grep -q '^Findings$' <("$stat" --top 0 2>/dev/null)
check_page olvix-stat
check "the olvix-stat page has the JSON schema" \
  grep -q '^JSON$' <(MANWIDTH=80 man -l "$pkgroot/usr/share/man/man1/olvix-stat.1.gz" 2>/dev/null)

unit=$pkgroot/usr/lib/systemd/system/olvix-stat.service
check "the package ships olvix-stat's systemd unit" test -f "$unit"
check "and does not enable it (no maintainer script, no link under /etc)" \
  test -z "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -E 'postinst|prerm|postrm')$(dpkg-deb -c "$deb" | grep ' ./etc/systemd')"
check "the package ships the Prometheus alert rules" test -f "$pkgroot/usr/share/olvix-stat/prometheus/olvix-rules.yml"
if [ -x "$pkgroot/usr/bin/olvix-stat" ]; then
  check "systemd-analyze verify accepts the unit with the packaged olvix-stat" \
    bash "$root/tests/stat_exporter/verify_unit.sh" "$unit" "$pkgroot/usr/bin/olvix-stat"
else
  fail "the package holds /usr/bin/olvix-stat for its unit"
fi

if command -v lintian >/dev/null; then
  if lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1; then ok "lintian reports no error"; else
    fail "lintian reports no error"
  fi
  grep -v 'running with root privileges' "$tmp/lintian.log" || true
else
  echo "skipped: lintian is not installed"
fi

echo "--- install from source (DESTDIR) and uninstall"
dest=$tmp/dest
DESTDIR=$dest cmake --install "$build/linux" --prefix /usr/local >/dev/null
check "installed from source, 'olvix --version' runs" \
  test "$("$dest/usr/local/bin/olvix" --version 2>&1)" = "olvix $version"
check "the source install holds the same files as the package" \
  diff <(cd "$pkgroot/usr" && find . -type f | sort) <(cd "$dest/usr/local" && find . -type f | sort)
DESTDIR=$dest cmake --build "$build/linux" --target uninstall >/dev/null
check "uninstall removes every installed file" test -z "$(find "$dest" -type f)"

echo "--- Windows zip"
cmake -S "$root" -B "$build/win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/win" -j "$jobs" >/dev/null
cpack --config "$build/win/CPackConfig.cmake" -G ZIP -B "$out" >"$tmp/cpack-win.log" 2>&1 ||
  { cat "$tmp/cpack-win.log"; fail "cpack builds the Windows zip"; exit 1; }
zip=$(ls "$out"/olvix-*-win64.zip)
ok "zip built: $zip"
mkdir -p "$tmp/zip" && (cd "$tmp/zip" && cmake -E tar xf "$zip")
folder=$tmp/zip/$(basename "$zip" .zip)
check "the zip holds olvix.exe and README.txt in one folder" \
  test "$(cd "$folder" && ls | tr '\n' ' ')" = "README.txt olvix.exe "
check "README.txt has Windows line ends" \
  test "$(grep -c $'\r$' "$folder/README.txt")" = "$(wc -l <"$folder/README.txt")"
exe_version=$("$root/scripts/with-wine.sh" "$root/scripts/wine-run.sh" "$build/win/wineprefix" \
  "$folder/olvix.exe" --version 2>/dev/null | tr -d '\r') || true
check "olvix.exe from the zip prints 'olvix $version' under Wine" test "$exe_version" = "olvix $version"

if [ $failures -ne 0 ]; then
  echo "test-package: $failures check(s) failed"
  exit 1
fi
echo "test-package: all checks passed"

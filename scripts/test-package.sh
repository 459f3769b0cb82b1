#!/usr/bin/env bash
# Builds the Debian packages olvix and olvix-stat and the Windows zip and checks them as a user
# receives them: each package unpacked into a temporary root of its own (and the build installed
# with DESTDIR), the installed olvix run, its desktop entry, icons and manual page checked, the
# installed olvix-stat run (it needs no X library), both installed together with dpkg, lintian
# on each; the zip unpacked and its olvix.exe run under Wine.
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

echo "--- Debian packages"
cmake -S "$root" -B "$build/linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build/linux" -j "$jobs" >/dev/null
rm -rf "$out" && mkdir -p "$out"
cpack --config "$build/linux/CPackConfig.cmake" -G DEB -B "$out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack builds the Debian packages"; exit 1; }
deb=$(ls "$out"/olvix_*.deb)
statdeb=$(ls "$out"/olvix-stat_*.deb)
ok "packages built: $deb $statdeb"
check "cpack made these two packages and no other" test "$(ls "$out"/*.deb | wc -l)" = 2
version=$(dpkg-deb -f "$deb" Version)
check "both packages carry version $version" test "$(dpkg-deb -f "$statdeb" Version)" = "$version"
# depends DEB: its dependencies' package names, one a line.
depends() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' | sort; }
check "olvix depends on libx11-6" grep -qx libx11-6 <(depends "$deb")
check "olvix-stat depends on the C runtime, ncursesw and libbpf only (no X library)" \
  test "$(depends "$statdeb" | tr '\n' ' ')" = "libbpf1 libc6 libncursesw6 libtinfo6 "
for d in "$deb" "$statdeb"; do
  check "the maintainer of $(dpkg-deb -f "$d" Package) is the olvix developers" \
    grep -Eq '^olvix developers <[^ ]+@[^ ]+>$' <<<"$(dpkg-deb -f "$d" Maintainer)"
done

pkgroot=$tmp/pkgroot
statroot=$tmp/statroot
dpkg -x "$deb" "$pkgroot"
dpkg -x "$statdeb" "$statroot"
prog=$pkgroot/usr/bin/olvix
for r in "$pkgroot/usr/share/doc/olvix" "$statroot/usr/share/doc/olvix-stat"; do
  check "$(basename "$r")'s copyright file gives the MIT (Expat) licence of the olvix developers" \
    test "$(grep -cxF -e 'Copyright: 2026 the olvix developers' -e 'License: Expat' "$r/copyright")" = 3
  check "$(basename "$r")'s changelog names its package and version" \
    grep -q "^$(basename "$r") ($version) " <(zcat "$r/changelog.gz")
done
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

# check_page ROOT NAME: NAME's manual page under ROOT renders without warnings, and its
# SYNOPSIS, OPTIONS and footer say what ROOT's NAME prints for --help and --version.
check_page() {
  local name=$2 page=$1/usr/share/man/man1/$2.1.gz prog=$1/usr/bin/$2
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
check_page "$pkgroot" olvix

# olvix-stat from its own package: the program needs the C runtime, ncursesw and libbpf only,
# and its page is made from its usage text like olvix's.
stat=$statroot/usr/bin/olvix-stat
needed=$(readelf -d "$stat" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | sort | tr '\n' ' ')
check "the packaged olvix-stat needs the C runtime, ncursesw and libbpf only (needs: $needed)" \
  test -z "$(grep -Ev '^(libc\.so\.6|libm\.so\.6|libncursesw\.so\.6|libtinfo\.so\.6|libbpf\.so\.1|ld-linux[-a-z0-9_.]*\.so\.[0-9]+)$' <<<"${needed// /$'\n'}" | grep .)"
check "ldd finds no X library for the packaged olvix-stat" \
  test -z "$(ldd "$stat" | grep -Ei 'libX|libxcb')"
check "installed 'olvix-stat --version' prints 'olvix-stat $version'" \
  test "$("$stat" --version 2>&1)" = "olvix-stat $version"
check "installed olvix-stat reports on this machine" \
  grep -q '^Findings$' <("$stat" --top 0 2>/dev/null)
check_page "$statroot" olvix-stat
check "the olvix-stat page has the JSON schema" \
  grep -q '^JSON$' <(MANWIDTH=80 man -l "$statroot/usr/share/man/man1/olvix-stat.1.gz" 2>/dev/null)

unit=$statroot/usr/lib/systemd/system/olvix-stat.service
check "olvix-stat's package ships its systemd unit" test -f "$unit"
check "and does not enable it (no maintainer script, no link under /etc)" \
  test -z "$(dpkg-deb --ctrl-tarfile "$statdeb" | tar -t | grep -E 'postinst|prerm|postrm')$(dpkg-deb -c "$statdeb" | grep ' ./etc/systemd')"
check "olvix-stat's package ships the Prometheus alert rules" \
  test -f "$statroot/usr/share/olvix-stat/prometheus/olvix-rules.yml"
if [ -x "$stat" ]; then
  check "systemd-analyze verify accepts the unit with the packaged olvix-stat" \
    bash "$root/tests/stat_exporter/verify_unit.sh" "$unit" "$stat"
else
  fail "olvix-stat's package holds /usr/bin/olvix-stat for its unit"
fi

# Both installed with dpkg into an empty root (its database knows no library, hence
# --force-depends; dpkg refuses a file that another package holds): together they hold the
# desktop program's files, olvix-stat's and each package's documentation.
both=$tmp/both
mkdir -p "$both/var/lib/dpkg/info" "$both/var/lib/dpkg/updates"
touch "$both/var/lib/dpkg/status" "$both/var/lib/dpkg/available"
check "dpkg installs both packages into one root" \
  dpkg --root="$both" --force-depends --log=/dev/null -i "$deb" "$statdeb" >"$tmp/dpkg.log" 2>&1
expected="./bin/olvix
./bin/olvix-stat
./lib/systemd/system/olvix-stat.service
./share/applications/olvix.desktop
./share/doc/olvix-stat/changelog.gz
./share/doc/olvix-stat/copyright
./share/doc/olvix/changelog.gz
./share/doc/olvix/copyright
./share/icons/hicolor/128x128/apps/olvix.png
./share/icons/hicolor/16x16/apps/olvix.png
./share/icons/hicolor/256x256/apps/olvix.png
./share/icons/hicolor/32x32/apps/olvix.png
./share/icons/hicolor/48x48/apps/olvix.png
./share/icons/hicolor/64x64/apps/olvix.png
./share/man/man1/olvix-stat.1.gz
./share/man/man1/olvix.1.gz
./share/olvix-stat/prometheus/olvix-rules.yml"
got=$(cd "$both/usr" && find . -type f | LC_ALL=C sort)
if [ "$got" = "$(LC_ALL=C sort <<<"$expected")" ]; then ok "both installed hold the files of olvix and olvix-stat"; else
  fail "both installed hold the files of olvix and olvix-stat"
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$got") || true
fi

if command -v lintian >/dev/null; then
  for d in "$deb" "$statdeb"; do
    name=$(dpkg-deb -f "$d" Package)
    if lintian --fail-on error,warning "$d" >"$tmp/lintian.log" 2>&1; then
      ok "lintian reports no error or warning on $name"
    else
      fail "lintian reports no error or warning on $name"
    fi
    grep -v 'running with root privileges' "$tmp/lintian.log" || true
  done
else
  echo "skipped: lintian is not installed"
fi

echo "--- install from source (DESTDIR) and uninstall"
dest=$tmp/dest
DESTDIR=$dest cmake --install "$build/linux" --prefix /usr/local >/dev/null
check "installed from source, 'olvix --version' runs" \
  test "$("$dest/usr/local/bin/olvix" --version 2>&1)" = "olvix $version"
check "the source install holds the same files as the two packages" \
  diff <(cd "$both/usr" && find . -type f | sort) <(cd "$dest/usr/local" && find . -type f | sort)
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

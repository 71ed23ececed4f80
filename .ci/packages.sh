#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI stage: the packages, made by CPack from a Release build (BUILD_DIR, by
# default build, the one the tests ran on; configured and built here only
# where it is not there yet): the Debian package and the .tar.gz, the man
# pages linted, then the .deb installed on this machine, its quorvale run on a
# copy of examples/ and checked against this build's own output, its man page
# found, and the package removed again.
# Usage: .ci/packages.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi
root=$(pwd)
build=$(realpath -m "${1:-build}")
work=$(mktemp -d)
installed=""
cleanup() {
  if [ -n "$installed" ]; then $SUDO dpkg -r quorvale >/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "packages: $*" >&2; exit 1; }

if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "== packages: Release build into $build"
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUORVALE_BUILD_TESTS=OFF \
    -DQUORVALE_BUILD_BENCH=OFF -DQUORVALE_WERROR=ON
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
  fail "$build is not a Release build"
# Nothing to do where the tests' build is complete; the packages take only
# what the install rules name (the programs, man pages and documents).
cmake --build "$build" -j2
rm -f "$build"/quorvale_*.deb "$build"/quorvale-*.tar.gz
(cd "$build" && cpack -G DEB && cpack -G TGZ)
deb=$(ls "$build"/quorvale_*.deb)
tgz=$(ls "$build"/quorvale-*.tar.gz)

echo "== packages: man pages"
# Every page must have been built (scdoc and libmseed are installed here).
pages=(quorvale xgen ydump y2mseed yplot)
for page in "${pages[@]}"; do
  [ -s "$build/docs/man/$page.1" ] || fail "man page $page.1 was not built"
done
# mandoc's warnings and groff's, any of them fails the stage. scdoc puts a
# paragraph macro before and after every section heading, which renderers
# skip and mandoc reports as "skipping paragraph macro"; that one message
# alone is let through.
lint=$(for page in "${pages[@]}"; do
  mandoc -Tlint -W warning "$build/docs/man/$page.1" 2>&1 | grep -v 'skipping paragraph macro' || true
  groff -ww -man -z "$build/docs/man/$page.1" 2>&1 || echo "groff failed on $page.1"
done)
if [ -n "$lint" ]; then
  echo "$lint" >&2
  fail "the man pages have warnings"
fi

echo "== packages: contents"
listing=$(dpkg-deb -c "$deb")
for path in usr/bin/quorvale usr/bin/xgen usr/bin/ydump usr/bin/y2mseed \
            usr/share/man/man1/quorvale.1 usr/share/man/man1/y2mseed.1 \
            usr/share/doc/quorvale/docs/formats.md usr/share/doc/quorvale/README.md \
            usr/share/doc/quorvale/docs/scale.md usr/share/doc/quorvale/tools/slurm/quorvale-array.sh \
            usr/share/doc/quorvale/copyright; do
  grep -q " \./$path\$" <<<"$listing" || fail "$deb lacks /$path"
done
dpkg-deb -f "$deb" Section | grep -qx science || fail "$deb is not in section science"
dpkg-deb -f "$deb" Depends | grep -q libmseed || fail "$deb does not depend on libmseed"
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar xO ./usr/share/doc/quorvale/copyright)
grep -qx 'License: Apache-2.0' <<<"$copyright" || fail "$deb's copyright file names no Apache-2.0"
archive=$(tar tzf "$tgz")
for path in bin/quorvale bin/y2mseed share/man/man1/quorvale.1 share/doc/quorvale/docs/formats.md \
            share/doc/quorvale/copyright share/doc/quorvale/LICENSE; do
  grep -q "/$path\$" <<<"$archive" || fail "$tgz lacks $path"
done

echo "== packages: install the Debian package"
if dpkg -s quorvale >/dev/null 2>&1; then fail "a quorvale package is installed already"; fi
# Slim images exclude documentation from every package (path-exclude in
# /etc/dpkg/dpkg.cfg.d/); the man pages are included again for this package,
# so that the check below finds the installed page and not nothing.
if grep -rqs 'path-exclude.*/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
  echo "this image excludes /usr/share/man from packages: including quorvale's pages"
fi
$SUDO dpkg -i --path-include='/usr/share/man/man1/*' "$deb"
installed=yes
[ "$(command -v quorvale)" = /usr/bin/quorvale ] || fail "quorvale is not /usr/bin/quorvale"

echo "== packages: the installed quorvale on a copy of examples/"
mkdir -p "$work/installed/ydata" "$work/built/ydata"
cp -r examples/xdata "$work/installed/"
cp -r examples/xdata "$work/built/"
(cd "$work/installed" && /usr/bin/quorvale -i 'xdata/X*' -o ydata >/dev/null)
(cd "$work/built" && "$build/bin/quorvale" -i 'xdata/X*' -o ydata >/dev/null)
count=0
for x in examples/xdata/X*; do
  name=$(basename "$x")
  y="Y${name:1}"
  cmp "$work/installed/ydata/$y" "$work/built/ydata/$y" || fail "$y differs from the build's"
  count=$((count + 1))
done
[ "$count" -gt 0 ] || fail "examples/xdata holds no X-file"
/usr/bin/ydump --verify "$work"/installed/ydata/Y* >/dev/null
(cd "$work/installed" && /usr/bin/y2mseed -e 10 -o all.mseed ydata/Y*) || fail "the installed y2mseed failed"
/usr/bin/xgen --version | grep -q '^xgen (quorvale) ' || fail "xgen --version"
echo "$count Y files identical to the build's and verified"

echo "== packages: man -w quorvale"
man=man
# Minimized images replace man with a notice and keep the real one aside.
real=$(dpkg-divert --truename /usr/bin/man 2>/dev/null || echo /usr/bin/man)
if [ "$real" != /usr/bin/man ] && [ -x "$real" ]; then man=$real; fi
page=$("$man" -w quorvale) || fail "man -w quorvale found nothing"
[ "$page" = /usr/share/man/man1/quorvale.1 ] || fail "man -w quorvale gives $page"
dpkg -S "$page" | grep -q '^quorvale:' || fail "$page does not belong to the package"
echo "man -w quorvale: $page"

echo "== packages: remove the Debian package"
$SUDO dpkg -r quorvale
installed=""
[ ! -e /usr/bin/quorvale ] || fail "/usr/bin/quorvale is still there after dpkg -r"
[ ! -e /usr/share/man/man1/quorvale.1 ] || fail "quorvale.1 is still there after dpkg -r"
echo "packages: done"

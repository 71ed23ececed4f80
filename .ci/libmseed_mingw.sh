#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# libmseed 2 for mingw-w64, which Debian does not build, so that the Windows
# stages can build y2mseed.exe. Made from Debian's own source package and
# nothing else:
#   1. apt-get source --download-only, through deb-src entries made from
#      this machine's apt sources, in an apt state of its own that is removed
#      again afterwards (no root needed, the system's apt is left alone); the
#      version is that of the installed libmseed-dev where there is one, so
#      that Linux and Windows pack records with the same code;
#   2. the upstream tarball checked against the SHA-256 its .dsc gives;
#   3. built as a static library by libmseed's own Makefile with the
#      mingw-w64 compiler the toolchain files use.
# The download is kept in build-windows/libmseed-source/, the library in
# build-windows/libmseed-ARCH/ (include/, lib/libmseed.a, LICENSE.txt, and
# libmseed.dsc, which names the source package and its tarball for the note
# on libmseed's source in the .zip) with a stamp naming the tarball's
# SHA-256, the compiler and this script: a later run with the same ones
# builds nothing.
# Usage: .ci/libmseed_mingw.sh x86_64|i686   (from the repository root)
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

arch=${1:-}
case "$arch" in
  x86_64 | i686) triple=$arch-w64-mingw32 ;;
  *) echo "usage: $0 x86_64|i686" >&2; exit 2 ;;
esac
top=$PWD/build-windows
source_dir=$top/libmseed-source
prefix=$top/libmseed-$arch
cc=$triple-gcc-posix
# As cmake/QuorvalePlatform.cmake compiles the project for Windows: mingw's
# C99 printf family (libmseed's messages format alike), no more of
# <windows.h> than needed, and on 32-bit x86 double arithmetic in SSE2, so
# that the rates it computes (factor and multiplier) match the other
# platforms'.
cflags="-O2 -D__USE_MINGW_ANSI_STDIO=1 -DWIN32_LEAN_AND_MEAN"
[ "$arch" = x86_64 ] || cflags="$cflags -msse2 -mfpmath=sse"
fail() { echo "$0: $*" >&2; exit 1; }
command -v "$cc" >/dev/null || fail "$cc not found (Debian package g++-mingw-w64-${arch/_/-}-posix)"

# The version to build: the installed libmseed-dev's source version, else
# whatever apt offers.
wanted=$(dpkg-query -W -f='${db:Status-Abbrev} ${source:Version}' libmseed-dev 2>/dev/null |
         sed -n 's/^ii  *//p') || true

# The .dsc in the source directory, if it is the version wanted.
dsc() {
  local file
  for file in "$source_dir"/libmseed_*.dsc; do
    [ -f "$file" ] || continue
    if [ -z "$wanted" ] || [ "$(sed -n 's/^Version: //p' "$file")" = "$wanted" ]; then
      echo "$file"
      return
    fi
  done
}

# The upstream tarball its .dsc names, and that tarball's SHA-256 there.
orig_line() { sed -n '/^Checksums-Sha256:/,/^[^ ]/s/^ \([0-9a-f]\{64\}\) [0-9]* \(.*\.orig\.tar\.[a-z0-9]*\)$/\1  \2/p' "$1"; }

download() {
  echo "== libmseed: downloading Debian's source package ${wanted:+libmseed $wanted}"
  rm -rf "$source_dir"
  local apt=$source_dir/apt
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d"
  # deb-src twins of the enabled entries, one-line and deb822 alike.
  local list
  : >"$apt/sources.list"
  for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$list" ] && sed -n 's/^deb\([[:space:]]\)/deb-src\1/p' "$list" >>"$apt/sources.list"
  done
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] && sed -E 's/^Types:.*/Types: deb-src/' "$list" >"$apt/sources.list.d/${list##*/}"
  done
  local options=(-o "Dir::Etc::SourceList=$apt/sources.list"
                 -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                 -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
  # As root apt would hand the download to its unprivileged user, who cannot
  # write here.
  [ "$(id -u)" != 0 ] || options+=(-o APT::Sandbox::User=root)
  # A source that has no deb-src twin fails its update, not the others'.
  apt-get "${options[@]}" -q update || echo "apt-get update reported errors; trying the download"
  # The Debian packaging tarball may be missing from the mirror: the command
  # then fails although the .dsc and the upstream tarball are here.
  (cd "$source_dir" && apt-get "${options[@]}" -q source --download-only "libmseed${wanted:+=$wanted}") ||
    echo "apt-get source reported errors; checking what it fetched"
  rm -rf "$apt"
}

file=$(dsc)
if [ -z "$file" ] || [ -z "$(orig_line "$file")" ] ||
   ! (cd "$source_dir" && orig_line "$file" | sha256sum --quiet -c - 2>/dev/null); then
  download
  file=$(dsc)
  [ -n "$file" ] || fail "apt-get source fetched no .dsc of libmseed ${wanted:+$wanted} into $source_dir"
fi
read -r sha256 tarball < <(orig_line "$file")
[ -n "${tarball:-}" ] || fail "$file names no upstream tarball under Checksums-Sha256"
[ -f "$source_dir/$tarball" ] || fail "$source_dir/$tarball was not fetched"
(cd "$source_dir" && echo "$sha256  $tarball" | sha256sum --quiet -c -) ||
  fail "$tarball does not match the SHA-256 in ${file##*/}"
echo "libmseed: $tarball matches the SHA-256 in ${file##*/}"

stamp_text="$tarball $sha256
$cc $cflags: $("$cc" --version | head -n 1)
$(sha256sum <"$0")"
if [ -f "$prefix/stamp" ] && [ "$(cat "$prefix/stamp")" = "$stamp_text" ]; then
  echo "libmseed for $arch: up to date in $prefix ($((SECONDS - start)) s)"
  exit 0
fi

echo "== libmseed for $arch: building from $tarball"
rm -rf "$prefix" "$prefix.work"
mkdir -p "$prefix.work/src" "$prefix.work/out/include" "$prefix.work/out/lib"
tar -xf "$source_dir/$tarball" -C "$prefix.work/src" --strip-components=1
make -C "$prefix.work/src" -j2 --no-print-directory static CC="$cc" AR="$triple-ar" CFLAGS="$cflags"
cp "$prefix.work/src/libmseed.h" "$prefix.work/out/include/"
cp "$prefix.work/src/libmseed.a" "$prefix.work/out/lib/"
cp "$prefix.work/src/LICENSE.txt" "$prefix.work/out/"
cp "$file" "$prefix.work/out/libmseed.dsc"
printf '%s\n' "$stamp_text" >"$prefix.work/out/stamp"
mv "$prefix.work/out" "$prefix"
rm -rf "$prefix.work"
echo "libmseed for $arch: built into $prefix in $((SECONDS - start)) s"

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI stage: Windows x64 or 32-bit Windows (x86). libmseed built for the
# target from Debian's source (.ci/libmseed_mingw.sh, kept in build-windows/
# from one run to the next) for y2mseed.exe, cross build with mingw-w64, the
# whole test suite under Wine, the .zip download, and (with
# .ci/platform_outputs.sh) the Y files of the shipped examples and a
# generated batch, and the examples' miniSEED files, compared with the native
# build's (out-native/SHA256SUMS, out-native/SHA256SUMS-mseed).
# Usage: .ci/windows.sh [x86_64|i686]   (default: x86_64)
#
# 32-bit Windows programs run in Wine's 32-bit part (wine32), which the
# kernel must be able to run as 32-bit x86 programs. Where it cannot (a
# kernel without IA-32 emulation), the stage builds everything, packs the
# .zip and reports the tests as not run, with that reason, in
# $QUORVALE_CI_NOTES (see .ci/run).
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:-x86_64}
case "$arch" in
  x86_64) name="Windows x64" build=build-windows toolchain=cmake/toolchain-mingw-w64.cmake
          zip=win64 out=out-windows ;;
  i686) name="Windows i686" build=build-windows-i686 toolchain=cmake/toolchain-mingw-w64-i686.cmake
        zip=win32 out=out-windows-i686 ;;
  *) echo "usage: $0 [x86_64|i686]" >&2; exit 2 ;;
esac
notes=${QUORVALE_CI_NOTES:-/dev/null}

mkdir -p build-windows
# One Wine prefix for both (a 64-bit prefix runs 32-bit programs too); no
# Mono or Gecko installers.
export WINEPREFIX="${WINEPREFIX:-$PWD/build-windows/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix's wineserver outlives the programs; stop it however the stage
# ends, so that no process of the stage stays behind, and unmount the small
# drive.
small="$PWD/$build/small-drive"
finish() {
  wineserver -k >/dev/null 2>&1 || true
  .ci/small_drive.sh umount "$small" || true
}
trap finish EXIT

runs=yes
if [ "$arch" = i686 ]; then
  loader=/usr/lib/wine/wine
  if [ -x "$loader" ]; then
    if ! why=$("$loader" --version 2>&1 >/dev/null); then
      runs="no: this machine cannot run 32-bit x86 programs, as Wine's 32-bit part is one (${why##*: })"
    fi
  elif .ci/ia32.sh; then
    echo "$0: $loader missing: install wine32 (i386); .ci/run does where the kernel runs 32-bit x86" >&2
    exit 1
  else
    # wine32 is not installed where the kernel cannot run it: there it
    # would only break the 64-bit wine command.
    runs="no: this machine's kernel runs no 32-bit x86 programs, so Wine's 32-bit part cannot start"
  fi
fi

echo "== $name: libmseed"
.ci/libmseed_mingw.sh "$arch"

echo "== $name: build"
start=$SECONDS
# Where the tests cannot run, only what the .zip holds is built.
tests=ON
[ "$runs" = yes ] || tests=OFF
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=Release -DQUORVALE_WERROR=ON -DQUORVALE_BUILD_TESTS=$tests -DQUORVALE_BUILD_BENCH=$tests \
  -DQUORVALE_LIBMSEED_PREFIX="$PWD/build-windows/libmseed-$arch"
cmake --build "$build" -j2
echo "$name: built in $((SECONDS - start)) s"

echo "== $name: .zip"
(cd "$build" && cpack -G ZIP)
ls -l "$build"/quorvale-*-"$zip".zip
zip_listing=$(unzip -Z1 "$build"/quorvale-*-"$zip".zip)
grep -q '^quorvale-[^/]*/LICENSE$' <<<"$zip_listing" ||
  { echo "the .zip holds no LICENSE at its top" >&2; exit 1; }
grep -q '^quorvale-[^/]*/bin/y2mseed\.exe$' <<<"$zip_listing" ||
  { echo "the .zip holds no bin/y2mseed.exe" >&2; exit 1; }
for file in LICENSE-libmseed.txt NOTICE-libmseed.txt; do
  grep -q "^quorvale-[^/]*/${file//./\\.}\$" <<<"$zip_listing" ||
    { echo "the .zip holds no $file beside y2mseed.exe" >&2; exit 1; }
done
# Every program's man page, as HTML (Windows has no man), and no roff page.
programs=$(sed -n 's|^quorvale-[^/]*/bin/\([^/]*\)\.exe$|\1|p' <<<"$zip_listing")
for program in $programs; do
  grep -q "^quorvale-[^/]*/man/$program\.1\.html\$" <<<"$zip_listing" ||
    { echo "the .zip holds no man/$program.1.html for bin/$program.exe" >&2; exit 1; }
done
if grep -q '^quorvale-[^/]*/share/man/' <<<"$zip_listing"; then
  echo "the .zip holds roff man pages, which Windows cannot show" >&2
  exit 1
fi
echo "the .zip holds $(wc -w <<<"$programs") programs, each with its man page as HTML," \
     "libmseed's license and source note"

if [ "$runs" != yes ]; then
  echo "== $name: tests NOT RUN: ${runs#no: }"
  echo "$name: built and packed; tests and Y files NOT RUN: ${runs#no: }" >>"$notes"
  exit 0
fi

echo "== $name: Wine prefix"
# One wineserver for the whole stage, started before any program: left to
# itself it quits a few seconds after the last program, and a program
# started just then loses it ("wine client error: recvmsg: Connection reset
# by peer"). A server already running would refuse a second one, so any
# earlier one is stopped first. finish() stops it.
mkdir -p "$WINEPREFIX"
wineserver -k >/dev/null 2>&1 || true
wineserver -p
wineboot -i >/dev/null 2>&1 || true
# A fresh prefix may still refuse the first programs for a moment (seen once:
# a test program's listing ended with status 1 and no output, which failed
# the whole ctest run): wait until a program runs before the tests start.
for try in 1 2 3 4 5 6; do
  if wine "$build/bin/test_cmd.exe" --gtest_list_tests >/dev/null 2>&1; then break; fi
  echo "Wine did not run a program yet (try $try of 6); waiting"
  [ "$try" -lt 6 ] || exit 1
  sleep 5
done

# A full drive for real: a tmpfs of 1 MiB as drive Q: (FullDisk.ASmallDriveFillsUp).
if .ci/small_drive.sh mount "$small"; then
  ln -sfn "$small" "$WINEPREFIX/dosdevices/q:"
  export QUORVALE_TEST_SMALL_DRIVE='Q:\'
fi

echo "== $name: tests under Wine"
start=$SECONDS
# Wine at times cannot start a program at all ("Application could not be
# started ... ShellExecuteEx failed: Internal error", seen once in a test
# that passed in every other run): the tests that failed run once more, and
# the log shows both runs. A test that fails again fails the stage.
if ! ctest --test-dir "$build" --output-on-failure -j2 --no-tests=error; then
  echo "$name: some tests failed; running the failed ones once more"
  ctest --test-dir "$build" --output-on-failure --rerun-failed --no-tests=error
fi
.ci/skips.sh "$build" "$name"
echo "$name: tests ran in $((SECONDS - start)) s"

echo "== $name: Y and miniSEED files against the native build's"
start=$SECONDS
for sums in SHA256SUMS SHA256SUMS-mseed; do
  if [ ! -f out-native/$sums ]; then
    echo "out-native/$sums is missing: make it first with .ci/platform_outputs.sh build out-native" \
         "(from a native build with y2mseed)" >&2
    exit 1
  fi
done
rm -rf "$out"
.ci/platform_outputs.sh "$build" "$out" wine
diff -u out-native/SHA256SUMS "$out/SHA256SUMS"
echo "Y files identical to the native build's"
diff -u out-native/SHA256SUMS-mseed "$out/SHA256SUMS-mseed"
echo "miniSEED files identical to the native build's (Steim-1 and the default encoding)"
echo "$name: outputs compared in $((SECONDS - start)) s"

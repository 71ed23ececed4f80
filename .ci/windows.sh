#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI stage: Windows x64. Cross build with mingw-w64, the whole test suite
# under Wine, the .zip download, and (with .ci/platform_outputs.sh) the Y
# files of the shipped examples and a generated batch compared with the
# native build's (out-native/SHA256SUMS).
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-windows
mkdir -p "$build"
# A Wine prefix of the build's own; no Mono or Gecko installers.
export WINEPREFIX="${WINEPREFIX:-$PWD/$build/wine-prefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
echo "== Windows: Wine prefix"
wineboot -i >/dev/null 2>&1 || true

echo "== Windows: build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQUORVALE_WERROR=ON
cmake --build "$build" -j2

echo "== Windows: tests under Wine"
ctest --test-dir "$build" --output-on-failure -j2

echo "== Windows: .zip"
(cd "$build" && cpack -G ZIP)
ls -l "$build"/quorvale-*-win64.zip
zip_listing=$(unzip -Z1 "$build"/quorvale-*-win64.zip)
grep -q '^quorvale-[^/]*/LICENSE$' <<<"$zip_listing" ||
  { echo "the .zip holds no LICENSE at its top" >&2; exit 1; }

if [ -x .ci/platform_outputs.sh ]; then
  echo "== Windows: Y files against the native build's"
  if [ ! -f out-native/SHA256SUMS ]; then
    echo "out-native/SHA256SUMS is missing: make it first with .ci/platform_outputs.sh build out-native" >&2
    exit 1
  fi
  rm -rf out-windows
  .ci/platform_outputs.sh "$build" out-windows wine
  diff -u out-native/SHA256SUMS out-windows/SHA256SUMS
  echo "Y files identical to the native build's"
fi
wineserver -k || true

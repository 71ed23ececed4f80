#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI stage: Linux aarch64, s390x (big-endian) and i686 (32-bit), cross
# compiled with Debian's compilers and tested under qemu-user. For each:
# configure with the toolchain file into build-<arch>, build the programs and
# tests, run the whole suite, list its skips, then convert the examples and
# a generated batch and compare the SHA-256 of every Y file with the native
# build's (out-native/SHA256SUMS, made by .ci/platform_outputs.sh build
# out-native). The aarch64 build also replays the fuzz corpora: its NEON
# kernel is one no other stage runs, and the decoder's fuzz property compares
# every kernel with a reference decoder.
# Usage: .ci/cross.sh [ARCH...]   (default: aarch64 s390x i686)
# Run from the repository root.
set -euo pipefail

if [ ! -f out-native/SHA256SUMS ]; then
  echo "$0: out-native/SHA256SUMS missing; run .ci/platform_outputs.sh build out-native first" >&2
  exit 1
fi

arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(aarch64 s390x i686)
for arch in "${arches[@]}"; do
  start=$SECONDS
  qemu=qemu-$arch
  if [ "$arch" = i686 ]; then qemu=qemu-i386; fi
  replay=OFF
  if [ "$arch" = aarch64 ]; then replay=ON; fi
  echo "== cross build: Linux $arch"
  cmake -S . -B "build-$arch" -DCMAKE_BUILD_TYPE=Release -DQUORVALE_WERROR=ON \
        -DQUORVALE_FUZZ_REPLAY=$replay \
        -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch-linux-gnu.cmake"
  cmake --build "build-$arch" -j2
  echo "== tests under $qemu"
  ctest --test-dir "build-$arch" --output-on-failure -j2 --no-tests=error
  .ci/skips.sh "build-$arch" "Linux $arch"
  echo "== Y files of Linux $arch against the native build's"
  .ci/platform_outputs.sh "build-$arch" "out-$arch" "$qemu" -L "/usr/$arch-linux-gnu"
  diff out-native/SHA256SUMS "out-$arch/SHA256SUMS"
  # miniSEED files, where the build has y2mseed (a libmseed for the target).
  if [ -f "out-$arch/SHA256SUMS-mseed" ]; then
    diff out-native/SHA256SUMS-mseed "out-$arch/SHA256SUMS-mseed"
  fi
  echo "== Linux $arch passed in $((SECONDS - start)) s"
done

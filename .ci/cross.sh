#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI stage: Linux aarch64 and s390x (big-endian), cross compiled with Debian's
# compilers and tested under qemu-user. For each: configure with the
# toolchain file into build-<arch>, build everything, run the whole suite,
# then convert the examples and a generated batch and compare the SHA-256 of
# every Y file with the native build's (out-native/SHA256SUMS, made by
# .ci/platform_outputs.sh build out-native).
# Run from the repository root.
set -euo pipefail

if [ ! -f out-native/SHA256SUMS ]; then
  echo "$0: out-native/SHA256SUMS missing; run .ci/platform_outputs.sh build out-native first" >&2
  exit 1
fi

for arch in aarch64 s390x; do
  start=$SECONDS
  echo "== cross build: Linux $arch"
  cmake -S . -B "build-$arch" -DCMAKE_BUILD_TYPE=Release -DQUORVALE_WERROR=ON \
        -DCMAKE_TOOLCHAIN_FILE="cmake/toolchain-$arch-linux-gnu.cmake"
  cmake --build "build-$arch" -j2
  echo "== tests under qemu-$arch"
  ctest --test-dir "build-$arch" --output-on-failure -j2
  echo "== Y files of Linux $arch against the native build's"
  .ci/platform_outputs.sh "build-$arch" "out-$arch" "qemu-$arch" -L "/usr/$arch-linux-gnu"
  diff out-native/SHA256SUMS "out-$arch/SHA256SUMS"
  echo "== Linux $arch passed in $((SECONDS - start)) s"
done

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI stage: clang. One configuration (the preset tsan): every target compiled
# by clang with warnings as errors and ThreadSanitizer, then the threads put
# to the test under it: the conversion's tests (the read-ahead hand-overs,
# in process and through the program), the runs of
# several files at once (-j 2 and -j 4 against -j 1) and the
# platform batch converted by the instrumented program, whose Y files must
# equal the native build's (out-native/SHA256SUMS). A data race or a
# deadlock ThreadSanitizer sees ends the program with an error.
# Run from the repository root.
set -euo pipefail

echo "== clang: build (ThreadSanitizer, warnings as errors)"
cmake --preset tsan
cmake --build --preset tsan -j2

echo "== clang: the conversion's tests under ThreadSanitizer"
ctest --preset tsan -j2 --no-tests=error \
  -R '^(Convert|BothByteOrders/ConvertEdgeCase|SeveralFilesAtOnce)'
.ci/skips.sh build-tsan "clang ThreadSanitizer"

echo "== clang: the platform batch converted under ThreadSanitizer"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
.ci/platform_outputs.sh build-tsan out-tsan
if [ -f out-native/SHA256SUMS ]; then
  diff out-native/SHA256SUMS out-tsan/SHA256SUMS
  echo "Y files identical to the native build's"
fi
if [ -f out-native/SHA256SUMS-mseed ] && [ -f out-tsan/SHA256SUMS-mseed ]; then
  diff out-native/SHA256SUMS-mseed out-tsan/SHA256SUMS-mseed
  echo "miniSEED files identical to the native build's"
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Lists the tests of the last ctest run in BUILD_DIR that did not run, each
# with its reason, and how many: GoogleTest's skips (ctest counts them as
# "Skipped"), pytest's (the python test prints them with -rs) and those of
# the script tests ("SKIPPED: reason"). With QUORVALE_CI_SKIPS set (.ci/run
# sets it), the count is also added to that file as "PLATFORM<TAB>N", for the
# table at the end of CI.
# Usage: .ci/skips.sh BUILD_DIR PLATFORM
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR PLATFORM" >&2
  exit 2
fi
log="$1/Testing/Temporary/LastTest.log"
[ -f "$log" ] || { echo "$0: no $log: run ctest in $1 first" >&2; exit 1; }

# A GoogleTest skip prints "FILE:LINE: Skipped", its reason on the lines
# after, then "[  SKIPPED ] NAME".
tr -d '\r' < "$log" | awk -v platform="$2" '
  /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); next }
  /[:)] Skipped$/ { grab = 1; reason = ""; next }
  grab && /^\[  SKIPPED \]/ { lines[++n] = name ": " reason; grab = 0; next }
  grab { reason = reason (reason == "" ? "" : " ") $0; next }
  /^SKIPPED \[[0-9]+\] / { line = $0; sub(/^SKIPPED \[[0-9]+\] /, "", line); lines[++n] = name ": " line }
  /^SKIPPED: / { line = $0; sub(/^SKIPPED: /, "", line); lines[++n] = name ": " line }
  END {
    printf "== %s: %d tests skipped\n", platform, n
    for (i = 1; i <= n; ++i) print "  " lines[i]
    if (ENVIRON["QUORVALE_CI_SKIPS"] != "") printf "%s\t%d\n", platform, n >> ENVIRON["QUORVALE_CI_SKIPS"]
  }'

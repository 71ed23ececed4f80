#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs the given test programs again without the super user's capabilities,
# so that the system enforces file permissions on them as on any user: their
# rows that take permissions away (unreadable X-files and directories, an
# output directory without write permission), which the suite skips when it
# runs as root, run here. The process keeps its user id, so it still reaches
# the build tree wherever that lies. Elsewhere those rows ran in the suite
# already, and this test is skipped with that reason.
# Usage: unprivileged.sh PROGRAM...   (QUORVALE_TEST_EMULATOR: words before each)
set -uo pipefail
if [ "$(id -u)" != 0 ]; then
  echo "SKIPPED: not run as root: the permission rows ran in the suite already, as $(id -un)"
  exit 0
fi
command -v setpriv >/dev/null || { echo "setpriv (util-linux) is missing" >&2; exit 1; }
without=(setpriv --inh-caps=-all --bounding-set=-all --)
read -r -a emulator <<<"${QUORVALE_TEST_EMULATOR:-}"
status=0
for program in "$@"; do
  echo "== $(basename "$program") without the super user's capabilities"
  log=$("${without[@]}" "${emulator[@]}" "$program" --gtest_brief=1 2>&1)
  code=$?
  echo "$log"
  [ $code -eq 0 ] || status=1
  # Every permission row must have run: none may be skipped for want of them.
  if grep -q "permissions are not enforced" <<<"$log"; then
    echo "$program: permission rows skipped although the capabilities were dropped" >&2
    status=1
  fi
done
exit $status

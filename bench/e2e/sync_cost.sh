#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What quorvale --sync costs: the batch and 10,000 one-block files, each
# converted with and without --sync by hyperfine, on the file system of the
# scratch directory (put it on a disk: on tmpfs a flush costs nothing).
#   bench/e2e/sync_cost.sh [--build DIR] [--scratch DIR] [--runs N]
# The data is the end-to-end benchmark's (e2e.py), made there once and kept.
# Before each run the output of the one before is removed, a new empty
# output directory made, and everything written back (sync), so that no run
# pays for the write-back of another. Medians go to sync-cost-SET.json in the
# scratch directory (hyperfine --export-json).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$here/../../build
scratch=${QUORVALE_BENCH_DIR:-/tmp/quorvale-bench}
runs=5
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --scratch) scratch=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--scratch DIR] [--runs N]" >&2; exit 2 ;;
  esac
done
build=$(cd "$build" && pwd)
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
command -v hyperfine >/dev/null || { echo "hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }

python3 - "$here" "$build" "$scratch" <<'EOF'
import sys
from pathlib import Path

sys.path.insert(0, sys.argv[1])
import e2e  # noqa: E402

build, scratch = Path(sys.argv[2]), Path(sys.argv[3])
tools = {name: build / "bin" / name for name in ("quorvale", "xgen", "ydump")}
e2e.make_batch(tools, scratch, e2e.build_packer(scratch))
e2e.make_small(tools, scratch)
EOF

echo "file system of $scratch: $(findmnt -n -o FSTYPE,SOURCE -T "$scratch")"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$scratch/sync-out
prepare="rm -rf '$out'; mkdir -p '$out'; sync"
for set in batch small; do
  hyperfine --runs "$runs" --prepare "$prepare" --export-json "$scratch/sync-cost-$set.json" \
    -n "$set" "'$build/bin/quorvale' -i '$scratch/$set/x/X*' -o '$out'" \
    -n "$set --sync" "'$build/bin/quorvale' --sync -i '$scratch/$set/x/X*' -o '$out'"
done
rm -rf "$out"
for set in batch small; do
  python3 - "$scratch/sync-cost-$set.json" <<'EOF'
import json
import sys

for r in json.load(open(sys.argv[1]))["results"]:
    name, median, user, system = r["command"], r["median"], r["user"], r["system"]
    print(f"{name:>14}: median {median:.3f} s (user {user:.3f} s, system {system:.3f} s)")
EOF
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

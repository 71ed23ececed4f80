#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: the archive recipes of docs/scale.md on a generated archive of a few
# hundred X-files in several directories. GNU parallel converts it with two
# jobs (through --sshloginfile, with this machine as the only host); every Y
# file must pass `ydump --verify` and hold exactly the samples its X-file was
# made from; the check finds deleted and cut Y files and the re-run of their
# directories mends them, and the commands docs/scale.md shows for looking at
# the outputs and logs run on them as written there (the docs test skips
# them); the Slurm array script passes `bash -n`, its dry run gives every
# directory to exactly one task, and its array tasks, run here one after
# another, write the same Y files and report a damaged X-file.
# Usage: .ci/scale.sh [BIN-DIRECTORY]   (default build/bin; built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. .ci/programs.sh
ci_programs "${1:-}"
array_script=$root/tools/slurm/quorvale-array.sh
python=/usr/bin/python3
[ -x "$python" ] || python=python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "scale: FAILED: $*" >&2; exit 1; }

echo "== scale: generating the archive"
ARCHIVE=$work/archive
OUT=$work/ydata
raw=$work/raw
mkdir -p "$ARCHIVE" "$OUT" "$raw"
# 320 traces in 8 directories (two levels, one name with a space), 200 to
# 40000 samples each: random walks of several amplitudes and full-range noise.
"$python" - "$raw" <<'EOF'
import os, sys
import numpy
raw = sys.argv[1]
rng = numpy.random.default_rng(2024)
dirs = [f"{sta}/2024.{day:03d}" for sta in ("AAA", "BBB", "CC C") for day in (1, 2, 3)][:8]
for d, directory in enumerate(dirs):
    os.makedirs(os.path.join(raw, directory))
    for i in range(40):
        n = int(rng.integers(200, 40000))
        if i % 10 == 9:
            samples = rng.integers(-2**31, 2**31, n, dtype=numpy.int64)
        else:
            step = 10 ** int(rng.integers(0, 6))
            samples = numpy.cumsum(rng.integers(-step, step + 1, n))
        samples.astype("<i4").tofile(os.path.join(raw, directory, f"{i:04d}.i32"))
EOF
count=0
while IFS= read -r -d '' file; do
  rel=${file#"$raw"/}
  dir=${rel%/*}
  name=${rel##*/}
  order=I
  [ $((count % 3)) -eq 0 ] && order=M
  mkdir -p "$ARCHIVE/$dir"
  xgen --from-raw "$file" --order "$order" --station "S${count}" --rate 100 \
    "$ARCHIVE/$dir/X${name%.i32}" > /dev/null
  count=$((count + 1))
done < <(find "$raw" -type f -name '*.i32' -print0 | LC_ALL=C sort -z)
echo "$count X-files in $(find "$ARCHIVE" -type f -name 'X*' -printf '%h\n' | sort -u | wc -l) directories"
[ "$count" -ge 300 ] || fail "only $count X-files generated"

echo "== scale: GNU parallel, two jobs"
# The recipe of docs/scale.md.
convert_dir() {  # DIR: ARCHIVE/DIR/X* into OUT/DIR/, messages into OUT/DIR/quorvale.log
  mkdir -p "$OUT/$1" && quorvale -j 1 -i "$ARCHIVE/$1/X*" -o "$OUT/$1/" > "$OUT/$1/quorvale.log" 2>&1
}
export -f convert_dir
export ARCHIVE OUT PATH
(cd "$ARCHIVE" && find . -type f -name 'X*' -printf '%h\n' | sed 's|^\./||' | LC_ALL=C sort -u) > "$work/dirs.txt"
printf '2/:\n' > "$work/nodes.txt"  # this machine, two jobs; one line per machine in a cluster
start=$(date +%s.%N)
parallel --will-cite --sshloginfile "$work/nodes.txt" --env convert_dir --env ARCHIVE --env OUT \
  --joblog "$work/joblog" convert_dir :::: "$work/dirs.txt"
end=$(date +%s.%N)
echo "converted in $(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s"
[ "$(wc -l < "$work/joblog")" -eq "$(($(wc -l < "$work/dirs.txt") + 1))" ] || fail "joblog incomplete"
awk 'NR > 1 && $7 != 0 { bad = 1 } END { exit bad }' "$work/joblog" || fail "a run exited nonzero"
if grep -h -E '^quorvale: (WARNING|FATAL)' "$OUT"/*/*/quorvale.log; then fail "quorvale warned"; fi

echo "== scale: every Y file verified and equal to its X-file's samples"
"$array_script" --check "$ARCHIVE" "$OUT" || fail "the check found X-files without a verified Y file"
ys=$(find "$OUT" -type f -name 'Y*' | wc -l)
[ "$ys" -eq "$count" ] || fail "$ys Y files for $count X-files"
while IFS= read -r -d '' file; do
  rel=${file#"$raw"/}
  y="$OUT/${rel%/*}/Y${rel##*/}"
  y=${y%.i32}
  tail -c +161 "$y" | cmp -s - "$file" || fail "$y differs from the samples of its X-file"
done < <(find "$raw" -type f -name '*.i32' -print0)
echo "$ys Y files verified and compared"

echo "== scale: finding and re-running what failed or was interrupted"
rm "$OUT/AAA/2024.002/Y0007"
truncate -s -100 "$OUT/CC C/2024.001/Y0013"
"$array_script" --check "$ARCHIVE" "$OUT" > "$work/redo.txt" && fail "the check missed the damage"
printf 'FAILED AAA/2024.002/X0007\nFAILED CC C/2024.001/X0013\n' | diff - "$work/redo.txt" ||
  fail "the check listed the wrong files"
# The commands docs/scale.md shows for looking at the outputs and the logs,
# as written there (the docs test skips them: they need this archive).
shown=0
while IFS= read -r -d '' block; do
  (cd "$work" && bash -e -c "$block") > "$work/shown.out" || fail "docs/scale.md: failed: $block"
  shown=$((shown + 1))
  case $block in
    *"ydump --verify"*)
      grep -qx "$OUT/CC C/2024.001/Y0013" "$work/shown.out" ||
        fail "docs/scale.md's ydump --verify over the outputs missed the cut Y file" ;;
  esac
done < <("$python" tests/docs/docs_test.py --source . --print-skipped ".ci/scale.sh runs it" docs/scale.md)
[ "$shown" -eq 2 ] || fail "docs/scale.md: $shown blocks for .ci/scale.sh to run, 2 expected"
echo "docs/scale.md: the $shown commands on the outputs and logs ran"
sed -E -n 's/^(FAILED|DAMAGED) //p' "$work/redo.txt" | sed 's|/[^/]*$||' | LC_ALL=C sort -u \
  > "$work/redo-dirs.txt"
parallel --will-cite -j2 convert_dir :::: "$work/redo-dirs.txt"
"$array_script" --check "$ARCHIVE" "$OUT" || fail "the re-run left failures"

echo "== scale: the Slurm array script"
bash -n "$array_script"
for tasks in 1 3 8 20; do
  "$array_script" --dry-run "$tasks" "$ARCHIVE" "$OUT" > "$work/slices.txt"
  # Every directory exactly once, the tasks in order, each task's slice whole.
  sed 's/^task [0-9]*: //' "$work/slices.txt" | diff - "$work/dirs.txt" > /dev/null ||
    fail "the $tasks slices do not cover every directory exactly once"
  sed 's/^task \([0-9]*\): .*/\1/' "$work/slices.txt" | sort -n -c ||
    fail "the $tasks tasks' slices are not in order"
  used=$(sed 's/^task \([0-9]*\): .*/\1/' "$work/slices.txt" | sort -u | wc -l)
  expect=$tasks
  [ "$tasks" -gt "$(wc -l < "$work/dirs.txt")" ] && expect=$(wc -l < "$work/dirs.txt")
  [ "$used" -eq "$expect" ] || fail "$tasks tasks: $used have directories, $expect should"
done
"$array_script" --dry-run 3 "$ARCHIVE" "$OUT"
OUT2=$work/ydata-slurm
for task in 0 1 2; do
  SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_MAX=2 SLURM_ARRAY_TASK_COUNT=3 \
    "$array_script" "$ARCHIVE" "$OUT2" > "$work/task$task.out" || fail "array task $task failed"
done
diff -r -x quorvale.log "$OUT" "$OUT2" || fail "the array tasks wrote other Y files"
# IDs that do not start at 0 need the number of slices.
if SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_MIN=3 SLURM_ARRAY_TASK_MAX=7 SLURM_ARRAY_TASK_COUNT=2 \
     "$array_script" "$ARCHIVE" "$work/unused" 2> /dev/null; then
  fail "IDs 3,7 ran without QUORVALE_SLICES"
fi
# A cut X-file (no finished Y file) and one with a flipped byte in its first
# XBlock (a finished Y file, but a decoder message) fail their task and are
# named; the good one is not.
bad=$work/bad
mkdir -p "$bad/one"
cp "$ARCHIVE/AAA/2024.001/X0001" "$bad/one/X0001"
head -c 5000 "$ARCHIVE/AAA/2024.001/X0002" > "$bad/one/X0002"
cp "$ARCHIVE/AAA/2024.001/X0003" "$bad/one/X0003"
"$python" -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(460); b = f.read(1)[0]; f.seek(460); f.write(bytes([b ^ 0x10]))' "$bad/one/X0003"
if SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_MAX=0 SLURM_ARRAY_TASK_COUNT=1 \
     "$array_script" "$bad" "$work/bad-out" > "$work/bad.out"; then
  fail "the task with damaged X-files succeeded"
fi
grep '^FAILED\|^DAMAGED' "$work/bad.out" | sort |
  diff - <(printf 'DAMAGED one/X0003\nFAILED one/X0002\n') || fail "the damaged X-files were not named"
echo "scale: all checks passed"

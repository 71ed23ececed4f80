#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: the archive recipes of docs/scale.md on a generated archive of a few
# hundred X-files in several directories. GNU parallel converts it with two
# jobs (through --sshloginfile, with this machine as the only host); every Y
# file must pass `ydump --verify` and hold exactly the samples its X-file was
# made from, and the joined reports must say so. Then Y files are deleted
# and cut, an X-file damaged and one cut and their directory converted again,
# and a directory's run interrupted (its report gone); the commands of
# docs/scale.md's "Finding and re-running" run as written there (the docs
# test skips them): the reports must list the damaged and the cut X-file
# and add up to the runs' summary lines, the check must list every file hurt
# and name the directory without a report, and the re-run of their
# directories, with the X-files repaired, must mend them all. The Slurm
# array script passes `bash -n`, its dry run gives every directory to
# exactly one task, and its array tasks, run here one after another, write
# the same Y files and reports and report damaged X-files.
# Usage: .ci/scale.sh [BIN-DIRECTORY]   (default build/bin; built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. .ci/programs.sh
. .ci/reports.sh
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
# The recipe of docs/scale.md: its convert_dir as written there.
eval "$("$python" tests/docs/docs_test.py --source . --print-skipped "runs this recipe" docs/scale.md |
        tr -d '\0' | sed -n '/^convert_dir() {/,/^}/p')"
declare -F convert_dir > /dev/null || fail "docs/scale.md: no convert_dir in the recipe"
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
# With --strict, exit value 0 says that every file of the run converted clean.
awk 'NR > 1 && $7 != 0 { bad = 1 } END { exit bad }' "$work/joblog" || fail "a run exited nonzero"

[ "$(ci_reports "$OUT" | jq -s 'length')" -eq "$count" ] || fail "the reports do not list the $count X-files"
ci_reports "$OUT" | jq -e -s 'all(.outcome == "converted" and .anomalies == [])' > /dev/null ||
  fail "the reports list a skipped file or anomalies"

# Every Y file verified and equal to its X-file's samples.
compare_all() {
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
}
echo "== scale: every Y file verified and equal to its X-file's samples"
compare_all

echo "== scale: finding and re-running what failed or was interrupted"
# A Y file deleted and one cut; in BBB/2024.001 an X-file with a flipped bit
# in its first XBlock (it converts; the decoder reports the block) and one cut
# inside its last XBlock (skipped, its Y file from before kept: only the
# report tells), converted again; AAA/2024.003's run interrupted as
# convert_dir leaves it: no report, no Y files for its last five X-files and
# its log cut there.
rm "$OUT/AAA/2024.002/Y0007"
truncate -s -100 "$OUT/CC C/2024.001/Y0013"
damaged=$ARCHIVE/BBB/2024.001/X0004 cut=$ARCHIVE/BBB/2024.001/X0005
cp "$damaged" "$work/X0004.good"
cp "$cut" "$work/X0005.good"
"$python" -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(460); b = f.read(1)[0]; f.seek(460); f.write(bytes([b ^ 0x10]))' "$damaged"
truncate -s -100 "$cut"
code=0
convert_dir BBB/2024.001 || code=$?
[ "$code" -eq 2 ] || fail "quorvale --strict on the damaged directory: exit code $code, not 2"
rm "$OUT/AAA/2024.003/quorvale.jsonl" "$OUT/AAA/2024.003"/Y003[5-9]
sed -i '/^Decompressing .*X0035 into /,$d' "$OUT/AAA/2024.003/quorvale.log"

# The commands of docs/scale.md's "Finding and re-running", in order, as
# written there, from a directory that holds dirs.txt and the sources'
# tools/ (the docs test skips them: they need this archive).
ln -s "$root/tools" "$work/tools"
shown=0
while IFS= read -r -d '' block; do
  shown=$((shown + 1))
  case $block in
    *"> redo.txt"*) expect=1 ;;  # the check lists the files hurt
    *redo-dirs.txt*)
      expect=0
      cp "$work/X0004.good" "$damaged"  # repaired before the re-run
      cp "$work/X0005.good" "$cut" ;;
    *) expect=0 ;;
  esac
  code=0
  (cd "$work" && bash -e -c "$block") > "$work/shown.out" 2> "$work/shown.err" || code=$?
  [ "$code" -eq "$expect" ] ||
    { cat "$work/shown.err" >&2; fail "docs/scale.md: exit code $code, not $expect: $block"; }
  printf '$ %s' "$block"
  sed 's/^/    /' "$work/shown.out"
  case $block in
    *all.jsonl*)
      # The skipped and the damaged X-file, each once with its reason or
      # kind, then the figures of the summary lines.
      grep -q -F "$cut: WARNING: Reading XBlock data failed on $cut, file skipped (XBlock " "$work/shown.out" ||
        fail "the reports do not list the cut X-file as skipped"
      grep -q -x -F "$damaged: failed checks" "$work/shown.out" ||
        fail "the reports do not list the damaged X-file with failed checks"
      [ "$(wc -l < "$work/shown.out")" -eq 3 ] || { cat "$work/shown.out"; fail "the reports list other files"; }
      tail -n 1 "$work/shown.out" | diff - <(ci_summaries "$OUT") ||
        fail "the reports do not add up to the summary lines"
      [ "$(jq -s 'length' "$work/all.jsonl")" -eq $((count - 40)) ] ||
        fail "the joined reports do not hold the $((count - 40)) X-files of the finished runs" ;;
    *"> redo.txt"*)
      sed 's/^/    /' "$work/redo.txt" "$work/shown.err"
      printf '%s\n' "FAILED AAA/2024.002/X0007" "FAILED AAA/2024.003/X0035" "FAILED AAA/2024.003/X0036" \
        "FAILED AAA/2024.003/X0037" "FAILED AAA/2024.003/X0038" "FAILED AAA/2024.003/X0039" \
        "DAMAGED BBB/2024.001/X0004" "FAILED BBB/2024.001/X0005" "FAILED CC C/2024.001/X0013" |
        diff - "$work/redo.txt" || fail "the check listed the wrong files"
      grep -q "no report $OUT/AAA/2024.003/quorvale.jsonl" "$work/shown.err" ||
        fail "the check did not name the directory without a report" ;;
    *redo-dirs.txt*)
      printf '%s\n' AAA/2024.002 AAA/2024.003 BBB/2024.001 "CC C/2024.001" | diff - "$work/redo-dirs.txt" ||
        fail "the re-run took other directories"
      grep -q -x "all converted" "$work/shown.out" || fail "the re-run left failures" ;;
    *) fail "docs/scale.md: a block .ci/scale.sh has no check for: $block" ;;
  esac
done < <("$python" tests/docs/docs_test.py --source . --print-skipped ".ci/scale.sh runs it" docs/scale.md)
[ "$shown" -eq 3 ] || fail "docs/scale.md: $shown blocks for .ci/scale.sh to run, 3 expected"
echo "docs/scale.md: the $shown commands for finding and re-running ran"
rm "$work/tools"
compare_all
ci_reports "$OUT" | jq -e -s "length == $count and all(.outcome == \"converted\" and .anomalies == [])" > /dev/null ||
  fail "the reports after the re-run list a skipped file or anomalies"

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
diff -r -x quorvale.log -x quorvale.jsonl "$OUT" "$OUT2" || fail "the array tasks wrote other Y files"
# Their reports say what the recipe's say, but for the Y paths.
while IFS= read -r dir; do
  diff <(jq -c 'del(.y)' "$OUT/$dir/quorvale.jsonl") <(jq -c 'del(.y)' "$OUT2/$dir/quorvale.jsonl") ||
    fail "the array task's report of $dir differs from the recipe's"
done < "$work/dirs.txt"
# Without jq the script stops before converting anything, with exit code 2.
code=0
SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_MAX=0 SLURM_ARRAY_TASK_COUNT=1 JQ=$work/no-jq \
  "$array_script" "$ARCHIVE" "$work/unused" 2> "$work/no-jq.err" || code=$?
[ "$code" -eq 2 ] && [ ! -e "$work/unused" ] || fail "the script ran without jq (exit code $code)"
grep -q 'no-jq not found' "$work/no-jq.err" || fail "the script did not say that jq is missing"
# IDs that do not start at 0 need the number of slices.
if SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_MIN=3 SLURM_ARRAY_TASK_MAX=7 SLURM_ARRAY_TASK_COUNT=2 \
     "$array_script" "$ARCHIVE" "$work/unused" 2> /dev/null; then
  fail "IDs 3,7 ran without QUORVALE_SLICES"
fi
# Converted clean first, then converted again with one X-file cut (its
# conversion fails, and the Y file from before, which verifies, is kept), one
# with a flipped byte in its first XBlock (a finished Y file, but anomalies in
# the report) and a link that leads nowhere: the task fails and names the
# three; the good one it does not.
bad=$work/bad
mkdir -p "$bad/one"
for i in 1 2 3; do cp "$ARCHIVE/AAA/2024.001/X000$i" "$bad/one/X000$i"; done
bad_task() {
  SLURM_ARRAY_TASK_ID=0 SLURM_ARRAY_TASK_MAX=0 SLURM_ARRAY_TASK_COUNT=1 \
    "$array_script" "$bad" "$work/bad-out" > "$work/bad.out"
}
bad_task || fail "the task with good X-files failed"
head -c 5000 "$ARCHIVE/AAA/2024.001/X0002" > "$bad/one/X0002"
"$python" -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(460); b = f.read(1)[0]; f.seek(460); f.write(bytes([b ^ 0x10]))' "$bad/one/X0003"
ln -s nowhere "$bad/one/X0009"
bad_task && fail "the task with damaged X-files succeeded"
ydump --verify "$work/bad-out/one/Y0002" > /dev/null || fail "the Y file from before was not kept"
grep '^FAILED\|^DAMAGED' "$work/bad.out" | sort |
  diff - <(printf 'DAMAGED one/X0003\nFAILED one/X0002\nFAILED one/X0009\n') ||
  fail "the damaged X-files were not named"
echo "scale: all checks passed"

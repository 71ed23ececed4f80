#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
#SBATCH --job-name=quorvale
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=quorvale-%A_%a.out
#
# Converts an archive of X-files with a Slurm job array: every array task
# takes one slice of the archive's directories (those holding files named X*)
# and runs quorvale once per directory, ARCHIVE/DIR/X* into OUTPUT/DIR/, so
# no two runs ever write the same Y file. Each directory's messages go to
# OUTPUT/DIR/quorvale.log and its report (quorvale --report: one JSON line per
# X-file) to OUTPUT/DIR/quorvale.jsonl, which is removed before the run and
# written when it ends: a directory without one has not been converted or its
# run did not end. After the run every Y file is checked with `ydump
# --verify`, and every X-file without a verified Y file, or that the report
# lists as skipped, is printed on a line "FAILED DIR/NAME" (the path below
# ARCHIVE), every X-file that the report lists as converted with anomalies
# (XBlocks that failed the decoder's checks, XBlocks beyond the header
# record's sample count, time gaps or overlaps, changes of rate or source, a
# header record at odds with XBlock 1, times past the 64-bit range) on a line
# "DAMAGED DIR/NAME"; either, or a directory without a report, makes the task
# end with exit code 1.
#
#   sbatch --array=0-15 quorvale-array.sh ARCHIVE OUTPUT
#   quorvale-array.sh --dry-run TASKS ARCHIVE OUTPUT   (prints each task's slice)
#   quorvale-array.sh --check ARCHIVE OUTPUT           (prints the FAILED and
#       DAMAGED X-files of the whole archive and names the directories
#       without a report on standard error, converts nothing; exit 1 if any)
#
# Array task IDs must run from 0 without gaps (--array=0-N, optionally %LIMIT):
# task K of N takes directories K*D/N up to (K+1)*D/N of the sorted list of D.
# To run some slices again, give the original number of slices:
#   sbatch --array=3,7 --export=ALL,QUORVALE_SLICES=16 quorvale-array.sh ARCHIVE OUTPUT
#
# Environment:
#   QUORVALE, YDUMP    the programs (default: quorvale and ydump on PATH)
#   JQ                 jq, which reads the reports (default: jq on PATH; the
#                      conversions and --check need it, --dry-run does not)
#   QUORVALE_SLICES    the number of slices (default: the array's task count)
#   QUORVALE_DIRS      a file listing the directories, relative to ARCHIVE, one
#                      per line (default: found under ARCHIVE by every task;
#                      give a list when the archive may change while the job runs)
# Exit codes: 0 all converted clean, 1 anything listed or named, 2 a usage or
# setup error (nothing converted).
set -euo pipefail

usage() {
  echo "usage: sbatch --array=0-N $0 ARCHIVE OUTPUT" >&2
  echo "       $0 --dry-run TASKS ARCHIVE OUTPUT" >&2
  echo "       $0 --check ARCHIVE OUTPUT" >&2
  exit 2
}

dry_tasks=""
check_only=""
case ${1:-} in
  --dry-run)
    [ $# -eq 4 ] || usage
    dry_tasks=$2
    shift 2
    case $dry_tasks in '' | *[!0-9]* | 0) echo "$0: TASKS must be a positive number" >&2; exit 2 ;; esac
    ;;
  --check)
    check_only=1
    shift
    ;;
  -*) usage ;;
esac
[ $# -eq 2 ] || usage
archive=${1%/}
output=${2%/}
quorvale=${QUORVALE:-quorvale}
ydump=${YDUMP:-ydump}
jq=${JQ:-jq}
[ -d "$archive" ] || { echo "$0: no archive directory $archive" >&2; exit 2; }
if [ -z "$dry_tasks" ] && ! command -v "$jq" > /dev/null; then
  echo "$0: $jq not found: the reports are read with jq (apt-get install jq, or set JQ to the program)" >&2
  exit 2
fi

# The directories holding X-files, relative to the archive ("." for the
# archive itself), in one order for every task.
list_directories() {
  if [ -n "${QUORVALE_DIRS:-}" ]; then
    grep -v '^[[:space:]]*$' "$QUORVALE_DIRS" || true
  else
    (cd "$archive" && find . -type f -name 'X*' -printf '%h\n') |
      sed -e 's|^\./||' | LC_ALL=C sort -u
  fi
}

# Prints slice $1 of $2 of the directory list $3.
slice() {
  local task=$1 slices=$2 list=$3 total first last
  total=$(printf '%s' "$list" | grep -c '' || true)
  first=$((task * total / slices))
  last=$(((task + 1) * total / slices))
  if [ "$last" -gt "$first" ]; then
    printf '%s\n' "$list" | sed -n "$((first + 1)),${last}p"
  fi
}

# Prints "FAILED DIR/NAME" for each X-file of archive directory $1 whose Y file
# in OUTPUT/$1 is missing or fails `ydump --verify`, or that the directory's
# report, OUTPUT/$1/quorvale.jsonl, lists as skipped (a failed conversion
# keeps a finished Y file from before, which verifies), and "DAMAGED DIR/NAME"
# for each X-file the report lists as converted with anomalies (the Y file is
# finished and verifies, but holds samples as decoded from damaged data, not
# all the X-file holds, or samples off their times); names on standard error
# a directory without a report (not converted, or its run did not end: its
# damaged files are not known) and what the report skipped that is no entry
# of the directory (the directory itself, unreadable); returns 1 if any.
# A name that is not UTF-8 shows its other bytes as U+FFFD (jq reads them so).
check_directory() {
  local dir=$1 out="$output/$1" report="$output/$1/quorvale.jsonl" x name path line result=0
  local -A verified=() skipped=() damaged=() seen=()
  if [ -f "$report" ]; then
    # One NUL-ended record per entry to look at: S or D and the name below
    # the directory, or O and what the report says about another path.
    while IFS= read -r -d '' line; do
      case $line in
        S*) skipped["${line:1}"]=1 ;;
        D*) damaged["${line:1}"]=1 ;;
        *) echo "$0: $report: ${line:1}" >&2; result=1 ;;
      esac
    done < <("$jq" -j --arg in "$archive/$dir/" '
               if .outcome == "skipped" then
                 if (.x | startswith($in)) then "S\(.x | ltrimstr($in))\u0000"
                 else "O\(.x) skipped: \(.reason)\u0000" end
               elif (.anomalies | length) > 0 then "D\(.x | ltrimstr($in))\u0000"
               else empty end' "$report")
    wait $! || { echo "$0: $report cannot be read as a report" >&2; result=1; }
  else
    echo "$0: no report $report: $archive/$dir was not converted or its run did not end" >&2
    result=1
  fi
  if [ -d "$out" ]; then
    while IFS= read -r path; do
      verified["$path"]=1
    done < <(find "$out" -maxdepth 1 -type f -name 'Y*' -print0 |
             xargs -0 -r "$ydump" --verify 2>/dev/null | sed -n 's/: verified: .*//p')
  fi
  for x in "$archive/$dir"/X*; do
    [ -f "$x" ] || continue
    name=${x##*/}
    seen["$name"]=1
    path="$out/Y${name:1}"
    # ydump escapes a name with control characters or bytes that are not
    # UTF-8 in its lines: such a file, not found among them, alone.
    if [ -z "${verified["$path"]:-}" ] && [ -f "$path" ] &&
       "$ydump" --verify "$path" > /dev/null 2>&1; then
      verified["$path"]=1
    fi
    if [ -n "${skipped["$name"]:-}" ] || [ -z "${verified["$path"]:-}" ]; then
      echo "FAILED $dir/$name"
      result=1
    elif [ -n "${damaged["$name"]:-}" ]; then
      echo "DAMAGED $dir/$name"
      result=1
    fi
  done
  # What the report names that is no regular file here as it spells it: a
  # link that leads nowhere, a name that is not UTF-8.
  for name in "${!skipped[@]}"; do
    [ -n "${seen["$name"]:-}" ] || { echo "FAILED $dir/$name"; result=1; }
  done
  for name in "${!damaged[@]}"; do
    [ -n "${seen["$name"]:-}" ] || { echo "DAMAGED $dir/$name"; result=1; }
  done
  return "$result"
}

directories=$(list_directories)

if [ -n "$check_only" ]; then
  failed=0
  while IFS= read -r dir; do
    [ -n "$dir" ] || continue
    check_directory "$dir" || failed=1
  done <<< "$directories"
  exit "$failed"
fi

if [ -n "$dry_tasks" ]; then
  for ((task = 0; task < dry_tasks; task++)); do
    slice "$task" "$dry_tasks" "$directories" | sed "s|^|task $task: |"
  done
  exit 0
fi

task=${SLURM_ARRAY_TASK_ID:?not an array task: submit with sbatch --array=0-N, or use --dry-run}
if [ -n "${QUORVALE_SLICES:-}" ]; then
  slices=$QUORVALE_SLICES
  case $slices in *[!0-9]* | 0) echo "$0: QUORVALE_SLICES must be a positive number" >&2; exit 2 ;; esac
else
  # Without an explicit count the IDs must be 0..COUNT-1.
  slices=${SLURM_ARRAY_TASK_COUNT:-$((SLURM_ARRAY_TASK_MAX + 1))}
  if [ "${SLURM_ARRAY_TASK_MIN:-0}" != 0 ] || [ "$((SLURM_ARRAY_TASK_MAX + 1))" != "$slices" ]; then
    echo "$0: array IDs ${SLURM_ARRAY_TASK_MIN:-?}..$SLURM_ARRAY_TASK_MAX are not 0..N-1:" \
         "set QUORVALE_SLICES to the number of slices" >&2
    exit 2
  fi
fi
if [ "$task" -ge "$slices" ]; then
  echo "$0: task $task is beyond the $slices slices" >&2
  exit 2
fi

failed=0
while IFS= read -r dir; do
  [ -n "$dir" ] || continue
  out="$output/$dir"
  mkdir -p "$out"
  rm -f "$out/quorvale.jsonl"
  echo "$(date -u +%FT%TZ) task $task: $archive/$dir -> $out/"
  # quorvale's exit code is 0 whatever became of single files (1 only for a
  # command-line failure, an output directory it cannot write into or a
  # report it cannot write); the check below is what tells.
  if ! "$quorvale" -i "$archive/$dir/X*" -o "$out/" --report "$out/quorvale.jsonl" \
       > "$out/quorvale.log" 2>&1; then
    echo "quorvale failed on $archive/$dir (see $out/quorvale.log)" >&2
  fi
  check_directory "$dir" || failed=1
done < <(slice "$task" "$slices" "$directories")
exit "$failed"

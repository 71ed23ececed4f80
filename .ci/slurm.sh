#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI: the Slurm array script of docs/scale.md on a real one-node Slurm
# cluster. Writes a minimal slurm.conf (this machine as the only node, no
# cgroups), starts munged, slurmctld and slurmd on private sockets, ports and
# directories, submits the array over a generated archive with one damaged
# X-file, and checks that the Y files are those of a direct quorvale run,
# that the damaged file is reported, that the tasks' reports, joined, list
# it with its failed checks and add up to their summary lines; the repaired
# file, its directory run again as the recipe says, is reported no more.
# Everything started here is stopped on every way out.
# Usage: .ci/slurm.sh [BIN-DIRECTORY]   (default build/bin; built if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
begin=$(date +%s)
root=$PWD
. .ci/programs.sh
. .ci/reports.sh
ci_programs "${1:-}"
array_script=$root/tools/slurm/quorvale-array.sh
for program in munged slurmctld slurmd sbatch jq; do
  command -v "$program" > /dev/null ||
    { echo "slurm: $program is missing (apt-get install slurm-wlm munge jq)" >&2; exit 1; }
done
if [ "$(id -u)" != 0 ]; then
  # The daemons run as this user; slurmd needs root to start jobs as others.
  exec sudo --preserve-env=PATH "$0" "$bin"
fi

work=$(mktemp -d)
chmod 711 "$work"
pids=()
stop() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2> /dev/null || true
  done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP
fail() {
  echo "slurm: FAILED: $*" >&2
  for log in "$work"/*.log; do echo "== $log"; tail -n 20 "$log"; done >&2
  exit 1
}
# Waits until file $1 holds a process ID and records it for stop().
remember_pid() {
  for _ in $(seq 100); do
    if [ -s "$1" ]; then pids+=("$(cat "$1")"); return; fi
    sleep 0.1
  done
  fail "no pid file $1"
}

echo "== slurm: munged, slurmctld and slurmd"
mkdir -m 711 "$work/munge"
mkdir -m 700 "$work/state" "$work/spool"
head -c 128 /dev/urandom > "$work/munge/munge.key"
chmod 400 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --force --socket="$socket" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/munged.seed" \
  --log-file="$work/munged.log"
remember_pid "$work/munge/munged.pid"
: > "$work/plugstack.conf"
# Ports away from the defaults, so that a Slurm of the machine is not disturbed.
cat > "$work/slurm.conf" <<EOF
ClusterName=quorvaleci
SlurmctldHost=localhost
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
SlurmctldPort=16917
SlurmdPort=16918
AuthType=auth/munge
AuthInfo=socket=$socket
CredType=cred/munge
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
PlugStackConfig=$work/plugstack.conf
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=ci Nodes=localhost Default=YES MaxTime=10 State=UP
EOF
export SLURM_CONF=$work/slurm.conf
slurmctld -f "$SLURM_CONF" -i
remember_pid "$work/slurmctld.pid"
slurmd -f "$SLURM_CONF" -N localhost
remember_pid "$work/slurmd.pid"
for _ in $(seq 100); do
  [ "$(sinfo -h -o %t 2> /dev/null)" = idle ] && break
  sleep 0.2
done
[ "$(sinfo -h -o %t)" = idle ] || fail "the node did not come up: $(sinfo -h -o %t)"
sinfo

echo "== slurm: generating the archive"
ARCHIVE=$work/archive
mkdir -p "$ARCHIVE"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
for dir in AAA/2024.001 AAA/2024.002 "BB B/2024.001" CCC/2024.001 CCC/2024.002; do
  mkdir -p "$ARCHIVE/$dir"
  for i in 1 2 3 4; do
    xgen --signal noise --samples $((5000 * i)) --station "S$i" --rate 100 \
      "$ARCHIVE/$dir/X000$i" > /dev/null
  done
done
good=$work/X0003.good
cp "$ARCHIVE/CCC/2024.001/X0003" "$good"
# A flipped bit in the first XBlock's frames: the file converts, but the
# decoder reports the block.
"$python" -c 'import sys; f = open(sys.argv[1], "r+b"); f.seek(460); b = f.read(1)[0]; f.seek(460); f.write(bytes([b ^ 0x10]))' \
  "$ARCHIVE/CCC/2024.001/X0003"

# The Y files of a direct run, one quorvale per directory.
DIRECT=$work/direct
(cd "$ARCHIVE" && find . -type f -name 'X*' -printf '%h\n' | sed 's|^\./||' | LC_ALL=C sort -u) > "$work/dirs.txt"
while IFS= read -r dir; do
  mkdir -p "$DIRECT/$dir"
  quorvale -i "$ARCHIVE/$dir/X*" -o "$DIRECT/$dir/" > /dev/null 2>&1
done < "$work/dirs.txt"

# Submits a job with sbatch's arguments $@, waits for it and prints sbatch's
# exit code (for an array, the highest of its tasks').
submit() {
  local code=0
  (cd "$work" && sbatch --wait --quiet --output="$work/task-%A_%a.out" "$@") || code=$?
  echo "$code"
}

echo "== slurm: three array tasks over $(wc -l < "$work/dirs.txt") directories"
OUT=$work/ydata
code=$(submit --array=0-2 --export=ALL "$array_script" "$ARCHIVE" "$OUT")
cat "$work"/task-*.out
[ "$code" -ne 0 ] || fail "the job with a damaged X-file succeeded"
[ "$(ls "$work"/task-*.out | wc -l)" -eq 3 ] || fail "not three task outputs"
grep -h '^FAILED\|^DAMAGED' "$work"/task-*.out | diff - <(echo 'DAMAGED CCC/2024.001/X0003') ||
  fail "the damaged X-file was not reported alone"
diff -r -x quorvale.log -x quorvale.jsonl "$DIRECT" "$OUT" || fail "the array wrote other Y files than quorvale"
[ "$(find "$OUT" -type f -name 'Y*' | wc -l)" -eq 20 ] || fail "not 20 Y files"
[ "$(find "$OUT" -name quorvale.jsonl | wc -l)" -eq "$(wc -l < "$work/dirs.txt")" ] ||
  fail "not one report per directory"
ci_reports "$OUT" | jq -r 'select(.outcome != "converted" or .anomalies != []) | "\(.x): \([.anomalies[].kind] | unique | join(", "))"' |
  diff - <(echo "$ARCHIVE/CCC/2024.001/X0003: failed checks") || fail "the reports list other files"
ci_report_figures "$OUT" | tee "$work/figures.json"
diff "$work/figures.json" <(ci_summaries "$OUT") || fail "the reports do not add up to the summary lines"
jq -e '.converted == 20 and .failed_checks == 1 and .skipped == 0' "$work/figures.json" > /dev/null ||
  fail "the reports do not count 20 converted files, one with failed checks"
"$array_script" --check "$ARCHIVE" "$OUT" > "$work/redo.txt" && fail "the check missed the damage"
diff "$work/redo.txt" <(echo 'DAMAGED CCC/2024.001/X0003') || fail "the check listed other files"

echo "== slurm: the repaired X-file's directory again"
cp "$good" "$ARCHIVE/CCC/2024.001/X0003"
sed -E -n 's/^(FAILED|DAMAGED) //p' "$work/redo.txt" | sed 's|/[^/]*$||' | LC_ALL=C sort -u \
  > "$work/redo-dirs.txt"
rm "$work"/task-*.out
code=$(submit --array=0-0 --export=ALL,QUORVALE_DIRS="$work/redo-dirs.txt" \
  "$array_script" "$ARCHIVE" "$OUT")
cat "$work"/task-*.out
[ "$code" -eq 0 ] || fail "the re-run failed"
"$array_script" --check "$ARCHIVE" "$OUT" || fail "the repaired file is still reported"
ci_reports "$OUT" | jq -e -s 'length == 20 and all(.outcome == "converted" and .anomalies == [])' > /dev/null ||
  fail "the reports after the re-run list a skipped file or anomalies"
quorvale -i "$ARCHIVE/CCC/2024.001/X*" -o "$DIRECT/CCC/2024.001/" > /dev/null 2>&1
diff -r -x quorvale.log -x quorvale.jsonl "$DIRECT" "$OUT" || fail "the re-run wrote other Y files than quorvale"
echo "slurm: all checks passed in $(($(date +%s) - begin)) s"

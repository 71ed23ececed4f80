#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Kills re-runs of quorvale with SIGKILL at random moments while they replace
# finished Y files, then checks that every Y name holds the finished Y file
# from before or the new one (never a half-written file), and that a complete
# run afterwards leaves the new Y files and nothing else. Runs ended by
# SIGTERM or SIGINT leave no temporary at all, and two runs over the same Y
# names at once never show a Y name empty or missing; with and without
# --sync, whose Y files wait to be placed in groups.
#
# Usage: kill_test.sh BIN-DIRECTORY [EMULATOR...]   (with quorvale, xgen and
# ydump; a cross build's programs run through the emulator, e.g. qemu-aarch64,
# with fewer files, since every run is many times slower there)
set -euo pipefail

bin=$(cd "$1" && pwd)
shift
emulator=("$@")
run() {  # run PROGRAM ARGS...: one of the build's programs
  local program=$1
  shift
  "${emulator[@]}" "$bin/$program" "$@"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir old new y

files=16
if [ "${#emulator[@]}" -gt 0 ]; then files=4; fi
run xgen --samples 400000 --seed 1 old/X0 >/dev/null
run xgen --samples 400000 --seed 2 new/X0 >/dev/null
for i in $(seq 1 "$files"); do
  cp old/X0 "old/X$i"
  cp new/X0 "new/X$i"
done
rm old/X0 new/X0

run quorvale -i "old/X*" -o y >/dev/null
old_sum=$(sha256sum < y/Y1 | cut -d' ' -f1)
run quorvale -i "new/X1" -o "$work" >/dev/null
new_sum=$(sha256sum < Y1 | cut -d' ' -f1)
rm Y1
[ "$old_sum" != "$new_sum" ] || { echo "kill_test: the two sets give the same Y file" >&2; exit 1; }

fail=0
check_names() {  # every Y name: the old or the new finished file
  local name sum
  for i in $(seq 1 "$files"); do
    name="y/Y$i"
    sum=$(sha256sum < "$name" | cut -d' ' -f1)
    if [ "$sum" != "$old_sum" ] && [ "$sum" != "$new_sum" ]; then
      echo "kill_test: $name is neither the finished Y file from before nor the new one" >&2
      run ydump --verify "$name" >&2 || true
      fail=1
    fi
  done
}

for round in $(seq 1 10); do
  # Alternate the inputs so that every round replaces finished Y files.
  if [ $((round % 2)) -eq 1 ]; then set_dir=new; else set_dir=old; fi
  # Every third round with --sync: Y files wait to be placed in groups.
  flags=()
  if [ $((round % 3)) -eq 0 ]; then flags=(--sync); fi
  # Started without the function, so that $! is the program itself.
  "${emulator[@]}" "$bin/quorvale" "${flags[@]}" -i "$set_dir/X*" -o y >/dev/null 2>&1 &
  pid=$!
  sleep "0.0$((RANDOM % 90 + 5))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check_names
done

temporaries() { find "$1" -name '.*.tmp' | wc -l; }

# A complete run afterwards: the new Y files, and no leftover of a killed run.
run quorvale -i "new/X*" -o y >/dev/null
for i in $(seq 1 "$files"); do
  sum=$(sha256sum < "y/Y$i" | cut -d' ' -f1)
  [ "$sum" = "$new_sum" ] || { echo "kill_test: y/Y$i is not the new Y file" >&2; fail=1; }
done
left=$(temporaries y)
if [ "$left" -ne 0 ]; then
  echo "kill_test: $left temporary files left after a complete run" >&2
  fail=1
fi

# Ended by a request to stop, with several files at once: the Y names as
# above, and no temporary left at all.
for round in $(seq 1 6); do
  if [ $((round % 2)) -eq 1 ]; then set_dir=old; else set_dir=new; fi
  if [ $((round % 3)) -eq 0 ]; then signal=INT; else signal=TERM; fi
  flags=()
  if [ "$round" -gt 3 ]; then flags=(--sync); fi
  "${emulator[@]}" "$bin/quorvale" "${flags[@]}" -j 2 -i "$set_dir/X*" -o y >/dev/null 2>&1 &
  pid=$!
  sleep "0.0$((RANDOM % 90 + 5))"
  kill -"$signal" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  check_names
  left=$(temporaries y)
  if [ "$left" -ne 0 ]; then
    echo "kill_test: $left temporary files left by a run ended by SIG$signal" >&2
    fail=1
  fi
done
"${emulator[@]}" "$bin/xgen" --samples 30000000 --seed 3 y/Xbig >/dev/null 2>&1 &
pid=$!
sleep 0.3
kill -TERM "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
left=$(temporaries y)
if [ "$left" -ne 0 ]; then
  echo "kill_test: xgen ended by SIGTERM left $left temporary files" >&2
  fail=1
fi

# Two runs over the same Y names at once (a batch task started again while
# it still runs): every Y name reads whole all the while.
run quorvale -i "old/X*" -o y >/dev/null
"${emulator[@]}" "$bin/quorvale" -i "new/X*" -o y >/dev/null 2>&1 &
first=$!
"${emulator[@]}" "$bin/quorvale" --sync -i "new/X*" -o y >/dev/null 2>&1 &
second=$!
while kill -0 "$first" 2>/dev/null || kill -0 "$second" 2>/dev/null; do
  for i in $(seq 1 "$files"); do
    if [ ! -s "y/Y$i" ]; then
      echo "kill_test: y/Y$i read empty or missing while two runs replaced it" >&2
      fail=1
    fi
  done
done
wait "$first" || { echo "kill_test: the first of two runs failed" >&2; fail=1; }
wait "$second" || { echo "kill_test: the second of two runs failed" >&2; fail=1; }
for i in $(seq 1 "$files"); do
  sum=$(sha256sum < "y/Y$i" | cut -d' ' -f1)
  [ "$sum" = "$new_sum" ] || { echo "kill_test: y/Y$i is not the new Y file" >&2; fail=1; }
done
left=$(temporaries y)
if [ "$left" -ne 0 ]; then
  echo "kill_test: two runs at once left $left temporary files" >&2
  fail=1
fi
[ "$fail" -eq 0 ] && echo "kill_test: passed"
exit "$fail"

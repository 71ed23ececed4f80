#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Converts the shipped examples and a generated batch with one build's xgen
# and quorvale and writes OUT_DIR/SHA256SUMS, the SHA-256 of every Y file
# (names relative to OUT_DIR, sorted). Builds for other platforms run their
# programs through the EMULATOR words (for example: qemu-s390x -L
# /usr/s390x-linux-gnu, or wine); their sums must equal the native build's.
#
# Usage: .ci/platform_outputs.sh BUILD_DIR OUT_DIR [EMULATOR...]
# Run from the repository root. The batch holds both byte orders ('I', 'M'
# and another code, which also means big-endian), every signal of xgen, and
# files of 0, 1, 7 and 81 XBlocks (more than 64, so the read-ahead thread
# runs), plus one file packed as densely as the signal allows. A third set
# checks the order of the search and shared Y names: its Y files and the
# run's lines (order.log, separators made '/') must agree too. Where the
# build has y2mseed, the examples' Y files are also written as miniSEED in
# Steim-1 (-e 10) and in the default encoding, and OUT_DIR/SHA256SUMS-mseed
# holds the SHA-256 of each .mseed file: those bytes must agree as well.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 BUILD_DIR OUT_DIR [EMULATOR...]" >&2
  exit 2
fi
root=$(pwd)
bin=$(cd "$1/bin" && pwd)
out=$2
shift 2
emulator=("$@")

exe=""
if [ -e "$bin/quorvale.exe" ]; then exe=".exe"; fi
xgen() { "${emulator[@]}" "$bin/xgen$exe" "$@" >/dev/null; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
rm -rf "$out/xexamples" "$out/xbatch" "$out/xorder" "$out/examples" "$out/batch" "$out/order" \
  "$out/order.log" "$out/SHA256SUMS" "$out/mseed" "$out/SHA256SUMS-mseed"
mkdir -p "$out/xexamples" "$out/xbatch" "$out/examples" "$out/batch" "$out/order"
cp "$root"/examples/xdata/X[0-9]* "$out/xexamples/"

# Relative paths only from here on: every platform's programs take them alike.
cd "$out"
signals="noise events fullrange constant steps"
for signal in $signals; do
  seed=7
  for order in I M; do
    # 500 samples a block fit every signal, so the counts give the XBlocks.
    for samples in 0 300 3500 40500; do
      xgen --signal "$signal" --samples "$samples" --seed "$seed" --order "$order" \
           --per-block 500 --station "${signal:0:5}" "xbatch/X-$signal-$order-$samples"
      seed=$((seed + 1))
    done
    xgen --signal "$signal" --samples 100000 --seed "$seed" --order "$order" \
         --rate 250 --start 2025-02-28T23:59:59.996 "xbatch/X-$signal-$order-dense"
  done
done
# Any byte-order code but 'I' means big-endian XBlocks: a copy with 'Q'.
cp "xbatch/X-noise-M-3500" "xbatch/X-noise-Q-3500"
printf 'Q' | dd of="xbatch/X-noise-Q-3500" bs=1 seek=128 conv=notrunc status=none

# Every X-file must be converted, with no XBlock that fails the decoder's
# checks: the program then says nothing on its own behalf. Each of its
# warnings and fatal messages (the decoder's included) starts with its name;
# the emulator's notes do not.
convert() {  # convert X-DIR Y-DIR
  local log="quorvale-$1.log"
  if ! "${emulator[@]}" "$bin/quorvale$exe" -i "$1/X*" -o "$2" >"$log" 2>&1 ||
     grep -q '^quorvale: ' "$log"; then
    cat "$log" >&2
    echo "$0: converting $1 failed" >&2
    exit 1
  fi
}
convert xexamples examples
convert xbatch batch

# Order and shared Y names. Each directory's entries are taken in byte
# order, depth first: a/X1, a/Z2, then a-b/X1, a-b/X2, then a.b/X1 (a sort
# of whole paths would put a-b/ and a.b/ first, since '-' and '.' sort before
# '/'). The first X-file of each Y name is converted; the later ones are
# refused with a warning, so which samples Y1 and Y2 hold shows the order.
seed=100
for name in a/X1 a/Z2 a-b/X1 a-b/X2 a.b/X1; do
  mkdir -p "xorder/${name%/*}"
  xgen --signal noise --samples 700 --seed "$seed" "xorder/$name"
  seed=$((seed + 1))
done
mkdir -p xorder/a/c  # a directory among the matches: passed over
log="quorvale-xorder.log"
"${emulator[@]}" "$bin/quorvale$exe" -i "xorder/*/*" -o order >"$log" 2>&1 || {
  cat "$log" >&2
  echo "$0: converting xorder failed" >&2
  exit 1
}
# The program's own lines, separators made '/', source positions dropped.
grep -E '^(quorvale: |Decompressing [^ ]+ into )' "$log" | tr '\\' / | sed 's/ \[[^]]*\]$//' > order.log
if [ "$(grep -c '^quorvale: WARNING: Y file order/Y[12] belongs to another X-file' order.log)" != 3 ]; then
  cat "$log" >&2
  echo "$0: xorder: three X-files should have been refused for their shared Y names" >&2
  exit 1
fi

xfiles=$(find xexamples xbatch -type f | wc -l)
yfiles=$(find examples batch -type f | wc -l)
if [ "$xfiles" != "$yfiles" ]; then
  echo "$0: $xfiles X-files but $yfiles Y files" >&2
  exit 1
fi
find examples batch order order.log -type f | LC_ALL=C sort | xargs sha256sum > SHA256SUMS.new
mv SHA256SUMS.new SHA256SUMS
echo "$out/SHA256SUMS: $yfiles Y files"

# miniSEED of the examples, one run per encoding: every Y file given
# converted, and nothing said by y2mseed (an emulator's notes do not count).
mseed() {  # mseed NAME ARG...: y2mseed -d mseed/NAME ARG...
  local dir="mseed/$1" log="y2mseed-$1.log" arg files=0
  shift
  mkdir -p "$dir"
  for arg in "$@"; do [ ! -f "$arg" ] || files=$((files + 1)); done
  if ! "${emulator[@]}" "$bin/y2mseed$exe" -d "$dir" "$@" >"$log" 2>&1 ||
     grep -q '^y2mseed: ' "$log" || [ "$(find "$dir" -type f | wc -l)" != "$files" ]; then
    cat "$log" >&2
    echo "$0: y2mseed -d $dir $* failed" >&2
    exit 1
  fi
}
if [ -e "$bin/y2mseed$exe" ]; then
  mseed steim1 -e 10 examples/Y*
  # Without -e: Steim-2. Y0004 (the full-range signal) is left out, as its
  # differences exceed Steim-2's 30 bits: y2mseed would write it in Steim-1,
  # as the run above does, with a note.
  mseed default examples/Y0001 examples/Y0002 examples/Y0003
  find mseed -type f | LC_ALL=C sort | xargs sha256sum > SHA256SUMS-mseed.new
  mv SHA256SUMS-mseed.new SHA256SUMS-mseed
  echo "$out/SHA256SUMS-mseed: $(wc -l < SHA256SUMS-mseed) miniSEED files"
fi

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The license's SPDX identifier in the first lines of every tracked source
# file, in that file's comment syntax.
#
#   .ci/spdx.sh --check   list the source files without it; fail if there are any
#   .ci/spdx.sh --apply   add it to those files (after a #! line, an XML
#                         declaration or a man page's title line)
#
# Source files: C and C++ (*.c *.cpp *.h *.h.in *.rc.in), Python, shell,
# CMake (*.cmake *.cmake.in CMakeLists.txt), TOML, scdoc man pages, XML
# manifests, and scripts without a suffix that start with #!. Data (the fuzz
# corpora, the example X-files, images), documentation (*.md), JSON (which has
# no comments), LICENSE and the Debian copyright file are left alone.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly id='SPDX-License-Identifier: Apache-2.0'
readonly lines_searched=5

usage() {
  echo "usage: $0 --check | --apply" >&2
  exit 2
}

# The comment style of a tracked file, or nothing when it carries no header.
style_of() {
  local path=$1
  case "$path" in
    fuzz/corpus/* | examples/xdata/X*) ;;
    *.c) echo c ;;
    *.cpp | *.h | *.h.in | *.rc.in) echo cpp ;;
    *.py | *.sh | *.cmake | *.cmake.in | CMakeLists.txt | */CMakeLists.txt | *.toml) echo hash ;;
    *.scd) echo scd ;;
    *.manifest) echo xml ;;
    *)
      local name=${path##*/}
      if [[ $name != *.* ]] && head -c 2 "$path" | grep -q '^#!'; then echo hash; fi
      ;;
  esac
}

has_id() {
  head -n "$lines_searched" "$1" | grep -qF "$id"
}

# Writes the file again with the identifier's line after its first line when
# that line must stay first, else before everything. The file keeps its mode
# and its inode.
apply_to() {
  local path=$1 style=$2 line first
  case "$style" in
    c) line="/* $id */" ;;
    cpp) line="// $id" ;;
    hash) line="# $id" ;;
    scd) line="; $id" ;;
    xml) line="<!-- $id -->" ;;
  esac
  first=$(head -n 1 "$path")
  local keep_first=0
  case "$style" in
    hash) [[ $first == '#!'* ]] && keep_first=1 ;;
    xml) [[ $first == '<?xml'* ]] && keep_first=1 ;;
    scd) keep_first=1 ;;  # scdoc wants the title line first
  esac
  local tmp
  tmp=$(mktemp)
  if [ "$keep_first" = 1 ]; then
    { head -n 1 "$path"; printf '%s\n' "$line"; tail -n +2 "$path"; } >"$tmp"
  else
    { printf '%s\n' "$line"; cat "$path"; } >"$tmp"
  fi
  cat "$tmp" >"$path"
  rm -f "$tmp"
}

# The whole run is one function, read before it starts: --apply may rewrite
# this very file, which bash would otherwise go on reading as it runs.
main() {
  [ $# -eq 1 ] || usage
  local mode=$1 path style
  case "$mode" in --check | --apply) ;; *) usage ;; esac

  local -a missing=()
  while IFS= read -r -d '' path; do
    [ -f "$path" ] && [ ! -L "$path" ] || continue
    style=$(style_of "$path")
    [ -n "$style" ] || continue
    has_id "$path" && continue
    if [ "$mode" = --apply ]; then
      apply_to "$path" "$style"
      echo "spdx: added to $path"
    else
      missing+=("$path")
    fi
  done < <(git ls-files -z)

  if [ "${#missing[@]}" -gt 0 ]; then
    for path in "${missing[@]}"; do
      echo "spdx: no \"$id\" in the first $lines_searched lines of $path" >&2
    done
    echo "spdx: ${#missing[@]} files lack the identifier; add it with $0 --apply" >&2
    exit 1
  fi
  echo "spdx: every source file carries $id"
}

main "$@"; exit

#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# CI stage: one code format. Fails when a tracked C or C++ file differs from
# what clang-format makes of it (the repository's .clang-format), when a
# source file lacks its SPDX line (.ci/spdx.sh --check), or when black or
# flake8 object to the Python code (settings in python/pyproject.toml and
# python/.flake8). Every check runs, and each one's complaints are printed.
#
# Format the tree: clang-format -i $(git ls-files '*.c' '*.cpp' '*.h') and
# black --config python/pyproject.toml python bench tests/docs
set -uo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
failed=()

echo "== format: C and C++ ($($CLANG_FORMAT --version))"
if ! git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 "$CLANG_FORMAT" --dry-run -Werror; then
  failed+=(clang-format)
fi

echo "== format: SPDX identifiers"
.ci/spdx.sh --check || failed+=(spdx)

echo "== format: Python (black $(black --version | head -n 1 | awk '{print $2}'), flake8)"
black --config python/pyproject.toml --check --diff --quiet python bench tests/docs || failed+=(black)
flake8 --config python/.flake8 python bench tests/docs || failed+=(flake8)

if [ "${#failed[@]}" -gt 0 ]; then
  echo "format: failed: ${failed[*]} ($((SECONDS - start)) s)" >&2
  exit 1
fi
echo "== format passed in $((SECONDS - start)) s"

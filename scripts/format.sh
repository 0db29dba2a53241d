#!/bin/bash
# Formats the native sources; with --check, only reports what is not formatted.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- 'src/*.cpp' 'src/*.h' \
  'tests/native/*.cpp' 'tests/native/*.h' 'tests/helpers/*.cpp' 'tests/helpers/*.h' \
  'tests/fuzz/*.cpp' 'tools/*.cpp' 'bench/*.cpp')
[ ${#files[@]} -gt 0 ] || exit 0
if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run --Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi

#!/bin/bash
# Builds Tevra and runs every test: native, page and end-to-end, plus the format and lint checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

screen=(-s "-screen 0 1920x1080x24")

echo "== format"
scripts/format.sh --check

echo "== folder includes"
tools/folder_includes.py

echo "== clang-tidy (the program's and the tools' sources, with the headers they include)"
run-clang-tidy -p build -j "$(nproc)" -quiet "$PWD/(src|tools)/" >build/clang-tidy.log 2>&1 ||
  { grep -E "(warning|error):" build/clang-tidy.log; exit 1; }

echo "== native tests"
xvfb-run -a "${screen[@]}" ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== command fuzzing (a minute; longer by hand: build/tevra_command_fuzz --seconds N)"
build/tevra_command_fuzz --seconds 60

echo "== page tests and checks"
(cd web && npm test && npm run check && npm run lint)

echo "== end-to-end tests"
xvfb-run -a "${screen[@]}" node --test --test-concurrency=1 tests/e2e/

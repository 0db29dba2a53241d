#!/bin/bash
# Builds Tevra and runs every test: native, page and end-to-end, plus the format and lint checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

screen=(-s "-screen 0 1920x1080x24")

echo "== format"
scripts/format.sh --check

echo "== desktop entry (as desktop environments read it)"
desktop-file-validate config/linux/com.tevra.desktop.desktop

echo "== folder includes"
tools/folder_includes.py

echo "== page folders (layers are checked by the lint; this refuses a cycle between folders)"
node tools/page_folders.mjs

# clang-tidy takes minutes of processor time; it runs at the lowest priority beside the native and
# page tests, which leave processors idle much of the time, and is waited for after them.
echo "== clang-tidy started (the program's and the tools' sources, with the headers they include)"
nice -n 19 run-clang-tidy -p build -j "$(nproc)" -quiet "$PWD/(src|tools)/" >build/clang-tidy.log 2>&1 &
tidy=$!
trap 'kill "$tidy" 2>/dev/null || true' EXIT

echo "== native tests"
xvfb-run -a "${screen[@]}" ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== command fuzzing (a minute; longer by hand: build/tevra_command_fuzz --seconds N)"
build/tevra_command_fuzz --seconds 60

echo "== page tests and checks"
(cd web && npm test && npm run check && npm run lint)

echo "== cloud stand-in (its contract tests, with the real sign-in library)"
scripts/cloud-deps.sh
(cd cloud && npm test)

echo "== clang-tidy"
wait "$tidy" || { grep -E "(warning|error):" build/clang-tidy.log; exit 1; }
trap - EXIT

echo "== end-to-end tests (files side by side, each under its own X server)"
node tests/e2e/run.mjs

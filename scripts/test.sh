#!/bin/bash
# Builds Tevra and runs every test: native, page and end-to-end, plus the format and lint checks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

screen=(-s "-screen 0 1920x1080x24")

# Each stage's heading carries the minutes since the start, so a slow stage shows in the log.
started=$SECONDS
stage() { printf '== %s [%d:%02d]\n' "$1" $(((SECONDS - started) / 60)) $(((SECONDS - started) % 60)); }

stage "format"
scripts/format.sh --check

stage "desktop entry (as desktop environments read it)"
desktop-file-validate config/linux/com.tevra.desktop.desktop

stage "folder includes"
tools/folder_includes.py

stage "page folders (layers are checked by the lint; this refuses a cycle between folders)"
node tools/page_folders.mjs

# clang-tidy takes minutes of processor time; it runs at the lowest priority beside the native and
# page tests, which leave processors idle much of the time, and is waited for after them.
stage "clang-tidy started (the program's and the tools' sources, with the headers they include)"
nice -n 19 run-clang-tidy -p build -j "$(nproc)" -quiet "$PWD/(src|tools)/" >build/clang-tidy.log 2>&1 &
tidy=$!
trap 'kill "$tidy" 2>/dev/null || true' EXIT

stage "native tests"
xvfb-run -a "${screen[@]}" ctest --test-dir build --output-on-failure -j "$(nproc)"

# The fuzzer holds one processor for a minute; it runs beside the page tests and is waited for after.
stage "command fuzzing started (a minute; longer by hand: build/tevra_command_fuzz --seconds N)"
build/tevra_command_fuzz --seconds 60 >build/command-fuzz.log 2>&1 &
fuzz=$!
trap 'kill "$tidy" "$fuzz" 2>/dev/null || true' EXIT

stage "page tests and checks"
(cd web && npm test && npm run check && npm run lint)

stage "cloud stand-in (its contract tests, with the real sign-in library)"
scripts/cloud-deps.sh
(cd cloud && npm test)

stage "command fuzzing"
wait "$fuzz" || { cat build/command-fuzz.log; exit 1; }
tail -n 3 build/command-fuzz.log

stage "clang-tidy"
wait "$tidy" || { grep -E "(warning|error):" build/clang-tidy.log; exit 1; }
trap - EXIT

stage "end-to-end tests (files side by side, each under its own X server)"
node tests/e2e/run.mjs
stage "done"

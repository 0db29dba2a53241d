#!/bin/bash
# Start-up benchmark: the wall-clock time from starting the program to the first script of the
# page, over several runs, each with a fresh per-user profile. Prints every run, then the
# median, the minimum and the maximum.
#
#   bench/startup.sh [runs]        (from the repository root, after the build; default 7 runs)
#
# TEVRA_BINARY names another build of the program. Without a display the runs share one Xvfb
# server, so that starting the server is not counted.
set -euo pipefail
cd "$(dirname "$0")/.."

runs="${1:-7}"
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: bench/startup.sh [runs]" >&2
  exit 2
fi
binary="${TEVRA_BINARY:-$PWD/build/tevra}"
if [ ! -x "$binary" ]; then
  echo "bench/startup.sh: no program at $binary; build it first" >&2
  exit 1
fi

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

times=()
for ((run = 1; run <= runs; run++)); do
  profile="$scratch/run-$run"
  mkdir -p "$profile/config" "$profile/data" "$profile/cache" "$profile/state" "$profile/run"
  chmod 700 "$profile/run"
  start_ns="$(date +%s%N)"
  # With the probe set to "exit", the program prints "startup-probe <epoch ms>" once the page's
  # first script has run, and ends.
  output="$(
    XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data" \
      XDG_CACHE_HOME="$profile/cache" XDG_STATE_HOME="$profile/state" \
      XDG_RUNTIME_DIR="$profile/run" TEVRA_STARTUP_PROBE=exit \
      timeout 60 "$binary" 2>"$profile/stderr" || true
  )"
  probe="$(sed -n 's/^startup-probe \([0-9][0-9.]*\)$/\1/p' <<<"$output" | head -n 1)"
  if [ -z "$probe" ]; then
    echo "run $run: the page never reported its first script" >&2
    sed 's/^/  /' "$profile/stderr" >&2
    exit 1
  fi
  elapsed="$(awk -v probe="$probe" -v start="$start_ns" 'BEGIN { printf "%.1f", probe - start / 1e6 }')"
  times+=("$elapsed")
  printf 'run %d: %s ms\n' "$run" "$elapsed"
done

printf '%s\n' "${times[@]}" | sort -n | awk '
  { value[NR] = $1 }
  END {
    if (NR % 2) median = value[(NR + 1) / 2]
    else median = (value[NR / 2] + value[NR / 2 + 1]) / 2
    printf "start-up to first page script over %d runs: median %.1f ms, min %.1f ms, max %.1f ms\n",
      NR, median, value[1], value[NR]
  }'

#!/bin/bash
# Builds Tevra and starts it (under a virtual display when there is no display).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" build/tevra "$@"
fi
exec build/tevra "$@"

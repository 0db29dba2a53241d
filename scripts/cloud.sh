#!/bin/bash
# Starts the cloud stand-in on this machine (127.0.0.1:8787, data in $XDG_DATA_HOME/tevra-cloud/),
# installing its dependencies first. Options go to the service: --port N, --data DIR,
# --seed demo, --confirm-email, --test-controls, --web-origin URL; --help lists them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/cloud-deps.sh
exec node cloud/src/main.js "$@"

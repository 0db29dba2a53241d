#!/bin/bash
# Installs the cloud stand-in's pinned dependencies (npm ci in cloud/) when its lock file or the
# Node version changed since the last install: better-sqlite3 compiles from source here, which
# takes minutes, so an unchanged install is kept.
set -euo pipefail
cd "$(dirname "$0")/../cloud"

node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
  echo "The cloud stand-in needs Node 20 or newer; this is $(node --version 2>/dev/null || echo 'no Node')." >&2
  exit 1
fi

stamp=node_modules/.tevra-installed
wanted="$(sha256sum package-lock.json | cut -d' ' -f1) $(node -p 'process.versions.modules')"
if [ "$(cat "$stamp" 2>/dev/null || true)" != "$wanted" ]; then
  npm ci --no-audit --no-fund
  echo "$wanted" >"$stamp"
fi

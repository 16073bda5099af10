#!/usr/bin/env bash
# Installs the Node renderer client that renderer_cp_bench runs beside the renderer control
# point (upnp-mediarenderer-client from the npm registry) into this folder's node_modules.
# Needs node (scripts/install-deps.sh) and npm: a node build that lacks npm gets Debian's.
set -euo pipefail
cd "$(dirname "$0")"
if ! command -v npm >/dev/null 2>&1; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq npm
fi
npm install --no-audit --no-fund --loglevel=error

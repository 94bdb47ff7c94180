#!/usr/bin/env bash
# Builds Vantorel and starts it: the desktop program where a display is available, otherwise
# the stand-alone server on port 8765 with its data in ~/.local/share/Vantorel.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/vantorel
fi
export KESTREN_DATA="${KESTREN_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/Vantorel}"
# A first start gets the sample worlds, as the desktop program's first start does.
if [ ! -e "$KESTREN_DATA/data.json" ]; then
  mkdir -p "$KESTREN_DATA/worlds"
  cp build/share/vantorel/sample/data.json "$KESTREN_DATA/data.json"
  cp -n build/share/vantorel/sample/worlds/*.json "$KESTREN_DATA/worlds/"
  echo "Vantorel: サンプルの世界を $KESTREN_DATA に置きました"
fi
exec build/bin/vantorel-server

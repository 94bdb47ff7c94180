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
exec build/bin/vantorel-server

#!/usr/bin/env bash
# Retakes the README's picture of two adapters (docs/screenshot-adapters.png): the program
# under Xvfb in a lab with a second device network, searching on "All adapters". Needs root
# (the lab) and a build (build/).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--inside" ]; then
    # Its own X server: not the caller's platform (offscreen, wayland).
    exec env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/tests/e2e/app/adapter_screenshot \
        "$PWD/docs/screenshot-adapters.png"
fi
[ "$(id -u)" -eq 0 ] || { echo "adapter-screenshot: needs root for the lab" >&2; exit 1; }
cmake --build build --target adapter_screenshot devsim
QVL_DEVSIM=$PWD/build/tools/devsim/devsim scripts/lab.sh run --devices 4 \
    --second-network separate --devices2 3 -- "$PWD/scripts/adapter-screenshot.sh" --inside

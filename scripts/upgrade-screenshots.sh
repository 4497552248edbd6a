#!/usr/bin/env bash
# Retakes the README's pictures of the upgrade (docs/screenshot-upgrade-dialog.png and
# docs/screenshot-upgrade-run.png): the program under Xvfb in a lab of the demo fleet, the
# first device upgraded. Needs root (the lab) and a build (build/).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--inside" ]; then
    # Its own X server: not the caller's platform (offscreen, wayland).
    exec env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/tests/e2e/app/upgrade_screenshots \
        "$PWD/docs/screenshot-upgrade-dialog.png" "$PWD/docs/screenshot-upgrade-run.png"
fi
[ "$(id -u)" -eq 0 ] || { echo "upgrade-screenshots: needs root for the lab" >&2; exit 1; }
cmake --build build --target upgrade_screenshots devsim
QVL_DEVSIM=$PWD/build/tools/devsim/devsim scripts/lab.sh run --fleet scripts/demo-fleet.txt \
    --devsim-args "--reboot-ms 1000" -- "$PWD/scripts/upgrade-screenshots.sh" --inside

#!/usr/bin/env bash
# Fleet benchmarks of qvlctl in the network lab: a range search of a routed /22 holding 300
# devices against its bound (the queries at the stated rate plus the quiet wait), and
# provision against one device's apply in the same run: 16 devices one after another, then N
# (256 unless told) with --jobs 32 and --jobs N.
#
#   bench/fleet.sh [--build DIR] [--runs N] [--devices N] [--reboot-ms MS]
#
# DIR is the build directory (default: $QVL_BUILD_DIR, else build/ beside this folder); qvlctl
# and devsim are built there if missing. Needs root and ip(8), as the lab does.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${QVL_BUILD_DIR:-$root/build}
runs=5
devices=256
reboot_ms=3000
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --devices) devices=$2; shift 2 ;;
    --reboot-ms) reboot_ms=$2; shift 2 ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
qvlctl=$build/src/cli/qvlctl
devsim=$build/tools/devsim/devsim
if [ ! -x "$qvlctl" ] || [ ! -x "$devsim" ]; then
    [ -f "$build/CMakeCache.txt" ] || {
        echo "bench: no build in $build (cmake -S $root -B $build -G Ninja)" >&2
        exit 1
    }
    cmake --build "$build" --target qvlctl devsim
fi
# devsim quiet and without request history: its replies go out back to back, as a fleet's do.
QVL_DEVSIM=$devsim exec "$root/scripts/lab.sh" run --devices "$devices" \
    --devsim-args "--quiet --history 0 --reboot-ms $reboot_ms" \
    --routed-network --devices3 300 --devsim3-args "--quiet --history 0" \
    -- "$here/fleet_lab.sh" "$qvlctl" "$runs"

#!/usr/bin/env bash
# Runs the qvlctl apply --jobs benchmark in the network lab against a simulated fleet.
#
#   bench/cli_apply.sh [--build DIR] [--devices N] [--reboot-ms MS]
#
# DIR is the build directory (default: $QVL_BUILD_DIR, else build/ beside this folder); what is
# missing is built there. N devices default to 256, their restart to devsim's 3000 ms. Needs
# root and ip(8), as the lab does.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${QVL_BUILD_DIR:-$root/build}
devices=256
reboot=3000
while [ $# -gt 0 ]; do
    case $1 in
    --build | --devices | --reboot-ms)
        [ $# -ge 2 ] || { echo "bench: $1 needs a value" >&2; exit 2; }
        case $1 in
        --build) build=$2 ;;
        --devices) devices=$2 ;;
        *) reboot=$2 ;;
        esac
        shift 2
        ;;
    *)
        echo "bench: unknown argument '$1'" >&2
        exit 2
        ;;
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

QVL_DEVSIM=$devsim exec "$root/scripts/lab.sh" run --devices "$devices" \
    --devsim-args "--quiet --history 0 --reboot-ms $reboot" -- "$here/cli_apply_lab.sh" "$qvlctl"

#!/usr/bin/env bash
# Fleet upgrade benchmark: qvlctl upgrade of 16 devices in one run (--jobs 16) beside one
# device's upgrade, in the same lab run, clean and with 5 % loss on the firmware transfer.
#
#   bench/fleet_upgrade.sh [--build DIR] [--devices N] [--runs N] [--lossy-runs N]
#                          [--boot-retries N]
#
# DIR is the build directory (default: $QVL_BUILD_DIR, else build/ beside this folder); qvlctl
# and devsim are built there if missing. Needs root, as the lab does.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${QVL_BUILD_DIR:-$root/build}
devices=16
# devsim's boot loader resends its ACK every second, by default 5 times before it gives up: under
# loss it then gives up before the run's third resend of a block (7 s after the first), about once
# in a thousand blocks at 5 %. 12 keeps it waiting past that, so the figures measure the run, not
# that give-up (see README.md).
boot_retries=12
args=()
while [ $# -gt 0 ]; do
    case $1 in
    --build) build=$2; shift 2 ;;
    --devices) devices=$2; args+=(--devices "$2"); shift 2 ;;
    --boot-retries) boot_retries=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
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

# A short reboot after each image, so that the rounds follow each other quickly.
QVL_DEVSIM=$devsim exec "$root/scripts/lab.sh" run --devices "$devices" \
    --devsim-args "--reboot-ms 500 --tftp-retries $boot_retries --quiet" -- \
    "$here/fleet_upgrade_lab.sh" "$qvlctl" "${args[@]}"

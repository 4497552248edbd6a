#!/usr/bin/env bash
# Runs the qvlctl search benchmark in the network lab against a large simulated fleet.
#
#   bench/cli_search.sh [--build DIR] [--devices N] [--runs N] [--multicast]
#
# DIR is the build directory (default: $QVL_BUILD_DIR, else build/ beside this folder); what is
# missing is built there. N devices default to 1000. Needs root and ip(8), as the lab does.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${QVL_BUILD_DIR:-$root/build}
devices=1000
args=()
while [ $# -gt 0 ]; do
    case $1 in
    --build | --devices)
        [ $# -ge 2 ] || { echo "bench: $1 needs a value" >&2; exit 2; }
        if [ "$1" = --build ]; then build=$2; else devices=$2; fi
        shift 2
        ;;
    *)
        args+=("$1")
        shift
        ;;
    esac
done

bench=$build/bench/qvl_bench_cli_search
qvlctl=$build/src/cli/qvlctl
devsim=$build/tools/devsim/devsim
if [ ! -x "$bench" ] || [ ! -x "$qvlctl" ] || [ ! -x "$devsim" ]; then
    [ -f "$build/CMakeCache.txt" ] || {
        echo "bench: no build in $build (cmake -S $root -B $build -G Ninja)" >&2
        exit 1
    }
    cmake --build "$build" --target qvl_bench_cli_search qvlctl devsim
fi

# devsim quiet and without request history: its replies go out back to back, as a fleet's do.
QVL_DEVSIM=$devsim exec "$root/scripts/lab.sh" run --devices "$devices" \
    --devsim-args "--quiet --history 0" -- "$bench" "$qvlctl" "${args[@]}"

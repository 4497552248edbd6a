#!/usr/bin/env bash
# Runs the search benchmark in the network lab against 256 simulated devices.
#
#   bench/run.sh [--build DIR] [--x] [--runs N] [--startup-runs N] [--search-period P]
#                [--method broadcast|multicast]
#
# DIR is the build directory (default: $QVL_BUILD_DIR, else build/ beside this folder); the
# benchmark is built there if it is missing. Without --x every window is offscreen; with --x
# the benchmark runs under an Xvfb of its own inside the lab (bench/with_xvfb.sh). Needs root
# and ip(8), as the lab does.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${QVL_BUILD_DIR:-$root/build}
with_x=0
args=()
while [ $# -gt 0 ]; do
    case $1 in
    --build)
        [ $# -ge 2 ] || { echo "bench: --build needs a directory" >&2; exit 2; }
        build=$2
        shift 2
        ;;
    --x)
        with_x=1
        args+=(--x)
        shift
        ;;
    *)
        args+=("$1")
        shift
        ;;
    esac
done

bench=$build/bench/qvl_bench_search
devsim=$build/tools/devsim/devsim
if [ ! -x "$bench" ] || [ ! -x "$devsim" ]; then
    [ -f "$build/CMakeCache.txt" ] || {
        echo "bench: no build in $build (cmake -S $root -B $build -G Ninja)" >&2
        exit 1
    }
    cmake --build "$build" --target qvl_bench_search devsim
fi

cmd=("$bench" "${args[@]}")
[ $with_x = 1 ] && cmd=("$here/with_xvfb.sh" "${cmd[@]}")
# devsim quiet and without request history: its replies go out back to back, as a fleet's do.
QVL_DEVSIM=$devsim exec "$root/scripts/lab.sh" run --devices 256 \
    --devsim-args "--quiet --history 0" -- "${cmd[@]}"

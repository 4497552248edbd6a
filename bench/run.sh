#!/usr/bin/env bash
# Runs the search benchmark in the network lab against 256 simulated devices.
#
#   bench/run.sh [--build DIR] [--runs N] [--search-period P] [--method broadcast|multicast]
#
# DIR is the build directory (default: $QVL_BUILD_DIR, else build/ beside this folder); the
# benchmark is built there if it is missing. Needs root and ip(8), as the lab does.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$here")
build=${QVL_BUILD_DIR:-$root/build}
if [ $# -ge 2 ] && [ "$1" = --build ]; then
    build=$2
    shift 2
fi

bench=$build/bench/qvl_bench_search
devsim=$build/tools/devsim/devsim
if [ ! -x "$bench" ] || [ ! -x "$devsim" ]; then
    [ -f "$build/CMakeCache.txt" ] || {
        echo "bench: no build in $build (cmake -S $root -B $build -G Ninja)" >&2
        exit 1
    }
    cmake --build "$build" --target qvl_bench_search devsim
fi

# devsim quiet and without request history: its replies go out back to back, as a fleet's do.
QVL_DEVSIM=$devsim QT_QPA_PLATFORM=offscreen exec "$root/scripts/lab.sh" run --devices 256 \
    --devsim-args "--quiet --history 0" -- "$bench" "$@"

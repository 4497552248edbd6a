#!/usr/bin/env bash
# Installs what is missing, builds QVL and runs every test: the unit and window tests, the
# network-lab tests (as root), then the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and a short fuzzing run of every parser of outside input.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
jobs=$(nproc)
status=0

run_suite() {
    local dir=$1 type=$2 sanitize=$3
    echo "=== build $dir ($type, sanitizers $sanitize)"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DQVL_SANITIZE="$sanitize" >/dev/null
    cmake --build "$dir" -j "$jobs"
    echo "=== test $dir"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600) || status=1
}

run_suite build RelWithDebInfo OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-asan Debug ON

# The parsers of outside input under libFuzzer, a short run each.
echo "=== build build-fuzz (clang, libFuzzer)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVL_FUZZ=ON \
    -DQVL_BUILD_TESTS=OFF -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz -j "$jobs"
echo "=== test build-fuzz"
(cd build-fuzz && ctest --output-on-failure -L fuzz -j "$jobs") || status=1

if [ $status -ne 0 ]; then
    echo "Some tests failed." >&2
fi
exit $status

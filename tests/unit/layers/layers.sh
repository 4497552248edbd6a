#!/usr/bin/env bash
# The layers of src/: nothing below app/ includes app/, the pure layers include no Qt, setup/
# and upgrade/ are libraries of their own below app/, and src/CMakeLists.txt names no single
# file as a special case.
#
#   layers.sh SOURCE_DIR BUILD_DIR
set -uo pipefail

src=$1/src
build=$2
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

for layer in platform protocol net controls dialogs res setup upgrade ops; do
    [ -d "$src/$layer" ] || continue
    hits=$(grep -rnE '^\s*#\s*include\s*"app/' "$src/$layer" 2>/dev/null)
    [ -z "$hits" ] || fail "$layer/ includes app/:"$'\n'"$hits"
done
for layer in protocol upgrade/engine; do
    [ -d "$src/$layer" ] || continue
    hits=$(grep -rnE '^\s*#\s*include\s*<Q' "$src/$layer" 2>/dev/null)
    [ -z "$hits" ] || fail "$layer/ includes Qt:"$'\n'"$hits"
done
# The sockets and the command line stand on the platform's Core part alone (no Widgets).
core='platform/(async_socket|host_address|notice|file_io|command)\.h"'
for layer in net cli ops; do
    [ -d "$src/$layer" ] || continue
    hits=$(grep -rnE '^\s*#\s*include\s*"platform/' "$src/$layer" | grep -vE "$core")
    [ -z "$hits" ] || fail "$layer/ includes the platform's Widgets part:"$'\n'"$hits"
done
for lib in setup upgrade; do
    grep -q "add_library(qvl_$lib " "$src/CMakeLists.txt" || fail "no qvl_$lib library"
    if ls "$src/$lib"/*.cpp >/dev/null 2>&1; then
        [ -e "$build/src/libqvl_$lib.a" ] || fail "$lib/ has sources but no libqvl_$lib.a"
    fi
done
hits=$(grep -nE '\.(cpp|h)\b' "$src/CMakeLists.txt" | grep -vE 'GLOB|FILTER|main\\\.cpp|app/main\.cpp|qrc')
[ -z "$hits" ] || fail "src/CMakeLists.txt names single files:"$'\n'"$hits"

[ $status -eq 0 ] && echo "layers: app/ on top, nothing below includes it"
exit $status

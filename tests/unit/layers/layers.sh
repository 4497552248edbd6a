#!/usr/bin/env bash
# The layers of src/: nothing below app/ includes app/, the pure layers include no Qt, the
# sockets, the command line and the firmware driver stand on the platform's Core part, and
# settings/, setup/ and upgrade/ are libraries of their own.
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

for layer in platform protocol net controls dialogs res settings setup upgrade; do
    [ -d "$src/$layer" ] || continue
    hits=$(grep -rnE '^\s*#\s*include\s*"app/' "$src/$layer" 2>/dev/null)
    [ -z "$hits" ] || fail "$layer/ includes app/:"$'\n'"$hits"
done
for layer in protocol settings upgrade/engine; do
    [ -d "$src/$layer" ] || continue
    hits=$(grep -rnE '^\s*#\s*include\s*<Q' "$src/$layer" 2>/dev/null)
    [ -z "$hits" ] || fail "$layer/ includes Qt:"$'\n'"$hits"
done
# The sockets and the command line stand on the platform's Core part alone (no Widgets).
core='platform/(async_socket|host_address|notice|file_io|command)\.h"'
for layer in net cli upgrade/driver; do
    [ -d "$src/$layer" ] || continue
    hits=$(grep -rnE '^\s*#\s*include\s*"platform/' "$src/$layer" | grep -vE "$core")
    [ -z "$hits" ] || fail "$layer/ includes the platform's Widgets part:"$'\n'"$hits"
done
for lib in settings setup upgrade; do
    grep -q "add_library(qvl_$lib " "$src/$lib/CMakeLists.txt" || fail "no qvl_$lib library"
    [ -e "$build/src/$lib/libqvl_$lib.a" ] || fail "$lib/ has sources but no libqvl_$lib.a"
done

[ $status -eq 0 ] && echo "layers: app/ on top, nothing below includes it"
exit $status

#!/usr/bin/env bash
# layers.sh refuses a map that breaks the layering: CMake's graph of this tree with one link
# added or taken away, or a file moved between targets, each with the failure it must name.
#
#   layers_test.sh SOURCE_DIR BUILD_DIR [GENERATOR]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$1" && pwd)
work=$2/layers-test
rm -rf "$work"
mkdir -p "$work"
if ! out=$("$here/layers.sh" "$root" "$work" "${3:-}"); then
    echo "FAIL: the tree itself fails:"$'\n'"$out"
    exit 1
fi
status=0

link() { echo "    \"x\" -> \"y\"  // $1 -> $2" >>"$map/qvl.dot"; }
unlink() { sed -i "\|// $1 -> $2\$|d" "$map/qvl.dot"; }
sources() { echo "$map/layers/$1.sources"; }

# Each case: the edit, then what the failure must say (one or more lines).
edit() {
    case $1 in
    app_below) link qvl_setup qvl_core ;;
    qt_in_pure) link qvl_settings Qt6::Core ;;
    widgets_under_sockets) link qvl_net qvl_platform ;;
    widgets_under_driver) link qvl_firmware_driver Qt6::Widgets ;;
    include_not_linked) unlink qvl_setup qvl_settings ;;
    folder_not_in_table) printf '%s\n' "$root/src/extra" >"$(sources qvl_extra)" ;;
    file_in_two) cp "$(sources qvl_settings)" "$(sources qvl_settings2)" ;;
    file_in_none) sed -i '\|settings_file\.h$|d' "$(sources qvl_settings)" ;;
    esac
}
cases=(
    "app_below|qvl_setup may not link qvl_core|qvl_setup depends on app/ (qvl_core)"
    "qt_in_pure|qvl_settings is pure but links Qt6::Core"
    "widgets_under_sockets|qvl_net may not link qvl_platform|qvl_net is Qt Core only but links Qt6::Gui Qt6::Widgets"
    "widgets_under_driver|qvl_firmware_driver is Qt Core only but links Qt6::Gui Qt6::Widgets"
    "include_not_linked|src/setup/settings_procedures.cpp includes settings/settings_file.h (qvl_settings), which qvl_setup does not link"
    "folder_not_in_table|qvl_extra (src/?) is not in the layer table"
    "file_in_two|settings/settings_file.cpp is in two targets|qvl_settings2 (src/settings) is not in the layer table"
    "file_in_none|settings/settings_file.h belongs to no target"
)
for entry in "${cases[@]}"; do
    IFS='|' read -ra parts <<<"$entry"
    name=${parts[0]}
    map=$work/$name
    cp -r "$work/layers-map" "$map"
    edit "$name"
    out=$("$here/layers.sh" --check "$root" "$map")
    rc=$?
    if [ $rc -ne 1 ]; then
        echo "FAIL: $name: layers.sh exited $rc, not 1:"$'\n'"$out"
        status=1
        continue
    fi
    for want in "${parts[@]:1}"; do
        grep -qF "FAIL: $want" <<<"$out" || {
            echo "FAIL: $name: no \"$want\" in:"$'\n'"$out"
            status=1
        }
    done
done
[ $status -eq 0 ] && echo "layers_test: ${#cases[@]} broken maps refused, each for its reason"
exit $status

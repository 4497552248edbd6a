#!/usr/bin/env bash
# The layers of src/, read from CMake's own graph (cmake --graphviz) and its list of each
# target's sources: one library per folder, each link between them one the table below
# allows, nothing below app/ depending on app/, the pure layers free of Qt, the command line's
# layers free of Qt Widgets, and every file including only headers of what its library links.
#
#   layers.sh SOURCE_DIR BUILD_DIR [GENERATOR]
#                                       configure SOURCE_DIR afresh in BUILD_DIR/layers-map
#                                       (configure only, nothing built; with the build's own
#                                       generator, which is installed) and check it
#   layers.sh --check SOURCE_DIR MAP    check a map written before: MAP/qvl.dot, MAP/layers/
set -uo pipefail

if [ "${1:-}" = "--check" ]; then
    [ $# -eq 3 ] || { echo "usage: layers.sh --check SOURCE_DIR MAP" >&2; exit 2; }
    root=$(cd "$2" && pwd)
    map=$3
else
    [ $# -eq 2 ] || [ $# -eq 3 ] ||
        { echo "usage: layers.sh SOURCE_DIR BUILD_DIR [GENERATOR]" >&2; exit 2; }
    root=$(cd "$1" && pwd)
    map=$2/layers-map
    generator=()
    [ -n "${3:-}" ] && generator=(-G "$3")
    rm -rf "$map"
    if ! log=$(cmake -S "$root" -B "$map" "${generator[@]}" -DQVL_BUILD_TESTS=OFF \
        -DQVL_LAYER_MAP=ON --graphviz="$map/qvl.dot" 2>&1); then
        echo "FAIL: cmake could not configure $root:"$'\n'"$log"
        exit 1
    fi
fi
src=$root/src
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# The libraries of src/ each may link directly. A library of src/ missing here fails: a new
# folder takes its place in the map deliberately.
declare -A allowed=(
    [qvl_protocol]=""
    [qvl_platform_core]="qvl_protocol"
    [qvl_platform]="qvl_platform_core qvl_protocol"
    [qvl_net]="qvl_platform_core qvl_protocol"
    [qvl_settings]="qvl_protocol"
    [qvl_firmware]="qvl_protocol"
    [qvl_firmware_driver]="qvl_firmware qvl_platform_core qvl_protocol"
    [qvl_ops]="qvl_net qvl_settings qvl_firmware_driver qvl_firmware qvl_platform_core qvl_protocol"
    [qvl_cli]="qvl_ops qvl_net qvl_settings qvl_firmware_driver qvl_firmware qvl_platform_core
               qvl_protocol"
    [qvlctl]="qvl_cli"
    [qvl_res]="qvl_platform qvl_platform_core qvl_protocol"
    [qvl_controls]="qvl_platform qvl_platform_core qvl_protocol"
    [qvl_dialogs]="qvl_res qvl_platform qvl_platform_core qvl_protocol"
    [qvl_setup]="qvl_ops qvl_settings qvl_dialogs qvl_res qvl_net qvl_platform qvl_platform_core
                 qvl_protocol"
    [qvl_upgrade]="qvl_ops qvl_firmware_driver qvl_firmware qvl_dialogs qvl_res qvl_platform
                   qvl_platform_core qvl_protocol"
    [qvl_core]="qvl_setup qvl_upgrade qvl_ops qvl_firmware_driver qvl_firmware qvl_settings
                qvl_dialogs qvl_controls qvl_res qvl_net qvl_platform qvl_platform_core
                qvl_protocol"
    [qvl]="qvl_core"
)
# No Qt at all (devsim is the devices' side, pure C++ + POSIX like them).
pure="qvl_protocol qvl_settings qvl_firmware devsim_core devsim"
# Qt Core only: they run without a display.
core_only="qvl_platform_core qvl_net qvl_firmware_driver qvl_ops qvl_cli qvlctl"

dot=$map/qvl.dot
[ -s "$dot" ] || { echo "FAIL: no graph at $dot"; exit 1; }
[ -d "$map/layers" ] || { echo "FAIL: no target sources at $map/layers"; exit 1; }

# The links: the graph names both ends in a comment on each edge line. Qt's moc and rcc are
# build tools, not links.
declare -A adj=()
while read -r from to; do
    case $to in Qt6::moc | Qt6::rcc | Qt6::uic) continue ;; esac
    adj[$from]+=" $to"
done < <(sed -nE 's|^.*->.*// (.+) -> (.+)$|\1 \2|p' "$dot")

in_list() {
    local word
    for word in $2; do
        [ "$word" = "$1" ] && return 0
    done
    return 1
}

# Everything a target reaches through its links, one name a line.
reach() {
    local -A seen=()
    local queue=("$1") node next
    while [ ${#queue[@]} -gt 0 ]; do
        node=${queue[0]}
        queue=("${queue[@]:1}")
        for next in ${adj[$node]:-}; do
            [ -n "${seen[$next]:-}" ] && continue
            seen[$next]=1
            queue+=("$next")
        done
    done
    printf '%s\n' "${!seen[@]}"
}

# The targets and their files; only files under src/ count for the folder map.
declare -A owner=() folder=()
src_targets=()
for list in "$map"/layers/*.sources; do
    target=$(basename "$list" .sources)
    dir=$(head -n 1 "$list")
    case $dir/ in "$src"/*) src_targets+=("$target") ;; *) continue ;; esac
    while read -r file; do
        [ -n "$file" ] || continue
        case $file in /*) ;; *) file=$dir/$file ;; esac
        case $file in "$src"/*.cpp | "$src"/*.h) ;; *) continue ;; esac
        rel=${file#"$src"/}
        if [ -n "${owner[$rel]:-}" ]; then
            fail "$rel is in two targets: ${owner[$rel]} and $target"
        fi
        owner[$rel]=$target
        # A folder's own subfolders without a CMakeLists.txt of their own are part of it.
        sub=$(dirname "$file")
        case $sub/ in
        "$dir"/) ;;
        "$dir"/*) [ ! -e "$sub/CMakeLists.txt" ] ||
            fail "$target (from ${dir#"$root"/}/CMakeLists.txt) takes $rel from another folder" ;;
        *) fail "$target (from ${dir#"$root"/}/CMakeLists.txt) takes $rel from another folder" ;;
        esac
        folder[$target]=${dir#"$src"/}
    done < <(tail -n +2 "$list")
done

# One library per folder: every source file of src/ is built by the folder it is in.
while read -r file; do
    rel=${file#"$src"/}
    [ -n "${owner[$rel]:-}" ] || fail "$rel belongs to no target (no CMakeLists.txt in its folder?)"
done < <(find "$src" -name '*.cpp' -o -name '*.h')
# Each folder says what it builds by folder, not by file-name pattern.
hits=$(grep -rnE --include=CMakeLists.txt 'REGEX|if\([A-Z_]*_SOURCES\)' "$src")
[ -z "$hits" ] || fail "src/ picks sources by name pattern:"$'\n'"$hits"

for target in "${src_targets[@]}"; do
    if [ -z "${allowed[$target]+set}" ]; then
        fail "$target (src/${folder[$target]:-?}) is not in the layer table of layers.sh"
        continue
    fi
    for to in ${adj[$target]:-}; do
        case $to in qvl_* | qvl | qvlctl | devsim*) ;; *) continue ;; esac
        in_list "$to" "${allowed[$target]}" || fail "$target may not link $to"
    done
done

for target in "${src_targets[@]}"; do
    [ "$target" = qvl ] && continue
    reach "$target" | grep -qx qvl_core && fail "$target depends on app/ (qvl_core)"
done
for target in $pure; do
    hits=$(reach "$target" | grep -E '^Qt6::' | sort | tr '\n' ' ')
    [ -z "$hits" ] || fail "$target is pure but links $hits"
done
for target in $core_only; do
    hits=$(reach "$target" | grep -xE 'Qt6::(Gui|Widgets)' | sort | tr '\n' ' ')
    [ -z "$hits" ] || fail "$target is Qt Core only but links $hits"
done

# Every file includes only headers of its own library or of one its library links. One pass
# of grep over all files; a quoted include is looked up beside the file, then from src/.
declare -A reached=()
for target in "${src_targets[@]}"; do
    reached[$target]="$target $(reach "$target")"
done
while IFS= read -r line; do
    file=${line%%:*}
    rel=${file#"$src"/}
    inc=${line#*\"}
    inc=${inc%%\"*}
    target=${owner[$rel]:-}
    [ -n "$target" ] || continue
    here=${rel%/*}
    if [ -n "${owner[$here/$inc]:-}" ]; then
        header=$here/$inc
    elif [ -n "${owner[$inc]:-}" ]; then
        header=$inc
    else
        continue
    fi
    lib=${owner[$header]}
    in_list "$lib" "${reached[$target]}" ||
        fail "src/$rel includes $header ($lib), which $target does not link"
done < <(grep -rHE --include='*.cpp' --include='*.h' '^\s*#\s*include\s*"[^"]+"' "$src")

[ $status -eq 0 ] && echo "layers: ${#src_targets[@]} targets of src/ as the map says, app/ on top"
exit $status

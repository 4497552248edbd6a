#!/usr/bin/env bash
# Tries the Debian packages, each alone, on a fresh Debian 12 (a root made by debootstrap from
# Debian's archive, copied afresh for each package): `apt-get install ./PACKAGE.deb` pulls what
# it needs, then
#   qvl:    the menu entry's Exec line starts the window (offscreen, in an empty network
#           namespace) and keeps it up;
#   qvlctl: `qvlctl --version` and `qvlctl search --help` work, bash loads its completion, the
#           dissector is where Wireshark looks, and no Qt Widgets, Qt Gui or X library came
#           along;
# and `apt-get purge PACKAGE` leaves no file of it behind. The roots are removed at the end.
#   sudo scripts/try-package.sh [PACKAGE.deb...]   (builds both with package.sh if none given)
# QVL_MIRROR chooses the Debian mirror (deb.debian.org by default).
# dpkg-query formats stay in single quotes; cleanup and the checks are called indirectly.
# shellcheck disable=SC2016,SC2317
set -euo pipefail
self=$(realpath "$0")
debs=()
for d in "$@"; do debs+=("$(realpath "$d")"); done
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || { echo "run as root: it builds a chroot" >&2; exit 1; }
# Mounts live in a mount namespace of this run.
if [ -z "${QVL_TRY_UNSHARED:-}" ]; then
    export QVL_TRY_UNSHARED=1
    exec unshare -m --propagation private "$self" "${debs[@]}"
fi
QVL_BOOTSTRAP_EXTRA="debootstrap ${QVL_BOOTSTRAP_EXTRA:-}" scripts/bootstrap.sh

work=$(mktemp -d /tmp/qvl-try.XXXXXX)
fresh=$work/fresh
root=

# A root is removed only once nothing is mounted under it, and never across file systems.
cleanup() {
    [ -n "$root" ] && umount "$root/proc" 2>/dev/null
    if findmnt -rno TARGET | grep -q "^$work"; then
        echo "still mounted under $work: left in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
# A build that fails must not leave an empty list, which the loop below would pass.
if [ ${#debs[@]} -eq 0 ]; then
    built=$(scripts/package.sh "$work") || { echo "package.sh failed" >&2; exit 1; }
    mapfile -t debs <<<"$built"
fi
[ ${#debs[@]} -gt 0 ] && [ -n "${debs[0]}" ] || { echo "no package to try" >&2; exit 1; }

echo "=== debootstrap bookworm into $fresh"
debootstrap --variant=minbase bookworm "$fresh" "${QVL_MIRROR:-http://deb.debian.org/debian}" \
    >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
# The window's flavour of the libraries: none of them may come with the command line alone.
gui_libraries='^(libqt6widgets6|libqt6gui6|libx11-6|libxcb1|libgl1|libegl1|libwayland-client0)$'

installed_count() { in_root dpkg-query -W -f='${Status}\n' | grep -c ' installed$'; }

status=0
fail() {
    echo "FAIL: $*" >&2
    status=1
}

try_window() {
    # The Exec line without its field codes (%f, %U, ...), run as the menu would.
    local exec_line rc
    exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/qvl.desktop" | sed 's/ *%[a-zA-Z]//g')
    echo "=== Exec=$exec_line, offscreen, in an empty network namespace"
    set +e
    unshare -n chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp QT_QPA_PLATFORM=offscreen \
        timeout -k 2 5 sh -c "exec $exec_line" >"$work/run.log" 2>&1
    rc=$?
    set -e
    sed 's/^/    /' "$work/run.log"
    # 124: still running when the time was up, its window open.
    [ $rc -eq 124 ] || fail "the window did not stay up (status $rc)"
}

try_command_line() {
    local run=(unshare -n chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp)
    echo "=== qvlctl --version, qvlctl search --help"
    "${run[@]}" timeout 5 qvlctl --version || fail "qvlctl --version"
    "${run[@]}" timeout 5 qvlctl search --help >/dev/null || fail "qvlctl search --help"
    echo "=== the completion, the dissector, no window libraries"
    "${run[@]}" bash -c 'source /usr/share/bash-completion/completions/qvlctl && complete -p qvlctl' ||
        fail "bash loads no completion for qvlctl"
    in_root dpkg -L qvlctl | grep -q '/wireshark/plugins/qvl.lua$' || fail "no dissector in the package"
    local gui
    gui=$(in_root dpkg-query -W -f='${Package} ${Status}\n' | awk '$NF == "installed" {print $1}' |
        sed 's/:.*//' | grep -E "$gui_libraries" || true)
    [ -z "$gui" ] || fail "qvlctl alone brought in: $gui"
}

for deb in "${debs[@]}"; do
    name=$(dpkg-deb -f "$deb" Package)
    root=$work/root-$name
    echo "=== a fresh root for $name"
    cp -a "$fresh" "$root"
    mount -t proc proc "$root/proc"
    cp "$deb" "$root/tmp/"
    echo "=== apt-get install ./$(basename "$deb")"
    before=$(installed_count)
    in_root apt-get install -y -q "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
        { tail -n 20 "$work/install.log" >&2; exit 1; }
    echo "    $(($(installed_count) - before)) packages installed, $name among them"
    in_root dpkg -L "$name" >"$work/files"
    case $name in
    qvl) try_window ;;
    qvlctl) try_command_line ;;
    esac

    echo "=== apt-get purge $name"
    in_root apt-get purge -y -q "$name" >"$work/purge.log" 2>&1 || { tail -n 20 "$work/purge.log" >&2; exit 1; }
    left=()
    while read -r path; do
        [ -e "$root$path" ] || continue
        # Folders that other packages own too (/usr/share/icons/hicolor/...) stay.
        [ -d "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
        left+=("$path")
    done <"$work/files"
    [ ${#left[@]} -eq 0 ] || fail "$name left behind: ${left[*]}"
    if in_root dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q .; then
        fail "dpkg still knows $name"
    fi
    umount "$root/proc"
    rm -rf --one-file-system "$root"
    root=
done
[ $status -eq 0 ] && echo "each package installed, worked and purged cleanly on a fresh root"
exit $status

#!/usr/bin/env bash
# Tries the Debian package on a fresh Debian 12 in a throw-away root (debootstrap, from Debian's
# archive): `apt-get install ./qvl_*.deb` pulls what it needs, the menu entry's Exec line starts
# the window (offscreen, in an empty network namespace) and keeps it up, `qvlctl search --help`
# works once there is a qvlctl, and `apt-get purge qvl` leaves no file of the package behind.
# The root is removed at the end.
#   sudo scripts/try-package.sh [qvl_VERSION_ARCH.deb]   (builds one with package.sh if none)
# QVL_MIRROR chooses the Debian mirror (deb.debian.org by default).
set -euo pipefail
self=$(realpath "$0") deb=''
[ $# -gt 0 ] && deb=$(realpath "$1")
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || { echo "run as root: it builds a chroot" >&2; exit 1; }
# Mounts live in a mount namespace of this run.
if [ -z "${QVL_TRY_UNSHARED:-}" ]; then
    export QVL_TRY_UNSHARED=1
    exec unshare -m --propagation private "$self" ${deb:+"$deb"}
fi
QVL_BOOTSTRAP_EXTRA="debootstrap ${QVL_BOOTSTRAP_EXTRA:-}" scripts/bootstrap.sh

work=$(mktemp -d /tmp/qvl-try.XXXXXX)
root=$work/root

# The root is removed only once nothing is mounted under it, and never across file systems.
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    if findmnt -rno TARGET | grep -q "^$root"; then
        echo "still mounted under $root: left in place" >&2
    else
        rm -rf --one-file-system "$work"
    fi
}
trap cleanup EXIT
[ -n "$deb" ] || deb=$(scripts/package.sh "$work" | tail -n 1)

echo "=== debootstrap bookworm into $root"
debootstrap --variant=minbase bookworm "$root" "${QVL_MIRROR:-http://deb.debian.org/debian}" \
    >"$work/debootstrap.log" 2>&1 || { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
mount -t proc proc "$root/proc"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

echo "=== apt-get install ./$(basename "$deb")"
in_root apt-get install -y -q "/tmp/$(basename "$deb")" >"$work/install.log" 2>&1 ||
    { tail -n 20 "$work/install.log" >&2; exit 1; }
in_root dpkg -L qvl >"$work/files"
status=0

# The Exec line without its field codes (%f, %U, ...), run as the menu would.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/qvl.desktop" | sed 's/ *%[a-zA-Z]//g')
echo "=== Exec=$exec_line, offscreen, in an empty network namespace"
set +e
unshare -n chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp QT_QPA_PLATFORM=offscreen \
    timeout -k 2 5 sh -c "exec $exec_line" >"$work/run.log" 2>&1
rc=$?
set -e
sed 's/^/    /' "$work/run.log"
# 124: still running when the time was up, its window open.
if [ $rc -ne 124 ]; then
    echo "FAIL: the window did not stay up (status $rc)" >&2
    status=1
fi

if [ -x "$root/usr/bin/qvlctl" ]; then
    echo "=== qvlctl search --help"
    unshare -n chroot "$root" env -i PATH=/usr/bin:/bin HOME=/tmp timeout 5 qvlctl search --help \
        >/dev/null || { echo "FAIL: qvlctl search --help" >&2; status=1; }
fi

echo "=== apt-get purge qvl"
in_root apt-get purge -y -q qvl >"$work/purge.log" 2>&1 || { tail -n 20 "$work/purge.log" >&2; exit 1; }
left=()
while read -r path; do
    [ -e "$root$path" ] || continue
    # Folders that other packages own too (/usr/share/icons/hicolor/...) stay.
    [ -d "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
    left+=("$path")
done <"$work/files"
if [ ${#left[@]} -gt 0 ]; then
    echo "FAIL: left behind: ${left[*]}" >&2
    status=1
fi
if in_root dpkg-query -W -f='${Status}' qvl 2>/dev/null | grep -q .; then
    echo "FAIL: dpkg still knows qvl" >&2
    status=1
fi
[ $status -eq 0 ] && echo "package installed, started and purged cleanly"
exit $status

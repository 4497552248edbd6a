#!/bin/sh
# Gives every device of a fleet its name and static IP from a CSV file of lines
# MAC,NAME,IP (a header line starting with "mac" is skipped). Each device keeps the rest of
# its configuration, or takes TEMPLATE's (a settings file saved by qvlctl save or the
# window) when one is given. One line per device on standard output; the exit status is 0
# only when every device reports its row's name and IP.
#
#   provision_fleet.sh FLEET.csv [TEMPLATE]
#
# The device password, where the devices have one, comes from QVL_PASSWORD or
# --password-file as for qvlctl apply (set QVLCTL_ARGS="--password-file FILE").
set -u

csv=${1:?usage: provision_fleet.sh FLEET.csv [TEMPLATE]}
template=${2:-}
qvlctl=${QVLCTL:-qvlctl}
work=$(mktemp -d) || exit 4
trap 'rm -rf "$work"' EXIT

# One search for the whole fleet: MAC to current address.
"$qvlctl" search --csv >"$work/found.csv"
found=$?
[ "$found" -eq 0 ] || [ "$found" -eq 3 ] || exit "$found"

status=0
while IFS=, read -r mac name ip rest; do
    mac=$(printf '%s' "$mac" | tr -d '\r ' | tr 'abcdefghijklmnopqrstuvwxyz:' 'ABCDEFGHIJKLMNOPQRSTUVWXYZ-')
    name=$(printf '%s' "$name" | tr -d '\r')
    ip=$(printf '%s' "$ip" | tr -d '\r ')
    case $mac in '' | \#* | MAC*) continue ;; esac
    at=$(awk -F, -v mac="$mac" 'NR > 1 && $3 == mac { print $5; exit }' "$work/found.csv")
    # Every row gets its result line, as qvlctl's own: ADDRESS MAC RESULT.
    if [ -z "$at" ]; then
        echo "- $mac not-found"
        status=1
        continue
    fi
    file=$template
    if [ -z "$file" ]; then
        file=$work/$mac.log
        "$qvlctl" save "$at" "$file" >"$work/save.out" || {
            cat "$work/save.out"
            status=1
            continue
        }
    fi
    # shellcheck disable=SC2086 # QVLCTL_ARGS holds separate words on purpose
    "$qvlctl" apply "$at" "$file" --set "device_name=$name" \
        --set "dhcp=0" --set "server_static_listening_ip=$ip" ${QVLCTL_ARGS:-} || status=1
done <"$csv"
exit $status

#!/bin/sh
# Gives every device of a fleet the items of its row in a plan, a CSV file whose header row
# names the columns: mac (which device), then items as qvlctl show names them, e.g.
#
#   mac,device_name,dhcp,server_static_listening_ip
#   00-1A-2B-00-00-01,"PUMP,2",0,10.77.2.1
#
# Each device keeps the rest of its configuration, or takes TEMPLATE's (a settings file saved
# by qvlctl save or the window) when one is given. The plan is shown first and nothing is
# sent when a row is refused (its line number on standard error); then every row is applied,
# one result line per row. The exit status is qvlctl provision's: 0 only when every device
# was applied or already held its row.
#
#   provision_fleet.sh PLAN.csv [TEMPLATE]
#
# The device password, where the devices have one, comes from QVL_PASSWORD or
# --password-file as for qvlctl apply (set QVLCTL_ARGS="--password-file FILE").
set -u

plan=${1:?usage: provision_fleet.sh PLAN.csv [TEMPLATE]}
template=${2:-}
qvlctl=${QVLCTL:-qvlctl}
set -- "$plan"
[ -z "$template" ] || set -- "$@" --template "$template"

# What would change, device by device; nothing is sent.
# shellcheck disable=SC2086 # QVLCTL_ARGS holds separate words on purpose
"$qvlctl" provision "$@" --check --diff ${QVLCTL_ARGS:-} >/dev/null || exit $?
# shellcheck disable=SC2086
exec "$qvlctl" provision "$@" ${QVLCTL_ARGS:-}

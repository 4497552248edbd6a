#!/usr/bin/env bash
# qvlctl restore and reboot with --jobs: several devices in flight on one socket, one device
# that never answers, the lines in the order of the devices, each device reset or rebooted
# once. Usage: parallel_sequence.sh QVLCTL (in a lab of 8 devices, device 4 mute)
set -uo pipefail
qvlctl=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "${QVL_LAB_DEVICES:-}" = 8 ] || fail "needs scripts/lab.sh --devices 8"
mute=4
ip() { echo "10.77.1.$1"; }
mac() { printf '00-1A-2B-00-00-%02X' "$1"; }

# Devices 1..8, device 2 named by its MAC (one search finds it).
args=()
for n in 1 2 3 4 5 6 7 8; do
    if [ "$n" = 2 ]; then args+=("$(mac 2)"); else args+=("$(ip "$n")"); fi
done
expect() { # RESULT: the 8 lines a run must print
    for n in 1 2 3 4 5 6 7 8; do
        if [ "$n" = "$mute" ]; then
            echo "$(ip "$n") - disconnected"
        else
            echo "$(ip "$n") $(mac "$n") $1"
        fi
    done
}
count() { # KEY: the devices' counts of that key in devsim's state, in device order
    python3 - "$QVL_DEVSIM_STATE" "$1" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
print(" ".join(str(d["counters"][sys.argv[2]]) for d in state["devices"]))
PY
}
plus_one() { # COUNTS: each device's count one up, but the mute device's
    local n=0 counts=() c
    for c in $1; do
        n=$((n + 1))
        if [ "$n" = "$mute" ]; then counts+=("$c"); else counts+=("$((c + 1))"); fi
    done
    echo "${counts[*]}"
}
settled() { # KEY WANT: wait (bounded: 30 s, for a loaded machine) until devsim's state shows the counts
    for _ in $(seq 1 300); do
        [ "$(count "$1")" = "$2" ] && return 0
        sleep 0.1
    done
    fail "devsim's $1 counts are $(count "$1"), not $2"
}

resets=$(count resets)
out=$("$qvlctl" restore "${args[@]}" --jobs 3)
rc=$?
[ $rc -eq 1 ] || fail "restore --jobs 3 exited $rc: $out"
[ "$out" = "$(expect restored)" ] || fail "restore --jobs 3 printed:"$'\n'"$out"
settled resets "$(plus_one "$resets")"

# A reset restarts the device too: the reboots counted so far, once all seven are back.
for _ in $(seq 1 30); do
    [ "$("$qvlctl" search --csv 2>/dev/null | tail -n +2 | wc -l)" -eq 7 ] && break
done
reboots=$(count reboots)
out=$("$qvlctl" reboot "${args[@]}" --jobs 8)
rc=$?
[ $rc -eq 1 ] || fail "reboot --jobs 8 exited $rc: $out"
[ "$out" = "$(expect reboot-sent)" ] || fail "reboot --jobs 8 printed:"$'\n'"$out"
settled reboots "$(plus_one "$reboots")"
echo "qvlctl restore and reboot --jobs: ok"

#!/usr/bin/env bash
# qvlctl search of a fleet larger than the window's 256 rows: broadcast and multicast each
# list every device once, by MAC, and say nothing on standard error. Usage: search_fleet.sh QVLCTL
set -uo pipefail
qvlctl=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
want=${QVL_LAB_DEVICES:?needs scripts/lab.sh}
[ "$want" -gt 256 ] || fail "needs a fleet of more than 256 devices, not $want"
err=$(mktemp)
trap 'rm -f "$err"' EXIT

for method in --broadcast --multicast; do
    out=$("$qvlctl" search "$method" --csv 2>"$err") || fail "search $method failed: $(cat "$err")"
    [ -s "$err" ] && fail "search $method complained: $(cat "$err")"
    rows=$(($(wc -l <<<"$out") - 1))
    macs=$(tail -n +2 <<<"$out" | grep -oE '([0-9A-F]{2}-){5}[0-9A-F]{2}' | sort -u | wc -l)
    if [ "$rows" -ne "$want" ] || [ "$macs" -ne "$want" ]; then
        fail "search $method listed $rows rows, $macs MACs, of $want devices"
    fi
    last=$(tail -n 1 <<<"$out" | cut -d, -f1)
    [ "$last" = "$want" ] || fail "search $method numbered its last row $last"
done
echo "qvlctl search of $want devices: ok"

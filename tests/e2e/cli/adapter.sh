#!/usr/bin/env bash
# qvlctl --adapter in a lab with a second device network on the same addresses: a search on
# lab2 lists only the second fleet, a device asked by address there is the second fleet's,
# and an interface that is not there is a network problem. Usage: adapter.sh QVLCTL
set -uo pipefail
qvlctl=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "${QVL_LAB2:-}" = overlap ] || fail "needs scripts/lab.sh --second-network overlap"

out=$("$qvlctl" search --adapter lab2 --csv) || fail "search on lab2 failed"
second=$(grep -c ',00-1A-2B-00-80-' <<<"$out")
total=$(($(wc -l <<<"$out") - 1))
[ "$second" -eq "$QVL_LAB2_DEVICES" ] && [ "$total" -eq "$second" ] ||
    fail "search on lab2 listed $total devices, $second of the second fleet: $out"

out=$("$qvlctl" search --adapter lab0 --csv) || fail "search on lab0 failed"
grep -q ',00-1A-2B-00-80-' <<<"$out" && fail "search on lab0 reached the second fleet: $out"

out=$("$qvlctl" show "$QVL_LAB2_DEVICE_FIRST_IP" --adapter lab2) || fail "show on lab2 failed"
grep -q 'mac_address *00-1A-2B-00-80-01' <<<"$out" || fail "show on lab2 reached another: $out"

"$qvlctl" search --adapter no-such-if >/dev/null 2>&1
rc=$?
[ $rc -eq 4 ] || fail "an unknown adapter gave exit status $rc"
echo "qvlctl --adapter: ok"

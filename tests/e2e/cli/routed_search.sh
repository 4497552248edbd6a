#!/usr/bin/env bash
# qvlctl search of devices behind a router: the broadcast search of the PC's own link never
# reaches them; a range search lists each of them once (and only those whose address is in the
# range), each device asked once; a search sent to their subnet's directed broadcast lists them
# too; a range over 65536 addresses is refused before anything is sent. Then a device behind
# the router is reached by address as any other, and by MAC through the directed broadcast.
# Usage: routed_search.sh QVLCTL
set -uo pipefail
qvlctl=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "${QVL_LAB3:-}" = 1 ] || fail "needs scripts/lab.sh --routed-network"
routed=$QVL_LAB3_DEVICES

# MACs of the routed fleet (00-1A-2B-00-C0-..) in a search's CSV output.
routed_macs() { grep -o ',00-1A-2B-00-C0-[0-9A-F][0-9A-F],' <<<"$1" | sort -u | wc -l; }
rows() { echo $(($(wc -l <<<"$1") - 1)); }

out=$("$qvlctl" search --csv) || fail "broadcast search failed"
[ "$(routed_macs "$out")" -eq 0 ] || fail "the broadcast search crossed the router: $out"
[ "$(rows "$out")" -eq "$QVL_LAB_DEVICES" ] || fail "broadcast search: $out"

out=$("$qvlctl" search --range "$QVL_LAB3_RANGE" --csv) || fail "range search failed"
[ "$(routed_macs "$out")" -eq "$routed" ] && [ "$(rows "$out")" -eq "$routed" ] ||
    fail "range search listed $(rows "$out") rows: $out"
# Each routed device had one query, by unicast.
python3 - "$QVL_DEVSIM3_STATE" "$routed" <<'PY' || fail "the devices were not asked once each"
import json, sys, time
for _ in range(100):
    devices = json.load(open(sys.argv[1]))["devices"]
    counts = [d["counters"]["requests"] for d in devices]
    if counts == [1] * int(sys.argv[2]):
        sys.exit(0)
    time.sleep(0.1)
print("requests per device:", counts, file=sys.stderr)
sys.exit(1)
PY

out=$("$qvlctl" search --range 10.80.0.2-10.80.0.3 --csv) || fail "first-last range search failed"
[ "$(rows "$out")" -eq 2 ] && grep -q ',00-1A-2B-00-C0-02,' <<<"$out" &&
    grep -q ',00-1A-2B-00-C0-03,' <<<"$out" || fail "10.80.0.2-10.80.0.3 listed: $out"

out=$("$qvlctl" search --broadcast "$QVL_LAB3_BROADCAST" --csv) || fail "directed broadcast failed"
[ "$(routed_macs "$out")" -eq "$routed" ] && [ "$(rows "$out")" -eq "$routed" ] ||
    fail "the directed broadcast listed: $out"

"$qvlctl" search --range 10.80.0.0/15 >/dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || fail "a /15 range gave exit status $rc"
"$qvlctl" search --range 10.80.0.0-10.81.0.0 >/dev/null 2>&1
rc=$?
[ $rc -eq 2 ] || fail "a range of 65537 addresses gave exit status $rc"

out=$("$qvlctl" show "$QVL_LAB3_DEVICE_FIRST_IP") || fail "show across the router failed"
grep -q 'mac_address *00-1A-2B-00-C0-01' <<<"$out" || fail "show across the router: $out"
# A device named by its MAC, found by the routed subnet's directed broadcast.
out=$("$qvlctl" show --broadcast="$QVL_LAB3_BROADCAST" 00-1A-2B-00-C0-02) ||
    fail "show by MAC through the directed broadcast failed"
grep -q 'mac_address *00-1A-2B-00-C0-02' <<<"$out" || fail "show by MAC across the router: $out"
echo "qvlctl search behind a router: ok"

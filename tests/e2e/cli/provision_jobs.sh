#!/usr/bin/env bash
# provision --jobs in the lab: a plan of every device with a new name and static IP, 8 devices
# in flight on one socket. Device 3 (the fourth) is silent, not found, and device 5 has a
# password: with the right one every other device is applied, each with its own row (matched
# by address, never another device's reply), one setup each, the results in the plan's order;
# with a wrong one device 5 is refused with nothing sent and the others are applied.
#
#   provision_jobs.sh QVLCTL   (inside scripts/lab.sh run)
set -uo pipefail
qvlctl=$1
[ "${QVL_LAB:-}" = 1 ] || { echo "provision --jobs: skipped: not inside a lab"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
# plan PREFIX OCTET: every device, name PREFIX-n, static IP 10.77.OCTET.n.
plan() {
    python3 - "$QVL_DEVSIM_STATE" "$1" "$2" <<'PY'
import json, sys
devices = json.load(open(sys.argv[1]))["devices"]
print("mac,device_name,dhcp,server_static_listening_ip")
for d in devices:
    n = d["index"] + 1
    print("%s,%s-%d,0,10.77.%s.%d" % (d["current"]["mac"], sys.argv[2], n, sys.argv[3], n))
PY
}
# check PREFIX OCTET SETUPS SKIP...: devsim holds every row but those of the indexes SKIP, each
# such device after SETUPS setups.
check() {
    python3 - "$QVL_DEVSIM_STATE" "$@" <<'PY'
import json, sys, time
prefix, octet, setups, skip = sys.argv[2], sys.argv[3], int(sys.argv[4]), {int(a) for a in sys.argv[5:]}
for _ in range(100):
    bad = []
    for d in json.load(open(sys.argv[1]))["devices"]:
        n = d["index"] + 1
        c = d["current"]
        if d["index"] in skip:
            continue
        if (d["counters"]["setups"] != setups or c["name"] != "%s-%d" % (prefix, n)
                or c["ip"] != "10.77.%s.%d" % (octet, n)):
            bad.append((d["index"], c["name"], c["ip"], d["counters"]["setups"]))
    if not bad:
        sys.exit(0)
    time.sleep(0.1)
print("devices not as planned:", bad, file=sys.stderr)
sys.exit(1)
PY
}
count=$QVL_LAB_DEVICES
plan JOB 2 >"$work/plan.csv"
QVL_PASSWORD=4321 "$qvlctl" provision "$work/plan.csv" --jobs 8 --json >"$work/out" 2>"$work/err"
status=$?
cat "$work/out"
sed 's/^/stderr: /' "$work/err"
[ $status -eq 3 ] || fail "a run with a silent device exited $status"
python3 - "$work/out" "$count" <<'PY' || fail "the results"
import json, sys
results = [json.loads(line) for line in open(sys.argv[1])]
assert len(results) == int(sys.argv[2]), len(results)
assert [r["line"] for r in results] == list(range(2, 2 + len(results))), results
for i, r in enumerate(results):
    want = "not-found" if i == 3 else "applied"
    assert r["result"] == want, (i, r)
    if want == "applied":
        assert r["address"] == "10.77.2.%d" % (i + 1), r
PY
check JOB 2 1 3 || fail "devsim does not hold every row"

plan NEXT 3 >"$work/plan2.csv"
QVL_PASSWORD=1111 "$qvlctl" provision "$work/plan2.csv" --jobs 8 >"$work/out2" 2>"$work/err2"
status=$?
cat "$work/out2"
sed 's/^/stderr: /' "$work/err2"
[ $status -eq 1 ] || fail "a run with a wrong password and a silent device exited $status"
sed -n 6p "$work/out2" | grep -q ' refused$' || fail "the device with a password was not refused"
grep -q "the password is not the device's; nothing sent" "$work/err2" || fail "no reason given"
[ "$(grep -c ' applied$' "$work/out2")" -eq $((count - 2)) ] || fail "not every other device applied"
check NEXT 3 2 3 5 || fail "devsim after the wrong password"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["devices"]; sys.exit(0 if [d[3]["counters"]["setups"], d[5]["counters"]["setups"]] == [0, 1] else 1)' \
    "$QVL_DEVSIM_STATE" || fail "a setup reached the silent device or the refused one"
echo "provision --jobs: the silent device and the password held up nobody"

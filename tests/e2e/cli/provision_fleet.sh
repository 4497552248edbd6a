#!/usr/bin/env bash
# The README's fleet script in the lab: a CSV of every device's MAC with a new name and a new
# static IP; afterwards devsim holds each row's name and IP for its MAC, and every device has
# had exactly one setup.
#
#   provision_fleet.sh QVLCTL SCRIPT   (inside scripts/lab.sh run)
set -uo pipefail

qvlctl=$1
script=$2
[ "${QVL_LAB:-}" = 1 ] || { echo "provision: skipped: not inside a lab"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The fleet as devsim holds it, and the CSV: MAC, PROV-n, 10.77.2.n.
python3 - "$QVL_DEVSIM_STATE" "$work/fleet.csv" <<'PY' || exit 1
import json, sys
devices = json.load(open(sys.argv[1]))["devices"]
with open(sys.argv[2], "w") as out:
    out.write("mac,name,ip\n")
    for d in devices:
        n = d["index"] + 1
        out.write("%s,PROV-%d,10.77.2.%d\n" % (d["current"]["mac"], n, n))
PY
rows=$(($(wc -l <"$work/fleet.csv") - 1))
echo "provision: $rows devices"

QVLCTL=$qvlctl "$script" "$work/fleet.csv" >"$work/out" 2>"$work/err"
status=$?
cat "$work/out"
sed 's/^/stderr: /' "$work/err"
if [ $status -ne 0 ]; then
    echo "FAIL: the script exited $status"
    exit 1
fi
[ "$(grep -c ' applied$' "$work/out")" -eq "$rows" ] || { echo "FAIL: not $rows applied lines"; exit 1; }

# devsim writes its state a moment after the last setup.
for _ in $(seq 1 100); do
    python3 - "$QVL_DEVSIM_STATE" "$work/fleet.csv" <<'PY' && { echo "provision: every device has its row's name and IP"; exit 0; }
import csv, json, sys
devices = {d["current"]["mac"]: d for d in json.load(open(sys.argv[1]))["devices"]}
rows = list(csv.DictReader(open(sys.argv[2])))
bad = [r for r in rows
       if devices[r["mac"]]["current"]["name"] != r["name"]
       or devices[r["mac"]]["current"]["ip"] != r["ip"]
       or devices[r["mac"]]["counters"]["setups"] != 1]
if bad:
    print("waiting for", len(bad), "devices, e.g.", bad[0], file=sys.stderr)
sys.exit(1 if bad else 0)
PY
    sleep 0.1
done 2>"$work/wait"
tail -1 "$work/wait"
echo "FAIL: devsim does not hold every row's name and IP"
exit 1

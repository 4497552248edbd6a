#!/usr/bin/env bash
# qvlctl provision in the lab, through the README's example: a plan of every device with a new
# name (some holding quoted commas) and a new static IP, CR LF line ends; afterwards devsim
# holds each row's name and IP for its MAC after exactly one setup each, and the same plan
# again sends nothing (every row unchanged). Then a plan with a bad row and an unknown MAC:
# refused with the row's line number and nothing sent; with --keep-going the good rows are
# applied, the bad one refused, the unknown MAC not found, one result line per row.
#
#   provision_fleet.sh QVLCTL SCRIPT   (inside scripts/lab.sh run)
set -uo pipefail

qvlctl=$1
script=$2
[ "${QVL_LAB:-}" = 1 ] || { echo "provision: skipped: not inside a lab"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

# The fleet as devsim holds it, and the plan: MAC, PROV-n (every third "PROV,n"), 10.77.2.n.
python3 - "$QVL_DEVSIM_STATE" "$work/fleet.csv" <<'PY' || exit 1
import json, sys
devices = json.load(open(sys.argv[1]))["devices"]
with open(sys.argv[2], "w", newline="") as out:
    out.write("mac,device_name,dhcp,server_static_listening_ip\r\n")
    for d in devices:
        n = d["index"] + 1
        name = '"PROV,%d"' % n if n % 3 == 0 else "PROV-%d" % n
        out.write("%s,%s,0,10.77.2.%d\r\n" % (d["current"]["mac"], name, n))
PY
rows=$(($(wc -l <"$work/fleet.csv") - 1))
echo "provision: $rows devices"

# setups: every device's setup count, as one line.
setups() {
    python3 -c 'import json,sys; print(" ".join(str(d["counters"]["setups"]) for d in json.load(open(sys.argv[1]))["devices"]))' "$QVL_DEVSIM_STATE"
}

QVLCTL=$qvlctl "$script" "$work/fleet.csv" >"$work/out" 2>"$work/err"
status=$?
cat "$work/out"
sed 's/^/stderr: /' "$work/err" | tail -20
[ $status -eq 0 ] || fail "the example exited $status"
[ "$(grep -c ' applied$' "$work/out")" -eq "$rows" ] || fail "not $rows applied lines"

# devsim writes its state a moment after the last setup.
held=0
for _ in $(seq 1 100); do
    if python3 - "$QVL_DEVSIM_STATE" "$work/fleet.csv" <<'PY'
import csv, json, sys
devices = {d["current"]["mac"]: d for d in json.load(open(sys.argv[1]))["devices"]}
rows = list(csv.DictReader(open(sys.argv[2], newline="")))
bad = [r for r in rows
       if devices[r["mac"]]["current"]["name"] != r["device_name"]
       or devices[r["mac"]]["current"]["ip"] != r["server_static_listening_ip"]
       or devices[r["mac"]]["counters"]["setups"] != 1]
if bad:
    print("waiting for", len(bad), "devices, e.g.", bad[0], file=sys.stderr)
sys.exit(1 if bad else 0)
PY
    then
        held=1
        break
    fi
    sleep 0.1
done 2>"$work/wait"
[ $held -eq 1 ] || { tail -1 "$work/wait"; fail "devsim does not hold every row's name and IP"; }
echo "provision: every device has its row's name and IP"

# The same plan again: nothing to do.
"$qvlctl" provision "$work/fleet.csv" >"$work/out2" 2>"$work/err2" || fail "the second run exited $?"
[ "$(grep -c ' unchanged$' "$work/out2")" -eq "$rows" ] || fail "second run: $(head -3 "$work/out2")"
before=$(setups)

# A bad row (line 3: a baud rate no list holds), an unknown MAC (line 4) and a name no device
# can store (line 5, UTF-8 beyond Latin-1).
mac1=$(sed -n 2p "$work/fleet.csv" | cut -d, -f1)
mac2=$(sed -n 3p "$work/fleet.csv" | cut -d, -f1)
mac3=$(sed -n 4p "$work/fleet.csv" | cut -d, -f1)
printf 'mac,device_name,baud_rate\r\n%s,"NEW,1",\r\n%s,NEW-2,42\r\n00-1A-2B-0F-0F-0F,GHOST,\r\n%s,\316\251,\r\n' \
    "$mac1" "$mac2" "$mac3" >"$work/bad.csv"
"$qvlctl" provision "$work/bad.csv" >"$work/out3" 2>"$work/err3"
status=$?
cat "$work/out3"
sed 's/^/stderr: /' "$work/err3"
[ $status -eq 2 ] || fail "a plan with a bad row exited $status"
[ "$(wc -l <"$work/out3")" -eq 4 ] || fail "not one line per row"
sed -n 1p "$work/out3" | grep -q " $mac1 skipped$" || fail "the good row was not skipped"
sed -n 2p "$work/out3" | grep -q " $mac2 refused$" || fail "the bad row was not refused"
sed -n 3p "$work/out3" | grep -q "00-1A-2B-0F-0F-0F not-found$" || fail "the unknown MAC"
sed -n 4p "$work/out3" | grep -q "^10.77.2.3 $mac3 refused$" || fail "the name no device can store"
grep -q "line 5: device_name: .* cannot store" "$work/err3" || fail "the name's refusal"
grep -q "line 3: baud_rate (item 21): '42'" "$work/err3" || fail "the refusal does not name line 3"
[ "$(setups)" = "$before" ] || fail "something was sent for a plan with a bad row"

"$qvlctl" provision "$work/bad.csv" --keep-going --json >"$work/out4" 2>"$work/err4"
status=$?
cat "$work/out4"
[ $status -eq 2 ] || fail "--keep-going with a refused row exited $status"
python3 - "$work/out4" "$mac1" "$mac2" <<'PY' || fail "--keep-going results"
import json, sys
results = [json.loads(line) for line in open(sys.argv[1])]
assert [r["result"] for r in results] == ["applied", "refused", "not-found", "refused"], results
assert [r["line"] for r in results] == [2, 3, 4, 5], results
assert results[0]["mac"] == sys.argv[2] and results[1]["mac"] == sys.argv[3], results
assert results[0]["changes"][0]["after"] == "NEW,1", results
assert results[1]["sent"] is False and "line 3" in results[1]["reason"], results
PY
echo "provision: a bad row refused by its line, the good one applied with --keep-going"

# --template is a path from the working directory, a template cell one from the plan's folder.
mkdir -p "$work/plans"
ip1=$(sed -n 2p "$work/fleet.csv" | cut -d, -f4 | tr -d '\r')
(cd "$work" && "$qvlctl" save "$ip1" tpl.log >/dev/null) || fail "save of the template"
printf 'mac,device_name\r\n%s,TPL-1\r\n' "$mac1" >"$work/plans/one.csv"
before=$(setups)
(cd "$work" && "$qvlctl" provision plans/one.csv --template tpl.log --check) >"$work/out5" \
    2>"$work/err5" || { cat "$work/err5"; fail "--template relative to the working directory"; }
grep -q " $mac1 would-change$" "$work/out5" || fail "--template: $(cat "$work/out5")"
cp "$work/tpl.log" "$work/plans/cell.log"
printf 'mac,device_name,template\r\n%s,TPL-1,cell.log\r\n' "$mac1" >"$work/plans/cell.csv"
(cd "$work" && "$qvlctl" provision plans/cell.csv --check) >"$work/out6" 2>"$work/err6" ||
    { cat "$work/err6"; fail "a template cell relative to the plan's folder"; }
[ "$(setups)" = "$before" ] || fail "--check sent a setup"
echo "provision: --template from the working directory, a template cell from the plan's folder"

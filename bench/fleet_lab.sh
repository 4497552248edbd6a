#!/usr/bin/env bash
# The lab side of bench/fleet.sh: runs on the PC side of scripts/lab.sh --routed-network.
set -euo pipefail
qvlctl=$1
runs=$2
: "${QVL_LAB3:?run me inside scripts/lab.sh --routed-network}"
work=$QVL_LAB_DIR/bench
mkdir -p "$work"

now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }

echo "machine: $(nproc) cores, load average at start $(cut -d' ' -f1-3 /proc/loadavg)"

# ------------------------------------------------------------------ range search
# The bound: every query of the range at the stated rate, then the quiet wait.
rate=$("$qvlctl" search --help | grep -o '[0-9]* a second' | cut -d' ' -f1)
queries=1022 # a /22 without its own and broadcast address
quiet=1010
bound=$((queries * 1000 / rate + quiet))
echo "range search of $QVL_LAB3_RANGE ($QVL_LAB3_DEVICES devices behind the router):" \
    "$queries queries at $rate a second + $quiet ms quiet wait = $bound ms"
: >"$work/range.ms"
for run in $(seq "$runs"); do
    start=$(now_ms)
    "$qvlctl" search --range "$QVL_LAB3_RANGE" --csv >"$work/range.csv"
    end=$(now_ms)
    listed=$(($(wc -l <"$work/range.csv") - 1))
    echo "  run $run: $((end - start)) ms, $listed listed, end / bound $(ratio $((end - start)) $bound)"
    echo $((end - start)) >>"$work/range.ms"
done
range_median=$(median <"$work/range.ms")
start=$(now_ms)
"$qvlctl" search --broadcast "$QVL_LAB3_BROADCAST" --csv >"$work/directed.csv"
end=$(now_ms)
echo "  median $range_median ms: end / bound $(ratio "$range_median" $bound) (target <= 1.2);" \
    "directed broadcast beside it: $((end - start)) ms, $(($(wc -l <"$work/directed.csv") - 1)) listed"

# ------------------------------------------------------------------ provision
# One device's apply (a name), then provision of the first SEQ devices one after another, then
# of every device of the PC's link with --jobs 32 and --jobs N; names alternate between rounds
# so that every setup changes something.
n=$QVL_LAB_DEVICES
seq_n=$(( n < 16 ? n : 16 ))
# The one apply names its device by address (no search), as provision's rows are applied after
# its one search.
ip1=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["devices"][0]["current"]["ip"])' "$QVL_DEVSIM_STATE")
"$qvlctl" save "$ip1" "$work/one.log" >/dev/null
# plan FILE COUNT TAG: the first COUNT devices, each a name of its own.
plan() {
    python3 - "$QVL_DEVSIM_STATE" "$1" "$2" "$3" <<'PY'
import json, sys
devices = json.load(open(sys.argv[1]))["devices"][: int(sys.argv[3])]
with open(sys.argv[2], "w") as out:
    out.write("mac,device_name\n")
    for d in devices:
        out.write("%s,\"%s,%d\"\n" % (d["current"]["mac"], sys.argv[4], d["index"] + 1))
PY
}
# provision_ms PLAN ARGS...: its time in $t, the applied count in $applied.
provision_ms() {
    local start end
    start=$(now_ms)
    "$qvlctl" provision "$@" >"$work/out" 2>"$work/err" || true
    end=$(now_ms)
    applied=$(grep -c ' applied$' "$work/out" || true)
    t=$((end - start))
}
for f in one seq jobs32 jobsall; do : >"$work/$f.ms"; done
echo "provision against one device's apply (devsim's reboot as set), $n devices on the link:"
for run in $(seq "$runs"); do
    start=$(now_ms)
    "$qvlctl" apply "$ip1" "$work/one.log" --set "device_name=ONE-$run" >/dev/null
    end=$(now_ms)
    one=$((end - start))
    echo "$one" >>"$work/one.ms"
    plan "$work/plan.csv" "$seq_n" "S$run"
    provision_ms "$work/plan.csv"
    echo "$t" >>"$work/seq.ms"
    line="  run $run: one apply $one ms; $seq_n one after another $t ms ($applied applied,"
    line+=" / (N x one) $(ratio "$t" $((seq_n * one))))"
    plan "$work/plan.csv" "$n" "J$run"
    provision_ms "$work/plan.csv" --jobs 32
    echo "$t" >>"$work/jobs32.ms"
    waves=$(( (n + 31) / 32 ))
    line+="; --jobs 32 $t ms ($applied applied, / ($waves x one) $(ratio "$t" $((waves * one))))"
    plan "$work/plan.csv" "$n" "K$run"
    provision_ms "$work/plan.csv" --jobs "$n"
    echo "$t" >>"$work/jobsall.ms"
    line+="; --jobs $n $t ms ($applied applied, / one $(ratio "$t" "$one"))"
    echo "$line"
done
# Every device read back with its last row: devsim holds the last plan's names.
python3 - "$QVL_DEVSIM_STATE" "$work/plan.csv" <<'PY' && echo "  every device holds its row of the last plan" || echo "  NOT every device holds its row of the last plan"
import csv, json, sys, time
rows = {r["mac"]: r["device_name"] for r in csv.DictReader(open(sys.argv[2]))}
for _ in range(50):
    names = {d["current"]["mac"]: d["current"]["name"] for d in json.load(open(sys.argv[1]))["devices"]}
    if all(names.get(m) == v for m, v in rows.items()):
        sys.exit(0)
    time.sleep(0.1)
sys.exit(1)
PY
one=$(median <"$work/one.ms")
seq_t=$(median <"$work/seq.ms")
j32=$(median <"$work/jobs32.ms")
jall=$(median <"$work/jobsall.ms")
waves=$(( (n + 31) / 32 ))
echo "  medians: one apply $one ms; $seq_n one after another $seq_t ms, / (N x one)" \
    "$(ratio "$seq_t" "$(awk -v a="$one" -v n="$seq_n" 'BEGIN {print a * n}')");" \
    "--jobs 32 $j32 ms, / ($waves x one) $(ratio "$j32" "$(awk -v a="$one" -v n="$waves" 'BEGIN {print a * n}')")" \
    "(target <= 1.25); --jobs $n $jall ms, / one $(ratio "$jall" "$one") (target <= 2)"
echo "load average at end $(cut -d' ' -f1-3 /proc/loadavg)"

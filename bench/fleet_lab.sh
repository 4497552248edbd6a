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
# One device's apply (a name), then provision of every device of the PC's link (a name each),
# alternating names so that every setup changes something.
n=$QVL_LAB_DEVICES
# The one apply names its device by address (no search), as provision's rows are applied after
# its one search.
ip1=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["devices"][0]["current"]["ip"])' "$QVL_DEVSIM_STATE")
"$qvlctl" save "$ip1" "$work/one.log" >/dev/null
: >"$work/one.ms"
: >"$work/fleet.ms"
echo "provision of $n devices against one device's apply:"
for run in $(seq "$runs"); do
    start=$(now_ms)
    "$qvlctl" apply "$ip1" "$work/one.log" --set "device_name=ONE-$run" >/dev/null
    end=$(now_ms)
    one=$((end - start))
    echo "$one" >>"$work/one.ms"
    python3 - "$QVL_DEVSIM_STATE" "$work/plan.csv" "$run" <<'PY'
import json, sys
devices = json.load(open(sys.argv[1]))["devices"]
with open(sys.argv[2], "w") as out:
    out.write("mac,device_name\n")
    for d in devices:
        out.write("%s,\"R%s,%d\"\n" % (d["current"]["mac"], sys.argv[3], d["index"] + 1))
PY
    start=$(now_ms)
    "$qvlctl" provision "$work/plan.csv" >"$work/out" 2>"$work/err" || true
    end=$(now_ms)
    fleet=$((end - start))
    echo "$fleet" >>"$work/fleet.ms"
    applied=$(grep -c ' applied$' "$work/out" || true)
    echo "  run $run: one apply $one ms; provision $fleet ms, $applied of $n applied;" \
        "provision / (N x one apply) $(ratio "$fleet" $((n * one)))"
done
one_median=$(median <"$work/one.ms")
fleet_median=$(median <"$work/fleet.ms")
echo "  medians: one apply $one_median ms, provision $fleet_median ms:" \
    "provision / one apply $(ratio "$fleet_median" "$one_median")," \
    "/ (N x one apply) $(ratio "$fleet_median" "$(awk -v a="$one_median" -v n="$n" 'BEGIN {print a * n}')")"
echo "load average at end $(cut -d' ' -f1-3 /proc/loadavg)"

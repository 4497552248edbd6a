#!/usr/bin/env bash
# Inside the lab (bench/cli_apply.sh): one device's apply, then the whole fleet with --jobs 32
# and with --jobs as many as the devices, each a value of its own; the times, the ratios to
# the targets, and devsim's count of the devices holding each value.
set -uo pipefail
qvlctl=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
now() { date +%s%N; }
ms() { echo $((($2 - $1) / 1000000)); }
holding() { # BAUD: devices running at that baud rate, from devsim's state
    python3 - "$QVL_DEVSIM_STATE" "$1" <<'PY'
import json, sys
print(sum(1 for d in json.load(open(sys.argv[1]))["devices"]
          if d["current"]["baud"] == int(sys.argv[2]) and d["state"] == "running"))
PY
}
wait_for() { # BAUD COUNT: until devsim's state shows it (bounded)
    for _ in $(seq 1 300); do
        [ "$(holding "$1")" -ge "$2" ] && return 0
        sleep 0.1
    done
}
mapfile -t ips < <("$qvlctl" search --csv | python3 -c '
import csv, sys
rows = list(csv.reader(sys.stdin))
i = [h.lower() for h in rows[0]].index("ip")
print("\n".join(r[i] for r in rows[1:]))')
n=${#ips[@]}
"$qvlctl" save "${ips[0]}" "$dir/one.log" >/dev/null || exit 1
echo "devices: $n listed of $QVL_LAB_DEVICES; load average: $(cut -d' ' -f1-3 /proc/loadavg)"

t0=$(now)
"$qvlctl" apply "${ips[0]}" "$dir/one.log" --set baud_rate=1 >/dev/null 2>&1
t1=$(now)
one=$(ms "$t0" "$t1")
echo "one device's apply: $one ms"
wait_for 115200 1

run() { # JOBS BAUD_INDEX BAUD
    local t0 t1 total rounds out
    t0=$(now)
    out=$("$qvlctl" apply --jobs "$1" "${ips[@]}" "$dir/one.log" --set baud_rate="$2" 2>/dev/null)
    t1=$(now)
    total=$(ms "$t0" "$t1")
    rounds=$(((n + $1 - 1) / $1))
    wait_for "$3" "$n"
    echo "--jobs $1: $total ms, applied $(grep -c ' applied$' <<<"$out") of $n, devsim: $(holding "$3") at $3;" \
        "total / (ceil($n / $1) x one) = $(python3 -c "print(round($total / ($rounds * $one), 3))")"
}
run 32 2 57600
run "$n" 3 38400
echo "(targets: --jobs 32 <= 1.25, --jobs N: total / one <= 2)"

#!/usr/bin/env bash
# The lab side of bench/fleet_upgrade.sh: runs on the PC side of scripts/lab.sh.
set -euo pipefail

qvlctl=$1
shift
devices=16
runs=3
lossy_runs=2
while [ $# -gt 0 ]; do
    case $1 in
    --devices) devices=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --lossy-runs) lossy_runs=$2; shift 2 ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
: "${QVL_LAB:?run me inside scripts/lab.sh}"

dev() { ip netns exec "$QVL_LAB_NS_DEV" "$@"; }
dir=$QVL_LAB_DIR/bench
mkdir -p "$dir"
image=$dir/image.bin
head -c 200000 /dev/urandom >"$image"
printf 'QEV-C3210\0' | dd of="$image" bs=1 seek=100000 conv=notrunc status=none
want=$(sha256sum "$image" | cut -d' ' -f1)

cleanup() {
    dev nft delete table inet qvlbench 2>/dev/null || true
    nft delete table inet qvlbench 2>/dev/null || true
}
trap cleanup EXIT

# The devices' addresses, from devsim's state.
mapfile -t ips < <(python3 -c '
import json, sys
s = json.load(open(sys.argv[1]))
for d in s["devices"]:
    print(d["current"]["ip"])' "$QVL_DEVSIM_STATE")
[ ${#ips[@]} -ge "$devices" ] || { echo "bench: ${#ips[@]} devices, $devices wanted" >&2; exit 1; }

# When each device took its last image so far (devsim keeps its last 16, so a count would stop).
snapshot() {
    python3 -c '
import json, sys
ds = json.load(open(sys.argv[1]))["devices"]
print(" ".join(str(d["images"][-1]["t"]) if d.get("images") else "-1" for d in ds))' \
        "$QVL_DEVSIM_STATE" >"$dir/before"
}

# Waits (bounded) until every device runs again, then says whether each of the first N took
# a new image since the snapshot, byte for byte the one served: "ok" or what is wrong.
check() {
    python3 - "$QVL_DEVSIM_STATE" "$want" "$1" "$dir/before" <<'PY'
import json, sys, time
path, want, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
before = [int(x) for x in open(sys.argv[4]).read().split()]  # last image's time
deadline = time.time() + 60
while True:
    s = json.load(open(path))
    ds = s["devices"]
    if all(d["state"] == "running" for d in ds) or time.time() > deadline:
        break
    time.sleep(0.1)
bad = []
for d in ds[:n]:
    imgs = d.get("images", [])
    if (not imgs or imgs[-1]["t"] <= before[d["index"]] or imgs[-1].get("sha256") != want
            or not imgs[-1].get("accepted")):
        bad.append(str(d["index"]))
print("ok" if not bad else "not upgraded: " + ",".join(bad))
PY
}


# One qvlctl upgrade of the first n devices; prints its time in ms, with a * when every image
# arrived whole but qvlctl reported a device failed (its final ACK lost and the device gone
# before the resend: the run cannot know), or "fail".
upgrade() {
    local n=$1 start end code
    snapshot
    start=$(date +%s%N)
    set +e
    "$qvlctl" upgrade "${ips[@]:0:n}" --jobs "$n" --image "$image" >"$dir/out" 2>"$dir/err"
    code=$?
    set -e
    end=$(date +%s%N)
    local verdict
    verdict=$(check "$n")
    if [ $code = 0 ] && [ "$verdict" = ok ]; then
        echo $(((end - start) / 1000000))
    elif [ "$verdict" = ok ]; then
        echo "bench: upgrade of $n: exit $code, every image whole" >&2
        grep -v '^$' "$dir/err" >&2 || true
        echo "$(((end - start) / 1000000))*"
    else
        echo "bench: upgrade of $n: exit $code, $verdict" >&2
        cat "$dir/err" >&2
        echo fail
    fi
}

loss() {
    cleanup
    [ "$1" = 0 ] && return
    # The firmware transfer's datagrams both ways, dropped on the way in (a drop on the way
    # out fails the sender's sendto); BOOTP and the device protocol (the query and the
    # upgrade request, which is sent once) spared.
    local rules="table inet qvlbench {
    chain in { type filter hook input priority 0; meta l4proto udp udp sport != { 67, 68, 25122, 25123, 25124 } udp dport != { 67, 68, 25122, 25123, 25124 } numgen random mod 100 < $1 drop; }
}"
    dev nft -f - <<<"$rules"
    nft -f - <<<"$rules"
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "n/a"; else if (NR % 2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
printf '%-10s %5s %12s %12s %8s\n' condition runs "fleet ms" "one ms" ratio
for condition in clean loss5; do
    n=$runs
    percent=0
    if [ $condition = loss5 ]; then
        n=$lossy_runs
        percent=5
    fi
    loss $percent
    f=()
    o=()
    ratios=()
    fails=0
    for r in $(seq "$n"); do
        # Alternating which goes first.
        if [ $((r % 2)) = 1 ]; then
            a=$(upgrade 1); b=$(upgrade "$devices")
        else
            b=$(upgrade "$devices"); a=$(upgrade 1)
        fi
        [ "$a" = fail ] && fails=$((fails + 1)) || o+=("$a")
        [ "$b" = fail ] && fails=$((fails + 1)) || f+=("$b")
        if [ "$a" != fail ] && [ "$b" != fail ]; then
            ratios+=("$(awk -v a="${b%\*}" -v b="${a%\*}" 'BEGIN {printf "%.2f", a/b}')")
        fi
    done
    mf=$(printf '%s\n' "${f[@]:-}" | grep . | tr -d '*' | median)
    mo=$(printf '%s\n' "${o[@]:-}" | grep . | tr -d '*' | median)
    ratio=$(awk -v a="$mf" -v b="$mo" 'BEGIN {if (b+0 > 0 && a+0 > 0) printf "%.2f", a/b; else print "n/a"}')
    printf '%-10s %5d %12s %12s %8s' $condition "$n" "$mf" "$mo" "$ratio"
    [ $fails -gt 0 ] && printf '   (%d failed upgrades)' $fails
    false_fails=$(printf '%s\n' "${f[@]:-}" "${o[@]:-}" | grep -c '\*' || true)
    [ "$false_fails" -gt 0 ] && printf '   (%d with every image whole but a device reported failed)' "$false_fails"
    printf '\n'
    echo "  fleet: ${f[*]:-}   one: ${o[*]:-}   ratio per round: ${ratios[*]:-}"
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

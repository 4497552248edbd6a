#!/usr/bin/env bash
# The lab side of bench/firmware.sh: runs on the PC side of scripts/lab.sh, the client on the
# device side (lab1, 10.77.0.2).
set -euo pipefail

serve=$1
ask=$2
shift 2
runs=5
lossy_runs=3
while [ $# -gt 0 ]; do
    case $1 in
    --runs) runs=$2; shift 2 ;;
    --lossy-runs) lossy_runs=$2; shift 2 ;;
    *) echo "bench: unknown argument $1" >&2; exit 2 ;;
    esac
done
: "${QVL_LAB:?run me inside scripts/lab.sh}"

dev() { ip netns exec "$QVL_LAB_NS_DEV" "$@"; }
dir=$QVL_LAB_DIR/bench
root_dir=$dir/tftp
mkdir -p "$root_dir"
chmod 755 "$dir" "$root_dir"
image=$root_dir/image.bin
head -c 200000 /dev/urandom >"$image"
printf 'QEV-C3210\0' | dd of="$image" bs=1 seek=100000 conv=notrunc status=none
chmod 644 "$image"
want=$(sha256sum "$image" | cut -d' ' -f1)
client=10.77.0.2

tftpd_pid=
cleanup() {
    [ -n "$tftpd_pid" ] && kill "$tftpd_pid" 2>/dev/null
    dev nft delete table inet qvlbench 2>/dev/null || true
    nft delete table inet qvlbench 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT

# Both servers resend after 1 s; the client resends its ACK after 1 s.
"$(command -v in.tftpd)" --foreground --listen --address "$QVL_LAB_PC_IP:69" --secure \
    --user nobody --retransmit 1000000 "$root_dir" 2>"$dir/tftpd.err" &
tftpd_pid=$!
sleep 0.3

# One fetch by tftp-hpa's client; prints its time in ms, or "fail".
fetch() {
    local out=$dir/got.bin start end
    rm -f "$out"
    start=$(date +%s%N)
    dev sh -c "cd '$dir' && printf 'binary\nrexmt 1\ntimeout 90\nget image.bin got.bin\nquit\n' | tftp $QVL_LAB_PC_IP" \
        >"$dir/tftp.out" 2>&1 || true
    end=$(date +%s%N)
    if [ "$(sha256sum "$out" 2>/dev/null | cut -d' ' -f1)" = "$want" ]; then
        echo $(((end - start) / 1000000))
    else
        echo fail
    fi
}

# The program: one firmware run per fetch, started by a BOOTP request.
fetch_qvl() {
    kill "$tftpd_pid" 2>/dev/null || true
    wait "$tftpd_pid" 2>/dev/null || true
    rm -f "$dir/ready"
    "$serve" --image "$image" --module QEV-C3210 --client "$client" --server "$QVL_LAB_PC_IP" \
        --boot-file image.bin --ready "$dir/ready" --timeout-ms 120000 >"$dir/serve.out" 2>&1 &
    local pid=$! ms
    for _ in $(seq 50); do
        [ -s "$dir/ready" ] && break
        sleep 0.1
    done
    dev "$ask" --interface lab1 --mac 02-00-00-00-20-01 --tries 5 >/dev/null
    ms=$(fetch)
    wait "$pid" || true # a lost final ACK fails the run; the client's copy decides
    grep -o 'retransmissions=[0-9]*' "$dir/serve.out" >"$dir/rexmit" || true
    echo "$ms"
}

start_tftpd() {
    "$(command -v in.tftpd)" --foreground --listen --address "$QVL_LAB_PC_IP:69" --secure \
        --user nobody --retransmit 1000000 "$root_dir" 2>>"$dir/tftpd.err" &
    tftpd_pid=$!
    sleep 0.3
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR == 0) print "n/a"; else if (NR % 2) print a[(NR+1)/2]; else print int((a[NR/2]+a[NR/2+1])/2)}'; }

loss() {
    dev nft delete table inet qvlbench 2>/dev/null || true
    nft delete table inet qvlbench 2>/dev/null || true
    [ "$1" = 0 ] && return
    # Every TFTP datagram, both ways, BOOTP spared; dropped on the way in, since a drop on the
    # way out fails the sender's sendto and tftp-hpa's client gives up on that.
    local rules="table inet qvlbench {
    chain in { type filter hook input priority 0; meta l4proto udp udp sport != { 67, 68 } udp dport != { 67, 68 } numgen random mod 100 < $1 drop; }
}"
    dev nft -f - <<<"$rules"
    nft -f - <<<"$rules"
}

printf '%-10s %5s %12s %12s %8s\n' condition runs "qvl ms" "tftpd ms" ratio
for condition in clean loss5; do
    n=$runs
    percent=0
    if [ $condition = loss5 ]; then
        n=$lossy_runs
        percent=5
    fi
    loss $percent
    q=()
    t=()
    fails=0
    for _ in $(seq "$n"); do
        ms=$(fetch_qvl)
        [ "$ms" = fail ] && fails=$((fails + 1)) || q+=("$ms")
        start_tftpd
        ms=$(fetch)
        [ "$ms" = fail ] && fails=$((fails + 1)) || t+=("$ms")
    done
    mq=$(printf '%s\n' "${q[@]:-}" | grep . | median)
    mt=$(printf '%s\n' "${t[@]:-}" | grep . | median)
    ratio=$(awk -v a="$mq" -v b="$mt" 'BEGIN {if (b+0 > 0 && a+0 > 0) printf "%.2f", a/b; else print "n/a"}')
    printf '%-10s %5d %12s %12s %8s' $condition "$n" "$mq" "$mt" "$ratio"
    [ $fails -gt 0 ] && printf '   (%d failed fetches)' $fails
    printf '\n'
    echo "  qvl: ${q[*]:-}   tftpd: ${t[*]:-}"
done

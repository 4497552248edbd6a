#!/usr/bin/env bash
# The program's firmware run (firmware_serve, the real driver and sockets) upgrading devsim's
# boot loader while another host on the devices' LAN (bootp_intruder, in the device
# namespace, from the link's own address) tries to take the run over:
#   steal: it sends its own TFTP read request as soon as the BOOTP reply goes out. It must get
#          TFTP error 2 and nothing of the image; the boot loader gets the image; the run's
#          result is the boot loader's.
#   spoof: before the boot loader starts it sends a BOOTP request with the device's MAC from
#          its own address. The boot loader's own requests must still be answered, and the
#          transfer complete.
#
#   upgrade_intruders.sh SERVE PROBE INTRUDER steal|spoof
set -euo pipefail

serve=$1
probe=$2
intruder=$3
mode=$4
: "${QVL_LAB:?run me inside scripts/lab.sh}"
. "$(dirname "$0")/../devsim/devsim_log.sh"

dev() { ip netns exec "$QVL_LAB_NS_DEV" "$@"; }
device=$QVL_LAB_DEVICE_FIRST_IP
mac=00-1A-2B-00-00-01
dir=$QVL_LAB_DIR/fw
mkdir -p "$dir"
image=$dir/image.bin
# Near the largest image a device takes: the transfer then lasts seconds, so the intruder's read
# request lands while the run is on even when the machine is slow to schedule it.
head -c 190001 /dev/urandom >"$image"
printf 'QEV-C3210\0' | dd of="$image" bs=1 seek=4000 conv=notrunc status=none
want=$(sha256sum "$image" | cut -d' ' -f1)

serve_pid=
intruder_pid=
cleanup() {
    for pid in $serve_pid $intruder_pid; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT
# Every wait below gives up after 30 s (300 x 0.1 s): room for a machine that other builds load.

if [ "$mode" = steal ]; then
    # Real-time priority, so that on a loaded machine the intruder is scheduled as soon as the
    # reply reaches it, not after the transfer it means to take over has ended.
    fast=()
    command -v chrt >/dev/null && fast=(chrt -f 10)
    dev "${fast[@]}" "$intruder" steal --interface lab1 --server "$QVL_LAB_PC_IP" \
        --timeout-ms 30000 >"$dir/intruder.out" 2>&1 &
    intruder_pid=$!
    for _ in $(seq 300); do
        grep -q ready "$dir/intruder.out" 2>/dev/null && break
        sleep 0.1
    done
    grep -q ready "$dir/intruder.out" || { cat "$dir/intruder.out"; echo "FAIL: no intruder"; exit 1; }
fi

"$serve" --image "$image" --module QEV-C3210 --client "$device" --server "$QVL_LAB_PC_IP" \
    --mac "$mac" --boot-file image.bin --ready "$dir/ready" --timeout-ms 90000 \
    >"$dir/serve.out" 2>&1 &
serve_pid=$!
for _ in $(seq 300); do
    [ -s "$dir/ready" ] && break
    sleep 0.1
done
[ -s "$dir/ready" ] || { cat "$dir/serve.out"; echo "FAIL: the firmware run did not start"; exit 1; }

if [ "$mode" = spoof ]; then
    dev "$intruder" spoof --interface lab1 --server "$QVL_LAB_PC_IP" --mac "$mac"
    # The spoofed request is answered (the run moves on) before the boot loader starts.
    for _ in $(seq 300); do
        grep -q "Answered the BOOTP request" "$dir/serve.out" && break
        sleep 0.1
    done
    grep -q "Answered the BOOTP request" "$dir/serve.out" ||
        { cat "$dir/serve.out"; echo "FAIL: the spoofed request was not answered"; exit 1; }
fi

enter_boot_loader "$probe" "$device"

status=0
wait "$serve_pid" || status=$?
serve_pid=
cat "$dir/serve.out"
[ $status -eq 0 ] || { echo "FAIL: the firmware run failed"; exit 1; }

line=
for _ in $(seq 300); do
    line=$(grep '"event":"image","device":0,' "$QVL_DEVSIM_LOG" | head -1 || true)
    [ -n "$line" ] && break
    sleep 0.1
done
echo "devsim: $line"
got=$(sed -n 's/.*"sha256":"\([0-9a-f]*\)".*/\1/p' <<<"$line")
[ "$got" = "$want" ] || { echo "FAIL: the boot loader got $got, the image is $want"; status=1; }
grep -q '"accepted":true' <<<"$line" || { echo "FAIL: the image was not accepted"; status=1; }

if [ "$mode" = steal ]; then
    istatus=0
    wait "$intruder_pid" || istatus=$?
    intruder_pid=
    cat "$dir/intruder.out"
    grep -q '^reply$' "$dir/intruder.out" ||
        { echo "FAIL: the intruder never saw the BOOTP reply"; status=1; }
    grep -q '^error=2$' "$dir/intruder.out" ||
        { echo "FAIL: the intruder's read request was not refused with error 2"; status=1; }
    [ $istatus -eq 0 ] || { echo "FAIL: the intruder got part of the image"; status=1; }
    grep -q "Refused a TFTP read request from" "$dir/serve.out" ||
        { echo "FAIL: the run did not say it refused a read request"; status=1; }
else
    # The boot loader's requests were answered: it saw a reply and started its transfer.
    grep -q '"event":"bootloader","device":0,[^}]*"phase":"tftp_start"' "$QVL_DEVSIM_LOG" ||
        { echo "FAIL: the boot loader never started its transfer"; status=1; }
fi

[ $status -eq 0 ] && echo "pass: $mode, the boot loader got the image, SHA-256 $got"
exit $status

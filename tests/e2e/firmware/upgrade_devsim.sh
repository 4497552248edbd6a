#!/usr/bin/env bash
# devsim's boot loader upgraded through the program's firmware run (firmware_serve, the real
# driver and sockets) on the PC side of a lab, captured with tshark. Checks: the device takes
# the served form (SHA-256 from devsim's report), the file on disk is unchanged, the device
# comes back with the next firmware, and tshark dissects the whole upgrade with no malformed
# packet.
#
#   upgrade_devsim.sh SERVE PROBE clean|swapped|lossy
# swapped: the file is stored with its first 10240 bytes swapped pairwise (match state 2).
# lossy: devsim was started with loss; some boot-loader datagrams must have been lost.
set -euo pipefail

serve=$1
probe=$2
mode=${3:-clean}
: "${QVL_LAB:?run me inside scripts/lab.sh}"
. "$(dirname "$0")/../devsim/devsim_log.sh"

device=$QVL_LAB_DEVICE_FIRST_IP
mac=00-1A-2B-00-00-01
dir=$QVL_LAB_DIR/fw
mkdir -p "$dir"
size=70001
plain=$dir/plain.bin
image=$dir/image.bin

head -c "$size" /dev/urandom >"$plain"
printf 'QEV-C3210\0' | dd of="$plain" bs=1 seek=4000 conv=notrunc status=none
if [ "$mode" = swapped ]; then
    # Swap the byte pairs of the first 10240 bytes: the code then stands plainly only after the
    # program swaps them back.
    python3 - "$plain" "$image" <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
for i in range(0, 10240, 2):
    b[i], b[i + 1] = b[i + 1], b[i]
open(sys.argv[2], 'wb').write(b)
PY
else
    cp "$plain" "$image"
fi
served_sha=$(sha256sum "$plain" | cut -d' ' -f1)
file_sha=$(sha256sum "$image" | cut -d' ' -f1)

capture=
tshark_pid=
serve_pid=
cleanup() {
    for pid in $serve_pid $tshark_pid; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT

if command -v tshark >/dev/null; then
    capture=$dir/upgrade.pcapng
    tshark -i lab0 -w "$capture" -q 2>"$dir/tshark.err" &
    tshark_pid=$!
    for _ in $(seq 100); do
        grep -q "Capturing on" "$dir/tshark.err" 2>/dev/null && break
        sleep 0.1
    done
else
    echo "note: tshark is missing; no capture"
fi

"$serve" --image "$image" --module QEV-C3210 --client "$device" --server "$QVL_LAB_PC_IP" \
    --mac "$mac" --boot-file image.bin --ready "$dir/ready" --timeout-ms 90000 \
    >"$dir/serve.out" 2>&1 &
serve_pid=$!
for _ in $(seq 50); do
    [ -s "$dir/ready" ] && break
    sleep 0.1
done
[ -s "$dir/ready" ] || { cat "$dir/serve.out"; echo "FAIL: the firmware run did not start"; exit 1; }

enter_boot_loader "$probe" "$device"

status=0
wait "$serve_pid" || status=$?
serve_pid=
cat "$dir/serve.out"
[ $status -eq 0 ] || { echo "FAIL: the firmware run failed"; exit 1; }

line=
for _ in $(seq 50); do
    line=$(grep '"event":"image","device":0,' "$QVL_DEVSIM_LOG" | head -1 || true)
    [ -n "$line" ] && break
    sleep 0.1
done
echo "devsim: $line"
got=$(sed -n 's/.*"sha256":"\([0-9a-f]*\)".*/\1/p' <<<"$line")
[ "$got" = "$served_sha" ] || { echo "FAIL: device got $got, the served form is $served_sha"; status=1; }
grep -q '"accepted":true' <<<"$line" || { echo "FAIL: the image was not accepted"; status=1; }
grep -q "\"announced_blocks\":$((size / 512 + 1))" <<<"$line" ||
    { echo "FAIL: announced blocks"; status=1; }
[ "$(sha256sum "$image" | cut -d' ' -f1)" = "$file_sha" ] ||
    { echo "FAIL: the firmware file changed on disk"; status=1; }
if [ "$mode" = lossy ]; then
    lost=$(sed -n 's/.*"lost_by_injection":\([0-9]*\).*/\1/p' <<<"$line")
    [ "${lost:-0}" -gt 0 ] || { echo "FAIL: no boot-loader datagram was lost"; status=1; }
fi

rebooted_into 1106 || status=1

if [ -n "$capture" ]; then
    sleep 0.5
    kill -INT "$tshark_pid" 2>/dev/null || true
    wait "$tshark_pid" 2>/dev/null || true
    tshark_pid=
    bootp=$(tshark -r "$capture" -Y 'dhcp' 2>/dev/null | wc -l)
    tftp=$(tshark -r "$capture" -Y 'tftp.opcode == 3' 2>/dev/null | wc -l)
    bad=$(tshark -r "$capture" -Y '_ws.malformed || _ws.expert.severity >= error' 2>/dev/null | wc -l)
    echo "capture: $bootp BOOTP packets, $tftp TFTP DATA packets, $bad malformed"
    [ "$bootp" -ge 2 ] || { echo "FAIL: BOOTP not in the capture"; status=1; }
    [ "$tftp" -ge $((size / 512 + 1)) ] || { echo "FAIL: TFTP DATA not dissected"; status=1; }
    if [ "$bad" -ne 0 ]; then
        tshark -r "$capture" -Y '_ws.malformed || _ws.expert.severity >= error' | head
        echo "FAIL: malformed packets"
        status=1
    fi
fi

[ $status -eq 0 ] && echo "pass: $mode, $size bytes, served SHA-256 $served_sha"
exit $status

#!/usr/bin/env bash
# devsim's boot loader against real peers: Debian's tftpd-hpa serves the image, devsim_probe
# answers the BOOTP request. Runs on the PC side of a lab (scripts/lab.sh); the first device
# is upgraded, and the image it reports must be the file, byte for byte (SHA-256).
#
#   upgrade_tftpd.sh PROBE [IMAGE_BYTES [lossy]]
# With "lossy" (devsim started with loss injected) the run must also have lost datagrams of
# the transfer and recovered from it.
set -euo pipefail

probe=$1
size=${2:-70000}
lossy=${3:-}
: "${QVL_LAB:?run me inside scripts/lab.sh}"
. "$(dirname "$0")/devsim_log.sh"

tftpd=$(command -v in.tftpd || true)
[ -n "$tftpd" ] || { echo "lab: skipped: in.tftpd (tftpd-hpa) is missing" >&2; exit 77; }

device=$QVL_LAB_DEVICE_FIRST_IP
root=$QVL_LAB_DIR/tftp
mkdir -p "$root"
chmod 755 "$root"
image=$root/image.bin

# Random bytes with the default module code and its NUL in the middle.
head -c "$size" /dev/urandom >"$image"
printf 'QEV-C3210\0' | dd of="$image" bs=1 seek=$((size / 2)) conv=notrunc status=none
chmod 644 "$image"
want=$(sha256sum "$image" | cut -d' ' -f1)

tftpd_pid=
bootp_pid=
cleanup() {
    for pid in $bootp_pid $tftpd_pid; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
}
trap cleanup EXIT

# --retransmit in microseconds: quick resends keep a lossy run short.
"$tftpd" --foreground --listen --address "$QVL_LAB_PC_IP:69" --secure --user nobody \
    --retransmit 200000 --verbose "$root" 2>"$QVL_LAB_DIR/tftpd.err" &
tftpd_pid=$!

"$probe" bootp --server "$QVL_LAB_PC_IP" --file image.bin --image "$image" \
    --expect-mac 00-1A-2B-00-00-01 --timeout-ms 15000 &
bootp_pid=$!

enter_boot_loader "$probe" "$device"

wait "$bootp_pid" || { echo "FAIL: no valid BOOTP request was answered"; exit 1; }
bootp_pid=

# Bounded wait for the image report (the transfer takes a few seconds, also with loss).
line=
for _ in $(seq 200); do
    line=$(grep '"event":"image","device":0,' "$QVL_DEVSIM_LOG" | head -1 || true)
    [ -n "$line" ] && break
    if grep -q '"event":"bootloader","device":0,[^}]*"phase":"failed"' "$QVL_DEVSIM_LOG"; then
        grep '"phase":"failed"' "$QVL_DEVSIM_LOG"
        echo "FAIL: the boot loader gave up"
        exit 1
    fi
    sleep 0.1
done
[ -n "$line" ] || { echo "FAIL: no image within 20 s"; cat "$QVL_LAB_DIR/tftpd.err"; exit 1; }
echo "devsim: $line"

got=$(sed -n 's/.*"sha256":"\([0-9a-f]*\)".*/\1/p' <<<"$line")
got_size=$(sed -n 's/.*"size":\([0-9]*\).*/\1/p' <<<"$line")
status=0
[ "$got" = "$want" ] || { echo "FAIL: SHA-256 $got, the file's is $want"; status=1; }
[ "$got_size" = "$size" ] || { echo "FAIL: size $got_size, the file has $size"; status=1; }
grep -q '"accepted":true' <<<"$line" || { echo "FAIL: the image was not accepted"; status=1; }
if [ "$lossy" = lossy ]; then
    lost=$(sed -n 's/.*"lost_by_injection":\([0-9]*\).*/\1/p' <<<"$line")
    [ "${lost:-0}" -gt 0 ] || { echo "FAIL: no boot loader datagram was lost"; status=1; }
fi

# The device comes back from its reboot with the next firmware version.
rebooted_into 1106 || status=1

[ $status -eq 0 ] && echo "pass: $size bytes, SHA-256 $got"
exit $status

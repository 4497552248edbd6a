#!/usr/bin/env bash
# The program's firmware run (firmware_serve) against independent peers in a lab without
# devsim: a boot loader's BOOTP request sent from an interface that has no address yet
# (bootp_ask), answered by broadcast, then the image fetched by tftp-hpa's client in binary
# mode. A request from another MAC first must be ignored, and the status must name it. Then a
# second run, asked by a client that names the address the first gave in ciaddr (a unicast
# reply), fetched by atftp.
#
#   tftp_client.sh SERVE BOOTP_ASK
set -euo pipefail

serve=$1
ask=$2
: "${QVL_LAB:?run me inside scripts/lab.sh}"
command -v tftp >/dev/null || { echo "lab: skipped: tftp (tftp-hpa) is missing" >&2; exit 77; }

dev() { ip netns exec "$QVL_LAB_NS_DEV" "$@"; }
dir=$QVL_LAB_DIR/fw
mkdir -p "$dir"
image=$dir/image.bin
mac=02-00-00-00-10-01
other=02-00-00-00-99-99
client=10.77.1.50

head -c 150000 /dev/urandom >"$image"
printf 'QEV-C3210\0' | dd of="$image" bs=1 seek=120000 conv=notrunc status=none
want=$(sha256sum "$image" | cut -d' ' -f1)

serve_pid=
cleanup() {
    [ -n "$serve_pid" ] && kill "$serve_pid" 2>/dev/null
    wait 2>/dev/null || true
}
trap cleanup EXIT

# start_serve OUT: a firmware run for $client in the background, waited for (up to 5 s) until
# its sockets are bound.
start_serve() {
    rm -f "$dir/ready"
    "$serve" --image "$image" --module QEV-C3210 --client "$client" --server "$QVL_LAB_PC_IP" \
        --mac "$mac" --boot-file image.bin --ready "$dir/ready" --timeout-ms 60000 \
        >"$dir/$1" 2>&1 &
    serve_pid=$!
    for _ in $(seq 50); do
        [ -s "$dir/ready" ] && break
        sleep 0.1
    done
}

start_serve serve.out

# The device side loses its address: its requests now come from 0.0.0.0.
dev ip address flush dev lab1
dev ip route replace default dev lab1
status=0
if dev "$ask" --interface lab1 --mac "$other" --tries 2 --wait-ms 500 >"$dir/other.out" 2>&1; then
    cat "$dir/other.out"
    echo "FAIL: a request from another MAC was answered"
    status=1
fi
answer=$(dev "$ask" --interface lab1 --mac "$mac" --tries 3 --wait-ms 1000) ||
    { cat "$dir/serve.out"; echo "FAIL: the boot loader's request was not answered"; exit 1; }
echo "bootp: $answer"
# The probe prints the reply's fields as name=value (the file name quoted). They are read one
# by one, never evaluated: the file name is whatever the server under test put in its reply.
field() { sed -nE "s/^(.* )?$1=('([^']*)'|([^ ]*)).*$/\3\4/p" <<<"$answer"; }
to=$(field to)
yiaddr=$(field yiaddr)
siaddr=$(field siaddr)
blocks=$(field blocks)
file=$(field file)
[ "$to" = broadcast ] || { echo "FAIL: the reply to 0.0.0.0 was not a broadcast"; status=1; }
[ "$yiaddr" = "$client" ] || { echo "FAIL: yiaddr $yiaddr"; status=1; }
[ "$siaddr" = "$QVL_LAB_PC_IP" ] || { echo "FAIL: siaddr $siaddr"; status=1; }
[ "$blocks" = $((150000 / 512 + 1)) ] || { echo "FAIL: blocks $blocks"; status=1; }

# The address the reply gave, then the read.
dev ip address add "$client/16" dev lab1
dev ip route replace default dev lab1
# The reply's file name and address reach tftp as arguments, not as shell text.
dev sh -c 'cd "$1" && printf "binary\nrexmt 1\ntimeout 20\nget %s got.bin\nquit\n" "$2" | tftp "$3"' \
    sh "$dir" "$file" "$siaddr" >"$dir/tftp.out" 2>&1 || true
wait "$serve_pid" || status=1
serve_pid=
cat "$dir/serve.out" "$dir/tftp.out"
grep -q "Ignored a BOOTP request from $other" "$dir/serve.out" ||
    { echo "FAIL: the status did not name the other MAC"; status=1; }
got=$(sha256sum "$dir/got.bin" 2>/dev/null | cut -d' ' -f1 || true)
[ "$got" = "$want" ] || { echo "FAIL: tftp got $got, the image is $want"; status=1; }

# A second run, fetched by atftp's client: the sockets of the first run were released.
if command -v atftp >/dev/null; then
    start_serve serve2.out
    answer=$(dev "$ask" --interface lab1 --mac "$mac" --ciaddr "$client" --tries 3 --wait-ms 1000) ||
        { cat "$dir/serve2.out"; echo "FAIL: the second run did not answer"; exit 1; }
    to=$(field to)
    siaddr=$(field siaddr)
    file=$(field file)
    [ "$to" = unicast ] || { echo "FAIL: a client with an address got a $to reply"; status=1; }
    dev sh -c 'cd "$1" && atftp --get --remote-file "$2" --local-file got2.bin "$3"' \
        sh "$dir" "$file" "$siaddr" >"$dir/atftp.out" 2>&1 || true
    wait "$serve_pid" || status=1
    serve_pid=
    cat "$dir/serve2.out" "$dir/atftp.out"
    got2=$(sha256sum "$dir/got2.bin" 2>/dev/null | cut -d' ' -f1 || true)
    [ "$got2" = "$want" ] || { echo "FAIL: atftp got $got2, the image is $want"; status=1; }
else
    echo "note: atftp is missing; the second client is not run"
fi
[ $status -eq 0 ] && echo "pass: tftp-hpa and atftp fetched 150000 bytes, SHA-256 $got"
exit $status

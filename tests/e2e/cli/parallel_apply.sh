#!/usr/bin/env bash
# qvlctl apply with --jobs: eight devices on one socket, device 4 silent, device 6 with a
# password it checks; the others applied, each line in the order of the devices, each device
# set up once (devsim's counts), a second run a no-op, and without the password device 6
# refused while the others are applied; two devices asked onto a third's address refused; two
# moved by DHCP found again.
# Usage: parallel_apply.sh QVLCTL (in a lab of 8 devices, device 4 mute, device 6 password 4321)
set -uo pipefail
qvlctl=$1
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
[ "${QVL_LAB_DEVICES:-}" = 8 ] || fail "needs scripts/lab.sh --devices 8"
unset QVL_PASSWORD
mute=4
ip() { echo "10.77.1.$1"; }
mac() { printf '00-1A-2B-00-00-%02X' "$1"; }
dir=$(mktemp -d) || fail "no temporary directory"
trap 'rm -rf "$dir"' EXIT
echo 4321 >"$dir/password"

# Devices 1..8, device 2 named by its MAC (one search finds it).
args=()
for n in 1 2 3 4 5 6 7 8; do
    if [ "$n" = 2 ]; then args+=("$(mac 2)"); else args+=("$(ip "$n")"); fi
done
expect() { # RESULT [N RESULT]: the 8 lines, device N's result given apart
    local n r
    for n in 1 2 3 4 5 6 7 8; do
        r=$1
        [ "$#" -ge 3 ] && [ "$n" = "$2" ] && r=$3
        if [ "$n" = "$mute" ]; then
            echo "$(ip "$n") - not-found"
        else
            echo "$(ip "$n") $(mac "$n") $r"
        fi
    done
}
field() { # KEY [current]: each device's counter (or its current configuration's KEY)
    python3 - "$QVL_DEVSIM_STATE" "$@" <<'PY'
import json, sys
state = json.load(open(sys.argv[1]))
part = sys.argv[3] if len(sys.argv) > 3 else "counters"
print(" ".join(str(d[part][sys.argv[2]]) for d in state["devices"]))
PY
}
running() { # every device up (none restarting)
    python3 - "$QVL_DEVSIM_STATE" <<'PY'
import json, sys
sys.exit(0 if all(d["state"] == "running" for d in json.load(open(sys.argv[1]))["devices"]) else 1)
PY
}
settled() { # KEY WANT [current]: wait (bounded) until devsim's state shows them, all running
    for _ in $(seq 1 100); do
        [ "$(field "$1" "${@:3}")" = "$2" ] && running && return 0
        sleep 0.1
    done
    fail "devsim's $1 are $(field "$1" "${@:3}"), not $2"
}
each() { # VALUE [N VALUE]...: 8 values, the mute device's and device N's given apart
    local n v vals=()
    for n in 1 2 3 4 5 6 7 8; do
        v=$1
        [ "$#" -ge 3 ] && [ "$n" = "$2" ] && v=$3
        [ "$n" = "$mute" ] && v=$4
        vals+=("$v")
    done
    echo "${vals[*]}"
}

# show and save of the eight at once: the silent one said, the others each in their place.
out=$("$qvlctl" show --jobs 8 "${args[@]}" | awk '$3 == "device_name" { print $1, $3, $4 }')
rc=${PIPESTATUS[0]}
[ "$rc" -eq 1 ] || fail "show --jobs 8 exited $rc"
want=$(for n in 1 2 3 5 6 7 8; do printf '%s device_name %s\n' "$(ip "$n")" "$(printf 'SIM-%04d' "$n")"; done)
[ "$out" = "$want" ] || fail "show --jobs 8 printed:"$'\n'"$out"
mkdir "$dir/saved" || fail "no folder"
out=$("$qvlctl" save --jobs 8 "${args[@]}" "$dir/saved")
rc=$?
[ $rc -eq 1 ] || fail "save --jobs 8 exited $rc: $out"
[ "$out" = "$(expect saved)" ] || fail "save --jobs 8 printed:"$'\n'"$out"
for n in 1 2 3 5 6 7 8; do
    grep -q "SIM-$(printf '%04d' "$n")" "$dir/saved/$(mac "$n").log" || fail "device $n's file"
done
[ "$(find "$dir/saved" -type f | wc -l)" -eq 7 ] || fail "save --jobs 8 wrote $(ls "$dir/saved")"

"$qvlctl" save "$(ip 1)" "$dir/one.log" >/dev/null || fail "save of device 1"
baud0=$(field baud current | cut -d' ' -f1)
[ "$baud0" != 115200 ] || fail "device 1 already runs at 115200"

# All eight at once, the password from its file: all but the silent one applied.
out=$("$qvlctl" apply --jobs 8 "${args[@]}" "$dir/one.log" --set baud_rate=1 \
    --password-file "$dir/password" </dev/null)
rc=$?
[ $rc -eq 1 ] || fail "apply --jobs 8 exited $rc: $out"
[ "$out" = "$(expect applied)" ] || fail "apply --jobs 8 printed:"$'\n'"$out"
settled setups "$(each 1 0 0 0)"
settled baud "$(each 115200 0 115200 "$baud0")" current

# Again: nothing to do, nothing sent; --json one object a device, in order.
json=$("$qvlctl" apply --jobs 3 "${args[@]}" "$dir/one.log" --set baud_rate=1 --json \
    --password-file "$dir/password" </dev/null)
python3 - "$json" <<'PY' || fail "apply --json printed: $json"
import json, sys
rows = [json.loads(line) for line in sys.argv[1].splitlines()]
got = [(r["address"], r["result"], r["sent"]) for r in rows]
want = [("10.77.1.%d" % n, "not-found" if n == 4 else "unchanged", False) for n in range(1, 9)]
assert got == want, got
PY
[ "$(field setups)" = "$(each 1 0 0 0)" ] || fail "an unchanged device was set up: $(field setups)"

# Without the password: device 6 refused (nothing sent to it), the others applied, 3 at a time.
out=$("$qvlctl" apply --jobs 3 "${args[@]}" "$dir/one.log" --set baud_rate=2 </dev/null)
rc=$?
[ $rc -eq 2 ] || fail "apply --jobs 3 without the password exited $rc: $out"
[ "$out" = "$(expect applied 6 refused)" ] || fail "apply --jobs 3 printed:"$'\n'"$out"
settled setups "$(each 2 6 1 0)"

# Two devices moved onto device 1's address at once: each hears device 1 there, nothing sent.
out=$("$qvlctl" apply --jobs 2 "$(ip 7)" "$(ip 8)" "$dir/one.log" \
    --set server_static_listening_ip="$(ip 1)" </dev/null)
rc=$?
[ $rc -eq 1 ] || fail "apply onto a held address exited $rc: $out"
[ "$out" = "$(ip 7) $(mac 7) conflict"$'\n'"$(ip 8) $(mac 8) conflict" ] ||
    fail "apply onto a held address printed:"$'\n'"$out"
[ "$(field setups)" = "$(each 2 6 1 0)" ] || fail "a conflict was set up: $(field setups)"

# Two devices turning DHCP on at once: the lab's DHCP moves them 256 addresses up, and one
# search after the run finds both by MAC at their new addresses.
out=$("$qvlctl" apply --jobs 2 "$(ip 7)" "$(ip 8)" "$dir/one.log" --set dhcp=1 </dev/null)
rc=$?
[ $rc -eq 0 ] || fail "apply turning DHCP on exited $rc: $out"
[ "$out" = "10.77.2.7 $(mac 7) applied"$'\n'"10.77.2.8 $(mac 8) applied" ] ||
    fail "apply turning DHCP on printed:"$'\n'"$out"
echo "qvlctl apply --jobs: ok"

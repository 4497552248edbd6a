# shellcheck shell=bash
# Sourced by the lab's upgrade tests: waits on device 0's lines in devsim's log ($QVL_DEVSIM_LOG).

# enter_boot_loader PROBE DEVICE: the upgrade request is a single datagram that loss may drop,
# so it is sent until the device reports its boot loader (bounded: five requests).
enter_boot_loader() {
    local try
    for try in 1 2 3 4 5; do
        "$1" upgrade --device "$2"
        for _ in $(seq 20); do
            grep -q '"event":"bootloader","device":0,[^}]*"phase":"enter"' "$QVL_DEVSIM_LOG" &&
                return 0
            sleep 0.1
        done
        echo "upgrade request $try was not taken; sending it again"
    done
    echo "FAIL: the device never entered its boot loader"
    return 1
}

# rebooted_into FIRMWARE: the device came back from its upgrade with that firmware version
# (bounded wait: 5 s).
rebooted_into() {
    local up=
    for _ in $(seq 50); do
        up=$(grep '"event":"reboot","device":0,[^}]*"phase":"up"[^}]*"reason":"upgrade' \
            "$QVL_DEVSIM_LOG" | head -1 || true)
        [ -n "$up" ] && break
        sleep 0.1
    done
    grep -q "\"firmware\":$1" <<<"$up" || { echo "FAIL: no reboot into firmware $1: $up"; return 1; }
}

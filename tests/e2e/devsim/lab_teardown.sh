#!/usr/bin/env bash
# The lab leaves nothing behind: not after its command fails, not after a SIGKILL of the
# script alone, and not after a SIGKILL of the script and every process below it, which is
# what CTest does to a test that runs out of time. Runs outside a lab and starts labs of its
# own, each with devsim and a command that notes the lab's namespaces and temp dir.
#
#   lab_teardown.sh LAB_SCRIPT
set -uo pipefail

lab=$1
[ "$(id -u)" -eq 0 ] || { echo "lab: skipped: needs root for network namespaces"; exit 77; }
command -v ip >/dev/null || { echo "lab: skipped: ip(8) (iproute2) is missing"; exit 77; }

work=$(mktemp -d)
labs=()
cleanup() {
    local pid ns
    for pid in "${labs[@]}"; do kill -KILL "$pid" 2>/dev/null; done
    # Whatever a failed check left: remove it here, so that a failure costs nothing later.
    for ns in $(cat "$work"/names.* 2>/dev/null); do
        [ -e "/run/netns/$ns" ] || continue
        # shellcheck disable=SC2046
        kill -KILL $(ip netns pids "$ns") 2>/dev/null
        ip netns del "$ns" 2>/dev/null
    done
    for dir in $(cat "$work"/dirs.* 2>/dev/null); do
        [[ $(basename "$dir") == qvl-lab.* ]] && rm -rf "$dir"
    done
    rm -rf "$work"
}
trap cleanup EXIT

status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# The PIDs of every process below $1, deepest last.
descendants() {
    local parent=$1 stat line rest pid
    local -a fields
    for stat in /proc/[0-9]*/stat; do
        read -r line <"$stat" 2>/dev/null || continue
        rest=${line##*) }
        read -r -a fields <<<"$rest"
        if [ "${fields[1]}" = "$parent" ]; then
            pid=${stat#/proc/}
            pid=${pid%/stat}
            echo "$pid"
            descendants "$pid"
        fi
    done
}

# lab.sh with a command that writes the lab's names and then does what $2 says; $1 names the
# case. Leaves the lab's PID in lab_pid.
start_lab() {
    local name=$1 then=$2
    "$lab" run --devices 2 -- sh -c \
        'echo "$QVL_LAB_NS_PC $QVL_LAB_NS_DEV" >"$1.tmp" && mv "$1.tmp" "$1" &&
         echo "$QVL_LAB_DIR" >"$2"; '"$then" \
        sh "$work/names.$name" "$work/dirs.$name" >"$work/out.$name" 2>&1 &
    lab_pid=$!
    labs+=("$lab_pid")
}

# Waits (bounded) for the lab of case $1 to be up.
wait_up() {
    for _ in $(seq 200); do
        [ -s "$work/names.$1" ] && [ -s "$work/dirs.$1" ] && return 0
        sleep 0.1
    done
    fail "$1: the lab did not come up"
    cat "$work/out.$1"
    return 1
}

# Waits (bounded) until nothing of the lab of case $1 is left.
expect_gone() {
    local ns left=
    for _ in $(seq 100); do
        left=
        for ns in $(cat "$work/names.$1"); do
            [ -e "/run/netns/$ns" ] && left+=" $ns"
        done
        [ -d "$(cat "$work/dirs.$1")" ] && left+=" $(cat "$work/dirs.$1")"
        [ -z "$left" ] && { echo "pass: $1: nothing left"; return 0; }
        sleep 0.1
    done
    fail "$1: left behind:$left"
}

# 1. The command fails: the lab exits with its status and removes everything before it ends.
start_lab failing "exit 3"
wait "$lab_pid"
rc=$?
[ $rc -eq 3 ] || { fail "failing: the lab exited $rc, the command 3"; cat "$work/out.failing"; }
for ns in $(cat "$work/names.failing" 2>/dev/null); do
    [ -e "/run/netns/$ns" ] && fail "failing: $ns still there when the lab had ended"
done
expect_gone failing

# 2. SIGKILL of the script alone: its watchdog cleans up.
start_lab killed "sleep 60"
if wait_up killed; then
    kill -KILL "$lab_pid"
    wait "$lab_pid" 2>/dev/null
    expect_gone killed
fi

# 3. SIGKILL of the script and of everything below it, children first, as CTest does.
start_lab tree "sleep 60"
if wait_up tree; then
    tree=$(descendants "$lab_pid")
    kill -STOP "$lab_pid"
    # shellcheck disable=SC2086
    kill -KILL $tree 2>/dev/null
    kill -KILL "$lab_pid"
    wait "$lab_pid" 2>/dev/null
    expect_gone tree
fi

exit $status

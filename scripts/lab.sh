#!/usr/bin/env bash
# The network lab: a PC and a fleet of simulated device servers on a private link of their own.
#
#   scripts/lab.sh run [--devices N] [--fleet FILE] [--devsim-args "ARGS"] [--no-devsim] \
#       [--second-network separate|overlap] [--devices2 N] [--devsim2-args "ARGS"] \
#       [--routed-network] [--devices3 N] [--devsim3-args "ARGS"] -- CMD [ARGS...]
#   scripts/lab.sh --help
#
# Two network namespaces joined by a veth pair: the PC side (lab0, 10.77.0.1/16) and the device
# side (lab1, 10.77.0.2/16). Each side has its default route and 224.0.0.0/4 on its own link,
# so broadcast and multicast stay on the pair and nothing reaches the machine's own network.
# devsim runs on the device side (devices from 10.77.1.1 upwards), CMD runs on the PC side with
# QVL_LAB_* and QVL_DEVSIM_* in its environment. The exit status is CMD's. Everything is torn
# down on exit, on failure and on SIGINT/SIGTERM; the run's temp dir stays with QVL_LAB_KEEP=1.
# A detached watchdog also cleans up should this script itself be killed with SIGKILL, and
# every run removes what a dead earlier run left behind.
#
# --second-network adds a second device network on a second PC interface: lab2 (PC side) to
# lab3 in a third namespace with a fleet of its own (MACs from 00-1A-2B-00-80-01). "separate":
# 10.78.0.1/16 on lab2, devices from 10.78.1.1; "overlap": the same range as the first network,
# 10.77.0.3/16 on lab2 and devices from 10.77.1.1, so that only the interface tells the two
# fleets apart. The command then also gets QVL_LAB2_* and QVL_DEVSIM2_*.
#
# --routed-network adds a device network behind a router: a router namespace joined to the PC by
# lab4 (10.79.0.1/24) and lab5 (10.79.0.2/24), forwarding (directed broadcasts too) to lab6
# (10.80.3.254/22) and the routed devices' namespace on lab7, whose fleet (MACs from
# 00-1A-2B-00-C0-01) starts at 10.80.0.1 with 10.80.3.254 as gateway. The PC reaches
# 10.80.0.0/22 through the router alone, so its broadcast and multicast never get there. The
# command also gets QVL_LAB3_*, QVL_DEVSIM3_*.
#
# Needs root and ip(8); without them it prints "lab: skipped: <why>" and exits 77.
set -uo pipefail

readonly PC_IP=10.77.0.1
readonly DEV_LINK_IP=10.77.0.2
readonly PREFIX=16
readonly NETMASK=255.255.0.0
readonly DEVICE_FIRST_IP=10.77.1.1
readonly GROUP=225.1.2.3
# The routed network: PC side of the router, the router's two addresses, the devices' /22.
readonly PC3_IP=10.79.0.1
readonly ROUTER_PC_SIDE_IP=10.79.0.2
readonly ROUTER_DEV_SIDE_IP=10.80.3.254
readonly DEV3_LINK_IP=10.80.3.253
readonly ROUTED_NET=10.80.0.0/22
readonly ROUTED_BROADCAST=10.80.3.255
readonly DEVICE3_FIRST_IP=10.80.0.1
readonly ROUTED_NETMASK=255.255.252.0
readonly READY_TIMEOUT_S=${QVL_LAB_READY_TIMEOUT:-60}
readonly MAX_RUNTIME_S=${QVL_LAB_MAX_RUNTIME:-900}

readonly USAGE='usage: scripts/lab.sh run [--devices N] [--fleet FILE] [--devsim-args "ARGS"] [--no-devsim]
           [--second-network separate|overlap] [--devices2 N] [--devsim2-args "ARGS"]
           [--routed-network] [--devices3 N] [--devsim3-args "ARGS"] -- CMD [ARGS...]
       scripts/lab.sh --help'

usage() {
    echo "$USAGE" >&2
    exit 2
}

show_help() {
    cat <<EOF
$USAGE

Runs CMD on the PC side of a network lab of its own: two network namespaces joined by a veth
pair, the PC on lab0 ($PC_IP/$PREFIX) and a fleet of simulated device servers (devsim) on
the device side, from $DEVICE_FIRST_IP upwards. Broadcast and multicast stay on the pair;
nothing reaches the machine's own network. Everything is removed when CMD ends, and the exit
status is CMD's (77: skipped, without root or ip(8)). Needs root.

  --devices N           the number of simulated devices, 1 to 4096 (default 8)
  --fleet FILE          the devices from a fleet file instead (see scripts/demo-fleet.txt)
  --devsim-args "ARGS"  more options for devsim, split on blanks (devsim --help lists them)
  --no-devsim           no simulator: the device side's namespace alone
  --second-network separate|overlap
                        a second device network on a second PC interface, lab2, with a
                        fleet of its own (MACs from 00-1A-2B-00-80-01): "separate" on
                        10.78.0.0/16, "overlap" on the first network's addresses, so that
                        only the interface tells the two fleets apart
  --devices2 N          the number of devices on the second network (default 4)
  --devsim2-args "ARGS" more options for the second network's devsim
  --routed-network      a device network behind a router namespace: 10.80.0.0/22 (devices
                        from 10.80.0.1, MACs from 00-1A-2B-00-C0-01), reached from the PC
                        through lab4 (10.79.0.1/24); the router forwards directed broadcasts
  --devices3 N          the number of devices behind the router (default 4)
  --devsim3-args "ARGS" more options for the routed network's devsim
  -h, --help            this text

CMD finds in its environment: QVL_LAB=1, QVL_LAB_PC_IP, QVL_LAB_PC_NETMASK,
QVL_LAB_DEVICE_FIRST_IP, QVL_LAB_DEVICES, QVL_LAB_BROADCAST, QVL_LAB_GROUP, QVL_LAB_DIR,
QVL_LAB_NS_PC, QVL_LAB_NS_DEV, QVL_DEVSIM_STATE (devsim's state as JSON) and QVL_DEVSIM_LOG;
with a second network also QVL_LAB_PC_IF, QVL_LAB2, QVL_LAB2_PC_IF, QVL_LAB2_PC_IP,
QVL_LAB2_DEVICE_FIRST_IP, QVL_LAB2_DEVICES, QVL_DEVSIM2_STATE and QVL_DEVSIM2_LOG; with a
routed network QVL_LAB3=1, QVL_LAB3_RANGE, QVL_LAB3_BROADCAST, QVL_LAB3_DEVICE_FIRST_IP,
QVL_LAB3_DEVICES, QVL_LAB3_PC_IP, QVL_LAB_NS_RT, QVL_LAB_NS_DEV3, QVL_DEVSIM3_STATE and
QVL_DEVSIM3_LOG.

Environment: QVL_DEVSIM (the devsim to run; else one found in the build folder or PATH),
QVL_LAB_KEEP=1 (keep the run's temp folder), QVL_LAB_READY_TIMEOUT (seconds devsim has to
start, default 60), QVL_LAB_MAX_RUNTIME (devsim's own limit in seconds, default 900).

Examples:
  sudo scripts/lab.sh run --devices 256 -- build/src/qvl
  sudo scripts/lab.sh run --fleet scripts/demo-fleet.txt -- bash
EOF
    exit 0
}

skip() {
    echo "lab: skipped: $*" >&2
    exit 77
}

die() {
    echo "lab: $*" >&2
    exit 1
}

SELF=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")
IP=$(command -v ip) || IP=

# Stops every process inside a namespace of ours (devsim, servers a test started and left),
# then deletes the namespace. Bounded: TERM, up to 3 s, then KILL.
remove_namespace() {
    local ns=$1 pids
    [ -e "/run/netns/$ns" ] || return 0
    pids=$("$IP" netns pids "$ns" 2>/dev/null | tr '\n' ' ')
    if [ -n "${pids// /}" ]; then
        # shellcheck disable=SC2086
        kill -TERM $pids 2>/dev/null
        for _ in $(seq 30); do
            pids=$("$IP" netns pids "$ns" 2>/dev/null | tr '\n' ' ')
            [ -z "${pids// /}" ] && break
            sleep 0.1
        done
        # shellcheck disable=SC2086
        [ -n "${pids// /}" ] && kill -KILL $pids 2>/dev/null
    fi
    "$IP" netns del "$ns" 2>/dev/null
}

# Namespaces whose run (the PID in their name) is gone: left by a run killed with SIGKILL.
remove_stale() {
    local ns pid
    for ns in $("$IP" netns list 2>/dev/null | awk '{print $1}'); do
        [[ $ns =~ ^qvl-(pc|dev)-([0-9]+)-[0-9a-f]+(-2|-rt|-3)?$ ]] || continue
        pid=${BASH_REMATCH[2]}
        kill -0 "$pid" 2>/dev/null && continue
        remove_namespace "$ns"
    done
}

# scripts/lab.sh __watchdog PARENT NS_PC NS_DEV DIR [NS_DEV2 [NS_RT NS_DEV3]]: started by a run,
# in a session of its own; once PARENT is gone it removes what the run left (an empty name
# stands for a namespace the run has not).
if [ $# -ge 5 ] && [ $# -le 8 ] && [ "$1" = __watchdog ]; then
    # Told to stop (the run ended normally), it takes its sleep along: no orphan is left.
    sleeper=
    trap '[ -n "$sleeper" ] && kill "$sleeper" 2>/dev/null; exit 0' TERM
    while kill -0 "$2" 2>/dev/null; do
        sleep 1 &
        sleeper=$!
        wait "$sleeper"
    done
    sleeper=
    for ns in "$3" "$4" "${6:-}" "${7:-}" "${8:-}"; do
        [[ $ns =~ ^qvl-(pc|dev)-[0-9]+-[0-9a-f]+(-2|-rt|-3)?$ ]] && remove_namespace "$ns"
    done
    [[ $(basename "$5") == qvl-lab.* ]] && [ "${QVL_LAB_KEEP:-0}" != 1 ] && rm -rf "$5"
    exit 0
fi

# ------------------------------------------------------------------ arguments

[ $# -ge 1 ] && { [ "$1" = --help ] || [ "$1" = -h ]; } && show_help
[ $# -ge 1 ] && [ "$1" = run ] || usage
shift
devices=8
fleet=
devsim_args=()
with_devsim=1
second=
devices2=4
devsim2_args=()
routed=0
devices3=4
devsim3_args=()
while [ $# -gt 0 ]; do
    case $1 in
    --devices)
        [ $# -ge 2 ] || usage
        devices=$2
        shift 2
        ;;
    --fleet)
        [ $# -ge 2 ] || usage
        fleet=$2
        shift 2
        ;;
    --devsim-args)
        [ $# -ge 2 ] || usage
        # Split on whitespace only: no quoting, no expansion of what the caller passed.
        read -r -a more <<<"$2"
        devsim_args+=("${more[@]}")
        shift 2
        ;;
    --no-devsim)
        with_devsim=0
        shift
        ;;
    --second-network)
        [ $# -ge 2 ] || usage
        second=$2
        shift 2
        ;;
    --devices2)
        [ $# -ge 2 ] || usage
        devices2=$2
        shift 2
        ;;
    --devsim2-args)
        [ $# -ge 2 ] || usage
        read -r -a more <<<"$2"
        devsim2_args+=("${more[@]}")
        shift 2
        ;;
    --routed-network)
        routed=1
        shift
        ;;
    --devices3)
        [ $# -ge 2 ] || usage
        devices3=$2
        shift 2
        ;;
    --devsim3-args)
        [ $# -ge 2 ] || usage
        read -r -a more <<<"$2"
        devsim3_args+=("${more[@]}")
        shift 2
        ;;
    -h | --help) show_help ;;
    --)
        shift
        break
        ;;
    *) usage ;;
    esac
done
[ $# -ge 1 ] || usage
[[ $devices =~ ^[0-9]+$ ]] && [ "$devices" -ge 1 ] && [ "$devices" -le 4096 ] ||
    die "--devices: expected a number from 1 to 4096"
[[ $devices2 =~ ^[0-9]+$ ]] && [ "$devices2" -ge 1 ] && [ "$devices2" -le 4096 ] ||
    die "--devices2: expected a number from 1 to 4096"
# The routed network is a /22: at most 1021 device addresses below the router's.
[[ $devices3 =~ ^[0-9]+$ ]] && [ "$devices3" -ge 1 ] && [ "$devices3" -le 1000 ] ||
    die "--devices3: expected a number from 1 to 1000"
[ $routed -eq 0 ] || [ $with_devsim -eq 1 ] || die "--routed-network needs devsim"
case $second in
'') ;;
separate)
    PC2_IP=10.78.0.1 DEV2_LINK_IP=10.78.0.2 DEVICE2_FIRST_IP=10.78.1.1
    ;;
overlap)
    PC2_IP=10.77.0.3 DEV2_LINK_IP=10.77.0.4 DEVICE2_FIRST_IP=$DEVICE_FIRST_IP
    ;;
*) die "--second-network: expected separate or overlap" ;;
esac
[ -z "$second" ] || [ $with_devsim -eq 1 ] || die "--second-network needs devsim"
if [ -n "$fleet" ]; then
    [ -r "$fleet" ] || die "cannot read the fleet file $fleet"
    fleet=$(cd "$(dirname "$fleet")" && pwd)/$(basename "$fleet")
fi

[ "$(id -u)" -eq 0 ] || skip "needs root for network namespaces"
[ -n "$IP" ] || skip "ip(8) (iproute2) is missing"

# ------------------------------------------------------------------ devsim

find_devsim() {
    if [ -n "${QVL_DEVSIM:-}" ]; then
        [ -x "$QVL_DEVSIM" ] && { echo "$QVL_DEVSIM"; return 0; }
        die "QVL_DEVSIM=$QVL_DEVSIM is not an executable"
    fi
    # The build dir the caller works in: the current directory, the command's, and their parents.
    local start dir
    for start in "$PWD" "$(dirname "$(command -v "$1" 2>/dev/null || echo "$1")")"; do
        dir=$(cd "$start" 2>/dev/null && pwd) || continue
        while [ -n "$dir" ]; do
            [ -x "$dir/tools/devsim/devsim" ] && { echo "$dir/tools/devsim/devsim"; return 0; }
            [ "$dir" = / ] && break
            dir=$(dirname "$dir")
        done
    done
    command -v devsim && return 0
    die "devsim not found: build it, or set QVL_DEVSIM to its path"
}

if [ $with_devsim -eq 1 ]; then
    devsim=$(find_devsim "$1") || exit 1
fi

# ------------------------------------------------------------------ teardown

id=$$-$(od -An -N3 -tx1 /dev/urandom | tr -d ' \n')
NS_PC=qvl-pc-$id
NS_DEV=qvl-dev-$id
NS_DEV2=
[ -n "$second" ] && NS_DEV2=qvl-dev-$id-2
NS_RT=
NS_DEV3=
if [ $routed -eq 1 ]; then
    NS_RT=qvl-dev-$id-rt
    NS_DEV3=qvl-dev-$id-3
fi
dir=
cmd_pid=
devsim_pid=
devsim2_pid=
devsim3_pid=
watchdog_pid=
torn_down=0

# stop_devsim PID ERR_FILE NAME: TERM, up to 5 s, then KILL; then what it said on stderr.
stop_devsim() {
    [ -n "$1" ] || return 0
    if kill -0 "$1" 2>/dev/null; then
        kill -TERM "$1" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$1" 2>/dev/null
    fi
    wait "$1" 2>/dev/null
    # A sanitizer report or an error at exit would otherwise vanish with the temp dir.
    if [ -s "$2" ]; then
        echo "lab: $3 said:" >&2
        sed 's/^/lab:   /' "$2" | head -200 >&2
    fi
}

teardown() {
    [ $torn_down -eq 1 ] && return
    torn_down=1
    trap '' INT TERM
    if [ -n "$cmd_pid" ] && kill -0 "$cmd_pid" 2>/dev/null; then
        kill -TERM "$cmd_pid" 2>/dev/null
        for _ in $(seq 30); do kill -0 "$cmd_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$cmd_pid" 2>/dev/null
    fi
    stop_devsim "$devsim_pid" "$dir/devsim.err" devsim
    stop_devsim "$devsim2_pid" "$dir/devsim2.err" "the second devsim"
    stop_devsim "$devsim3_pid" "$dir/devsim3.err" "the routed devsim"
    remove_namespace "$NS_PC"
    remove_namespace "$NS_DEV"
    [ -n "$NS_DEV2" ] && remove_namespace "$NS_DEV2"
    [ -n "$NS_DEV3" ] && remove_namespace "$NS_DEV3"
    [ -n "$NS_RT" ] && remove_namespace "$NS_RT"
    if [ -n "$watchdog_pid" ] && kill "$watchdog_pid" 2>/dev/null; then
        # Not our child, so no wait: it is gone within a moment of its TERM.
        for _ in $(seq 20); do kill -0 "$watchdog_pid" 2>/dev/null || break; sleep 0.05; done
    fi
    if [ -n "$dir" ] && [ -d "$dir" ]; then
        if [ "${QVL_LAB_KEEP:-0}" = 1 ]; then
            echo "lab: kept $dir" >&2
        else
            rm -rf "$dir"
        fi
    fi
}

on_signal() {
    teardown
    exit $((128 + $1))
}

trap teardown EXIT
trap 'on_signal 2' INT
trap 'on_signal 15' TERM
trap 'on_signal 1' HUP

remove_stale

# ------------------------------------------------------------------ namespaces

dir=$(mktemp -d "${TMPDIR:-/tmp}/qvl-lab.XXXXXX") || die "cannot create a temp dir"
chmod 755 "$dir"

"$IP" netns add "$NS_PC" 2>"$dir/ip.err" || skip "cannot create network namespaces: $(head -1 "$dir/ip.err")"

# The watchdog outlives a SIGKILL of this script (its own session, away from CTest's process
# group and pipes): once this PID is gone it removes both namespaces and the temp dir. It is
# started from a subshell that ends at once, so it is no child of ours: CTest ends a test that
# runs out of time by killing its whole tree of child processes, and would take it along.
if command -v setsid >/dev/null; then
    (setsid bash "$SELF" __watchdog $$ "$NS_PC" "$NS_DEV" "$dir" "$NS_DEV2" "$NS_RT" "$NS_DEV3" \
        </dev/null >/dev/null 2>&1 &
        echo $! >"$dir/watchdog.pid")
    watchdog_pid=$(cat "$dir/watchdog.pid" 2>/dev/null)
fi

step() {
    "$IP" "$@" 2>>"$dir/ip.err" || die "ip $* failed: $(tail -1 "$dir/ip.err")"
}
step netns add "$NS_DEV"
step -n "$NS_PC" link add lab0 type veth peer name lab1 netns "$NS_DEV"
# side_up NS IF ADDR: the link up with its address, the default route and 224.0.0.0/4 on it.
side_up() {
    step -n "$1" link set lo up
    step -n "$1" address add "$3/$PREFIX" dev "$2"
    step -n "$1" link set "$2" multicast on up
    step -n "$1" route add default dev "$2"
    step -n "$1" route add 224.0.0.0/4 dev "$2"
}
side_up "$NS_PC" lab0 "$PC_IP"
side_up "$NS_DEV" lab1 "$DEV_LINK_IP"
if [ -n "$second" ]; then
    # The PC's default route stays on lab0: the second network is reached by its own link.
    step netns add "$NS_DEV2"
    step -n "$NS_PC" link add lab2 type veth peer name lab3 netns "$NS_DEV2"
    step -n "$NS_PC" address add "$PC2_IP/$PREFIX" dev lab2
    step -n "$NS_PC" link set lab2 multicast on up
    side_up "$NS_DEV2" lab3 "$DEV2_LINK_IP"
fi
if [ $routed -eq 1 ]; then
    # PC -- lab4/lab5 -- router -- lab6/lab7 -- routed devices. The PC's route to 10.80.0.0/22
    # goes through the router; the devices' default route comes back through it.
    step netns add "$NS_RT"
    step netns add "$NS_DEV3"
    step -n "$NS_PC" link add lab4 type veth peer name lab5 netns "$NS_RT"
    step -n "$NS_RT" link add lab6 type veth peer name lab7 netns "$NS_DEV3"
    step -n "$NS_PC" address add "$PC3_IP/24" dev lab4
    step -n "$NS_PC" link set lab4 up
    step -n "$NS_PC" route add "$ROUTED_NET" via "$ROUTER_PC_SIDE_IP" dev lab4
    step -n "$NS_RT" link set lo up
    step -n "$NS_RT" address add "$ROUTER_PC_SIDE_IP/24" dev lab5
    step -n "$NS_RT" address add "$ROUTER_DEV_SIDE_IP/22" dev lab6
    step -n "$NS_RT" link set lab5 up
    step -n "$NS_RT" link set lab6 up
    # Forwarding, directed broadcasts too (allowed on "all" and on the interfaces).
    for key in net.ipv4.ip_forward=1 net.ipv4.conf.all.bc_forwarding=1 \
        net.ipv4.conf.lab5.bc_forwarding=1 net.ipv4.conf.lab6.bc_forwarding=1 \
        net.ipv4.conf.all.rp_filter=0; do
        "$IP" netns exec "$NS_RT" sysctl -q -w "$key" 2>>"$dir/ip.err" ||
            die "sysctl $key in the router failed: $(tail -1 "$dir/ip.err")"
    done
    step -n "$NS_DEV3" link set lo up
    step -n "$NS_DEV3" address add "$DEV3_LINK_IP/22" dev lab7
    step -n "$NS_DEV3" link set lab7 multicast on up
    step -n "$NS_DEV3" route add default via "$ROUTER_DEV_SIDE_IP" dev lab7
    step -n "$NS_DEV3" route add 224.0.0.0/4 dev lab7
fi

# ------------------------------------------------------------------ devsim

# wait_ready PID READY_FILE ERR_FILE NAME
wait_ready() {
    local deadline=$((SECONDS + READY_TIMEOUT_S)) rc
    while [ ! -e "$2" ]; do
        if ! kill -0 "$1" 2>/dev/null; then
            wait "$1"
            rc=$?
            echo "lab: $4 exited with status $rc before it was ready:" >&2
            sed 's/^/lab:   /' "$3" >&2
            exit 1
        fi
        [ $SECONDS -lt $deadline ] || die "$4 was not ready within ${READY_TIMEOUT_S} s"
        sleep 0.05
    done
}

state=$dir/devsim-state.json
log=$dir/devsim.log
if [ $with_devsim -eq 1 ]; then
    args=(--iface lab1 --manage-addresses --base-ip "$DEVICE_FIRST_IP" --mask "$NETMASK"
        --gw "$PC_IP" --state "$state" --ready-file "$dir/devsim.ready"
        --max-runtime "$MAX_RUNTIME_S")
    if [ -n "$fleet" ]; then
        args+=(--fleet "$fleet")
    else
        args+=(--count "$devices")
    fi
    args+=("${devsim_args[@]}")
    "$IP" netns exec "$NS_DEV" "$devsim" "${args[@]}" </dev/null >"$log" 2>"$dir/devsim.err" &
    devsim_pid=$!
    wait_ready "$devsim_pid" "$dir/devsim.ready" "$dir/devsim.err" devsim
    if [ -n "$fleet" ]; then
        devices=$(grep -o '"devices":[0-9]*' "$log" | head -1 | cut -d: -f2)
    fi
else
    : >"$log"
fi
state2=$dir/devsim2-state.json
log2=$dir/devsim2.log
if [ -n "$second" ]; then
    args=(--iface lab3 --manage-addresses --base-ip "$DEVICE2_FIRST_IP" --mask "$NETMASK"
        --base-mac 00-1A-2B-00-80-01 --gw "$PC2_IP" --state "$state2"
        --ready-file "$dir/devsim2.ready" --max-runtime "$MAX_RUNTIME_S" --count "$devices2")
    args+=("${devsim2_args[@]}")
    "$IP" netns exec "$NS_DEV2" "$devsim" "${args[@]}" </dev/null >"$log2" 2>"$dir/devsim2.err" &
    devsim2_pid=$!
    wait_ready "$devsim2_pid" "$dir/devsim2.ready" "$dir/devsim2.err" "the second devsim"
fi

state3=$dir/devsim3-state.json
log3=$dir/devsim3.log
if [ $routed -eq 1 ]; then
    args=(--iface lab7 --manage-addresses --base-ip "$DEVICE3_FIRST_IP" --mask "$ROUTED_NETMASK"
        --base-mac 00-1A-2B-00-C0-01 --gw "$ROUTER_DEV_SIDE_IP" --state "$state3"
        --ready-file "$dir/devsim3.ready" --max-runtime "$MAX_RUNTIME_S" --count "$devices3")
    args+=("${devsim3_args[@]}")
    "$IP" netns exec "$NS_DEV3" "$devsim" "${args[@]}" </dev/null >"$log3" 2>"$dir/devsim3.err" &
    devsim3_pid=$!
    wait_ready "$devsim3_pid" "$dir/devsim3.ready" "$dir/devsim3.err" "the routed devsim"
fi

# ------------------------------------------------------------------ the command

export QVL_LAB=1 QVL_LAB_PC_IP=$PC_IP QVL_LAB_PC_NETMASK=$NETMASK
export QVL_LAB_DEVICE_FIRST_IP=$DEVICE_FIRST_IP QVL_LAB_DEVICES=$devices
export QVL_LAB_BROADCAST=255.255.255.255 QVL_LAB_GROUP=$GROUP
export QVL_DEVSIM_STATE=$state QVL_DEVSIM_LOG=$log
export QVL_LAB_NS_PC=$NS_PC QVL_LAB_NS_DEV=$NS_DEV QVL_LAB_DIR=$dir
if [ -n "$second" ]; then
    export QVL_LAB_PC_IF=lab0 QVL_LAB2=$second QVL_LAB2_PC_IF=lab2 QVL_LAB2_PC_IP=$PC2_IP
    export QVL_LAB2_DEVICE_FIRST_IP=$DEVICE2_FIRST_IP QVL_LAB2_DEVICES=$devices2
    export QVL_DEVSIM2_STATE=$state2 QVL_DEVSIM2_LOG=$log2 QVL_LAB_NS_DEV2=$NS_DEV2
fi
if [ $routed -eq 1 ]; then
    export QVL_LAB3=1 QVL_LAB3_RANGE=$ROUTED_NET QVL_LAB3_BROADCAST=$ROUTED_BROADCAST
    export QVL_LAB3_DEVICE_FIRST_IP=$DEVICE3_FIRST_IP QVL_LAB3_DEVICES=$devices3
    export QVL_LAB3_PC_IP=$PC3_IP QVL_DEVSIM3_STATE=$state3 QVL_DEVSIM3_LOG=$log3
    export QVL_LAB_NS_RT=$NS_RT QVL_LAB_NS_DEV3=$NS_DEV3
fi

# In the background so that a signal reaches the trap at once; stdin stays the caller's.
exec 3<&0 || exec 3</dev/null
"$IP" netns exec "$NS_PC" "$@" <&3 &
cmd_pid=$!
exec 3<&-
while :; do
    wait "$cmd_pid"
    status=$?
    # wait returns early (>128) when a trapped signal arrives; the trap then exits.
    kill -0 "$cmd_pid" 2>/dev/null || break
done
cmd_pid=
if [ $with_devsim -eq 1 ] && ! kill -0 "$devsim_pid" 2>/dev/null; then
    echo "lab: note: devsim ended during the run" >&2
fi
exit $status

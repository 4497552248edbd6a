#!/usr/bin/env bash
# Builds QVL and the device simulator and starts the program on a simulated fleet of eight
# device servers (one with a connected client).
#
# As root the program and devsim run in a lab of network namespaces (scripts/lab.sh), where
# broadcast and multicast searches work for real and stay inside the lab. As a normal user
# devsim runs on loopback addresses and the program in loopback-only mode: it sends nothing
# outside 127.0.0.0/8 and searches by broadcast to 127.255.255.255.
#
# QVL_DEMO_SCREENSHOT=file.png runs it headless under Xvfb instead: the search is started with
# the mouse and the keyboard as a user would, and the window is saved to the file
# QVL_DEMO_WAIT seconds (6) later, by when the search has filled the list on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."

# QVL_DEMO_BUILD_DIR=dir runs what is built there, as it is (the test command's own run).
build=${QVL_DEMO_BUILD_DIR:-$PWD/build}
if [ -z "${QVL_DEMO_BUILD_DIR:-}" ] && [ "${1:-}" != "--program-inside" ] &&
    [ "${1:-}" != "--screenshot-inside" ]; then
    scripts/bootstrap.sh
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j "$(nproc)" --target qvl devsim
fi
export QVL_DEMO_BUILD_DIR=$build

QVL=$build/src/qvl
DEVSIM=$build/tools/devsim/devsim
FLEET=$PWD/scripts/demo-fleet.txt
export QVL_DEVSIM=$DEVSIM

# The program itself, or, for a screenshot, the program under Xvfb driven from the keyboard.
run_program() {
    if [ -z "${QVL_DEMO_SCREENSHOT:-}" ]; then
        if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
            echo "demo: no display; set QVL_DEMO_SCREENSHOT=file.png to run headless" >&2
            return 1
        fi
        "$QVL"
        return
    fi
    local shot
    shot=$(realpath -m "$QVL_DEMO_SCREENSHOT")
    # Its own X server: the caller's platform (offscreen, wayland) is not the one to use here.
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" "$PWD/scripts/demo.sh" \
        --screenshot-inside "$shot"
}

# Under Xvfb: start the program, open the search with Enter, accept the dialog with Enter,
# wait for the search to finish, save the window.
if [ "${1:-}" = "--screenshot-inside" ]; then
    shot=$2
    "$QVL" &
    qvl_pid=$!
    trap 'kill $qvl_pid 2>/dev/null || true' EXIT
    win=
    for _ in $(seq 50); do
        win=$(xdotool search --onlyvisible --name 'QVL' 2>/dev/null | head -1) && [ -n "$win" ] && break
        sleep 0.2
    done
    [ -n "$win" ] || { echo "demo: the window did not appear" >&2; exit 1; }
    sleep 1
    # No window manager under Xvfb: click Search where the layout puts it, then accept the
    # Searching Setting dialog with Enter.
    xdotool mousemove --window "$win" 67 212 click 1
    sleep 1
    xdotool key Return
    # The search timer runs its ticks, then the status poll of each row.
    sleep "${QVL_DEMO_WAIT:-6}"
    import -window "$win" "$shot"
    echo "demo: screenshot saved to $shot"
    exit 0
fi

# Inside the lab's PC namespace: the program (or its screenshot run).
if [ "${1:-}" = "--program-inside" ]; then
    run_program
    exit
fi

if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null; then
    echo "demo: starting devsim and QVL in a network lab (8 devices on 10.77.1.1..8)"
    scripts/lab.sh run --fleet "$FLEET" -- "$PWD/scripts/demo.sh" --program-inside
else
    echo "demo: not root: devsim on loopback (127.0.1.1..8), QVL in loopback-only mode"
    state_dir=$(mktemp -d)
    "$DEVSIM" --loopback --fleet "$FLEET" --quiet --max-runtime 3600 \
        --ready-file "$state_dir/ready" &
    devsim_pid=$!
    trap 'kill $devsim_pid 2>/dev/null || true; rm -rf "$state_dir"' EXIT
    for _ in $(seq 50); do [ -e "$state_dir/ready" ] && break; sleep 0.1; done
    export QVL_LOOPBACK_ONLY=1
    run_program
fi

#!/usr/bin/env bash
# Runs CMD against an X server of its own: Xvfb on the first free display, without TCP.
#
#   bench/with_xvfb.sh CMD [ARGS...]
#
# CMD gets DISPLAY and QVL_BENCH_XSERVER_PID (the server's process, whose CPU time it may
# read). The server is stopped when CMD ends; the exit status is CMD's.
set -uo pipefail

command -v Xvfb >/dev/null || { echo "bench: Xvfb is missing (apt-get install xvfb)" >&2; exit 1; }
[ $# -ge 1 ] || { echo "usage: bench/with_xvfb.sh CMD [ARGS...]" >&2; exit 2; }

tmp=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/log" &
xpid=$!
stop() {
    kill -TERM "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    rm -rf "$tmp"
}
trap stop EXIT

display=
for _ in $(seq 100); do
    display=$(head -n 1 "$tmp/display" 2>/dev/null)
    [ -n "$display" ] && break
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$display" ]; then
    echo "bench: Xvfb did not start:" >&2
    cat "$tmp/log" >&2
    exit 1
fi

DISPLAY=:$display QVL_BENCH_XSERVER_PID=$xpid "$@"

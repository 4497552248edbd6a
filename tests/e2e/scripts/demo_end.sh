#!/usr/bin/env bash
# scripts/demo.sh ends normally (a headless screenshot run in the lab) and leaves nothing:
# no network namespace and no process of its own, the lab's watchdog and its sleep included.
# Runs in a mount namespace of its own with a private /run/netns, so that `ip netns list`
# shows this run's namespaces only, whatever other labs run on the machine.
#
#   demo_end.sh SOURCE_DIR BUILD_DIR
set -uo pipefail

src=$1
build=$2
[ "$(id -u)" -eq 0 ] || { echo "demo: skipped: needs root for the lab"; exit 77; }
for tool in ip unshare xvfb-run xdotool import; do
    command -v "$tool" >/dev/null || { echo "demo: skipped: $tool is missing"; exit 77; }
done

if [ -z "${QVL_DEMO_END_INSIDE:-}" ]; then
    exec env QVL_DEMO_END_INSIDE=1 unshare -m --propagation private "$0" "$@"
fi
mkdir -p /run/netns
mount -t tmpfs -o mode=755 tmpfs /run/netns || { echo "demo: skipped: cannot mount"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Every process the demo starts inherits this mark; what still carries it afterwards is left.
mark=qvl-demo-end-$$-$RANDOM
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
marked() {
    local env pid
    for env in /proc/[0-9]*/environ; do
        pid=${env#/proc/}
        pid=${pid%/environ}
        [ "$pid" = $$ ] && continue
        tr '\0' '\n' 2>/dev/null <"$env" | grep -qx "QVL_DEMO_END_MARK=$mark" && echo "$pid"
    done
}

# The caller's own platform (here offscreen) must not keep the window off the demo's X server.
QT_QPA_PLATFORM=offscreen QVL_DEMO_END_MARK=$mark QVL_DEMO_BUILD_DIR=$build QVL_DEMO_SCREENSHOT=$work/shot.png \
    QVL_DEMO_WAIT=2 "$src/scripts/demo.sh" >"$work/out" 2>&1
code=$?
cat "$work/out"
[ $code -eq 0 ] || fail "demo.sh exited with $code"
[ -s "$work/shot.png" ] || fail "no screenshot: the demo did not run to its end"

left=$(ip netns list)
[ -z "$left" ] || fail "namespaces left: $left"
procs=$(marked)
if [ -n "$procs" ]; then
    fail "processes left:"
    for pid in $procs; do echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"; done
fi
[ $status -eq 0 ] && echo "demo: ended with no namespace and no process left"
exit $status

#!/usr/bin/env bash
# scripts/bootstrap.sh leaves a TFTP service that was there before alone: run twice, as root,
# with tftpd-hpa installed and its service running and another package missing, so that the
# install path runs each time. And it stops the service only right after installing
# tftpd-hpa itself, through the service manager, never by process name. The system's
# commands are stubs that log what they are asked to do; nothing is installed or stopped.
#
#   bootstrap_twice.sh BOOTSTRAP_SCRIPT
set -uo pipefail

bootstrap=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
status=0
fail() {
    echo "FAIL: $*"
    status=1
}

# dpkg-query: installed unless listed in $work/absent. apt-get install: no longer absent.
cat >"$work/bin/dpkg-query" <<STUB
#!/bin/sh
p=\$(eval echo "\\\${\$#}")
grep -qx "\$p" "$work/absent" 2>/dev/null && exit 1
echo 'install ok installed'
STUB
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$work/log"
[ "\$1" = install ] || exit 0
for p in "\$@"; do grep -vx "\$p" "$work/absent" >"$work/absent.new"; mv "$work/absent.new" "$work/absent"; done
STUB
for cmd in service systemctl pkill killall; do
    printf '#!/bin/sh\necho "%s $*" >>"%s/log"\n' "$cmd" "$work" >"$work/bin/$cmd"
done
printf '#!/bin/sh\necho 0\n' >"$work/bin/id"
chmod +x "$work"/bin/*

run() {
    PATH=$work/bin:$PATH QVL_BOOTSTRAP_EXTRA=$1 bash "$bootstrap" >/dev/null 2>&1 ||
        fail "bootstrap failed with QVL_BOOTSTRAP_EXTRA=$1"
}

# tftpd-hpa installed and running; a package missing each time.
: >"$work/log"
echo qvl-extra-one >"$work/absent"
run qvl-extra-one
echo qvl-extra-two >"$work/absent"
run "qvl-extra-one qvl-extra-two"
grep -q '^apt-get install .*qvl-extra-one' "$work/log" || fail "the first run installed nothing"
grep -q '^apt-get install .*qvl-extra-two' "$work/log" || fail "the second run installed nothing"
if grep -Eq '^(service|systemctl|pkill|killall) ' "$work/log"; then
    fail "a service the user runs was stopped:"
    grep -E '^(service|systemctl|pkill|killall) ' "$work/log"
fi

# This run installs tftpd-hpa: its new service is stopped, by its service manager only.
: >"$work/log"
echo tftpd-hpa >"$work/absent"
run ""
grep -qx 'service tftpd-hpa stop' "$work/log" || fail "the new tftpd-hpa service was not stopped"
if grep -Eq '^(pkill|killall) ' "$work/log"; then
    fail "something was stopped by process name"
fi

[ $status -eq 0 ] && echo "bootstrap: the user's TFTP service kept over two runs"
exit $status

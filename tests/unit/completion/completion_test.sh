#!/usr/bin/env bash
# qvlctl's bash completion against qvlctl itself: the commands its --help lists, each command's
# options as its usage lines name them (with --adapter, --trace and --help, which every command
# takes), the item names --set takes
# and refuses, and the network interfaces for --adapter.
#   completion_test.sh QVLCTL COMPLETION_FILE
set -uo pipefail
qvlctl=$1
# shellcheck source=/dev/null
source "$2"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# complete WORD... : COMPREPLY for the last word, sorted, one line.
complete_words() {
    COMP_WORDS=(qvlctl "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _qvlctl
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}
sorted() { tr ' ' '\n' | grep . | sort -u | tr '\n' ' '; }

commands=$("$qvlctl" --help | sed -n '/^commands:/,/^$/p' | awk 'NF && !/^commands:/ {print $1}' | sorted)
[ -n "$commands" ] || fail "qvlctl --help lists no commands"
got=$(complete_words '')
[ "$got" = "$commands" ] || fail "commands: completion '$got', qvlctl --help '$commands'"

for command in $commands; do
    # The usage lines: up to the first blank line of the command's help.
    want=$("$qvlctl" "$command" --help | sed -n '1,/^$/p' | grep -o -- '--[a-z-]*' | sorted)
    want=$(printf '%s --adapter --trace --help' "$want" | sorted)
    got=$(complete_words "$command" --)
    [ "$got" = "$want" ] || fail "$command options: completion '$got', usage '$want'"
done

got=$(complete_words apply 10.0.0.5 f.log --set device_n)
[ "$got" = "device_name= " ] || fail "--set device_n completes to '$got'"
got=$(complete_words apply 10.0.0.5 f.log --set baud)
[ "$got" = "baud_rate= " ] || fail "--set baud completes to '$got'"
# The device's own items are not offered: apply refuses them.
for own in mac_address firmware_version device_password module_name; do
    got=$(complete_words apply 10.0.0.5 f.log --set "${own:0:6}")
    [[ " $got" == *" $own="* ]] && fail "--set offers $own, which apply refuses"
done
got=$(complete_words apply 10.0.0.5 f.log --set '')
[ "$(wc -w <<<"$got")" -ge 60 ] || fail "--set offers only: $got"

want=$(find /sys/class/net -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -vx lo | sorted)
got=$(complete_words search --adapter '')
[ "$got" = "$want" ] || fail "--adapter: completion '$got', interfaces '$want'"

[ $failures -eq 0 ] || exit 1
echo "completion: commands, options, --set items and adapters as qvlctl has them"

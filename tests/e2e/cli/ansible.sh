#!/usr/bin/env bash
# The Ansible collection (contrib/ansible) run by ansible-playbook in the lab, connection local,
# against the lab's fleet: qvl_facts lists every device; qvl_device gives each its name and baud
# rate (every task changed, one setup per device in devsim's counts), then the same playbook
# changes nothing (changed=0, no setup sent); check mode with new names reports the changes
# with their diff and sends no setup; a value no device can hold fails with the reason and
# sends nothing.
#
#   ansible.sh QVLCTL COLLECTIONS   (inside scripts/lab.sh run)
set -uo pipefail
qvlctl=$1
collections=$2
[ "${QVL_LAB:-}" = 1 ] || { echo "ansible: skipped: not inside a lab"; exit 77; }
command -v ansible-playbook >/dev/null || { echo "ansible: skipped: no ansible-playbook (scripts/bootstrap.sh installs ansible-core)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}
mkdir -p "$work/home" "$work/tmp"
export HOME=$work/home ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_COLLECTIONS_PATH=$collections
export ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_DEPRECATION_WARNINGS=0

cat >"$work/inventory.ini" <<INI
[segment]
lab ansible_connection=local ansible_python_interpreter=/usr/bin/python3
INI
python3 - "$QVL_DEVSIM_STATE" "$work/fleet.yml" <<'PY' || exit 1
import json, sys
devices = json.load(open(sys.argv[1]))["devices"]
with open(sys.argv[2], "w") as out:
    out.write("fleet:\n")
    for d in devices:
        out.write("  - {mac: '%s', n: %d}\n" % (d["current"]["mac"], d["index"] + 1))
PY
cat >"$work/site.yml" <<'YML'
- hosts: segment
  gather_facts: false
  vars_files: [fleet.yml]
  tasks:
    - name: The segment's devices
      qvl.devices.qvl_facts:
        qvlctl: "{{ qvlctl }}"
        wait_ms: 300
    - name: Every device answered
      ansible.builtin.assert:
        that: qvl_devices | length == fleet | length
      changed_when: false
    - name: Every device has its name and 9600 baud
      qvl.devices.qvl_device:
        mac: "{{ item.mac }}"
        items:
          device_name: "{{ prefix }}-{{ item.n }}"
          baud_rate: 5
        qvlctl: "{{ qvlctl }}"
        search_wait_ms: 300
      loop: "{{ fleet }}"
      register: set
    - name: As many devices changed as expected
      ansible.builtin.assert:
        that: set.results | selectattr('changed') | list | length == expect_changed | int
      changed_when: false
YML
cat >"$work/bad.yml" <<'YML'
- hosts: segment
  gather_facts: false
  vars_files: [fleet.yml]
  tasks:
    - name: A baud rate no device has
      qvl.devices.qvl_device:
        mac: "{{ fleet[0].mac }}"
        items: {baud_rate: 42}
        qvlctl: "{{ qvlctl }}"
        search_wait_ms: 300
      register: bad
      ignore_errors: true
    - name: Failed with the reason, nothing sent
      ansible.builtin.assert:
        that:
          - bad is failed
          - bad.result == 'refused'
          - "'baud_rate' in bad.msg"
          - not bad.changed
YML

setups() {
    python3 -c 'import json,sys; print(sum(d["counters"]["setups"] for d in json.load(open(sys.argv[1]))["devices"]))' "$QVL_DEVSIM_STATE"
}
# wait_setups N: devsim writes its state a moment after a setup.
wait_setups() {
    for _ in $(seq 100); do
        [ "$(setups)" -eq "$1" ] && return 0
        sleep 0.1
    done
    return 1
}
count=$QVL_LAB_DEVICES
play() {
    ansible-playbook -i "$work/inventory.ini" -e "qvlctl=$qvlctl" "$@" >"$work/play.out" 2>&1
    local rc=$?
    tail -n 25 "$work/play.out"
    return $rc
}

play "$work/site.yml" -e prefix=ANS -e "expect_changed=$count" || fail "the first run failed"
wait_setups "$count" || fail "not one setup per device: $(setups)"
python3 - "$QVL_DEVSIM_STATE" <<'PY' || fail "devsim does not hold the names"
import json, sys
for d in json.load(open(sys.argv[1]))["devices"]:
    assert d["current"]["name"] == "ANS-%d" % (d["index"] + 1), d["current"]
PY

play "$work/site.yml" -e prefix=ANS -e expect_changed=0 || fail "the second run failed"
grep -Eq '^lab +: ok=[0-9]+ +changed=0 +unreachable=0 +failed=0' "$work/play.out" ||
    fail "the second run changed something"
wait_setups "$count" || fail "the second run sent a setup: $(setups)"

play "$work/site.yml" --check --diff -e prefix=NEW -e "expect_changed=$count" ||
    fail "the check run failed"
grep -q -- '-device_name: ANS-1$' "$work/play.out" && grep -q -- '+device_name: NEW-1$' "$work/play.out" ||
    fail "check mode shows no diff"
wait_setups "$count" || fail "check mode sent a setup: $(setups)"

play "$work/bad.yml" || fail "the refused value's play failed"
wait_setups "$count" || fail "a refused value was sent: $(setups)"
echo "ansible: changed, then changed=0, check mode and a refusal sent nothing"

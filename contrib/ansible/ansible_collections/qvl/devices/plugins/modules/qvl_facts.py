# The device servers a search finds, as facts, through qvlctl search --json.
# GNU General Public License v3.0 or later (see the project's LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: qvl_facts
short_description: The device servers that answer a search, as facts
description:
  - Runs C(qvlctl search --json) on the host the task runs on and sets C(qvl_devices), one
    dictionary per device (no, name, mac, dhcp, ip, port, mode, status, module, device_type,
    firmware_version), and C(qvl_devices_by_mac), the same by MAC address.
  - Broadcast and multicast stay on the host's segment; I(search_range) or
    I(broadcast_address) reach devices behind a router.
  - Nothing answering is no failure (an empty list); sends only queries, so it runs in check
    mode too.
options:
  method:
    description: How to search.
    type: str
    choices: [broadcast, multicast]
    default: broadcast
  group:
    description: The multicast group (225.1.2.3 unless given).
    type: str
  search_range:
    description: Ask every address of this range (C(10.1.0.0/22) or C(FIRST-LAST)).
    type: str
  broadcast_address:
    description: Search by this routed subnet's directed broadcast.
    type: str
  adapter:
    description: The network interface to work on alone.
    type: str
  wait_ms:
    description: The search's quiet time in milliseconds (qvlctl's default when not given).
    type: int
  qvlctl:
    description: The qvlctl program.
    type: path
    default: qvlctl
"""

EXAMPLES = r"""
- name: The devices of this segment
  qvl.devices.qvl_facts:
- debug:
    msg: "{{ qvl_devices | map(attribute='name') | list }}"
"""

RETURN = r"""
ansible_facts:
  description: qvl_devices (a list) and qvl_devices_by_mac (a dictionary).
  type: dict
  returned: always
"""

import json

from ansible.module_utils.basic import AnsibleModule

NOTHING_ANSWERED = 3


def main():
    module = AnsibleModule(
        argument_spec=dict(
            method=dict(type="str", choices=["broadcast", "multicast"], default="broadcast"),
            group=dict(type="str"),
            search_range=dict(type="str"),
            broadcast_address=dict(type="str"),
            adapter=dict(type="str"),
            wait_ms=dict(type="int"),
            qvlctl=dict(type="path", default="qvlctl"),
        ),
        mutually_exclusive=[("search_range", "broadcast_address", "group")],
        supports_check_mode=True,
    )
    p = module.params
    args = [p["qvlctl"], "search", "--json"]
    if p["search_range"]:
        args += ["--range", p["search_range"]]
    elif p["broadcast_address"]:
        args += ["--broadcast", p["broadcast_address"]]
    elif p["method"] == "multicast" or p["group"]:
        args.append("--multicast")
        if p["group"]:
            args.append(p["group"])
    if p["adapter"]:
        args += ["--adapter", p["adapter"]]
    if p["wait_ms"]:
        args += ["--wait-ms", str(p["wait_ms"])]
    rc, out, err = module.run_command(args)
    if rc not in (0, NOTHING_ANSWERED):
        module.fail_json(msg=err.strip() or "qvlctl search failed", rc=rc, stderr=err)
    devices = []
    for line in out.splitlines():
        if line.strip():
            try:
                devices.append(json.loads(line))
            except ValueError:
                module.fail_json(msg="qvlctl search gave a line that is no JSON: %s" % line)
    module.exit_json(
        changed=False,
        ansible_facts=dict(
            qvl_devices=devices,
            qvl_devices_by_mac=dict((d.get("mac"), d) for d in devices),
        ),
    )


if __name__ == "__main__":
    main()

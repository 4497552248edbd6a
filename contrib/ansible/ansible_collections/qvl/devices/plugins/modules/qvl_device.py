# The state of one device server, by MAC address, through qvlctl provision --json.
# GNU General Public License v3.0 or later (see the project's LICENSE)

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: qvl_device
short_description: The configuration items one device server must have
description:
  - Finds the device by its MAC address with one search from the host the task runs on
    (broadcast does not cross routers, so run it on a host of the device's segment, or give
    I(search_range) or I(broadcast_address)), and gives it the items asked, over its own
    configuration or a template's, by C(qvlctl provision --json).
  - A device that already holds every item is left alone. C(changed) is true only when a setup
    was sent to the device (in check mode, when one would be).
  - Every value is checked as C(qvlctl apply) checks it before anything is sent; a value the
    device cannot hold fails the task with the device's reason and sends nothing.
  - Check mode runs C(qvlctl provision --check) and sends nothing; diff mode adds C(--diff) and
    returns each item that changes.
options:
  mac:
    description: The device's MAC address, C(00-1A-2B-3C-4D-5E) or C(00:1a:2b:3c:4d:5e).
    type: str
    required: true
  items:
    description:
      - The items to have, by the names C(qvlctl show) prints (C(device_name), C(dhcp),
        C(server_static_listening_ip), C(baud_rate), ...), each with its text form.
      - Booleans are written 1 and 0.
    type: dict
    default: {}
  template:
    description: A settings file (C(qvlctl save)) on the managing host that gives the other items.
    type: path
  password_file:
    description: A file whose first line is the device's password, when it has one.
    type: path
  password:
    description: The device's password, handed to qvlctl in its environment (QVL_PASSWORD).
    type: str
  force:
    description: Set up even when another device answers at the new static address.
    type: bool
    default: false
  adapter:
    description: The network interface to work on alone.
    type: str
  search_range:
    description: Find the device by asking every address of this range (C(10.1.0.0/22) or
      C(FIRST-LAST)) instead of by broadcast.
    type: str
  broadcast_address:
    description: Find the device by this routed subnet's directed broadcast.
    type: str
  search_wait_ms:
    description: The search's quiet time in milliseconds (qvlctl's default when not given).
    type: int
  qvlctl:
    description: The qvlctl program.
    type: path
    default: qvlctl
notes:
  - qvlctl uses UDP ports 25120, 25121 and 25125 of the host it runs on; run one device task at
    a time there (a loop does; several plays against one host need C(throttle=1)).
"""

EXAMPLES = r"""
- name: Pump 2 has its name and static address
  qvl.devices.qvl_device:
    mac: 00-1A-2B-00-00-02
    template: /etc/qvl/line3.log
    items:
      device_name: PUMP-2
      dhcp: 0
      server_static_listening_ip: 10.1.0.12
"""

RETURN = r"""
result:
  description: qvlctl's result (applied, unchanged, would-change, refused, not-found, ...).
  type: str
  returned: always
address:
  description: Where the device is (after a setup, where it was read back).
  type: str
  returned: when known
mac:
  description: The device's MAC address.
  type: str
  returned: always
changes:
  description: Each item the setup changes (or would), with C(item), C(name), C(before), C(after).
  type: list
  elements: dict
  returned: always
qvlctl:
  description: qvlctl's whole result object.
  type: dict
  returned: when qvlctl gave one
"""

import csv
import io
import json
import os
import tempfile

from ansible.module_utils.basic import AnsibleModule


def cell(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    return str(value)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            mac=dict(type="str", required=True),
            items=dict(type="dict", default={}),
            template=dict(type="path"),
            password_file=dict(type="path"),
            password=dict(type="str", no_log=True),
            force=dict(type="bool", default=False),
            adapter=dict(type="str"),
            search_range=dict(type="str"),
            broadcast_address=dict(type="str"),
            search_wait_ms=dict(type="int"),
            qvlctl=dict(type="path", default="qvlctl"),
        ),
        mutually_exclusive=[("search_range", "broadcast_address")],
        supports_check_mode=True,
    )
    p = module.params
    names = [str(name) for name in p["items"]]
    if "mac" in names or "template" in names:
        module.fail_json(msg="items: 'mac' and 'template' are no items")

    # A plan of one row, as qvlctl provision reads it: the header names the items.
    plan = io.StringIO()
    writer = csv.writer(plan, lineterminator="\r\n")
    writer.writerow(["mac"] + names)
    writer.writerow([p["mac"]] + [cell(p["items"][name]) for name in p["items"]])
    fd, plan_path = tempfile.mkstemp(prefix="qvl-plan-", suffix=".csv")
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
            f.write(plan.getvalue())
        args = [p["qvlctl"], "provision", plan_path, "--json"]
        if p["template"]:
            args += ["--template", p["template"]]
        if p["password_file"]:
            args += ["--password-file", p["password_file"]]
        if p["force"]:
            args.append("--force")
        if p["adapter"]:
            args += ["--adapter", p["adapter"]]
        if p["search_range"]:
            args += ["--range", p["search_range"]]
        if p["broadcast_address"]:
            args.append("--broadcast=" + p["broadcast_address"])
        if p["search_wait_ms"]:
            args += ["--wait-ms", str(p["search_wait_ms"])]
        if module.check_mode:
            args.append("--check")
        if module._diff:
            args.append("--diff")
        env = {}
        if p["password"] is not None:
            env["QVL_PASSWORD"] = p["password"]
        rc, out, err = module.run_command(args, environ_update=env)
    finally:
        os.unlink(plan_path)

    lines = [line for line in out.splitlines() if line.strip()]
    try:
        answer = json.loads(lines[-1]) if lines else None
    except ValueError:
        answer = None
    if not isinstance(answer, dict):
        module.fail_json(msg=(err.strip() or "qvlctl gave no result"), rc=rc, stdout=out,
                         stderr=err)

    changes = answer.get("changes") or []
    outcome = answer.get("result")
    ret = dict(
        result=outcome,
        address=answer.get("address"),
        mac=answer.get("mac") or p["mac"],
        changes=changes,
        qvlctl=answer,
        changed=bool(answer.get("sent")) or outcome == "would-change",
    )
    if module._diff and changes:
        ret["diff"] = dict(
            before="".join("%s: %s\n" % (c.get("name"), c.get("before")) for c in changes),
            after="".join("%s: %s\n" % (c.get("name"), c.get("after")) for c in changes),
        )
    if outcome not in ("applied", "unchanged", "would-change"):
        # The reason without the one-row plan's line and name, which are this module's.
        reason = answer.get("reason") or err.strip() or outcome
        reason = reason.replace(" (%s)" % plan_path, "")
        if reason.startswith("line 2: "):
            reason = reason[len("line 2: "):]
        module.fail_json(msg="%s: %s" % (outcome, reason), rc=rc, stderr=err, **ret)
    module.exit_json(**ret)


if __name__ == "__main__":
    main()

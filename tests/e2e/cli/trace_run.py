#!/usr/bin/env python3
"""qvlctl --trace in the lab, read back by tshark with the dissector: a search traced as lines on
standard error; an apply to a device with a password traced to a pcap file whose setup request
and replies carry zeros where the password was, while the device took the right password; an
upgrade whose trace holds the upgrade request, BOOTP and TFTP; a trace file that cannot be
written stops the command before anything is sent.

    trace_run.py QVLCTL DISSECTOR.lua   (inside scripts/lab.sh run: device 1 has the password
                                         4321 and checks it)"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

PASSWORD = "4321"


def main():
    qvlctl, lua = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.environ.get("QVL_LAB") != "1":
        print("trace: skipped: not inside a lab")
        return 77
    tshark = shutil.which("tshark")
    if not tshark:
        print("trace: skipped: no tshark")
        return 77
    first = os.environ["QVL_LAB_DEVICE_FIRST_IP"].split(".")
    dev = [".".join(first[:3] + [str(int(first[3]) + i)]) for i in range(2)]
    work = tempfile.mkdtemp()
    failures = []

    def qvl(*args, want=0):
        run = subprocess.run([qvlctl] + list(args), capture_output=True, text=True, cwd=work,
                             timeout=120)
        print("$ qvlctl %s -> %d" % (" ".join(args), run.returncode))
        if run.returncode != want:
            failures.append("qvlctl %s: status %d, not %d: %s %s" % (
                " ".join(args), run.returncode, want, run.stdout, run.stderr))
        return run

    def fields(pcap, *names, where=None):
        args = [tshark, "-n", "-r", os.path.join(work, pcap), "-X", "lua_script:" + lua,
                "-T", "fields", "-E", "occurrence=f"]
        if where:
            args += ["-Y", where]
        run = subprocess.run(args + sum([["-e", n] for n in names], []), capture_output=True,
                             text=True, errors="replace")
        if run.returncode != 0:
            failures.append("tshark -r %s: %s" % (pcap, run.stderr.strip()))
        return [dict(zip(names, line.split("\t"))) for line in run.stdout.splitlines()]

    # A search, traced as lines.
    run = qvl("search", "--csv", "--trace", "-")
    lines = [l for l in run.stderr.splitlines() if l.startswith("trace: ")]
    if not any(" > 255.255.255.255:25122 9 bytes: query" in l and l.startswith("trace: sent")
               for l in lines):
        failures.append("no traced query: %s" % lines)
    answers = [l for l in lines if l.startswith("trace: received") and "device information" in l]
    if len(answers) != len(run.stdout.splitlines()) - 1:
        failures.append("%d traced answers for the devices listed: %s" % (len(answers), lines))

    # An apply with the device's password, traced to a file.
    with open(os.path.join(work, "pw"), "w") as f:
        f.write(PASSWORD + "\n")
    qvl("save", dev[1], "dev.log")
    qvl("apply", dev[1], "dev.log", "--set", "device_name=TRACED-2", "--password-file", "pw",
        "--trace", "apply.pcap")
    rows = fields("apply.pcap", "qvl.type", "qvl.item.device_name", "qvl.item.device_password",
                  "qvl.malformed", "ip.src", "ip.dst", "udp.srcport", "udp.dstport")
    print("trace: apply.pcap holds %d datagrams" % len(rows))
    setups = [r for r in rows if r["qvl.type"] == "2"]
    if len(setups) != 1 or setups[0]["qvl.item.device_name"] != "TRACED-2":
        failures.append("the setup request in the trace: %s" % setups)
    carrying = [r for r in rows if r["qvl.type"] in ("1", "2", "3")]
    if len(carrying) < 3:
        failures.append("only %d datagrams with a configuration in the trace" % len(carrying))
    for r in carrying:
        if r["qvl.item.device_password"] != "0":
            failures.append("a traced password reads %r: %s" % (r["qvl.item.device_password"], r))
    for r in rows:
        if r.get("qvl.malformed"):
            failures.append("a traced datagram reads malformed: %s" % r)
        if (r["udp.srcport"], r["udp.dstport"]) not in (("25125", "25124"), ("25124", "25125")):
            failures.append("a traced datagram between the wrong ports: %s" % r)
        local = os.environ["QVL_LAB_PC_IP"]
        if local not in (r["ip.src"], r["ip.dst"]) or dev[1] not in (r["ip.src"], r["ip.dst"]):
            failures.append("a traced datagram between the wrong addresses: %s" % r)
    # The same in the file's own bytes: each record past its IPv4 and UDP headers.
    with open(os.path.join(work, "apply.pcap"), "rb") as f:
        data = f.read()
    pos, seen = 24, 0
    while pos + 16 <= len(data):
        n = int.from_bytes(data[pos + 8:pos + 12], "little")
        payload = data[pos + 16 + 28:pos + 16 + n]
        pos += 16 + n
        if payload[:8] == b"QEV-CXXX" and len(payload) >= 24 and payload[8] & 0x0F in (1, 2, 3):
            seen += 1
            if payload[22:24] != b"\0\0":
                failures.append("a record holds %s where the password goes" % payload[22:24])
    if seen != len(carrying):
        failures.append("%d records with a configuration, tshark read %d" % (seen, len(carrying)))
    # The password did go over the wire: the device, which checks it, took the setup.
    deadline = time.monotonic() + 10
    while True:
        state = json.load(open(os.environ["QVL_DEVSIM_STATE"]))["devices"][1]
        if state["counters"]["setups"] == 1 and state["current"]["name"] == "TRACED-2":
            break
        if time.monotonic() > deadline:
            failures.append("devsim did not take the setup: %s" % state)
            break
        time.sleep(0.1)

    # An upgrade: the request, then BOOTP and TFTP.
    image = bytearray(random.Random(3).randrange(1, 256) for _ in range(20000))
    image[10000:10010] = b"QEV-C3210\0"
    with open(os.path.join(work, "fw.bin"), "wb") as f:
        f.write(image)
    qvl("upgrade", dev[0], "--image", "fw.bin", "--trace", "upgrade.pcap")
    rows = fields("upgrade.pcap", "frame.protocols", "qvl.type")
    kinds = {}
    for r in rows:
        layers = r["frame.protocols"].split(":")
        p = next((k for k in ("qvl", "dhcp", "tftp") if k in layers), layers[-1])
        kinds[p] = kinds.get(p, 0) + 1
    print("trace: upgrade.pcap holds %d datagrams: %s" % (len(rows), kinds))
    if not any(r["qvl.type"] == "5" for r in rows):
        failures.append("no upgrade request in the upgrade's trace")
    # Wireshark calls BOOTP by its successor's name.
    if kinds.get("dhcp", 0) < 2 or kinds.get("tftp", 0) < 80 or len(kinds) != 3:
        failures.append("the upgrade's trace lacks BOOTP or TFTP: %s" % kinds)

    # A trace that cannot be written: nothing is sent.
    run = qvl("search", "--trace", os.path.join(work, "no", "such", "t.pcap"), want=4)
    if "--trace: cannot write" not in run.stderr:
        failures.append("an unwritable trace says: %s" % run.stderr)

    for f in failures:
        print("FAIL:", f)
    if os.environ.get("QVL_TRACE_KEEP"):
        print("trace: kept", work)
        return 1 if failures else 0
    shutil.rmtree(work)
    if failures:
        return 1
    print("trace: every datagram traced, the password as zeros")
    return 0


if __name__ == "__main__":
    sys.exit(main())

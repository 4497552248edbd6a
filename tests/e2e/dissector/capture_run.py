#!/usr/bin/env python3
"""A lab run captured with tshark and read back with the dissector: search, show, apply (a
setup), restore, upgrade and reboot by qvlctl, then three datagrams made malformed on purpose.
Every datagram on the device protocol's ports must be decoded, the setup request and the device's
answers must carry what the run set, the items must read under the names and with the values
`qvlctl show` gives, and only the made datagrams may be marked malformed.

    capture_run.py QVLCTL DISSECTOR.lua    (inside scripts/lab.sh run, devices 3 or more)

QVL_DISSECTOR_SAMPLE=FILE also writes the setup request as `tshark -V` shows it to FILE."""
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

MADE_PORT = 40000  # the source port of the malformed datagrams
PORTS = "udp.srcport in {25120..25125} || udp.dstport in {25120..25125}"


def wait_until(what, check, seconds):
    deadline = time.monotonic() + seconds
    while not check():
        if time.monotonic() > deadline:
            raise SystemExit("FAIL: %s within %d s" % (what, seconds))
        time.sleep(0.1)


def main():
    qvlctl, lua = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if os.environ.get("QVL_LAB") != "1":
        print("capture: skipped: not inside a lab")
        return 77
    tshark = shutil.which("tshark")
    if not tshark:
        print("capture: skipped: no tshark")
        return 77
    first = os.environ["QVL_LAB_DEVICE_FIRST_IP"].split(".")
    dev = [".".join(first[:3] + [str(int(first[3]) + i)]) for i in range(3)]
    work = tempfile.mkdtemp()
    failures = []

    def qvl(*args, ok=True):
        run = subprocess.run([qvlctl] + list(args), capture_output=True, text=True, cwd=work,
                             timeout=120)
        print("$ qvlctl %s -> %d" % (" ".join(args), run.returncode))
        if ok and run.returncode != 0:
            failures.append("qvlctl %s: status %d: %s %s" % (" ".join(args), run.returncode,
                                                             run.stdout, run.stderr))
        return run.stdout

    def read(*args):
        return subprocess.run([tshark, "-n", "-r", cap, "-X", "lua_script:" + lua] + list(args),
                              capture_output=True, text=True, errors="replace")

    cap = os.path.join(work, "run.pcapng")
    err = open(os.path.join(work, "tshark.err"), "w+")
    capture = subprocess.Popen([tshark, "-n", "-i", os.environ.get("QVL_LAB_PC_IF", "lab0"),
                                "-f", "udp", "-w", cap], stdout=subprocess.DEVNULL, stderr=err)
    try:
        def started():
            err.seek(0)
            text = err.read()
            if capture.poll() is not None:
                raise SystemExit("FAIL: tshark ended: " + text)
            return "Capturing on" in text
        wait_until("tshark capturing", started, 60)

        qvl("search", "--csv")
        show = json.loads(qvl("show", dev[0], "--json") or "{}")
        qvl("save", dev[0], "dev1.log")
        qvl("apply", dev[0], "dev1.log", "--set", "device_name=FIELD-1", "--set", "baud_rate=3")
        qvl("restore", dev[1])
        image = bytearray(random.Random(7).randrange(1, 256) for _ in range(70000))
        image[35000:35010] = b"QEV-C3210\0"
        with open(os.path.join(work, "fw.bin"), "wb") as f:
            f.write(image)
        qvl("upgrade", dev[2], "--image", "fw.bin")
        qvl("reboot", dev[0])
        made = [b"QEV", b"QEV-CXXX\x02" + b"\0" * 20, b"NOT-A-TAG" + b"\0" * 203]
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((os.environ["QVL_LAB_PC_IP"], MADE_PORT))
        for d in made:
            s.sendto(d, (dev[0], 25124))
        s.close()
        wait_until("the made datagrams in the capture", lambda: read(
            "-Y", "udp.srcport == %d" % MADE_PORT).stdout.count("\n") >= len(made), 30)
    finally:
        capture.send_signal(signal.SIGINT)
        try:
            capture.wait(30)
        except subprocess.TimeoutExpired:
            capture.kill()
            capture.wait()

    fields = ["frame.number", "udp.srcport", "udp.dstport", "frame.protocols", "qvl.type", "qvl.malformed",
              "_ws.expert.message", "qvl.item.device_name", "qvl.item.baud_rate",
              "qvl.item.server_static_listening_ip"]
    run = read("-Y", PORTS, "-T", "fields", "-E", "occurrence=f",
               *sum([["-e", f] for f in fields], []))
    if "Lua" in run.stderr:
        failures.append("tshark: " + run.stderr.strip())
    rows = [dict(zip(fields, line.split("\t"))) for line in run.stdout.splitlines()]
    types = {}
    for r in rows:
        made_one = r["udp.srcport"] == str(MADE_PORT)
        if not r["frame.protocols"].endswith(":qvl"):
            failures.append("frame %s (port %s to %s) not decoded: %s" % (
                r["frame.number"], r["udp.srcport"], r["udp.dstport"], r["frame.protocols"]))
        if "Lua Error" in r.get("_ws.expert.message", ""):
            failures.append("frame %s: %s" % (r["frame.number"], r["_ws.expert.message"]))
        if bool(r.get("qvl.malformed")) != made_one:
            failures.append("frame %s: malformed %r, made malformed %s: %s" % (
                r["frame.number"], r.get("qvl.malformed"), made_one, r.get("_ws.expert.message")))
        if not made_one:
            types.setdefault(r["qvl.type"], []).append(r)
    print("capture: %d datagrams on the device ports, by type: %s" % (
        len(rows), {t: len(v) for t, v in sorted(types.items(), key=lambda x: int(x[0] or -1))}))
    for t, what in (("0", "query"), ("1", "device information"), ("2", "setup request"),
                    ("3", "setup acknowledgement"), ("5", "upgrade request"),
                    ("8", "reset request"), ("9", "reset acknowledgement"),
                    ("11", "reboot request")):
        if t not in types:
            failures.append("no %s in the capture" % what)
    for r in types.get("2", []):
        got = (r["qvl.item.device_name"], r["qvl.item.baud_rate"],
               r["qvl.item.server_static_listening_ip"])
        if got != ("FIELD-1", "3", dev[0]):
            failures.append("setup request reads %s" % (got,))
    # The device's answers after the setup carry the new name and baud rate.
    answers = [r for r in types.get("1", []) + types.get("3", [])
               if r["qvl.item.device_name"] == "FIELD-1"]
    if not any(r["qvl.item.baud_rate"] == "3" and
               r["qvl.item.server_static_listening_ip"] == dev[0] for r in answers):
        failures.append("no answer of the device with its new name, baud rate and address")

    # The first device-information reply from the first device: every item under the name and
    # with the value that qvlctl show printed.
    names = [k for k in show if k != "new_password"]
    run = read("-Y", "qvl.type == 1 && ip.src == %s" % dev[0], "-c", "200", "-T", "fields",
               "-E", "occurrence=f", *sum([["-e", "qvl.item." + k] for k in names], []))
    if run.returncode != 0:
        failures.append("the item fields: " + run.stderr.strip())
    line = run.stdout.splitlines()[0].split("\t") if run.stdout else []
    got = dict(zip(names, line))
    compared = 0
    for k in names:
        want, value = show[k], got.get(k, "")
        if k == "device_password" or "," in want:
            continue  # hidden by show; the tables are listed row by row there
        if k == "mac_address":
            value = value.upper().replace(":", "-")
        elif value.startswith("0x"):
            value = ("%x" if k != "device_type_and_modbus_flags" else "%d") % int(value, 16)
        if value != want:
            failures.append("%s: the dissector reads %r, qvlctl show %r" % (k, value, want))
        compared += 1
    if compared < 80:
        failures.append("only %d items compared with qvlctl show" % compared)

    # QVL_DISSECTOR_SAMPLE=FILE: the setup request as tshark -V shows it, for the docs.
    sample = os.environ.get("QVL_DISSECTOR_SAMPLE")
    if sample:
        with open(sample, "w") as out:
            out.write(read("-Y", "qvl.type == 2", "-O", "qvl", "-V").stdout)

    for f in failures:
        print("FAIL:", f)
    shutil.rmtree(work)
    if failures:
        return 1
    print("capture: every datagram decoded, %d items read as qvlctl shows them" % compared)
    return 0


if __name__ == "__main__":
    sys.exit(main())

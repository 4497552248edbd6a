#!/usr/bin/env python3
"""The Wireshark dissector on made datagrams: every message type at every length from 1 to one
past its full length (UDP hands an empty one to no dissector), with the wrong tag and of
unknown types. Each must be decoded as the device protocol, marked malformed exactly when it
is too short, too long for its type, without the tag or of an unknown type, and never end in a
Lua error. A full setup request and device
information reply must read the values they were made with.

    dissector_datagrams.py TSHARK DISSECTOR.lua
Exits 77 when tshark is missing."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

TAG = b"QEV-CXXX"
REQUESTS = {2: "setup request", 5: "upgrade request", 8: "reset request", 11: "reboot request"}
REPLIES = {1: "device information", 3: "setup acknowledgement", 9: "reset acknowledgement",
           12: "reboot acknowledgement"}


def ip_udp(payload, sport, dport):
    udp = struct.pack("!HHHH", sport, dport, 8 + len(payload), 0) + payload
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                     bytes([10, 77, 0, 1]), bytes([10, 77, 1, 1]))
    return ip + udp


def output_word(v):
    def swap(x):
        return ((x << 4) | (x >> 4)) & 0xFF
    return bytes([~swap(v >> 8) & 0xFF, ~swap(v & 0xFF) & 0xFF])


def configuration(msg_type):
    d = bytearray(212)
    d[0:8] = TAG
    d[8] = msg_type
    d[9] = 0x03
    d[10:18] = b"LINE-3\xcc7"
    d[21] = 0xAB  # keep-alive 3, maximum connection 6, heart beat on
    d[22:24] = (4321).to_bytes(2, "big")
    d[26:32] = bytes([0x00, 0x1A, 0x2B, 0x00, 0x00, 0x05])
    d[32] = 0xC9
    d[38:42] = bytes([10, 77, 2, 9])
    d[42:44] = (4001).to_bytes(2, "big")
    d[66] = 0x2B  # 9600, 8 bits
    d[67] = 0x48  # none, none, 1
    d[69] = 1
    d[73] = 17
    d[88:92] = bytes([10, 77, 3, 2])
    d[130:139] = b"QEV-C3210"
    d[142] = 0xAE  # checksum on, polling low, system mode 1, type 6
    d[148:150] = output_word(0x1234)
    d[156:158] = (513).to_bytes(2, "big")
    return bytes(d)


def cases():
    """(datagram, malformed?, what) for every case."""
    out = []
    query = TAG + b"\0"
    for n in range(1, 11):
        out.append((query[:n] if n <= 9 else query + b"\0" * (n - 9), n != 9, "query %d" % n))
    for t, name in REQUESTS.items():
        full = configuration(t)
        for n in range(1, 214):
            data = full[:n] if n <= 212 else full + b"\0"
            out.append((data, n != 212, "%s %d" % (name, n)))
    for t, name in REPLIES.items():
        full = configuration(t | 0x30)
        for n in list(range(1, 212, 3)) + [187, 188, 212, 2000, 2001]:
            data = full[:n] if n <= 212 else full + b"\xcc" * (n - 212)
            out.append((data, n < 188, "%s %d" % (name, n)))
    for t in (4, 6, 7, 10, 13, 14, 15):
        out.append((TAG + bytes([t]) + b"\0" * 203, True, "type %d" % t))
    out.append((b"QEV-CXXY\x01" + b"\0" * 203, True, "wrong tag"))
    out.append((b"QEV-CXX\0\x01" + b"\0" * 203, True, "tag with a zero"))
    return out


def main():
    tshark, lua = sys.argv[1], sys.argv[2]
    if not shutil.which(tshark):
        print("dissector: skipped: no tshark")
        return 77
    all_cases = cases()
    work = tempfile.mkdtemp()
    try:
        pcap = os.path.join(work, "made.pcap")
        with open(pcap, "wb") as f:
            f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 101))  # raw IPv4
            for i, (data, _, _) in enumerate(all_cases):
                p = ip_udp(data, 25125, 25124)
                f.write(struct.pack("<IIII", i, 0, len(p), len(p)) + p)
        fields = ["frame.number", "frame.protocols", "qvl.malformed", "_ws.expert.message"]
        run = subprocess.run([tshark, "-n", "-r", pcap, "-X", "lua_script:" + lua, "-T", "fields",
                              "-E", "occurrence=a", "-E", "aggregator=|"] +
                             sum([["-e", x] for x in fields], []),
                             capture_output=True, text=True, errors="replace")
        failures = []
        if run.returncode != 0 or "Lua" in run.stderr:
            failures.append("tshark: status %d: %s" % (run.returncode, run.stderr.strip()))
        rows = [line.split("\t") for line in run.stdout.splitlines()]
        if len(rows) != len(all_cases):
            failures.append("%d frames read back, %d made" % (len(rows), len(all_cases)))
        for row, (_, bad, what) in zip(rows, all_cases):
            row += [""] * (len(fields) - len(row))
            if not row[1].endswith(":qvl"):
                failures.append("%s: not decoded (%s)" % (what, row[1]))
            if "Lua Error" in row[3]:
                failures.append("%s: %s" % (what, row[3]))
            if bool(row[2]) != bad:
                failures.append("%s: %s" % (what, "not marked malformed" if bad else
                                            "marked malformed: " + row[3]))

        # Values, on the full setup request and the full reply.
        want = {
            "qvl.item.device_name": "LINE-37",
            "qvl.item.mac_address": "00:1a:2b:00:00:05",
            "qvl.item.mode": "1",
            "qvl.item.dhcp": "1",
            "qvl.item.server_static_listening_ip": "10.77.2.9",
            "qvl.item.server_data_listening_port": "4001",
            "qvl.item.auto_connect_after_reboot": "1",
            "qvl.item.baud_rate": "5",
            "qvl.item.data_bits": "3",
            "qvl.item.parity": "2",
            "qvl.item.tcp_keep_alive_timer": "3",
            "qvl.item.maximum_connection": "5",
            "qvl.item.heart_beat": "1",
            "qvl.item.device_password": "4321",
            "qvl.item.uid_row_2_start": "17",
            "qvl.item.uid_row_2_ip": "10.77.3.2",
            "qvl.item.module_name": "QEV-C3210",
            "qvl.item.system_mode": "1",
            "qvl.item.checksum": "1",
            "qvl.device_type": "6",
            "qvl.item.power_on_mode_output": "0x1234",
            "qvl.item.digital_input_channel_1_value": "513",
        }
        full = [i + 1 for i, (_, _, what) in enumerate(all_cases)
                if what in ("setup request 212", "device information 212")]
        keys = sorted(want)
        run = subprocess.run([tshark, "-n", "-r", pcap, "-X", "lua_script:" + lua, "-T", "fields",
                              "-Y", " || ".join("frame.number == %d" % n for n in full)] +
                             sum([["-e", k] for k in keys + ["qvl.connection_state"]], []),
                             capture_output=True, text=True, errors="replace")
        lines = run.stdout.splitlines()
        if len(lines) != 2:
            failures.append("values: %d frames: %s" % (len(lines), run.stderr))
        for line, what in zip(lines, ("setup request", "device information")):
            got = dict(zip(keys + ["qvl.connection_state"], line.split("\t")))
            for k in keys:
                if got.get(k) != want[k]:
                    failures.append("%s: %s is %r, made %r" % (what, k, got.get(k), want[k]))
            state = got.get("qvl.connection_state")
            if state != ("1" if what == "device information" else ""):
                failures.append("%s: connection state %r" % (what, state))

        for f in failures[:40]:
            print("FAIL:", f)
        if failures:
            print("%d failures" % len(failures))
            return 1
        print("dissector: %d made datagrams decoded as they should be" % len(all_cases))
        return 0
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A small Art-Net node for the discovery test, run in a network namespace of
the test's own. It answers every ArtPoll with an ArtPollReply whose one
output port has the given Port-Address (broadcast, as older nodes do, or
unicast), records every ArtDmx it receives, and polls once itself, recording
the reply field by field.

    node_peer.py SECONDS PORT_ADDRESS BROADCAST_OR_UNICAST OUT_FILE OWN_IP BROADCAST [FLOOD]

With FLOOD, it also sends that many datagrams a second at the bridge's port
6454 from its second second to its last but one: junk, truncated, oversized
and old-version packets, and one ArtPoll in five. Nine polls in ten come from
addresses of 10.77.16.0/20 that nobody holds (IP_TRANSPARENT lets root in the
namespace send from them), so the polls come from about a thousand addresses
a second; the tenth comes from this node. Bounded by time and count.

NODE_SHORT_NAME_HEX in the environment gives the ShortName's bytes (hex) in
place of "test node", for a node that calls itself something hostile.
"""
import json
import os
import socket
import struct
import sys
import threading
import time

seconds, port_address, mode, out_path = float(sys.argv[1]), int(sys.argv[2], 16), sys.argv[3], sys.argv[4]
ID = b"Art-Net\x00"


def poll_reply(own_ip):
    p = bytearray(239)
    p[0:8] = ID
    p[8:10] = struct.pack("<H", 0x2100)
    p[10:14] = socket.inet_aton(own_ip)
    p[14:16] = struct.pack("<H", 6454)
    p[19] = (port_address >> 4) & 0x0F  # SubSwitch
    name = bytes.fromhex(os.environ.get("NODE_SHORT_NAME_HEX", b"test node".hex()))[:17]
    p[26:26 + len(name)] = name
    p[173] = 1  # NumPorts
    p[174] = 0x80  # PortTypes: output, DMX512
    p[190] = port_address & 0x0F  # SwOut
    return bytes(p)


def parse_reply(d):
    text = lambda a, b: d[a:b].split(b"\0")[0].decode("latin-1")
    return {
        "size": len(d), "ip": socket.inet_ntoa(d[10:14]), "port": struct.unpack("<H", d[14:16])[0],
        "net": d[18], "sub": d[19], "short": text(26, 44), "long": text(44, 108),
        "report": text(108, 172), "ports": (d[172] << 8) | d[173], "type": d[174],
        "good_input": d[178], "sw_in": d[186],
    }


s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
# Room for the replies while the flood thread holds the interpreter (root in
# the namespace may go past the usual limit).
SO_RCVBUFFORCE = 33
s.setsockopt(socket.SOL_SOCKET, SO_RCVBUFFORCE, 4 << 20)
s.bind(("0.0.0.0", 6454))
s.settimeout(0.1)
own_ip, broadcast = sys.argv[5], sys.argv[6]
flood_rate = int(sys.argv[7]) if len(sys.argv) > 7 else 0
bridge_ip = sys.argv[8] if len(sys.argv) > 8 else ""

record = {"dmx": [], "replies": [], "polls_seen": 0, "flood_sent": 0}
start = time.time()
end = start + seconds


IP_TRANSPARENT = 19


def poll_from_elsewhere(poll, n):
    spoofed = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    spoofed.setsockopt(socket.SOL_IP, IP_TRANSPARENT, 1)
    spoofed.bind(("10.77.%d.%d" % (16 + n // 250, 1 + n % 250), 0))
    spoofed.sendto(poll, (bridge_ip, 6454))
    spoofed.close()


def flood():
    poll = ID + struct.pack("<H", 0x2000) + bytes([0, 14, 0, 0])
    junk = [bytes(range(256)) * 2, poll[:10], b"\xff" * 2000, poll[:11] + b"\x0d\x00\x00"]
    out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    batch = max(1, flood_rate // 100)
    sent = polls = 0
    time.sleep(1.0)
    while time.time() < end - 1.0 and sent < flood_rate * seconds:
        for i in range(batch):
            if (sent + i) % 5 != 4:
                out.sendto(junk[(sent + i) % 4], (bridge_ip, 6454))
            elif polls % 10 == 9:
                out.sendto(poll, (bridge_ip, 6454))
                polls += 1
            else:
                poll_from_elsewhere(poll, polls % 1000)
                polls += 1
        sent += batch
        time.sleep(0.01)
    record["flood_sent"] = sent
    record["flood_polls"] = polls


if flood_rate:
    threading.Thread(target=flood, daemon=True).start()
polled = False
while time.time() < end:
    if not polled and time.time() > end - seconds + 1.0:
        poll = ID + struct.pack("<H", 0x2000) + bytes([0, 14, 0, 0])
        s.sendto(poll, (broadcast, 6454))
        polled = True
    try:
        data, (src, sport) = s.recvfrom(2048)
    except socket.timeout:
        continue
    if len(data) < 10 or data[:8] != ID or src == own_ip:
        continue
    op = struct.unpack("<H", data[8:10])[0]
    if op == 0x2000:
        record["polls_seen"] += 1
        target = broadcast if mode == "broadcast" else src
        s.sendto(poll_reply(own_ip), (target, 6454))
    elif op == 0x2100:
        record["replies"].append(dict(parse_reply(data), source=src))
    elif op == 0x5000:
        record["dmx"].append({"source": src, "universe": data[14], "size": len(data),
                              "slot257": data[18 + 256], "at": round(time.time() - start, 3)})
with open(out_path, "w") as f:
    json.dump(record, f)

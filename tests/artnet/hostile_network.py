#!/usr/bin/env python3
"""The hostile side of a network for the Art-Net bridge, run in a network
namespace of the test's own that shares a /16 with the bridge. In one bounded
run it plays a real Art-Net node and an attacker, and captures every frame
the bridge puts on the wire:

  0-5 s    the real node (NODE_IP) answers the bridge's polls (two of them)
  5-6 s    forged ArtPollReplies, all wanting the bridge's universe: two with
           hostile names, 1,000 from on-link addresses, 500 off-link, and
           the special addresses (0.0.0.0, network, broadcast, multicast,
           class E, loopback)
  6-12 s   5,000 forged replies a second from all of these
  12-15 s  500 polls a second from one source, 500 from changing sources
  15-17 s  quiet

Forged datagrams are whole Ethernet frames on a packet socket, so any
source address can be written. The on-link forged sources lie in
10.77.16.0/20, which the test routes locally in this namespace, so that
this side answers ARP for them and the bridge can send to them.

    hostile_network.py IFACE BRIDGE_MAC BRIDGE_IP NODE_IP UNIVERSE OUT

Writes OUT, one record a line: "t0 T" (the start, on the monotonic clock),
"sent WHAT N", and "frame T DESTINATION PORT OPCODE SLOT257" for every UDP
frame from the bridge (SLOT257 is -1 but for ArtDmx).
"""
import ctypes
import multiprocessing
import random
import socket
import struct
import sys
import time

iface, bridge_mac, bridge_ip, node_ip = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
universe, out_path = int(sys.argv[5], 16), sys.argv[6]
ID = b"Art-Net\x00"
ETH_P_IP = 0x0800
PACKET_OUTGOING = 4


def reply(name, ip="10.77.16.1"):
    p = bytearray(239)
    p[0:8] = ID
    p[8:10] = struct.pack("<H", 0x2100)
    p[10:14] = socket.inet_aton(ip)
    p[14:16] = struct.pack("<H", 6454)
    p[19] = (universe >> 4) & 0x0F
    p[26:26 + len(name)] = name[:18]
    p[173] = 1
    p[174] = 0x80
    p[190] = universe & 0x0F
    return bytes(p)


POLL = ID + struct.pack("<H", 0x2000) + bytes([0, 14, 0x02, 0])


def checksum(header):
    total = sum(struct.unpack("!10H", header))
    total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def frame(src_ip, dst_ip, payload, src_mac, dst_mac):
    udp = struct.pack("!HHHH", 6454, 6454, 8 + len(payload), 0) + payload  # no UDP checksum
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0,
                     socket.inet_aton(src_ip), socket.inet_aton(dst_ip))
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    return dst_mac + src_mac + struct.pack("!H", ETH_P_IP) + ip + udp


def on_link(n):  # 10.77.16.0/20, host part never 0 or 255
    return "10.77.%d.%d" % (16 + (n // 254) % 16, 1 + n % 254)


def off_link(n):
    return "198.18.%d.%d" % (n // 250, 1 + n % 250)


SPECIAL = [("0.0.0.0", "255.255.255.255"), ("0.0.0.0", None), ("10.77.0.0", None),
           ("10.77.255.255", None), ("255.255.255.255", None), ("224.0.0.1", None),
           ("240.0.0.1", None), ("127.0.0.1", None), ("0.0.0.5", None)]


def only_from(sock, ip):
    """A classic BPF filter on the socket: IPv4 frames from `ip` alone, so
    that the flood's own frames never wake this process."""
    SO_ATTACH_FILTER = 26
    address = struct.unpack("!I", socket.inet_aton(ip))[0]
    program = [(0x28, 0, 0, 12),          # ldh [12]: the EtherType
               (0x15, 0, 3, ETH_P_IP),    # IPv4, or drop
               (0x20, 0, 0, 26),          # ld [26]: the source address
               (0x15, 0, 1, address),     # the bridge's, or drop
               (0x06, 0, 0, 0xFFFF),      # keep
               (0x06, 0, 0, 0)]           # drop
    code = b"".join(struct.pack("HBBI", *op) for op in program)
    buffer = ctypes.create_string_buffer(code)
    sock.setsockopt(socket.SOL_SOCKET, SO_ATTACH_FILTER,
                    struct.pack("HL", len(program), ctypes.addressof(buffer)))
    return buffer  # keep it alive with the socket


def capture(t_end, queue):
    """Every IPv4/UDP frame the bridge sends, with its time."""
    s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETH_P_IP))
    keep = only_from(s, bridge_ip)
    s.bind((iface, 0))
    s.setsockopt(socket.SOL_SOCKET, 33, 16 << 20)  # SO_RCVBUFFORCE
    s.settimeout(0.2)
    bridge = socket.inet_aton(bridge_ip)
    seen = []
    while time.monotonic() < t_end:
        try:
            data, addr = s.recvfrom(2048)
        except socket.timeout:
            continue
        if addr[2] == PACKET_OUTGOING or len(data) < 42 or data[26:30] != bridge or data[23] != 17:
            continue
        ihl = (data[14] & 0x0F) * 4
        udp = 14 + ihl
        payload = data[udp + 8:]
        op = struct.unpack("<H", payload[8:10])[0] if payload[:8] == ID else 0
        entry = [round(time.monotonic(), 4), socket.inet_ntoa(data[30:34]),
                 struct.unpack("!H", data[udp + 2:udp + 4])[0], op]
        entry.append(payload[18 + 256] if op == 0x5000 and len(payload) > 18 + 256 else -1)
        seen.append(entry)
    queue.put(seen)
    del keep


def real_node(t_end):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("0.0.0.0", 6454))
    s.settimeout(0.1)
    answer = reply(b"real node", node_ip)
    while time.monotonic() < t_end:
        try:
            data, (src, _) = s.recvfrom(2048)
        except socket.timeout:
            continue
        if src == bridge_ip and data[:10] == POLL[:10]:
            s.sendto(answer, (bridge_ip, 6454))


def main():
    t0 = time.monotonic()
    t_end = t0 + 17.0
    queue = multiprocessing.Queue()
    catcher = multiprocessing.Process(target=capture, args=(t_end + 0.5, queue))
    catcher.start()
    node = multiprocessing.Process(target=real_node, args=(t_end,))
    node.start()

    raw = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
    raw.bind((iface, 0))
    own_mac = raw.getsockname()[4]
    to_bridge = bytes.fromhex(bridge_mac.replace(":", ""))
    everyone = b"\xff" * 6

    def forged(src, payload, dst=None):
        return frame(src, dst or bridge_ip, payload, own_mac, everyone if dst else to_bridge)

    hostile = [forged("10.77.16.1", reply(b"x\nFAKE line")),
               forged("10.77.16.2", reply(b"\x1b[2J\x1b]0;owned\x07"))]
    first_round = hostile + [forged(on_link(2 + i), reply(b"forged")) for i in range(1000)]
    first_round += [forged(off_link(i), reply(b"off-link")) for i in range(500)]
    first_round += [forged(src, reply(b"special"), dst) for src, dst in SPECIAL]
    flood = [forged(on_link(random.randrange(4000)), reply(b"flood")) for _ in range(2000)]
    flood += [forged(off_link(random.randrange(5000)), reply(b"flood")) for _ in range(800)]
    flood += [forged(src, reply(b"flood"), dst) for src, dst in SPECIAL] * 20
    random.shuffle(flood)
    one_poller = forged("10.77.20.20", POLL)
    changing_pollers = [forged("10.77.%d.%d" % (24 + i // 254, 1 + i % 254), POLL) for i in range(2000)]

    sent = {"first_round": 0, "flood": 0, "polls_one": 0, "polls_changing": 0}

    def send_at_rate(frames, rate, start, stop, key):
        i = 0
        while time.monotonic() < stop:
            due = int((time.monotonic() - start) * rate)
            while i < due:
                raw.send(frames[i % len(frames)])
                i += 1
            time.sleep(0.005)
        sent[key] += i

    def wait_until(t):
        time.sleep(max(0.0, t - time.monotonic()))

    wait_until(t0 + 5.0)
    send_at_rate(first_round, len(first_round) / 0.5, t0 + 5.0, t0 + 5.5, "first_round")
    wait_until(t0 + 6.0)
    send_at_rate(flood, 5000, t0 + 6.0, t0 + 12.0, "flood")
    wait_until(t0 + 12.0)
    n = 0
    start = time.monotonic()
    while time.monotonic() < t0 + 15.0:
        due = int((time.monotonic() - start) * 500)
        while n < due:
            raw.send(one_poller)
            raw.send(changing_pollers[n % len(changing_pollers)])
            n += 1
        time.sleep(0.005)
    sent["polls_one"] = sent["polls_changing"] = n

    frames = queue.get()
    catcher.join()
    node.join()
    with open(out_path, "w") as f:
        f.write("t0 %.4f\n" % t0)
        for what, n in sent.items():
            f.write("sent %s %d\n" % (what, n))
        for t, dst, port, op, slot in frames:
            f.write("frame %.4f %s %d %d %d\n" % (t, dst, port, op, slot))


if __name__ == "__main__":
    main()

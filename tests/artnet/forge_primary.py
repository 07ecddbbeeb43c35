#!/usr/bin/env python3
"""Pretends to be a backup's primary from off the segment, for the backup
test: 40 datagrams a second of the backup's universe, for SECONDS, from
192.168.99.9, an address on no network of the backup's (IP_TRANSPARENT lets
root in the test's namespace send from it; the namespace routes it locally),
out of INTERFACE.

    forge_primary.py artnet|sacn DESTINATION PORT_ADDRESS SECONDS INTERFACE

artnet: ArtDmx to PORT_ADDRESS (hex), unicast to DESTINATION.
sacn: E1.31 data at priority 200 from a CID of its own for universe
PORT_ADDRESS + 1, to DESTINATION (the universe's multicast group).
sacn-end: three of those packets marked Stream_Terminated, from this host's
own address (a console on the segment ending its stream); SECONDS unused.
Bounded by time and count.
"""
import socket
import struct
import sys
import time

protocol, destination, port_address, seconds, interface = (
    sys.argv[1], sys.argv[2], int(sys.argv[3], 16), float(sys.argv[4]), sys.argv[5])
IP_TRANSPARENT = 19
FORGED_SOURCE = "192.168.99.9"


def artdmx():
    return (b"Art-Net\x00" + struct.pack("<H", 0x5000) + bytes([0, 14, 0, 0]) +
            struct.pack("<H", port_address & 0x7FFF) + struct.pack(">H", 512) + bytes(512))


def e131(options=0):
    universe = port_address + 1
    cid = bytes(range(0xA0, 0xB0))
    name = b"forged".ljust(64, b"\x00")
    dmp = struct.pack(">HBBHHH", 0x7000 | 523, 0x02, 0xA1, 0, 1, 513) + bytes(513)
    framing = (struct.pack(">HI", 0x7000 | (77 + len(dmp)), 0x00000002) + name +
               bytes([200]) + struct.pack(">H", 0) + bytes([0, options]) +
               struct.pack(">H", universe))
    root = (struct.pack(">HH", 0x0010, 0) + b"ASC-E1.17\x00\x00\x00" +
            struct.pack(">HI", 0x7000 | (22 + len(framing) + len(dmp)), 0x00000004) + cid)
    return root + framing + dmp


if protocol == "sacn-end":
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
    s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF,
                 struct.pack("4s4si", bytes(4), bytes(4), socket.if_nametoindex(interface)))
    for _ in range(3):
        s.sendto(e131(0x40), (destination, 5568))
        time.sleep(0.025)
    print("ended 3")
    sys.exit(0)

packet, port = (artdmx(), 6454) if protocol == "artnet" else (e131(), 5568)
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_IP, IP_TRANSPARENT, 1)
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
# Not to a receiver in this namespace: the forgery is for the backup.
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_LOOP, 0)
# Multicast from an address the interface does not have leaves only when the
# interface is named (struct ip_mreqn: group, address, interface index).
s.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF,
             struct.pack("4s4si", bytes(4), bytes(4), socket.if_nametoindex(interface)))
s.bind((FORGED_SOURCE, 0))
sent = 0
end = time.time() + seconds
while time.time() < end and sent < 40 * seconds + 40:
    s.sendto(packet, (destination, port))
    sent += 1
    time.sleep(0.025)
print("forged", sent)

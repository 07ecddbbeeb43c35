#!/usr/bin/env python3
"""Bounded abuse of the bridge's web server on loopback, for the limits test.

    http_stress.py HOST PORT OUT_JSON

Three attacks, one after the other, each bounded in count and time:
    connections   1,000 connections opened at once, held 3 s, closed
    slow          100 clients sending one header byte a second for 12 s
    long_line     a request line of 1 MB
After each, it asks for /api/status every 20 ms until it is answered, and
records how long that took ("answered_after", seconds), with the times the
attack began and ended (seconds since the epoch) for the bridge's cadence.
"""
import json
import resource
import select
import socket
import sys
import time

host, port, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))


def status_answered(timeout=0.5):
    try:
        with socket.create_connection((host, port), timeout=timeout) as s:
            s.settimeout(timeout)
            s.sendall(b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            return s.recv(64).startswith(b"HTTP/1.1 200")
    except OSError:
        return False


def answered_after(ended, limit=10.0):
    while time.time() - ended < limit:
        if status_answered():
            return round(time.time() - ended, 3)
        time.sleep(0.02)
    return None


def many_connections(count=1000, hold=3.0):
    sockets, connected = [], 0
    for _ in range(count):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex((host, port))
        sockets.append(s)
    deadline = time.time() + hold
    pending = list(sockets)
    while pending and time.time() < deadline:
        _, writable, _ = select.select([], pending[:500], [], 0.1)
        for s in writable:
            if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                connected += 1
            pending.remove(s)
    time.sleep(max(0.0, deadline - time.time()))
    for s in sockets:
        s.close()
    return {"opened": count, "connected": connected}


def slow_clients(count=100, seconds=12):
    clients = []
    for _ in range(count):
        try:
            clients.append(socket.create_connection((host, port), timeout=1))
        except OSError:
            pass
    request = b"GET /api/status HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 64
    sent = dropped = 0
    for second in range(seconds):
        for c in list(clients):
            try:
                c.send(request[second:second + 1])
                sent += 1
            except OSError:
                clients.remove(c)
                c.close()
                dropped += 1
        time.sleep(1.0)
    during = status_answered()
    for c in clients:
        c.close()
    return {"clients": count, "bytes_sent": sent, "dropped_by_server": dropped,
            "answered_during": during}


def long_line(size=1 << 20):
    line = b"GET /" + b"a" * size + b" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
    answer = b""
    with socket.create_connection((host, port), timeout=5) as s:
        try:
            s.sendall(line)
        except OSError:
            pass  # the server may close before the rest arrives
        try:
            answer = s.recv(64)
        except OSError:
            pass
    return {"bytes": len(line), "answer": answer.split(b"\r\n")[0].decode("latin-1")}


record = {}
for name, attack in (("connections", many_connections), ("slow", slow_clients),
                     ("long_line", long_line)):
    began = time.time()
    result = attack()
    ended = time.time()
    result.update(began=began, ended=ended, answered_after=answered_after(ended))
    record[name] = result
    time.sleep(1.0)
with open(out_path, "w") as f:
    json.dump(record, f)

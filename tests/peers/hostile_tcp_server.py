#!/usr/bin/env python3
"""hostile_tcp_server.py TUN_NAME ADDRESS: a TCP server of our own making behind the WireGuard
peer, for tests of what a hostile server can do to the App Tunnel's TCP/IP stack. It runs inside
the peer's namespace on a TUN device of its own that holds ADDRESS, and speaks TCP itself, so that
it can answer with windows and options no kernel would send. The port a connection is made to
picks what it does:

  7001  opens with a window of 1 byte, then offers 4 once the first byte came
  7002  opens with a window of 0
  7003  opens with segments of at most 1 byte (MSS option 1)
  7004  opens with a window scale of 15
  7005  opens with an MSS option of 3 bytes
  7006  opens with two MSS options
  7010  opens normally, then acknowledges the first data with a window shrunk to 4 bytes
  7011  opens normally, then acknowledges the first data with a segment-size option of 100
  7020  opens normally, sends 40 segments of one byte, then offers windows of 1 and 4 bytes for
        3 s, then opens again; at the client's FIN it answers "received N\\n" and closes
  7030  an ordinary server: takes everything, answers "received N\\n" at the client's FIN
  7031  the same, but answers with what the client opened with: "port P isn S\\n"

Prints "listening" once the device is up, and one line per connection's end."""
import fcntl
import os
import random
import select
import struct
import subprocess
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000
FIN, SYN, RST, PSH, ACK = 0x01, 0x02, 0x04, 0x08, 0x10
MSS = struct.pack("!BBH", 2, 4, 1380)


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def segment(src, dst, sport, dport, seq, ack, flags, window, options=b"", data=b""):
    options += b"\1" * (-len(options) % 4)
    tcp = struct.pack("!HHIIBBHHH", sport, dport, seq & 0xFFFFFFFF, ack & 0xFFFFFFFF,
                      (5 + len(options) // 4) << 4, flags, window, 0, 0) + options + data
    sum_ = checksum(src + dst + struct.pack("!BBH", 0, 6, len(tcp)) + tcp)
    tcp = tcp[:16] + struct.pack("!H", sum_) + tcp[18:]
    ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(tcp), 0, 0x4000, 64, 6, 0, src, dst)
    ip = ip[:10] + struct.pack("!H", checksum(ip)) + ip[12:]
    return ip + tcp


OPENING = {
    7001: (1, MSS),
    7002: (0, MSS),
    7003: (65535, struct.pack("!BBH", 2, 4, 1)),
    7004: (65535, MSS + struct.pack("!BBB", 3, 3, 15)),
    7005: (65535, struct.pack("!BBB", 2, 3, 5)),
    7006: (65535, MSS + MSS),
}


class Connection:
    def __init__(self, server, src, sport, dport, client_seq):
        self.server = server
        self.peer = src
        self.sport = sport
        self.port = dport
        self.iss = random.getrandbits(32)
        self.snd_nxt = self.iss + 1
        # The client's bytes are counted from its first one (sequence numbers wrap).
        self.base = client_seq + 1
        self.taken = 0
        self.banner_sent = False
        self.tiny_until = None
        self.done = False
        window, options = OPENING.get(dport, (65535, MSS))
        # The right edge of what we offered: data beyond it is not taken.
        self.edge = window
        self.send(SYN | ACK, window, options, seq=self.iss)

    def send(self, flags, window, options=b"", data=b"", seq=None):
        self.server.write(segment(self.server.address, self.peer, self.port, self.sport,
                                  self.snd_nxt if seq is None else seq, self.base + self.taken, flags, window,
                                  options, data))

    def offered(self):
        """The window to offer now, as the port's scenario has it."""
        if self.port == 7001:
            return 4 if self.taken else 1
        if self.port == 7002:
            return 4 if self.taken else 0
        if self.port == 7010:
            return 4
        if self.port == 7020 and self.tiny_until is not None:
            now = time.monotonic()
            if now < self.tiny_until - 2.5:
                return 1
            if now < self.tiny_until:
                return 4
        return 65535

    def segment_in(self, seq, ack, flags, data):
        if flags & RST:
            self.finish("reset")
            return
        if self.port == 7020 and not self.banner_sent and flags & ACK:
            # An old connection before its windows shrink: many segments from us first.
            self.banner_sent = True
            for _ in range(40):
                self.send(PSH | ACK, 65535, data=b"b")
                self.snd_nxt += 1
        if data:
            # What is new in the segment, also when it overlaps what came before (a retransmission).
            start = (seq - self.base) & 0xFFFFFFFF
            if start <= self.taken < start + len(data):
                self.taken += len(data[self.taken - start:][:max(0, self.edge - self.taken)])
                if self.port == 7020 and self.tiny_until is None and self.taken >= 4096:
                    self.tiny_until = time.monotonic() + 3
            self.ack()
        if flags & FIN and (seq + len(data) - self.base) & 0xFFFFFFFF == self.taken:
            count = self.taken
            self.taken += 1
            answer = b"received %d\n" % count
            if self.port == 7031:
                answer = b"port %d isn %d\n" % (self.sport, (self.base - 1) & 0xFFFFFFFF)
            self.send(PSH | ACK, 65535, data=answer)
            self.snd_nxt += len(answer)
            self.send(FIN | ACK, 65535)
            self.snd_nxt += 1
            self.finish("received %d" % count)

    def ack(self):
        window = self.offered()
        self.edge = self.taken + window
        options = struct.pack("!BBH", 2, 4, 100) if self.port == 7011 and self.taken else b""
        self.send(ACK, window, options)

    def tick(self):
        # A window that opened again is told at once; the client may be waiting for it.
        if not self.done and self.port == 7020 and self.tiny_until is not None:
            if time.monotonic() >= self.tiny_until and self.edge - self.taken < 65535:
                self.ack()

    def finish(self, how):
        if not self.done:
            self.done = True
            print("port %d: %s" % (self.port, how), flush=True)


class Server:
    def __init__(self, name, address):
        self.fd = os.open("/dev/net/tun", os.O_RDWR)
        fcntl.ioctl(self.fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
        self.address = bytes(int(x) for x in address.split("."))
        subprocess.run(["ip", "link", "set", name, "up"], check=True)
        subprocess.run(["ip", "route", "replace", address + "/32", "dev", name], check=True)
        with open("/proc/sys/net/ipv4/ip_forward", "w") as f:
            f.write("1\n")
        self.connections = {}

    def write(self, packet):
        os.write(self.fd, packet)

    def packet_in(self, p):
        if len(p) < 40 or p[0] != 0x45 or p[9] != 6 or p[16:20] != self.address:
            return
        src = p[12:16]
        tcp = p[20:]
        sport, dport, seq, ack, offset, flags = struct.unpack("!HHIIBB", tcp[:14])
        data = tcp[(offset >> 4) * 4:]
        key = (src, sport, dport)
        c = self.connections.get(key)
        if flags & SYN and not flags & ACK:
            if c is None or c.done:
                self.connections[key] = Connection(self, src, sport, dport, seq)
            return
        if c is not None and not c.done:
            c.segment_in(seq, ack, flags, data)

    def run(self):
        print("listening", flush=True)
        while True:
            ready, _, _ = select.select([self.fd], [], [], 0.1)
            if ready:
                self.packet_in(os.read(self.fd, 65535))
            for c in list(self.connections.values()):
                c.tick()


if __name__ == "__main__":
    Server(sys.argv[1], sys.argv[2]).run()

#!/usr/bin/env python3
"""dns_responder.py ADDRESS NAME IPV4: answers A questions for NAME with IPV4 on ADDRESS:53 (UDP),
and every other question with NXDOMAIN. For tests that resolve names through a tunnel."""
import socket
import sys

address, name, answer = sys.argv[1], sys.argv[2].lower().rstrip('.'), sys.argv[3]
sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sock.bind((address, 53))
print('listening', flush=True)
while True:
    query, peer = sock.recvfrom(512)
    if len(query) < 12:
        continue
    at, labels = 12, []
    while at < len(query) and query[at] != 0:
        n = query[at]
        labels.append(query[at + 1:at + 1 + n].decode('ascii', 'replace'))
        at += 1 + n
    question = query[12:at + 5]
    asked = '.'.join(labels).lower()
    qtype = query[at + 1:at + 3]
    if asked == name and qtype == b'\x00\x01':
        header = query[:2] + b'\x81\x80' + b'\x00\x01\x00\x01\x00\x00\x00\x00'
        record = b'\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04' + socket.inet_aton(answer)
        sock.sendto(header + question + record, peer)
    else:
        sock.sendto(query[:2] + b'\x81\x83' + b'\x00\x01\x00\x00\x00\x00\x00\x00' + question, peer)

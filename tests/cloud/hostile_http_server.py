#!/usr/bin/env python3
"""A hostile HTTP server on 127.0.0.1 and a free port, printed on the first line.

Usage: hostile_http_server.py MODE [--tls CERT KEY] [--arg N]
Every request (any method, any path) is read whole, then answered by MODE:
  endless   200, chunked, 64 KiB chunks of blanks without end
  trickle   200, Content-Length 1000, then one byte every N ms (default 200)
  length    200, Content-Length N (default 1 GiB), then blanks without end
  rows      200, a statement reply of about N MiB (default 15) of empty objects as rows
"""
import socket
import ssl
import sys
import threading
import time


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return False
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1].strip())
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return False
        body += chunk
    return True


def serve(conn, mode, arg):
    try:
        if not read_request(conn):
            return
        if mode == "endless":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\n")
            chunk = b"%x\r\n%s\r\n" % (65536, b" " * 65536)
            while True:
                conn.sendall(chunk)
        elif mode == "trickle":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         b"Content-Length: 1000\r\n\r\n")
            for _ in range(1000):
                time.sleep((arg or 200) / 1000.0)
                conn.sendall(b" ")
        elif mode == "length":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                         b"Content-Length: %d\r\n\r\n" % (arg or 1 << 30))
            block = b" " * 65536
            while True:
                conn.sendall(block)
        elif mode == "rows":
            size = (arg or 15) << 20
            rows = b",".join([b"{}"] * (size // 3))
            body = b'[{"status":"OK","time":"0ns","result":[' + rows + b"]}]"
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\n\r\n" % len(body) + body)
    except (OSError, ssl.SSLError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def main():
    args = sys.argv[1:]
    mode = args.pop(0)
    context = None
    arg = 0
    while args:
        flag = args.pop(0)
        if flag == "--tls":
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(args.pop(0), args.pop(0))
        elif flag == "--arg":
            arg = int(args.pop(0))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        if context:
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (OSError, ssl.SSLError):
                conn.close()
                continue
        threading.Thread(target=serve, args=(conn, mode, arg), daemon=True).start()


if __name__ == "__main__":
    main()

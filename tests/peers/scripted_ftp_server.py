#!/usr/bin/python3
"""A scripted FTP server for tests: pyftpdlib with one behaviour changed per mode.

plain       MLSD/MLST offered, everything normal
odd-list    no MLSD/MLST; LIST answers with the lines of --listing whatever the folder
abort-stor  STOR is answered with 426, as a server whose data channel broke
masquerade  PASV names 127.0.0.2, an address other than the server's own
short-retr  RETR sends the first half of the file and reports the transfer complete; its 150
            reply names no size, or for a name holding "named" the whole file's size

Every command received is printed as "command VERB".
"""
import argparse
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import BufferedIteratorProducer, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password", required=True)
    ap.add_argument("--mode", default="plain")
    ap.add_argument("--listing", default="")
    args = ap.parse_args()

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        # Each command as the server read it, so tests can tell what reached it.
        def pre_process_command(self, line, cmd, arg):
            print("command " + cmd, flush=True)
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    if args.mode == "odd-list":
        Handler.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k not in ("MLSD", "MLST")}
        with open(args.listing, "rb") as f:
            lines = f.read()

        def ftp_LIST(self, path):
            self.push_dtp_data(BufferedIteratorProducer(iter([lines])), isproducer=True, cmd="LIST")
            return path

        Handler.ftp_LIST = ftp_LIST
    elif args.mode == "abort-stor":
        def ftp_STOR(self, file, mode="w"):
            self.respond("426 Connection closed; transfer aborted.")

        Handler.ftp_STOR = ftp_STOR
    elif args.mode == "short-retr":
        def ftp_RETR(self, file):
            with open(file, "rb") as f:
                data = f.read()
            respond = self.respond

            def naming(line, *rest):
                if line.startswith("150 ") and "named" in os.path.basename(file):
                    line = "150 Opening BINARY mode data connection for %s (%d bytes)." % (file, len(data))
                respond(line, *rest)

            self.respond = naming
            try:
                self.push_dtp_data(BufferedIteratorProducer(iter([data[: len(data) // 2]])), isproducer=True,
                                   cmd="RETR")
            finally:
                self.respond = respond
            return file

        Handler.ftp_RETR = ftp_RETR
    elif args.mode == "masquerade":
        Handler.masquerade_address = "127.0.0.2"

    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("listening", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())

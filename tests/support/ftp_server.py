#!/usr/bin/env python3
"""An FTP server on loopback for tests, on pyftpdlib.

ftp_server.py ROOT USER PASSWORD [--no-quit-reply]
Serves ROOT to the one account with full rights on 127.0.0.1 and an ephemeral port, prints "port N" when it
listens, and runs until it is killed. It logs nothing, so its pipes never fill. With --no-quit-reply it takes
QUIT and never answers it, as a server that hangs at the end of a session would.
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class NoQuitReplyHandler(FTPHandler):
    def ftp_QUIT(self, line):
        pass


def main():
    root, user, password = sys.argv[1], sys.argv[2], sys.argv[3]
    logging.disable(logging.CRITICAL)
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elradfmwMT")
    handler = NoQuitReplyHandler if "--no-quit-reply" in sys.argv[4:] else FTPHandler
    handler.authorizer = authorizer
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), handler)
    print("port %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

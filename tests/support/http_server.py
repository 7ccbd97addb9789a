#!/usr/bin/env python3
"""An HTTP server on loopback for tests.

http_server.py ROOT
Listens on 127.0.0.1 and an ephemeral port, prints "port N", and runs until it is killed. Paths:
  /status/N          answers status N with a short body
  /redirect/N        302 to /status/N
  /bytes/N           status 200 with N bytes
  /hang              accepts the request and never answers
  /headers           status 200; the body holds the request's User-Agent, Cache-Control, Pragma and Accept
  /log               status 200; the body lists the requests so far, one a line (this one excluded): the path,
                     User-Agent, Cache-Control, Pragma and Accept, separated by tabs
  anything else      the file under ROOT; a folder under ROOT (the root too) answers 200 with a short body; a
                     path whose file under ROOT has a sibling named like it plus ".hang" never answers;
                     else 404
Every request is logged to the /log list, not to the terminal.
"""
import http.server
import os
import sys
import threading
import time

ROOT = "."
ASKED = []
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, status, body, headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = self.path.split("?")[0]
        if path != "/log":
            with LOCK:
                ASKED.append("\t".join([path] + [self.headers.get(name, "") for name in
                                                  ("User-Agent", "Cache-Control", "Pragma", "Accept")]))
        if path.startswith("/status/"):
            self.answer(int(path[8:]), b"status page\n")
        elif path.startswith("/redirect/"):
            self.answer(302, b"", [("Location", "/status/" + path[10:])])
        elif path.startswith("/bytes/"):
            self.answer(200, b"x" * int(path[7:]))
        elif path == "/hang":
            time.sleep(3600)
        elif path == "/headers":
            lines = ["%s: %s" % (name, self.headers.get(name, "")) for name in
                     ("User-Agent", "Cache-Control", "Pragma", "Accept")]
            self.answer(200, ("\n".join(lines) + "\n").encode())
        elif path == "/log":
            with LOCK:
                self.answer(200, ("".join(p + "\n" for p in ASKED)).encode())
        else:
            file = os.path.join(ROOT, path.lstrip("/"))
            if os.path.isfile(file + ".hang"):
                time.sleep(3600)
            elif os.path.isdir(file):
                self.answer(200, b"folder\n")
            elif os.path.isfile(file):
                with open(file, "rb") as f:
                    self.answer(200, f.read())
            else:
                self.answer(404, b"not found\n")


def main():
    global ROOT
    ROOT = sys.argv[1] if len(sys.argv) > 1 else "."
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("port %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

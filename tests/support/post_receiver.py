#!/usr/bin/env python3
"""An HTTP receiver of JSON POSTs on loopback for tests: a webhook's receiver, or a stand-in for the Telegram
Bot API.

post_receiver.py FOLDER [--port N] [--status S] [--token T]
Listens on 127.0.0.1 (an ephemeral port unless --port), prints "port N", and runs until it is killed. Each POST is
written whole (a temporary file renamed) to FOLDER/NNNN.txt, a line "name<TAB>value" each for: path, content_type,
then every field of a JSON object body as "json.NAME" (a body that is no JSON object: "body"); line feeds in
values are written as \n. It is answered with status S
(200 unless given) and the body {"ok":true,"result":{"message_id":N}}. With --token, a path other than
/botT/sendMessage is answered 401 {"ok":false,"error_code":401,"description":"Unauthorized"}, as the Bot API does.
"""
import http.server
import json
import os
import sys
import threading

FOLDER = sys.argv[1]
PORT = int(sys.argv[sys.argv.index("--port") + 1]) if "--port" in sys.argv else 0
STATUS = int(sys.argv[sys.argv.index("--status") + 1]) if "--status" in sys.argv else 200
TOKEN = sys.argv[sys.argv.index("--token") + 1] if "--token" in sys.argv else None
LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body):
        data = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")
        if TOKEN is not None and self.path != "/bot%s/sendMessage" % TOKEN:
            self.answer(401, {"ok": False, "error_code": 401, "description": "Unauthorized"})
            return
        fields = [("path", self.path), ("content_type", self.headers.get("Content-Type", ""))]
        try:
            parsed = json.loads(body)
            if not isinstance(parsed, dict):
                raise ValueError
            fields += [("json." + k, v if isinstance(v, str) else json.dumps(v)) for k, v in parsed.items()]
        except ValueError:
            fields.append(("body", body))
        with LOCK:
            number = len([n for n in os.listdir(FOLDER) if n.endswith(".txt")]) + 1
            tmp = os.path.join(FOLDER, ".%04d.tmp" % number)
            with open(tmp, "w", encoding="utf-8") as f:
                for name, value in fields:
                    f.write(name + "\t" + value.replace("\n", "\\n") + "\n")
            os.rename(tmp, os.path.join(FOLDER, "%04d.txt" % number))
        self.answer(STATUS, {"ok": STATUS < 300, "result": {"message_id": number}})


server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
server.daemon_threads = True
print("port %d" % server.server_address[1], flush=True)
server.serve_forever()

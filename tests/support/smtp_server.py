#!/usr/bin/env python3
"""An SMTP server on loopback for tests (aiosmtpd).

smtp_server.py FOLDER CERT KEY USER PASSWORD [--port N] [--implicit-tls]
Listens on 127.0.0.1 (an ephemeral port unless --port), prints "port N", and runs until it is killed. STARTTLS
with the certificate is offered and required before AUTH, and AUTH before MAIL (with --implicit-tls the whole
connection is TLS from the start). Each message accepted is written whole (a temporary file renamed) to
FOLDER/NNNN.txt, a line "name<TAB>value" each for: envelope_from, envelope_to (comma-separated), then the message
as a mail reader decodes it: from, to, subject, content_type, body (line feeds written as \n).
"""
import asyncio
import email
import email.policy
import os
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

FOLDER, CERT, KEY, USER, PASSWORD = sys.argv[1:6]
PORT = 0
IMPLICIT = "--implicit-tls" in sys.argv
if "--port" in sys.argv:
    PORT = int(sys.argv[sys.argv.index("--port") + 1])


class Handler:
    async def handle_DATA(self, server, session, envelope):
        number = len([n for n in os.listdir(FOLDER) if n.endswith(".txt")]) + 1
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        fields = [("envelope_from", envelope.mail_from), ("envelope_to", ",".join(envelope.rcpt_tos)),
                  ("from", str(message["From"])), ("to", str(message["To"])), ("subject", str(message["Subject"])),
                  ("content_type", message.get_content_type()), ("body", message.get_content())]
        tmp = os.path.join(FOLDER, ".%04d.tmp" % number)
        with open(tmp, "w", encoding="utf-8") as f:
            for name, value in fields:
                f.write(name + "\t" + value.replace("\r\n", "\n").replace("\n", "\\n") + "\n")
        os.rename(tmp, os.path.join(FOLDER, "%04d.txt" % number))
        return "250 Message accepted for delivery"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login.decode() == USER and \
        auth_data.password.decode() == PASSWORD
    return AuthResult(success=ok, handled=False)


async def main():
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(CERT, KEY)
    loop = asyncio.get_running_loop()
    if IMPLICIT:
        factory = lambda: SMTP(Handler(), hostname="localhost", authenticator=authenticator, auth_required=True,
                               auth_require_tls=False)
        server = await loop.create_server(factory, "127.0.0.1", PORT, ssl=context)
    else:
        factory = lambda: SMTP(Handler(), hostname="localhost", tls_context=context, require_starttls=True,
                               authenticator=authenticator, auth_required=True, auth_require_tls=True)
        server = await loop.create_server(factory, "127.0.0.1", PORT)
    print("port %d" % server.sockets[0].getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())

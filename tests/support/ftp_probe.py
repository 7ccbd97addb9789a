#!/usr/bin/env python3
"""A scripted FTP client for end-to-end tests, on Python's ftplib.

ftp_probe.py HOST PORT USER PASSWORD [--active] STEP...
Steps (each prints one or more lines "STEP => RESULT"):
  cmd:LINE              send a raw command line, print the server's reply
  retr:PATH             download, print the reply and the bytes
  stor:PATH=TEXT        upload TEXT, print the final reply
  list:PATH             LIST, print each line
  kill-stor:PATH:N      start an upload, send N bytes and die with SIGKILL (the kernel closes the sockets)
  reset-stor:PATH:N     the same, but the data connection is reset (SO_LINGER 0) as a crashed peer's is
"""
import ftplib
import io
import os
import signal
import socket
import struct
import sys


def reply_of(error):
    return str(error.args[0]) if error.args else str(error)


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    steps = sys.argv[5:]
    ftp = ftplib.FTP(timeout=10)
    ftp.connect(host, port)
    ftp.login(user, password)
    if steps and steps[0] == "--active":
        ftp.set_pasv(False)
        steps = steps[1:]
    for step in steps:
        kind, _, arg = step.partition(":")
        try:
            if kind == "cmd":
                print(f"{step} => {ftp.sendcmd(arg)}")
            elif kind == "retr":
                chunks = []
                reply = ftp.retrbinary("RETR " + arg, chunks.append)
                print(f"{step} => {reply}|{b''.join(chunks).decode('utf-8', 'replace')}")
            elif kind == "stor":
                path, _, text = arg.partition("=")
                print(f"{step} => {ftp.storbinary('STOR ' + path, io.BytesIO(text.encode()))}")
            elif kind == "list":
                lines = []
                reply = ftp.retrlines("LIST " + arg if arg else "LIST", lines.append)
                for line in lines:
                    print(f"{step} => line {line}")
                print(f"{step} => {reply}")
            elif kind in ("kill-stor", "reset-stor"):
                path, _, count = arg.rpartition(":")
                data = ftp.transfercmd("STOR " + path)
                data.sendall(b"x" * int(count))
                if kind == "reset-stor":
                    data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                print(f"{step} => dying", flush=True)
                os.kill(os.getpid(), signal.SIGKILL)
            else:
                print(f"{step} => unknown step")
        except ftplib.Error as error:
            print(f"{step} => {reply_of(error)}")
        sys.stdout.flush()
    ftp.quit()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""With a central server named in system.ini, kills the real program at every write, sync, rename and removal of
a load, a cartridge replacement and a department's change (strace's fault injection: SIGKILL at the N-th call),
and checks that bdd/history.db never holds a change without its records in the central server's queue: each
load row has its queued load record, each cartridge event its queued event, each department member its queued
department book. The central server is one that cannot be reached, so nothing leaves the queue.

Usage: central_queue_crash.py PROGRAM
"""
import os
import shutil
import sqlite3
import sys
import tempfile

import killing

PROGRAM = sys.argv[1]
PRINTERS = 3
# A socket folder that does not exist: the connection fails at once, and the queue stays.
URL = "postgresql://office@/pagetally?host=/nonexistent-pt-socket&port=1"


def run(home, *args, kill_at=None):
    return killing.run(PROGRAM, home, *args, kill_at=kill_at, check=kill_at is None)


def write_reports(data, delta):
    for i in range(PRINTERS):
        folder = os.path.join(data, f"PC{i}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "HP.txt"), "w") as f:
            f.write(f"{1000 + 10 * i + delta}\n")


def write_settings(home, data):
    with open(os.path.join(home, "system.ini"), "w") as f:
        f.write(f"[bd]\nadress_t={data}\n[central]\nurl={URL}\noffice=Офис\n")


def state(home):
    """What the history holds and what its queue holds, as counts that must agree. Opened for writing, so that
    a journal a killed program left is rolled back first, as the program itself would."""
    path = os.path.join(home, "bdd", "history.db")
    db = sqlite3.connect(path)
    try:
        def one(sql):
            return db.execute(sql).fetchone()[0]

        def has(table):
            return one(f"SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '{table}'") > 0

        queued = has("central_queue")
        members = []
        if has("department_members"):
            members = [r[0] for r in db.execute("SELECT member FROM department_members")]
        books = [r[0] for r in db.execute("SELECT texts FROM central_queue WHERE kind = 'departments' "
                                          "ORDER BY seq")] if queued else []
        # The last queued book: member, department pairs, each text ended by a NUL.
        texts = books[-1].split("\0")[:-1] if books else []
        queued_members = {texts[i] for i in range(0, len(texts) - 1, 2) if texts[i]}
        return {
            "loads": one("SELECT count(*) FROM loads"),
            "queued loads": one("SELECT count(*) FROM central_queue WHERE kind = 'load'") if queued else 0,
            "events": one("SELECT count(*) FROM events"),
            "queued events": one("SELECT count(*) FROM central_queue WHERE kind = 'event'") if queued else 0,
            "members": sorted(members),
            # Each member as the last queued department book names it.
            "queued members": sorted(m for m in members if m in queued_members),
        }
    finally:
        db.close()


def agrees(s):
    return (s["loads"] == s["queued loads"] and s["events"] == s["queued events"]
            and s["members"] == s["queued members"])


def count_calls(home, args):
    return killing.count_calls(PROGRAM, home, args)


def scenario(name, prepare, operation, changed):
    """prepare(home, data) builds the state before; changed(before, after) says whether the operation's change
    is in the history."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="pt-central-crash-") as root:
        base = os.path.join(root, "base")
        home, data = os.path.join(base, "home"), os.path.join(base, "data")
        os.makedirs(home)
        write_settings(home, data)
        write_reports(data, 0)
        prepare(home, data)
        before = state(home)
        if not agrees(before):
            raise AssertionError(f"{name}: the queue disagrees before any kill: {before}")

        def copy(tag):
            target = os.path.join(root, tag)
            shutil.copytree(base, target, symlinks=True)
            write_settings(os.path.join(target, "home"), os.path.join(target, "data"))
            return os.path.join(target, "home")

        total = count_calls(copy("probe"), operation)
        outcomes = {"done": 0, "never": 0}
        for n in range(1, total + 1):
            kill_home = copy(f"kill{n}")
            code = run(kill_home, *operation, kill_at=n)
            got = state(kill_home)
            outcomes["done" if changed(before, got) else "never"] += 1
            if not agrees(got):
                failures.append(f"{name}: killed at call {n} of {total} (exit {code}): the history holds a change "
                                f"its queue lacks: {got}")
            shutil.rmtree(os.path.dirname(kill_home))
        print(f"{name}: {total} kills: {outcomes['done']} with the change, {outcomes['never']} without, "
              f"{len(failures)} with the queue behind the history")
        if outcomes["done"] == 0 or outcomes["never"] == 0:
            failures.append(f"{name}: the kills never left the change both done and undone, so the check could "
                            f"not fail")
    return failures


def main():
    failures = []
    failures += scenario(
        "load",
        prepare=lambda home, data: (run(home, "--load"), write_reports(data, 500)),
        operation=("--load",),
        changed=lambda before, after: after["loads"] > before["loads"])
    failures += scenario(
        "replacement",
        prepare=lambda home, data: run(home, "--load"),
        operation=("--cartridge", "replace", "PC1\\HP"),
        changed=lambda before, after: after["events"] > before["events"])
    failures += scenario(
        "department",
        prepare=lambda home, data: run(home, "--load"),
        operation=("--department", "set", "PC2", "Склад"),
        changed=lambda before, after: len(after["members"]) > len(before["members"]))
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

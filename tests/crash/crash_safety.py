#!/usr/bin/env python3
"""Kills the real program at chosen system calls of a load, a cartridge replacement and its undo (strace's
fault injection: SIGKILL at the N-th call), lets the next load run, and checks that every store (bdd/basa.db,
bdd_stat/bdd_stat.db, bdd/history.db, bdd/bd.ini) then holds what a clean run holds either with the killed
operation done or with it never begun: one truth across the four stores. Then runs loads on a small tmpfs (in a
mount namespace of its own) filled to several levels: a load that meets a full disk fails whole, with exit code 1
and the Russian words for it, and the next load with room goes on as if it had never begun.

Usage: crash_safety.py PROGRAM [KILLS_PER_SCENARIO]
"""
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

import killing

PROGRAM = sys.argv[1]
KILLS = int(sys.argv[2]) if len(sys.argv) > 2 else 12
PRINTERS = 40


def run(home, *args, kill_at=None, check=True):
    return killing.run(PROGRAM, home, *args, kill_at=kill_at, check=check)


def write_reports(data, totals):
    for i, total in enumerate(totals):
        folder = os.path.join(data, f"PC{i:03d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "HP.txt"), "w") as f:
            f.write(f"{total}\n")


def make_home(root, totals):
    home = os.path.join(root, "home")
    data = os.path.join(root, "data")
    os.makedirs(home)
    with open(os.path.join(home, "system.ini"), "w") as f:
        f.write(f"[bd]\nadress_t={data}\n")
    write_reports(data, totals)
    return home, data


def rows(path, sql):
    if not os.path.exists(path):
        return []
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    try:
        return db.execute(sql).fetchall()
    finally:
        db.close()


def side_file(home):
    """bd.ini as sections of keys, without the generation number (two histories of commits differ in it)."""
    path = os.path.join(home, "bdd", "bd.ini")
    if not os.path.exists(path):
        return None
    raw = open(path, "rb").read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("cp1251")
    sections, current = {}, None
    for line in text.replace("\r", "").split("\n"):
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1].lower(), {})
        elif "=" in line and current is not None:
            key, value = line.split("=", 1)
            current[key.lower()] = value
    sections.pop("store", None)
    return sections


def snapshot(home):
    history = os.path.join(home, "bdd", "history.db")
    names = "(SELECT computer || '\\' || printer FROM printers p WHERE p.id = printer_id)"
    return {
        # Rows are numbered and loads recorded in the order the folder lists its files, which differs between
        # file systems: compared without that order.
        "basa": rows(os.path.join(home, "bdd", "basa.db"),
                     "SELECT names_comp, name_print, data_update, all_caunt, last_load_print, caunt_other_cartridg, "
                     "cartridg_caunt, data_zameni_cartidg FROM basa ORDER BY 1, 2"),
        "journal": rows(os.path.join(home, "bdd_stat", "bdd_stat.db"), "SELECT * FROM bdd_stat ORDER BY \"№\""),
        "loads": sorted(rows(history, f"SELECT {names}, total, pages FROM loads")),
        "daily": rows(history, f"SELECT {names}, pages, loads FROM daily_pages ORDER BY 1"),
        "events": rows(history, f"SELECT {names}, kind, cartridges FROM events ORDER BY id"),
        "warnings": rows(history, f"SELECT {names}, kind, text FROM warnings ORDER BY 1"),
        "bd.ini": side_file(home),
    }


def count_calls(home, args):
    """How many of the traced calls the operation makes when nothing stops it."""
    return killing.count_calls(PROGRAM, home, args)


def scenario(name, prepare, operation, after):
    """prepare(home, data) builds the state before the operation; after(home, data) is the next step."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="pt-crash-") as root:
        base = os.path.join(root, "base")
        home, data = make_home(base, [1000 + 10 * i for i in range(PRINTERS)])
        prepare(home, data)

        def copy(tag):
            target = os.path.join(root, tag)
            shutil.copytree(base, target, symlinks=True)
            # The data folder named in system.ini moves with the copy.
            with open(os.path.join(target, "home", "system.ini"), "w") as f:
                f.write(f"[bd]\nadress_t={os.path.join(target, 'data')}\n")
            return os.path.join(target, "home"), os.path.join(target, "data")

        done_home, done_data = copy("done")
        run(done_home, *operation)
        after(done_home, done_data)
        expected_done = snapshot(done_home)
        never_home, never_data = copy("never")
        after(never_home, never_data)
        expected_never = snapshot(never_home)
        if expected_done == expected_never:
            raise AssertionError(f"{name}: the operation changes nothing, so the check could not fail")

        probe_home, _ = copy("probe")
        total = count_calls(probe_home, operation)
        step = max(1, total // KILLS)
        points = sorted(set(list(range(1, total + 1, step)) + [total - 2, total - 1]))
        outcomes = {"done": 0, "never": 0}
        for n in points:
            if n < 1:
                continue
            tag = f"kill{n}"
            kill_home, kill_data = copy(tag)
            code = run(kill_home, *operation, kill_at=n, check=False)
            after(kill_home, kill_data)
            got = snapshot(kill_home)
            if got == expected_done:
                outcomes["done"] += 1
            elif got == expected_never:
                outcomes["never"] += 1
            else:
                as_done = sorted(k for k in got if got[k] == expected_done[k] and got[k] != expected_never[k])
                as_never = sorted(k for k in got if got[k] == expected_never[k] and got[k] != expected_done[k])
                neither = sorted(k for k in got if got[k] != expected_done[k] and got[k] != expected_never[k])
                failures.append(f"{name}: killed at call {n} of {total} (exit {code}): {as_done} as if done, "
                                f"{as_never} as if never begun, {neither} as neither")
            shutil.rmtree(os.path.join(root, tag))
        print(f"{name}: {len(points)} kills over {total} calls: {outcomes['done']} as done, "
              f"{outcomes['never']} as never begun, {len(failures)} inconsistent")
    return failures


def private_mount_command():
    """The unshare call that gives a private mount namespace here: as an unprivileged user (-r) where user
    namespaces are allowed, else as root where the program runs as root in a container that forbids them."""
    for command in (["unshare", "-rm"], ["unshare", "-m"]):
        probe = subprocess.run(command + ["sh", "-c", "mount -t tmpfs tmpfs /mnt 2>/dev/null || mount -t tmpfs tmpfs /tmp"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        if probe.returncode == 0:
            return command
    return None


def full_disk(levels_kb):
    """Loads with only so many KB left on the disk of the program folder."""
    failures = []
    with tempfile.TemporaryDirectory(prefix="pt-full-") as root:
        base = os.path.join(root, "base")
        home, data = make_home(base, [1000 + 10 * i for i in range(PRINTERS)])
        run(home, "--load")
        run(home, "--cartridge", "replace", "PC003\\HP")
        new_totals(data, 500)

        def copy(tag, data_at=None):
            target = os.path.join(root, tag)
            shutil.copytree(base, target, symlinks=True)
            with open(os.path.join(target, "home", "system.ini"), "w") as f:
                f.write(f"[bd]\nadress_t={os.path.join(data_at or target, 'data')}\n")
            return os.path.join(target, "home"), os.path.join(target, "data")

        def after(home, data):
            new_totals(data, 900)
            run(home, "--load")

        done_home, done_data = copy("done")
        run(done_home, "--load")
        after(done_home, done_data)
        expected_done = snapshot(done_home)
        never_home, never_data = copy("never")
        after(never_home, never_data)
        expected_never = snapshot(never_home)
        used_kb = int(subprocess.run(["du", "-sk", base], stdout=subprocess.PIPE).stdout.split()[0])
        outcomes = {"done": 0, "failed": 0}
        unshare = private_mount_command()
        if unshare is None:
            print("full disk: not run, this machine allows no private mount (unshare -rm and unshare -m refused)")
            return []
        for free in levels_kb:
            mount = os.path.join(root, "disk")
            os.makedirs(mount, exist_ok=True)
            staged, _ = copy("staged", data_at=mount)
            result = os.path.join(root, f"free{free}")
            script = (f"mount -t tmpfs -o size={used_kb * 3 + 1024}k tmpfs '{mount}' && "
                      f"cp -a '{os.path.dirname(staged)}/.' '{mount}/' && "
                      f"avail=$(df -k --output=avail '{mount}' | tail -1) && "
                      f"dd if=/dev/zero of='{mount}/filler' bs=1k count=$((avail - {free})) 2>/dev/null; "
                      f"'{PROGRAM}' --home '{mount}/home' --load > '{root}/out' 2> '{root}/err'; echo $? > '{root}/rc'; "
                      f"rm -f '{mount}/filler'; mkdir -p '{result}' && cp -a '{mount}/.' '{result}/'")
            subprocess.run(unshare + ["sh", "-c", script], env=killing.ENV, timeout=120, check=True)
            shutil.rmtree(os.path.dirname(staged))
            code = int(open(os.path.join(root, "rc")).read())
            err = open(os.path.join(root, "err"), encoding="utf-8", errors="replace").read()
            with open(os.path.join(result, "home", "system.ini"), "w") as f:
                f.write(f"[bd]\nadress_t={os.path.join(result, 'data')}\n")
            after(os.path.join(result, "home"), os.path.join(result, "data"))
            got = snapshot(os.path.join(result, "home"))
            if code == 0 and got == expected_done:
                outcomes["done"] += 1
            elif code == 1 and got == expected_never and "нет места на диске" in err:
                outcomes["failed"] += 1
            else:
                failures.append(f"full disk with {free} KB free: exit {code}, stores as "
                                f"{'done' if got == expected_done else 'never' if got == expected_never else 'neither'}"
                                f", message: {err.strip()[:300]}")
            shutil.rmtree(result)
        print(f"full disk: {len(levels_kb)} levels: {outcomes['done']} loads done, {outcomes['failed']} failed whole "
              f"with the message, {len(failures)} wrong")
        if outcomes["failed"] == 0:
            failures.append("full disk: no level made the load fail, so the check could not fail")
    return failures


def new_totals(data, delta):
    write_reports(data, [1000 + 10 * i + delta for i in range(PRINTERS)])


def main():
    failures = []

    # A load of new counters, then the next load.
    failures += scenario(
        "load",
        prepare=lambda home, data: (run(home, "--load"), new_totals(data, 500)),
        operation=("--load",),
        after=lambda home, data: (new_totals(data, 900), run(home, "--load")))

    # A cartridge replacement, then the next load.
    failures += scenario(
        "replacement",
        prepare=lambda home, data: (run(home, "--load"), new_totals(data, 300), run(home, "--load")),
        operation=("--cartridge", "replace", "PC003\\HP"),
        after=lambda home, data: (new_totals(data, 700), run(home, "--load")))

    # The undo of a replacement, then the next load.
    failures += scenario(
        "undo",
        prepare=lambda home, data: (run(home, "--load"), new_totals(data, 300), run(home, "--load"),
                                    run(home, "--cartridge", "replace", "PC003\\HP"),
                                    new_totals(data, 400), run(home, "--load")),
        operation=("--cartridge", "undo", "PC003\\HP"),
        after=lambda home, data: (new_totals(data, 700), run(home, "--load")))

    failures += full_disk([0, 4, 12, 24, 40, 64, 100, 160, 400, 4000])

    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

"""The program run to completion or killed at its N-th traced system call (strace's fault injection), as the
crash checks use it."""
import os
import subprocess

# The calls at which the program is killed: every write, every sync, every rename and removal (the commit points
# of the databases' journals and of bd.ini's replacement).
CALLS = "write,pwrite64,fsync,fdatasync,rename,unlink"
ENV = dict(os.environ, LC_ALL="C.UTF-8", PAGETALLY_SETTLE_MS="0")


def run(program, home, *args, kill_at=None, check=True):
    """Runs the program on the folder, killed at the kill_at-th traced call when one is given; its exit code.
    With check, an exit code other than 0 is a failure of the check itself."""
    command = [program, "--home", home, *args]
    if kill_at is not None:
        command = ["strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + CALLS,
                   "-e", f"inject={CALLS}:signal=SIGKILL:when={kill_at}"] + command
    done = subprocess.run(command, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError(f"{args} failed ({done.returncode}): {done.stderr.decode()}")
    return done.returncode


def count_calls(program, home, args):
    """How many of the traced calls the operation makes when nothing stops it."""
    out = subprocess.run(["strace", "-f", "-qq", "-c", "-o", "/dev/stdout", "-e", "trace=" + CALLS, program,
                          "--home", home, *args], env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=120).stdout.decode()
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[-1] == "total":
            return int(parts[-2])
    raise AssertionError("strace counted nothing:\n" + out)

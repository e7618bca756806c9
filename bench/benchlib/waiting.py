"""PAXLNK waiting for a terminal that never answers: a pseudo-terminal that nobody reads or
writes at the other end."""

import os
import signal
import subprocess
import tempfile
import shutil
import time

from benchlib import processes


class WaitOutcome:
    def __init__(self, direction, seconds):
        self.direction = direction
        self.wall_seconds = seconds
        self.usage = None
        self.settled_cpu_seconds = None  # after the start-up second, from /proc/PID/schedstat
        self.settled_seconds = None
        self.screen_bytes = 0
        self.problems = []
        self.notes = []

    @property
    def ok(self):
        return not self.problems


def _start(binaries, direction, scratch_root):
    workdir = tempfile.mkdtemp(prefix="paxlnk-wait-", dir=scratch_root)
    master, slave = os.openpty()
    link = os.path.join(workdir, "COM1")
    os.symlink(os.ttyname(slave), link)
    os.close(slave)  # the silent terminal keeps only its master side
    argv = [binaries.paxlnk, direction, "1", "115200"]
    if direction == "TRANSMIT":
        with open(os.path.join(workdir, "DATA.TXT"), "wb") as f:
            f.write(b"X" * 80 + b"\r\n")
        argv += ["DATA.TXT", "80", "1"]
    operator = processes.OperatorTerminal()
    env = dict(os.environ, PAXLNK_COM1=link, TERM="xterm")
    child = processes.Child(argv, cwd=workdir, env=env, stdin=operator.slave,
                            stdout=operator.slave, stderr=subprocess.DEVNULL)
    operator.child_started()
    return workdir, master, operator, child


def measure_waiting(binaries, directions, seconds, scratch_root=None):
    """Runs PAXLNK in each direction at once against silent lines for `seconds`, then stops
    it with SIGTERM; CPU time over that wall time is what waiting costs. The same is also
    taken without the first second (the program's start, its screen and the handshake's
    one-second pause), which shows what the wait itself costs."""
    started = [_start(binaries, direction, scratch_root) for direction in directions]
    began = time.monotonic()
    settle = min(1.5, seconds / 2)
    time.sleep(settle)
    at_settle = [processes.cpu_seconds(child.pid) for _, _, _, child in started]
    time.sleep(seconds - settle)
    at_end = [processes.cpu_seconds(child.pid) for _, _, _, child in started]
    for _, _, _, child in started:
        child.stop(signal.SIGTERM)
    stopped = time.monotonic()
    outcomes = []
    for direction, (workdir, master, operator, child), first, last in zip(
            directions, started, at_settle, at_end):
        outcome = WaitOutcome(direction, 0.0)
        if first is not None and last is not None:
            outcome.settled_cpu_seconds = last - first
            outcome.settled_seconds = seconds - settle
        outcome.usage = child.finish(10)
        outcome.wall_seconds = stopped - began
        operator.close()
        outcome.screen_bytes = operator.bytes_shown
        if outcome.usage.exit_status != 128 + signal.SIGTERM:
            outcome.problems.append("paxlnk exit %d, not stopped by SIGTERM"
                                    % outcome.usage.exit_status)
        os.close(master)
        shutil.rmtree(workdir, ignore_errors=True)
        outcomes.append(outcome)
    return outcomes

"""One transfer between build/paxlnk and build/paxterm over a pseudo-terminal (or through
ser2net serving it), measured."""

import os
import re
import shutil
import subprocess
import tempfile

from benchlib import processes, relay, ser2net
from benchlib.records import record_file, same_content

FILE_NAME = "DATA.TXT"
SIZING_AND_ACK = 133 + 1
TERMINATION_AND_ACK = 4 + 1

SUMMARY = re.compile(
    r"paxterm: (?P<role>send|receive) (?P<outcome>completed|failed: .*)\n"
    r"  (?P<records>\d+) records, (?P<bytes>\d+) bytes, (?P<retries>\d+) retries, "
    r"(?P<seconds>[\d.]+) s(?:, transfer (?P<transfer>[\d.]+) s)?\n"
    r"  computer turnaround median (?P<median>[\d.]+) ms, p99 (?P<p99>[\d.]+) ms "
    r"\((?P<samples>\d+) samples\)")


def line_bytes(records, length):
    """What a transfer puts on the line from the sizing packet on, both directions: the sizing
    packet and its ACK, each data packet and its ACK, the termination and its ACK."""
    return SIZING_AND_ACK + records * (length + 6) + TERMINATION_AND_ACK


class Plan:
    """What to run. direction: "RECEIVE" (paxterm sends) or "TRANSMIT" (paxterm receives)."""

    def __init__(self, scenario, direction, records, length=80, baud=0, faults=None, seed=1,
                 source=None, null_computer=False, line_model=(), terminal_options=(),
                 through=None, relay=None):
        self.scenario = scenario
        self.direction = direction
        self.records = records
        self.length = length
        self.baud = baud
        self.faults = faults or {}  # {"corrupt": 0.0001, ...}
        self.seed = seed
        self.source = source  # an existing record file to send; made when None
        # bench/floor/null_computer plays the computer instead of PAXLNK
        self.null_computer = null_computer
        # paxterm's options for how the computer's port hands over what the terminal sends
        # ("--pace", "byte"); none: a burst at once
        self.line_model = tuple(line_model)
        # paxterm's options for the kind of terminal it plays ("--answer-at-once"); none: the
        # default terminal
        self.terminal_options = tuple(terminal_options)
        # "rfc2217" or "tcp": the computer reaches paxterm's pseudo-terminal through ser2net
        # on loopback, as a network port; None: it opens the pseudo-terminal itself
        self.through = through
        # "split" or "bytes": a relay between the computer and ser2net cuts what the server
        # sends into more segments (benchlib/relay.py); None: the computer reaches ser2net
        self.relay = relay

    def limit_seconds(self):
        if self.baud <= 0:
            return None
        return line_bytes(self.records, self.length) * 10.0 / self.baud

    def time_allowed(self):
        """How long the transfer may take before it counts as hung."""
        seconds = 60.0 + self.records * 0.002
        if self.baud > 0:
            seconds += 3 * self.limit_seconds()
        if "--adapter-latency" in self.line_model:  # each answer may wait out the timer
            latency_ms = float(self.line_model[self.line_model.index("--adapter-latency") + 1])
            seconds += self.records * 2 * latency_ms / 1000.0
        drops = self.faults.get("drop", 0.0) * line_bytes(self.records, self.length)
        return seconds + drops * 100.0 + (200.0 if drops else 0.0)


class Outcome:
    """What a transfer did and cost, as the table shows it."""

    def __init__(self, plan):
        self.plan = plan
        self.wall_seconds = None
        self.usage = None
        self.terminal_summary = {}
        self.screen_bytes = 0
        self.problems = []
        self.notes = []

    @property
    def ok(self):
        return not self.problems


class Transfer:
    """Sets up the directories, the files and both programs for one plan; start() launches
    them, finish() waits and checks. Several transfers may run at once, each in its own
    scratch directory."""

    def __init__(self, binaries, plan, scratch_root=None, measured=True):
        """measured=False leaves both programs' peak memory unmeasured, for many transfers at
        once."""
        self.binaries = binaries
        self.plan = plan
        self.measured = measured
        self.dir = tempfile.mkdtemp(prefix="paxlnk-bench-", dir=scratch_root)
        self.computer_dir = os.path.join(self.dir, "computer")
        self.terminal_dir = os.path.join(self.dir, "terminal")
        os.mkdir(self.computer_dir)
        os.mkdir(self.terminal_dir)
        self.link = os.path.join(self.dir, "COM1")
        self.outcome = Outcome(plan)
        self.terminal = None
        self.computer = None
        self.operator = None
        self.server = None
        self.relay = None
        self._open_files = []

    def _source(self):
        if self.plan.source:
            return self.plan.source
        path = os.path.join(self.dir, "source.txt")
        record_file(path, self.plan.records, self.plan.length, self.plan.seed)
        return path

    def _output(self, name):
        f = open(os.path.join(self.dir, name), "wb")
        self._open_files.append(f)
        return f

    def prepare(self):
        self.source = self._source()
        plan = self.plan
        line = ["--pty", self.link, "--seed", str(plan.seed)]
        if plan.baud > 0:
            line += ["--baud", str(plan.baud)] + list(plan.line_model)
        for fault, rate in sorted(plan.faults.items()):
            line += ["--" + fault, repr(rate)]
        line += list(plan.terminal_options)
        if plan.direction == "RECEIVE":
            self.terminal_argv = [self.binaries.paxterm, "send", self.source, "--record-length",
                                  str(plan.length), "--name", FILE_NAME] + line
            self.computer_argv = [self.binaries.paxlnk, "RECEIVE", "1", str(plan.baud or 115200)]
            self.received = os.path.join(self.computer_dir, FILE_NAME)
            if plan.null_computer:
                self.computer_argv = [self.binaries.null_computer, self.link]
                self.received = None  # it stores nothing
        else:
            os.symlink(self.source, os.path.join(self.computer_dir, FILE_NAME))
            self.terminal_argv = [self.binaries.paxterm, "receive", "--dir",
                                  self.terminal_dir] + line
            self.computer_argv = [self.binaries.paxlnk, "TRANSMIT", "1", str(plan.baud or 115200),
                                  FILE_NAME, str(plan.length), str(plan.records)]
            self.received = os.path.join(self.terminal_dir, FILE_NAME)
            if plan.null_computer:
                self.computer_argv = [self.binaries.null_computer, "--transmit", self.link,
                                      str(plan.records), str(plan.length)]
                self.received = None  # its records are not the file's

    def start(self):
        self.terminal = processes.Child(self.terminal_argv, cwd=self.terminal_dir,
                                        stdin=subprocess.DEVNULL,
                                        stdout=self._output("paxterm.out"),
                                        stderr=self._output("paxterm.err"),
                                        sample_memory=self.measured)
        if not processes.wait_for_path(self.link, self.terminal, 10):
            self.outcome.problems.append("paxterm made no pseudo-terminal")
            return False
        port = self.link
        if self.plan.through:
            self.server = ser2net.Server(os.path.realpath(self.link), self.dir, self.plan.through)
            if self.server.problem:
                self.outcome.problems.append(self.server.problem)
                return False
            port = self.server.word
            if self.plan.relay:
                self.relay = relay.Relay(self.server.port, self.plan.relay, self.dir)
                if self.relay.problem:
                    self.outcome.problems.append(self.relay.problem)
                    return False
                port = "%s://127.0.0.1:%d" % (self.plan.through, self.relay.port)
            self.computer_argv = [port if word == self.link else word
                                  for word in self.computer_argv]
        env = dict(os.environ, PAXLNK_COM1=port, TERM="xterm")
        self.operator = processes.OperatorTerminal()
        self.computer = processes.Child(self.computer_argv, cwd=self.computer_dir, env=env,
                                        stdin=self.operator.slave, stdout=self.operator.slave,
                                        stderr=self._output("paxlnk.err"),
                                        sample_memory=self.measured)
        self.operator.child_started()
        return True

    def reap(self, allowed):
        """Waits for the computer up to `allowed` seconds (then kills it) and for the terminal
        up to 30 s more, measures both, and closes the operator's terminal and the output
        files. Returns the exit statuses (computer, terminal), None for a program that did not
        start."""
        outcome = self.outcome
        statuses = [None, None]
        if self.computer is not None:
            outcome.usage = self.computer.finish(allowed)
            statuses[0] = outcome.usage.exit_status
        if self.terminal is not None:
            statuses[1] = self.terminal.finish(30 if self.computer else 1).exit_status
        if self.relay is not None:
            self.relay.stop()
        if self.server is not None:
            self.server.stop()
        if self.operator is not None:
            self.operator.close()
            outcome.screen_bytes = self.operator.bytes_shown
        for f in self._open_files:
            f.close()
        return tuple(statuses)

    def finish(self):
        outcome = self.outcome
        computer_status, terminal_status = self.reap(self.plan.time_allowed())
        if computer_status not in (None, 0):
            outcome.problems.append("%s exit %d" % (os.path.basename(self.computer_argv[0]),
                                                    computer_status))
        if terminal_status not in (None, 0):
            outcome.problems.append("paxterm exit %d" % terminal_status)
        self._read_summary()
        if outcome.ok and self.received and not same_content(self.source, self.received):
            outcome.problems.append("FILE DIFFERS")
        return outcome

    def _read_summary(self):
        outcome = self.outcome
        text = self.contents("paxterm.out")
        match = SUMMARY.search(text)
        if not match:
            outcome.problems.append("no paxterm summary")
            return
        summary = match.groupdict()
        outcome.terminal_summary = summary
        if not summary["outcome"].startswith("completed"):
            outcome.problems.append("paxterm: " + summary["outcome"])
        if int(summary["records"]) != self.plan.records:
            outcome.problems.append("%s of %d records" % (summary["records"], self.plan.records))
        seconds = summary["transfer"] or summary["seconds"]
        outcome.wall_seconds = float(seconds)
        if not summary["transfer"]:
            outcome.notes.append("whole paxterm run timed")

    def contents(self, name):
        try:
            with open(os.path.join(self.dir, name), "r", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def diagnostics(self):
        return "".join("---- %s\n%s\n" % (name, self.contents(name)[-2000:])
                       for name in ("paxterm.out", "paxterm.err", "paxlnk.err", "ser2net.log"))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def run_together(binaries, plans, scratch_root=None, keep_failed=True):
    """Runs the transfers side by side and returns their outcomes, in the order of plans."""
    transfers = [Transfer(binaries, plan, scratch_root) for plan in plans]
    for transfer in transfers:
        transfer.prepare()
    for transfer in transfers:
        transfer.start()
    outcomes = [transfer.finish() for transfer in transfers]
    for transfer, outcome in zip(transfers, outcomes):
        if outcome.ok or not keep_failed:
            transfer.remove()
        else:
            outcome.notes.append("kept in " + transfer.dir)
            outcome.diagnostics = transfer.diagnostics()
    return outcomes

"""A station serving many cradles at once: build/paxlnk STATION against one build/paxterm per
port, each on its own pseudo-terminal, and the station waiting on silent lines."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from benchlib import processes
from benchlib.records import record_file, same_content
from benchlib.transfer import FILE_NAME, SUMMARY


class StationOutcome:
    """What the station did with its cradles and cost."""

    def __init__(self, cradles):
        self.cradles = cradles
        self.transfer_seconds = []  # each paxterm's transfer, from its sizing packet on
        self.retries = 0
        self.usage = None
        self.terminals_cpu_seconds = 0.0  # the paxterms' together: the cradles' side
        self.log_lines = 0
        self.port_seconds = {}  # each port's transfer time, by port number
        self.pollers = None  # what the status server's clients got, when there were any
        self.problems = []
        self.notes = []


def _cradle_env(env, directory, cradles):
    for port in range(1, cradles + 1):
        env["PAXLNK_COM%d" % port] = os.path.join(directory, "COM%d" % port)
    return env


def run_cradles(binaries, cradles, records, length, baud, line_model, scratch_root=None, seed=300,
                station_cpus=None, pollers=0, polls_per_second=10):
    """Every cradle's terminal sends `records` of `length` bytes at `baud`, all waiting for the
    station when it starts; the station writes its plain log lines to a file. With
    `station_cpus` (a list of CPU numbers) the station alone runs on those: the terminals
    stand for devices of their own. With `pollers`, the station serves its status page on a
    loopback port and that many clients ask for /api/status `polls_per_second` times a second
    each while the cradles transfer. Returns the transfers' times (paxterm's own), the
    station's CPU and what went wrong."""
    outcome = StationOutcome(cradles)
    directory = tempfile.mkdtemp(prefix="paxlnk-bench-station-", dir=scratch_root)
    work = os.path.join(directory, "station")
    os.mkdir(work)
    sources, terminals, outputs = [], [], []
    for port in range(1, cradles + 1):
        source = os.path.join(directory, "source%d.txt" % port)
        record_file(source, records, length, seed + port)
        sources.append(source)
        out = open(os.path.join(directory, "paxterm%d.out" % port), "wb")
        outputs.append(out)
        argv = [binaries.paxterm, "send", source, "--record-length", str(length), "--name",
                FILE_NAME, "--pty", os.path.join(directory, "COM%d" % port), "--baud", str(baud),
                "--seed", str(seed + port)] + list(line_model)
        terminals.append(processes.Child(argv, cwd=directory, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=subprocess.DEVNULL))
    for port, terminal in enumerate(terminals, 1):
        if not processes.wait_for_path(os.path.join(directory, "COM%d" % port), terminal, 10):
            outcome.problems.append("paxterm %d made no pseudo-terminal" % port)
    log = open(os.path.join(directory, "station.out"), "wb")
    env = _cradle_env(dict(os.environ), directory, cradles)
    errors = log
    if pollers:
        env["PAXLNK_STATION_HTTP"] = "127.0.0.1:0"
        errors = open(os.path.join(directory, "station.err"), "wb")
    pinned = ["taskset", "-c", ",".join(str(cpu) for cpu in station_cpus)] if station_cpus else []
    station = processes.Child(pinned + [binaries.paxlnk, "STATION"] +
                              ["%d:%d" % (port, baud) for port in range(1, cradles + 1)],
                              cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=log,
                              stderr=subprocess.STDOUT if errors is log else errors)
    poller = None
    if pollers:
        poller, poller_out = _start_pollers(binaries, directory, pollers, polls_per_second,
                                            outcome)
    allowed = 60.0 + 3 * records * (length + 6) * 10.0 / baud
    for terminal in terminals:
        usage = terminal.finish(allowed)
        outcome.terminals_cpu_seconds += usage.cpu_seconds
        if usage.exit_status != 0:
            outcome.problems.append("paxterm exit %d" % usage.exit_status)
    if poller is not None:
        poller.stop(signal.SIGTERM)
        poller.finish(30)
        poller_out.close()
        with open(os.path.join(directory, "pollers.out"), errors="replace") as f:
            outcome.pollers = f.read().strip()
        if not outcome.pollers.startswith("requests "):
            outcome.problems.append("the pollers told nothing")
    station.stop(signal.SIGTERM)
    outcome.usage = station.finish(30)
    if outcome.usage.exit_status != 0:
        outcome.problems.append("station exit %d" % outcome.usage.exit_status)
    for f in outputs + [log] + ([errors] if errors is not log else []):
        f.close()
    for port in range(1, cradles + 1):
        with open(os.path.join(directory, "paxterm%d.out" % port), errors="replace") as f:
            match = SUMMARY.search(f.read())
        if not match or not match.group("outcome").startswith("completed"):
            outcome.problems.append("COM%d: no completed transfer" % port)
            continue
        seconds = float(match.group("transfer") or match.group("seconds"))
        outcome.transfer_seconds.append(seconds)
        outcome.port_seconds[port] = seconds
        outcome.retries += int(match.group("retries"))
    inbox = os.path.join(work, "inbox")
    arrivals = os.listdir(inbox) if os.path.isdir(inbox) else []
    for port in range(1, cradles + 1):
        mine = [name for name in arrivals if name.endswith("-COM%d-%s" % (port, FILE_NAME))]
        if len(mine) != 1 or not same_content(sources[port - 1], os.path.join(inbox, mine[0])):
            outcome.problems.append("COM%d: FILE DIFFERS or missing" % port)
    with open(os.path.join(directory, "station.out"), errors="replace") as f:
        lines = f.read().splitlines()
    outcome.log_lines = len(lines)
    plain = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ (COM\d+|-) [a-z-]+( .*)?$")
    if any(not plain.match(line) for line in lines):
        outcome.problems.append("a log line out of form")
    if outcome.problems:
        outcome.notes.append("kept in " + directory)
    else:
        shutil.rmtree(directory, ignore_errors=True)
    return outcome


def _start_pollers(binaries, directory, pollers, polls_per_second, outcome):
    """The status server's clients, once the station has said where it listens."""
    deadline = time.monotonic() + 10
    port = None
    while port is None and time.monotonic() < deadline:
        with open(os.path.join(directory, "station.err"), errors="replace") as f:
            found = re.search(r"served at http://127\.0\.0\.1:(\d+)/", f.read())
        if found:
            port = found.group(1)
        else:
            time.sleep(0.01)
    if port is None:
        outcome.problems.append("the station told no status address")
        return None, None
    out = open(os.path.join(directory, "pollers.out"), "wb")
    child = processes.Child([binaries.status_poller, port, str(pollers), str(polls_per_second)],
                            cwd=directory, stdin=subprocess.DEVNULL, stdout=out,
                            stderr=subprocess.STDOUT, sample_memory=False)
    return child, out


def measure_idle(binaries, ports, seconds, scratch_root=None, station_cpus=None):
    """The station offering itself on `ports` silent lines (pseudo-terminals nobody reads or
    writes at the other end) for `seconds` after its first two: CPU seconds and wall seconds."""
    directory = tempfile.mkdtemp(prefix="paxlnk-bench-idle-", dir=scratch_root)
    work = os.path.join(directory, "station")
    os.mkdir(work)
    masters = []
    for port in range(1, ports + 1):
        master, slave = os.openpty()
        os.symlink(os.ttyname(slave), os.path.join(directory, "COM%d" % port))
        os.close(slave)
        masters.append(master)
    env = _cradle_env(dict(os.environ), directory, ports)
    pinned = ["taskset", "-c", ",".join(str(cpu) for cpu in station_cpus)] if station_cpus else []
    station = processes.Child(pinned + [binaries.paxlnk, "STATION"] +
                              ["%d:115200" % port for port in range(1, ports + 1)],
                              cwd=work, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(2)
    began, first = time.monotonic(), processes.cpu_seconds(station.pid)
    time.sleep(seconds)
    ended, last = time.monotonic(), processes.cpu_seconds(station.pid)
    station.stop(signal.SIGTERM)
    usage = station.finish(30)
    for master in masters:
        os.close(master)
    shutil.rmtree(directory, ignore_errors=True)
    problems = [] if usage.exit_status == 0 else ["station exit %d" % usage.exit_status]
    if first is None or last is None:
        return None, ended - began, problems + ["no schedstat"]
    return last - first, ended - began, problems

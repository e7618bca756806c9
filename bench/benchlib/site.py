"""A site on one store: stations of many cradles each, as processes, against a PostgreSQL
cluster the benchmark starts for itself (initdb into its scratch folder, as nobody when run as
root, on a Unix socket of its own, with commit timestamps on)."""

import glob
import hashlib
import json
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

AS_NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] \
    if os.geteuid() == 0 else []


def postgres_bin():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/initdb"))
    return os.path.dirname(found[-1]) if found else None


class Cluster:
    """A cluster of the benchmark's own, stopped and removed by close()."""

    def __init__(self, scratch_root):
        self.bin = postgres_bin()
        if self.bin is None:
            raise RuntimeError("PostgreSQL is not installed (scripts/setup installs it)")
        # In $TMPDIR itself: the scratch folder is private, and the server runs as nobody.
        self.dir = tempfile.mkdtemp(prefix="paxlnk-bench-store-")
        os.chmod(self.dir, 0o755)
        self.data = os.path.join(self.dir, "data")
        self.socket = os.path.join(self.dir, "sock")
        os.mkdir(self.socket)
        if AS_NOBODY:
            shutil.chown(self.dir, "nobody", "nogroup")
            shutil.chown(self.socket, "nobody", "nogroup")
        self._run([os.path.join(self.bin, "initdb"), "-D", self.data, "-A", "trust", "-U",
                   "paxlnk", "-N", "--locale=C.UTF-8", "-E", "UTF8"])
        with open(os.path.join(self.data, "postgresql.conf"), "a") as conf:
            # Durable as a site's store is (fsync on): the figures include its syncs.
            conf.write("listen_addresses = ''\nunix_socket_directories = '%s'\n"
                       "track_commit_timestamp = on\nmax_connections = 200\n" % self.socket)
        self._run([os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-l",
                   os.path.join(self.dir, "server.log"), "-w", "start"])
        self.conninfo = "host=%s user=paxlnk dbname=postgres" % self.socket

    def _run(self, argv):
        subprocess.run(AS_NOBODY + argv, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def query(self, sql):
        """The rows of `sql`, each a list of texts."""
        out = subprocess.run(["psql", "-X", "-At", "-F", "\t", "-d", self.conninfo, "-c", sql],
                             check=True, stdout=subprocess.PIPE, text=True).stdout
        return [line.split("\t") for line in out.splitlines() if line]

    def close(self):
        subprocess.run(AS_NOBODY + [os.path.join(self.bin, "pg_ctl"), "-D", self.data, "-m",
                                    "immediate", "-w", "stop"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(self.dir, ignore_errors=True)


class SiteOutcome:
    def __init__(self):
        self.transfer_seconds = {}  # (station, port) -> paxterm's transfer time
        self.problems = []
        self.folders = {}  # station -> its working folder


def run_site(binaries, stations, cradles, records, length, baud, line_model, scratch_root,
             conninfo=None, seed=700):
    """`stations` stations of `cradles` cradles each, all at once; every terminal sends
    `records` records of `length` bytes at `baud`, the same files with or without a store.
    With `conninfo` the stations deliver to that store."""
    outcome = SiteOutcome()
    directory = tempfile.mkdtemp(prefix="paxlnk-bench-site-", dir=scratch_root)
    terminals, children, outputs, sources = [], [], [], {}
    for s in range(stations):
        name = "station%d" % (s + 1)
        work = os.path.join(directory, name)
        os.mkdir(work)
        outcome.folders[name] = work
        for port in range(1, cradles + 1):
            key = (name, port)
            source = os.path.join(directory, "%s-source%d.txt" % (name, port))
            record_file(source, records, length, seed + s * 100 + port)
            sources[key] = source
            out = open(os.path.join(directory, "%s-paxterm%d.out" % (name, port)), "wb")
            outputs.append(out)
            argv = [binaries.paxterm, "send", source, "--record-length", str(length), "--name",
                    FILE_NAME, "--pty", os.path.join(directory, "%s-COM%d" % (name, port)),
                    "--baud", str(baud), "--seed", str(seed + s * 100 + port)] + list(line_model)
            terminals.append((key, processes.Child(argv, cwd=directory, stdin=subprocess.DEVNULL,
                                                   stdout=out, stderr=subprocess.DEVNULL,
                                                   sample_memory=False)))
    for (name, port), terminal in terminals:
        if not processes.wait_for_path(os.path.join(directory, "%s-COM%d" % (name, port)),
                                       terminal, 10):
            outcome.problems.append("%s paxterm %d made no pseudo-terminal" % (name, port))
    for name, work in outcome.folders.items():
        env = dict(os.environ)
        env.pop("PAXLNK_SITE", None)
        for port in range(1, cradles + 1):
            env["PAXLNK_COM%d" % port] = os.path.join(directory, "%s-COM%d" % (name, port))
        if conninfo:
            env["PAXLNK_SITE"] = conninfo
            env["PAXLNK_STATION_NAME"] = name
        log = open(os.path.join(directory, name + ".out"), "wb")
        outputs.append(log)
        children.append(processes.Child(
            [binaries.paxlnk, "STATION"] + ["%d:%d" % (p, baud) for p in range(1, cradles + 1)],
            cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
            sample_memory=False))
    allowed = 60.0 + 3 * records * (length + 6) * 10.0 / baud
    for (name, port), terminal in terminals:
        usage = terminal.finish(allowed)
        if usage.exit_status != 0:
            outcome.problems.append("%s paxterm %d exit %d" % (name, port, usage.exit_status))
    outcome.directory = directory
    outcome.children = children
    outcome.outputs = outputs
    for (name, port), _ in terminals:
        with open(os.path.join(directory, "%s-paxterm%d.out" % (name, port)),
                  errors="replace") as f:
            match = SUMMARY.search(f.read())
        if not match or not match.group("outcome").startswith("completed"):
            outcome.problems.append("%s COM%d: no completed transfer" % (name, port))
            continue
        outcome.transfer_seconds[(name, port)] = float(match.group("transfer") or
                                                       match.group("seconds"))
    outcome.sources = sources
    return outcome


def finish_site(outcome, cradles):
    """Stops the stations and checks every arrival in each inbox, byte for byte."""
    for child in outcome.children:
        child.stop(signal.SIGTERM)
    for child in outcome.children:
        usage = child.finish(30)
        if usage.exit_status != 0:
            outcome.problems.append("station exit %d" % usage.exit_status)
    for f in outcome.outputs:
        f.close()
    for name, work in outcome.folders.items():
        inbox = os.path.join(work, "inbox")
        arrivals = os.listdir(inbox) if os.path.isdir(inbox) else []
        for port in range(1, cradles + 1):
            mine = [a for a in arrivals if a.endswith("-COM%d-%s" % (port, FILE_NAME))]
            if len(mine) != 1 or not same_content(outcome.sources[(name, port)],
                                                  os.path.join(inbox, mine[0])):
                outcome.problems.append("%s COM%d: FILE DIFFERS or missing" % (name, port))


def await_rows(cluster, expected, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if int(cluster.query("SELECT count(*) FROM arrivals")[0][0]) >= expected:
            return True
        time.sleep(0.1)
    return False


STORED = re.compile(r" stored inbox/(?P<name>\S+): arrival \d+, \d+ bytes, "
                    r"(?P<ms>[\d.]+) ms after its sync$")


def delivery_times(outcome):
    """Each arrival's delivery time as its station's "stored" line tells it (from the moment
    the arrival, synced in the inbox and in station.jsonl, is handed to the store's side to
    its commit), in seconds."""
    times = []
    for name in outcome.folders:
        with open(os.path.join(outcome.directory, name + ".out"), errors="replace") as f:
            for line in f:
                match = STORED.search(line.rstrip("\n"))
                if match:
                    times.append(float(match.group("ms")) / 1e3)
    return times


def latencies(cluster, outcome):
    """Each arrival's time from its last write in the inbox (mtime, which also counts the end
    of the transfer: the terminal's EOT and the file's sync) to its row's commit, in seconds,
    and the problems found on the way (a row missing, doubled or not byte for byte)."""
    rows = cluster.query(
        "SELECT station, inbox_name, extract(epoch FROM pg_xact_commit_timestamp(xmin)),"
        " sha256, size FROM arrivals")
    seen = {}
    for station, inbox_name, committed, sha256, size in rows:
        seen.setdefault((station, inbox_name), []).append((float(committed), sha256, int(size)))
    from_write, problems = [], []
    for name, work in outcome.folders.items():
        inbox = os.path.join(work, "inbox")
        for arrival in sorted(os.listdir(inbox)):
            path = os.path.join(inbox, arrival)
            if not os.path.isfile(path):
                continue
            stored = seen.get((name, arrival), [])
            if len(stored) != 1:
                problems.append("%s %s in the store %d times" % (name, arrival, len(stored)))
                continue
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            if stored[0][1] != digest or stored[0][2] != os.path.getsize(path):
                problems.append("%s %s: STORED COPY DIFFERS" % (name, arrival))
            from_write.append(stored[0][0] - os.stat(path).st_mtime)
    return from_write, problems


def drain(binaries, cluster, stations, arrivals, size, scratch_root):
    """`stations` stations start with `arrivals` arrivals of `size` bytes each waiting in their
    spool (as a store that was down leaves them): the store's intake as they all deliver at
    once. Returns (rows, bytes, seconds) from the first commit to the last, and problems."""
    directory = tempfile.mkdtemp(prefix="paxlnk-bench-drain-", dir=scratch_root)
    before = int(cluster.query("SELECT count(*) FROM arrivals")[0][0])
    children, logs = [], []
    block = os.urandom(size)
    for s in range(stations):
        name = "drain%d" % (s + 1)
        spool = os.path.join(directory, name, "inbox", ".site")
        os.makedirs(spool)
        for i in range(arrivals):
            inbox_name = "20270101T%06dZ-COM1-D%d.TXT" % (i, i)
            path = os.path.join(directory, name, "inbox", inbox_name)
            with open(path, "wb") as f:
                f.write(block)
            os.link(path, os.path.join(spool, inbox_name))
            line = {"time": "2027-01-01T00:00:00Z", "port": "COM1", "device": "/dev/null",
                    "event": "received", "name": "D%d.TXT" % i, "path": "inbox/" + inbox_name,
                    "record_length": 80, "records": size // 82, "cause": None}
            with open(os.path.join(spool, inbox_name + ".json"), "w") as f:
                f.write(json.dumps(line, separators=(",", ":")) + "\n")
        env = dict(os.environ, PAXLNK_SITE=cluster.conninfo, PAXLNK_STATION_NAME=name,
                   PAXLNK_COM1=os.path.join(directory, "no-such-cradle"))
        log = open(os.path.join(directory, name + ".out"), "wb")
        logs.append(log)
        children.append(processes.Child([binaries.paxlnk, "STATION", "1"],
                                        cwd=os.path.join(directory, name), env=env,
                                        stdin=subprocess.DEVNULL, stdout=log,
                                        stderr=subprocess.STDOUT, sample_memory=False))
    problems = []
    if not await_rows(cluster, before + stations * arrivals, 600):
        problems.append("not every spooled arrival reached the store")
    for child in children:
        child.stop(signal.SIGTERM)
    for child in children:
        child.finish(30)
    for log in logs:
        log.close()
    first, last, rows, stored = cluster.query(
        "SELECT min(extract(epoch FROM pg_xact_commit_timestamp(xmin))),"
        " max(extract(epoch FROM pg_xact_commit_timestamp(xmin))), count(*), sum(size)"
        " FROM arrivals WHERE station LIKE 'drain%'")[0]
    chunks = int(cluster.query(
        "SELECT count(*) FROM arrival_chunks c JOIN arrivals a ON a.id = c.arrival_id"
        " WHERE a.station LIKE 'drain%'")[0][0])
    shutil.rmtree(directory, ignore_errors=True)
    return int(rows), chunks, int(stored or 0), float(last) - float(first), problems


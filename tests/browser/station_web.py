"""A station serving its status page, and the paxterms that talk to it, for the browser's and
promtool's checks: each check starts its own in a scratch folder and ends them itself."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77  # ctest's SKIP_RETURN_CODE for these checks


def skip(reason):
    print("SKIPPED: " + reason)
    sys.exit(SKIP)


class Station:
    """`paxlnk STATION` over `ports` ports, serving HTTP on a free loopback port."""

    def __init__(self, paxlnk, paxterm, ports):
        self.paxlnk = paxlnk
        self.paxterm = paxterm
        self.dir = tempfile.mkdtemp(prefix="paxlnk-web-")
        os.makedirs(self.path("station"))
        self.terminals = []
        env = dict(os.environ)
        for port in range(1, ports + 1):
            env["PAXLNK_COM%d" % port] = self.link(port)
        env["PAXLNK_STATION_HTTP"] = "127.0.0.1:0"
        self.errors = open(self.path("station.err"), "wb")
        self.log = open(self.path("station.out"), "wb")
        self.process = subprocess.Popen([paxlnk, "STATION"] + [str(p) for p in range(1, ports + 1)],
                                        cwd=self.path("station"), env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=self.errors)
        self.url = None
        deadline = time.monotonic() + 10
        while self.url is None and time.monotonic() < deadline:
            found = re.search(r"served at (http://127\.0\.0\.1:\d+/)", self.read("station.err"))
            if found:
                self.url = found.group(1)
            else:
                time.sleep(0.02)
        if self.url is None:
            raise AssertionError("the station told no address: " + self.read("station.err"))

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def link(self, port):
        return self.path("COM%d" % port)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read().decode("utf-8", "replace")

    def send(self, port, records, name, length=20, baud=None):
        """A paxterm on `port` that sends `records` records under `name`, on a line of `baud`
        bit/s when given."""
        folder = self.path("terminal%d-%d" % (port, len(self.terminals)))
        os.makedirs(folder)
        with open(os.path.join(folder, "DATA.TXT"), "w") as f:
            for i in range(records):
                f.write(("%06d " % i + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 4)[:length] + "\n")
        out = open(os.path.join(folder, "paxterm.out"), "wb")
        terminal = subprocess.Popen([self.paxterm, "send", "DATA.TXT", "--name", name,
                                     "--pty", self.link(port)] +
                                    (["--baud", str(baud)] if baud else []), cwd=folder,
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        self.terminals.append(terminal)
        deadline = time.monotonic() + 5
        while not os.path.lexists(self.link(port)) and time.monotonic() < deadline:
            time.sleep(0.01)
        return terminal

    def get(self, path):
        with urllib.request.urlopen(self.url.rstrip("/") + path, timeout=10) as answer:
            return answer.read().decode("utf-8")

    def await_log(self, pattern, limit):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if re.search(pattern, self.read("station.out")):
                return True
            time.sleep(0.05)
        raise AssertionError("no log line like /%s/ in %s s:\n%s" %
                             (pattern, limit, self.read("station.out")))

    def stop(self):
        for terminal in self.terminals:
            if terminal.poll() is None:
                terminal.kill()
            terminal.wait()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.errors.close()
        self.log.close()

    def diagnostics(self):
        return "---- station.out\n%s\n---- station.err\n%s" % (self.read("station.out"),
                                                                self.read("station.err"))

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)

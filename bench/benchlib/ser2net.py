"""Debian's ser2net serving one pseudo-terminal on a loopback port, for the rows through a
network port: the configuration written beside the transfer's files (the one the tests and
the README use: tcp(nodelay), chardelay off, mdns off, kickolduser), ser2net in the
foreground, stopped by its PID."""

import os
import shutil
import socket
import subprocess
import time

CONFIG = """connection: &paxlnk
  accepter: %(accepter)s,127.0.0.1,%(port)d
  connector: serialdev,%(device)s,19200n81,local
  options:
    kickolduser: true
    mdns: false
    chardelay: false
"""
ACCEPTERS = {"rfc2217": "telnet(rfc2217),tcp(nodelay)", "tcp": "tcp(nodelay)"}


def program():
    """The ser2net program, or None when it is not installed."""
    found = shutil.which("ser2net")
    if found:
        return found
    return "/usr/sbin/ser2net" if os.access("/usr/sbin/ser2net", os.X_OK) else None


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _listening(port):
    """Whether something listens on 127.0.0.1:port, from /proc/net/tcp: a connection to find
    out would make ser2net open the device, which paxterm would take for the computer."""
    wanted = "0100007F:%04X" % port
    try:
        with open("/proc/net/tcp") as table:
            for line in table.readlines()[1:]:
                fields = line.split()
                if fields[1] == wanted and fields[3] == "0A":
                    return True
    except OSError:
        pass
    return False


class Server:
    """ser2net serving `device` through `kind` ("rfc2217" or "tcp"); files in `directory`."""

    def __init__(self, device, directory, kind="rfc2217"):
        self.kind = kind
        self.process = None
        self.port = None
        self.problem = None
        binary = program()
        if binary is None:
            self.problem = "ser2net is not installed (scripts/setup installs it)"
            return
        config = os.path.join(directory, "ser2net.yaml")
        for _ in range(5):  # another program may take the port before ser2net binds it
            port = _free_port()
            with open(config, "w") as f:
                f.write(CONFIG % dict(accepter=ACCEPTERS[kind], port=port, device=device))
            log = open(os.path.join(directory, "ser2net.log"), "wb")
            self.process = subprocess.Popen([binary, "-n", "-d", "-c", config],
                                            stdin=subprocess.DEVNULL, stdout=log,
                                            stderr=subprocess.STDOUT, close_fds=True)
            log.close()
            deadline = time.monotonic() + 5
            while time.monotonic() < deadline and self.process.poll() is None:
                if _listening(port):
                    self.port = port
                    return
                time.sleep(0.02)
            self.stop()
        self.problem = "ser2net did not come up (see ser2net.log)"

    @property
    def word(self):
        return "%s://127.0.0.1:%d" % (self.kind, self.port)

    def stop(self):
        if self.process is None:
            return
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(2)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

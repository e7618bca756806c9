"""Child processes measured the way the benchmark reports them: CPU time from wait4's rusage,
read and write system calls from /proc/PID/io (read while the child has exited but is not yet
reaped), and peak resident memory from VmHWM in /proc/PID/status, sampled while it runs.

wait4's ru_maxrss would not do for the memory: Linux carries the peak of the image before
exec() over into it, and that image is the forked Python interpreter, several MiB larger than
PAXLNK."""

import fcntl
import os
import signal
import struct
import subprocess
import termios
import threading
import time


class Usage:
    """What one finished child cost."""

    def __init__(self):
        self.exit_status = None  # as a shell shows it: 128+n for signal n
        self.cpu_seconds = 0.0
        self.peak_rss_kib = 0
        self.read_calls = 0
        self.write_calls = 0
        self.sleeps = 0  # voluntary context switches: the times it blocked


def cpu_seconds(pid):
    """The time the process has run on a CPU so far, to the nanosecond (None once it is gone)."""
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        return None


def _proc_fields(pid, name, separator):
    fields = {}
    try:
        with open("/proc/%d/%s" % (pid, name)) as f:
            for line in f:
                key, _, value = line.partition(separator)
                fields[key.strip()] = value.strip()
    except OSError:
        pass
    return fields


class Child:
    """A started program. finish() waits for it and measures it."""

    def __init__(self, argv, cwd, env=None, stdin=None, stdout=None, stderr=None,
                 sample_memory=True):
        """sample_memory=False leaves the peak memory unmeasured (0) and spares the sampling
        thread's wake-ups, for runs of many children at once."""
        self.argv = argv
        self.process = subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin, stdout=stdout,
                                        stderr=stderr, close_fds=True)
        self.pid = self.process.pid
        self.usage = None
        self._peak_kib = 0
        self._sampler = None
        if sample_memory:
            self._sampler = threading.Thread(target=self._sample_memory, daemon=True)
            self._sampler.start()

    def _sample_memory(self):
        # VmHWM only rises, so the last value read before the exit is the peak but for what
        # the last few milliseconds added.
        while True:
            kib = _proc_fields(self.pid, "status", ":").get("VmHWM")
            if kib is None:  # exited: the memory is gone
                return
            self._peak_kib = max(self._peak_kib, int(kib.split()[0]))
            time.sleep(0.01)

    def exit_descriptor(self):
        """A descriptor that becomes readable once the child has exited (a pidfd), for a
        poll() over many children; the caller closes it."""
        return os.pidfd_open(self.pid)

    def exited(self):
        if self.usage is not None:
            return True
        info = os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        return info is not None

    def stop(self, signal_number=signal.SIGTERM):
        if self.usage is None:
            try:
                os.kill(self.pid, signal_number)
            except ProcessLookupError:
                pass

    def finish(self, timeout):
        """Waits up to `timeout` seconds (then kills it: exit status 128+9), measures and
        reaps the child."""
        if self.usage is not None:
            return self.usage
        deadline = time.monotonic() + timeout
        while not self.exited():
            if time.monotonic() >= deadline:
                self.stop(signal.SIGKILL)
                os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOWAIT)
                break
            time.sleep(0.02)
        usage = Usage()
        io = _proc_fields(self.pid, "io", ":")
        usage.read_calls = int(io.get("syscr", 0))
        usage.write_calls = int(io.get("syscw", 0))
        if self._sampler is not None:
            self._sampler.join()
        _, status, rusage = os.wait4(self.pid, 0)
        self.process.returncode = os.waitstatus_to_exitcode(status)
        code = self.process.returncode
        usage.exit_status = 128 - code if code < 0 else code
        usage.cpu_seconds = rusage.ru_utime + rusage.ru_stime
        usage.peak_rss_kib = self._peak_kib
        usage.sleeps = rusage.ru_nvcsw
        self.usage = usage
        return usage


class OperatorTerminal:
    """The terminal an operator would run PAXLNK in: a pseudo-terminal of 25 x 80 whose slave
    side is PAXLNK's stdin and stdout, and whose output is read and counted (not shown)."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.bytes_shown = 0
        self._reader = threading.Thread(target=self._drain, daemon=True)
        self._reader.start()

    def _drain(self):
        while True:
            try:
                chunk = os.read(self.master, 65536)
            except OSError:  # EIO: every slave descriptor is closed
                return
            if not chunk:
                return
            self.bytes_shown += len(chunk)

    def child_started(self):
        """The slave side belongs to the child now."""
        os.close(self.slave)
        self.slave = -1

    def close(self):
        if self.slave >= 0:
            os.close(self.slave)
        self._reader.join(timeout=5)
        os.close(self.master)


def wait_for_path(path, child, timeout):
    """True once `path` exists (a symlink counts), False when the child ended or time ran
    out first."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.lexists(path):
            return True
        if child.exited():
            return False
        time.sleep(0.005)
    return False

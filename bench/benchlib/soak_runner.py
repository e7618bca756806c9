"""Many transfers of the fault soak side by side, at most `jobs` at once, each on its own
pseudo-terminal link: started longest first, waited for on their pidfds (no polling), cut
when they run past their time allowed, judged as soon as both programs have ended."""

import os
import select
import shutil
import signal
import sys
import time

from benchlib import soak_check, transfer

TERMINAL_GRACE_SECONDS = 30.0  # paxterm ends by itself once PAXLNK closes the line
STOP_GRACE_SECONDS = 5.0       # PAXLNK ends by itself once told to stop
PROGRESS_SECONDS = 60.0


class Job:
    """One transfer to run: its plan and the seconds it may take; once run, its verdict."""

    def __init__(self, plan, allowed):
        self.plan = plan
        self.allowed = allowed
        self.verdict = None
        self.twin = None  # the same transfer on a clean line, when the soak runs one


class _Running:
    def __init__(self, job, binaries, scratch_root):
        self.job = job
        self.transfer = transfer.Transfer(binaries, job.plan, scratch_root, measured=False)
        self.transfer.prepare()
        self.began = time.monotonic()
        self.started = self.transfer.start()
        self.cut = False
        self.computer_ended = None  # when PAXLNK's end was seen
        self.stop_sent = None
        self.terminal_stop_sent = None
        self.descriptors = {}  # pidfd: the child it watches
        if self.started:
            for child in (self.transfer.computer, self.transfer.terminal):
                self.descriptors[child.exit_descriptor()] = child

    def ended(self, child):
        return child.usage is not None or child.exited()

    def next_deadline(self):
        if not self.started:
            return self.began
        if self.computer_ended is None:
            if self.stop_sent is not None:
                return self.stop_sent + STOP_GRACE_SECONDS
            return self.began + self.job.allowed
        if self.terminal_stop_sent is not None:
            return self.terminal_stop_sent + STOP_GRACE_SECONDS
        return self.computer_ended + TERMINAL_GRACE_SECONDS

    def on_time(self, now):
        """Stops what has run past its time: PAXLNK at its time allowed (SIGTERM, then
        SIGKILL), paxterm when it outlives PAXLNK by the grace time."""
        if not self.started:
            return
        computer, terminal = self.transfer.computer, self.transfer.terminal
        if self.computer_ended is None:
            if self.stop_sent is None and now >= self.began + self.job.allowed:
                self.cut = True
                self.stop_sent = now
                computer.stop(signal.SIGTERM)
            elif self.stop_sent is not None and now >= self.stop_sent + STOP_GRACE_SECONDS:
                computer.stop(signal.SIGKILL)
        elif not self.ended(terminal):
            if self.terminal_stop_sent is None:
                if now >= self.computer_ended + TERMINAL_GRACE_SECONDS:
                    self.terminal_stop_sent = now
                    terminal.stop(signal.SIGTERM)
            elif now >= self.terminal_stop_sent + STOP_GRACE_SECONDS:
                terminal.stop(signal.SIGKILL)

    def on_exit(self, now):
        if not self.started:
            return
        if self.computer_ended is None and self.ended(self.transfer.computer):
            self.computer_ended = now

    def done(self):
        # PAXLNK's end as on_exit saw it, so that its time is known.
        return not self.started or (self.computer_ended is not None and
                                    self.ended(self.transfer.terminal))

    def judge(self):
        for descriptor in self.descriptors:
            os.close(descriptor)
        computer_status, terminal_status = self.transfer.reap(0)
        if not self.started:
            verdict = soak_check.Verdict(soak_check.FAILED, 0.0)
            verdict.problems += ["start: " + problem for problem in
                                 self.transfer.outcome.problems or ["the transfer did not start"]]
        else:
            seconds = (self.stop_sent if self.cut else self.computer_ended) - self.began
            verdict = soak_check.judge(self.transfer, computer_status, terminal_status,
                                       self.cut, seconds)
            if self.terminal_stop_sent is not None:
                verdict.problems.append("terminal: paxterm did not end within %.0f s of PAXLNK"
                                        % TERMINAL_GRACE_SECONDS)
        if verdict.problems:  # kept for a look, with the file it was meant to move
            verdict.kept_in = self.transfer.dir
            shutil.copy(self.transfer.source, os.path.join(self.transfer.dir, "source.txt"))
        else:
            self.transfer.remove()
        self.job.verdict = verdict


def run(binaries, jobs, concurrency, scratch_root, label="soak"):
    """Runs every job, at most `concurrency` at once, longest time allowed first, and sets
    each job's verdict."""
    pending = sorted(jobs, key=lambda job: job.allowed)  # popped from the end: longest first
    running = []
    finished = 0
    began = time.monotonic()
    next_progress = began + PROGRESS_SECONDS
    try:
        while pending or running:
            while pending and len(running) < concurrency:
                running.append(_Running(pending.pop(), binaries, scratch_root))
            now = time.monotonic()
            deadline = min([r.next_deadline() for r in running] + [next_progress])
            watch = select.poll()  # poll(), not select(): descriptors may pass FD_SETSIZE
            for r in running:
                for descriptor, child in r.descriptors.items():
                    if not r.ended(child):
                        watch.register(descriptor, select.POLLIN)
            watch.poll(max(0.0, deadline - now) * 1000.0)
            now = time.monotonic()
            for r in running:  # an end is seen before a deadline is acted on
                r.on_exit(now)
                r.on_time(now)
            for r in [r for r in running if r.done()]:
                r.judge()
                running.remove(r)
                finished += 1
            if now >= next_progress:
                print("%s: %d of %d transfers done, %d running, %.0f s"
                      % (label, finished, len(jobs), len(running), now - began), file=sys.stderr)
                next_progress = now + PROGRESS_SECONDS
    finally:
        for r in running:  # interrupted: leave nothing behind
            for child in (r.transfer.computer, r.transfer.terminal):
                if child is not None:
                    child.stop(signal.SIGKILL)
    return time.monotonic() - began

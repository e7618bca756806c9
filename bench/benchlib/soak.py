"""The fault soak: PAXLNK in both directions against paxterm on a line that drops, damages
and inserts bytes (paxterm's --drop, --corrupt, --insert), at 115200 bit/s, many seeds each,
against each kind of terminal paxterm plays and over an adapter's latency timer. Each seed
has its own file of varied records, the same under every setting, and is run once more on a
clean line beside the rest: the time a fault setting costs is against that.

Per fault setting it gives the transfers that completed, failed, were cut at their time
allowed, and ended with a WRONG FILE (a success on either side while the receiving side's
file is not the source), and holds each row to its targets. The short version for the test
suite runs a few seeds of the harsh short files and of 1e-3."""

import os
import statistics
import subprocess
import sys
import tempfile

from benchlib import soak_check, soak_plan, soak_runner
from benchlib.records import varied_record_file
from benchlib.table import markdown_table
from benchlib.transfer import Plan

BOTH = ("RECEIVE", "TRANSMIT")
EAGER_OPTION = "--answer-at-once"

# The kinds of terminal paxterm plays, with the directions each is tried in: the default one
# discards what is waiting before it answers and reads for ten seconds; the eager one answers
# at once, without discarding, which only a terminal that receives does (TRANSMIT).
DEFAULT_TERMINAL = ("default", (), BOTH)
EAGER_TERMINAL = ("eager", (EAGER_OPTION,), ("TRANSMIT",))
# How the computer's port hands over what the terminal sends: at once (a pseudo-terminal's
# way), or held by an FTDI adapter's latency timer of 16 ms (the chips' default).
PTY_LINE = ("pty", (), 0)
# The same pseudo-terminal with each of the computer's writes handed over whole, as paxterm
# did before its line carried the bytes one at a time: the terminal's read never ends before
# the rest of a packet has come.
PTY_WHOLE_WRITES_LINE = ("pty whole writes", ("--whole-writes",), 0)
ADAPTER_LINE = ("adapter 16 ms", ("--adapter-latency", "16"), 16)

CHECK_EXPECTED_SECONDS = 15.0
CHECK_LONGEST_SECONDS = 50.0
CHECK_SEEDS = (1, 2)
CHECK_SHORT_SEEDS = tuple(range(1, 7))


class Group:
    """Settings run against one kind of terminal over one line model."""

    def __init__(self, terminal, line, settings):
        self.terminal, self.terminal_options, self.directions = terminal
        self.line, self.line_model, self.latency_ms = line
        self.settings = settings  # [(Setting, seeds)]

    @property
    def name(self):
        return "%s/%s" % (self.terminal, self.line)


def eager_terminal_available(binaries):
    result = subprocess.run([binaries.paxterm, "--help"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace")
    return EAGER_OPTION in result.stdout


class Soak:
    """The transfers of a soak, row by row, and their twins on a clean line."""

    def __init__(self, groups, baud, scratch_root, expected_seconds, longest_seconds,
                 with_clean_line=True):
        self.groups = groups
        self.baud = baud
        self.sources = tempfile.mkdtemp(prefix="paxlnk-soak-files-", dir=scratch_root)
        self.expected_seconds = expected_seconds
        self.longest_seconds = longest_seconds
        self.with_clean_line = with_clean_line
        self.rows = []   # (group, setting, direction, [jobs])
        self.twins = {}  # (group name, direction, seed, records, length): the clean job
        for group in groups:
            for setting, seeds in group.settings:
                for direction in group.directions:
                    self.rows.append((group, setting, direction,
                                      [self._job(group, setting, direction, seed)
                                       for seed in seeds]))

    def _source(self, direction, seed, records, length):
        path = os.path.join(self.sources, "%s-%d-%d-%d.txt" % (direction, seed, records, length))
        if not os.path.exists(path):
            varied_record_file(path, records, length, seed, direction)
        return path

    def _job(self, group, setting, direction, seed):
        meant, length = soak_plan.file_shape(setting, seed)
        records = soak_plan.sized_records(direction, meant, length, setting.faults, self.baud,
                                          group.latency_ms,
                                          setting.expected_seconds or self.expected_seconds)
        job = self._plain_job(group, setting.faults, direction, seed, records, length)
        twin = (group.name, direction, seed, records, length)
        if self.with_clean_line and twin not in self.twins:
            self.twins[twin] = self._plain_job(group, {}, direction, seed, records, length)
        job.twin = self.twins.get(twin)
        return job

    def _plain_job(self, group, faults, direction, seed, records, length):
        plan = Plan("soak", direction, records, length=length, baud=self.baud, faults=faults,
                    seed=seed, source=self._source(direction, seed, records, length),
                    line_model=group.line_model, terminal_options=group.terminal_options)
        allowed = min(soak_plan.time_allowed(direction, records, length, faults, self.baud,
                                             group.latency_ms), self.longest_seconds)
        return soak_runner.Job(plan, allowed)

    def jobs(self):
        return [job for _, _, _, jobs in self.rows for job in jobs] + list(self.twins.values())

    def clean_rows(self):
        """A row for each group's clean-line transfers, per direction."""
        rows = []
        for group in self.groups:
            for direction in BOTH:
                jobs = [job for key, job in self.twins.items()
                        if key[0] == group.name and key[1] == direction]
                if jobs:
                    rows.append((group, soak_plan.Setting({}, soak_plan.CLEAN, None), direction,
                                 jobs))
        return rows

    def run(self, binaries, concurrency, scratch_root):
        seconds = soak_runner.run(binaries, self.jobs(), concurrency, scratch_root)
        subprocess.run(["rm", "-rf", self.sources])
        return seconds


def _span(values, shown="{:,.0f}".format):
    """The least and the greatest of `values`, "-" for none."""
    if not values:
        return "-"
    low, high = min(values), max(values)
    return shown(low) if low == high else "%s-%s" % (shown(low), shown(high))


class Summary:
    """One row of the soak's table: what one setting's transfers came to."""

    def __init__(self, group, setting, direction, jobs):
        self.group, self.setting, self.direction, self.jobs = group, setting, direction, jobs
        verdicts = [job.verdict for job in jobs]
        self.completed = [j for j in jobs if j.verdict.outcome == soak_check.COMPLETED]
        self.failed = [j for j in jobs if j.verdict.outcome == soak_check.FAILED]
        self.cut = [j for j in jobs if j.verdict.outcome == soak_check.CUT]
        self.wrong_files = sum(1 for v in verdicts if v.wrong_file)
        self.problem_jobs = [j for j in jobs if j.verdict.problems]
        self.total_seconds = sum(v.seconds for v in verdicts)
        self.targets = []  # (text, met)

    def times(self):
        seconds = [j.verdict.seconds for j in self.completed]
        if not seconds:
            return "-"
        return "%.1f / %.1f" % (statistics.median(seconds), max(seconds))

    def against_clean(self):
        pairs = [(j.verdict.seconds, j.twin.verdict.seconds) for j in self.completed
                 if j.twin is not None and j.twin.verdict.outcome == soak_check.COMPLETED]
        if not pairs or not sum(c for _, c in pairs):
            return "-"
        return "x%.2f" % (sum(s for s, _ in pairs) / sum(c for _, c in pairs))

    def findings(self):
        texts = []
        for name, jobs in (("failed", self.failed), ("cut", self.cut)):
            if jobs:
                texts.append("%s after %s s with %s of %s records" % (
                    name, _span([j.verdict.seconds for j in jobs]),
                    _span([j.verdict.records_kept for j in jobs]),
                    _span([j.plan.records for j in jobs])))
        kinds = {}
        for job in self.jobs:
            for problem in job.verdict.problems:
                kind = problem.split(":")[0]
                kinds[kind] = kinds.get(kind, 0) + 1
            for note in job.verdict.notes:
                kinds[note] = kinds.get(note, 0) + 1
        texts += ["%s x%d" % (kind, count) for kind, count in sorted(kinds.items())]
        return "; ".join(texts) or "-"

    def cells(self):
        lengths = [j.plan.length for j in self.jobs]
        return [self.group.terminal, self.group.line, self.setting.label, self.direction,
                str(len(self.jobs)), _span([j.plan.records for j in self.jobs]), _span(lengths),
                str(len(self.completed)), str(len(self.failed)), str(len(self.cut)),
                str(self.wrong_files), self.times(), self.against_clean(),
                "; ".join("%s: %s" % (text, "met" if met else "MISSED")
                          for text, met in self.targets) or "-",
                self.findings()]


HEADERS = ["terminal", "line", "faults", "dir", "runs", "records", "len", "completed", "failed",
           "cut", "WRONG FILE", "s median / max", "x clean", "targets", "findings"]
NUMERIC = {4, 5, 6, 7, 8, 9, 10, 11, 12}


def _hold_to_targets(summaries):
    by_key = {(s.group.name, s.setting.label, s.direction): s for s in summaries}
    for s in summaries:
        if s.setting.kind in (soak_plan.CLEAN, soak_plan.TARGET):
            s.targets.append(("completes", len(s.completed) == len(s.jobs)))
        s.targets.append(("no wrong file", s.wrong_files == 0))
        if s.direction == "RECEIVE" and s.setting.label == "--drop 0.001":
            corrupt = by_key.get((s.group.name, "--corrupt 0.001", "RECEIVE"))
            if corrupt is not None:  # the same seeds and files; a cut one took longer still
                met = not s.cut and s.total_seconds <= corrupt.total_seconds
                s.targets.append(("time <= --corrupt 0.001's (%s%s s against %s s)" % (
                    "{:,.0f}".format(s.total_seconds), "+" if s.cut else "",
                    "{:,.0f}".format(corrupt.total_seconds)), met))


def summarise(soak):
    summaries = [Summary(*row) for row in soak.clean_rows() + soak.rows]
    _hold_to_targets(summaries)
    return summaries


def report(summaries):
    """The table and, below it, each transfer with a finding."""
    lines = [markdown_table(HEADERS, [s.cells() for s in summaries], NUMERIC)]
    details = []
    for s in summaries:
        for job in s.problem_jobs:
            details.append("- %s %s %s seed %d (%d records of %d): %s; kept in %s" % (
                s.group.name, s.setting.label, s.direction, job.plan.seed, job.plan.records,
                job.plan.length, "; ".join(job.verdict.problems), job.verdict.kept_in))
    if details:
        lines += ["", "Transfers with findings:"] + details
    return lines


def _at_1e3(settings):
    return [(setting, seeds) for setting, seeds in settings if 1e-3 in setting.faults.values()]


def full_groups(args, eager):
    seeds = range(1, args.soak_seeds + 1)
    short_seeds = range(1, args.soak_short_seeds + 1)
    targets = [(s, seeds) for s in soak_plan.target_settings(args.soak_records)]
    short = [(soak_plan.short_file_setting(), short_seeds)]
    harsh = [(s, seeds) for s in soak_plan.harsh_settings(args.soak_harsh_records)]
    # The adapter's timer makes each exchange two to three times as long: its rows are the
    # 1e-3 ones, where a fault comes every few packets.
    groups = [Group(DEFAULT_TERMINAL, PTY_LINE, targets + harsh + short),
              Group(DEFAULT_TERMINAL, ADAPTER_LINE, _at_1e3(targets))]
    if eager:
        groups.append(Group(EAGER_TERMINAL, PTY_LINE, targets + short))
    return groups


def _eager_line(eager):
    if eager:
        return "The eager terminal (paxterm %s) was tried." % EAGER_OPTION
    return ("The eager-terminal rows were left out: this paxterm has no %s (paxterm --help)."
            % EAGER_OPTION)


def run(binaries, args, scratch_root):
    """The whole soak: (lines of Markdown, whether a transfer had a finding)."""
    eager = eager_terminal_available(binaries)
    soak = Soak(full_groups(args, eager), args.baud, scratch_root, soak_plan.EXPECTED_SECONDS,
                soak_plan.LONGEST_ALLOWED_SECONDS)
    jobs = soak.jobs()
    print("soak: %d transfers (%d on a clean line), at most %d at once"
          % (len(jobs), len(soak.twins), args.soak_jobs), file=sys.stderr)
    seconds = soak.run(binaries, args.soak_jobs, scratch_root)
    summaries = summarise(soak)
    lines = report(summaries)
    missed = [s for s in summaries if any(not met for _, met in s.targets)]
    lines += ["", _eager_line(eager),
              "Soak: %d transfers in %.0f s wall, %d at most at once; %d rows, %d with a target "
              "missed; %d wrong files." % (len(jobs), seconds, args.soak_jobs, len(summaries),
                                           len(missed), sum(s.wrong_files for s in summaries))]
    return lines, any(s.problem_jobs for s in summaries)


# What the computer's mend of answers taken for the wrong packet also makes hold: a count on
# stderr one record ahead of what the terminal stored comes of the same fault as the
# failures at 1e-3.
MENDED_FINDINGS = ("count line",)


def _findings(summary, mended):
    return [problem for job in summary.jobs for problem in job.verdict.problems
            if mended or not problem.startswith(MENDED_FINDINGS)]


def check(binaries, args, scratch_root):
    """The test suite's short soak; its exit status. Without --expect-complete it asserts
    that no transfer ended with a wrong file and that the exit statuses and the kept files
    agree; with it, also that every transfer at 1e-3 completed and that every count on
    stderr is what the receiving side holds."""
    eager = eager_terminal_available(binaries)
    short = (soak_plan.short_file_setting(), CHECK_SHORT_SEEDS)
    targets = _at_1e3([(s, CHECK_SEEDS) for s in soak_plan.target_settings(200)])
    # Completion is expected where the terminal's reads take whole writes. On the line timed
    # byte by byte an added byte can push a packet's last byte 0x04 first into the terminal's
    # next read, which it takes for the end before anything the computer sends: there a
    # transfer at 1e-3 completes or ends so, and everywhere no wrong file, statuses and counts
    # that the files bear out.
    groups = [Group(DEFAULT_TERMINAL, PTY_WHOLE_WRITES_LINE, [short] + targets),
              Group(DEFAULT_TERMINAL, PTY_LINE, [short] + targets)]
    if eager:
        groups.append(Group(EAGER_TERMINAL, PTY_LINE, [short]))
    soak = Soak(groups, args.baud, scratch_root, CHECK_EXPECTED_SECONDS, CHECK_LONGEST_SECONDS,
                with_clean_line=False)
    seconds = soak.run(binaries, len(soak.jobs()), scratch_root)
    summaries = summarise(soak)
    for line in report(summaries) + ["", _eager_line(eager)]:
        print(line)
    failures = ["%s %s %s: %s" % (s.group.name, s.setting.label, s.direction,
                                  "; ".join(_findings(s, args.expect_complete)))
                for s in summaries if _findings(s, args.expect_complete)]
    if args.expect_complete:
        failures += ["%s %s %s: %d of %d completed" % (s.group.name, s.setting.label,
                                                       s.direction, len(s.completed), len(s.jobs))
                     for s in summaries
                     if s.group.line == PTY_WHOLE_WRITES_LINE[0]
                     and s.setting.kind == soak_plan.TARGET and len(s.completed) < len(s.jobs)]
        failures += ["%s %s %s seed %d: %s" % (s.group.name, s.setting.label, s.direction,
                                               job.plan.seed, job.verdict.outcome)
                     for s in summaries
                     if s.group.line == PTY_LINE[0] and s.setting.kind == soak_plan.TARGET
                     for job in s.jobs
                     if job.verdict.outcome != soak_check.COMPLETED
                     and soak_check.TERMINAL_ENDED_EARLY not in job.verdict.notes]
    for failure in failures:
        print("soak check: " + failure, file=sys.stderr)
    print("soak check: %d transfers in %.0f s, %s" % (len(soak.jobs()), seconds,
                                                       "FAILED" if failures else "passed"))
    return 1 if failures else 0

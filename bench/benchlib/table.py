"""The benchmark's one table, as Markdown, so that it can go into bench/RESULTS.md as it is."""

COLUMNS = [
    ("scenario", "scenario"),
    ("dir", "direction"),
    ("records", "records"),
    ("len", "length"),
    ("line bytes", "line_bytes"),
    ("wall s", "wall"),
    ("limit s", "limit"),
    ("eff", "efficiency"),
    ("CPU s", "cpu"),
    ("CPU/wall", "cpu_share"),
    ("CPU µs/rec", "cpu_per_record"),
    ("rec/s", "rate"),
    ("peak RSS KiB", "rss"),
    ("turnaround med/p99 µs", "turnaround"),
    ("retries", "retries"),
    ("r+w calls/rec", "calls_per_record"),
    ("sleeps/rec", "sleeps_per_record"),
    ("screen B/rec", "screen_per_record"),
    ("result", "result"),
]


def _fixed(value, digits):
    return "-" if value is None else "%.*f" % (digits, value)


class Row:
    """One line of the table; every figure may be missing ("-")."""

    def __init__(self, scenario, direction, records=None, length=None):
        self.scenario = scenario
        self.direction = direction
        self.records = records
        self.length = length
        self.line_bytes = None
        self.wall_seconds = None
        self.limit_seconds = None
        self.cpu_seconds = None
        self.rss_kib = None
        self.turnaround_us = None  # (median, p99)
        self.retries = None
        self.read_write_calls = None
        self.sleeps = None
        self.screen_bytes = None
        self.notes = []
        self.problems = []  # correctness: the transfer did not do its job
        self.misses = []    # targets not met

    def figures(self):
        per = (lambda v: None if v is None or not self.records else v / self.records)
        efficiency = (self.limit_seconds / self.wall_seconds
                      if self.limit_seconds and self.wall_seconds else None)
        cpu_share = (self.cpu_seconds / self.wall_seconds
                     if self.cpu_seconds is not None and self.wall_seconds else None)
        cpu_per_record = per(self.cpu_seconds)
        rate = self.records / self.wall_seconds if self.records and self.wall_seconds else None
        turnaround = ("%.0f / %.0f" % self.turnaround_us) if self.turnaround_us else "-"
        result = "; ".join(self.problems + self.misses) or "ok"
        return {
            "scenario": self.scenario,
            "direction": self.direction,
            "records": "-" if self.records is None else "{:,}".format(self.records),
            "length": "-" if self.length is None else str(self.length),
            "line_bytes": "-" if self.line_bytes is None else "{:,}".format(self.line_bytes),
            "wall": _fixed(self.wall_seconds, 3),
            "limit": _fixed(self.limit_seconds, 3),
            "efficiency": _fixed(efficiency, 4),
            "cpu": _fixed(self.cpu_seconds, 4),
            "cpu_share": _fixed(cpu_share, 6),
            "cpu_per_record": _fixed(None if cpu_per_record is None else cpu_per_record * 1e6, 1),
            "rate": _fixed(rate, 0),
            "rss": "-" if self.rss_kib is None else "{:,}".format(self.rss_kib),
            "turnaround": turnaround,
            "retries": "-" if self.retries is None else str(self.retries),
            "calls_per_record": _fixed(per(self.read_write_calls), 2),
            "sleeps_per_record": _fixed(per(self.sleeps), 2),
            "screen_per_record": _fixed(per(self.screen_bytes), 2),
            "result": result,
        }

    def efficiency(self):
        if self.limit_seconds and self.wall_seconds:
            return self.limit_seconds / self.wall_seconds
        return None

    def cpu_per_record_us(self):
        if self.cpu_seconds is None or not self.records:
            return None
        return self.cpu_seconds / self.records * 1e6


def markdown_table(headers, cells, numeric):
    """A Markdown table of rows of text cells, aligned; the columns whose indexes are in
    `numeric` are right-aligned."""
    widths = [max([len(h)] + [len(c[i]) for c in cells]) for i, h in enumerate(headers)]

    def line(values):
        padded = [v.rjust(w) if i in numeric else v.ljust(w)
                  for i, (v, w) in enumerate(zip(values, widths))]
        return "| " + " | ".join(padded) + " |"

    rule = "|" + "|".join(("-" * (w + 1) + ":") if i in numeric else ("-" * (w + 2))
                          for i, w in enumerate(widths)) + "|"
    return "\n".join([line(headers), rule] + [line(c) for c in cells])


def markdown(rows):
    cells = [[row.figures()[key] for _, key in COLUMNS] for row in rows]
    headers = [title for title, _ in COLUMNS]
    return markdown_table(headers, cells, set(range(2, len(headers) - 1)))

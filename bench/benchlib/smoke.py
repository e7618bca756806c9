"""The benchmark in small, for the test suite: a few hundred records each way on a paced line
(a burst at once, byte by byte, and through an adapter that holds bytes for its latency timer)
and through a line that damages bytes. It asserts what must hold on any machine, however
loaded: every transfer completes with a byte-exact file, a paced line that hands bytes over
as they come is used at a loose floor of efficiency (a loop that waited a tick per record
would reach about 0.1; an idle machine gives 0.95 and more, one whose CPUs are all taken by
other work, with the suite's other cases and a sanitizer build beside, as low as 0.45), and the
damaged line really made the transfer retry."""

import sys

from benchlib import transfer
from benchlib.scenarios import BOTH, _row
from benchlib.table import markdown

RECORDS = 200
EFFICIENCY_FLOOR = 0.3
CORRUPT = 0.001


def run(binaries, args):
    plans = [transfer.Plan(("smoke paced %d %s" % (args.baud, " ".join(model))).strip(), d,
                           RECORDS, baud=args.baud, line_model=model)
             for model in ((), ("--pace", "byte"), ("--adapter-latency", "16")) for d in BOTH]
    plans += [transfer.Plan("smoke --corrupt %g" % CORRUPT, d, RECORDS,
                            faults={"corrupt": CORRUPT}, seed=1) for d in BOTH]
    rows = [_row(outcome) for outcome in transfer.run_together(binaries, plans, args.scratch)]
    for row in rows:
        # Only a figure for the transfer itself (sizing packet to last ACK) says how well the
        # line was used; paxterm's whole run also holds PAXLNK's start and its handshake pause.
        timed = not any(note.startswith("whole paxterm run") for note in row.notes)
        # The adapter's timer costs up to its latency per answer: its rows have no floor.
        held = "--adapter-latency" in row.scenario
        if timed and not held and row.limit_seconds and (row.efficiency() or 0) < EFFICIENCY_FLOOR:
            row.problems.append("efficiency below %.2f" % EFFICIENCY_FLOOR)
        if row.scenario.startswith("smoke --corrupt") and not row.retries:
            row.problems.append("no retries through a damaging line")
    print(markdown(rows))
    failed = [row for row in rows if row.problems]
    for row in failed:
        print("\n%s %s: %s\n%s" % (row.scenario, row.direction, "; ".join(row.problems),
                                   getattr(row, "diagnostics", "")), file=sys.stderr)
    print("smoke: %d passed, %d failed" % (len(rows) - len(failed), len(failed)))
    return 1 if failed else 0

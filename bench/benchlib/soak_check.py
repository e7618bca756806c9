"""What one transfer of the fault soak came to, judged from what both sides said (their exit
statuses, PAXLNK's line on stderr) against the file the receiving side kept, byte by byte.

The worst finding is a WRONG FILE: a success reported while the receiving side's file is not
the source (a record missing, doubled or different), by PAXLNK, or by a terminal that sent its
file (it may delete its copy). A terminal that received a file and reports success with
records missing where PAXLNK failed took a damaged byte for its end (an SOH damaged into 0x04,
say): no rule on the computer's side can stop a terminal from ending, the computer still has
the file, and PAXLNK said how it went; that is noted, and is no fault of PAXLNK's. Beside it, the findings that
a user could be misled by: a kept file that is not the source's first records, a count on
stderr that is not what the file holds, an exit status that no transfer ends with (a crash),
a file left under a name that says the transfer completed when it did not."""

import os
import re

from benchlib.transfer import FILE_NAME

COMPLETED, FAILED, CUT = "completed", "failed", "cut"

# PAXLNK's exit statuses for a transfer that ran: 0 completed, 2 did not complete.
COMPUTER_ENDINGS = (0, 2)
# paxterm's: 0 its side completed, 1 it did not.
TERMINAL_ENDINGS = (0, 1)

_ACKNOWLEDGED = re.compile(r"; (?:no record was|(\d+) records?) acknowledged by the terminal"
                           r"(, the last just before it went silent: .* holds \d+)?$", re.M)
_RECEIVED = re.compile(r"; (?:no record received|(\d+) records? received (?:is|are) in (.+))$",
                       re.M)


class Verdict:
    def __init__(self, outcome, seconds):
        self.outcome = outcome        # COMPLETED, FAILED or CUT (still running at its time)
        self.seconds = seconds        # from PAXLNK's start to its exit, or to the cut
        self.wrong_file = False
        self.problems = []            # findings that make the soak fail
        self.notes = []               # what is worth a look but is no fault
        self.records_kept = 0         # whole records of the source the receiving side kept
        self.kept_in = None           # the transfer's directory, kept for a look


def _read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def _kept_file(transfer):
    """The receiving side's file and its name: RECEIVE, PAXLNK's (the final name once it
    completed, NAME.part before); TRANSMIT, the file paxterm stored."""
    if transfer.plan.direction == "TRANSMIT":
        return FILE_NAME, _read(os.path.join(transfer.terminal_dir, FILE_NAME))
    for name in (FILE_NAME, FILE_NAME + ".part"):
        content = _read(os.path.join(transfer.computer_dir, name))
        if content is not None:
            return name, content
    return None, None


def _whole_records_of(source, kept, record_bytes):
    """How many of the source's first records `kept` is, or None when it is anything else."""
    if len(kept) % record_bytes or not source.startswith(kept):
        return None
    return len(kept) // record_bytes


def _what_was_kept(source, kept, kept_records, records):
    if kept is None:
        return "no file"
    if kept_records is not None and source.startswith(kept):
        return "%d of %d records" % (kept_records, records)
    differs = next((i for i, (a, b) in enumerate(zip(source, kept)) if a != b),
                   min(len(source), len(kept)))
    return "%d bytes against %d, the first difference at byte %d" % (len(kept), len(source),
                                                                      differs)


def _check_count_line(verdict, transfer, stderr, kept_name, kept_records):
    """A transfer that did not complete says on stderr how many records got across: that
    count must be what the receiving side holds."""
    if transfer.plan.direction == "TRANSMIT":
        match = _ACKNOWLEDGED.search(stderr)
        if not match:
            verdict.problems.append("count line: none on stderr")
            return
        acknowledged = int(match.group(1) or 0)
        # The terminal may hold one record more than was acknowledged: its ACK was lost; one
        # fewer where stderr says its last ACK came just before it went silent.
        possible = (acknowledged, acknowledged + 1) + ((acknowledged - 1,) if match.group(2) else ())
        if kept_records not in possible:
            verdict.problems.append("count line: stderr says %d acknowledged, the terminal "
                                    "stored %d"
                                    % (acknowledged, kept_records))
        return
    match = _RECEIVED.search(stderr)
    if not match:
        verdict.problems.append("count line: none on stderr")
        return
    received = int(match.group(1) or 0)
    named = match.group(2)
    # A file under its final name after a failure must be the one stderr points to.
    must_be_named = received > 0 or kept_name == FILE_NAME
    if received != kept_records or (must_be_named and named != kept_name):
        verdict.problems.append("count line: stderr says %d records in %s, %s holds %d"
                                % (received, named or "no file", kept_name or "no file",
                                   kept_records))


# A terminal that took a byte 0x04 first in its read for the end of the transfer and stopped
# there: in TRANSMIT a success of paxterm's on fewer records than were sent.
TERMINAL_ENDED_EARLY = "the terminal ended early where PAXLNK failed"


def judge(transfer, computer_status, terminal_status, cut, seconds):
    """The verdict on a transfer whose programs have both ended (the computer stopped by the
    soak when `cut`)."""
    plan = transfer.plan
    computer_ok = not cut and computer_status == 0
    terminal_ok = terminal_status == 0
    verdict = Verdict(CUT if cut else COMPLETED if computer_ok else FAILED, seconds)
    source = _read(transfer.source)
    kept_name, kept = _kept_file(transfer)
    record_bytes = plan.length + 2
    whole = 0 if kept is None else _whole_records_of(source, kept, record_bytes)
    verdict.records_kept = whole if whole is not None else len(kept) // record_bytes

    sender_believes = terminal_ok and plan.direction == "RECEIVE"
    if (computer_ok or sender_believes) and kept != source:
        verdict.wrong_file = True
        verdict.problems.append("WRONG FILE: %s reported success, the receiving side holds %s"
                                % ("PAXLNK" if computer_ok else "the terminal",
                                   _what_was_kept(source, kept, whole, plan.records)))
    elif terminal_ok and kept != source:
        verdict.notes.append(TERMINAL_ENDED_EARLY)
    if not verdict.wrong_file and whole is None:
        verdict.problems.append("kept file: %s is not the source's first records: %s"
                                % (kept_name, _what_was_kept(source, kept, whole, plan.records)))
    if not cut and computer_status not in COMPUTER_ENDINGS:
        verdict.problems.append("exit status: paxlnk exit %s" % computer_status)
    if not cut and terminal_status not in TERMINAL_ENDINGS:
        verdict.problems.append("exit status: paxterm exit %s" % terminal_status)
    if not cut and computer_status == 2:
        _check_count_line(verdict, transfer, transfer.contents("paxlnk.err"), kept_name,
                          verdict.records_kept)
    if computer_ok and plan.direction == "RECEIVE" and \
            os.path.exists(os.path.join(transfer.computer_dir, FILE_NAME + ".part")):
        verdict.problems.append("part file: left beside the completed file")
    if computer_ok and not terminal_ok:
        verdict.notes.append("the terminal failed where PAXLNK completed")
    return verdict

"""The fault soak's plan: the fault settings, the terminals and line models they are tried
against, each seed's file, how many records a transfer gets and how long it may take before
it is cut.

What sizes a transfer is what its faults cost. Where the protocol can answer a damaged or
short packet as soon as the line is quiet (in TRANSMIT the terminal's short read is filled
out), a fault costs a fraction of a second; where one side can only wait out its ten-second
read (either side's wait for an answer that was lost or damaged), it costs ten seconds. Each transfer gets the records it is meant to have (2,000, or 500 on the harshest
line) or fewer, so that a protocol that answers as soon as the line allows expects to finish
it within EXPECTED_SECONDS: the soak's wall time stays bounded in either direction. A
protocol that waits out a read for every fault takes ten times as long or more, and where
that is more than ten minutes the transfer is cut."""

import random

from benchlib.transfer import line_bytes

CLEAN, TARGET, HARSH = "clean", "target", "harsh"

EXPECTED_SECONDS = 180.0
# At 1e-2 a fault comes every few packets: the harsh rows may take longer, so that 500
# records go where the protocol answers faults at once.
HARSH_EXPECTED_SECONDS = 400.0
READ_SECONDS = 10.0
QUIET_SECONDS = 0.25  # what a fault costs that is answered once the line is quiet, and more
LONGEST_ALLOWED_SECONDS = 600.0
SIZING_PACKET_BYTES = 133
TERMINATION_BYTES = 4
ATTEMPTS = 10
STARTUP_SECONDS = 1.5  # PAXLNK's start and its handshake's pause of about a second

# The record length of seed s's file: mostly 80, the sizing packet's length (128 + 5), a
# single byte, and long and odd ones.
FILE_LENGTHS = (80, 128, 80, 1, 80, 255, 80, 37, 80, 200)
SHORT_FILE_LONGEST = 128


class Setting:
    """A fault setting: paxterm's fault options and what the soak holds it to. records: the
    count a transfer is meant to have, None for the short files of 3 to 6 records; length:
    the record length, None for each seed's own; expected_seconds: how long a transfer may
    be expected to take, None for the soak's own figure."""

    def __init__(self, faults, kind, records, length=None, expected_seconds=None):
        self.faults = dict(faults)
        self.kind = kind
        self.records = records
        self.length = length
        self.expected_seconds = expected_seconds

    @property
    def label(self):
        if not self.faults:
            return "clean"
        rates = set(self.faults.values())
        if len(self.faults) == 3 and len(rates) == 1:
            return "all three %g" % rates.pop()
        return " ".join("--%s %g" % (fault, rate) for fault, rate in sorted(self.faults.items()))


def target_settings(records):
    """1e-4 and 1e-3 of each kind and of all three together: every transfer must complete."""
    settings = []
    for rate in (1e-4, 1e-3):
        for fault in ("drop", "corrupt", "insert"):
            settings.append(Setting({fault: rate}, TARGET, records))
        settings.append(Setting({"drop": rate, "corrupt": rate, "insert": rate}, TARGET, records))
    return settings


def harsh_settings(records):
    """1e-2 of each kind, on 80-byte records (a longer packet would rarely get through):
    failures are allowed, wrong files are not."""
    return [Setting({fault: 1e-2}, HARSH, records, length=80,
                    expected_seconds=HARSH_EXPECTED_SECONDS)
            for fault in ("drop", "corrupt", "insert")]


def short_file_setting():
    """Drops and damage at 3 in 1,000 on files of a few records: the line on which a
    success with a record missing was seen. Failures are allowed, wrong files are not."""
    return Setting({"drop": 3e-3, "corrupt": 3e-3}, HARSH, None)


def file_shape(setting, seed):
    """(records meant, record length) of seed's file under `setting`."""
    if setting.records is None:
        draw = random.Random("short file %d" % seed)
        return 3 + seed % 4, draw.randrange(1, SHORT_FILE_LONGEST + 1)
    return setting.records, setting.length or FILE_LENGTHS[(seed - 1) % len(FILE_LENGTHS)]


class Expectation:
    """What the faults are expected to do to one transfer: the faults that reach it and the
    waits of a whole read they cost, counting the resends they cause."""

    def __init__(self, direction, records, length, faults):
        rate = sum(faults.values())
        packet_bytes = answers = 0.0
        for size, count in ((SIZING_PACKET_BYTES, 1), (length + 5, records),
                            (TERMINATION_BYTES, 1)):
            clean = (1.0 - rate) ** (size + 1)  # the packet and its answer untouched
            attempts = min(1.0 / clean, ATTEMPTS)
            packet_bytes += size * count * attempts
            answers += count * attempts
        self.faults = (packet_bytes + answers) * rate
        # A lost or damaged answer: the side waiting for it waits out its read.
        self.waits = answers * rate


def clean_seconds(records, length, baud, latency_ms):
    """How long the transfer takes on a clean line: its bytes at the line's speed, an
    adapter's latency timer on each packet and each answer, and PAXLNK's start."""
    seconds = line_bytes(records, length) * 10.0 / baud
    seconds += (records + 2) * 2 * latency_ms / 1000.0
    return seconds + STARTUP_SECONDS


def expected_seconds(direction, records, length, faults, baud, latency_ms):
    """How long a protocol that answers each fault as soon as the line allows takes."""
    expected = Expectation(direction, records, length, faults)
    return (clean_seconds(records, length, baud, latency_ms) + READ_SECONDS * expected.waits +
            QUIET_SECONDS * expected.faults)


def _round_down(count):
    """`count` rounded down to 1, 2 or 5 times a power of ten, so that few distinct files
    (and clean-line transfers of them) are needed."""
    step = 1
    while step * 10 <= count:
        step *= 10
    return max(m * step for m in (1, 2, 5) if m * step <= count)


def sized_records(direction, meant, length, faults, baud, latency_ms,
                  budget=EXPECTED_SECONDS):
    """The records a transfer gets: `meant`, or fewer (a round number, at least 3) when that
    many would be expected to take longer than `budget` seconds."""

    def fits(records):
        return expected_seconds(direction, records, length, faults, baud, latency_ms) <= budget

    if fits(meant):
        return meant
    low, high = 3, meant
    while low < high:
        middle = (low + high + 1) // 2
        if fits(middle):
            low = middle
        else:
            high = middle - 1
    return max(3, _round_down(low))


def time_allowed(direction, records, length, faults, baud, latency_ms):
    """How long the transfer may run before the soak cuts it: a minute, three times the
    clean line's time, 2.5 whole reads for each expected wait of one and a whole read for
    each other fault, at most LONGEST_ALLOWED_SECONDS. Enough for a protocol that waits out
    a read for each fault to finish a transfer of a few faults (its slowness shows against
    the clean line); one with hundreds is cut."""
    expected = Expectation(direction, records, length, faults)
    seconds = (60.0 + 3.0 * clean_seconds(records, length, baud, latency_ms) +
               READ_SECONDS * (2.5 * expected.waits + expected.faults))
    return min(seconds, LONGEST_ALLOWED_SECONDS)

"""The record files the benchmark moves: fixed-length records of every byte value."""

import random


def record_file(path, count, length, seed):
    """Writes `count` records of `length` bytes, each followed by CR LF, to `path`: the form in
    which the receiving side stores them, so a transfer in either direction must reproduce the
    file byte for byte. The records hold every byte value but LF, since paxterm reads a lone LF
    as the end of a line (PAXLNK only CR LF)."""
    draw = random.Random(seed)
    chunk = 4096
    with open(path, "wb") as out:
        for first in range(0, count, chunk):
            records = min(chunk, count - first)
            block = draw.randbytes(records * length)
            lines = [block[i:i + length].replace(b"\n", b"\x0b") + b"\r\n"
                     for i in range(0, records * length, length)]
            out.write(b"".join(lines))


def same_content(path_a, path_b):
    """True when both files exist and hold the same bytes."""
    try:
        with open(path_a, "rb") as a, open(path_b, "rb") as b:
            while True:
                block_a, block_b = a.read(1 << 20), b.read(1 << 20)
                if block_a != block_b:
                    return False
                if not block_a:
                    return True
    except OSError:
        return False


# Bytes that the line protocol gives a meaning to (SOH, EOT, ACK, NAK, and 0xFF and 0x00, the
# complement and the fill) and the line ends: a record carries them as plain data.
PROTOCOL_BYTES = bytes([0x01, 0x04, 0x06, 0x15, 0xFF, 0x00, 0x0D, 0x0A])


def _varied_record(draw, length):
    """One record of `length` bytes, of one of several kinds: random bytes of every value,
    protocol bytes only, one byte repeated, a record that starts like a packet or with EOT
    (the byte a terminal's read may begin on), or text."""
    kind = draw.randrange(6)
    if kind == 0:
        return draw.randbytes(length)
    if kind == 1:
        return bytes(draw.choice(PROTOCOL_BYTES) for _ in range(length))
    if kind == 2:
        return bytes([draw.choice(PROTOCOL_BYTES + b" A")]) * length
    if kind == 3:
        number = draw.randrange(256)
        return (bytes([0x01, number, 255 - number]) + draw.randbytes(length))[:length]
    if kind == 4:
        return (b"\x04" + draw.randbytes(length))[:length]
    text = b"The quick brown fox jumps over the lazy dog 0123456789 "
    start = draw.randrange(len(text))
    return ((text[start:] + text) * (length // len(text) + 2))[:length]


def _fit_for(direction, record):
    """The record made fit to travel in `direction` and come back byte for byte. RECEIVE: the
    terminal (paxterm send) cuts its file at LF and takes one CR before it as part of the line
    end, so a record holds no LF (a last byte CR is data). TRANSMIT: PAXLNK cuts its file at
    CR LF, so a record holds no CR LF; a lone CR or LF is data."""
    if direction == "RECEIVE":
        return record.replace(b"\n", b"\x0b")
    return record.replace(b"\r\n", b"\r\x0b")


def varied_record_file(path, count, length, seed, direction):
    """Writes `count` records of `length` bytes of varied content, each followed by CR LF, to
    `path`, the same file for the same arguments: the form in which the receiving side stores
    them, with every byte value that `direction` allows."""
    draw = random.Random("%s %d %d %d" % (direction, seed, count, length))
    with open(path, "wb") as out:
        for _ in range(count):
            out.write(_fit_for(direction, _varied_record(draw, length)) + b"\r\n")

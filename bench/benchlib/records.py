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

#!/usr/bin/python3
"""Writes the fuzz targets' seed corpus (bench/corpus/receive, bench/corpus/transmit): whole,
good dialogues and a few with the faults the protocol must survive, in the input format of
bench/fuzz/fuzz_input.h. Run it again after changing that format."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(os.path.dirname(HERE), "corpus")
SOH, EOT, ACK, NAK = 1, 4, 6, 21
CRC = 1        # flags: append the CRC bytes
CONTINUES = 2  # flags: this piece continues the burst before it


def burst(data=b"", crc=False, delay_steps=0):
    """One burst, cut into pieces of at most 255 bytes."""
    data = bytes(data)
    pieces = [data[i:i + 255] for i in range(0, len(data), 255)] or [b""]
    out = b""
    for i, piece in enumerate(pieces):
        flags = (delay_steps << 2) if i == 0 else CONTINUES
        if crc and i == len(pieces) - 1:
            flags |= CRC
        out += bytes([flags, len(piece)]) + piece
    return out


def sizing(name, length, count):
    block = struct.pack("<hi", length, count) + name.ljust(32, b"\0")[:32] + bytes(90)
    return burst(bytes([SOH, 0, 255]) + block, crc=True)


def data(number, record):
    return burst(bytes([SOH, number % 256, 255 - number % 256]) + record, crc=True)


def records(count, length):
    return [bytes((r * 7 + i) % 256 for i in range(length)) for r in range(count)]


def receive_dialogue(name=b"DATA.TXT", length=10, count=3, options=0, extra=None):
    """The terminal's side of a good receive: nothing at the start, the sizing packet after
    the first NAK, then one data packet per ACK and EOT."""
    out = bytes([options]) + burst()
    out += sizing(name, length, count)
    for number, record in enumerate(records(count, length), start=1):
        out += data(number, record)
    out += burst(bytes([EOT, EOT, EOT, EOT]))
    return out + (extra or b"")


RECEIVE = {
    "good-three-records": receive_dialogue(),
    "good-record-length-0": receive_dialogue(length=0, count=4),
    "good-long-records": receive_dialogue(length=300, count=2),
    "good-300-packets": receive_dialogue(length=2, count=300),
    "path-in-name": receive_dialogue(name=b"C:\\FIELD/STOCK.DAT"),
    "dot-dot-name": receive_dialogue(name=b"A:.."),
    "empty-name": receive_dialogue(name=b""),
    "esc-at-start": receive_dialogue(options=0x80),
    "repeat-and-bad-crc": bytes([0]) + burst() + sizing(b"R.TXT", 4, 2) + data(1, b"abcd")
    + data(1, b"abcd") + burst(bytes([SOH, 2, 253]) + b"wxyz??") + data(2, b"wxyz")
    + burst(bytes([EOT])),
    "sizing-resent-after-timeout": bytes([0]) + burst() + burst(
        bytes([SOH, 0, 255]) + bytes(60), delay_steps=0) + sizing(b"T.TXT", 3, 1)
    + sizing(b"T.TXT", 3, 1) + data(1, b"xyz") + burst(bytes([EOT])),
    "late-packet": bytes([0]) + burst() + sizing(b"L.TXT", 5, 1)
    + burst(bytes([SOH, 1, 254]) + b"12345", crc=True, delay_steps=8) + data(1, b"12345")
    + burst(bytes([EOT])),
    "noise-before-soh": bytes([0]) + burst(b"\x15\x06garbage" * 8) + sizing(b"N.TXT", 1, 1)
    + data(1, b"!") + burst(bytes([EOT])),
}


def transmit_dialogue(length=10, lines=3, options=0, replies=None):
    """The terminal's side of a good transmit: NAK at the start, then ACK for the sizing
    packet, each line and the termination."""
    out = bytes([length, lines, options]) + burst(bytes([NAK]))
    for reply in replies if replies is not None else [ACK] * (lines + 2):
        out += burst(bytes([reply]) if isinstance(reply, int) else reply)
    return out


TRANSMIT = {
    "good-three-lines": transmit_dialogue(),
    "good-record-length-0": transmit_dialogue(length=0, lines=5),
    "good-255-lines": transmit_dialogue(length=3, lines=255),
    "naks-then-acks": transmit_dialogue(replies=[NAK, ACK, NAK, NAK, ACK, ACK, ACK, ACK]),
    "noise-and-late-ack": transmit_dialogue(
        replies=[b"\x01\x02\x03" + bytes([ACK]), ACK, b"junk", ACK, ACK, ACK, ACK]),
    "silence-then-ack": transmit_dialogue(replies=[b"", ACK, ACK, ACK, ACK, ACK]),
    "esc-at-start": transmit_dialogue(options=0x80),
    "no-nak": bytes([10, 3, 0]) + burst(b"hello"),
}


def write(directory, inputs):
    os.makedirs(directory, exist_ok=True)
    for name, content in inputs.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)


if __name__ == "__main__":
    write(os.path.join(CORPUS, "receive"), RECEIVE)
    write(os.path.join(CORPUS, "transmit"), TRANSMIT)

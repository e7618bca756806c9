"""The fault soak's files must come back byte for byte on a clean line: each direction's
reader cuts them into exactly the records written, and they carry the bytes the protocol
gives a meaning to wherever the direction allows them. A file that the reader cut
otherwise would show as a wrong file that the protocol did not make."""

import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from benchlib.records import PROTOCOL_BYTES, varied_record_file  # noqa: E402


def terminal_lines(content):
    """paxterm send's reading of its file: lines end at LF, a CR before it is not part of
    the line."""
    lines = content.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return [line[:-1] if line.endswith(b"\r") else line for line in lines]


def computer_lines(content):
    """PAXLNK TRANSMIT's reading of its file: lines end at CR LF."""
    lines = content.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


READERS = {"RECEIVE": terminal_lines, "TRANSMIT": computer_lines}
ALLOWED = {"RECEIVE": set(PROTOCOL_BYTES) - {0x0A}, "TRANSMIT": set(PROTOCOL_BYTES)}


class VariedRecordsTest(unittest.TestCase):
    def test_each_reader_gets_the_records_written(self):
        with tempfile.TemporaryDirectory() as scratch:
            for direction, reader in READERS.items():
                for length in (1, 2, 80, 128, 255):
                    for seed in (1, 2, 3):
                        with self.subTest(direction=direction, length=length, seed=seed):
                            path = os.path.join(scratch, "file")
                            varied_record_file(path, 300, length, seed, direction)
                            with open(path, "rb") as f:
                                content = f.read()
                            lines = reader(content)
                            self.assertEqual(len(lines), 300)
                            self.assertEqual({len(line) for line in lines}, {length})
                            self.assertEqual(b"".join(line + b"\r\n" for line in lines),
                                             content)
                            if length >= 80:
                                self.assertLessEqual(ALLOWED[direction], set(b"".join(lines)))

    def test_the_same_arguments_make_the_same_file(self):
        with tempfile.TemporaryDirectory() as scratch:
            contents = []
            for name in ("a", "b"):
                path = os.path.join(scratch, name)
                varied_record_file(path, 50, 80, 7, "TRANSMIT")
                with open(path, "rb") as f:
                    contents.append(f.read())
            self.assertEqual(contents[0], contents[1])


if __name__ == "__main__":
    unittest.main()

"""The fault soak's verdict on one transfer, from planted files and what each side said: the
instrument must call a success with a record missing a wrong file, whichever side claimed
it, and must catch a count on stderr or a kept file that the files belie."""

import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from benchlib import soak_check  # noqa: E402
from benchlib.transfer import FILE_NAME  # noqa: E402

LENGTH = 3
RECORDS = [b"\x01\x04\x06", b"\x15\xff\x00", b"abc", b"\x04\x04\x04"]


def records(*indexes):
    return b"".join(RECORDS[i] + b"\r\n" for i in indexes)


WHOLE = records(0, 1, 2, 3)


class PlantedTransfer:
    """What soak_check reads of a transfer: its plan, source, both directories and PAXLNK's
    stderr."""

    def __init__(self, root, direction, stderr):
        self.dir = root
        self.plan = type("Plan", (), dict(direction=direction, length=LENGTH,
                                          records=len(RECORDS)))()
        self.source = os.path.join(root, "source.txt")
        self.computer_dir = os.path.join(root, "computer")
        self.terminal_dir = os.path.join(root, "terminal")
        os.mkdir(self.computer_dir)
        os.mkdir(self.terminal_dir)
        with open(self.source, "wb") as f:
            f.write(WHOLE)
        self.stderr = stderr

    def plant(self, side, name, content):
        with open(os.path.join(getattr(self, side + "_dir"), name), "wb") as f:
            f.write(content)

    def contents(self, name):
        assert name == "paxlnk.err"
        return self.stderr


R, T = "RECEIVE", "TRANSMIT"
PART = FILE_NAME + ".part"

# direction, PAXLNK's exit, paxterm's exit, cut, PAXLNK's stderr, files planted as
# (side, name, content), then the outcome, whether it is a wrong file, and the kinds of
# finding expected.
CASES = [
    ("received whole", R, 0, 0, False, "", [("computer", FILE_NAME, WHOLE)],
     soak_check.COMPLETED, False, []),
    ("sent whole", T, 0, 0, False, "", [("terminal", FILE_NAME, WHOLE)],
     soak_check.COMPLETED, False, []),
    ("sent, success with the last record missing", T, 0, 0, False, "",
     [("terminal", FILE_NAME, records(0, 1, 2))], soak_check.COMPLETED, True, ["WRONG FILE"]),
    # The terminal took a damaged byte for its end: PAXLNK failed and said so; noted only.
    ("the terminal's success on a failed send, a record missing", T, 2, 0, False,
     "transmit failed in the data stage: x; 3 records acknowledged by the terminal\n",
     [("terminal", FILE_NAME, records(0, 1, 2))], soak_check.FAILED, False, []),
    ("received, success with a record doubled", R, 0, 0, False, "",
     [("computer", FILE_NAME, records(0, 1, 1, 2, 3))], soak_check.COMPLETED, True,
     ["WRONG FILE"]),
    ("the terminal's success, the computer's part file short", R, 2, 0, False,
     "receive failed in termination: x; 3 records received are in DATA.TXT.part\n",
     [("computer", PART, records(0, 1, 2))], soak_check.FAILED, True, ["WRONG FILE"]),
    ("failed send, one record more stored than acknowledged (its ACK lost)", T, 2, 1, False,
     "transmit failed in the data stage: x; 2 records acknowledged by the terminal\n",
     [("terminal", FILE_NAME, records(0, 1, 2))], soak_check.FAILED, False, []),
    ("failed send, one record more acknowledged than stored", T, 2, 1, False,
     "transmit failed in the data stage: x; 3 records acknowledged by the terminal\n",
     [("terminal", FILE_NAME, records(0, 1))], soak_check.FAILED, False, ["count line"]),
    ("failed receive, the part file as stderr says", R, 2, 1, False,
     "receive failed in the data stage: x; 2 records received are in DATA.TXT.part\n",
     [("computer", PART, records(0, 1))], soak_check.FAILED, False, []),
    ("failed receive, stderr counts a record the part file lacks", R, 2, 1, False,
     "receive failed in the data stage: x; 3 records received are in DATA.TXT.part\n",
     [("computer", PART, records(0, 1))], soak_check.FAILED, False, ["count line"]),
    ("failed receive that left the file under its final name", R, 2, 1, False,
     "receive failed in the data stage: x; 2 records received are in DATA.TXT.part\n",
     [("computer", FILE_NAME, records(0, 1))], soak_check.FAILED, False, ["count line"]),
    ("failed receive, a wrong record kept", R, 2, 1, False,
     "receive failed in the data stage: x; 2 records received are in DATA.TXT.part\n",
     [("computer", PART, records(0, 2))], soak_check.FAILED, False, ["kept file"]),
    ("completed receive that left its part file", R, 0, 0, False, "",
     [("computer", FILE_NAME, WHOLE), ("computer", PART, b"")], soak_check.COMPLETED, False,
     ["part file"]),
    ("a crash", T, 139, 1, False, "", [("terminal", FILE_NAME, records(0))], soak_check.FAILED,
     False, ["exit status"]),
    ("cut at its time allowed", R, 143, 1, True,
     "receive stopped by SIGTERM in the data stage; 1 record received is in DATA.TXT.part\n",
     [("computer", PART, records(0))], soak_check.CUT, False, []),
]


class VerdictTest(unittest.TestCase):
    def test_cases(self):
        for (name, direction, computer, terminal, cut, stderr, planted, outcome, wrong,
             kinds) in CASES:
            with self.subTest(name):
                root = tempfile.mkdtemp(prefix="paxlnk-verdict-")
                try:
                    transfer = PlantedTransfer(root, direction, stderr)
                    for side, file_name, content in planted:
                        transfer.plant(side, file_name, content)
                    verdict = soak_check.judge(transfer, computer, terminal, cut, 1.0)
                finally:
                    shutil.rmtree(root)
                self.assertEqual(verdict.outcome, outcome)
                self.assertEqual(verdict.wrong_file, wrong)
                self.assertEqual(sorted(p.split(":")[0] for p in verdict.problems), kinds,
                                 verdict.problems)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""The cradles' udev rules, read as udev(7) reads them and run against modelled device events.

`udevadm verify` (systemd 254 and later) checks the syntax where it exists. Everywhere, this
test parses the file strictly (known keys, the operators each key takes, quoted values, labels
that exist) and plays the events of a USB adapter through the rules: which sysfs attributes
are written, which properties are set, which /dev links are made. A rule that matches where
it should assign (== for =), a mistyped key or attribute, a GOTO that skips a cradle, all
change an outcome here.

Usage: udev_rules_test.py RULES_FILE
"""
import fnmatch
import re
import shutil
import subprocess
import sys
import unittest

RULES_FILE = None

# The keys udev knows, with what they take: "match" keys take == and !=, "assign" keys
# = += -= :=, "both" either; attr says whether the key takes {attribute}.
KEYS = {
    "ACTION": ("match", "no"), "DEVPATH": ("match", "no"), "KERNEL": ("match", "no"),
    "KERNELS": ("match", "no"), "SUBSYSTEM": ("match", "no"), "SUBSYSTEMS": ("match", "no"),
    "DRIVER": ("match", "no"), "DRIVERS": ("match", "no"), "ATTRS": ("match", "yes"),
    "TAGS": ("match", "no"), "TEST": ("match", "maybe"), "PROGRAM": ("match", "no"),
    "RESULT": ("match", "no"), "CONST": ("match", "yes"), "NAME": ("both", "no"),
    "SYMLINK": ("both", "no"), "ENV": ("both", "yes"), "TAG": ("both", "no"),
    "ATTR": ("both", "yes"), "SYSCTL": ("both", "yes"), "IMPORT": ("import", "yes"),
    "OWNER": ("assign", "no"), "GROUP": ("assign", "no"), "MODE": ("assign", "no"),
    "SECLABEL": ("assign", "yes"), "RUN": ("assign", "maybe"), "OPTIONS": ("assign", "no"),
    "LABEL": ("label", "no"), "GOTO": ("label", "no"),
}
OPERATORS = {
    "match": {"==", "!="}, "assign": {"=", "+=", "-=", ":="}, "label": {"="},
    "both": {"==", "!=", "=", "+=", "-=", ":="}, "import": {"==", "!=", "=", "+=", ":="},
}
TOKEN = re.compile(r'\s*([A-Z]+)(?:\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*(?:[ei]{0,2})"((?:[^"\\]|\\.)*)"\s*')
# The substitutions the model expands; udev knows more, and a rule using them fails here
# loudly rather than passing unexamined.
SUBSTITUTION = re.compile(r"\$(env|attr)\{([^}]+)\}")
MODELLED_MATCHES = {"ACTION", "SUBSYSTEM", "KERNEL", "DRIVER", "ENV", "ATTR", "SUBSYSTEMS",
                    "KERNELS", "DRIVERS", "ATTRS", "IMPORT"}


class Token:
    def __init__(self, key, attr, op, value):
        self.key, self.attr, self.op, self.value = key, attr, op, value

    def is_match(self):
        return self.op in ("==", "!=") or self.key == "IMPORT"


def parse(text):
    """The rules as lists of tokens; raises ValueError, with the line, on what udev rejects."""
    rules, pending = [], ""
    for number, raw in enumerate(text.splitlines(), 1):
        line = pending + raw.strip()
        pending = ""
        if line.endswith("\\"):
            pending = line[:-1]
            continue
        if not line or line.startswith("#"):
            continue
        tokens, rest = [], line
        while rest:
            found = TOKEN.match(rest)
            if not found:
                raise ValueError(f"line {number}: cannot read {rest!r}")
            key, attr, op, value = found.groups()
            if key not in KEYS:
                raise ValueError(f"line {number}: unknown key {key}")
            kind, takes_attr = KEYS[key]
            if op not in OPERATORS[kind]:
                raise ValueError(f"line {number}: {key} does not take {op}")
            if (takes_attr == "yes" and attr is None) or (takes_attr == "no" and attr is not None):
                raise ValueError(f"line {number}: {key} {'needs' if attr is None else 'takes no'} attribute")
            tokens.append(Token(key, attr, op, value))
            rest = rest[found.end():]
            if rest:
                if not rest.startswith(","):
                    raise ValueError(f"line {number}: tokens must be separated by commas: {rest!r}")
                rest = rest[1:]
        rules.append((number, tokens))
    labels = {}
    for index, (number, tokens) in enumerate(rules):
        for token in tokens:
            if token.key == "LABEL":
                labels[token.value] = index
    for index, (number, tokens) in enumerate(rules):
        for token in tokens:
            if token.key == "GOTO" and labels.get(token.value, -1) <= index:
                raise ValueError(f"line {number}: GOTO {token.value} has no LABEL after it")
    return rules, labels


class Device:
    """One sysfs device: the event's own or one of its parents."""

    def __init__(self, subsystem, kernel, driver="", attrs=None, path_tag=None):
        self.subsystem, self.kernel, self.driver = subsystem, kernel, driver
        self.attrs, self.path_tag = attrs or {}, path_tag


def matches(pattern, value):
    return any(fnmatch.fnmatchcase(value, alternative) for alternative in pattern.split("|"))


def compare(token, value, absent_fails=False):
    """A match token against its value. An absent property compares as ""; an absent sysfs
    attribute fails both == and !=, as udev cannot read it."""
    if value is None and absent_fails:
        return False
    hit = matches(token.value, value if value is not None else "")
    return hit if token.op == "==" else not hit


def run_event(rules, labels, action, chain):
    """Plays one event of chain[0] (its parents after it) through the rules: the properties
    stored for the device, its /dev links and the sysfs attributes written."""
    device = chain[0]
    properties, links, written = {}, [], {}

    def expand(value, parent):
        def one(found):
            kind, name = found.groups()
            if kind == "env":
                return properties.get(name, "")
            for holder in (device, parent):
                if holder is not None and name in holder.attrs:
                    return holder.attrs[name]
            return ""
        if re.search(r"[$%]", SUBSTITUTION.sub("", value)):
            raise ValueError(f"substitution the model does not know in {value!r}")
        return SUBSTITUTION.sub(one, value)

    index = 0
    while index < len(rules):
        number, tokens = rules[index]
        index += 1
        own = {"ACTION": action, "SUBSYSTEM": device.subsystem, "KERNEL": device.kernel,
               "DRIVER": device.driver}
        for token in tokens:
            if token.is_match() and token.key not in MODELLED_MATCHES:
                raise ValueError(f"line {number}: the model does not match {token.key}")
        plain = [t for t in tokens if t.is_match() and t.key in own]
        if not all(compare(t, own[t.key]) for t in plain):
            continue
        if not all(compare(t, properties.get(t.attr)) for t in tokens if t.key == "ENV" and t.is_match()):
            continue
        if not all(compare(t, device.attrs.get(t.attr), absent_fails=True)
                   for t in tokens if t.key == "ATTR" and t.is_match()):
            continue
        # The parent keys must all match one device, the event's own or a parent.
        family = [t for t in tokens if t.key in ("SUBSYSTEMS", "KERNELS", "DRIVERS", "ATTRS")]
        parent = None
        if family:
            def fits(candidate):
                value = {"SUBSYSTEMS": candidate.subsystem, "KERNELS": candidate.kernel,
                         "DRIVERS": candidate.driver}
                return all(compare(t, candidate.attrs.get(t.attr), absent_fails=True) if t.key == "ATTRS"
                           else compare(t, value[t.key]) for t in family)
            parent = next((candidate for candidate in chain if fits(candidate)), None)
            if parent is None:
                continue
        for token in tokens:
            if token.key == "IMPORT":
                if token.attr != "builtin" or token.value != "path_id":
                    raise ValueError(f"line {number}: the model knows only IMPORT{{builtin}}=\"path_id\"")
                if device.path_tag:
                    properties["ID_PATH_TAG"] = device.path_tag
            elif not token.is_match() and token.key not in ("ENV", "SYMLINK", "ATTR", "GOTO", "LABEL"):
                raise ValueError(f"line {number}: the model does not apply {token.key}")
        for token in (t for t in tokens if t.key == "ENV" and not t.is_match()):
            properties[token.attr] = expand(token.value, parent)
        for token in (t for t in tokens if t.key == "SYMLINK" and not t.is_match()):
            if token.op == "=":
                links.clear()
            links.extend(expand(token.value, parent).split())
        for token in (t for t in tokens if t.key == "ATTR" and not t.is_match()):
            if token.attr not in device.attrs:
                raise ValueError(f"line {number}: {device.kernel} has no attribute {token.attr}")
            written[token.attr] = expand(token.value, parent)
        jump = next((t.value for t in tokens if t.key == "GOTO"), None)
        if jump is not None:
            index = labels[jump]
    stored = {key: value for key, value in properties.items() if not key.startswith(".")}
    return stored, links, written


def adapter(vendor, product, driver, port_number="0", latency=True):
    """The devices of a USB serial adapter in the socket usb-0:2, from its tty up."""
    tag = "pci-0000_00_14_0-usb-0_2_1_0"
    usb = Device("usb", "1-2", "usb", {"idVendor": vendor, "idProduct": product})
    interface = Device("usb", "1-2:1.0", driver)
    port_attrs = {"port_number": port_number}
    if latency:
        port_attrs["latency_timer"] = "16"
    port = Device("usb-serial", "ttyUSB0", driver, port_attrs)
    tty = Device("tty", "ttyUSB0", "", {"dev": "188:0"}, path_tag=tag)
    return {"tty": [tty, port, interface, usb], "usb-serial": [port, interface, usb],
            "usb": [usb]}


FTDI = adapter("0403", "6001", "ftdi_sio")
CRADLE_LINK = "paxlnk/cradle-pci-0000_00_14_0-usb-0_2_1_0"
IGNORED = {"ID_MM_DEVICE_IGNORE": "1", "PAXLNK_CRADLE": "1"}


class CradleRules(unittest.TestCase):
    def setUp(self):
        with open(RULES_FILE, encoding="utf-8") as file:
            self.text = file.read()
        self.rules, self.labels = parse(self.text)

    def outcome(self, devices, device, action="add", rules=None):
        rules, labels = rules or (self.rules, self.labels)
        stored, links, written = run_event(rules, labels, action, devices[device])
        stored.pop("ID_PATH_TAG", None)  # the path_id builtin's, not the rules'
        return stored, links, written

    def test_events_of_a_listed_and_an_unlisted_adapter(self):
        second_port = adapter("0403", "6001", "ftdi_sio", port_number="1")
        prolific = adapter("067b", "2303", "pl2303", latency=False)
        cases = [
            # what, devices, event device, action, (properties, links, attributes written)
            ("FTDI port: latency timer", FTDI, "usb-serial", "add", (IGNORED, [], {"latency_timer": "1"})),
            ("FTDI port bound later", FTDI, "usb-serial", "bind", (IGNORED, [], {"latency_timer": "1"})),
            ("FTDI tty: its cradle's name", FTDI, "tty", "add", (IGNORED, [CRADLE_LINK], {})),
            ("FTDI tty changed: the name stays", FTDI, "tty", "change", (IGNORED, [CRADLE_LINK], {})),
            ("FTDI USB device: ModemManager", FTDI, "usb", "add", (IGNORED, [], {})),
            ("FTDI tty removed", FTDI, "tty", "remove", ({}, [], {})),
            ("second port of an adapter", second_port, "tty", "add", (IGNORED, [CRADLE_LINK + "-port1"], {})),
            ("adapter not listed: tty", prolific, "tty", "add", ({}, [], {})),
            ("adapter not listed: port", prolific, "usb-serial", "add", ({}, [], {})),
        ]
        for what, devices, device, action, expected in cases:
            with self.subTest(what):
                stored, links, written = self.outcome(devices, device, action)
                self.assertEqual((stored, links, written), expected)

    def test_a_listed_line_uncommented_makes_that_adapter_a_cradle(self):
        # The commented lines are the ones a site enables: CP210x has no latency timer to set.
        enabled = self.text.replace('#ATTRS{idVendor}=="10c4"', 'ATTRS{idVendor}=="10c4"')
        self.assertNotEqual(enabled, self.text, "the CP210x example line is gone")
        rules = parse(enabled)
        cp210x = adapter("10c4", "ea60", "cp210x", latency=False)
        self.assertEqual(self.outcome(cp210x, "tty", rules=rules), (IGNORED, [CRADLE_LINK], {}))
        self.assertEqual(self.outcome(cp210x, "usb-serial", rules=rules), (IGNORED, [], {}))

    def test_the_parser_refuses_malformed_rules(self):
        # What udev refuses, and a missing comma, which udev(7) asks for between tokens.
        broken = [
            'ATTRS{idVendor}="0403", ENV{X}="1"',           # a parent key assigned
            'SUBSYSTEM=="tty", SYMLNK+="x"',                # unknown key
            'ENV="1"',                                      # ENV without its property
            'SUBSYSTEM=="tty" SYMLINK+="x"',                # no comma
            'SUBSYSTEM=="tty", GOTO="nowhere"',             # no such label
            'ACTION=="add", LABEL=="x"',                    # LABEL matched
        ]
        for line in broken:
            with self.subTest(line):
                with self.assertRaises(ValueError):
                    parse(line)

    def test_udevadm_verify_where_there_is_one(self):
        udevadm = shutil.which("udevadm")
        if not udevadm or subprocess.run([udevadm, "verify", "--help"], capture_output=True).returncode:
            self.skipTest("udevadm verify is not on this machine (systemd 254 and later have it)")
        result = subprocess.run([udevadm, "verify", "--resolve-names=never", RULES_FILE],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    RULES_FILE = sys.argv.pop(1)
    unittest.main(verbosity=2)

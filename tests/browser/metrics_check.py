#!/usr/bin/env python3
"""promtool check metrics finds nothing to complain about in /metrics, while a paxterm sends a
file to the station and after it has arrived."""

import argparse
import json
import shutil
import subprocess
import sys
import time

from station_web import Station, skip


def promtool_check(text):
    checked = subprocess.run(["promtool", "check", "metrics"], input=text.encode(),
                             capture_output=True, timeout=30)
    output = (checked.stdout + checked.stderr).decode()
    if checked.returncode != 0 or output.strip():
        raise AssertionError("promtool check metrics: %d\n%s\n---- metrics\n%s" %
                             (checked.returncode, output, text))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--paxlnk", required=True)
    parser.add_argument("--paxterm", required=True)
    parser.add_argument("--web", type=int, default=1)
    args = parser.parse_args()
    if not args.web:
        skip("paxlnk is built without its status page (no cpp-httplib)")
    if shutil.which("promtool") is None:
        skip("promtool is not installed (Debian's prometheus package; scripts/setup installs it)")

    station = Station(args.paxlnk, args.paxterm, 1)
    try:
        station.send(1, 2000, "METRICS.DAT", baud=115200)
        station.await_log(r"COM1 receiving METRICS\.DAT", 20)
        seen_receiving = False
        deadline = time.monotonic() + 20
        while not seen_receiving and time.monotonic() < deadline:
            text = station.get("/metrics")
            seen_receiving = 'paxlnk_station_ports{state="receiving"} 1\n' in text
            if not seen_receiving:
                time.sleep(0.05)
        if not seen_receiving:
            raise AssertionError("/metrics never showed the port receiving")
        promtool_check(text)
        station.await_log(r"COM1 received METRICS\.DAT", 60)
        deadline = time.monotonic() + 5
        while "paxlnk_station_arrivals_total 1\n" not in text and time.monotonic() < deadline:
            time.sleep(0.05)
            text = station.get("/metrics")
        for sample in ("paxlnk_station_arrivals_total 1\n",
                       "paxlnk_station_records_received_total 2000\n",
                       'paxlnk_station_transfer_seconds_count{direction="receive"} 1\n'):
            if sample not in text:
                raise AssertionError("no %r in /metrics:\n%s" % (sample, text))
        promtool_check(text)
        print("promtool check metrics: clean during the transfer and after it")
    except BaseException:
        station.stop()
        print(station.diagnostics())
        station.remove()
        raise
    station.stop()
    station.remove()


if __name__ == "__main__":
    main()

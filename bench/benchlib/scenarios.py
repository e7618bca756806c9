"""The benchmark's scenarios: each runs its transfers and gives table rows, with the targets
it is held to."""

import os
import re
import subprocess
import time

from benchlib import processes, site, station, transfer, waiting
from benchlib.records import record_file
from benchlib.table import Row

BOTH = ("RECEIVE", "TRANSMIT")


def _take_usage(row, usage):
    """The computer's CPU, memory, calls and sleeps, where they were measured."""
    if usage is None:
        return
    row.cpu_seconds = usage.cpu_seconds
    row.rss_kib = usage.peak_rss_kib
    row.read_write_calls = usage.read_calls + usage.write_calls
    row.sleeps = usage.sleeps


def _row(outcome, scenario=None):
    plan = outcome.plan
    row = Row(scenario or plan.scenario, plan.direction, plan.records, plan.length)
    row.line_bytes = transfer.line_bytes(plan.records, plan.length)
    row.wall_seconds = outcome.wall_seconds
    row.limit_seconds = plan.limit_seconds()
    summary = outcome.terminal_summary
    if summary:
        row.retries = int(summary["retries"])
        if plan.baud > 0:
            row.turnaround_us = (float(summary["median"]) * 1e3, float(summary["p99"]) * 1e3)
    _take_usage(row, outcome.usage)
    row.screen_bytes = outcome.screen_bytes
    row.problems = list(outcome.problems)
    row.diagnostics = getattr(outcome, "diagnostics", "")
    row.notes = list(outcome.notes)
    return row


def _miss_if(row, failed, text):
    if failed:
        row.misses.append(text)


class Context:
    def __init__(self, binaries, settings, scratch_root=None):
        self.binaries = binaries
        self.settings = settings
        self.scratch_root = scratch_root

    def run(self, plans):
        return transfer.run_together(self.binaries, plans, self.scratch_root)


def floor(ctx):
    """The same exchange done by the least code that can do it (bench/floor): what the
    pseudo-terminal and the scheduler cost on this machine, under every PAXLNK figure."""
    s = ctx.settings
    rows = []
    length = 80
    gap_us = (length + 6) * 10.0 / s.baud * 1e6  # one packet and its ACK
    for name, count, gap in (("0 floor: C loop, paced %d" % s.baud, s.paced_records, gap_us),
                             ("0 floor: C loop, unpaced", s.unpaced_records, 0)):
        row = Row(name, "-", count, length)
        if not os.access(ctx.binaries.floor, os.X_OK):
            row.problems.append("not built: " + ctx.binaries.floor)
            rows.append(row)
            continue
        result = subprocess.run([ctx.binaries.floor, str(count), "%.1f" % gap, str(length + 5)],
                                stdout=subprocess.PIPE, text=True)
        match = re.search(r"median ([\d.]+) us p99 ([\d.]+) us, responder CPU ([\d.]+) us",
                          result.stdout)
        if result.returncode != 0 or not match:
            row.problems.append("pty_round_trip failed")
        else:
            row.turnaround_us = (float(match.group(1)), float(match.group(2)))
            row.cpu_seconds = float(match.group(3)) * count / 1e6
        rows.append(row)
    return rows


# How the computer's port hands over what the terminal sends, as paxterm models it: the key
# for --line-models, the name the table shows and paxterm's options. The first, a burst at
# once, is the pseudo-terminal's own way and the measure for the others.
LINE_MODELS = [("packet", "", ()), ("byte", "--pace byte", ("--pace", "byte")),
               ("fifo14", "--fifo 14", ("--fifo", "14")),
               ("adapter16", "--adapter-latency 16", ("--adapter-latency", "16")),
               ("adapter1", "--adapter-latency 1", ("--adapter-latency", "1"))]


def paced(ctx, min_efficiency=0.99, max_median_us=50.0, max_cpu_growth=1.5,
          max_turnaround_over_floor=1.2):
    """PAXLNK on a paced line under each line model, beside the null computer on the same
    model. Packet at once: held to the efficiency and turnaround targets. Every model: the
    turnaround median within max_turnaround_over_floor of the null computer's; byte by byte:
    CPU per record within max_cpu_growth of the packet-at-once figure."""
    s = ctx.settings
    rows = []
    packet_cpu = {}
    chosen = [key for key in s.line_models.split(",") if key]
    for key, model_name, model in LINE_MODELS:
        if chosen and key not in chosen:
            continue
        label = ("%d %s" % (s.baud, model_name)).strip()
        floors = {}
        if os.access(ctx.binaries.null_computer, os.X_OK):
            for direction in BOTH:
                plan = transfer.Plan("1 floor: null computer, paced " + label, direction,
                                     s.paced_records, baud=s.baud, null_computer=True,
                                     line_model=model)
                row = _row(ctx.run([plan])[0])
                floors[direction] = row
                rows.append(row)
        for direction in BOTH:  # one at a time: nothing else on the machine disturbs the timing
            plan = transfer.Plan("1 paced " + label, direction, s.paced_records, baud=s.baud,
                                 line_model=model)
            row = _row(ctx.run([plan])[0])
            per_record = row.cpu_per_record_us()
            if not model:
                efficiency = row.efficiency()
                _miss_if(row, efficiency is not None and efficiency < min_efficiency,
                         "eff < %.2f" % min_efficiency)
                _miss_if(row, row.turnaround_us is not None and
                         row.turnaround_us[0] > max_median_us, "median > %.0f µs" % max_median_us)
                packet_cpu[direction] = per_record
            elif model == ("--pace", "byte") and per_record and packet_cpu.get(direction):
                growth = per_record / packet_cpu[direction]
                _miss_if(row, growth > max_cpu_growth, "CPU x%.2f of packet at once" % growth)
            floor_row = floors.get(direction)
            if row.turnaround_us and floor_row is not None and floor_row.turnaround_us:
                ratio = row.turnaround_us[0] / floor_row.turnaround_us[0]
                _miss_if(row, ratio > max_turnaround_over_floor, "median x%.2f of floor" % ratio)
            rows.append(row)
    return rows


def unpaced(ctx):
    s = ctx.settings
    rows = []
    for direction in BOTH:
        plan = transfer.Plan("2 unpaced", direction, s.unpaced_records)
        row = _row(ctx.run([plan])[0])
        per_record = row.cpu_per_record_us()
        _miss_if(row, per_record is not None and per_record > 10.0, "CPU > 10 µs/rec")
        rows.append(row)
    return rows


def waiting_for_terminal(ctx):
    s = ctx.settings
    rows = []
    for outcome in waiting.measure_waiting(ctx.binaries, BOTH, s.wait_seconds, ctx.scratch_root):
        row = Row("3 waiting: whole run", outcome.direction)
        row.wall_seconds = outcome.wall_seconds
        row.cpu_seconds = outcome.usage.cpu_seconds
        row.rss_kib = outcome.usage.peak_rss_kib
        row.screen_bytes = outcome.screen_bytes
        row.problems = list(outcome.problems)
        _miss_if(row, row.cpu_seconds / row.wall_seconds > 0.0002, "CPU/wall > 0.0002")
        rows.append(row)
        if outcome.settled_cpu_seconds is not None:
            settled = Row("3 waiting: after 1st 1.5 s", outcome.direction)
            settled.wall_seconds = outcome.settled_seconds
            settled.cpu_seconds = outcome.settled_cpu_seconds
            _miss_if(settled, settled.cpu_seconds / settled.wall_seconds > 0.0002,
                     "CPU/wall > 0.0002")
            rows.append(settled)
    # What a whole run of `sleep` costs the same way: the start of any process on this machine.
    began = time.monotonic()
    sleeper = processes.Child(["sleep", "%g" % s.wait_seconds], cwd="/")
    usage = sleeper.finish(s.wait_seconds + 10)
    row = Row("3 floor: sleep, whole run", "-")
    row.wall_seconds = time.monotonic() - began
    row.cpu_seconds = usage.cpu_seconds
    rows.append(row)
    return rows


def many_ports(ctx, min_efficiency=0.98):
    s = ctx.settings
    plans = [transfer.Plan("4 ports %dx on %s CPUs" % (s.ports, s.ports_cores or "all"),
                           BOTH[i % 2], s.ports_records, baud=s.baud, seed=100 + i)
             for i in range(s.ports)]
    cpus = None
    if s.ports_cores and len(os.sched_getaffinity(0)) > s.ports_cores:
        cpus = set(sorted(os.sched_getaffinity(0))[:s.ports_cores])
    saved = os.sched_getaffinity(0)
    try:
        if cpus:
            os.sched_setaffinity(0, cpus)  # the programs inherit it; the table counts both
        outcomes = transfer.run_together(ctx.binaries, plans, ctx.scratch_root)
    finally:
        os.sched_setaffinity(0, saved)
    rows = []
    for outcome in outcomes:
        row = _row(outcome)
        efficiency = row.efficiency()
        _miss_if(row, efficiency is not None and efficiency <= min_efficiency,
                 "eff <= %.2f" % min_efficiency)
        rows.append(row)
    return rows


def scale(ctx, rss_slack_kib=512, time_growth=1.25):
    s = ctx.settings
    rows = []
    for direction in BOTH:
        small, large = None, None
        for count in (s.scale_small, s.scale_large):
            source = os.path.join(ctx.scratch_root or "/tmp", "paxlnk-bench-scale-%d.txt" % count)
            if not os.path.exists(source):
                record_file(source, count, 80, seed=7)
            plan = transfer.Plan("5 scale", direction, count, source=source, seed=7)
            row = _row(ctx.run([plan])[0])
            rows.append(row)
            if count == s.scale_small:
                small = row
            else:
                large = row
        if small.rss_kib and large.rss_kib:
            _miss_if(large, large.rss_kib - small.rss_kib > rss_slack_kib,
                     "RSS +%d KiB over %s records" % (large.rss_kib - small.rss_kib,
                                                      "{:,}".format(small.records)))
        if small.wall_seconds and large.wall_seconds:
            ratio = (large.wall_seconds / large.records) / (small.wall_seconds / small.records)
            _miss_if(large, ratio > time_growth, "time/rec x%.2f" % ratio)
    return rows


def station_cradles(ctx, min_efficiency_share=0.95, max_cpu_share=1.2, max_idle_per_port=1e-4):
    """A station serving s.station_cradles cradles at once at s.baud, each sending
    s.station_records records of 80 bytes, on each line model of its row; beside it, in the
    same run, a single RECEIVE on the same model. Held to: every transfer's efficiency at least
    min_efficiency_share of the single's, the station's CPU per record at most max_cpu_share of
    the single's. Then the station offering itself on as many silent lines: CPU per port at
    most max_idle_per_port of a core. With s.station_cores, the station (and the single
    RECEIVE) runs on that many CPUs; the terminals stand for devices of their own and run
    where they may. The terminals' own CPU is shown on a row of its own: on a machine this
    size, paxterm pacing 32 lines byte by byte is the heavier side."""
    s = ctx.settings
    cores = sorted(os.sched_getaffinity(0))[:s.station_cores] if s.station_cores else None
    where = " (station on %d CPUs)" % len(cores) if cores else ""
    rows = []
    for model_name, model in (("--pace packet", ()), ("--pace byte", ("--pace", "byte"))):
        label = "%d %s%s" % (s.baud, model_name, where)
        plan = transfer.Plan("7 station: RECEIVE alone, " + label, "RECEIVE", s.station_records,
                             baud=s.baud, line_model=model)
        saved = os.sched_getaffinity(0)
        try:
            if cores:
                os.sched_setaffinity(0, set(cores))  # the single's programs inherit it
            single = _row(ctx.run([plan])[0])
        finally:
            os.sched_setaffinity(0, saved)
        rows.append(single)
        outcome = station.run_cradles(ctx.binaries, s.station_cradles, s.station_records, 80,
                                      s.baud, model, ctx.scratch_root, station_cpus=cores)
        total = s.station_cradles * s.station_records
        times = sorted(outcome.transfer_seconds)
        for which, seconds in (("the slowest", times[-1] if times else None),
                               ("the median", times[len(times) // 2] if times else None)):
            row = Row("7 station: %d cradles, %s, %s" % (s.station_cradles, which, label),
                      "RECEIVE", total if which == "the slowest" else s.station_records, 80)
            row.line_bytes = transfer.line_bytes(s.station_records, 80)
            row.limit_seconds = plan.limit_seconds()
            row.wall_seconds = seconds
            if which == "the slowest":
                row.retries = outcome.retries
                _take_usage(row, outcome.usage)
                row.problems = list(outcome.problems)
                single_cpu, cpu = single.cpu_per_record_us(), row.cpu_per_record_us()
                if single_cpu and cpu:
                    _miss_if(row, cpu / single_cpu > max_cpu_share,
                             "CPU x%.2f of alone" % (cpu / single_cpu))
            single_efficiency, efficiency = single.efficiency(), row.efficiency()
            if which == "the slowest" and single_efficiency and efficiency:
                share = efficiency / single_efficiency
                _miss_if(row, share < min_efficiency_share, "eff x%.3f of alone" % share)
            rows.append(row)
        terminals = Row("7 station: the %d terminals (paxterm), %s" % (s.station_cradles, label),
                        "send", total, 80)
        terminals.cpu_seconds = outcome.terminals_cpu_seconds
        terminals.wall_seconds = times[-1] if times else None
        rows.append(terminals)
        # The same terminals against the least code that can answer them, one process each:
        # what the line and the terminals themselves leave on this machine, under the station.
        if os.access(ctx.binaries.null_computer, os.X_OK):
            floors = [_row(o) for o in ctx.run([
                transfer.Plan("floor", "RECEIVE", s.station_records, baud=s.baud,
                              null_computer=True, line_model=model, seed=500 + port)
                for port in range(s.station_cradles)])]
            slowest = min(floors, key=lambda r: r.efficiency() or 0.0)
            slowest.scenario = "7 station floor: %d null computers, the slowest, %s" % (
                s.station_cradles, label)
            rows.append(slowest)
    rows += _station_polled(ctx, cores, where)
    cpu, wall, problems = station.measure_idle(ctx.binaries, s.station_cradles, s.wait_seconds,
                                               ctx.scratch_root, station_cpus=cores)
    per_port = cpu / wall / s.station_cradles if cpu is not None else None
    idle = Row("7 station: %d ports waiting%s, CPU/wall per port %s" %
               (s.station_cradles, where, "-" if per_port is None else "%.1e" % per_port), "-")
    idle.wall_seconds = wall
    idle.cpu_seconds = cpu
    idle.problems = problems
    _miss_if(idle, per_port is not None and per_port > max_idle_per_port,
             "idle > %.0e per port" % max_idle_per_port)
    rows.append(idle)
    return rows


POLLED_CRADLES = 8
POLLERS = 200
POLLS_PER_SECOND = 10


def _station_polled(ctx, cores, where, min_time_ratio=0.98):
    """POLLED_CRADLES cradles at s.baud --pace packet, without and then with POLLERS clients
    asking the station's status server for /api/status POLLS_PER_SECOND times a second each.
    Held to: each port's transfer with the clients takes at most 1/min_time_ratio of its time
    without them (time without / time with at least min_time_ratio)."""
    s = ctx.settings
    if not os.access(ctx.binaries.status_poller, os.X_OK):
        return []
    label = "%d --pace packet%s" % (s.baud, where)
    runs = []
    for pollers in (0, POLLERS):
        runs.append(station.run_cradles(ctx.binaries, POLLED_CRADLES, s.station_records, 80,
                                        s.baud, (), ctx.scratch_root, station_cpus=cores,
                                        pollers=pollers, polls_per_second=POLLS_PER_SECOND))
    rows = []
    for pollers, outcome in zip((0, POLLERS), runs):
        with_whom = ("" if not pollers else " and %d clients polling /api/status %d/s" %
                     (pollers, POLLS_PER_SECOND))
        row = Row("7 station: %d cradles%s, the slowest, %s" % (POLLED_CRADLES, with_whom, label),
                  "RECEIVE", POLLED_CRADLES * s.station_records, 80)
        row.line_bytes = transfer.line_bytes(s.station_records, 80)
        row.limit_seconds = transfer.Plan("polled", "RECEIVE", s.station_records,
                                          baud=s.baud).limit_seconds()
        times = sorted(outcome.transfer_seconds)
        row.wall_seconds = times[-1] if times else None
        row.retries = outcome.retries
        _take_usage(row, outcome.usage)
        row.problems = list(outcome.problems)
        if pollers:
            alone = runs[0].port_seconds
            ratios = [alone[port] / seconds for port, seconds in outcome.port_seconds.items()
                      if port in alone and seconds > 0]
            if ratios:
                worst = min(ratios)
                row.scenario += ", worst port's time ratio %.3f" % worst
                _miss_if(row, worst < min_time_ratio, "time ratio %.3f < %.2f" %
                         (worst, min_time_ratio))
            if outcome.pollers:
                row.scenario += " (" + outcome.pollers + ")"
        rows.append(row)
    return rows


def site_store(ctx, min_time_share=0.99):
    """s.site_stations stations of s.site_cradles cradles each on one machine, every terminal
    sending s.site_records records of 80 bytes at s.baud (--pace packet), twice: without a
    store, then with all stations delivering to one PostgreSQL store (fsync on, commit
    timestamps on). Held to: each cradle's transfer with the store within min_time_share of
    its time without (without / with, the worst cradle). Figures: the slowest transfer of each
    run, the delivery latency (the inbox file's last write, just before its sync, to its row's
    commit) median and p99, and the store's intake at the end: the stations started with
    s.site_drain_arrivals arrivals of 160 KiB each in their spools, all delivering at once."""
    s = ctx.settings
    rows = []
    if site.postgres_bin() is None:
        row = Row("8 site: %d stations x %d cradles" % (s.site_stations, s.site_cradles), "-")
        row.problems.append("PostgreSQL is not installed (scripts/setup installs it)")
        return [row]
    cluster = site.Cluster(ctx.scratch_root)
    try:
        label = "%d stations x %d cradles, %d --pace packet" % (s.site_stations, s.site_cradles,
                                                                 s.baud)
        limit = transfer.line_bytes(s.site_records, 80) * 10.0 / s.baud
        runs = {}
        for mode, conninfo in (("without a store", None), ("with one store", cluster.conninfo)):
            outcome = site.run_site(ctx.binaries, s.site_stations, s.site_cradles,
                                    s.site_records, 80, s.baud, (), ctx.scratch_root,
                                    conninfo=conninfo)
            if conninfo:
                site.await_rows(cluster, s.site_stations * s.site_cradles, 120)
            site.finish_site(outcome, s.site_cradles)
            runs[mode] = outcome
            times = sorted(outcome.transfer_seconds.values())
            row = Row("8 site: %s, the slowest, %s" % (label, mode), "RECEIVE",
                      s.site_records, 80)
            row.line_bytes = transfer.line_bytes(s.site_records, 80)
            row.limit_seconds = limit
            row.wall_seconds = times[-1] if times else None
            row.problems = list(outcome.problems)
            rows.append(row)
        without, with_store = runs["without a store"], runs["with one store"]
        shares = [without.transfer_seconds[key] / with_store.transfer_seconds[key]
                  for key in with_store.transfer_seconds if key in without.transfer_seconds]
        worst = min(shares) if shares else None
        rows[-1].scenario += "; the worst cradle's time without / with: %s" % (
            "-" if worst is None else "%.4f" % worst)
        if worst is not None and worst < min_time_share:
            rows[-1].misses.append("a cradle x%.4f of its time without the store" % worst)
        from_write, problems = site.latencies(cluster, with_store)
        found = site.delivery_times(with_store)
        from_write.sort()
        latency = Row("8 site: delivery latency, synced in inbox to committed in the store "
                      "(as the stored lines tell it; turnaround column: median / p99 us), %d "
                      "arrivals; from the file's last write (mtime) to the commit: median %s ms" % (
                          len(found), "%.1f" % (from_write[len(from_write) // 2] * 1e3)
                          if from_write else "-"), "-")
        latency.problems = problems
        if len(found) != s.site_stations * s.site_cradles:
            latency.problems.append("%d of %d arrivals in the store" %
                                    (len(found), s.site_stations * s.site_cradles))
        if found:
            found.sort()
            latency.turnaround_us = (found[len(found) // 2] * 1e6,
                                     found[min(len(found) - 1, int(len(found) * 0.99))] * 1e6)
        rows.append(latency)
        for outcome in runs.values():
            if not outcome.problems:
                subprocess.run(["rm", "-rf", outcome.directory])
        count, chunks, stored, seconds, problems = site.drain(
            ctx.binaries, cluster, s.site_stations, s.site_drain_arrivals, 160 * 1024,
            ctx.scratch_root)
        intake = Row("8 site: the store's intake at the end, %d stations draining %d spooled "
                     "arrivals of 160 KiB each: %s rows/s (arrivals and chunks), %s MB/s" %
                     (s.site_stations, s.site_drain_arrivals,
                      "%.0f" % ((count + chunks) / seconds) if seconds > 0 else "-",
                      "%.1f" % (stored / seconds / 1e6) if seconds > 0 else "-"),
                     "-", count)
        intake.wall_seconds = seconds if seconds > 0 else None
        intake.problems = problems
        rows.append(intake)
    finally:
        cluster.close()
    return rows


NETWORK_SPEEDS = (115200, 19200)


def network(ctx, min_efficiency_ratio=0.98):
    """PAXLNK through ser2net on loopback (rfc2217://, tcp(nodelay), chardelay off) serving
    paxterm's paced pseudo-terminal, beside the same transfer on the pseudo-terminal itself,
    at each speed of NETWORK_SPEEDS; and the null computer both ways, whose difference is what
    ser2net's relay costs. Targets: efficiency through ser2net at least min_efficiency_ratio
    of the pseudo-terminal's in the same run, and the turnaround median at most the
    pseudo-terminal's plus the relay's cost."""
    s = ctx.settings
    rows = []
    null_built = os.access(ctx.binaries.null_computer, os.X_OK)
    for baud in NETWORK_SPEEDS:
        for direction in BOTH:  # one at a time: nothing else on the machine disturbs the timing
            measured = {}
            for path, through in (("pty", None), ("ser2net", "rfc2217")):
                if null_built:
                    plan = transfer.Plan("6 floor: null computer, %s %d" % (path, baud),
                                         direction, s.network_records, baud=baud,
                                         null_computer=True, through=through)
                    row = _row(ctx.run([plan])[0])
                    measured[("null", path)] = row
                    rows.append(row)
                plan = transfer.Plan("6 %s %d" % (path, baud), direction, s.network_records,
                                     baud=baud, through=through)
                row = _row(ctx.run([plan])[0])
                measured[("paxlnk", path)] = row
                rows.append(row)
            pty, net = measured[("paxlnk", "pty")], measured[("paxlnk", "ser2net")]
            if pty.efficiency() and net.efficiency():
                ratio = net.efficiency() / pty.efficiency()
                _miss_if(net, ratio < min_efficiency_ratio, "eff x%.3f of pty" % ratio)
                net.notes.append("eff x%.3f of pty" % ratio)
            null_pty, null_net = measured.get(("null", "pty")), measured.get(("null", "ser2net"))
            if (pty.turnaround_us and net.turnaround_us and null_pty and null_net and
                    null_pty.turnaround_us and null_net.turnaround_us):
                relay = null_net.turnaround_us[0] - null_pty.turnaround_us[0]
                allowed = pty.turnaround_us[0] + relay
                net.notes.append("relay %.0f µs, median allowed %.0f µs" % (relay, allowed))
                _miss_if(net, net.turnaround_us[0] > allowed,
                         "median > pty + relay (%.0f µs)" % allowed)
    return rows


def network_split(ctx, min_efficiency_ratio=0.98):
    """PAXLNK through ser2net with a relay in front of it that cuts what the server sends into
    more segments: each piece's first byte alone and the rest 0.1 ms later ("split"), or every
    byte alone ("bytes"); beside the pseudo-terminal and ser2net without a relay, at each speed
    of NETWORK_SPEEDS, each direction. Target: efficiency through each relay at least
    min_efficiency_ratio of the pseudo-terminal's in the same run. The null computer through
    each path beside it (when built) is the floor: its turnaround's difference from the
    pseudo-terminal's is what the path itself costs an answer."""
    s = ctx.settings
    rows = []
    null_built = os.access(ctx.binaries.null_computer, os.X_OK)
    for baud in NETWORK_SPEEDS:
        for direction in BOTH:
            measured = {}
            for path, through, cut in (("pty", None, None), ("ser2net", "rfc2217", None),
                                       ("relay split", "rfc2217", "split"),
                                       ("relay bytes", "rfc2217", "bytes")):
                if null_built:
                    plan = transfer.Plan("6 floor: null computer, %s %d" % (path, baud),
                                         direction, s.network_records, baud=baud,
                                         null_computer=True, through=through, relay=cut)
                    row = _row(ctx.run([plan])[0])
                    measured[("null", path)] = row
                    rows.append(row)
                plan = transfer.Plan("6 %s %d" % (path, baud), direction, s.network_records,
                                     baud=baud, through=through, relay=cut)
                row = _row(ctx.run([plan])[0])
                measured[path] = row
                rows.append(row)
            pty = measured["pty"]
            for path in ("ser2net", "relay split", "relay bytes"):
                net = measured[path]
                if pty.efficiency() and net.efficiency():
                    ratio = net.efficiency() / pty.efficiency()
                    _miss_if(net, ratio < min_efficiency_ratio, "eff x%.3f of pty" % ratio)
                    net.notes.append("eff x%.3f of pty" % ratio)
                null_pty, null_net = measured.get(("null", "pty")), measured.get(("null", path))
                if null_pty and null_net and null_pty.efficiency() and null_net.efficiency():
                    net.notes.append("floor eff x%.3f of pty" %
                                     (null_net.efficiency() / null_pty.efficiency()))
    return rows


ALL = [("floor", floor), ("paced", paced), ("unpaced", unpaced), ("waiting", waiting_for_terminal),
       ("ports", many_ports), ("scale", scale), ("station", station_cradles),
       ("network", network), ("networksplit", network_split), ("site", site_store)]

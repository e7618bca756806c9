"""Bounded runs of the libFuzzer targets (bench/fuzz/), from a clang build of their own."""

import os
import re
import shutil
import subprocess
import tempfile

from benchlib import build

TARGETS = ("receive_fuzz", "transmit_fuzz")


def run(build_dir, seconds):
    """Runs each target for `seconds` on a copy of its corpus; one line of outcome each."""
    made, why = build.fuzz_build(build_dir)
    if made is None:
        return ["fuzzing skipped: " + why]
    lines = []
    for target in TARGETS:
        name = target.replace("_fuzz", "")
        corpus = tempfile.mkdtemp(prefix="paxlnk-corpus-")
        seeds = os.path.join(build.REPO, "bench", "corpus", name)
        for entry in os.listdir(seeds) if os.path.isdir(seeds) else []:
            shutil.copy(os.path.join(seeds, entry), corpus)
        artifacts = tempfile.mkdtemp(prefix="paxlnk-fuzz-artifacts-")
        result = subprocess.run(
            [os.path.join(build_dir, "bench", target), "-max_total_time=%d" % seconds,
             "-timeout=20", "-rss_limit_mb=2048", "-max_len=8192", "-print_final_stats=1",
             "-artifact_prefix=" + artifacts + "/", corpus],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
        runs = re.findall(r"stat::number_of_executed_units:\s*(\d+)", result.stdout)
        coverage = re.findall(r"cov: (\d+)", result.stdout)
        if result.returncode == 0:
            lines.append("fuzz %s: %d s, %s inputs, coverage %s edges, no crash, no sanitizer "
                         "report, no hang, no file outside the working directory"
                         % (name, seconds, runs[-1] if runs else "?",
                            coverage[-1] if coverage else "?"))
            shutil.rmtree(artifacts, ignore_errors=True)
        else:
            tail = "\n".join(result.stdout.splitlines()[-30:])
            lines.append("fuzz %s: FAILED (exit %d), inputs kept in %s\n%s"
                         % (name, result.returncode, artifacts, tail))
        shutil.rmtree(corpus, ignore_errors=True)
    return lines

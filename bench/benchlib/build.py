"""Release binaries for the benchmark, built when missing or out of date."""

import os
import shutil
import subprocess

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class Binaries:
    def __init__(self, build_dir):
        build_dir = os.path.abspath(build_dir)
        self.build_dir = build_dir
        self.paxlnk = os.path.join(build_dir, "paxlnk")
        self.paxterm = os.path.join(build_dir, "paxterm")
        self.floor = os.path.join(build_dir, "bench", "pty_round_trip")
        self.null_computer = os.path.join(build_dir, "bench", "null_computer")
        # Built only with cpp-httplib, as the station's status server is.
        self.status_poller = os.path.join(build_dir, "bench", "status_poller")


def _run(command, env=None):
    result = subprocess.run(command, cwd=REPO, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        raise RuntimeError("%s failed:\n%s" % (" ".join(command), result.stdout[-4000:]))


def release_binaries(build_dir):
    """Configures build_dir as a Release build when it is not one yet and builds paxlnk and
    paxterm there (ninja only rebuilds what changed)."""
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        _run(["cmake", "-S", REPO, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"])
    _run(["cmake", "--build", build_dir, "--target", "paxlnk", "paxterm", "pty_round_trip",
          "null_computer"])
    try:
        _run(["cmake", "--build", build_dir, "--target", "status_poller"])
    except RuntimeError:
        pass  # no status server in this build: the station's row with pollers is left out
    return Binaries(build_dir)


def existing_binaries(build_dir):
    """The binaries of a build that is already there (the test run's own build)."""
    binaries = Binaries(build_dir)
    for path in (binaries.paxlnk, binaries.paxterm):
        if not os.access(path, os.X_OK):
            raise RuntimeError(path + ": not built")
    return binaries


def fuzz_build(build_dir):
    """A clang build with the libFuzzer targets; None (and why) when clang is missing."""
    build_dir = os.path.abspath(build_dir)
    clang, clangxx = shutil.which("clang"), shutil.which("clang++")
    if not clang or not clangxx:
        return None, "clang is not installed"
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        env = dict(os.environ, CC=clang, CXX=clangxx)
        _run(["cmake", "-S", REPO, "-B", build_dir, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
              "-DPAXLNK_FUZZ=ON", "-DPAXLNK_TESTS=OFF"], env=env)
    _run(["cmake", "--build", build_dir, "--target", "receive_fuzz", "transmit_fuzz"])
    return build_dir, ""

#!/usr/bin/env python3
"""Random host sequences through the built bundle: for each seed of a fixed
list, cantivo-testhost --random-host SEED draws a host's calls (start, stop,
locate, loop, tempo changes, block sizes from 1 to 2048 frames, state save
and load, bypass, the view closed and opened again, editor keys) and checks
that every note-off the plug-in sends ends a note-on it sent and every
note-on is ended. The seeds are fixed so that a failure reproduces:
  cantivo-testhost --random-host SEED <Cantivo.vst3>

Usage: pairing_property.py <cantivo-testhost> <Cantivo.vst3> [SEED...]
Exit 0 when every run passes; otherwise the failing seeds and their FAIL
lines are listed and the exit code is 1.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_output import failure_excerpt  # noqa: E402
from time_scale import time_scale  # noqa: E402

SEEDS = [1, 2, 3, 5, 8, 13, 21, 34]


def run(host, bundle, seed):
    with tempfile.TemporaryDirectory(prefix="cantivo-pairing-") as home:
        env = dict(os.environ)
        env["HOME"] = home
        env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
        env.pop("DISPLAY", None)
        proc = subprocess.run([host, "--random-host", str(seed), bundle], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, env=env,
                              timeout=600 * time_scale(host))
        return proc.returncode, proc.stdout.decode("utf-8", "replace")


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    host, bundle = sys.argv[1], sys.argv[2]
    seeds = [int(s) for s in sys.argv[3:]] or SEEDS
    failed = []
    notes = 0
    for seed in seeds:
        code, out = run(host, bundle, seed)
        m = re.search(r"^pairing: notes=(\d+) unpaired=(\d+)$", out, re.M)
        played = int(m.group(1)) if m else 0
        notes += played
        ok = code == 0 and m is not None and m.group(2) == "0"
        print("seed %d: %s notes=%d" % (seed, "ok" if ok else "FAILED (exit %d)" % code, played))
        if not ok:
            failed.append(seed)
            for line in out.splitlines():
                if line.startswith("random-host: step"):
                    print("  " + line)
            print(failure_excerpt(out))
    # The sequences must really play: a plug-in that sent nothing would pass.
    if notes == 0:
        print("FAIL: no seed played a note")
        return 1
    if failed:
        print("FAIL: seeds %s" % " ".join(str(s) for s in failed))
        return 1
    print("all %d seeds paired, %d notes" % (len(seeds), notes))
    return 0


if __name__ == "__main__":
    sys.exit(main())

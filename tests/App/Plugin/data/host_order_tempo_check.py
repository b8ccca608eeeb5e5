#!/usr/bin/env python3
"""The toolbar shows the host's tempo and signature from the view's opening.

The test host runs --host-order with --host-time-first: its audio thread
processes at 100 BPM 3/4 from its first block, as in a project set up before
the plug-in was added, and the view opens late. The host reads the toolbar
through our view's probe right when attached returns, and again a while
later; both must read "100.00 BPM 3/4" (the host fails the run otherwise).

Usage: host_order_tempo_check.py <cantivo-testhost> <Cantivo.vst3> [runs]
Needs an X server (DISPLAY); without one it skips (exit 77), or fails when
CI=true.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from host_output import failure_excerpt, no_x_server_exit  # noqa: E402
from time_scale import time_scale  # noqa: E402

WANTED = "100.00 BPM 3/4"
RUN_SECONDS = 120


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    host, bundle = sys.argv[1:3]
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 1
    code = no_x_server_exit()
    if code is not None:
        return code
    failures = []
    right = 0
    for run in range(runs):
        with tempfile.TemporaryDirectory() as home:
            args = [host, "--blocks", "4", "--x11", "--host-order", os.path.join(home, "step"),
                    "--host-tempo", "100", "--host-signature", "3/4", "--host-time-first", bundle]
            env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
            try:
                proc = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      env=env, timeout=RUN_SECONDS * time_scale(host))
            except subprocess.TimeoutExpired:
                failures.append("run %d hung" % run)
                continue
            out = proc.stdout.decode("utf-8", "replace")
            opening = [l for l in out.splitlines()
                       if l.startswith("host-order: toolbar at the opening: ")]
            shown = opening[0].split(": ", 2)[2] if opening else "(nothing)"
            if proc.returncode == 0 and "done: failures=0" in out and shown == WANTED:
                right += 1
            else:
                failures.append("run %d: the toolbar read %s at the opening (exit %d):\n%s" % (
                    run, shown, proc.returncode, failure_excerpt(out)))
    print("host order tempo: %d of %d runs showed %s at the opening" % (right, runs, WANTED))
    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

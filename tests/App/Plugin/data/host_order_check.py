#!/usr/bin/env python3
"""The editor draws what the host plays, in a real host's order of calls.

The test host runs --host-order: after its plain run it sets the plug-in up
again for blocks of 1024 frames, reads and sets the state on a thread of its
own, processes on an audio thread of its own with the transport stopped,
opens the view late in its X11 window, then changes to the session's tempo
(100 BPM). The pointer rests over the second section of the phrase editor, as
it does when a user works in the window (the section shortcuts act on the
section under the pointer). Then each Melody Editor shortcut in turn; after
each one that changed the state the host saves the state and plays the melody
from its start.

Checked after every such step: the notes the phrase editor holds for drawing
(the melody instance's shown notes, the last field of the 'MelX' record,
read by melx_record.py) equal, note for note (start, length, pitch), the
notes the host received while it played (256 ticks per beat against 480 per
quarter in 4/4), before and after the host played.

Usage: host_order_check.py <cantivo-testhost> <Cantivo.vst3>
Needs an X server (DISPLAY) and xdotool; without a server it skips (exit 77),
or fails when CI=true.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "MelodyEditorPanel", "data"))
import melx_record  # noqa: E402
sys.path.insert(0, HERE)
from host_output import failure_excerpt, no_x_server_exit  # noqa: E402
from time_scale import time_scale  # noqa: E402

# View points at the view's own size (1200 x 600): two points of the phrase
# editor over bar 2 (a section whose melody was replaced is current again
# only once the pointer moves), the Undo and Redo buttons.
SECTION = "point@500,380"
AGAIN = "point@506,386"
UNDO = "click@1127,52"
REDO = "click@1167,52"
# The shortcuts, with Ctrl+A before the transpositions so that they move
# notes; the pointer goes back over bar 2 before each section shortcut.
STEPS = ["G", "M", AGAIN, "N", SECTION, "R", AGAIN, "S", SECTION, "V", "plus", AGAIN,
         "asterisk", "W", SECTION, "minus", "T", AGAIN, "U", "Ctrl+A", "Up", "Ctrl+A", "Down",
         UNDO, REDO, SECTION, "G"]
# Those that must change the melody (T splits only at a playback position
# inside a section).
CHANGE = ["G", "M", "N", "R", "S", "V", "+", "*", "W", "-", "U", "Up", "Down", UNDO, REDO]
# The run takes about 2 minutes in the sanitizer build on a busy machine.
RUN_SECONDS = 480
KEYS = {"plus": "+", "asterisk": "*", "minus": "-"}


def payload(path):
    """The 'MelX' record inside a saved plug-in state ('Cnt2' chunk)."""
    data = open(path, "rb").read()
    length = struct.unpack_from("<i", data, 20)[0]
    return data[24:24 + length]


def drawn(path):
    """The shown notes as (start, length, pitch) in ticks of 480 a quarter."""
    record = melx_record.decode(payload(path))
    notes = []
    for n in record["notes"]["notes"]:
        if n["length"] <= 0:
            continue
        notes.append((n["start"] * 480 // 256, n["length"] * 480 // 256, n["rendered"]))
    return sorted(notes)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    host, bundle = sys.argv[1:]
    code = no_x_server_exit()
    if code is not None:
        return code
    failures = []
    with tempfile.TemporaryDirectory() as home:
        prefix = os.path.join(home, "step")
        args = [host, "--blocks", "4", "--x11", "--host-order", prefix, "--host-tempo", "100",
                "--host-step", SECTION]
        for step in STEPS:
            args += ["--host-step", KEYS.get(step, step)]
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        proc = subprocess.Popen(args + [bundle], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, env=env)
        try:
            raw, _ = proc.communicate(timeout=RUN_SECONDS * time_scale(host))
        except subprocess.TimeoutExpired:
            # A hang fails with the threads' stacks.
            try:
                stacks = subprocess.run(["gdb", "-batch", "-p", str(proc.pid), "-ex",
                                         "thread apply all bt"], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, timeout=120).stdout
                print(stacks.decode("utf-8", "replace"))
            except (OSError, subprocess.TimeoutExpired) as e:
                print("no stacks: %s" % e)
            proc.kill()
            raw, _ = proc.communicate()
            failures.append("the host run hung for %d s" % (RUN_SECONDS * time_scale(host)))
        out = raw.decode("utf-8", "replace")
        if proc.returncode != 0 or "done: failures=0" not in out:
            failures.append("the host run failed (exit %d):\n%s" % (
                proc.returncode, failure_excerpt(out)))
        steps = dict((int(n), key) for n, key in
                     re.findall(r"^host-order: step=(\d+) key=(\S+) ", out, re.M))
        changed = re.findall(r"^host-order: step (\S+) changed the state", out, re.M)
        print("steps that changed the state: %s" % " ".join(changed))
        for step in CHANGE:
            if step not in changed:
                failures.append("%s changed nothing" % step)
        played = {}
        for n, tick, length, pitch in re.findall(
                r"^note step=(\d+) tick=(\d+) length=(\d+) channel=\d+ pitch=(\d+)", out, re.M):
            played.setdefault(int(n), []).append((int(tick), int(length), int(pitch)))
        for n in sorted(steps):
            heard = sorted(played.get(n, []))
            for when in ("state", "played.state"):
                path = "%s-%d.%s" % (prefix, n, when)
                if not os.path.exists(path):
                    failures.append("step %d (%s): no %s" % (n, steps[n], path))
                    continue
                shown = drawn(path)
                if shown != heard:
                    extra = sorted(set(shown) - set(heard))
                    missing = sorted(set(heard) - set(shown))
                    failures.append(
                        "step %d (%s), %s: the editor draws %d notes, the host got %d; "
                        "drawn only: %s; played only: %s"
                        % (n, steps[n], "before playing" if when == "state" else
                           "after playing", len(shown), len(heard), extra[:6], missing[:6]))
        if not steps:
            failures.append("no step was played")
    if failures:
        print("\n".join(l for l in out.splitlines() if l.startswith("host-order")))
    for f in failures:
        print("FAIL: " + f)
    if not failures:
        print("host order: the drawing equals what plays after %d steps" % len(steps))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

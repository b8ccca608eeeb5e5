#!/usr/bin/env python3
"""The host's run loop keeps turning while a menu opened by a click in the
editor shows (--x11 --ui-script), and the choice still reaches the code
that opened it:
1. section 1's context menu (a right click on its letter): the script's
   "turning" step passes while it shows, then "Mute Section" is chosen and
   the plug-in's state changes with it (two states saved before the menu
   are the same; the one saved after differs);
2. the "Theme:" menu field (Settings, User Interface): "turning" passes
   while it shows, then "Export..." is chosen and the save panel it opens
   shows (closed with Escape).
A run that does not end in time is a hang: the host's threads are printed and
the check fails.

Usage: host_loop_menu_check.py <cantivo-testhost> <Cantivo.vst3>
Needs an X server (DISPLAY); without one it skips (exit 77), or fails when
CI=true.
"""
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from close_loop_check import run_bounded  # noqa: E402
from host_output import failure_excerpt, no_x_server_exit  # noqa: E402
from time_scale import time_scale  # noqa: E402

# Points of the Melody Editor at 1000 x 600 (as close_loop_check.py).
TOOLBAR = (804, 53)
LETTER_B = (127, 104)
TAB_SETTINGS = (134, 10)
UI_PAGE_TAB = (155, 30)
THEME_FIELD = (285, 105)
# Down presses from no highlight to "Mute Section" in section 1's menu.
MUTE_DOWNS = 10
# Down presses in the "Theme:" menu (Dark, a separator, Import..., Export...).
EXPORT = 3


def click(point, button=1):
    return "xdotool mousemove --window %%VIEW %d %d click %d\nwait 300\nidle\n" % (
        point[0], point[1], button)


def script(home):
    states = [os.path.join(home, "state%d" % i) for i in range(3)]
    steps = ("idle\n" + click(TOOLBAR) + "xdotool key g\nwait 300\nidle\n"
             + "state %s\nwait 300\nidle\nstate %s\n" % (states[0], states[1])
             + "modal xdotool mousemove --window %%VIEW %d %d click 3\n" % LETTER_B
             + "await\nturning\nxdotool key" + " Down" * MUTE_DOWNS + " Return\ngone\nend\n"
             + "wait 300\nidle\nstate %s\n" % states[2]
             + click(TAB_SETTINGS) + click(UI_PAGE_TAB)
             + "modal xdotool mousemove --window %%VIEW %d %d click 1\n" % THEME_FIELD
             + "await\nturning\nxdotool key" + " Down" * EXPORT + " Return\ngone\n"
             + "await\nxdotool key Escape\ngone\nend\nidle\n")
    return steps, states


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    host, bundle = sys.argv[1:3]
    code = no_x_server_exit()
    if code is not None:
        return code
    scale = time_scale(host)
    problems = []
    with tempfile.TemporaryDirectory() as home:
        steps, states = script(home)
        path = os.path.join(home, "menus.script")
        with open(path, "w") as f:
            f.write(steps)
        ended, code, out = run_bounded(host, ["--blocks", "2", "--x11", "--ui-script", path,
                                              bundle], home, 180 * scale, 60 * scale, "script")
        turning = [l for l in out.splitlines() if l.startswith("script (modal): turning:")]
        for line in turning:
            print("  " + line)
        if not ended:
            problems.append("the host hung")
        elif code != 0 or "done: failures=0" not in out:
            problems.append("the run failed (exit %s):\n%s" % (code, failure_excerpt(out)))
        if len(turning) != 2:
            problems.append("%d of 2 menus were watched turning" % len(turning))
        before, again, after = (read(p) for p in states)
        if before is None or again is None or after is None:
            problems.append("a state was not saved")
        elif before != again:
            problems.append("the state changed with no choice (the check cannot tell)")
        elif after == before:
            problems.append("choosing \"Mute Section\" did not reach the section")
        if problems:
            print("---- the host's last lines ----")
            print("\n".join([l for l in out.splitlines() if not l.startswith("event ")][-40:]))
    if problems:
        for p in problems:
            print("FAIL: " + p)
        return 1
    print("OK: the host's loop turned while a context menu and a menu field's menu showed; "
          "both choices reached the editor")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())

#!/usr/bin/env python3
"""The host's run loop keeps turning while the editor's file panel is open
(--x11 --ui-script): the theme's panels (Settings, User Interface, Theme:
Export... and Import...) are opened from the view, and while each shows the
script's "turning" step waits until the host's own 50 ms timer has fired on
time and the small window it redraws was seen redrawn. A panel that runs a
loop of its own on the host's thread holds the host until the user answers,
and the step fails.

In one host run: the save panel saves a theme under a typed name; the open
panel is cancelled with Escape; the open panel chooses the saved theme; and
the open panel shows while the host removes the view from its other thread,
which must close the panel and end without a hang. A run that does not end
in time is a hang: the host's threads are printed and the check fails.

Usage: host_loop_check.py <cantivo-testhost> <Cantivo.vst3>
Needs an X server (DISPLAY); without one it skips (exit 77), or fails when
CI=true.
"""
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from close_loop_check import run_bounded  # noqa: E402
from host_output import failure_excerpt  # noqa: E402
from time_scale import time_scale  # noqa: E402

# Points of the Melody Editor (as close_loop_check.py) and of the panel.
TAB_SETTINGS = (134, 10)
UI_PAGE_TAB = (155, 30)
THEME_FIELD = (285, 105)
PANEL_NAME_FIELD = (400, 344)
PANEL_FIRST_ROW = (100, 53)
DEFAULT_THEME_NAME = "MyTheme.zarnTHEME"
SAVED = "LoopTheme"
# Down presses in the "Theme:" menu (Dark, a separator, Import..., Export...).
IMPORT, EXPORT = 2, 3


def click(point):
    return "xdotool mousemove --window %%VIEW %d %d click 1\nwait 300\nidle\n" % point


def theme_panel(downs, panel_steps, close="gone\n"):
    """Opens the theme menu's entry; the panel it opens is %MODAL, and the
    host's loop must turn while it shows."""
    return ("modal xdotool mousemove --window %%VIEW %d %d click 1\n" % THEME_FIELD
            + "await\nxdotool key" + " Down" * downs + " Return\ngone\n"
            + "await\nturning\nxdotool windowfocus --sync %MODAL\n" + panel_steps
            + close + "end\nidle\n")


STEPS = ("idle\n" + click(TAB_SETTINGS) + click(UI_PAGE_TAB)
         # Save: a name typed into the save panel.
         + theme_panel(EXPORT, "xdotool mousemove --window %%MODAL %d %d click 1\n"
                       % PANEL_NAME_FIELD + "xdotool key" + " BackSpace"
                       * len(DEFAULT_THEME_NAME) + "\nxdotool type %s\nxdotool key Return\n"
                       % SAVED)
         # Cancel.
         + theme_panel(IMPORT, "xdotool key Escape\n")
         # Open: the saved theme, the only file of the folder.
         + theme_panel(IMPORT, "xdotool mousemove --window %%MODAL %d %d click 1\n"
                       % PANEL_FIRST_ROW + "xdotool key Return\n")
         # The view removed while the panel shows.
         + theme_panel(IMPORT, "", close="removed\ngone\n"))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    host, bundle = sys.argv[1:3]
    if not os.environ.get("DISPLAY"):
        if os.environ.get("CI") == "true":
            print("FAIL: no X server (DISPLAY is not set) in CI")
            return 1
        print("SKIP: no X server (DISPLAY is not set)")
        return 77
    scale = time_scale(host)
    failures = []
    with tempfile.TemporaryDirectory() as home:
        script = os.path.join(home, "panels.script")
        with open(script, "w") as f:
            f.write(STEPS)
        # The first step waits for the databases and the editor; each later
        # one takes seconds.
        ended, code, out = run_bounded(host, ["--blocks", "2", "--x11", "--ui-script", script,
                                              bundle], home, 180 * scale, 60 * scale, "script")
        turning = [l for l in out.splitlines() if l.startswith("script (modal): turning:")]
        for line in turning:
            print(line)
        if not ended:
            failures.append("the host hung")
        else:
            if code != 0 or "done: failures=0" not in out:
                failures.append("the run failed (exit %s):\n%s" % (code, failure_excerpt(out)))
            if "x11: removed by the script" not in out:
                failures.append("the view was not removed while the panel showed")
        if len(turning) != 4:
            failures.append("%d of 4 panels were watched turning" % len(turning))
        saved = [os.path.join(root, name) for root, _, names in os.walk(home)
                 for name in names if name == SAVED + ".zarnTHEME"]
        if len(saved) != 1 or os.path.getsize(saved[0]) == 0:
            failures.append("the save panel's theme was not written (%s)" % saved)
    if failures:
        print("---- the host's last lines ----")
        print("\n".join([l for l in out.splitlines() if not l.startswith("event ")][-40:]))
        for f in failures:
            print("FAIL: " + f)
        return 1
    print("OK: the host's loop turned while 4 panels showed; saved, cancelled, opened, "
          "removed with the panel open")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())

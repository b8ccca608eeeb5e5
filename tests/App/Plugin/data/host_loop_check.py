#!/usr/bin/env python3
"""The host's run loop keeps turning while the editor's own windows are open
(--x11 --ui-script): the panels of the theme's menu (Settings, User
Interface, Theme: Export... and Import...). While each shows, the script's "turning" step waits
until the host's own 50 ms timer has fired on time and the small window it
redraws was seen redrawn. A window that runs a loop of its own on the host's
thread holds the host until the user answers, and the step fails.

Three host runs, the first two ending with the view removed by the host's
other thread while a window of ours shows, which must close it and end
without a hang:
1. the save panel saves a theme under a typed name (Return), under another
   typed name with a click on Save, and over the first one with a click on
   Save, answering the question "Replace?" with Yes (the loop turning while
   the question shows and after it); the menu is closed with Escape; the open
   panel is cancelled with Escape, then chooses a saved theme; the view is
   removed while the open panel shows;
2. the view is removed while the theme menu shows;
3. with another instance's view open beside ours, ours saves over its theme
   and, while the question shows, the other view is removed: our question
   stays open and its Yes still saves.
A run that does not end in time is a hang: the host's threads are printed and
the check fails.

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
from host_output import failure_excerpt, no_x_server_exit  # noqa: E402
from time_scale import time_scale  # noqa: E402

# Points of the Melody Editor (as close_loop_check.py) and of the panel.
TAB_SETTINGS = (134, 10)
UI_PAGE_TAB = (155, 30)
THEME_FIELD = (285, 105)
PANEL_NAME_FIELD = (400, 344)
PANEL_SAVE_BUTTON = (460, 389)
PANEL_FIRST_ROW = (100, 53)
DEFAULT_THEME_NAME = "MyTheme.zarnTHEME"
SAVED = "LoopTheme"
CLICKED = "ClickTheme"
# Down presses in the "Theme:" menu (Dark, a separator, Import..., Export...).
IMPORT, EXPORT = 2, 3


def click(point):
    return "xdotool mousemove --window %%VIEW %d %d click 1\nwait 300\nidle\n" % point


# The menu itself is watched turning by host_loop_menu_check.py.
def theme_menu(menu_steps):
    """Opens the theme menu, which is %MODAL."""
    return ("modal xdotool mousemove --window %%VIEW %d %d click 1\n" % THEME_FIELD
            + "await\n" + menu_steps + "end\nidle\n")


def theme_panel(downs, panel_steps, close="gone\n"):
    """Opens the theme menu's entry; the panel it opens is %MODAL, and the
    host's loop must turn while the panel shows."""
    return ("modal xdotool mousemove --window %%VIEW %d %d click 1\n" % THEME_FIELD
            + "await\nxdotool key" + " Down" * downs + " Return\ngone\n"
            + "await\nturning\nxdotool windowfocus --sync %MODAL\n" + panel_steps
            + close + "end\nidle\n")


def save_as(name):
    """Types the name into the save panel and saves."""
    return ("xdotool mousemove --window %%MODAL %d %d click 1\n" % PANEL_NAME_FIELD
            + "xdotool key" + " BackSpace" * len(DEFAULT_THEME_NAME)
            + "\nxdotool type %s\nxdotool key Return\n" % name)


def save_by_click(name):
    """Types the name into the save panel and clicks Save, which ends the
    field's edit with the same click."""
    return ("xdotool mousemove --window %%MODAL %d %d click 1\n" % PANEL_NAME_FIELD
            + "xdotool key" + " BackSpace" * len(DEFAULT_THEME_NAME)
            + "\nxdotool type %s\n" % name
            + "xdotool mousemove --window %%MODAL %d %d click 1\n" % PANEL_SAVE_BUTTON)


def replace_yes(between=""):
    """The question "Replace?" shows over the panel (%MODAL from then); the
    loop turns while it shows, and after Yes."""
    return ("await\nturning\n" + between
            + "xdotool windowfocus --sync %MODAL\nxdotool key Return\ngone\nturning\n")


OPENING = "idle\n" + click(TAB_SETTINGS) + click(UI_PAGE_TAB)
SAVE = theme_panel(EXPORT, save_as(SAVED))
SAVE_CLICKED = theme_panel(EXPORT, save_by_click(CLICKED), close="gone\nturning\n")
# The file's own name (the editor adds the extension to a name without it).
SAVE_OVER = theme_panel(EXPORT, save_by_click(SAVED + ".zarnTHEME") + replace_yes(), close="")
SAVE_OVER_OTHER_GOING = theme_panel(
    EXPORT, save_by_click(SAVED + ".zarnTHEME")
    + replace_yes("removed other\nshows\nturning\n"), close="")
# Each run: its script, the "turning" steps it has, what it removes.
RUNS = [
    ("panels", OPENING + SAVE + SAVE_CLICKED + SAVE_OVER
     + theme_menu("xdotool key Escape\ngone\n")
     + theme_panel(IMPORT, "xdotool key Escape\n")
     # Open: the saved theme, the only file of the folder.
     + theme_panel(IMPORT, "xdotool mousemove --window %%MODAL %d %d click 1\n"
                   % PANEL_FIRST_ROW + "xdotool key Return\n")
     + theme_panel(IMPORT, "", close="removed\ngone\n"), 9, "the open panel"),
    ("menu", OPENING + theme_menu("removed\ngone\n"), 0, "the menu"),
    ("two views", OPENING + SAVE + SAVE_OVER_OTHER_GOING, 5, None),
]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    host, bundle = sys.argv[1:3]
    code = no_x_server_exit()
    if code is not None:
        return code
    scale = time_scale(host)
    failures = []
    for name, steps, turnings, removes in RUNS:
        with tempfile.TemporaryDirectory() as home:
            script = os.path.join(home, name + ".script")
            with open(script, "w") as f:
                f.write(steps)
            # The first step waits for the databases and the editor; each
            # later one takes seconds.
            other = ["--other-view"] if removes is None else []
            ended, code, out = run_bounded(host, ["--blocks", "2", "--x11", "--ui-script", script]
                                           + other + [bundle], home, 180 * scale, 60 * scale,
                                           "script")
            turning = [l for l in out.splitlines() if l.startswith("script (modal): turning:")]
            print("%s:" % name)
            for line in turning:
                print("  " + line)
            problems = []
            if not ended:
                problems.append("the host hung")
            else:
                if code != 0 or "done: failures=0" not in out:
                    problems.append("the run failed (exit %s):\n%s" % (code, failure_excerpt(out)))
                if removes is not None and "x11: removed by the script" not in out:
                    problems.append("the view was not removed while %s showed" % removes)
                if removes is None and "x11: other view removed by the script" not in out:
                    problems.append("the other view was not removed")
            if len(turning) != turnings:
                problems.append("%d of %d windows were watched turning" % (len(turning), turnings))
            for theme in [SAVED] + ([CLICKED] if name == "panels" else []):
                saved = [os.path.join(root, n) for root, _, names in os.walk(home)
                         for n in names if n == theme + ".zarnTHEME"]
                if name != "menu" and (len(saved) != 1 or os.path.getsize(saved[0]) == 0):
                    problems.append("the save panel's theme %s was not written (%s)"
                                    % (theme, saved))
            if problems:
                print("---- the host's last lines (%s) ----" % name)
                print("\n".join([l for l in out.splitlines() if not l.startswith("event ")][-40:]))
            failures += ["%s: %s" % (name, p) for p in problems]
    if failures:
        for f in failures:
            print("FAIL: " + f)
        return 1
    print("OK: the host's loop turned while the panels and questions showed; saved (by Return, "
          "by a click, over a theme), cancelled, opened, removed with a panel or the menu open, "
          "and another view's removal left our question open")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())

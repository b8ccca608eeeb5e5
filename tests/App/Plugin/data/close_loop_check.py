#!/usr/bin/env python3
"""Removes the editor view in the host's orders, many times over, in the test
host's own X11 window (--x11 --close-loop): G, then in each run the preview
(Space) and then, in turn, the host plays and stops and removes the view at
once (the stop's work on the editor's window may be under way), removes it
while it plays, or while the preview plays. Then a short run in which the
host quits with the view still attached (it releases it without removed).

Then the view removed with a pop-up open (--ui-script): section 1's context
menu (a right press on its motive letter) and the theme's open panel
(Settings, User Interface, Theme: Import...). Both run a modal loop on the
host's thread; the host removes the view from a thread of its own meanwhile
(the plug-in finishes the removal on the host's thread), and removes it on
its thread right after the menu closed with a choice. The host must go on,
the pop-up go with the view, and the view be released.

Every run is bounded: a run that does not end in time is a hang; the
threads' stacks of the hung host are printed (gdb, else eu-stack) and the
check fails.

Usage: close_loop_check.py <cantivo-testhost> <Cantivo.vst3> [RUNS]
Needs an X server (DISPLAY); without one it skips (exit 77), or fails when
CI=true.
"""
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_output import failure_excerpt, no_x_server_exit  # noqa: E402
from time_scale import time_scale  # noqa: E402

# Points of the Melody Editor at 1000 x 600 (melody_host_points.txt and the
# colour page of melody_host_run.py).
TOOLBAR = (804, 53)
LETTER_B = (127, 104)
TAB_SETTINGS = (134, 10)
UI_PAGE_TAB = (155, 30)
THEME_FIELD = (285, 105)
# Down presses from no highlight to "Mute Section" in section 1's menu.
MUTE_DOWNS = 10


def click(point, button=1):
    return "xdotool mousemove --window %%VIEW %d %d click %d\nwait 300\nidle\n" % (
        point[0], point[1], button)


GENERATED = "idle\n" + click(TOOLBAR) + "xdotool key g\nwait 300\nidle\n"
OPEN_MENU = "modal xdotool mousemove --window %%VIEW %d %d click 3\nawait\n" % LETTER_B
# The view goes with a pop-up open, removed from the host's other thread.
POPUP_ORDERS = {
    "menu-open": GENERATED + OPEN_MENU + "removed\ngone\nend\n",
    # The choice's work is under way on the window's thread when the view
    # goes.
    "menu-chosen": GENERATED + OPEN_MENU + "xdotool key" + " Down" * MUTE_DOWNS
    + " Return\ngone\nend\nremoved\n",
    "panel-open": "idle\n" + click(TAB_SETTINGS) + click(UI_PAGE_TAB)
    + "modal xdotool mousemove --window %%VIEW %d %d click 1\n" % THEME_FIELD
    + "await\nxdotool key Down Down Return\ngone\nawait\nremoved\ngone\nend\n",
}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def print_stacks(pid):
    """Every thread's stack of the hung process, as far as a debugger can
    tell."""
    for tool in (["gdb", "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt"],
                 ["eu-stack", "-p", str(pid)]):
        if shutil.which(tool[0]) is None:
            continue
        proc = subprocess.run(tool, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=300)
        print("---- threads of the hung host (%s) ----" % tool[0])
        print(proc.stdout.decode("utf-8", "replace"))
        return
    print("---- no gdb or eu-stack to print the hung host's threads ----")


def run_bounded(host, args, home, first_bound, run_bound, marker):
    """Runs the host; each line starting with marker must come within
    run_bound seconds of the one before (the first within first_bound), and
    the host must end within run_bound of the last. Returns (ended, code,
    output)."""
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    proc = subprocess.Popen([host] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            env=env)
    out = []
    pending = b""
    deadline = time.monotonic() + first_bound
    while True:
        left = deadline - time.monotonic()
        ready = select.select([proc.stdout], [], [], max(left, 0))[0] if left > 0 else []
        if not ready:
            last = out[-1] if out else "(nothing yet)"
            print("FAIL: the host hung; its last line: %s" % last)
            print_stacks(proc.pid)
            proc.kill()
            proc.wait()
            return False, None, "\n".join(out)
        chunk = os.read(proc.stdout.fileno(), 65536)
        if not chunk:
            break
        pending += chunk
        *lines, pending = pending.split(b"\n")
        for raw in lines:
            line = raw.decode("utf-8", "replace")
            out.append(line)
            if line.startswith(marker):
                deadline = time.monotonic() + run_bound
    if pending:
        out.append(pending.decode("utf-8", "replace"))
    code = proc.wait()
    return True, code, "\n".join(out)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    host, bundle = sys.argv[1:3]
    runs = int(sys.argv[3]) if len(sys.argv) == 4 else 200
    # Each pop-up run starts the plug-in afresh.
    popup_runs = max(1, min(3, runs // 50))
    code = no_x_server_exit()
    if code is not None:
        return code
    scale = time_scale(host)
    # The first run loads the databases and builds the editor; each later
    # run takes well under a second.
    first_bound, run_bound = 180 * scale, 20 * scale
    with tempfile.TemporaryDirectory() as home:
        ended, code, out = run_bounded(host, ["--blocks", "2", "--x11", "--close-loop", str(runs),
                                              bundle], home, first_bound, run_bound,
                                       "close-loop: ")
        loop_out = out
        done = [l for l in out.splitlines() if l.startswith("close-loop: run ")]
        print("close-loop: %d of %d runs ended" % (len(done), runs))
        if check(ended, "the host hung after %d of %d runs" % (len(done), runs)):
            check(code == 0 and "done: failures=0" in out,
                  "the loop failed (exit %s):\n%s" % (code, failure_excerpt(out)))
            check(len(done) == runs, "%d of %d runs ended" % (len(done), runs))
            orders = {l.split()[3] for l in done}
            check(orders == {"stop", "play", "preview"} or runs < 3,
                  "the runs took the orders %s" % sorted(orders))

        # The host quits with the view attached: it releases it without
        # removed, then shuts the plug-in down and unloads the module.
        ended, code, out = run_bounded(host, ["--blocks", "2", "--x11", "--close-loop", "3",
                                              "--quit-attached", bundle], home, first_bound,
                                       run_bound, "close-loop: ")
        if check(ended, "the host hung when it quit with the view attached"):
            check("close-loop: run 2 preview quit attached" in out,
                  "the last run did not end with the view attached")
            check(code == 0 and "done: failures=0" in out,
                  "quitting with the view attached failed (exit %s):\n%s"
                  % (code, failure_excerpt(out)))

        # The view removed with a pop-up open, each order a few times.
        for order, steps in sorted(POPUP_ORDERS.items()):
            script = os.path.join(home, order + ".script")
            with open(script, "w") as f:
                f.write(steps)
            for run in range(popup_runs):
                ended, code, out = run_bounded(host, ["--blocks", "2", "--x11", "--ui-script",
                                                      script, bundle], home, first_bound,
                                               run_bound, "script")
                what = "%s (run %d)" % (order, run)
                if not check(ended, "the host hung: " + what):
                    loop_out = out
                    break
                if not check(code == 0 and "done: failures=0" in out
                             and "x11: removed by the script" in out,
                             "%s failed (exit %s):\n%s" % (what, code,
                                                            failure_excerpt(out))):
                    loop_out = out
                    break
                print("popup: %s ended" % what)
    if failures:
        print("---- the host's last lines ----")
        print("\n".join([l for l in loop_out.splitlines() if not l.startswith("event ")][-40:]))
        for f in failures:
            print("FAIL: " + f)
        return 1
    print("OK: %d removals in the host's orders, a quit with the view attached, and %d "
          "removals with a pop-up open" % (runs, popup_runs * len(POPUP_ORDERS)))
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    sys.exit(main())

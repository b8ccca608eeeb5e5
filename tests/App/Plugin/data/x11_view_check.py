#!/usr/bin/env python3
"""Opens the editor view in the test host's own X11 window (--x11), as a
Linux host does, and checks what a host sees from outside: the plug-in's
window is a mapped child of the host's window at getSize's size; a host
resize by 2 points each way changes nothing, by 2 and 5 it resizes; after
removed the child is gone; reopening shows it at the stored size; a
--ui-script runs its steps in order; a drag from the root's bottom-right
corner resizes the host's view through resizeView; a host
that destroys its window first crashes nothing; the screenshot shows the
editor's pixels, not the host's background; two instances' views open at
once each draw in their own window and the second goes on when the first
closes; the main job plays its melody with the view in the window; the
module, unloaded twice with the view opened and reopened, leaves no thread and no leak (ASan build).

Usage: x11_view_check.py <cantivo-testhost> <Cantivo.vst3> <unload-suppressions>
Needs an X server (DISPLAY). Without one it skips (exit 77), or fails when
CI=true. Exit 0 when every check passes, else 1 with the failed checks.
"""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support"))
from png_util import read_png_raw  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from host_output import failure_excerpt, no_x_server_exit  # noqa: E402

failures = []
HOST_BACKGROUND = (0x30, 0x30, 0x30)


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def run(host, args, home, extra_env=None):
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    env.update(extra_env or {})
    proc = subprocess.run([host] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=env, timeout=600)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def child_lines(out, when):
    return re.findall(r"^x11: %s: (\d+) child(?:, (\d+)x(\d+), (mapped|not mapped))?$" % re.escape(when),
                      out, re.M)


def expect_child(out, when, w, h, name):
    lines = child_lines(out, when)
    if check(lines, "%s: no '%s' line" % (name, when)):
        count, cw, ch, state = lines[0]
        check(count == "1" and (cw, ch, state) == (str(w), str(h), "mapped"),
              "%s: %s gave %s child %sx%s %s, expected 1 mapped %dx%d"
              % (name, when, count, cw, ch, state, w, h))


def pixel(png, x, y):
    width, _, _, raw = png
    row = raw[y * (width * 4 + 1) + 1:]
    return tuple(row[x * 4:x * 4 + 3])


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    host, bundle, supp = sys.argv[1:]
    code = no_x_server_exit()
    if code is not None:
        return code
    with tempfile.TemporaryDirectory() as home:
        # Attach, a host resize within 2 points: nothing changes.
        rc, out = run(host, ["--blocks", "2", "--x11", "--resize", "1202x602@25", bundle], home)
        check(rc == 0, "small resize: exit %d\n%s" % (rc, failure_excerpt(out)))
        expect_child(out, "attached", 1200, 600, "small resize")
        expect_child(out, "after a small resize", 1200, 600, "small resize")
        check(child_lines(out, "removed") == [("0", "", "", "")], "small resize: the child outlived removed")

        # 2 and 5 resizes; reopened at the stored size; the screenshot.
        shot = os.path.join(home, "view.png")
        rc, out = run(host, ["--blocks", "2", "--x11", "--size", "900x500", "--resize",
                             "1202x605@25", "--reopen", "--shot", shot + "@40", bundle], home)
        check(rc == 0, "resize and reopen: exit %d\n%s" % (rc, failure_excerpt(out)))
        expect_child(out, "after the resize", 1202, 605, "resize and reopen")
        expect_child(out, "reopened", 1202, 605, "resize and reopen")
        check(child_lines(out, "removed") == [("0", "", "", "")] * 2,
              "resize and reopen: the child outlived removed")
        if check(os.path.exists(shot), "no screenshot written"):
            png = read_png_raw(shot)
            check(png[0] == 1202 and png[1] == 605, "screenshot is %dx%d" % (png[0], png[1]))
            centre = pixel(png, 600, 300)
            check(centre != HOST_BACKGROUND, "the screenshot shows the host's background at the centre")

        # A --ui-script: its steps run between loop turns in order; a click
        # through xdotool, a shot, the state and played blocks; a bad step
        # fails the run but not the steps after it.
        script = os.path.join(home, "steps.txt")
        sshot = os.path.join(home, "script.png")
        sstate = os.path.join(home, "script.state")
        with open(script, "w") as f:
            f.write("# a comment\n\nwait 50\nidle\n"
                    "xdotool mousemove --window %VIEW %W-600 %H-300 click 1\n"
                    "idle\nshot " + sshot + "\nstate " + sstate + "\nplay 3\n")
        rc, out = run(host, ["--blocks", "2", "--x11", "--ui-script", script, bundle], home)
        check(rc == 0 and "done: failures=0" in out, "ui script: exit %d\n%s" % (rc, failure_excerpt(out)))
        steps = re.findall(r"^script: (\w+)", out, re.M)
        check(steps == ["wait", "idle", "xdotool", "idle", "shot", "state", "play"],
              "ui script: steps %s" % steps)
        expect_child(out, "after the script", 1200, 600, "ui script")
        if check(os.path.exists(sshot), "ui script: no screenshot"):
            png = read_png_raw(sshot)
            check(png[:2] == (1200, 600), "ui script: screenshot is %dx%d" % png[:2])
        check(os.path.exists(sstate) and os.path.getsize(sstate) > 0, "ui script: no state written")
        with open(script, "w") as f:
            f.write("wait x\nbogus\nxdotool nosuchcommand\nstate " + sstate + "2\n")
        rc, out = run(host, ["--blocks", "2", "--x11", "--ui-script", script, bundle], home)
        check(rc == 1 and len(re.findall(r"^FAIL: .*steps.txt:[123]: ", out, re.M)) == 3,
              "bad ui script: exit %d\n%s" % (rc, failure_excerpt(out)))
        check(os.path.exists(sstate + "2"), "bad ui script: the steps after a bad one did not run")

        # A drag from the root's bottom-right corner: the editor asks the
        # host (resizeView), the host's window and the child follow.
        with open(script, "w") as f:
            f.write("idle\nxdotool mousemove --window %VIEW %W-5 %H-5 mousedown 1\nwait 100\n"
                    "xdotool mousemove --window %VIEW %W+75 %H+45\nwait 400\n"
                    "xdotool mouseup 1\nwait 200\nidle\n")
        rc, out = run(host, ["--blocks", "2", "--x11", "--ui-script", script, bundle], home)
        check(rc == 0 and "done: failures=0" in out, "corner drag: exit %d\n%s" % (rc, failure_excerpt(out)))
        sizes = re.findall(r"^frame: resizeView (\d+)x(\d+)$", out, re.M)
        after = child_lines(out, "after the script")
        if check(sizes and after, "corner drag: no resizeView or no child line\n%s" % out[-2000:]):
            w, h = map(int, sizes[-1])
            check(1260 <= w <= 1290 and 630 <= h <= 660, "corner drag: resized to %dx%d" % (w, h))
            check(after[0] == ("1", str(w), str(h), "mapped"),
                  "corner drag: the child is %s, the host asked %dx%d" % (after[0], w, h))

        # Two instances' views at once in one process, each in a window of
        # its own: both mapped and drawn; the first closes and the second
        # goes on: it follows a host resize and draws its new area.
        prefix = os.path.join(home, "two")
        rc, out = run(host, ["--blocks", "2", "--x11", "--two-views", prefix, bundle], home)
        check(rc == 0 and "done: failures=0" in out and "x11: two views done" in out,
              "two views: exit %d\n%s" % (rc, failure_excerpt(out)))
        expect_child(out, "two views: first", 1200, 600, "two views")
        expect_child(out, "two views: second", 1200, 600, "two views")
        check(child_lines(out, "two views: first removed") == [("0", "", "", "")],
              "two views: the first child outlived removed")
        expect_child(out, "two views: second after the first closed", 1200, 600, "two views")
        expect_child(out, "two views: second resized alone", 1240, 630, "two views")
        for name, size, points in (("-1.png", (1200, 600), [(600, 300)]),
                                   ("-2.png", (1200, 600), [(600, 300)]),
                                   ("-alone.png", (1240, 630), [(600, 300), (1220, 615)])):
            if check(os.path.exists(prefix + name), "two views: no screenshot " + name):
                png = read_png_raw(prefix + name)
                check(png[:2] == size, "two views: %s is %dx%d" % ((name,) + png[:2]))
                for x, y in points:
                    check(pixel(png, x, y) != HOST_BACKGROUND,
                          "two views: %s shows the host's background at %d,%d" % (name, x, y))

        # The host destroys its window before removed.
        rc, out = run(host, ["--blocks", "2", "--x11", "--destroy-parent-first", bundle], home)
        check(rc == 0 and "done: failures=0" in out,
              "destroy parent first: exit %d\n%s" % (rc, failure_excerpt(out)))

        # The main job with the view in the window: the melody plays.
        smf = os.path.join(home, "m.mid")
        rc, out = run(host, ["--x11", "--view", "--blocks", "16", "--key", "G@2", "--smf", smf,
                             "--shot", os.path.join(home, "m.png") + "@60", bundle], home)
        check(rc == 0, "main job: exit %d\n%s" % (rc, failure_excerpt(out)))
        check(len(re.findall(r"^note tick=", out, re.M)) > 0, "main job: no notes played")
        check(os.path.exists(os.path.join(home, "m.png")), "main job: no screenshot")

        # Unloaded twice with the view opened and reopened: nothing left.
        lsan = [o for o in os.environ.get("LSAN_OPTIONS", "").split(":") if o]
        rc, out = run(host, ["--blocks", "2", "--x11", "--reopen", "--unload-check", bundle], home,
                      {"LSAN_OPTIONS": ":".join(lsan + ["suppressions=" + supp])})
        check(rc == 0 and "done: failures=0" in out,
              "unload with the view: exit %d\n%s" % (rc, out[-3000:]))
    for f in failures:
        print("FAIL:", f)
    print("x11_view_check: %d failure(s)" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

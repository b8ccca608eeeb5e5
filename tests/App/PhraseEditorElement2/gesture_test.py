#!/usr/bin/env python3
"""The phrase editor's gestures on a live X11 window, driven by xdotool.

Usage: gesture_test.py GALLERY OUTDIR

Runs `GALLERY --x11-gestures OUTDIR` (the Melody Editor's element over a
generated melody), sends real pointer and key events to its window and, after
each gesture, reads the state the gallery prints (view geometry and the note
list; a screenshot goes to OUTDIR/gesture-N.png). The expected notes and view
positions are computed here from the pixel positions used, with the editor's
own formulas (tick for x, row for y, snapping, wheel animation, zoom ladder).
Super is the Control key of the editor, Alt its Option key.

Without DISPLAY or xdotool it skips (exit 77), unless CI=true.
"""
import math
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

SKIP = 77
SELECTED = 0x400


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


class State:
    def __init__(self, handled, geom, notes):
        self.handled = handled
        (self.left, self.top, self.right, self.bottom, self.editor_left, self.editor_width,
         self.margin, self.view_start, self.lowest, self.row, self.offset, self.snap,
         self.beat, self.keys_left, self.keys_width) = geom
        self.notes = notes  # (start, length, pitch, flags)

    # Position of the view: rows times the row height minus the offset.
    def position(self):
        return self.lowest * int(self.row) - self.offset

    # ---- pixels for the gestures (inverse of the formulas below) ----
    def x_for(self, ticks):
        return self.editor_left + self.margin + (ticks - self.view_start) * self.beat / 256.0

    def y_for(self, pitch):
        # The middle of the row.
        return self.bottom - self.margin - self.offset - (pitch - self.lowest + 0.5) * self.row

    # ---- the editor's formulas ----
    def ticks_at(self, x):
        # Unsnapped tick under x (truncated toward zero).
        return int((x - self.editor_left - self.margin) * 256.0 / self.beat + self.view_start)

    def pitch_at(self, y):
        return self.lowest + int((self.bottom - self.margin - self.offset - y) / self.row)

    def ticks_for(self, dx):
        return int(dx / self.beat * 256.0)


def snap_nearest(value, step):
    base = value // step * step
    return base + (step if value - base >= step // 2 else 0)


def snap_floor(value, step):
    return value // step * step


def resized(length, delta, snap):
    length = snap_nearest(length + delta, snap)
    if length <= 15:
        length = 16
    return max(length, snap)


def wheel_pixels():
    """Pixels one wheel event scrolls: the kick of 4, coasting down by 0.5 a
    frame, each frame moving by the rounded speed plus the carried remainder,
    until a frame moves nothing."""
    speed, remainder, total = 4.0, 0.0, 0
    for _ in range(1000):
        if speed == 0.0:
            break
        speed -= 0.5
        if speed < 0.0:
            break
        c = speed + remainder
        d = math.floor(0.5 + c)
        remainder = c - d
        if d == 0:
            break
        total += d
    return total


def melody_state(handled, lines):
    geom, notes = None, []
    for words in lines:
        if words[0] == "geom":
            geom = [float(w) for w in words[1:]]
            for i in (7, 8, 10, 11):
                geom[i] = int(geom[i])
        elif words[0] == "note":
            notes.append(tuple(int(w) for w in words[1:5]))
    return State(handled, geom, notes)


class Gallery:
    """The gallery's gesture run. make_state turns the lines between
    "state N" and "end N" into a state; lines outside them are kept in
    `outside`."""

    def __init__(self, program, outdir, args=None, make_state=melody_state):
        # The editor object keeps its settings under HOME: a fresh one.
        home = os.path.join(outdir, "home")
        os.makedirs(os.path.join(home, "Documents", "Cantivo", "Settings"), exist_ok=True)
        env = dict(os.environ, HOME=home)
        self.make_state = make_state
        self.outside = []
        self.proc = subprocess.Popen([program] + (args or ["--x11-gestures", outdir]),
                                     stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True,
                                     bufsize=1, env=env)
        self.states = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.last = self.wait_state(0)
        self.window = self._window()

    def _read(self):
        handled, lines = None, None
        for line in self.proc.stdout:
            words = line.split()
            if not words:
                continue
            if words[0] == "state":
                handled, lines = int(words[1]), []
            elif words[0] == "end" and lines is not None:
                self.states.put(self.make_state(handled, lines))
                lines = None
            elif lines is not None:
                lines.append(words)
            else:
                self.outside.append(words)
        self.states.put(None)

    def _window(self):
        out = subprocess.run(["xdotool", "search", "--sync", "--class", "Cantivo"], capture_output=True,
                             text=True, timeout=20).stdout.split()
        if not out:
            fail("the gallery's window was not found")
        return out[0]

    def wait_state(self, at_least, timeout=20.0):
        end = time.time() + timeout
        state = None
        while time.time() < end:
            try:
                got = self.states.get(timeout=0.2)
            except queue.Empty:
                if state is not None:
                    break
                continue
            if got is None:
                fail("the gallery ended early")
            if got.handled >= at_least:
                state = got
        if state is None:
            fail("no state after gesture (wanted %d handled events)" % at_least)
        return state

    def xdo(self, *commands):
        args = ["xdotool"]
        for c in commands:
            args += [str(a) for a in c] + ["sleep", "0.05"]
        subprocess.run(args, check=True, timeout=30)

    def move(self, x, y):
        return ("mousemove", "--window", self.window, int(round(x)), int(round(y)))

    def gesture(self, events, commands):
        """Sends the commands, then waits until `events` more mouse-down or
        wheel events were handled; returns the new state."""
        self.xdo(*commands)
        self.last = self.wait_state(self.last.handled + events)
        return self.last

    def drag(self, x0, y0, x1, y1, key=None):
        cmds = []
        if key:
            cmds.append(("keydown", key))
        cmds += [self.move(x0, y0), ("mousedown", 1)]
        # In steps, as a hand moves.
        for i in range(1, 7):
            cmds.append(self.move(x0 + (x1 - x0) * i / 6, y0 + (y1 - y0) * i / 6))
        cmds.append(("mouseup", 1))
        if key:
            cmds.append(("keyup", key))
        return self.gesture(1, cmds)

    def click(self, x, y, button=1, key=None, repeat=1, events=1):
        cmds = [self.move(x, y)]
        if key:
            cmds.append(("keydown", key))
        cmds.append(("click", "--repeat", repeat, "--delay", 80, button))
        if key:
            cmds.append(("keyup", key))
        return self.gesture(events, cmds)

    def close(self):
        """Ends the run through stdin; the sanitizers' verdict on the
        teardown is the exit code."""
        self.proc.stdin.close()
        try:
            return self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def pitches(notes):
    return sorted((n[0], n[1], n[2]) for n in notes)


def expect_notes(name, state, expected):
    got = pitches(state.notes)
    want = sorted(expected)
    if got != want:
        extra = [n for n in got if n not in want]
        missing = [n for n in want if n not in got]
        fail("%s: notes differ; unexpected %s, missing %s" % (name, extra, missing))
    print("ok   %s" % name, flush=True)


def expect(name, condition, detail=""):
    if not condition:
        fail("%s %s" % (name, detail))
    print("ok   %s" % name, flush=True)


def run(program, outdir):
    g = Gallery(program, outdir)
    try:
        s0 = g.last
        notes = pitches(s0.notes)
        mid_x = s0.x_for(6 * 1024 + 96)
        mid_y = (s0.top + s0.bottom) / 2

        # ---- wheel, zoom, sideways, keyboard column ----
        s = g.click(mid_x, mid_y, button=4)
        expect("wheel scrolls one event's animation", s.position() == s0.position() + wheel_pixels(),
               "(%d -> %d)" % (s0.position(), s.position()))
        before = s
        s = g.click(mid_x, mid_y, button=5)
        expect("wheel down scrolls back", s.position() == before.position() - wheel_pixels())
        before = s
        # The automatic row height is the largest: zoom out a step.
        s = g.click(mid_x, mid_y, button=5, key="super")
        height = before.bottom - before.top
        smaller = before.row - 1
        shift = math.trunc(0.5 * smaller * (height / smaller - height / before.row))
        expect("control-wheel zooms one ladder step", s.row == smaller, "(row %g)" % s.row)
        expect("the zoom keeps the view centred",
               s.lowest * int(smaller) - s.offset == before.lowest * int(smaller) - before.offset - shift,
               "(%d, %d; before %d, %d, shift %d)" % (s.lowest, s.offset, before.lowest, before.offset, shift))
        before = s
        # Shift+wheel goes to the sideways bar of the scroll group holding
        # the element: down moves the element left by one wheel event's
        # animation, up moves it back; the vertical view stays.
        s = g.click(mid_x, mid_y, button=5, key="shift")
        expect("shift-wheel down scrolls sideways by one wheel event's animation",
               (s.left, s.editor_left) == (before.left - wheel_pixels(), before.editor_left - wheel_pixels()),
               "(%g, %g -> %g, %g)" % (before.left, before.editor_left, s.left, s.editor_left))
        expect("shift-wheel leaves the vertical view alone",
               s.position() == before.position() and s.row == before.row and s.top == before.top)
        s = g.click(mid_x, mid_y, button=4, key="shift")
        expect("shift-wheel up scrolls back sideways",
               (s.left, s.editor_left) == (before.left, before.editor_left),
               "(%g, %g -> %g, %g)" % (before.left, before.editor_left, s.left, s.editor_left))
        expect("shift-wheel up leaves the vertical view alone",
               s.position() == before.position() and s.row == before.row)
        keys_x = s.keys_left + s.keys_width / 2
        s = g.drag(keys_x, mid_y, keys_x, mid_y + 30)
        expect("a drag on the keyboard column scrolls by the pixels dragged",
               s.position() == before.position() + 30, "(%d -> %d)" % (before.position(), s.position()))
        s = g.click(keys_x, mid_y, button=3)
        expect("a right click on the keyboard column resets the view",
               (s.lowest, s.row, s.offset) == (s0.lowest, s0.row, s0.offset),
               "(%d %g %d)" % (s.lowest, s.row, s.offset))
        expect_notes("the view gestures leave the notes alone", s, notes)

        # ---- drawing a note on empty space ----
        pitch = 71
        x0, x1 = s.x_for(1.3 * 256), s.x_for(2.4 * 256)
        y = s.y_for(pitch)
        created = (snap_floor(s.ticks_at(x0), s.snap), resized(max(s.snap, 16), s.ticks_for(round(x1) - round(x0)), s.snap),
                   s.pitch_at(round(y)))
        s = g.drag(x0, y, x1, y)
        notes = notes + [created]
        expect_notes("a drag on empty space draws a note from press to release", s, notes)

        # ---- moving it by its body ----
        note = created
        bx = s.x_for(note[0]) + 4
        by = s.y_for(note[2])
        tx, ty = bx + 1.2 * s.beat, by - s.row
        moved = (snap_nearest(note[0] + s.ticks_for(round(tx) - round(bx)), s.snap), note[1],
                 note[2] + s.pitch_at(round(ty)) - s.pitch_at(round(by)))
        s = g.drag(bx, by, tx, ty)
        notes = [n for n in notes if n != note] + [moved]
        expect_notes("dragging a note's body moves it in time and pitch", s, notes)

        # ---- resizing it by its end ----
        note = moved
        ex = s.x_for(note[0] + note[1]) - 4
        ey = s.y_for(note[2])
        dx = 0.6 * s.beat
        longer = (note[0], resized(note[1], s.ticks_for(round(ex + dx) - round(ex)), s.snap), note[2])
        s = g.drag(ex, ey, ex + dx, ey)
        notes = [n for n in notes if n != note] + [longer]
        expect_notes("dragging a note's end resizes it", s, notes)

        # ---- control-drag duplicates ----
        note = longer
        bx = s.x_for(note[0]) + 4
        by = s.y_for(note[2])
        ty = by + 3 * s.row
        copy = (note[0], note[1], note[2] + s.pitch_at(round(ty)) - s.pitch_at(round(by)))
        s = g.drag(bx, by, bx, ty, key="super")
        notes = notes + [copy]
        expect_notes("a control-drag moves a copy and leaves the note", s, notes)

        # ---- option-click splits ----
        note = longer
        sx = s.x_for(note[0] + note[1] - 256 - 40)
        at = snap_nearest(s.ticks_at(round(sx)), s.snap)
        expect("the split point lies inside the note", note[0] < at < note[0] + note[1])
        s = g.click(sx, s.y_for(note[2]), key="alt")
        halves = [(note[0], at - note[0], note[2]), (at, note[0] + note[1] - at, note[2])]
        notes = [n for n in notes if n != note] + halves
        expect_notes("an option-click splits the note at the snapped tick", s, notes)

        # ---- a double click deletes ----
        note = halves[1]
        s = g.click(s.x_for(note[0]) + 3, s.y_for(note[2]), repeat=2, events=2)
        notes = [n for n in notes if n != note]
        expect_notes("a double click deletes the note", s, notes)

        # ---- control-drag on empty space: the rubber box ----
        # Over part of bar 4 (a C major chord, as the element's current
        # chord, against which the box renders pitches): a note is inside
        # when its pitch lies in the box's row span and its span meets the
        # box's unsnapped tick span.
        bx0, bx1 = round(s.x_for(4 * 1024 + 104)), round(s.x_for(4 * 1024 + 604))
        by0, by1 = round(s.y_for(66)), round(s.y_for(60))
        t_min, t_max = sorted((s.ticks_at(bx0), s.ticks_at(bx1)))
        p_low, p_high = sorted((s.pitch_at(by0), s.pitch_at(by1)))
        inside = sorted(n for n in notes
                        if p_low <= n[2] <= p_high and n[0] + n[1] >= t_min and n[0] <= t_max)
        s = g.drag(bx0, by0, bx1, by1, key="super")
        selected = sorted((n[0], n[1], n[2]) for n in s.notes if n[3] & SELECTED)
        expect("the box holds some notes to select", len(inside) > 0)
        expect("a control-drag on empty space selects exactly the notes inside the box",
               selected == inside, "(selected %s, inside %s)" % (selected, inside))
        expect_notes("the rubber box changes no note", s, notes)
        shots = [f for f in os.listdir(outdir) if f.startswith("gesture-") and f.endswith(".png")]
        expect("a screenshot after each gesture", len(shots) >= 12, "(%d)" % len(shots))
        rc = g.close()
        expect("the gallery ends cleanly", rc == 0, "(exit %s)" % rc)
    finally:
        g.kill()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    ci = os.environ.get("CI") == "true"
    if not os.environ.get("DISPLAY") or shutil.which("xdotool") is None:
        if ci:
            fail("CI needs DISPLAY and xdotool for the gesture test")
        print("skipped: no DISPLAY or no xdotool")
        return SKIP
    outdir = sys.argv[2]
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    run(sys.argv[1], outdir)
    print("all gestures as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())

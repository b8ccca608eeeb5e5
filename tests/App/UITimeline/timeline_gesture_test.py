#!/usr/bin/env python3
"""The ruler's gestures on a live X11 window, driven by xdotool.

Usage: timeline_gesture_test.py GALLERY OUTDIR

Runs `GALLERY --x11-gestures OUTDIR` (the ruler's view over a phrase editor in
a real editor object's window, a loop range over ticks 1024..3072, the
pointer at 512), sends real pointer and key events to the ruler and reads the
state the gallery prints after each one: the ruler's geometry, the pointer,
the range, the note-ons the players' owner put out, the notes. Expected
values are computed here from the pixel positions used, with the ruler's
formulas (tick for x, snapping, wheel target, zoom-out width). Super is the
ruler's Control key.

Without DISPLAY or xdotool it skips (exit 77), unless CI=true.
"""
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

SKIP = 77


def fail(message):
    print("FAIL: " + message, flush=True)
    sys.exit(1)


def expect(name, condition, detail=""):
    if not condition:
        fail("%s %s" % (name, detail))
    print("ok   %s" % name, flush=True)


def snap(value, step):
    """Nearest grid line for positive ticks."""
    q = value + step // 2
    return q - q % step


class State:
    def __init__(self, handled):
        self.handled = handled
        self.notes = []
        self.chords = []
        self.scale = None
        self.rects = {}
        self.buttons = {}
        self.at = time.time()

    def set_geom(self, words):
        g = [float(w) for w in words]
        (self.rl, self.rt, self.rr, self.rb, self.z, self.edx) = g[0:6]
        self.start, self.end = int(g[6]), int(g[7])
        (self.w, self.vl, self.vr, self.vdx, self.vdw, self.max_w) = g[8:14]
        self.pos = int(g[14])

    # ---- the ruler's formulas ----
    def x_for(self, ticks):
        return self.rl + self.edx + (ticks - self.start) * self.w / 256.0 + self.z

    def ticks_at(self, x):
        d = max(0.0, x - self.z - (self.rl + self.edx))
        return int(int(d * 256.0) / self.w + self.start)

    def upper_y(self):
        return self.rt + (self.rb - self.rt) * 0.25

    def lower_y(self):
        return self.rt + (self.rb - self.rt) * 0.75


class Gallery:
    def __init__(self, program, outdir):
        home = os.path.join(outdir, "home")
        os.makedirs(os.path.join(home, "Documents", "Cantivo", "Settings"), exist_ok=True)
        env = dict(os.environ, HOME=home)
        self.proc = subprocess.Popen([program, "--x11-gestures", outdir], stdout=subprocess.PIPE,
                                     stdin=subprocess.PIPE, text=True, bufsize=1, env=env)
        self.states = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self.last = self.wait_state(0)
        self.window = self._window()

    def _read(self):
        state = None
        for line in self.proc.stdout:
            words = line.split()
            if not words:
                continue
            if words[0] == "state":
                state = State(int(words[1]))
            elif words[0] == "geom":
                state.set_geom(words[1:])
            elif words[0] == "range":
                state.range = tuple(int(w) for w in words[1:4])
            elif words[0] == "host":
                state.host = int(words[1])
            elif words[0] == "preview":
                state.preview = int(words[1])
            elif words[0] == "chord":
                state.chords.append(line[len("chord "):].rstrip("\n").split("|"))
            elif words[0] == "scale":
                state.scale = line[len("scale "):].rstrip("\n").split("|")
            elif words[0] == "voicing":
                state.voicing = line[len("voicing "):].rstrip("\n")
            elif words[0] == "voicingwhite":
                state.white = tuple(int(w) for w in words[1:4])
            elif words[0] == "keys":
                state.keys = (int(words[1]), int(words[2]))
            elif words[0] == "rect":
                state.rects[words[1]] = tuple(float(w) for w in words[2:6])
            elif words[0] == "button":
                label = line.rstrip("\n").split(" ", 5)[5]
                state.buttons.setdefault(label, tuple(float(w) for w in words[1:5]))
            elif words[0] == "note":
                state.notes.append((int(words[1]), int(words[2])))
            elif words[0] == "end":
                state.at = time.time()
                self.states.put(state)
        self.states.put(None)

    def _window(self):
        out = subprocess.run(["xdotool", "search", "--sync", "--class", "Cantivo"],
                             capture_output=True, text=True, timeout=20).stdout.split()
        if not out:
            fail("the gallery's window was not found")
        return out[0]

    def wait_state(self, at_least, timeout=20.0):
        end = time.time() + timeout
        while time.time() < end:
            try:
                got = self.states.get(timeout=0.2)
            except queue.Empty:
                continue
            if got is None:
                fail("the gallery ended early")
            if got.handled >= at_least:
                return got
        fail("no state after gesture (wanted %d handled events)" % at_least)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def ask(self):
        """The state now, after the block loop caught up."""
        self.send("state")
        self.last = self.wait_state(self.last.handled)
        return self.last

    def xdo(self, *commands):
        args = ["xdotool"]
        for c in commands:
            args += [str(a) for a in c] + ["sleep", "0.05"]
        subprocess.run(args, check=True, timeout=30)

    def move(self, x, y):
        return ("mousemove", "--window", self.window, int(round(x)), int(round(y)))

    def gesture(self, events, commands):
        self.xdo(*commands)
        self.last = self.wait_state(self.last.handled + events)
        return self.last

    def drag(self, x0, y0, x1, y1, key=None, steps=6):
        cmds = []
        if key:
            cmds.append(("keydown", key))
        cmds += [self.move(x0, y0), ("mousedown", 1)]
        for i in range(1, steps + 1):
            cmds.append(self.move(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps))
        cmds.append(("mouseup", 1))
        if key:
            cmds.append(("keyup", key))
        return self.gesture(1, cmds)

    def settle(self, *commands):
        """Events that no counter marks (controls and their bubbles): sent,
        then the state asked for once the window has handled them."""
        self.xdo(*commands)
        time.sleep(0.3)
        return self.ask()

    def click(self, x, y, button=1, repeat=1, events=1):
        return self.gesture(events, [self.move(x, y),
                                     ("click", "--repeat", repeat, "--delay", 80, button)])

    def close(self):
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


def centre(r):
    return ((r[0] + r[2]) / 2, (r[1] + r[3]) / 2)


def chord_and_scale(g):
    """The first chord control (C Major, flags 0x90): root "D" from its
    note selector, then the builder's flat third; the scale control (C
    Major): the root wheeled to E, the name wheeled to Minor."""
    s = g.ask()
    expect("the chord control starts on C Major", s.chords[0][:2] == ["C", "Major"], str(s.chords[0]))
    s = g.settle(g.move(*centre(s.rects["chordnote"])), ("click", 1))
    expect("a click on the root opens the note selector", "D" in s.buttons, str(sorted(s.buttons)))
    s = g.settle(g.move(*centre(s.buttons["D"])), ("click", 1))
    expect("picking D sets the root and closes the bubble", s.chords[0][:2] == ["D", "Major"] and not s.buttons,
           "(%s, %d buttons)" % (s.chords[0], len(s.buttons)))
    s = g.settle(g.move(*centre(s.rects["chordname"])), ("click", 1))
    flat3 = "\u266d3"
    expect("a click on the name opens the chord types with the builder", flat3 in s.buttons,
           str(sorted(s.buttons)[:30]))
    s = g.settle(g.move(*centre(s.buttons[flat3])), ("click", 1))
    expect("the builder's flat third names the chord by the database: D Minor",
           s.chords[0][:2] == ["D", "Minor"], str(s.chords[0]))
    s = g.settle(("key", "Escape"))
    if s.buttons:
        # Escape is not the bubble's: a click outside closes it.
        s = g.settle(g.move(990, 350), ("click", 1))
    expect("the bubble closes", not s.buttons and s.chords[0][:2] == ["D", "Minor"],
           "(%s, %d buttons)" % (s.chords[0], len(s.buttons)))

    expect("the scale control starts on C Major", s.scale == ["C", "Major"], str(s.scale))
    note = centre(s.rects["scalenote"])
    s = g.settle(g.move(*note), ("click", 4))
    up = s.scale[0] != "B"
    for _ in range(3 if up else 7):
        s = g.settle(g.move(*note), ("click", 4))
    expect("the wheel over the root steps it to E", s.scale == ["E", "Major"], str(s.scale))
    s = g.settle(g.move(*centre(s.rects["scalename"])), ("click", 4))
    expect("the wheel over the name turns Major into Minor on the same root", s.scale == ["E", "Minor"],
           str(s.scale))

    # The third chord control's voicing (Drop 2): a key clicked in the
    # voicing editor makes it a custom voicing.
    expect("the third chord control shows its voicing", s.voicing == "[Drop 2]", s.voicing)
    s = g.settle(g.move(*centre(s.rects["voicing"])), ("click", 1))
    expect("a click on the voicing opens the voicing editor", "voicingkeys" in s.rects, str(sorted(s.rects)))
    g.send("shot voicing-editor")
    k = s.rects["voicingkeys"]
    # Only the chord's labelled keys take clicks: G3 (55), a white key, in
    # its lower part (the note names lie below the keys).
    width, lowest, _ = s.white
    whites = sum(1 for n in range(lowest, 55) if n % 12 in (0, 2, 4, 5, 7, 9, 11))
    s = g.settle(g.move(k[0] + whites * width + width / 2, k[1] + (k[3] - k[1]) * 0.6), ("click", 1))
    expect("a key clicked in the voicing editor makes the voicing [Custom]", s.voicing == "[Custom]", s.voicing)
    s = g.settle(("key", "Escape"))
    if "voicingkeys" in s.rects:
        s = g.settle(g.move(990, 350), ("click", 1))
    expect("the voicing editor closes", "voicingkeys" not in s.rects and s.voicing == "[Custom]", s.voicing)

    # The first keyboard's octave pop-up (offsets -1..2 over 48..71): the
    # third item, chosen with the keys, shows one octave up.
    expect("the keyboard starts on 48..71", s.keys == (48, 71), str(s.keys))
    s = g.settle(g.move(*centre(s.rects["keyboard"])), ("click", 3), ("sleep", 0.4),
                 ("key", "Down"), ("key", "Down"), ("key", "Down"), ("key", "Return"))
    expect("the octave pop-up's choice moves the keyboard an octave up", s.keys == (60, 83), str(s.keys))
    g.send("shot controls")


def run(program, outdir):
    g = Gallery(program, outdir)
    try:
        s = g.last
        expect("the gallery starts with its pointer and range", s.pos == 512 and s.range == (1, 1024, 3072),
               "(%d %s)" % (s.pos, s.range))

        # ---- scrub: drag the pointer along the lower half over the notes ----
        x0 = s.x_for(s.pos) + 0.3
        x1 = s.x_for(2300)
        a, b = s.ticks_at(round(x0)), s.ticks_at(round(x1))
        expect("the press catches the pointer", abs(a - s.pos) < int(3072 / s.w))
        before = s.preview
        s = g.drag(x0, s.lower_y(), x1, s.lower_y(), steps=8)
        expect("the scrub leaves the pointer under the mouse", s.pos == b, "(%d, want %d)" % (s.pos, b))
        time.sleep(0.3)
        s = g.ask()
        passed = [n for n in s.notes if a <= n[0] < b]
        expect("each note passed sounds once", s.preview - before == len(passed) and passed,
               "(%d note-ons, %d notes in %d..%d)" % (s.preview - before, len(passed), a, b))
        time.sleep(0.3)
        expect("nothing sounds while the pointer stands", g.ask().preview == s.preview)

        # ---- Super-drag a new range right of the old one ----
        rx0, rx1 = s.x_for(4096 + 20), s.x_for(5 * 1024 + 300)
        c = snap(s.ticks_at(round(rx0)), 64)
        e = snap(s.ticks_at(round(rx1)), 64)
        s = g.drag(rx0, s.upper_y(), rx1, s.upper_y(), key="super")
        expect("a Super-drag in the zoom zone makes a new range on the 64-tick grid",
               s.range == (1, c, e), "(%s, want %s)" % (s.range, (1, c, e)))
        expect("the range drag leaves the pointer", s.pos == b)

        # ---- wheel the ruler: 128 points a notch, within the data width ----
        limit = max(0.0, s.vdw - (s.vr - s.vl))
        expect("the view is wider than its frame", limit > 128, "(limit %g)" % limit)
        mid = (s.x_for(s.start) + s.rr) / 2
        s = g.click(mid, s.upper_y(), button=5)
        first = s.vdx
        expect("a wheel notch scrolls 128 points one way", first in (128.0, 0.0), "(%g)" % first)
        button = 5 if first == 128.0 else 4
        if first == 0.0:
            s = g.click(mid, s.upper_y(), button=4)
            expect("the other direction scrolls 128 points", s.vdx == 128.0, "(%g)" % s.vdx)
        s = g.click(mid, s.upper_y(), button=button)
        expect("the next notch stops at the data width", s.vdx == min(256.0, limit),
               "(%g, limit %g)" % (s.vdx, limit))

        # ---- double-click the zoom zone: zoom out to the whole song ----
        s = g.click(s.x_for(2048), s.upper_y(), repeat=2, events=2)
        want_w = int((s.vr - s.vl - s.z - 16.0) / ((s.end - s.start) / 256.0))
        expect("a double click zooms out to fit S..E", s.w == want_w and s.vdx == 0.0,
               "(W %g scroll %g, want %d and 0)" % (s.w, s.vdx, want_w))

        # ---- the host transport at 120 BPM moves the pointer 256 ticks in
        # half a second ----
        g.send("play")
        time.sleep(0.3)
        g.send("shot playing-1")
        p1 = g.ask()
        time.sleep(0.5)
        g.send("shot playing-2")
        p2 = g.ask()
        # 48,000 frames a second in 480-frame blocks; 93.75 frames a tick.
        frames = p2.host - p1.host
        moved = p2.pos - p1.pos
        expect("the block loop runs in real time", abs(frames / 48000.0 - (p2.at - p1.at)) < 0.2,
               "(%d frames in %.3f s)" % (frames, p2.at - p1.at))
        expect("the playhead follows the host within a poll: about 256 ticks in half a second",
               abs(moved - frames / 93.75) <= 30 and moved > 200,
               "(%d ticks for %d frames: %d to %d)" % (moved, frames, p1.pos, p2.pos))
        g.send("stop")
        s = g.ask()
        expect("the host's stop brings the pointer back", s.pos == b, "(%d, want %d)" % (s.pos, b))

        chord_and_scale(g)
        shots = [f for f in os.listdir(outdir) if f.endswith(".png")]
        expect("a screenshot after each gesture and the two of the playhead", len(shots) >= 9,
               "(%d)" % len(shots))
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

#!/usr/bin/env python3
"""The guitar tablature's gestures (mode 101) on a live X11 window, driven by
xdotool.

Usage: tab_gesture_test.py GALLERY OUTDIR

An ABC tune becomes a Standard MIDI File (abc2midi); the gallery makes a
guitar track of it, fingered by the phrase search, and shows it in mode 101
(`GALLERY --x11-tab-gestures OUTDIR TUNE.mid`). Real pointer events then wheel
over a note, drag a note two strings up (the move label is checked in a
screenshot taken while the button is down), draw a rubber box over the two
lowest strings and click an empty spot on a string. After each gesture the
gallery prints the tab's geometry and every note's start, length, pitch,
string and fret; the expected notes are computed here from the pixel
positions used, with the element's own formulas; after a move or a new note
the track's other notes are fingered again around the placed one (checked
for playability, not for the search's choice). At the end the gallery
exports the track as MusicXML: every note's pitch, string and fret in the
file are those the element showed last, and MuseScore, when installed,
accepts the file with the same pitches and tuning (it fingers tablature again
on import, so its strings and frets are not compared).

Without DISPLAY, xdotool or abc2midi it skips (exit 77), unless CI=true.
"""
import math
import os
import queue
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from gesture_test import SELECTED, SKIP, Gallery, expect, fail  # noqa: E402

READER = os.path.join(HERE, "..", "..", "BaseClasses", "Song", "data", "musicxml_tab_notes.py")

# Low E and A in the last bar put notes on the two lowest strings; the chords
# of bars 2 and 3 are spread by abc2midi (a few ticks between their notes).
TUNE = ("X:1\nT:Tab gestures\nM:4/4\nL:1/8\nK:G\n"
        "GABc dBAG|[G,DG]4 [CEGc]4|fedc BAGF|E,,2 A,,2 B,,2 E,2|]\n")
USER_SET = 0x2000000


class TabState:
    def __init__(self, handled, lines):
        self.handled = handled
        self.notes = []  # (start, length, pitch, string, fret, flags)
        for words in lines:
            if words[0] == "geom":
                g = [float(w) for w in words[1:]]
                (self.left, self.top, self.right, self.bottom, self.editor_left, self.editor_width,
                 self.margin) = g[0:7]
                self.view_start, self.beat, self.snap = int(g[7]), g[8], int(g[9])
                self.spacing, self.top_offset = g[10], g[11]
                self.strings, self.to_fret = int(g[12]), int(g[13])
            elif words[0] == "tuning":
                self.tuning = [int(w) for w in words[1:]]
            elif words[0] == "note":
                self.notes.append(tuple(int(w) for w in words[1:7]))

    # ---- the element's formulas ----
    def tick_pixels(self, ticks):
        return math.floor(ticks * self.beat / 256.0 + 0.5)

    def note_x(self, start):
        """The circle's centre."""
        return math.floor(self.editor_left + self.tick_pixels(start - self.view_start))

    def string_y(self, string):
        return self.top + self.top_offset + (self.strings - 1 - string) * self.spacing

    def string_at(self, y):
        for s in range(self.strings):
            if abs(y - self.string_y(s)) <= self.spacing / 2:
                return s
        return -1

    def ticks_at(self, x):
        """Unsnapped tick under window x (truncated toward zero twice)."""
        t = int((x - self.editor_left - self.margin) * 256.0)
        return int(t / self.beat + self.view_start)

    def fret_for(self, string, pitch):
        fret = pitch - self.tuning[string]
        return fret if 0 <= fret < self.to_fret else -1

    def shown(self):
        """Notes as (start, length, pitch, string, fret)."""
        return sorted(n[:5] for n in self.notes)


def expect_tab(name, state, expected):
    got, want = state.shown(), sorted(expected)
    if got != want:
        extra = [n for n in got if n not in want]
        missing = [n for n in want if n not in got]
        fail("%s: notes differ; unexpected %s, missing %s" % (name, extra, missing))
    print("ok   %s" % name, flush=True)


def expect_refingered(name, state, expected, placed):
    """After a move or a creation the track's other notes are fingered again
    around the placed note: the same notes (start, length, pitch), the placed
    one at its string and fret, every note fingered, no two sounding notes
    on one string."""
    got = state.shown()
    timing = sorted(n[:3] for n in got)
    want = sorted(n[:3] for n in expected)
    if timing != want:
        fail("%s: notes differ; unexpected %s, missing %s"
             % (name, [n for n in timing if n not in want], [n for n in want if n not in timing]))
    if placed not in got:
        fail("%s: %s is not at its place (%s)" % (name, placed, [n for n in got if n[:3] == placed[:3]]))
    unfingered = [n for n in got if n[3] < 0 or n[4] < 0 or state.tuning[n[3]] + n[4] != n[2]]
    if unfingered:
        fail("%s: not fingered as sounded: %s" % (name, unfingered))
    clash = [(a, b) for a in got for b in got
             if a < b and a[3] == b[3] and a[0] < b[0] + b[1] and b[0] < a[0] + a[1]]
    if clash:
        fail("%s: sounding notes share a string: %s" % (name, clash))
    print("ok   %s" % name, flush=True)
    return got


def selected(state):
    return sorted(n[:5] for n in state.notes if n[5] & SELECTED)


def read_xwd(path):
    """(width, height, pixel(x, y) -> 0xRRGGBB) of a 24/32-bit ZPixmap dump."""
    data = open(path, "rb").read()
    h = struct.unpack(">25I", data[:100])
    header_size, width, height, byte_order, bpp, bpl = h[0], h[4], h[5], h[7], h[11], h[12]
    ncolors = h[19]
    if bpp != 32:
        fail("xwd: %d bits per pixel" % bpp)
    base = header_size + 12 * ncolors
    order = ">I" if byte_order == 1 else "<I"

    def pixel(x, y):
        return struct.unpack_from(order, data, base + y * bpl + 4 * x)[0] & 0xFFFFFF

    return width, height, pixel


def shoot(window, path):
    subprocess.run(["xwd", "-id", window, "-silent", "-out", path], check=True, timeout=20)
    return read_xwd(path)


def changed_pixels(a, b, x0, y0, x1, y1):
    count = 0
    for y in range(max(0, y0), min(a[1], b[1], y1)):
        for x in range(max(0, x0), min(a[0], b[0], x1)):
            if a[2](x, y) != b[2](x, y):
                count += 1
    return count


def run(program, outdir):
    tune_abc = os.path.join(outdir, "tune.abc")
    tune_mid = os.path.join(outdir, "tune.mid")
    with open(tune_abc, "w") as f:
        f.write(TUNE)
    subprocess.run(["abc2midi", tune_abc, "-o", tune_mid], check=True, capture_output=True, timeout=30)
    g = Gallery(program, outdir, ["--x11-tab-gestures", outdir, tune_mid], TabState)
    try:
        s0 = g.last
        expect("the fingering fingered every note of the tune",
               len(s0.notes) >= 20 and all(n[3] >= 0 and n[4] >= 0 for n in s0.notes),
               "(%s)" % s0.notes)
        # Two notes sounding together never share a string.
        clash = [(a, b) for a in s0.notes for b in s0.notes
                 if a < b and a[3] == b[3] and a[0] < b[0] + b[1] and b[0] < a[0] + a[1]]
        expect("simultaneous notes are on different strings", not clash, "(%s)" % clash)
        notes = s0.shown()
        expect("the two lowest strings hold notes", any(n[3] == 0 for n in notes) and any(n[3] == 1 for n in notes))

        # ---- the wheel over a note steps its pitch (up: button 4) ----
        # A single note in the middle of a string, so its fret just moves.
        note = next(n for n in notes if 0 < n[4] < s0.to_fret - 1 and n[0] >= 2048)
        s = g.click(s0.note_x(note[0]), s0.string_y(note[3]), button=4)
        pitch = note[2] + 1
        string = note[3]
        fret = s.fret_for(string, pitch)
        if fret < 0:
            string += 1
            fret = s.fret_for(string, pitch)
        stepped = (note[0], note[1], pitch, string, fret)
        notes = [n for n in notes if n != note] + [stepped]
        expect_tab("the wheel up steps the note a semitone up on its string", s, notes)
        expect("the wheeled note is the selection", selected(s) == [stepped], "(%s)" % selected(s))
        s = g.click(s.note_x(stepped[0]), s.string_y(stepped[3]), button=5)
        notes = [n for n in notes if n != stepped] + [note]
        expect_tab("the wheel down steps it back", s, notes)

        # ---- dragging a note two strings up ----
        # A note the string two up can sound (same pitch, lower fret), away
        # from the view's left edge.
        note = next(n for n in sorted(notes) if n[3] + 2 < s.strings and s.fret_for(n[3] + 2, n[2]) >= 0
                    and n[0] % s.snap == 0 and n[0] >= 128 and n[0] != stepped[0])
        x, y0 = s.note_x(note[0]), s.string_y(note[3])
        y1 = s.string_y(note[3] + 2)
        before = shoot(g.window, os.path.join(outdir, "before-drag.xwd"))
        cmds = [g.move(x, y0), ("mousedown", 1)]
        for i in range(1, 7):
            cmds.append(g.move(x, y0 + (y1 - y0) * i / 6))
        g.xdo(*cmds, ("sleep", "0.4"))
        during = shoot(g.window, os.path.join(outdir, "during-drag.xwd"))
        g.xdo(("mouseup", 1))
        s = g.wait_state(g.last.handled + 1)
        g.last = s
        moved = (note[0], note[1], note[2], note[3] + 2, s.fret_for(note[3] + 2, note[2]))
        notes = expect_refingered("a drag two strings up keeps the pitch on the new string and fret", s,
                                  [n for n in notes if n != note] + [moved], moved)
        flags = [n[5] for n in s.notes if n[:5] == moved]
        expect("the moved note is marked as placed by the user and selected",
               flags and flags[0] & USER_SET and flags[0] & SELECTED, "(%s)" % flags)
        # The label "<name> string:<n> fret:<f>" sits 16 points right of the
        # pointer and 12 above it; past the note's own circle and bar.
        label = changed_pixels(before, during, int(x) + 40, int(y1) - 12, int(x) + 140, int(y1) + 6)
        expect("the move label shows beside the pointer during the drag", label > 150,
               "(%d pixels changed)" % label)

        # ---- a rubber box over the two lowest strings ----
        # From below the lowest line (no string there) up to between the
        # second and third strings; across the last two bars.
        bx0, bx1 = round(s.note_x(2900)), round(s.note_x(3900))
        by0 = round(s.string_y(0) + s.spacing * 0.5 + 8)
        by1 = round((s.string_y(1) + s.string_y(2)) / 2 + 4)
        expect("the box starts off every string", s.string_at(by0) == -1 and s.string_at(by1) == 1)
        t_min, t_max = sorted((s.ticks_at(bx0), s.ticks_at(bx1)))
        inside = sorted(n for n in notes if n[3] in (0, 1) and n[0] + n[1] >= t_min and n[0] <= t_max)
        s = g.drag(bx0, by0, bx1, by1)
        expect("the box holds notes of both strings", {n[3] for n in inside} == {0, 1}, "(%s)" % inside)
        expect("the box selects exactly the notes of the two lowest strings inside it",
               selected(s) == inside, "(selected %s, inside %s)" % (selected(s), inside))
        expect_tab("the rubber box changes no note", s, notes)

        # ---- a click on an empty spot of a string creates a note ----
        # On a string between two of its notes: the fret of the string's
        # last note before the spot.
        def gaps(string):
            on = sorted(n for n in notes if n[3] == string)
            return [(a, b) for a, b in zip(on, on[1:]) if b[0] - (a[0] + a[1]) >= 384]
        string = next(st for st in (4, 3, 5, 2, 1) if gaps(st))
        gap = gaps(string)[0]
        cx = round(s.note_x(gap[0][0] + gap[0][1] + 200))
        cy = round(s.string_y(string) + 6)
        position = s.ticks_at(cx) // s.snap * s.snap
        before_frets = [n for n in notes if n[3] == string and n[0] <= position]
        fret = max(before_frets)[4]
        created = (position, s.snap, s.tuning[string] + fret, string, fret)
        s = g.click(cx, cy)
        notes = expect_refingered("a click on an empty spot of a string creates a note with the string's last fret",
                                  s, notes + [created], created)
        expect("the created note is the selection", selected(s) == [created], "(%s)" % selected(s))

        shots = [f for f in os.listdir(outdir) if f.startswith("gesture-") and f.endswith(".png")]
        expect("a screenshot before and after each gesture", len(shots) >= 5, "(%d)" % len(shots))
        last = s
        rc = g.close()
        expect("the gallery ends cleanly", rc == 0, "(exit %s)" % rc)
        while True:
            try:
                if g.states.get(timeout=5) is None:
                    break
            except queue.Empty:
                break
        expect("the track was exported", ["exported", "0"] in g.outside, "(%s)" % g.outside)
        outside = g.outside
    finally:
        g.kill()

    # ---- the MusicXML file holds what the element showed ----
    document = os.path.join(outdir, "tab.musicxml")
    if shutil.which("xmllint"):
        lint = subprocess.run(["xmllint", "--nonet", "--noout", document], capture_output=True, text=True)
        expect("the document is well formed", lint.returncode == 0, lint.stderr)
    n = last.strings
    written, tuning = read_tab(document)
    rendered = sorted((int(w[3]), int(w[5]), n - int(w[4])) for w in outside if w[0] == "rendered")
    expect("the file holds the track's rendered pitches, frets and strings", written == rendered,
           "(file %s, track %s)" % (written, rendered))
    expect("every note of the file has a string and a fret", all(w[1] >= 0 and 1 <= w[2] <= n for w in written))
    # The render fingers the track again around the notes placed in the tab;
    # the tab showed that fingering already.
    shown = sorted((m[2], m[4], n - m[3]) for m in last.notes)
    expect("the file's pitches, frets and strings are those the tab shows", written == shown,
           "(file %s, shown %s)" % (written, shown))
    expect("two notes were placed in the tab", sum(1 for m in last.notes if m[5] & USER_SET) == 2)
    expect("the file's tuning is the set-up's", tuning == last.tuning, "(%s)" % tuning)
    if shutil.which("musescore3"):
        mscx = os.path.join(outdir, "tab.mscx")
        home = os.path.join(outdir, "musescore")
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home, XDG_CACHE_HOME=home,
                   QT_QPA_PLATFORM="offscreen")
        out = subprocess.run(["musescore3", "-o", mscx, document], capture_output=True, text=True, env=env,
                             timeout=120)
        complaint = out.stdout + out.stderr
        expect("MuseScore accepts the file", "is not a valid MusicXML file" not in complaint
               and os.path.exists(mscx), complaint[-400:])
        imported, tuning = read_tab(mscx)
        # (Its file may split a note into tied parts: pitches as a set.)
        expect("MuseScore reads the same pitches", {m[0] for m in imported} == {m[2] for m in last.notes},
               "(%s)" % imported)
        expect("MuseScore reads the same tuning", tuning == last.tuning, "(%s)" % tuning)
    else:
        print("note: musescore3 is not installed; its import was not checked")


def read_tab(path):
    """Sorted (pitch, fret, string) of every note and the tuning, by the
    MusicXML tablature reader of the export's tests."""
    out = subprocess.run([sys.executable, READER, path], capture_output=True, text=True)
    if out.returncode != 0:
        fail("reading %s: %s" % (path, out.stderr))
    notes, tuning = [], []
    for line in out.stdout.splitlines():
        words = line.split()
        if words and words[0] == "note":
            notes.append(tuple(int(w) for w in words[1:4]))
        elif words and words[0] == "string":
            tuning.append(int(words[1]))
    return sorted(notes), tuning


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    ci = os.environ.get("CI") == "true"
    missing = [p for p in ("xdotool", "xwd", "abc2midi") if shutil.which(p) is None]
    if not os.environ.get("DISPLAY") or missing:
        if ci:
            fail("CI needs DISPLAY, xdotool, xwd and abc2midi for the tab gesture test")
        print("skipped: no DISPLAY or missing %s" % missing)
        return SKIP
    outdir = sys.argv[2]
    shutil.rmtree(outdir, ignore_errors=True)
    os.makedirs(outdir)
    run(sys.argv[1], outdir)
    print("all tab gestures as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())

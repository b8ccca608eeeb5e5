#!/usr/bin/env python3
"""The Melody Editor panel in the test host's own X11 window (--x11), driven
by a --ui-script of xdotool steps as a user would drive it, and checked
through the engine's state record.

The view opens at 1000 x 600 (the host's resize). The script clicks into the
panel, presses G and saves the state (A0), clicks letter B in section 1's
motive row (A), turns the wheel up over section 1's transposition zone (B),
clicks Undo (C) and plays. The mouse is parked on the toolbar before each
save and before playing, so that no section shows its plain motive. The
points come from melody_host_points.txt, which the headless geometry test
checks against the panel's zones.

Checked ('MelX' read by melx_record.py):
- A0 holds melody length x 256 ticks (the sections' lengths add up to it);
- in A section 1 has motive 2 and rhythm 2;
- B's sections differ from A's only in section 1's transposition (+1, or
  20 at the limit);
- C's sections equal A's (letters, lengths, transforms, caesura,
  variations);
- the notes the host received while playing equal those that
  cantivo-melody-render prints for C (a context without a panel).

The screenshot gallery comes from the same run (and from a short run in
which the host resizes its window to 1400 x 800): PNGs written to OUTDIR
(melody-host-NAME.png), each checked for its size and against the scene it
must differ from: the fresh panel, after G, Preview's layer (taken before
the host plays), the display options, the layers of Generate and Mutate,
section 1's variation list, the chord track on, the Settings and Support
tabs.

Section 1's context menu (a pop-up window of the plug-in's own, driven by
the script's modal blocks): shot open; Escape leaves the sections as they
were; "Mute Section", picked with the keys, mutes section 1 and nothing else.

"use_color_icons": two short runs with the preference set to 1 and to 0 in
the settings file (cantivo-settings-int) before the editor opens; their
shots differ in the toolbar and nowhere below it.

The colour page's themes through the real file panels, in a fresh HOME
(the settings folder not made yet): Export... "A-Original" through the save
panel, a colour changed through its row's menu, Export... "B-Changed" (it
differs), Import... "A-Original" through the open panel, Export...
"C-Reimported": it equals "A-Original", and the page looks as it did before
the change.

Usage: melody_host_run.py <cantivo-testhost> <Cantivo.vst3> <cantivo-melody-render>
                          <cantivo-settings-int> <OUTDIR>
Needs an X server (DISPLAY) and xdotool; without a server it skips (exit 77),
or fails when CI=true.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "MelodyEditorPanel", "data"))
import melx_record  # noqa: E402
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support"))
from png_util import read_png_raw  # noqa: E402
sys.path.insert(0, HERE)
from host_output import failure_excerpt  # noqa: E402

failures = []
WIDTH, HEIGHT = 1000, 600
# Blocks of 128 frames at 48 kHz and 120 BPM: 187.5 per beat.
BLOCKS_PER_BEAT = 187.5
PLAY_BEATS = 20
TRANSPOSE_LIMIT = 20


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def points():
    """name -> (x, y, zone) from melody_host_points.txt."""
    found = {}
    with open(os.path.join(HERE, "melody_host_points.txt")) as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            found[words[0]] = (int(words[1]), int(words[2]), words[3])
    return found


def run(host, args, home):
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_CONFIG_HOME"] = os.path.join(home, ".config")
    proc = subprocess.run([host] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          env=env, timeout=900)
    return proc.returncode, proc.stdout.decode("utf-8", "replace")


def run_script(host, bundle, home, name, steps, size="%dx%d" % (WIDTH, HEIGHT), tail=2000):
    """Writes the steps to NAME.txt in home and runs them in the host's X11
    window at size; a failed run is recorded. Returns the host's output."""
    script = os.path.join(home, name + ".txt")
    with open(script, "w") as f:
        f.write(steps)
    rc, out = run(host, ["--blocks", "0", "--x11", "--resize", size + "@22",
                         "--ui-script", script, bundle], home)
    check(rc == 0 and "done: failures=0" in out, "%s run: exit %d\n%s"
          % (name, rc, failure_excerpt(out, tail=tail // 80)))
    return out


def payload(path):
    """The 'MelX' record inside a saved plug-in state ('Cnt2' chunk)."""
    data = open(path, "rb").read()
    length = struct.unpack_from("<i", data, 20)[0]
    return melx_record.decode(data[24:24 + length])


def sections(record):
    return record["model"]["sections"]


def host_events(out):
    """(sample, kind, channel, pitch, velocity) of the notes the host received
    in the script's play steps, samples counted from the first played one."""
    found = []
    for m in re.finditer(r"^event block=(\d+) offset=(\d+) kind=(NoteOn|NoteOff) channel=(\d+) "
                         r"data=(\d+) ([0-9.]+)$", out, re.M):
        block, offset, kind, channel, pitch, velocity = m.groups()
        sample = (int(block) - 1) * 128 + int(offset)
        on = kind == "NoteOn" and float(velocity) > 0
        found.append((sample, "NoteOn" if on else "NoteOff", int(channel), int(pitch),
                      max(0, min(127, round(float(velocity) * 127))) if on else 0))
    return found


def rendered_events(render, state, frames):
    proc = subprocess.run([render, state, str(frames)], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=600)
    out = proc.stdout.decode("utf-8", "replace")
    if not check(proc.returncode == 0, "cantivo-melody-render %s: exit %d\n%s"
                 % (state, proc.returncode, out[-1000:])):
        return None
    return [(int(m.group(1)), m.group(2), int(m.group(3)), int(m.group(4)), int(m.group(5)))
            for m in re.finditer(r"^event sample=(\d+) kind=(\w+) channel=(\d+) pitch=(\d+) "
                                 r"velocity=(\d+)$", out, re.M)]


def at(p, name, action):
    x, y, _ = p[name]
    return "xdotool mousemove --window %%VIEW %d %d %s\n" % (x, y, action)


def park(p):
    return at(p, "toolbar", "") + "idle\n"


def check_states(work):
    files = {n: os.path.join(work, n + ".state") for n in ("A0", "A", "B", "C")}
    rec = {}
    for name, path in files.items():
        if not check(os.path.exists(path), "state %s not saved" % name):
            return None
        try:
            rec[name] = payload(path)
        except (ValueError, struct.error, UnicodeDecodeError) as error:
            check(False, "state %s does not decode: %s" % (name, error))
            return None
    a0, a, b, c = rec["A0"], rec["A"], rec["B"], rec["C"]
    total = sum(s["length"] for s in sections(a0))
    check(sections(a0) and total == a0["melody_length"] * 256,
          "A0: the sections hold %d ticks, melody length %d beats" % (total, a0["melody_length"]))
    check(sections(a) and (sections(a)[0]["motive"], sections(a)[0]["rhythm"]) == (2, 2),
          "A: section 1 has motive %s and rhythm %s, expected 2 and 2"
          % (sections(a)[0]["motive"], sections(a)[0]["rhythm"]) if sections(a) else "A: no sections")
    if sections(a) and sections(b):
        expected = [dict(s) for s in sections(a)]
        expected[0]["transpose"] = min(expected[0]["transpose"] + 1, TRANSPOSE_LIMIT)
        check(sections(b) == expected,
              "B: sections differ from A's beyond section 1's transposition:\nA %s\nB %s"
              % (sections(a), sections(b)))
    check(sections(c) == sections(a),
          "C: sections differ from A's:\nA %s\nC %s" % (sections(a), sections(c)))
    return files["C"]


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    host, bundle, render, settings_int, outdir = sys.argv[1:]
    if not os.environ.get("DISPLAY") or shutil.which("xdotool") is None:
        if os.environ.get("CI") == "true":
            print("FAIL: no X server (DISPLAY) or no xdotool in CI")
            return 1
        print("SKIP: no X server (DISPLAY is not set) or no xdotool")
        return 77
    os.makedirs(outdir, exist_ok=True)
    p = points()
    with tempfile.TemporaryDirectory() as home:
        work = os.path.join(home, "work")
        os.makedirs(work)
        shot = lambda name: os.path.join(outdir, "melody-host-%s.png" % name)  # noqa: E731
        state = lambda name: os.path.join(work, name + ".state")  # noqa: E731
        blocks = int(PLAY_BEATS * BLOCKS_PER_BEAT)
        steps = "idle\nwait 200\nidle\n" + park(p) + "shot %s\n" % shot("fresh")
        steps += at(p, "panel", "click 1") + "idle\n"
        steps += "xdotool key g\nwait 300\nidle\n" + park(p)
        steps += "state %s\nshot %s\n" % (state("A0"), shot("generated"))
        steps += at(p, "letter_b", "click 1") + "wait 200\nidle\n" + park(p)
        steps += "state %s\n" % state("A")
        steps += at(p, "transpose", "click 4") + "wait 200\nidle\n" + park(p)
        steps += "state %s\n" % state("B")
        steps += at(p, "undo", "click 1") + "wait 200\nidle\n" + park(p)
        steps += "state %s\n" % state("C")
        # The start reaches the editor through its mailbox: one block, a
        # pause, then the rest, as the host's main job plays.
        # Preview's layer while the host stands still (it plays no preview
        # while the host plays).
        steps += at(p, "preview", "click 3") + "wait 300\nidle\nshot %s\n" % shot("preview-layer")
        steps += "xdotool key Escape\nwait 200\nidle\n" + park(p)
        steps += "play 1\nwait 300\nplay %d\nstop\nidle\n" % (blocks - 1)
        steps += gallery_steps(p, shot, state)
        out = run_script(host, bundle, home, "host", steps, tail=3000)
        check("x11: after the script: 1 child, %dx%d, mapped" % (WIDTH, HEIGHT) in out,
              "host run: the view is not %dx%d after the script" % (WIDTH, HEIGHT))
        c_state = check_states(work)
        if c_state is not None:
            received = host_events(out)
            rendered = rendered_events(render, c_state, blocks * 128)
            if rendered is not None:
                check(any(e[1] == "NoteOn" for e in received), "the host received no note")
                check(received == rendered,
                      "the notes the host received differ from those rendered from C:\n"
                      "host %s\nrendered %s" % (received[:12], rendered[:12]))
        check_gallery(host, bundle, home, p, shot)
        check_context_menu(work, shot)
        check_colour_icons(host, bundle, settings_int, home, p, shot)
    with tempfile.TemporaryDirectory() as home:
        check_theme_round_trip(host, bundle, home, p, shot)
    if failures:
        for f in failures:
            print("FAIL: " + f)
        return 1
    print("melody host run: all checks passed")
    return 0


# Scenes after the checked steps, each (name, steps before its shot, steps
# after it); each must differ from "base", the panel after playing.
def scenes(p):
    close = "xdotool key Escape\nwait 200\nidle\n"
    return [
        ("display-options", at(p, "display_options", "click 1") + "wait 300\nidle\n", close),
        ("generate-layer", at(p, "generate", "click 3") + "wait 300\nidle\n", close),
        ("mutate-layer", at(p, "mutate", "click 3") + "wait 300\nidle\n", close),
        ("variations", at(p, "variation_menu", "click 1") + "wait 300\nidle\n", close),
        # The chord row moves the display options down: last of the panel's.
        ("chords", at(p, "chords_button", "click 1") + "wait 200\nidle\n" + park(p), ""),
        ("settings", at(p, "tab_settings", "click 1") + "wait 300\nidle\n", ""),
        ("support", at(p, "tab_support", "click 1") + "wait 300\nidle\n",
         at(p, "tab_melody", "click 1") + "wait 300\nidle\n"),
    ]


def gallery_steps(p, shot, state):
    steps = park(p) + "shot %s\n" % shot("base")
    for name, before, after in scenes(p):
        steps += before + "shot %s\n" % shot(name) + after
    return steps + context_menu_steps(p, shot, state)


# Down presses from no highlight to "Mute Section" in the menu of a section
# whose motive is its rhythm: the seven entries above the separator, then
# "Remove Selected Notes", "Remove Section".
MUTE_DOWNS = 10


def context_menu_steps(p, shot, state):
    """Section 1's context menu, a right press on its motive letter: its own
    modal loop holds the host's thread, so the steps inside run in a modal
    block. E before it, D0 after Escape, D1 after "Mute Section"."""
    x, y, _ = p["letter_b"]
    opening = "modal xdotool mousemove --window %%VIEW %d %d click 3\n" % (x, y)
    steps = park(p) + "state %s\nshot %s\n" % (state("E"), shot("before-menu"))
    steps += opening + "await\nshot %s\nxdotool key Escape\ngone\nend\n" % shot("context-menu")
    steps += "idle\n" + park(p) + "state %s\n" % state("D0")
    steps += opening + "await\nxdotool key" + " Down" * MUTE_DOWNS + "\n"
    steps += "shot %s\nxdotool key Return\ngone\nend\n" % shot("context-menu-mute")
    steps += "wait 200\nidle\n" + park(p) + "state %s\n" % state("D1")
    return steps


def differing(a, b, width, box):
    """Pixels that differ between two decoded PNGs (filter bytes skipped)
    inside box = (left, top, right, bottom)."""
    left, top, right, bottom = box
    stride = width * 4 + 1
    count = 0
    for y in range(top, bottom):
        row = y * stride + 1
        for x in range(left, right):
            at = row + x * 4
            if a[at:at + 3] != b[at:at + 3]:
                count += 1
    return count


def check_context_menu(work, shot):
    size = (WIDTH, HEIGHT)
    before = png_ok(shot("before-menu"), size, "before-menu")
    shown = png_ok(shot("context-menu"), size, "context-menu")
    picked = png_ok(shot("context-menu-mute"), size, "context-menu-mute")
    x, y, _ = points()["letter_b"]
    for name, png in (("context-menu", shown), ("context-menu-mute", picked)):
        if before and png:
            # The menu opens at the pointer, below and right of it: most of
            # a 150 x 100 box there is the menu.
            changed = differing(before[2], png[2], WIDTH, (x + 4, y + 4, x + 154, y + 104))
            check(changed > 150 * 100 // 2,
                  "screenshot %s: the menu does not show at the pointer (%d pixels changed)"
                  % (name, changed))
    if shown and picked:
        check(shown[2] != picked[2], "the highlighted entry does not show in context-menu-mute")
    rec = {}
    for name in ("E", "D0", "D1"):
        path = os.path.join(work, name + ".state")
        if not check(os.path.exists(path), "state %s not saved" % name):
            return
        rec[name] = sections(payload(path))
    e, d0, d1 = rec["E"], rec["D0"], rec["D1"]
    check(e and (e[0]["motive"], e[0]["rhythm"]) == (2, 2),
          "E: section 1 is not B/B as the letter click left it: %s" % e[:1])
    check(d0 == e, "Escape in the context menu changed the sections:\nE %s\nD0 %s" % (e, d0))
    expected = [dict(s) for s in e]
    if expected:
        expected[0]["motive"] = expected[0]["rhythm"] = 0
    check(d1 == expected, "\"Mute Section\" did not mute only section 1:\nE %s\nD1 %s" % (e, d1))


# The toolbar's band in the 1000 x 600 panel: the icons that take colours
# with "use_color_icons" on.
TOOLBAR_BAND = (0, 36, WIDTH, 72)


def check_colour_icons(host, bundle, settings_int, home, p, shot):
    """The preference is read when the editor opens; the user's setting
    lives in the settings file of the data folder the first runs made."""
    found = [os.path.join(root, "settings") for root, _, files in os.walk(home)
             if "settings" in files and os.path.basename(root) == "Settings"]
    if not check(len(found) == 1, "no single Settings/settings file under HOME: %s" % found):
        return
    shots = {}
    for value in (1, 0):
        name = "color-icons-%d" % value
        proc = subprocess.run([settings_int, found[0], "use_color_icons", str(value)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        if not check(proc.returncode == 0, "cantivo-settings-int: exit %d %s"
                     % (proc.returncode, proc.stdout[-500:])):
            return
        run_script(host, bundle, home, name,
                   "idle\nwait 200\nidle\n" + park(p) + "shot %s\n" % shot(name))
        shots[value] = png_ok(shot(name), (WIDTH, HEIGHT), name)
    if shots[0] and shots[1]:
        on, off = shots[1][2], shots[0][2]
        check(differing(on, off, WIDTH, TOOLBAR_BAND) > 100,
              "the toolbar looks the same with \"use_color_icons\" on and off")
        below = differing(on, off, WIDTH, (0, TOOLBAR_BAND[3], WIDTH, HEIGHT))
        check(below == 0, "with \"use_color_icons\" off %d pixels below the toolbar differ"
              % below)


def png_ok(path, size, name):
    if not check(os.path.exists(path) and os.path.getsize(path) > 0, "no screenshot " + name):
        return None
    try:
        w, h, _, raw = read_png_raw(path)
        png = (w, h, raw)
    except (ValueError, zlib.error, struct.error) as error:
        check(False, "screenshot %s: %s" % (name, error))
        return None
    check(png[:2] == size, "screenshot %s is %dx%d, expected %dx%d" % ((name,) + png[:2] + size))
    return png


def check_gallery(host, bundle, home, p, shot):
    size = (WIDTH, HEIGHT)
    fresh = png_ok(shot("fresh"), size, "fresh")
    generated = png_ok(shot("generated"), size, "generated")
    if fresh and generated:
        check(fresh[2] != generated[2], "the panel looks the same before and after G")
    base = png_ok(shot("base"), size, "base")
    for name in [n for n, _, _ in scenes(p)] + ["preview-layer"]:
        png = png_ok(shot(name), size, name)
        if png and base:
            check(png[2] != base[2], "screenshot %s shows nothing new" % name)

    # The host resizes its window to 1400 x 800: the panel follows.
    out = run_script(host, bundle, home, "resize",
                     "idle\n" + at(p, "panel", "click 1") + "xdotool key g\nwait 300\nidle\n"
                     + park(p) + "shot %s\n" % shot("1400x800"), size="1400x800")
    check("x11: after the script: 1 child, 1400x800, mapped" in out,
          "resize run: the view is not 1400x800 after the script")
    resized = png_ok(shot("1400x800"), (1400, 800), "1400x800")
    if resized:
        # The toolbar's row is drawn (icons and texts, not one colour).
        row = resized[2][53 * (1400 * 4 + 1) + 1:54 * (1400 * 4 + 1)]
        check(len(set(row[i:i + 3] for i in range(0, len(row), 4))) > 4,
              "the resized window shows no toolbar")


# The colour page ("User Interface" of the Settings tab) at 1000 x 600: the
# sub-tab, the "Theme:" menu field and the first colour row's ("Window
# background") token menu; in the file panels (520 x 420) a point in the
# name field right of its text and the first row of the list.
UI_PAGE_TAB = (155, 30)
THEME_FIELD = (285, 105)
FIRST_COLOUR_MENU = (285, 159)
PANEL_NAME_FIELD = (400, 344)
PANEL_FIRST_ROW = (100, 53)
DEFAULT_THEME_NAME = "MyTheme.zarnTHEME"


def theme_menu(downs, panel_steps):
    """The "Theme:" menu (Dark, a separator, Import..., Export...), its entry
    picked with the keys, then the file panel it opens."""
    return ("modal xdotool mousemove --window %%VIEW %d %d click 1\n" % THEME_FIELD
            + "await\nxdotool key" + " Down" * downs + " Return\ngone\n"
            + "await\nxdotool windowfocus --sync %MODAL\n" + panel_steps
            + "gone\nend\nidle\n")


def export_theme(name, shot=None):
    x, y = PANEL_NAME_FIELD
    steps = ("xdotool mousemove --window %%MODAL %d %d click 1\n" % (x, y)
             + "xdotool key" + " BackSpace" * len(DEFAULT_THEME_NAME) + "\n"
             + "xdotool type %s\n" % name)
    if shot:
        steps += "modalshot %s\n" % shot
    return theme_menu(3, steps + "xdotool key Return\n")


def import_theme(shot=None):
    x, y = PANEL_FIRST_ROW
    steps = "xdotool mousemove --window %%MODAL %d %d click 1\n" % (x, y)
    if shot:
        steps += "modalshot %s\n" % shot
    return theme_menu(2, steps + "xdotool key Return\n")


def check_theme_round_trip(host, bundle, home, p, shot):
    steps = "idle\n" + at(p, "tab_settings", "click 1") + "wait 300\nidle\n"
    steps += "xdotool mousemove --window %%VIEW %d %d click 1\nwait 300\nidle\n" % UI_PAGE_TAB
    rest = "xdotool mousemove --window %VIEW 5 590\nidle\n"
    steps += rest + "shot %s\n" % shot("theme-before")
    steps += export_theme("A-Original", shot("theme-save-panel"))
    # "Window background" takes the next token's colour ("Same As 'Global
    # selection active'").
    steps += ("modal xdotool mousemove --window %%VIEW %d %d click 1\n" % FIRST_COLOUR_MENU
              + "await\nxdotool key Down Down Return\ngone\nend\nidle\n")
    steps += "shot %s\n" % shot("theme-changed")
    steps += export_theme("B-Changed")
    steps += import_theme(shot("theme-open-panel"))
    # The editor reads the file after the panel closed, on its own thread:
    # the shot waits until the page looks as before the change again.
    steps += rest + "shot %s like %s\n" % (shot("theme-imported"), shot("theme-before"))
    steps += export_theme("C-Reimported")
    run_script(host, bundle, home, "theme", steps)
    found = {}
    for root, _, files in os.walk(home):
        for name in files:
            if name.endswith(".zarnTHEME"):
                found[name[:-len(".zarnTHEME")]] = open(os.path.join(root, name), "rb").read()
    if not check(set(found) == {"A-Original", "B-Changed", "C-Reimported"},
                 "theme run: exported %s" % sorted(found)):
        return
    check(found["A-Original"] and found["A-Original"] != found["B-Changed"],
          "the theme exported after the colour change equals the original")
    check(found["C-Reimported"] == found["A-Original"],
          "the theme exported after importing the original differs from it")
    size = (WIDTH, HEIGHT)
    before = png_ok(shot("theme-before"), size, "theme-before")
    changed = png_ok(shot("theme-changed"), size, "theme-changed")
    imported = png_ok(shot("theme-imported"), size, "theme-imported")
    if before and changed and imported:
        check(changed[2] != before[2], "the colour page looks the same after the colour change")
        check(imported[2] == before[2], "the colour page after the import differs from before")


if __name__ == "__main__":
    sys.exit(main())

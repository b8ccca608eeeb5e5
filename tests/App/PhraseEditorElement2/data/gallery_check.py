#!/usr/bin/python3
"""Runs the phrase editor gallery and compares every scene with its reviewed
golden PNG, pixel for pixel. Every PNG the run writes is opaque, as the
product's window shows it, and the Melody Editor scene's notes stand out
from the lanes behind them by WCAG's contrast for graphical objects (3:1).

  gallery_check.py GALLERY OUTDIR GOLDENDIR [--x11-shot]

The X11 shot is compared on its colours (the server keeps no alpha). With
CANTIVO_UPDATE_GOLDEN=1 a headless run writes its scenes over the
golden images (review them before committing). A difference leaves
OUTDIR/<scene>-ours.png, -reference.png and -diff.png beside the scene.
Without an X server the X11 run has nothing to compare and passes.
"""
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "support"))
import png_util  # noqa: E402
from gallery_png_check import check_opaque  # noqa: E402

# WCAG's contrast for graphical objects.
NOTE_CONTRAST = 3.0
# Most melody notes fill more than this many pixels of the scene.
MIN_NOTE_PIXELS = 2000
# The scene's keyboard ends left of this column.
KEYBOARD_RIGHT = 80


def luminance(word):
    def linear(c):
        c /= 255.0
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return (0.2126 * linear((word >> 16) & 0xFF) + 0.7152 * linear((word >> 8) & 0xFF) +
            0.0722 * linear(word & 0xFF))


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def chroma(word):
    channels = [(word >> s) & 0xFF for s in (16, 8, 0)]
    return max(channels) - min(channels)


def check_melody_notes(path):
    """The notes take their sections' motive colours (coloured, where
    everything behind them is grey); their typical colour against each lane
    colour that covers at least 2 % of the workspace."""
    w, h, words = png_util.read_png(path)
    # The lanes only: the keyboard at the left edge is left out.
    words = [v for i, v in enumerate(words) if i % w >= KEYBOARD_RIGHT]
    notes = sorted((v & 0xFFFFFF for v in words if chroma(v) >= 40), key=luminance)
    if len(notes) < MIN_NOTE_PIXELS:
        print("%s: %d coloured note pixels, expected at least %d" %
              (path, len(notes), MIN_NOTE_PIXELS))
        return False
    counts = {}
    for v in words:
        if chroma(v) < 12:
            counts[v & 0xFFFFFF] = counts.get(v & 0xFFFFFF, 0) + 1
    lanes = [c for c, n in counts.items() if n >= len(words) // 50]
    note = notes[len(notes) // 2]
    ok = True
    for lane in lanes:
        ratio = contrast(note, lane)
        if ratio < NOTE_CONTRAST:
            print("%s: notes %06X on lane %06X: contrast %.2f, below %.1f" %
                  (path, note, lane, ratio, NOTE_CONTRAST))
            ok = False
    return ok


def main(argv):
    gallery, out, golden = argv[1], argv[2], argv[3]
    x11 = "--x11-shot" in argv[4:]
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.endswith(".png"):
            os.remove(os.path.join(out, name))
    args = [gallery, "--x11-shot", out] if x11 else [gallery, out]
    run = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(run.stdout)
    if run.returncode != 0:
        print("gallery failed with %d" % run.returncode)
        return 1
    scenes = sorted(n for n in os.listdir(out) if n.endswith(".png"))
    if x11 and not scenes and "no X server" in run.stdout:
        print("no X server: nothing compared")
        return 0
    written = [os.path.join(out, n) for n in scenes]
    if not check_opaque(written):
        return 1
    if "melody-editor.png" in scenes and not check_melody_notes(
            os.path.join(out, "melody-editor.png")):
        return 1
    update = os.environ.get("CANTIVO_UPDATE_GOLDEN", "") == "1" and not x11
    if update:
        os.makedirs(golden, exist_ok=True)
        for name in scenes:
            shutil.copyfile(os.path.join(out, name), os.path.join(golden, name))
        print("golden images written: %s" % ", ".join(scenes))
        return 0
    expected = sorted(n for n in os.listdir(golden) if n.endswith(".png"))
    failed = False
    if scenes != expected:
        print("scenes %s, golden %s" % (scenes, expected))
        failed = True
    for name in sorted(set(scenes) & set(expected)):
        w, h, ours = png_util.read_png(os.path.join(out, name))
        gw, gh, reference = png_util.read_png(os.path.join(golden, name))
        if x11:
            # The server keeps no alpha: colours only.
            ours = [v & 0xFFFFFF for v in ours]
            reference = [v & 0xFFFFFF for v in reference]
        if (w, h) != (gw, gh):
            print("%s: %dx%d, golden %dx%d" % (name, w, h, gw, gh))
            failed = True
            continue
        if ours == reference:
            continue
        first = next(i for i in range(len(ours)) if ours[i] != reference[i])
        count = sum(1 for a, b in zip(ours, reference) if a != b)
        print("%s: %d pixels differ, first at (%d, %d): %08X, golden %08X" %
              (name, count, first % w, first // w, ours[first], reference[first]))
        png_util.write_comparison(os.path.join(out, name[:-4]), w, h, ours, reference)
        failed = True
    return 1 if failed else 0


sys.exit(main(sys.argv))

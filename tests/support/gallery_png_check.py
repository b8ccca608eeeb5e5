#!/usr/bin/python3
"""Runs a gallery program and checks the PNGs it wrote: each one is opaque
(alpha 255 in every pixel), as the product's window shows its pixels.

  gallery_png_check.py OUT COMMAND [ARG...]

OUT is the PNG file or the folder the command writes into; PNGs older than
the run are not looked at. Fails when the command fails or wrote no PNG.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_util  # noqa: E402


def translucent_pixels(path):
    """(count, first (x, y, word)) of the pixels whose alpha is below 255."""
    w, _, words = png_util.read_png(path)
    bad = [i for i, v in enumerate(words) if (v >> 24) != 0xFF]
    if not bad:
        return 0, None
    return len(bad), (bad[0] % w, bad[0] // w, words[bad[0]])


def written_since(out, start):
    if os.path.isdir(out):
        paths = [os.path.join(out, n) for n in os.listdir(out) if n.endswith(".png")]
    else:
        paths = [out] if os.path.exists(out) else []
    return sorted(p for p in paths if os.stat(p).st_mtime >= start)


def check_opaque(paths):
    """True when every pixel of every PNG is opaque; prints each fault."""
    ok = True
    for path in paths:
        count, first = translucent_pixels(path)
        if count:
            x, y, word = first
            print("%s: %d pixels with alpha below 255, first at (%d, %d): %08X" %
                  (path, count, x, y, word))
            ok = False
    return ok


def main(argv):
    out, command = argv[1], argv[2:]
    # File times may lag the clock by a tick: a second of slack.
    start = time.time() - 1.0
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    sys.stdout.write(run.stdout)
    if run.returncode != 0:
        print("gallery failed with %d" % run.returncode)
        return 1
    paths = written_since(out, start)
    if not paths:
        print("no PNG written under %s" % out)
        return 1
    if not check_opaque(paths):
        return 1
    print("%d PNGs opaque" % len(paths))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Independent reference for the tab bar's drawing.

Written from the tab bar's rules, not from the C++ code. Every tab is built
by the default tab renderer: a tab shape over the whole tab (a vertical
gradient from the top colour to the base colour with rounded top corners,
mode 0) and the title centred one pixel high in "system" medium (Roboto
Medium) at the unit's size, drawn with the coverage blend. The top colour is
the base colour under a white overlay picked by the shading level of the
tab's state (1: 0x20FFFFFF, 2: 0x40FFFFFF, 3: 0x60FFFFFF, else none).

Sizes: the title measures w (the sum of the glyphs' whole-pixel advances)
by h (one line of the text object: FreeType's ascender plus descender in
whole pixels, without the line gap); the natural tab is
w + 2u + 8 wide with u = floor(0.66 x unit + 0.5) (minus 4 when compact)
and h + 2v high with v = 3 (1 when compact). Lower tabs (and, with equal
widths, narrower ones) are built again at the largest size; the advance is
the width minus 4. Placement runs left to right from the frame's top-left;
with row wrapping a tab passing the frame's right edge starts a new row.

The tab's own bitmap starts transparent black; the title's box is centred:
x = floor(W / 2) - floor(w / 2), y = floor(H / 2) - 1 - floor(h / 2), and a
glyph lands at (x + pen + left, y + ascender - top). Drawing the bar: the
strip (frame left to right, row count x row height high) filled with the
background (mode 0), the other tabs blended by their alpha in index order,
the separator (the strip's last row) filled in mode 1, the selected tab
blended last.

Script lines (numbers in decimal, colours in hex):
  bitmap W H FILL             the bitmap, filled, clipping the whole of it
  frame L T R B               the tab bar's frame
  unit U
  colours UNSEL SEL UNSELTEXT SELTEXT
  shading UNSELECTED SELECTED
  background COLOUR
  separator COLOUR
  flags F                     0x08 wrap rows, 0x10 equal widths, 0x20 compact
  selection INDEX
  tab HEXTITLE                one per tab, in order (UTF-8 as hex)

Usage: tab_reference.py SCRIPT FONT OUT.bin [OURS.bin PNGPREFIX]
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "RenderingKit", "data"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import copies_reference as copies  # noqa: E402
import direct_reference as direct  # noqa: E402
import freetype_reference as ftref  # noqa: E402
import png_util  # noqa: E402
import raster_reference as raster  # noqa: E402

import freetype  # noqa: E402

WRAP_ROWS, EQUAL_WIDTHS, COMPACT = 0x08, 0x10, 0x20
SHADING_OVERLAY = {1: 0x20FFFFFF, 2: 0x40FFFFFF, 3: 0x60FFFFFF}


class Bitmap:
    def __init__(self, w, h, fill):
        self.ox, self.oy, self.w, self.h = 0.0, 0.0, w, h
        self.clip = (0.0, 0.0, float(w), float(h))
        self.px = [fill] * (w * h)

    def frame(self):
        return (self.ox, self.oy, float(self.w), float(self.h))

    def index(self, x, y):
        return int(y) * self.w + int(x)


def overlay(base, over):
    a = over >> 24
    out = base & 0xFF000000
    for shift in (0, 8, 16):
        c = ((over >> shift & 0xFF) * a + (base >> shift & 0xFF) * (256 - a)) >> 8
        out |= c << shift
    return out


class Font:
    def __init__(self, path, size):
        self.face = freetype.Face(path)
        ftref.size_face(self.face, size, size)
        self.ascender = self.face.size.ascender >> 6
        self.height = self.ascender - (self.face.size.descender >> 6)

    def glyphs(self, text):
        return [ftref.glyph(self.face, cp, self.ascender)
                for cp in (32 if ch == "\t" else ord(ch) for ch in text)]

    def extents(self, text):
        return sum(g["advance"] for g in self.glyphs(text)), self.height

    def draw(self, bm, text, x0, y0, colour):
        pen = 0
        for g in self.glyphs(text):
            for r in range(g["rows"]):
                for c in range(g["width"]):
                    x = x0 + pen + g["left"] + c
                    y = y0 + g["top"] + r
                    if 0 <= x < bm.w and 0 <= y < bm.h:
                        i = bm.index(x, y)
                        bm.px[i] = copies.coverage_pixel(bm.px[i], g["coverage"][r * g["width"] + c],
                                                         colour)
            pen += g["advance"]


def build_tab(scene, font, title, width, height, selected):
    base = scene["sel"] if selected else scene["unsel"]
    text = scene["seltext"] if selected else scene["unseltext"]
    level = scene["selshade"] if selected else scene["unselshade"]
    top = overlay(base, SHADING_OVERLAY[level]) if level in SHADING_OVERLAY else base
    compact = scene["flags"] & COMPACT
    u = math.floor(scene["unit"] * 0.66 + 0.5) - (4 if compact else 0)
    v = 1 if compact else 3
    w, h = font.extents(title)
    W = width if width > 0 else w + 2 * u + 8
    H = height if height > 0 else h + 2 * v
    return {"title": title, "w": W, "h": H, "advance": W - 4, "top": top, "base": base,
            "text": text, "tw": w, "th": h}


def tab_bitmap(font, tab):
    bm = Bitmap(tab["w"], tab["h"], 0)
    direct.tab(bm, 0.0, 0.0, float(tab["w"]), float(tab["h"]), tab["top"], tab["base"], 0)
    x = math.floor(tab["w"] * 0.5) - math.floor(tab["tw"] * 0.5)
    y = math.floor(tab["h"] * 0.5) - 1 - math.floor(tab["th"] * 0.5)
    font.draw(bm, tab["title"], x, y, tab["text"])
    return bm


def run(script, font_path):
    scene = {"flags": 0, "selection": 0, "unit": 12, "titles": [], "background": 0,
             "separator": 0x80787878}
    for line in script.splitlines():
        args = line.split()
        if not args:
            continue
        op, args = args[0], args[1:]
        if op == "bitmap":
            scene["bitmap"] = (int(args[0]), int(args[1]), int(args[2], 16))
        elif op == "frame":
            scene["frame"] = tuple(int(a) for a in args)
        elif op == "unit":
            scene["unit"] = int(args[0])
        elif op == "colours":
            scene["unsel"], scene["sel"], scene["unseltext"], scene["seltext"] = (
                int(a, 16) for a in args)
        elif op == "shading":
            scene["unselshade"], scene["selshade"] = int(args[0]), int(args[1])
        elif op == "background":
            scene["background"] = int(args[0], 16)
        elif op == "separator":
            scene["separator"] = int(args[0], 16)
        elif op == "flags":
            scene["flags"] = int(args[0], 16)
        elif op == "selection":
            scene["selection"] = int(args[0])
        elif op == "tab":
            scene["titles"].append(bytes.fromhex(args[0]).decode("utf-8") if args else "")
        else:
            raise ValueError("unknown line: " + line)

    font = Font(font_path, scene["unit"])
    sel = scene["selection"]
    tabs = [build_tab(scene, font, t, -1, -1, i == sel) for i, t in enumerate(scene["titles"])]
    row_height = max((t["h"] for t in tabs), default=0)
    widest = max((t["w"] for t in tabs), default=0)
    equal = scene["flags"] & EQUAL_WIDTHS
    for i, t in enumerate(tabs):
        if t["h"] < row_height or (equal and t["w"] < widest):
            tabs[i] = build_tab(scene, font, t["title"], widest if equal else -1, row_height,
                                i == sel)

    left, top, right, _ = scene["frame"]
    x = y = 0
    rows = 1
    for i, t in enumerate(tabs):
        if i > 0 and scene["flags"] & WRAP_ROWS and x + t["w"] > right - left:
            rows += 1
            y += row_height
            x = 0
        t["x"], t["y"] = x, y
        x += t["advance"]

    w, h, fill = scene["bitmap"]
    bm = Bitmap(w, h, fill)
    strip_bottom = top + rows * row_height
    if scene["background"]:
        raster.fill_rect(bm, (float(left), float(top), float(right), float(strip_bottom)), 0,
                         scene["background"])

    def blend(t):
        image = tab_bitmap(font, t)
        x0, y0 = left + t["x"], top + t["y"]
        copies.rect_copy(bm, image, (float(x0), float(y0), float(x0 + t["w"]), float(y0 + t["h"])),
                         lambda d, s: copies.image_pixel(d, s, True, 255))

    for i, t in enumerate(tabs):
        if i != sel:
            blend(t)
    raster.fill_rect(bm, (float(left), float(strip_bottom - 1), float(right), float(strip_bottom)),
                     1, scene["separator"])
    if 0 <= sel < len(tabs):
        blend(tabs[sel])
    return bm


def main(argv):
    if len(argv) not in (4, 6):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[1]) as f:
        bm = run(f.read(), argv[2])
    with open(argv[3], "wb") as out:
        out.write(struct.pack("<%dI" % len(bm.px), *bm.px))
    if len(argv) == 6:
        with open(argv[4], "rb") as f:
            data = f.read()
        ours = list(struct.unpack("<%dI" % (len(data) // 4), data))
        png_util.write_comparison(argv[5], bm.w, bm.h, ours, bm.px)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

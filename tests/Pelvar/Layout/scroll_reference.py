#!/usr/bin/env python3
"""Independent reference for scrollbar pixels, written from the
description of the scrollbar (geometry, knob, colours, arrow boxes,
magnifiers) and the drawing kernels (opaque fills, per-pixel alpha blend).

  scroll_reference.py SCENE.txt OURS.bin REFERENCE.bin PNG_PREFIX

SCENE.txt, one record a line:
  size W H BACKGROUND
  icon SLOT CODE COLOUR SIZE      slot 0 zoom, 1-4 arrows up, down, left,
                                  right, 5-8 the same arrows active
  bar key=value ...               one scrollbar (see draw_bar)
OURS.bin: width, height (uint32 LE) and the words of our bitmap; the
comparison PNGs are written to PNG_PREFIX-ours/-reference/-diff.png.
Colours are hexadecimal ARGB words.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
import png_util  # noqa: E402


class Bitmap:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [colour] * (w * h)

    def fill(self, l, t, r, b, colour):
        # Outward rounding, clipped to the bitmap; plain copy.
        l, t = max(0, math.floor(l)), max(0, math.floor(t))
        r, b = min(self.w, math.ceil(r)), min(self.h, math.ceil(b))
        for y in range(t, b):
            row = y * self.w
            for x in range(l, r):
                self.px[row + x] = colour

    def outline(self, l, t, r, b, colour):
        self.fill(l, t, r, t + 1, colour)
        self.fill(l, b - 1, r, b, colour)
        self.fill(l, t + 1, l + 1, b - 1, colour)
        self.fill(r - 1, t + 1, r, b - 1, colour)

    def blend_image(self, x0, y0, image):
        size, words = image
        x0, y0 = int(x0), int(y0)
        for y in range(size):
            for x in range(size):
                dx, dy = x0 + x, y0 + y
                if not (0 <= dx < self.w and 0 <= dy < self.h):
                    continue
                s = words[y * size + x]
                a = s >> 24
                d = self.px[dy * self.w + dx]
                out = 0
                for shift in (24, 16, 8, 0):
                    sc, dc = (s >> shift) & 0xFF, (d >> shift) & 0xFF
                    out |= ((dc + ((sc - dc) * a) // 256) & 0xFF) << shift
                self.px[dy * self.w + dx] = out


def icon_image(code, colour, size):
    """The test's icon provider: alpha steps of 60 in a diagonal pattern
    inside a transparent margin of 3."""
    words = []
    for y in range(size):
        for x in range(size):
            margin = x < 3 or y < 3 or x >= size - 3 or y >= size - 3
            a = 0 if margin else ((x * 7 + y * 13 + (code & 0xFF)) % 5) * 60
            words.append((a << 24) | (colour & 0xFFFFFF))
    return size, words


def overlay(base, over):
    a = over >> 24
    out = base & 0xFF000000
    for shift in (16, 8, 0):
        u, t = (base >> shift) & 0xFF, (over >> shift) & 0xFF
        out |= ((t * a + u * (256 - a)) >> 8) << shift
    return out


def round_knob(x):
    return math.floor(x + 0.499)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def draw_bar(bm, icons, p):
    vertical = p["orientation"] != 0
    fl, ft, fr, fb = p["frame"]
    w = p["width"]
    along = (lambda r: (r[1], r[3])) if vertical else (lambda r: (r[0], r[2]))

    bg = p["bg"]
    if not p["enabled"]:
        bg = overlay(bg, p["overlay"])
    strength = p["strength"]
    alpha = 255 if strength >= 11 else min(255, 25 * strength)
    dark = overlay(bg, alpha << 24)
    light = overlay(bg, (alpha << 24) | 0xFFFFFF)

    bar = (fr - w, ft, fr, fb) if vertical else (fl, fb - w, fr, fb)
    bm.fill(*bar, bg)
    bm.outline(*bar, dark)
    first = (bar[0], bar[1], bar[0] + w, bar[1] + w)
    second = (bar[0], bar[3] - w, bar[0] + w, bar[3]) if vertical else (bar[2] - w, bar[1], bar[2], bar[1] + w)

    if p["enabled"]:
        # Knob position and size from the target.
        d = p["data"]
        tf = p["target"]
        if p["framemode"]:
            whole = along(tf)[1] - along(tf)[0]
            shown = along(d)[1] - along(d)[0]
            offset = along(d)[0] - along(tf)[0]
        else:
            view = (tf[3] - tf[1]) if vertical else (tf[2] - tf[0])
            d0, d1 = along(d)
            pos = p["position"][1] if vertical else p["position"][0]
            if pos + view > d1:
                pos -= pos + view - d1
            end = min(pos + view, d1)
            if pos < d0:
                pos = d0
                end = min(pos + view, d1)
            whole, shown, offset = d1 - d0, end - pos, pos - d0
        if whole > 0:
            size = shown / whole
            position = offset / (whole - shown) if whole > shown else 0.0
        else:
            size, position = 1.0, 0.0
        size = min(max(size, 0.0), 1.0)
        position = min(max(position, 0.0), 1.0)
        track = (fb - ft if vertical else fr - fl) - 2 * w
        length = f32(max(w, f32(size * track)))
        offs = f32(f32(track - length) * position)
        start = (ft if vertical else fl) + w + round_knob(offs)
        end = start + round_knob(length)
        knob = (fr - w, start, fr, end) if vertical else (start, fb - w, end, fb)
        colour = p["drag"] if p["dragged"] else (p["hover"] if p["hovered"] else p["knob"])
        if vertical:
            bm.fill(knob[0] + 1, knob[1] + 1, knob[2] - 1, knob[3] - 1, colour)
        else:
            bm.fill(knob[0] - 1, knob[1] + 1, knob[2] + 1, knob[3] - 1, colour)
        if p["behaviour"] & 0x2 and 0 in icons:
            side = knob[2] - knob[0] if vertical else knob[3] - knob[1]
            squares = ([(knob[0], knob[1]), (knob[0], knob[3] - side)] if vertical
                       else [(knob[0], knob[1]), (knob[2] - side, knob[1])])
            isize = icons[0][0]
            for (sx, sy) in squares:
                bm.blend_image(sx + math.floor((side - isize) * 0.5),
                               sy + math.floor((side - isize) * 0.5), icons[0])

    for i, box in enumerate((first, second)):
        l, t, r, b = box
        il, it, ir, ib = l + 1, t + 1, r - 1, b - 1
        bm.fill(il, it, ir, ib, bg)
        bm.fill(il, it, ir, it + 1, light)
        bm.fill(il, it, il + 1, ib, light)
        bm.fill(il, ib - 1, ir, ib, dark)
        bm.fill(ir - 1, it, ir, ib, dark)
        e = 2 if i == 0 else 1
        if vertical:
            bm.fill(l, b - e, r, b, dark) if i == 0 else bm.fill(l, t, r, t + e, dark)
        else:
            bm.fill(r - e, t, r, b, dark) if i == 0 else bm.fill(l, t, l + e, b, dark)
        slot = (1 if i == 0 else 2) if vertical else (3 if i == 0 else 4)
        if p["pressed"][i]:
            slot += 4
        if slot in icons:
            isize = icons[slot][0]
            bm.blend_image(l + math.floor((w - isize) * 0.5), t + math.floor((w - isize) * 0.5),
                           icons[slot])


def parse_bar(fields):
    p = {}
    for f in fields:
        k, v = f.split("=", 1)
        p[k] = v
    hexes = ("bg", "knob", "hover", "drag", "overlay")
    out = {k: int(p[k], 16) for k in hexes}
    for k in ("orientation", "behaviour", "enabled", "hovered", "dragged", "framemode", "strength"):
        out[k] = int(p[k])
    out["width"] = int(p["width"])
    for k in ("frame", "data", "target"):
        out[k] = tuple(float(x) for x in p[k].split(","))
    out["position"] = tuple(float(x) for x in p["position"].split(","))
    out["pressed"] = tuple(int(x) for x in p["pressed"].split(","))
    return out


def main():
    scene, ours_path, ref_path, prefix = sys.argv[1:5]
    bm = None
    icons = {}
    for line in open(scene):
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "size":
            bm = Bitmap(int(fields[1]), int(fields[2]), int(fields[3], 16))
        elif fields[0] == "icon":
            slot, code, colour, size = int(fields[1]), int(fields[2], 16), int(fields[3], 16), int(fields[4])
            icons[slot] = icon_image(code, colour, size)
        elif fields[0] == "bar":
            draw_bar(bm, icons, parse_bar(fields[1:]))
    with open(ref_path, "wb") as out:
        out.write(struct.pack("<%dI" % len(bm.px), *bm.px))
    data = open(ours_path, "rb").read()
    w, h = struct.unpack("<II", data[:8])
    ours = list(struct.unpack("<%dI" % (w * h), data[8:8 + 4 * w * h]))
    png_util.write_comparison(prefix, w, h, ours, bm.px)


if __name__ == "__main__":
    main()

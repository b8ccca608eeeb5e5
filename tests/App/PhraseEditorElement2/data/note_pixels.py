#!/usr/bin/env python3
"""Independent reference for the phrase editor's note drawing.

Reads commands from a text file and writes what they draw:

  note_pixels.py draw COMMANDS OUT.bin
      OUT.bin: the canvas, width x height little-endian 0xAARRGGBB words.
  note_pixels.py envelope COMMANDS OUT.txt
      OUT.txt: one "line x0 y0 x1 y1 width" or "dot x y radius" per line,
      in drawing order (the pixels of lines and dots are the raster
      primitives'; the test draws these with them and compares).

Draw commands (numbers in decimal; colours may be 0x...):
  canvas W H                    transparent black canvas
  settings H SHAPE OVMODE DRUM  row height, bar shape 0..3, overlap display
                                mode, drum-map view (0/1)
  note PASS L T R B FILL EDGE GREYED OVERLAP
                                one note as the notes pass draws it: PASS 0 is
                                the first pass (lane 0), PASS i the lane-i pass;
                                FILL and EDGE as the note colour gives them;
                                GREYED 1 for a hidden track or envelope mode;
                                OVERLAP the overlap byte
  rest L T R B FILL             the rest bar over a rectangle
  shape KIND L T R B FILL EDGE  a bare shape: rect, tri, chop, choptop, diamond

Envelope commands:
  view START END BW LEFT MARGIN
  axis LOWEST H Y1 OFFSET
  ends VSTART VEND              the curve's values at the view's start and end
  point TICK VALUE              control points in order
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def overlay(a, b):
    alpha = (b >> 24) & 0xFF
    out = a & 0xFF000000
    for shift in (0, 8, 16):
        bc = (b >> shift) & 0xFF
        ac = (a >> shift) & 0xFF
        out |= (((bc * alpha + ac * (256 - alpha)) >> 8) & 0xFF) << shift
    return out


def scale_channels(c, num):
    out = c & 0xFF000000
    for shift in (0, 8, 16):
        out |= (((c >> shift) & 0xFF) * num // 256) << shift
    return out


class Canvas:
    def __init__(self, w, h):
        self.w = w
        self.h = h
        self.words = [0] * (w * h)

    def fill(self, l, t, r, b, colour):
        x0 = max(0, math.floor(l))
        y0 = max(0, math.floor(t))
        x1 = min(self.w, math.ceil(r))
        y1 = min(self.h, math.ceil(b))
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.words[y * self.w + x] = colour & 0xFFFFFFFF


def shape_colours(fill, edge):
    e = edge if edge != 0 else fill
    dark = e if e != fill else scale_channels(fill, 176)
    return e, dark


def rectangle(cv, l, t, r, b, fill, edge):
    e, dark = shape_colours(fill, edge)
    cv.fill(l, t + 1, r, b - 1, fill)
    cv.fill(l + 1, t, r, t + 1, e)
    cv.fill(l + 1, b - 1, r, b, dark)
    cv.fill(l, t + 1, l + 1, b - 1, dark)
    cv.fill(r, t + 1, r + 1, b - 1, e)


def triangle(cv, l, t, r, b, fill, edge, kind):
    e, dark = shape_colours(fill, edge)
    half = math.floor(f32((b - t) * f32(0.5)))
    if kind == "tri":
        w = max(1, r - l - half)
    else:
        w = max(1, math.floor(f32((b - t) * f32(0.25))) + r - l - half)
    mid = (t + b) * 0.5

    def end(width):
        return r if r <= l + width else l + width

    cv.fill(l, t, end(w), t + 1, e)
    y = t + 1
    if mid > y:
        w += 1
    elif mid < y:
        w -= 1
    while y < b - 1:
        cv.fill(l, y, l + 1, y + 1, e)
        x2 = r - 1 if l + w - 1 >= r else l + w - 1
        cv.fill(l + 1, y, x2, y + 1, fill)
        cv.fill(x2, y, end(w), y + 1, e)
        y += 1
        if kind == "choptop":
            if y < mid:
                w += 1
        elif mid > y:
            w += 1
        elif mid < y:
            w -= 1
    cv.fill(l, y, end(w), y + 1, dark)
    cv.fill(l, t, l + 1, b, dark)


def diamond(cv, l, t, r, b, fill, edge):
    bb = max(t + 5, b)
    mid = math.floor((bb + t) * 0.5)
    xl = xr = l
    y = t
    while y < mid:
        cv.fill(xl, y, xl + 1, y + 1, edge)
        if xr > xl:
            cv.fill(xl + 1, y, xr, y + 1, fill)
            cv.fill(xr, y, xr + 1, y + 1, edge)
        xr += 1
        xl -= 1
        y += 1
    if bb - mid == mid - t:
        cv.fill(xl + 1, y, xl + 2, y + 1, edge)
        cv.fill(xl + 2, y, xr - 1, y + 1, fill)
        cv.fill(xr - 1, y, xr, y + 1, edge)
        xr -= 2
        xl += 2
        y += 1
    while y < bb:
        cv.fill(xl, y, xl + 1, y + 1, edge)
        if xr > xl:
            cv.fill(xl + 1, y, xr, y + 1, fill)
            cv.fill(xr, y, xr + 1, y + 1, edge)
        xr -= 1
        xl += 1
        y += 1


def bar(cv, shape, l, t, r, b, fill, edge):
    if shape == 0:
        rectangle(cv, l, t, r, b, fill, edge)
    elif shape in (1, 2, 3):
        triangle(cv, l, t, r, b, fill, edge, {1: "tri", 2: "chop", 3: "choptop"}[shape])


def height_rule(edge, fill, h, alphas):
    if h in (3.0, 4.0, 5.0, 6.0):
        return overlay(edge, (fill & 0xFFFFFF) | alphas[int(h) - 3])
    return edge


def note(cv, st, args):
    h, shape, ovmode, drum = st
    lane_pass = int(args[0])
    l, t, r, b = (float(v) for v in args[1:5])
    fill, edge, greyed, overlap = (int(v, 0) for v in args[5:9])
    count = overlap >> 4
    if lane_pass == 0:
        if ovmode == 1 and overlap >= 0x10 and (overlap & 0xF) < count - 1:
            b += 1
        rd = r - 2 if r - 2 > l else l + 1
        alphas = (0x60000000, 0x40000000, 0x20000000, 0x10000000)
        if greyed:
            edge = 0xFF808080
            if 2 < h < 7:
                edge = height_rule(edge, fill, h, alphas)
        elif edge != 0:
            if 2 < h < 7:
                edge = height_rule(edge, fill, h, alphas)
            elif edge == 0xFF000000:
                edge = overlay(0xFF000000, (fill & 0xFFFFFF) | 0xBB000000)
        if drum:
            diamond(cv, l, t, rd, b, fill, edge)
        elif h <= 1.0 or h == 2.0:
            if edge != 0:
                fill = overlay(fill, (edge & 0xFFFFFF) | 0x80000000)
            cv.fill(l, t, rd, t + 1 if h <= 1.0 else b, fill)
        else:
            bar(cv, shape, l, t, rd, b, fill, edge)
        return
    if ovmode == 1 and lane_pass < count - 1:
        b += 1
    if edge == 0:
        edge = scale_channels(fill, 160)
    if greyed:
        edge = 0xFF808080
    edge = height_rule(edge, fill, h, (0xE5000000, 0xCC000000, 0x99000000, 0x66000000))
    if h <= 1.0:
        cv.fill(l, t, r - 1, t + 1, fill)
    elif h == 2.0:
        cv.fill(l, t, r - 1, t + 2, fill)
    else:
        bar(cv, shape, l, t, r, b, fill, edge)


def rest(cv, args):
    l, t, r, b = (float(v) for v in args[0:4])
    c = int(args[4], 0)
    yc = math.floor(f32((t + b) * f32(0.5)) + 0.5)
    d = math.floor(f32((b - t) * f32(0.2)))
    cv.fill(l + 1, yc - d, r - 1, yc + d + 1, c)
    cv.fill(l + 1, yc - 2 * d, l + 1 + d, yc + 2 * d + 1, c)
    cv.fill(r - 1 - d, yc - 2 * d, r - 1, yc + 2 * d + 1, c)


def draw(lines, out):
    cv = None
    st = (16.0, 0, 0, 0)
    for line in lines:
        words = line.split()
        if not words:
            continue
        cmd, args = words[0], words[1:]
        if cmd == "canvas":
            cv = Canvas(int(args[0]), int(args[1]))
        elif cmd == "settings":
            st = (float(args[0]), int(args[1]), int(args[2]), int(args[3]))
        elif cmd == "note":
            note(cv, st, args)
        elif cmd == "rest":
            rest(cv, args)
        elif cmd == "shape":
            l, t, r, b = (float(v) for v in args[1:5])
            fill, edge = int(args[5], 0), int(args[6], 0)
            if args[0] == "rect":
                rectangle(cv, l, t, r, b, fill, edge)
            elif args[0] == "diamond":
                diamond(cv, l, t, r, b, fill, edge)
            else:
                triangle(cv, l, t, r, b, fill, edge, args[0])
        else:
            raise SystemExit("unknown command " + cmd)
    with open(out, "wb") as f:
        f.write(struct.pack("<%dI" % len(cv.words), *cv.words))


def envelope(lines, out):
    pts = []
    for line in lines:
        words = line.split()
        if not words:
            continue
        if words[0] == "view":
            start, end = int(words[1]), int(words[2])
            bw, left, margin = float(words[3]), float(words[4]), float(words[5])
        elif words[0] == "axis":
            lowest, h, y1, offset = (float(v) for v in words[1:5])
        elif words[0] == "ends":
            vstart, vend = float(words[1]), float(words[2])
        elif words[0] == "point":
            pts.append((int(words[1]), float(words[2])))

    def y(v):
        return math.floor(f32(f32(f32(y1 - margin) - offset) - f32(f32(v - lowest) * h)) + 0.5)

    def x(t):
        return math.floor(math.floor(f32(f32((t - start) * bw) / 256) + 0.5) + left)

    if h > 9:
        width, radius = 5, 10
    elif h > 7:
        width, radius = 4, 8
    elif h > 5:
        width, radius = 3, 6
    elif h > 3:
        width, radius = 2, 5
    else:
        width, radius = 1, 5
    beats = (end - start) >> 8
    if beats < 2:
        beats = 1
    s = (left, y(vstart))
    e = (left + 2 * margin + math.floor(beats * bw + 0.5), y(vend))
    ops = []
    p, virtual = s, True
    closed = False
    for t, v in pts:
        if t < start:
            continue
        if t == start:
            p, virtual = (left, y(v)), False
            continue
        if t > end:
            break
        q = (x(t), y(v))
        ops.append("line %g %g %g %g %d" % (p[0], p[1], q[0], q[1], width))
        if not virtual:
            ops.append("dot %g %g %d" % (p[0], p[1], radius))
        p, virtual = q, False
        if t == end:
            closed = True
            break
    if not closed:
        ops.append("line %g %g %g %g %d" % (p[0], p[1], e[0], e[1], width))
        if not virtual:
            ops.append("dot %g %g %d" % (p[0], p[1], radius))
    with open(out, "w") as f:
        f.write("\n".join(ops) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("draw", "envelope"):
        raise SystemExit(__doc__)
    with open(sys.argv[2]) as f:
        text = f.read().splitlines()
    (draw if sys.argv[1] == "draw" else envelope)(text, sys.argv[3])

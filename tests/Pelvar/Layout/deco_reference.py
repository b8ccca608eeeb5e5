#!/usr/bin/env python3
"""Independent reference for the decoration elements: the background, the
rounded background, the speech bubble and the border.

Written from the painting rules of these elements, not from the C++ code.
The pixel work (rectangle fills in their four modes, hatching, the circles
with options, the gradients, the resize grip and the rounded-rectangle
primitive) comes from the drawing references of tests/RenderingKit/data,
which follow the blend kernel: blue, green and red become
d + floor((s - d) * a / 256), the alpha d + floor((255 - d) * a / 256).
Float arithmetic is rounded to single precision at every step, as the
drawing code computes in float.

Sample points left open by the rules, chosen the same on both sides: corner
alphas and rings are sampled at pixel centres; a corner's clipping is the
intersection of the current clipping rectangle and the corner square
(rectangles that only touch do not overlap); the rings of kinds 1 and 2 of
the border are painted in four passes (all top lines, all bottom lines, all
left lines, all right lines); a border width of 0 or less draws no border on
a rounded background or bubble.

Scene script, one operation per line (colours in hex, numbers in decimal):
  bitmap W H                 the pattern background, clipping the whole bitmap
  clip L T R B
  unit U                     the length unit (12 by default)
  token TOKEN VALUE          what a colour token resolves to
  background L T R B [key=value ...]
      colour mode kind colour2 hatch bevel handle fixed
  rounded L T R B [key=value ...]
      colour mode kind colour2 radius bcolour bwidth style handle fixed cut=L,T,R,B
  bubble L T R B [key=value ...]
      the same (bwidth whole) and grip side offset size
  border0 L T R B colour= n=
  border1 L T R B n= l= t= r= b=
  border2 L T R B n= l=C,C.. t= r= b=
  border3 L T R B n= vertical= colours=C,C.. start= end= link=ID
  separator L T R B kind=
  border4 L T R B hm= vm= width= colour= radius= fill= shading=
Every element takes id=NAME (a name for link=), window=a or window=b (the
window it is attached to; none by default) and draw=0 (made but not painted).
"fixed=1" gives the element equal minimum and maximum sizes.

Usage: deco_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "RenderingKit", "data"))
import direct_reference as direct  # noqa: E402
import gradient_reference as grad  # noqa: E402
import raster_reference as raster  # noqa: E402
import rounded_reference as roundref  # noqa: E402

f32 = raster.f32
INVALID = (0.0, 0.0, -1.0, -1.0)


class Scene:
    def __init__(self):
        self.bm = None
        self.unit = 12
        self.tokens = {}
        self.elements = {}

    def resolve(self, v):
        # Values 0 to 255 and colours with alpha come back unchanged.
        if v <= 0xFF or v > 0xFFFFFF:
            return v
        return self.tokens.get(v, v)


def is_valid(r):
    return r[2] >= r[0] and r[3] >= r[1]


def intersect(a, b):
    if not is_valid(a) or not is_valid(b):
        return INVALID
    if b[0] >= a[2] or a[0] >= b[2] or a[1] >= b[3] or b[1] >= a[3]:
        return INVALID
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


def fill(bm, rect, mode, colour):
    raster.fill_rect(bm, tuple(f32(v) for v in rect), mode, colour)


# ---- Background ----

def derived_line(c):
    h, _, _ = roundref.rgb_to_hsv((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)
    r, g, b = roundref.hsv_to_rgb(h, 150, 255)
    return (c & 0xFF000000) | (r << 16) | (min(g, 230) << 8) | b


def background(sc, f, p):
    bm = sc.bm
    L, T, R, B = f
    colour, mode, kind = p["colour"], p["mode"], p["kind"]
    hatch = p["hatch"]
    c, transparent = colour, False
    if c <= 0xFFFFFF:
        if c == 0 and mode == 1 and hatch == 0:
            return
        c = sc.resolve(c)
        transparent = c <= 0xFFFFFF
        if transparent and mode == 1 and hatch == 0:
            return
    if kind == 3:
        fill(bm, (L, T, R, f32(B - 1)), mode, c)
        line = derived_line(c) if p["colour2"] == 1 else sc.resolve(p["colour2"])
        fill(bm, (L, f32(B - 1), R, B), 0, line)
    elif kind == 1:
        grad.gradient(bm, f, (L, T), c, (L, B), sc.resolve(p["colour2"]))
    elif kind == 0:
        if not (transparent and mode != 0):
            fill(bm, f, mode, c)
    else:
        grad.gradient(bm, f, (L, T), c, (R, T), sc.resolve(p["colour2"]))
    if hatch:
        raster.hatch(bm, f, 0, hatch, sc.unit > 22)
    if p["handle"]:
        direct.grip(bm, R, B, sc.unit)
    if p["bevel"]:
        fill(bm, (L, T, R, f32(T + 1)), 1, 0xA0FFFFFF)
        fill(bm, (L, T, f32(L + 1), B), 1, 0xA0FFFFFF)
        fill(bm, (L, f32(B - 1), R, B), 1, 0xA0000000)
        fill(bm, (f32(R - 1), T, R, B), 1, 0xA0000000)
        if not p["fixed"]:
            direct.grip(bm, R, B, sc.unit)


# ---- Rounded background and bubble ----

def corners(b, r):
    L, T, R, B = b
    return [((L, T, f32(L + r), f32(T + r)), (f32(L + r), f32(T + r))),
            ((f32(R - r), T, R, f32(T + r)), (f32(R - r), f32(T + r))),
            ((L, f32(B - r), f32(L + r), B), (f32(L + r), f32(B - r))),
            ((f32(R - r), f32(B - r), R, B), (f32(R - r), f32(B - r)))]


def rounded_body(sc, b, p, t, light, dark, resolved):
    """Fill, corner alphas and border on the body b; None when nothing is drawn."""
    bm = sc.bm
    L, T, R, B = b
    c = p["colour"]
    if c <= 0xFFFFFF and not resolved:
        c = sc.resolve(c)
    c2 = p["colour2"] if resolved else sc.resolve(p["colour2"])
    if c <= 0xFFFFFF and p["mode"] == 1:
        return None
    if p["kind"] == 0:
        fill(bm, b, p["mode"], c)
    elif p["kind"] == 1:
        grad.gradient(bm, b, (L, T), c, (L, B), c2)
    else:
        grad.gradient(bm, b, (L, T), c, (R, T), c2)

    r = float(p["radius"])
    squares = corners(b, r)
    saved = bm.clip
    if p["radius"] > 0:
        for square, (cx, cy) in squares:
            bm.clip = intersect(saved, square)
            raster.circle(bm, True, cx, cy, r, -1.0, 0, 2, 0, 0.0, 0, 0.0, 0, False)
            bm.clip = saved

    style = p["style"]
    if style not in (1, 2) or not t > 0:
        return c
    tl = light if style == 2 else p["bcolour"]
    br = dark if style == 2 else p["bcolour"]
    fill(bm, (f32(L + r), T, f32(R - r), f32(T + t)), 1, tl)
    fill(bm, (f32(L + r), f32(B - t), f32(R - r), B), 1, br)
    fill(bm, (L, f32(T + r), f32(L + t), f32(B - r)), 1, tl)
    fill(bm, (f32(R - t), f32(T + r), R, f32(B - r)), 1, br)
    if p["radius"] <= 0:
        return c
    for i, (square, (cx, cy)) in enumerate(squares):
        bm.clip = intersect(saved, square)
        if style == 1 or i in (0, 3):
            ring = p["bcolour"] if style == 1 else (light if i == 0 else dark)
            raster.circle(bm, True, cx, cy, r, t, ring, 1, 0, 0.0, 0, 0.0, 0, False)
        else:
            d = f32(cx + cy)
            raster.circle(bm, True, cx, cy, r, t, light, 1, 3, f32(d - r), light, f32(d + r),
                          dark, False)
        bm.clip = saved
    return c


def resizable(p):
    return not p["fixed"]


def rounded_background(sc, f, p):
    c = rounded_body(sc, f, p, f32(p["bwidth"]), 0x60FFFFFF, 0x60000000, False)
    if c is None:
        return
    if p["handle"] and resizable(p):
        direct.grip(sc.bm, f[2], f[3], sc.unit)
    if is_valid(p["cut"]):
        fill(sc.bm, intersect(p["cut"], sc.bm.clip), 0, 0x00FFFFFF)


def arrow_offset(f, p):
    W, H = f32(f[2] - f[0]), f32(f[3] - f[1])
    r, s, off = float(p["radius"]), f32(p["size"]), f32(p["offset"])

    def along(length):
        free = f32(f32(length - f32(2 * r)) - f32(2 * s))
        return f32(f32(r + s) + math.floor(f32(off * free)))

    side = p["side"]
    if side == 0:
        return (0.0, along(H))
    if side == 1:
        return (along(W), 0.0)
    if side == 2:
        return (W, along(H))
    if side == 3:
        return (along(W), H)
    return (0.0, 0.0)


def bubble(sc, f, p):
    bm = sc.bm
    L, T, R, B = f
    side, size = p["side"], f32(p["size"])
    body = [L, T, R, B]
    if side == 0:
        body[0] = f32(L + size)
    elif side == 1:
        body[1] = f32(T + size)
    elif side == 2:
        body[2] = f32(R - size)
    elif side == 3:
        body[3] = f32(B - size)
    body = tuple(body)
    q = dict(p)
    q["colour"], q["colour2"] = sc.resolve(p["colour"]), sc.resolve(p["colour2"])
    t = 1.0 if p["style"] == 2 else float(p["bwidth"])
    c = rounded_body(sc, body, q, t, 0xA0FFFFFF, 0xA0000000, True)
    if c is None:
        return

    if 0 <= side <= 3:
        px, py = arrow_offset(f, p)
        horizontal = side in (1, 3)
        tip = f32(L + px) if horizontal else f32(T + py)
        strip = [(L, T, body[0], B), (L, T, R, body[1]), (body[2], T, R, B), (L, body[3], R, B)]
        fill(bm, strip[side], 0, 0)
        edge = body[side]
        w = p["bwidth"]
        s = int(math.trunc(size))
        h = float(w + w // 2)
        for i in range(-w, s):
            k = float(s - i)
            fi = float(i)
            if side in (0, 1):
                a, b = f32(f32(edge - 1) - fi), f32(edge - fi)
            else:
                a, b = f32(edge + fi), f32(f32(edge + fi) + 1)

            def line(lo, hi, mode, colour):
                rect = (lo, a, hi, b) if horizontal else (a, lo, b, hi)
                fill(bm, rect, mode, colour)

            lo, hi = f32(tip - k), f32(tip + k)
            line(lo, hi, 0, c)
            if p["style"] == 1:
                line(lo, min(f32(lo + h), hi), 1, p["bcolour"])
                line(max(f32(hi - h), lo), hi, 1, p["bcolour"])

    if p["grip"] and resizable(p):
        steps = (-3, -5, -7, -9, -11)
        for dx in steps:
            for dy in steps:
                if dx + dy < -14:
                    continue
                x, y = f32(R + dx), f32(B + dy)
                dot = 0xA0FFFFFF if ((abs(dx) + abs(dy)) // 2) % 2 == 1 else 0xA0000000
                fill(bm, (x, y, f32(x + 1), f32(y + 1)), 1, dot)


# ---- Border ----

def rings(sc, f, n, colours, arrays):
    """colours: four lists (left, top, right, bottom) of one entry per ring."""
    L, T, R, B = f
    short = 0.0 if arrays else 1.0
    left, top, right, bottom = colours
    for d in range(n):
        x = float(d)
        fill(sc.bm, (f32(L + x), f32(T + x), f32(f32(R - x) - short), f32(f32(T + x) + 1)), 1,
             sc.resolve(top[d]))
    for d in range(n):
        x = float(d)
        fill(sc.bm, (f32(L + x), f32(f32(B - x) - 1), f32(f32(R - x) - short), f32(B - x)), 1,
             sc.resolve(bottom[d]))
    for d in range(n):
        x = float(d)
        fill(sc.bm, (f32(L + x), f32(f32(T + x) + 1), f32(f32(L + x) + 1), f32(f32(B - x) - 1)),
             1, sc.resolve(left[d]))
    for d in range(n):
        x = float(d)
        fill(sc.bm, (f32(f32(R - x) - 1), f32(f32(T + x) + 1), f32(R - x), f32(f32(B - x) - 1)),
             1, sc.resolve(right[d]))


def border(sc, e):
    bm, f, p, kind = sc.bm, e["frame"], e["p"], e["kind"]
    L, T, R, B = f
    if kind == 0:
        n = float(p["n"])
        if p["n"] > 0:
            c = p["colour"]
            fill(bm, (L, T, R, f32(T + n)), 1, c)
            fill(bm, (L, T, f32(L + n), B), 1, c)
            fill(bm, (f32(R - n), T, R, B), 1, c)
            fill(bm, (L, f32(B - n), R, B), 1, c)
    elif kind == 1:
        n = max(p["n"], 0)
        rings(sc, f, n, [[p.get(k, 0)] * n for k in ("l", "t", "r", "b")], False)
    elif kind == 2:
        n = max(p["n"], 0)
        rings(sc, f, n, [(p.get(k, []) + [0] * n)[:n] for k in ("l", "t", "r", "b")], True)
    elif kind == 3:
        n = max(p["n"], 0)
        for i, colour in enumerate((p["colours"] + [0] * n)[:n]):
            x = float(i)
            if p["vertical"]:
                rect = (f32(L + x), f32(T + p["start"]), f32(f32(L + x) + 1), f32(B - p["end"]))
            else:
                rect = (f32(L + p["start"]), f32(T + x), f32(R - p["end"]), f32(f32(T + x) + 1))
            fill(bm, rect, 1, sc.resolve(colour))
        other = sc.elements.get(p.get("link"))
        if other is not None and e["window"] and e["window"] == other["window"]:
            saved = bm.clip
            bm.clip = intersect(saved, f)
            border(sc, other)
            bm.clip = saved
    elif kind == 4:
        roundref.rounded(bm, f, p["width"], p["colour"], p["radius"], p["fill"], p["shading"],
                         False, False, 3)


# ---- Script ----

NUMBER_KEYS = {"mode", "kind", "radius", "style", "side", "n", "vertical", "width",
               "shading", "bevel", "handle", "grip", "fixed", "draw"}
FLOAT_KEYS = {"bwidth", "offset", "size", "start", "end", "hm", "vm"}
LIST_KEYS = {"l", "t", "r", "b", "colours"}
DEFAULTS = {
    "background": dict(colour=0, mode=0, kind=0, colour2=0, hatch=0, bevel=0, handle=0, fixed=0),
    "rounded": dict(colour=0, mode=0, kind=0, colour2=0, radius=6, bcolour=0xFF444444,
                    bwidth=1.0, style=0, handle=0, fixed=0, cut=INVALID),
    "bubble": dict(colour=0, mode=0, kind=0, colour2=0, radius=6, bcolour=0xFF444444, bwidth=1,
                   style=0, grip=0, fixed=0, side=1, offset=0.0, size=0.0),
}


def parse_keys(op, words):
    p = dict(DEFAULTS.get(op, {}))
    p.setdefault("draw", 1)
    p.setdefault("start", 0.0)
    p.setdefault("end", 0.0)
    for word in words:
        key, value = word.split("=", 1)
        if key in ("id", "window", "link"):
            p[key] = value
        elif key == "cut":
            p[key] = tuple(f32(float(v)) for v in value.split(","))
        elif key in NUMBER_KEYS:
            p[key] = int(value)
        elif key in FLOAT_KEYS:
            p[key] = f32(float(value))
        elif op in ("border1",) and key in ("l", "t", "r", "b"):
            p[key] = int(value, 16)
        elif key in LIST_KEYS:
            p[key] = [int(v, 16) for v in value.split(",") if v]
        else:
            p[key] = int(value, 16)
    if op == "bubble":
        p["bwidth"] = int(p["bwidth"])
    return p


def run(script):
    sc = Scene()
    for line in script.splitlines():
        w = line.split()
        if not w:
            continue
        op, args = w[0], w[1:]
        if op == "bitmap":
            width, height = int(args[0]), int(args[1])
            sc.bm = raster.Bitmap(0.0, 0.0, width, height, (0.0, 0.0, float(width), float(height)))
            continue
        if op == "clip":
            sc.bm.clip = tuple(f32(float(v)) for v in args[:4])
            continue
        if op == "unit":
            sc.unit = int(args[0])
            continue
        if op == "token":
            sc.tokens[int(args[0], 16)] = int(args[1], 16)
            continue
        f = tuple(f32(float(v)) for v in args[:4])
        p = parse_keys(op, args[4:])
        e = {"frame": f, "p": p, "window": p.get("window")}
        if op == "background":
            paint = background
        elif op == "rounded":
            paint = rounded_background
        elif op == "bubble":
            paint = bubble
        elif op in ("border0", "border1", "border2", "border3", "border4", "separator"):
            if op == "separator":
                e["kind"] = 3
                colours = [0] * 12
                colours[5], colours[6] = 0x80000000, 0x80FFFFFF
                p.update(colours=colours, n=12, vertical=0 if p.get("kind") == 1 else 1)
            else:
                e["kind"] = int(op[-1])
                if e["kind"] == 3:
                    p.setdefault("colours", [])
                    p.setdefault("vertical", 0)
                    p.setdefault("n", 0)
            paint = None
        else:
            raise SystemExit("unknown operation " + op)
        if "id" in p:
            sc.elements[p["id"]] = e
        if p["draw"]:
            if paint is None:
                border(sc, e)
            else:
                paint(sc, f, p)
    return sc.bm


if __name__ == "__main__":
    raster.main(run)

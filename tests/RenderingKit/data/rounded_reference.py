#!/usr/bin/env python3
"""Independent reference for the rounded rectangles.

Written from the drawing rules, not from the C++ code: edge rectangles, a
flat, shaded or glassy body, corners as discs (or colour-copying discs for
the shaded styles) under a clipping rectangle narrowed to each corner, and
edge arcs as rings. The byte HSV conversions follow the colour arithmetic's
rules in 32-bit float. Builds on gradient_reference.py and
raster_reference.py. The glassy shades take the fill colour's alpha.

Script lines, besides those of gradient_reference.py:
  rounded L T R B EDGEWIDTH EDGECOLOUR RADIUS FILL SHADING DARKER OPAQUE CORNERS

Usage: rounded_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
       rounded_reference.py sheet     prints the test sheet's script
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gradient_reference as grad  # noqa: E402
import raster_reference as raster  # noqa: E402

f32 = raster.f32


def rgb_to_hsv(r, g, b):
    mx, mn = max(r, g, b), min(r, g, b)
    if mx == 0:
        return 0, 0, 0
    v = mx
    s = int(f32(f32(float(mx - mn) * 255.0) / float(mx)))
    if s == 0:
        return 0, 0, v
    d = float(mx - mn)
    if mx == r:
        h = f32(float(g - b) / d)
    elif mx == g:
        h = f32(f32(float(b - r) / d) + 2.0)
    else:
        h = f32(f32(float(r - g) / d) + 4.0)
    h = f32(h * 42.5)
    if h < 0:
        h = f32(h + 255.0)
    if h > 255:
        h = f32(h - 255.0)
    return int(h), s, v


def hsv_to_rgb(h, s, v):
    if s == 0:
        return v, v, v
    hh = f32(f32(float(h) * 6.0) / 255.0)
    i = int(hh)
    f = f32(hh - i)
    S = f32(s / 255.0)
    V = f32(v / 255.0)
    p = f32(V * f32(1.0 - S))
    q = f32(V * f32(1.0 - f32(S * f)))
    t = f32(V * f32(1.0 - f32(S * f32(1.0 - f))))
    rgb = {0: (V, t, p), 6: (V, t, p), 1: (q, V, p), 2: (p, V, t), 3: (p, q, V),
           4: (t, p, V), 5: (V, p, q)}[i]
    return tuple(int(f32(c * 255.0)) for c in rgb)


def multiply_alpha(c, m):
    a = c >> 24
    out = m & 0xFF if a == 255 else ((m & 0xFF) * a) >> 8
    return (c & 0xFFFFFF) | (out << 24)


GLASSY = {4: (246, 102, 198, 102), 5: (230, 86, 166, 70), 6: (214, 70, 134, 38)}
SHADED = {1: 0x13, 2: 0x23, 3: 0x43}


def glassy_shades(c, shading, darker):
    h, s, _ = rgb_to_hsv((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF)
    out = []
    for v in GLASSY[shading]:
        r, g, b = hsv_to_rgb(h, s, v - 16 if darker else v)
        out.append((c & 0xFF000000) | (r << 16) | (g << 8) | b)
    return out


def fill(bm, rect, mode, colour):
    raster.fill_rect(bm, tuple(f32(v) for v in rect), mode, colour)


def intersect(a, b):
    if not (a[0] <= a[2] and a[1] <= a[3] and b[0] <= b[2] and b[1] <= b[3]):
        return (0.0, 0.0, -1.0, -1.0)
    if b[0] >= a[2] or a[0] >= b[2] or a[1] >= b[3] or b[1] >= a[3]:
        return (0.0, 0.0, -1.0, -1.0)
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


def rounded(bm, rect, w, edge, radius, c, shading, darker, opaque, corners):
    L, T, R, B = rect
    if not (L < R and T < B):
        return
    w = min(w, 8)
    if shading > 6:
        shading = 3
    mode = 0 if opaque else 1

    if radius == 0:
        if w:
            rings = [(L, T, R, B, 1), (L + 1, T + 1, R - 1, B - 1, 1)] if w == 2 else \
                [(L, T, R, B, w)]
            for l, t, r, b, k in rings:
                fill(bm, (l, t, r, t + k), mode, edge)
                fill(bm, (l, b - k, r, b), mode, edge)
                fill(bm, (l, t + k, l + k, b - k), mode, edge)
                fill(bm, (r - k, t + k, r, b - k), mode, edge)
            L, T, R, B = L + w, T + w, R - w, B - w
        if shading == 0:
            fill(bm, (L, T, R, B), mode, c)
        elif shading in SHADED:
            a = SHADED[shading]
            grad.gradient(bm, (L, T, R, B), (L, T), grad.overlay(c, (a << 24) | 0xFFFFFF),
                          (L, B), grad.overlay(c, a << 24))
        else:
            A, Bs, C, D = glassy_shades(c, shading, False)
            mid = float(math.floor(f32(T + B) / 2))
            grad.gradient(bm, (L, T, R, mid), (L, T), A, (L, mid), Bs)
            grad.gradient(bm, (L, mid, R, B), (L, mid), C, (L, B), D)
        return

    r = float(radius)
    bands = [(L, T + r, R, B - r), (L + r, T, R - r, T + r), (L + r, B - r, R - r, B)]
    if shading == 0:
        for band in bands:
            fill(bm, band, mode, c)
    elif shading in SHADED:
        a = SHADED[shading]
        top = grad.overlay(c, (a << 24) | 0xFFFFFF)
        bottom = grad.overlay(c, a << 24)
        for band in bands:
            grad.gradient(bm, tuple(f32(v) for v in band), (L, T), top, (L, B), bottom)
    else:
        A, Bs, C, D = glassy_shades(c, shading, darker)
        mid = float(math.floor(f32(T + B) / 2))
        for band, c1, c2 in (((L, T + r, R, mid), A, Bs), (bands[1], A, Bs),
                             ((L, mid, R, B - r), C, D), (bands[2], C, D)):
            grad.gradient(bm, tuple(f32(v) for v in band), (L, T), c1, (L, B), c2)

    left_round = bool(corners & 2)
    right_round = bool(corners & 1)
    # (corner square, centre, rounded, right-hand)
    corner_list = [
        ((L, T, L + r, T + r), (L + r, T + r), left_round, False),
        ((L, B - r, L + r, B), (L + r, B - r), left_round, False),
        ((R - r, T, R, T + r), (R - r, T + r), right_round, True),
        ((R - r, B - r, R, B), (R - r, B - r), right_round, True),
    ]
    saved = bm.clip
    if radius == 1:
        faint = multiply_alpha(c, 0x50)
        for px, py in ((L, T), (R - 1, T), (R - 1, B - 1), (L, B - 1)):
            fill(bm, (px, py, px + 1, py + 1), mode, faint)
    else:
        for square, (cx, cy), is_round, is_right in corner_list:
            square = tuple(f32(v) for v in square)
            cx, cy = f32(cx), f32(cy)
            bm.clip = intersect(saved, square)
            if shading == 0:
                if is_round:
                    raster.circle(bm, True, cx, cy, r, -1.0, c, mode, 0, 0.0, 0, 0.0, 0, False)
                else:
                    fill(bm, square, mode, c)
            else:
                raster.copy_colours(bm, True, cx, cy, r if is_round else 200.0,
                                    -1.0 if is_right else 0.0)
        bm.clip = saved

    if not w:
        return
    if corners == 3:
        parts = [(L + r, T, R - r, T + w), (L + r, B - w, R - r, B), (L, T + r, L + w, B - r),
                 (R - w, T + r, R, B - r)]
    elif corners == 1:
        parts = [(L, T, R - r, T + w), (L, B - w, R - r, B), (L, T, L + w, B),
                 (R - w, T + r, R, B - r)]
    elif corners == 2:
        parts = [(L + r, T, R, T + w), (L + r, B - w, R, B), (L, T + r, L + w, B - r),
                 (R - w, T, R, B)]
    else:
        parts = [(L, T, R, T + w), (L, B - w, R, B), (L, T, L + w, B), (R - w, T, R, B)]
    for part in parts:
        fill(bm, part, mode, edge)
    if radius < 2:
        return
    for square, (cx, cy), is_round, _ in corner_list:
        bm.clip = intersect(saved, tuple(f32(v) for v in square))
        raster.circle(bm, True, f32(cx), f32(cy), r if is_round else 200.0, float(w), edge, mode,
                      0, 0.0, 0, 0.0, 0, False)
    bm.clip = saved


# The sheet: a row per shading (0 to 6 and 9) and opaque flag, a column per
# radius and corner mask; edge width, darker and colours vary along the
# columns so that every value meets every shading. A last row holds corner
# masks above 3, a pill, a radius above half the height and shading 200.
RADII = (0, 1, 2, 5, 8)
EDGES = (0, 1, 2, 3, 12)
FILLS = (0xFFFF0000, 0xC02060D0, 0xFF808080, 0x80E0C020, 0xFF10A040)
EDGE_COLOURS = (0xFF000000, 0xA0FFFFFF, 0xFF2040FF, 0x60000000)
CELL_W, CELL_H, GAP = 36, 22, 4
# (edge width, radius, shading, darker, opaque, corners)
SPECIALS = ((2, 6, 4, 0, 0, 5), (1, 6, 0, 0, 1, 6), (3, 8, 2, 0, 0, 7), (0, 5, 5, 1, 1, 4),
            (1, 10, 6, 1, 0, 3), (1, 10, 0, 0, 1, 3), (0, 12, 0, 0, 0, 3), (2, 12, 3, 0, 1, 3),
            (0, 4, 200, 0, 0, 3), (8, 9, 1, 0, 1, 3), (12, 3, 4, 1, 0, 2), (8, 2, 6, 0, 1, 1),
            (1, 1, 5, 0, 0, 3), (2, 1, 0, 0, 1, 3), (3, 0, 6, 1, 0, 0), (2, 0, 5, 0, 1, 0),
            (1, 0, 0, 0, 0, 0), (8, 0, 2, 0, 1, 0), (5, 3, 0, 0, 0, 0), (4, 7, 1, 1, 1, 2))


def sheet_size():
    return 20 * (CELL_W + GAP) + GAP, 17 * (CELL_H + GAP) + GAP


def sheet_script():
    width, height = sheet_size()
    # The clipping rectangle cuts the last column and row.
    lines = ["bitmap 0 0 %d %d 0 0 %d %d" % (width, height, width - 7, height - 5),
             "checker 4 80C8C8C8 C0505050"]
    # (row, column, edge width, edge colour, radius, fill, shading, darker, opaque, corners)
    cells = []
    for row, (shading, opaque) in enumerate((s, o) for s in (0, 1, 2, 3, 4, 5, 6, 9)
                                            for o in (0, 1)):
        for col, (radius, corners) in enumerate((r, k) for r in RADII for k in range(4)):
            cells.append((row, col, EDGES[(col + row) % 5], EDGE_COLOURS[(col + row // 2) % 4],
                          radius, FILLS[(col + row) % 5], shading, (col // 2 + row) % 2, opaque,
                          corners))
    for col, (edge, radius, shading, darker, opaque, corners) in enumerate(SPECIALS):
        cells.append((16, col, edge, EDGE_COLOURS[col % 4], radius, FILLS[col % 5], shading,
                      darker, opaque, corners))
    for row, col, edge, edge_colour, radius, fill, shading, darker, opaque, corners in cells:
        left = GAP + col * (CELL_W + GAP)
        top = GAP + row * (CELL_H + GAP)
        # Half-pixel positions in two columns test the outward rounding.
        shift = 0.5 if col in (7, 13) else 0.0
        lines.append("rounded %g %g %g %g %d %08X %d %08X %d %d %d %d" % (
            left + shift, top + shift, left + CELL_W + shift, top + CELL_H, edge, edge_colour,
            radius, fill, shading, darker, opaque, corners))
    return "\n".join(lines)


def extra(bm, op, args):
    if op != "rounded":
        return False
    rect = tuple(f32(float(v)) for v in args[:4])
    rounded(bm, rect, int(args[4]), int(args[5], 16), int(args[6]), int(args[7], 16),
            int(args[8]), args[9] == "1", args[10] == "1", int(args[11]))
    return True


def run(script):
    return grad.run(script, extra)


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "sheet":
        # Prints the sheet's script for the C++ side to draw.
        sys.stdout.write(sheet_script() + "\n")
    else:
        raster.main(run)

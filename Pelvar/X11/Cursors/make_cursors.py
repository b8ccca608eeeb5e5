#!/usr/bin/env python3
"""Draws the six 32 x 32 custom cursor images and writes them as TGA files.

Each picture is a set of filled shapes (polygons, discs, thick segments) in
a light colour with a dark outline, rendered with 4 x 4 supersampling. The
files are uncompressed 32-bit true-colour TGA: an 18-byte header (image type
2, width and height at bytes 12 and 14, 32 bits per pixel, descriptor 8),
then 32-bit little-endian 0xAARRGGBB pixels with straight alpha, the first
stored row being the top row. Run it from this folder to remake the files:
    python3 make_cursors.py
"""
import math
import struct
import sys

SIZE = 32
OUTLINE = 1.3  # pixels of dark edge around every shape


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    cx, cy = ax + t * dx, ay + t * dy
    return math.hypot(px - cx, py - cy)


def polygon(points):
    def sdf(x, y):
        inside = False
        d = 1e9
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            d = min(d, seg_dist(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                inside = not inside
        return -d if inside else d
    return sdf


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def segment(ax, ay, bx, by, width):
    return lambda x, y: seg_dist(x, y, ax, ay, bx, by) - width / 2


def render(layers):
    """layers: list of (sdf list, 0xRRGGBB fill); later layers lie on top,
    each with its own outline."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            r = g = b = 0.0
            a = 0.0
            for shapes, colour in layers:
                edge = fill = 0
                for sy in range(4):
                    for sx in range(4):
                        x = px + (sx + 0.5) / 4
                        y = py + (sy + 0.5) / 4
                        d = min(s(x, y) for s in shapes)
                        if d <= OUTLINE:
                            edge += 1
                        if d <= 0:
                            fill += 1
                for cov, col in ((edge / 16.0, 0x202020), (fill / 16.0, colour)):
                    if cov <= 0:
                        continue
                    cr, cg, cb = (col >> 16) & 255, (col >> 8) & 255, col & 255
                    # Straight-alpha "over".
                    na = cov + a * (1 - cov)
                    r = (cr * cov + r * a * (1 - cov)) / na
                    g = (cg * cov + g * a * (1 - cov)) / na
                    b = (cb * cov + b * a * (1 - cov)) / na
                    a = na
            row.append((int(round(a * 255)) << 24) | (int(round(r)) << 16) |
                       (int(round(g)) << 8) | int(round(b)))
        pixels.append(row)
    return pixels


def write_tga(path, pixels):
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, SIZE, SIZE, 32, 8)
    with open(path, 'wb') as f:
        f.write(header)
        for row in pixels:  # first stored row = top row
            for p in row:
                f.write(struct.pack('<I', p))


def pencil():
    # Tip at (0.5, 30.5), body rising to the top right.
    ux, uy = math.cos(math.radians(-45)), math.sin(math.radians(-45))
    nx, ny = -uy, ux
    tip = (0.8, 30.2)
    def at(t, s):
        return (tip[0] + ux * t + nx * s, tip[1] + uy * t + ny * s)
    wood = polygon([at(0, 0), at(8, -3.5), at(8, 3.5)])
    body = polygon([at(8, -3.5), at(34, -3.5), at(34, 3.5), at(8, 3.5)])
    lead = polygon([at(0, 0), at(3.5, -1.5), at(3.5, 1.5)])
    band = polygon([at(30, -3.5), at(34, -3.5), at(34, 3.5), at(30, 3.5)])
    return [([wood], 0xF0D8A8), ([body], 0xF2C230), ([band], 0xE07070), ([lead], 0x303030)]


def hand():
    palm = polygon([(9, 14), (23, 14), (24, 24), (20, 29), (12, 29), (8, 24)])
    fingers = [segment(x, 15, x, y, 4.2) for x, y in ((11, 9), (15, 7), (19, 8), (23, 11))]
    thumb = segment(9, 22, 5, 17, 4.2)
    return [([palm] + fingers + [thumb], 0xF4F4F4)]


def eraser():
    # A tilted block whose lower-left corner touches (8, 24).
    ux, uy = math.cos(math.radians(-40)), math.sin(math.radians(-40))
    nx, ny = -uy, ux
    corner = (8.0, 24.0)
    def at(t, s):
        return (corner[0] + ux * t - nx * s, corner[1] + uy * t - ny * s)
    rubber = polygon([at(0, 0), at(8, 0), at(8, 9), at(0, 9)])
    sleeve = polygon([at(8, 0), at(22, 0), at(22, 9), at(8, 9)])
    return [([sleeve], 0x5080E0), ([rubber], 0xF08AA0)]


def scissors():
    # Blades meet at the top around (16, 8); handles at the bottom.
    blades = [polygon([(16, 7), (17.5, 8), (13.5, 21), (11.5, 20)]),
              polygon([(16, 7), (14.5, 8), (18.5, 21), (20.5, 20)])]
    handles = [ring(10, 25, 4, 2.2), ring(22, 25, 4, 2.2)]
    return [(blades, 0xD8D8E0), (handles, 0xD04040), ([disc(16, 17.5, 1.2)], 0x303030)]


def glue():
    # A tube with its nozzle at the top left, the tip at (4, 4).
    ux, uy = math.cos(math.radians(45)), math.sin(math.radians(45))
    nx, ny = -uy, ux
    tip = (4.0, 4.0)
    def at(t, s):
        return (tip[0] + ux * t + nx * s, tip[1] + uy * t + ny * s)
    nozzle = polygon([at(0, -1), at(7, -2.2), at(7, 2.2), at(0, 1)])
    tube = polygon([at(7, -5), at(33, -6), at(33, 6), at(7, 5)])
    drop = disc(5.5, 11, 2.3)
    return [([tube], 0xF2F2F2), ([nozzle], 0xF29A30), ([drop], 0xF0E070)]


def play():
    triangle = polygon([(10, 6), (27, 16), (10, 26)])
    return [([triangle], 0x40C060)]


IMAGES = {
    'cpencil.tga': pencil,
    'handdrag.tga': hand,
    'eraser.tga': eraser,
    'scissors.tga': scissors,
    'glue.tga': glue,
    'play.tga': play,
}

if __name__ == '__main__':
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    for name, make in IMAGES.items():
        write_tga(folder + '/' + name, render(make()))

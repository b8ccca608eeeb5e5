#!/usr/bin/env python3
"""Independent reference for the font engine's measuring and drawing, on
python3-freetype. Written from the drawing rules, not from the C++ code.

Sizing (as the engine sizes a face for a font of SIZE and WIDTH):
  SIZE >= 0: FT_Set_Char_Size(WIDTH x 64, SIZE x 64, 72, 72), 26.6 values
             truncated (WIDTH 0 = the same as the size);
  SIZE <  0: FT_Request_Size, real-dimension type, width -trunc(WIDTH) x 64,
             height -trunc(SIZE) x 64, resolutions 0.
Glyphs are loaded with the default flags and rendered as 8-bit coverage.
Text arrives as hex of UTF-8 bytes; a tab counts as a space.

Modes:
  coverage FONT CP...          one line "CP INDEX" per code point (hex CP)
  glyphs FONT SIZE WIDTH HEX   "metrics ASC DESC HEIGHT" in whole pixels,
                               then per code point
                               "glyph CP ADVX LEFT TOP W ROWS COVERAGEHEX"
                               with TOP = ascender - bitmap top
  compose FONT SIZE WIDTH W H X Y COLOUR HEX
                               a W x H bitmap filled with the test pattern,
                               the line drawn with the top-left of its line
                               box at (X, Y): each glyph's coverage at
                               (X + pen + LEFT, Y + TOP), blended with the
                               coverage blend; prints H lines of W hex words
"""
import ctypes
import sys

import freetype
import freetype.raw

FT_SIZE_REQUEST_TYPE_REAL_DIM = 1


class SizeRequest(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("width", ctypes.c_long),
        ("height", ctypes.c_long),
        ("horiResolution", ctypes.c_uint),
        ("vertResolution", ctypes.c_uint),
    ]


def size_face(face, size, width):
    if size >= 0:
        face.set_char_size(int(width * 64), int(size * 64), 72, 72)
        return
    request = SizeRequest(FT_SIZE_REQUEST_TYPE_REAL_DIM, int(-int(width)) * 64,
                          int(-int(size)) * 64, 0, 0)
    error = freetype.raw.FT_Request_Size(face._FT_Face, ctypes.byref(request))
    if error:
        raise RuntimeError("FT_Request_Size failed: %d" % error)


def code_points(hex_text):
    text = bytes.fromhex(hex_text).decode("utf-8")
    return [32 if ch == "\t" else ord(ch) for ch in text]


def glyph(face, cp, ascender):
    index = face.get_char_index(cp)
    face.load_glyph(index, freetype.FT_LOAD_DEFAULT)
    slot = face.glyph
    slot.render(freetype.FT_RENDER_MODE_NORMAL)
    bitmap = slot.bitmap
    width, rows, pitch = bitmap.width, bitmap.rows, bitmap.pitch
    buffer = bitmap.buffer
    coverage = []
    for r in range(rows):
        coverage.extend(buffer[r * pitch:r * pitch + width])
    return {
        "advance": slot.advance.x >> 6,
        "left": slot.bitmap_left,
        "top": ascender - slot.bitmap_top,
        "width": width,
        "rows": rows,
        "coverage": coverage,
    }


def pattern(x, y):
    # The same pattern the C++ test fills its bitmap with.
    return (((x + y) * 11 & 0xFF) << 24 | (y * 5 & 0xFF) << 16 | (x * 3 & 0xFF) << 8
            | (x * 7 + y * 13) & 0xFF)


def blend(pixel, coverage, colour):
    """Coverage blend: weight e = (c x A) >> 8, source (b, g, r, A | e);
    every byte d becomes d + floor((s - d) x e / 256)."""
    a = colour >> 24
    e = (coverage * a) >> 8
    source = [colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF, a | e]
    out = 0
    for i in range(4):
        d = pixel >> (8 * i) & 0xFF
        out |= (d + (source[i] - d) * e // 256) << (8 * i)
    return out


def main(argv):
    mode = argv[1]
    face = freetype.Face(argv[2])
    if mode == "coverage":
        for cp in argv[3:]:
            print("%s %d" % (cp, face.get_char_index(int(cp, 16))))
        return 0
    size, width = float(argv[3]), float(argv[4])
    size_face(face, size, width)
    metrics = face.size
    ascender = metrics.ascender >> 6
    if mode == "glyphs":
        print("metrics %d %d %d" % (ascender, -(metrics.descender >> 6), metrics.height >> 6))
        for cp in code_points(argv[5]):
            g = glyph(face, cp, ascender)
            print("glyph %x %d %d %d %d %d %s" % (cp, g["advance"], g["left"], g["top"],
                                                  g["width"], g["rows"],
                                                  bytes(g["coverage"]).hex() or "-"))
        return 0
    if mode == "compose":
        w, h, x0, y0 = (int(v) for v in argv[5:9])
        colour = int(argv[9], 16)
        pixels = [[pattern(x, y) for x in range(w)] for y in range(h)]
        pen = 0
        for cp in code_points(argv[10]):
            g = glyph(face, cp, ascender)
            for r in range(g["rows"]):
                for c in range(g["width"]):
                    x = x0 + pen + g["left"] + c
                    y = y0 + g["top"] + r
                    if 0 <= x < w and 0 <= y < h:
                        pixels[y][x] = blend(pixels[y][x], g["coverage"][r * g["width"] + c],
                                             colour)
            pen += g["advance"]
        for row in pixels:
            print(" ".join("%08x" % p for p in row))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

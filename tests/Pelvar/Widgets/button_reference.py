#!/usr/bin/env python3
"""Independent reference for the button's drawing and sizing.

Written from the button's painting and sizing rules, not from the C++ code.
The pixel work comes from the drawing references of tests/RenderingKit/data:
rectangle fills (blend kernel d + floor((s - d) * a / 256)), the rounded
rectangle, image copies with and without a global opacity, and glyphs of
python3-freetype blended by their coverage.

Sample points left open by the rules, chosen the same on both sides: images
and icons are solid squares (an icon in colour C is an opaque square of C);
a radius above half the box's shorter side is lowered to it, so the body
stays inside the box; a detached button counts as hovered when its mouse-over
flag is set, and its disabled colours are those of a window with the
starting disabled overlay 0 and disabled alpha 0x80.

Scene script, one operation per line (colours in hex, numbers in decimal):
  bitmap W H COLOUR          an opaque background, clipping the whole bitmap
  font FILE SIZE             the label font: a face file and its pixel size
  token TOKEN VALUE          what a colour token resolves to
  button L T R B [key=value ...]
      layout behaviour(hex) state enabled over label(hex UTF-8)
      selected(hex UTF-8) shortcut(hex) divider highlight
      colour selcolour discolour text seltext mocolour motext
      hopacity ropacity underline
      image=W,H,COLOUR selimage= disimage=
      limitmode rightspace corner1=HEX:COLOUR corner2=HEX:COLOUR
  size                       prints "size W H" for the last button (its
                             preferred size before the element's own rules)

Usage: button_reference.py SCRIPT OUT.bin [OURS.bin PNGPREFIX]
"""
import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "RenderingKit", "data"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "support"))
import copies_reference as copies  # noqa: E402
import freetype  # noqa: E402
import freetype_reference as ftref  # noqa: E402
import png_util  # noqa: E402
import raster_reference as raster  # noqa: E402
import rounded_reference as roundref  # noqa: E402

f32 = raster.f32
INVALID = (0.0, 0.0, -1.0, -1.0)

ICON_CHECK_ON, ICON_CHECK_OFF = 0x63683146, 0x6368304F
ICON_RADIO_ON, ICON_RADIO_OFF = 0x72616469, 0x7261644F
DISABLED_ALPHA = 0x80

# Default tokens of the colour theme used by the scenes unless a script
# line says otherwise: none; every token the button reads is given.


class Bitmap(raster.Bitmap):
    def __init__(self, w, h, colour):
        raster.Bitmap.__init__(self, 0.0, 0.0, w, h, (0.0, 0.0, f32(w), f32(h)))
        self.px = [colour] * (w * h)

    def index(self, x, y):
        return y * self.w + x


def intersect(a, b):
    if not (a[2] >= a[0] and a[3] >= a[1] and b[2] >= b[0] and b[3] >= b[1]):
        return INVALID
    if b[0] >= a[2] or a[0] >= b[2] or a[1] >= b[3] or b[1] >= a[3]:
        return INVALID
    return (max(a[0], b[0]), max(a[1], b[1]), min(a[2], b[2]), min(a[3], b[3]))


class Font:
    def __init__(self, path, size):
        self.face = freetype.Face(path)
        ftref.size_face(self.face, size, 0)
        m = self.face.size
        self.ascent = m.ascender >> 6
        self.descent = -(m.descender >> 6)
        gap = max(0, (m.height >> 6) - self.ascent - self.descent)
        self.gap = 2 if gap < 2 else gap
        self.glyphs = {}

    def line_height(self):
        return self.ascent + self.descent + self.gap

    def glyph(self, ch):
        cp = 32 if ch == "\t" else ord(ch)
        if cp not in self.glyphs:
            self.glyphs[cp] = ftref.glyph(self.face, cp, self.ascent)
        return self.glyphs[cp]

    def width(self, text):
        return sum(self.glyph(ch)["advance"] for ch in text)

    def extents(self, text):
        return self.width(text), self.ascent + self.descent

    def button_height(self):
        h = self.line_height()
        b = h + math.floor(0.35 * h)
        return b, math.floor((b - (self.ascent + self.descent)) * 0.5)

    def shorten(self, text, room, from_start):
        """Shortened with "..." until it fits, keeping at least one character."""
        if room < 1 or not text or self.width(text) <= room:
            return text
        dots = self.width("...")
        if from_start == 0:
            keep = 1 if len(text) > 1 else 0
            for end in range(len(text) - 1, 1, -1):
                if self.width(text[:end]) + dots <= room:
                    keep = end
                    break
            return text[:keep] + "..."
        start = len(text)
        for s in range(1, len(text)):
            if self.width(text[s:]) + dots <= room:
                start = s
                break
        return "..." + text[start:]

    def draw(self, bm, text, x, y, colour):
        pen = 0
        cl, ct, cr, cb = bm.clip
        for ch in text:
            g = self.glyph(ch)
            for r in range(g["rows"]):
                for c in range(g["width"]):
                    px = int(math.floor(x)) + pen + g["left"] + c
                    py = int(math.floor(y)) + g["top"] + r
                    if cl <= px < cr and ct <= py < cb and 0 <= px < bm.w and 0 <= py < bm.h:
                        i = py * bm.w + px
                        bm.px[i] = ftref.blend(bm.px[i], g["coverage"][r * g["width"] + c],
                                               colour)
            pen += g["advance"]


def copy_square(bm, x, y, w, h, colour, opacity):
    rect = (f32(x), f32(y), f32(x + w), f32(y + h))
    area = copies.covered_area(bm, rect)
    if area is None:
        return
    for py in range(area[1], area[3]):
        for px in range(area[0], area[2]):
            i = py * bm.w + px
            bm.px[i] = copies.image_pixel(bm.px[i], colour, True, opacity)


def overlay(base, over):
    a = over >> 24
    out = base & 0xFF000000
    for s in (0, 8, 16):
        out |= ((((over >> s) & 0xFF) * a + ((base >> s) & 0xFF) * (256 - a)) >> 8) << s
    return out


def disabled(colour):
    # Overlay colour 0 leaves the channels; the alpha becomes 0x80.
    return (overlay(colour, 0) & 0xFFFFFF) | (DISABLED_ALPHA << 24)


def grey(c):
    return (76 * ((c >> 16) & 0xFF) + 152 * ((c >> 8) & 0xFF) + 28 * (c & 0xFF)) >> 8


def tint(fill, t):
    a = t >> 24
    if a == 0:
        return fill
    frb, trb = fill & 0xFF00FF, t & 0xFF00FF
    # 32-bit arithmetic with a logical shift, as the rule gives it.
    product = (((trb - frb) & 0xFFFFFFFF) * a) & 0xFFFFFFFF
    rb = ((frb + (product >> 8)) & 0xFFFFFFFF) & 0xFF00FF
    fg, tg = (fill >> 8) & 0xFF, (t >> 8) & 0xFF
    g = ((fill & 0xFF00) + (tg - fg) * a) & 0xFF00
    return (fill & 0xFF000000) | rb | g


class Button:
    def __init__(self, frame, keys, font):
        self.frame = frame
        self.font = font

        def num(k, d):
            return int(keys[k]) if k in keys else d

        def hexv(k, d):
            return int(keys[k], 16) if k in keys else d

        def text(k):
            return bytes.fromhex(keys[k]).decode("utf-8") if k in keys and keys[k] != "-" else ""

        def square(k):
            if k not in keys:
                return None
            w, h, c = keys[k].split(",")
            return (int(w), int(h), int(c, 16))

        self.layout = num("layout", 33)
        self.behaviour = hexv("behaviour", 4)
        self.state = num("state", 0)
        self.enabled = num("enabled", 1) == 1
        self.over = num("over", 0) == 1
        self.label = text("label")
        self.selected_label = text("selected")
        self.second = None
        if self.behaviour & 0x300:
            self.second = self.selected_label
        if "shortcut" in keys:
            self.second = text("shortcut")
            self.behaviour |= 0x8000000
        # Corner texts: HEX:COLOUR; setting them makes the second text.
        self.corners = []
        for k in ("corner1", "corner2"):
            if k in keys:
                t, c = keys[k].split(":")
                self.corners.append((bytes.fromhex(t).decode("utf-8") if t != "-" else "",
                                     int(c, 16)))
            else:
                self.corners.append(("", 0))
        if "corner1" in keys or "corner2" in keys:
            self.behaviour |= 0x800
            if self.second is None:
                self.second = ""
        self.divider = float(keys.get("divider", "-1"))
        self.highlight = num("highlight", 0)
        self.colour = hexv("colour", 1)
        self.sel_colour = hexv("selcolour", 1)
        self.dis_colour = hexv("discolour", 1)
        self.text_colour = hexv("text", 1)
        self.sel_text_colour = hexv("seltext", 1)
        self.mo_colour = hexv("mocolour", 0xA30000)
        self.mo_text = hexv("motext", 1)
        self.hopacity = num("hopacity", 255)
        self.ropacity = num("ropacity", 255)
        self.underline = hexv("underline", 0)
        self.image, self.sel_image, self.dis_image = square("image"), square("selimage"), \
            square("disimage")
        self.limit_mode = num("limitmode", 0)
        self.right_space = float(keys.get("rightspace", "0"))
        self.shown = self.label
        self.shortened = False
        # Label position and size start at 0; the sizing sets them for most
        # arrangements.
        self.lx = self.ly = 0.0
        self.lw = self.lh = 0.0
        self.extra_w, self.extra_h = 30.0, 8.0


def size_button(sc, bt):
    """The preferred size, limits, box and label position."""
    f = bt.font
    arr = bt.layout & 0x7F
    B, offset = f.button_height()
    h = f.line_height()
    a = f.ascent
    w2, h2 = f.extents(bt.second) if bt.second is not None else (0, 0)
    has2 = bt.second is not None
    b_room = 0 if (not has2 or bt.selected_label == "") else w2 + 10
    after = bt.divider if (bt.divider > 0 and bt.divider > b_room) else b_room
    bt.bx = bt.by = bt.bw = bt.bh = 0.0
    if arr in (39, 40):
        bt.bx = after if has2 else max(bt.divider, 0.0)
    elif arr in (51, 57):
        s = math.floor(h + 2)
        bt.bx = bt.divider + 1 if bt.divider > 0 else 1.0
        bt.by = math.floor((B - s) / 2)
        bt.bw = bt.bh = s
    elif arr == 58:
        s = math.floor(h + 2)
        if has2:
            bt.bx, bt.by = after, math.floor((B - s) / 2)
        else:
            bt.bx, bt.by = max(bt.divider, 0.0), 0.0
        bt.bw = bt.bh = s
    bt.shown, bt.shortened = bt.label, False
    c, d = f.extents(bt.label)
    bt.lw, bt.lh = c, d
    indent = math.floor(1.5 * h)
    if arr in (39, 40):
        bt.lx, bt.ly = 8.0, -1.0
        bt.bw = 2 * a + c + 8
        bt.bh = B
        c, d = bt.bw + bt.bx, B
    elif arr in (51, 57):
        bt.lx = indent
        c = (c + bt.lx if c > 0 else bt.bx + bt.bw) + 1
        e = d + 4
        bt.ly = offset
        d = B if B > e else bt.ly + bt.lh + 3
    elif arr == 58:
        bt.lx = 1.0
        if has2:
            c, d = w2, h2
            bt.lw, bt.lh = w2, h2
        c = c + 2 + indent
        if bt.divider > 0 and bt.divider + indent > c:
            c = bt.divider + indent
        e = d + 4
        bt.ly = offset
        d = B if B > e else bt.ly + bt.lh + 3
    elif arr == 20:
        c, d = (bt.image[0], bt.image[1]) if bt.image else (1, 1)
    else:
        bt.lx = bt.ly = -1.0
        bt.extra_h = B - d
        if bt.behaviour & 0x100 and has2:
            c, d = max(c, w2), B + h2
        elif bt.behaviour & 0x8000000 and has2:
            c = c + w2 + 12
    if bt.behaviour & 0x400:
        bt.bw = 0.0
    L, T, R, Bt = bt.frame
    # The buttons start with limits 1 to 64000 and adjust both minimums.
    minw, minh, maxw, maxh = 1.0, 1.0, 64000.0, 64000.0
    if c <= 1 and d <= 1:
        return (R - L, Bt - T, minw, minh, maxw, maxh)
    w33 = arr in (33, 53, 54)
    minw = c + 10 if w33 else c
    minh = d + 4 if w33 else d
    maxw = max(maxw, minw)
    maxh = max(maxh, minh)
    if arr == 33:
        pw, ph = c + bt.extra_w, d + bt.extra_h
    else:
        pw, ph = max(c, minw), d
    return (pw, ph, minw, minh, maxw, maxh)


def resolve(sc, v):
    if v <= 0xFF or v > 0xFFFFFF:
        return v
    if v not in sc["tokens"]:
        raise SystemExit("token %06X not given" % v)
    return sc["tokens"][v]


def number(sc, v):
    r = resolve(sc, v)
    return 0 if 0x100 <= r <= 0xFFFFFF else r


def render(sc, bm, bt):
    f = bt.font
    arr = bt.layout & 0x7F
    check = arr in (51, 57, 58)
    L, T, R, Bt = bt.frame
    S = bt.state != 0
    E = bt.enabled
    b = bt.behaviour

    # 1-2
    fill = resolve(sc, 0xB00000 if bt.colour == 1 else bt.colour)
    sfill = resolve(sc, 0xC00000 if bt.sel_colour == 1 else bt.sel_colour)
    text_colour = bt.text_colour
    opacity = 255
    if b & 0x4000:
        if bt.over:
            hover = resolve(sc, bt.mo_colour)
            fill = hover
            sfill = overlay(hover, 0x20FFFFFF) if sfill != 0 else hover
            if bt.mo_text != 1:
                text_colour = bt.mo_text
        opacity = bt.hopacity if bt.over else bt.ropacity
    elif bt.over and not (b & 0x80):
        t = resolve(sc, 0xB10000)
        fill, sfill = tint(fill, t), tint(sfill, t)

    # 3
    bl, bt_ = L + bt.bx, T + bt.by
    br = bl + bt.bw if bt.bw > 0 else R + bt.bw
    bb = bt_ + bt.bh if bt.bh > 0 else Bt + bt.bh
    br, bb = min(br, R), min(bb, Bt)
    if b & 0x4000000:
        bt_, bb = bt_ - 2, bb - 2
    box = (bl, bt_, br, bb)
    BW, BH = br - bl, bb - bt_
    FW, FH = R - L, Bt - T

    # 4
    w2, h2 = f.extents(bt.second) if bt.second is not None else (0, 0)
    x2 = y2 = 0
    if b & 0x8000000:
        x = bt.lx if bt.lx >= 0 else math.floor((FW - bt.lw) / 2)
        y = bt.ly if bt.ly >= 0 else math.floor((FH - bt.lh) / 2)
        x2, y2 = br - L - w2 - 4, y
    elif b & 0x100:
        x = bt.lx if bt.lx >= 0 else math.floor((FW - bt.lw) / 2)
        if bt.layout & 0x100:
            x = 4
        elif bt.layout & 0x200:
            x = br - L - bt.lw - 2
        y = bt.ly if bt.ly >= 0 else math.floor((FH - (h2 + bt.lh + 2)) / 2)
        x2 = bt.lx if bt.lx >= 0 else math.floor((FW - w2) / 2)
        if bt.layout & 0x100:
            x2 = 4
        elif bt.layout & 0x200:
            x2 = br - L - w2 - 2
        y2 = bt.ly if bt.ly >= 0 else bt.lh + y + 2
    elif arr in (39, 40, 58):
        x = bt.lx if bt.lx >= 0 else math.floor((BW - bt.lw) / 2) + (bl - L)
        y = bt.ly if bt.ly >= 0 else math.floor((BH - bt.lh) / 2) + (bt_ - T)
        x2, y2 = 1, y
    else:
        if bt.selected_label != "":
            bt.shown = bt.selected_label if S else bt.label
            bt.shortened = False
        if not bt.shortened:
            bt.lw, bt.lh = f.extents(bt.shown)
        x = bt.lx if bt.lx >= 0 else math.floor((FW - bt.lw) / 2)
        y = bt.ly if bt.ly >= 0 else math.floor((FH - bt.lh) / 2)
    x = max(x, 0)

    # 5
    if not check and bt.layout & 0x20:
        room = BW - (10 if arr == 39 else 0) - (BH - 4 if arr == 40 else 0) - bt.right_space
        if bt.lw + x > room:
            bt.shown = f.shorten(bt.label, int(room - x), bt.limit_mode)
            bt.shortened = True
        elif bt.shortened:
            bt.shown, bt.shortened = bt.label, False

    # 6
    img = bt.sel_image if S else bt.image
    iw, ih = (img[0], img[1]) if img else (0, 0)
    ix = iy = 0
    if arr == 20:
        ix, iy = bl + math.floor((BW - iw) / 2), bt_ + math.floor((BH - ih) / 2)
    elif arr == 33:
        if bt.layout & 0x100:
            x = 4
        elif bt.layout & 0x200:
            x = br - L - bt.lw - 2
    elif check and bt.sel_image:
        sw, sh = (bt.sel_image[0], bt.sel_image[1]) if S else (0, 0)
        ix, iy = bl + math.floor((BW - sw) / 2), bt_ + math.floor((BH - sh) / 2)
    y = max(y, -2)

    # 7-8
    r = number(sc, 0xC30000 if S else 0xB30000)
    if arr in (39, 40, 51, 58):
        r = 1 if r != 0 else 0
    elif arr == 57:
        r = int(BW) // 2 - 1
    edge = resolve(sc, 0xC40000 if S else 0xB40000)
    ew = number(sc, 0xC50000 if S else 0xB50000)
    r = min(r, math.floor(min(BW, BH) / 2))

    # 9
    if check:
        lc = resolve(sc, 0xFF0000 if text_colour == 1 else text_colour)
        sc2 = lc
    elif arr in (39, 40):
        lc = resolve(sc, 0xB20000 if text_colour == 1 else text_colour)
        sc2 = resolve(sc, 0xFF0000)
    else:
        field = bt.sel_text_colour if S else text_colour
        lc = resolve(sc, (0xC20000 if S else 0xB20000) if field == 1 else field)
        sc2 = (lc & 0xFFFFFF) | 0x80000000 if b & 0x8000000 else lc

    # 10-11
    shading = number(sc, 0xC60000 if S else 0xB60000)
    corners = 0
    if not b & 0x60000:
        corners |= 1
    if not b & 0xC0000:
        corners |= 2

    # 12
    body = not bt.layout & 0x80
    flag = bool(bt.layout & 0x400)
    side = int(BH)
    radio = arr == 57

    def mark(on, colour, alpha):
        copy_square(bm, bl, bt_, side, side, colour | 0xFF000000, alpha)

    def body_rect(w, e, c, darker):
        roundref.rounded(bm, tuple(f32(v) for v in box), min(w, 8), e, r, c, shading, darker,
                         flag, corners)

    if E and S:
        if check:
            mark(True, sfill, 255)
        elif body:
            body_rect(ew, edge, sfill, True)
    elif E:
        if check:
            mark(False, lc, 255)
        else:
            if opacity != 255:
                fill = (fill & 0xFFFFFF) | (opacity << 24)
                edge = (edge & 0xFFFFFF) | (opacity << 24)
            if body:
                body_rect(ew, edge, fill, False)
    else:
        dfill = resolve(sc, bt.dis_colour) if bt.dis_colour != 1 else disabled(sfill if S else fill)
        if check:
            mark(S, dfill if S else disabled(lc), DISABLED_ALPHA)
        elif body:
            body_rect(ew, disabled(edge), dfill, S)
    del radio

    # 13-14
    if bt.layout & 0x20:
        colour = lc if E else disabled(lc)
        if check:
            f.draw(bm, bt.shown, L + x, T + y, colour)
        elif E and not S:
            saved = bm.clip
            bm.clip = intersect(saved, box)
            f.draw(bm, bt.shown, bl + x, bt_ + y, colour)
            bm.clip = saved
        else:
            f.draw(bm, bt.shown, bl + x, bt_ + y, colour)

    # 15
    if bt.second is not None and b & (0x100 | 0x200 | 0x8000000):
        saved = bm.clip
        bm.clip = intersect(saved, bt.frame)
        f.draw(bm, bt.second, L + x2, T + y2, sc2 if E else disabled(sc2))
        bm.clip = saved

    # 16
    if b & 0x800 and bt.second is not None and E:
        for k, (t, c) in enumerate(bt.corners):
            if t == "":
                continue
            tw, th = f.extents(t)
            cx = max(L, bm.clip[0]) + 2 if k == 0 else min(R, bm.clip[2]) - tw - 2
            saved = bm.clip
            bm.clip = intersect(saved, bt.frame)
            f.draw(bm, t, cx, Bt - th, resolve(sc, c))
            bm.clip = saved

    # 17
    if bt.layout & 0x10:
        if E and S:
            if bt.sel_image:
                copy_square(bm, ix, iy, bt.sel_image[0], bt.sel_image[1], bt.sel_image[2], 255)
        elif E:
            if bt.image and not check:
                copy_square(bm, ix, iy, bt.image[0], bt.image[1], bt.image[2], opacity)
        elif not check:
            if bt.dis_image:
                copy_square(bm, ix, iy, bt.dis_image[0], bt.dis_image[1], bt.dis_image[2], 255)
            elif img:
                copy_square(bm, ix, iy, img[0], img[1], img[2], 0x80)

    # 18
    unit = sc["unit"]
    if bt.layout & 0xF == 7:
        c = lc if E else disabled(lc)
        copy_square(bm, br - unit, bt_ + math.floor((BH - unit) / 2), unit, unit,
                    c | 0xFF000000, 255 if E else DISABLED_ALPHA)

    # 19
    if bt.underline:
        raster.fill_rect(bm, (L, f32(Bt - 1), R, Bt), 1, bt.underline)

    # 20
    if arr == 40:
        H = BH
        x0 = br - H + 5
        W = H - 9
        yc = bt_ + math.floor(H / 2) - 2
        if W > 0:
            dots = overlay(fill, 0x60FFFFFF) if grey(fill) < 140 else overlay(fill, 0x60000000)
            up = resolve(sc, 0xC00000) if bt.highlight == 1 else dots
            down = resolve(sc, 0xC00000) if bt.highlight == 2 else dots
            k, w = 0, W
            while w > 0:
                raster.fill_rect(bm, (f32(x0 + k), f32(yc - k), f32(x0 + k + w), f32(yc - k + 1)),
                                 1, up)
                raster.fill_rect(bm, (f32(x0 + k), f32(yc + 3 + k), f32(x0 + k + w),
                                      f32(yc + 4 + k)), 1, down)
                k, w = k + 1, w - 2

    # 21
    if b & 0x8000:
        copy_square(bm, br - unit, bt_ + math.floor((BH - unit) / 2), unit, unit,
                    lc | 0xFF000000, 255)

    # 22
    if b & 0x1000000 and bt.over and E:
        n = 2 * math.floor(BH / 10)
        colour = resolve(sc, 0xF10000) if (b & 0x2000000 and bt.state > 0) else lc
        first = bb - math.floor(n / 2) - 1
        k = 0
        while first + k <= bb - 1 and n + 1 - 2 * k > 0:
            raster.fill_rect(bm, (f32(br - n - 1 + k), f32(first + k), f32(br - k),
                                  f32(first + k + 1)), 1, colour)
            k += 1

    # 23
    if body and b & 0x60000 and not b & 0x80000:
        raster.fill_rect(bm, (f32(br - 1), f32(bt_ + 1), f32(br), f32(bb - 1)), 1, 0x30FFFFFF)


def run(script):
    sc = {"tokens": {}, "unit": 12}
    bm, font, last = None, None, None
    for line in script.splitlines():
        w = line.split()
        if not w:
            continue
        op, args = w[0], w[1:]
        if op == "bitmap":
            bm = Bitmap(int(args[0]), int(args[1]), int(args[2], 16))
        elif op == "font":
            font = Font(args[0], float(args[1]))
        elif op == "unit":
            sc["unit"] = int(args[0])
        elif op == "token":
            sc["tokens"][int(args[0], 16)] = int(args[1], 16)
        elif op == "button":
            frame = tuple(f32(float(v)) for v in args[:4])
            keys = dict(a.split("=", 1) for a in args[4:])
            last = Button(frame, keys, font)
            last.size = size_button(sc, last)
            render(sc, bm, last)
        elif op == "size":
            print("size %g %g" % tuple(last.size[:2]))
        else:
            raise SystemExit("unknown operation " + op)
    return bm


def main():
    with open(sys.argv[1]) as f:
        bm = run(f.read())
    with open(sys.argv[2], "wb") as out:
        out.write(struct.pack("<%dI" % len(bm.px), *bm.px))
    if len(sys.argv) > 4:
        with open(sys.argv[3], "rb") as f:
            data = f.read()
        ours = list(struct.unpack("<%dI" % (len(data) // 4), data))
        if len(ours) != len(bm.px):
            raise SystemExit("size differs")
        png_util.write_comparison(sys.argv[4], bm.w, bm.h, ours, bm.px)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Independent reference for the phrase editor's coordinates.

Reads case lines (key=value words) from the file named on the command line
and prints one result line per case, in the same format as the C++ test:
the element's frame, flags and zoom members, then an operation `op` with its
arguments. Written from the description of the coordinate rules: one beat is
256 ticks, x = left + round(ticks * beat width / 256), rows grow upward from
the bottom edge, row heights are 0.2, 0.25, 0.5 or whole pixels.
"""
import math
import sys

PE_LEFT_INSET = 0x1
PE_STICKY_KEYBOARD = 0x10
PE_BORDER = 0x80
PE_CENTER_VERTICALLY = 0x4000
PE_SHOW_KEYBOARD = 0x20000
PE_SINGLE_ROW = 0x100000
PE_SHOW_TIME_POINTER = 0x20000000

SINGLE_ROW_UNIT = 16  # overridden by unit= (integer part of 1.3 units)


def f(v):
    return "%.3f" % v


def trunc(v):
    return int(math.trunc(v))


class State:
    def __init__(self, kv):
        self.kv = kv
        fr = [float(v) for v in kv.get("frame", "0,0,400,300").split(",")]
        self.x0, self.y0, self.x1, self.y1 = fr
        self.flags = int(kv.get("flags", "0"), 0)
        self.margin = 1.0 if self.flags & PE_BORDER else 0.0
        self.kw = float(kv.get("kw", "0"))
        self.vs = int(kv.get("vs", "0"))
        self.ve = int(kv.get("ve", "0"))
        self.bw = float(kv.get("bw", "1"))
        self.lo = int(kv.get("lo", "48"))
        self.hi = int(kv.get("hi", "60"))
        self.tlo = int(kv.get("tlo", kv.get("lo", "48")))
        self.thi = int(kv.get("thi", kv.get("hi", "60")))
        self.nh = float(kv.get("nh", "1"))
        self.off = int(kv.get("off", "0"))
        self.wh = float(kv.get("wh", "0"))
        self.minh = int(kv.get("minh", "12"))
        self.maxh = int(kv.get("maxh", "16"))
        self.maxbw = int(kv.get("maxbw", "1024"))
        self.tp = int(kv.get("tp", "0"))
        self.add = int(kv.get("add", "0"))
        self.zlo = int(kv.get("zlo", "-1"))
        self.zh = float(kv.get("zh", "-1"))
        self.mode = int(kv.get("mode", "1"))

    # The note area: margin, keyboard column, left inset.
    def editor_frame(self):
        left = self.x0 + self.margin
        width = self.x1 - self.x0 - 2 * self.margin
        if self.flags & PE_SHOW_KEYBOARD:
            keys = 14.0 if self.flags & PE_SINGLE_ROW else self.kw
            left += keys
            width -= keys
        if self.flags & PE_LEFT_INSET:
            left += 6
            width -= 6
        return left, width

    def x_for(self, ticks):
        left, _ = self.editor_frame()
        return math.floor(math.floor((ticks - self.vs) * self.bw / 256 + 0.5) + left)

    def snap(self, p, code, floor_it):
        if floor_it:
            return (p // code) * code
        return ((p + code // 2) // code) * code

    def pos_for(self, x, snap, floor_it):
        left, _ = self.editor_frame()
        if left + self.margin > x:
            return self.vs, 1
        t = trunc((x - left - self.margin) * 256)
        p = trunc(t / self.bw + self.vs)
        if snap > 0:
            p = self.snap(p, snap, floor_it)
        if p > self.ve:
            return self.ve, 1
        return p, 0

    def y_for(self, note):
        return math.floor(self.y1 - self.margin - self.off - (note - self.lo) * self.nh + 0.5)

    def inside(self, y):
        return not (y < self.y0 + self.margin or y > self.y1 - self.margin)

    def note_for(self, y, check):
        if check and not self.inside(y):
            return -1
        return self.lo + trunc((self.y1 - self.margin - self.off - y) / self.nh)

    def note_for_float(self, y, check):
        if check and not self.inside(y):
            return -1.0
        return self.lo + (self.y1 - self.margin - self.off - y) / self.nh

    def set_note_height(self, h):
        if self.flags & PE_SINGLE_ROW:
            self.nh = float(self.kv.get("unit", SINGLE_ROW_UNIT))
            return
        if h < 0.25:
            q = 0.2
        elif h < 0.5:
            q = 0.25
        elif h < 1:
            q = 0.5
        else:
            q = math.floor(h)
        self.nh = min(q, self.maxh)
        self.hi = self.thi
        self.lo = self.tlo
        rows = self.hi - self.lo + 1
        H = trunc(self.wh)
        if rows < self.minh and self.minh > H / self.nh:
            rows = self.minh
        if self.flags & PE_CENTER_VERTICALLY:
            offset = math.floor(trunc(H - rows * self.nh) / 2)
            if self.nh >= 1 and offset >= trunc(self.nh):
                k = trunc(self.nh)
                self.lo = self.lo - offset // k
                self.hi = self.thi + offset // k
                offset = offset % k
            self.off = offset
        else:
            if rows != 0 and self.nh == math.floor(H / rows):
                return
            extra = trunc(H / self.nh) - rows
            self.lo -= math.floor(extra / 2)

    def calc_range(self, phrases):
        lo = hi = None
        for pos, length, plo, phi in phrases:
            if pos < self.ve and pos + length > self.vs:
                lo = plo if lo is None else min(lo, plo)
                hi = phi if hi is None else max(hi, phi)
        if lo is None or hi < lo:
            self.lo = self.tlo = 48
            self.hi = self.thi = 72
        else:
            self.lo = self.tlo = lo
            self.hi = self.thi = hi
            if lo < -12:
                self.lo = self.tlo = -12
            elif hi > 140:
                self.hi = self.thi = 140
            elif hi < -12 or lo > 140:
                self.lo = self.tlo = 60
                self.hi = self.thi = 72
        self.tlo = self.lo - self.add
        self.thi = self.hi + self.add
        if self.zlo >= 0:
            self.thi = self.hi = self.thi - self.tlo + self.zlo
            self.tlo = self.lo = self.zlo
        while self.thi - self.tlo + 1 < self.minh:
            self.thi += 1
            self.tlo -= 1
        if self.zh > 0:
            self.nh = self.zh
        else:
            self.set_note_height((self.wh - 2 * self.margin) / (self.thi - self.tlo + 1))

    def clamp_bw(self, w):
        w = min(max(w, 0.0001), 1024)
        return min(w, self.maxbw)


def run(kv):
    s = State(kv)
    op = kv["op"]
    if op == "x2t":
        p, out = s.pos_for(float(kv["x"]), int(kv.get("snap", "0")), kv.get("floor", "0") == "1")
        return "%d %d" % (p, out)
    if op == "t2x":
        return f(s.x_for(int(kv["t"])))
    if op == "n2y":
        return f(s.y_for(float(kv["n"])))
    if op == "y2n":
        y = float(kv["y"])
        check = kv.get("check", "0") == "1"
        return "%d %s" % (s.note_for(y, check), f(s.note_for_float(y, check)))
    if op == "frames":
        left, width = s.editor_frame()
        if (s.flags & PE_SHOW_KEYBOARD) and not (s.flags & PE_SINGLE_ROW):
            kl = s.x0
            if s.flags & PE_STICKY_KEYBOARD:
                kl += 1  # the parent's scroll position is 0 here
                if s.flags & PE_LEFT_INSET:
                    kl -= 6
            kb = (kl, s.y0, kl + s.kw, s.y1)
        else:
            kb = (0, 0, -1, -1)
        if s.flags & PE_SHOW_TIME_POINTER:
            if s.wh > 0:
                h = s.wh - 2 * s.margin
            else:
                h = max(s.hi - s.lo + 1, s.minh) * s.nh
            x = left + math.floor(s.bw * s.tp / 256 + 0.5)
            tl = (x - 1, s.y0 + s.margin, x + 1, s.y0 + s.margin + h)
        else:
            tl = (0, 0, -1, -1)
        return " ".join(f(v) for v in (left, width) + kb + tl)
    if op == "cv2xy":
        t = int(kv["t"])
        v = float(kv["v"])
        y = math.floor(s.y1 - s.margin - s.off - (v - s.lo) * s.nh + 0.5)
        return "%s %s" % (f(s.x_for(t)), f(y))
    if op == "xy2cv":
        x, y = float(kv["x"]), float(kv["y"])
        t, _ = s.pos_for(x, 1, False)
        v = (s.y1 - s.margin - s.off - y) / s.nh + s.lo
        return "%d %s" % (t, f(v))
    if op == "noteh":
        s.set_note_height(float(kv["h"]))
        return "%s %d %d %d" % (f(s.nh), s.lo, s.hi, s.off)
    if op == "range":
        phrases = []
        for item in kv.get("ph", "").split(";"):
            if item:
                phrases.append(tuple(int(v) for v in item.split(":")))
        s.calc_range(phrases)
        return "%d %d %d %d %s" % (s.lo, s.hi, s.tlo, s.thi, f(s.nh))
    if op == "beat":
        w = float(kv["w"])
        kind = kv["kind"]
        if kind == "set":
            bw = s.clamp_bw(w)
        elif kind == "pref":
            beats = max(1.0, (s.ve - s.vs) / 256)
            bw = s.clamp_bw((w - 2 * s.margin) / beats)
        else:
            beats = (s.ve - s.vs) >> 8
            bw = w / beats if beats >= 2 else w
            bw = min(bw, s.maxbw)
        return f(bw)
    raise ValueError("unknown op " + op)


def main():
    with open(sys.argv[1]) as cases:
        for line in cases:
            line = line.strip()
            if not line:
                continue
            kv = dict(word.split("=", 1) for word in line.split())
            print(run(kv))


if __name__ == "__main__":
    main()

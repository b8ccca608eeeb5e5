#!/usr/bin/env python3
"""Independent reference for the layout of styled text.

    text_reference.py layout FONTDIR SIZE SAMPLES

SAMPLES holds one sample per line: the wrap width, a tab, then the markup
with line breaks written as \\n and \\r. For each sample the script prints
"text WIDTH HEIGHT" and then, for every text run in order,
"run TEXT|X Y WIDTH BASELINE ASCENT".

Written from the description of the markup (style codes with nesting
counters, size codes with their stack, tab stops, line breaks, wrapping at
spaces), of the line layout (extents above and below the baseline, line
gaps, tab stops kept across lines) and of the font metrics (FreeType's
scaled ascender, descender and height in whole pixels, a line gap of 0 or 1
raised to 2, advances of glyphs loaded with default flags in whole pixels).
Only the codes the samples use are read: b i u m l n k t, [*f], [=s], [/*],
[/=], [dN], [tN]. Faces: the Roboto files of FONTDIR.
"""
import math
import sys

import freetype

STYLE_LETTERS = {"b": 0x01, "i": 0x02, "u": 0x04, "m": 0x08, "l": 0x10, "n": 0x20, "k": 0x40, "t": 0x80}
STYLE_INDEX = {letter: index for index, letter in enumerate("biumlnkt")}


def face_file(flags):
    italic = bool(flags & 0x02)
    if flags & (0x01 | 0x40):
        weight = "Bold"
    elif flags & 0x08:
        weight = "Medium"
    elif flags & (0x10 | 0x80):
        weight = "Light"
    else:
        weight = "Regular"
    if weight == "Regular":
        return "Roboto-Italic.ttf" if italic else "Roboto-Regular.ttf"
    return "Roboto-%s%s.ttf" % (weight, "Italic" if italic else "")


class Fonts:
    def __init__(self, folder):
        self.folder = folder
        self.faces = {}

    def face(self, flags, size):
        name = face_file(flags)
        if name not in self.faces:
            self.faces[name] = freetype.Face(self.folder + "/" + name)
        face = self.faces[name]
        face.set_char_size(0, int(size * 64), 72, 72)
        return face

    def metrics(self, flags, size):
        face = self.face(flags, size)
        ascent = face.size.ascender >> 6
        descent = -(face.size.descender >> 6)
        height = face.size.height >> 6
        gap = max(0, height - ascent - descent)
        if gap <= 1:
            gap = 2
        return ascent, descent, gap

    def width(self, text, flags, size):
        face = self.face(flags, size)
        total = 0
        for ch in text:
            code = 32 if ch == "\t" else ord(ch)
            index = face.get_char_index(code)
            if index == 0:
                continue
            face.load_glyph(index, freetype.FT_LOAD_DEFAULT)
            total += face.glyph.advance.x >> 6
        return total


def read_number(text):
    """atof: the longest leading decimal number, 0 when there is none."""
    text = text.lstrip(" \t")
    best = 0.0
    for end in range(len(text), 0, -1):
        try:
            best = float(text[:end])
            break
        except ValueError:
            continue
    return best


def parse(markup, wrap):
    """Runs as dicts: kind, text, flags, factor, starts, space, tab."""
    runs = []
    state = {"flags": 0, "factor": 1.0}
    counters = [0] * 8
    sizes = [1.0]
    pending = {"starts": False, "since_break": False, "anything": False}

    def add(text, kind="text", tab=0):
        runs.append({"kind": kind, "text": text, "flags": state["flags"], "factor": state["factor"],
                     "starts": pending["starts"], "space": False, "tab": tab})
        pending["starts"] = False
        pending["since_break"] = True
        pending["anything"] = True
        return runs[-1]

    i = 0
    run_start = 0
    n = len(markup)
    while i < n:
        c = markup[i]
        if c in "\r\n":
            nxt = markup[i + 1] if i + 1 < n else ""
            step = 2 if nxt in ("\r", "\n") and nxt != "" and nxt != c else 1
            if i > run_start:
                add(markup[run_start:i])
            elif not pending["since_break"] and pending["anything"]:
                add("")
            pending["starts"] = True
            pending["since_break"] = False
            pending["anything"] = True
            i += step
            run_start = i
            continue
        if wrap > 0 and c == " ":
            add(markup[run_start:i])["space"] = True
            while i < n and markup[i] == " ":
                i += 1
            run_start = i
            continue
        close = markup.find("]", i + 1) if c == "[" else -1
        code = markup[i + 1:close] if close >= 0 else None
        effect = None
        if code is not None:
            low = code.lower()
            if len(code) == 1 and low in STYLE_LETTERS:
                effect = ("open", low)
            elif len(code) == 2 and code[0] == "/" and code[1].lower() in STYLE_LETTERS:
                effect = ("close", code[1].lower())
            elif len(code) == 2 and code in ("/*", "/="):
                effect = ("pop",)
            elif code[:1] == "*":
                f = read_number(code[1:])
                effect = ("size", f if f >= 0 else -min(max(-f, 1.0), 1000.0))
            elif code[:1] == "=":
                effect = ("size", -min(max(read_number(code[1:]), 1.0), 1000.0))
            elif len(code) == 2 and low[0] == "d" and code[1].isdigit():
                effect = ("stop", int(code[1]))
            elif len(code) == 2 and low[0] == "t" and code[1].isdigit():
                effect = ("tab", int(code[1]))
        if effect is None:
            i += 1
            continue
        if i > run_start:
            add(markup[run_start:i])
        if effect[0] == "open":
            state["flags"] |= STYLE_LETTERS[effect[1]]
            counters[STYLE_INDEX[effect[1]]] += 1
        elif effect[0] == "close":
            k = STYLE_INDEX[effect[1]]
            if counters[k] <= 1:
                state["flags"] &= ~STYLE_LETTERS[effect[1]]
            counters[k] -= 1
        elif effect[0] == "size":
            sizes.append(effect[1])
            state["factor"] = effect[1]
        elif effect[0] == "pop":
            if len(sizes) > 1:
                sizes.pop()
            state["factor"] = sizes[-1]
        elif effect[0] == "stop":
            add("", "stop", effect[1])
        elif effect[0] == "tab":
            add("", "tab", effect[1])
        i = close + 1
        run_start = i
    if n > run_start:
        add(markup[run_start:])
    return runs


def to_single(value):
    """Rounds to single precision, as the font sizes are floats."""
    import struct
    return struct.unpack("f", struct.pack("f", value))[0]


def lay_out(runs, wrap, fonts, base):
    for run in runs:
        factor = to_single(run["factor"])
        if factor < 0:
            size = -factor
        elif factor == 1.0:
            size = base
        else:
            size = min(max(to_single(factor * base), 1.0), 1000.0)
        run["ascent"], run["descent"], run["gap"] = fonts.metrics(run["flags"], size)
        run["width"] = fonts.width(run["text"], run["flags"], size) if run["kind"] == "text" else 0
    stops = [0] * 10
    x = 0
    widest = 0
    line = 0
    for index, run in enumerate(runs):
        if index > 0 and (run["starts"] or (wrap > 0 and x >= 1 and x + run["width"] > wrap)):
            line += 1
            x = 0
        run["line"] = line
        if run["kind"] == "stop":
            stops[run["tab"]] = x
        elif run["kind"] == "tab":
            x = max(x, stops[run["tab"]])
        else:
            run["x"] = x
            x += run["width"]
            if run["space"]:
                x += int(math.floor(0.35 * run["ascent"]))
        widest = max(widest, x)
    top = 0
    last_gap = 0
    for number in range(line + 1 if runs else 0):
        members = [r for r in runs if r["line"] == number]
        above = max(r["ascent"] for r in members)
        below = max(r["descent"] for r in members)
        gap = max(r["gap"] for r in members)
        for r in members:
            r["y"] = top
            r["baseline"] = above
        top += above + below + gap
        last_gap = gap
    return widest, (top - last_gap) if runs else 0


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "layout":
        sys.stderr.write(__doc__)
        return 2
    fonts = Fonts(sys.argv[2])
    base = float(sys.argv[3])
    out = []
    with open(sys.argv[4], "rb") as handle:
        for raw in handle.read().decode("utf-8").split("\n"):
            if not raw:
                continue
            wrap_text, markup = raw.split("\t", 1)
            markup = markup.replace("\\n", "\n").replace("\\r", "\r")
            wrap = int(wrap_text)
            runs = parse(markup, wrap)
            width, height = lay_out(runs, wrap, fonts, base)
            out.append("text %d %d" % (width, height))
            for run in runs:
                if run["kind"] == "text":
                    out.append("run %s|%d %d %d %d %d" % (run["text"], run["x"], run["y"], run["width"],
                                                         run["baseline"], run["ascent"]))
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())

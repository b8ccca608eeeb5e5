#!/usr/bin/env python3
"""Independent reference for the phrase editor's note colours.

Written from the colour rules: the fill and edge of one note by scheme,
emphasis, mode, kind, class, chord degree and level; velocity shading
between the six shading values (32-bit float arithmetic, as the shading
computes in float); the grey shading; the chord-degree table; the colour of a
note given by its values. The byte HSV conversions are the landed colour
arithmetic's reference (tests/RenderingKit/data/rounded_reference.py).

Input lines (numbers decimal unless 0x-prefixed; floats as text):
  velo S0 S64 S128 B0 B64 B128      the six shading values from now on
  tokens ABS CHORD SCALE OTHER      the resolved colours of the note tokens
  regions START LEN COLOUR ...      the generic regions (resolved colours)
  case SCHEME MODE FLAGS SELCOL SELLABEL FLAGGED BASE PSEL PMUTED PLINKED
       PDEFFLAGS PPOS NSTART NFLAGS NEXPR NLEVEL NCLASS NDEGREE
  prep COLOUR FACTOR
  grey COLOUR FACTOR
  get COLORING TRACKCOLOUR VELOCITY CLASS DEGREE   (TRACKCOLOUR -1: no track)
Output: one line per case ("FILL EDGE"), prep, grey and get ("COLOUR"), in
hex.

Choices for values the rules leave without a meaning (shared with the
element): a shading factor that is not finite counts as 1 and others are
held to 0..1; shading values are held to 0..255; levels below -3 count as
strong (1.0); GetNoteColor in scheme 11 without a track uses 0xFF0060A0.
"""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                '..', '..', '..', 'RenderingKit', 'data'))
import rounded_reference as rr  # noqa: E402


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


CHORD_COLOURS = [0xFF55CC79, 0xFFF9F100, 0xFF55CC79, 0xFFF9F100, 0xFF55CC79,
                 0xFFFFC700, 0xFFFF9700, 0xFFEB4840, 0xFFD8007E, 0xFFC900DB]
CHORD_ENTRY = {1: 0, 8: 0, 2: 1, 3: 2, 4: 3, 5: 4, 6: 5, 7: 6, 9: 7, 11: 8}

PE_NO_SELECTED_PHRASE_HIGHLIGHT = 0x40
PE_GREY_FLAGGED_NOTES = 0x40000
PE_EDIT_WORKING_NOTES = 0x400000

state = {
    'velo': [128, 64, 255, 90, 200, 230],
    'tokens': [0x2A0000, 0x2B0000, 0x2C0000, 0x2D0000],
    'regions': [],
}


def channels(c):
    return (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF


def pack(a, r, g, b):
    return (a << 24) | (r << 16) | (g << 8) | b


def overlay(base, over):
    a = over >> 24
    out = []
    for under, top in zip(channels(base), channels(over)):
        out.append((top * a + under * (256 - a)) >> 8)
    return pack(base >> 24, *out)


def set_saturation(c, n):
    h, s, v = rr.rgb_to_hsv(*channels(c))
    return pack(c >> 24, *rr.hsv_to_rgb(h, n & 0xFF, v))


def saturate(c, n):
    h, s, v = rr.rgb_to_hsv(*channels(c))
    s = 255 if n >= 255 - s else s + n
    return pack(c >> 24, *rr.hsv_to_rgb(h, s, v))


def held(x):
    x = f32(x)
    if not math.isfinite(x):
        return 1.0
    return min(max(x, 0.0), 1.0)


def byte(v):
    return min(max(v, 0), 255)


def lerp(lo, hi, t):
    lo, hi = byte(lo), byte(hi)
    return int(f32(lo + f32((hi - lo) * t)))


def prepare(c, factor):
    h, s, v = rr.rgb_to_hsv(*channels(c))
    s0, s64, s128, b0, b64, b128 = state['velo']
    x = held(factor)
    if x < 0.5:
        t = f32(2.0 * x)
        s, v = lerp(s0, s64, t), lerp(b0, b64, t)
    else:
        t = f32(2.0 * f32(x - 0.5))
        s, v = lerp(s64, s128, t), lerp(b64, b128, t)
    return pack(0xFF, *rr.hsv_to_rgb(h, s, v))


def grey(c, factor):
    x = held(factor)
    if x < 0.5:
        return overlay(c, (int(f32(f32(0.5 - x) * 320.0)) << 24) | 0xFFFFFF)
    return overlay(c, int(f32(f32(x - 0.5) * 320.0)) << 24)


def chord_colour(degree):
    return CHORD_COLOURS[CHORD_ENTRY.get(degree, 9)]


def level_factor(level):
    if level >= 0:
        return f32(level / 127.0)
    return {-3: f32(0.6), -2: f32(0.8)}.get(level, 1.0)


def class_colour(cls, degree):
    if cls == 1:
        return state['tokens'][2]
    if cls == 2:
        return chord_colour(degree)
    return state['tokens'][3]


def kind_colour(flags):
    t = state['tokens']
    if flags & 0x4000:
        return t[0]
    if flags & 0x1:
        return t[1]
    if flags & 0x2:
        return t[2]
    return t[3]


def note_colour(a):
    (scheme, mode, flags, selcol, sellabel, flagged, base, psel, pmuted, plinked,
     pdefflags, ppos, nstart, nflags, nexpr, nlevel, ncls, ndeg) = a
    phrase_emph = psel and not (flags & PE_NO_SELECTED_PHRASE_HIGHLIGHT) and mode == 1
    note_emph = mode in (2, 4, 101) and bool(nflags & 0x400)
    if (phrase_emph or note_emph) and selcol >= 0xFF000000:
        return selcol, sellabel
    edge = 0xFF000000
    colour = base
    factor = 1.0
    highlight = phrase_emph or note_emph
    shading = bool(scheme & 0x80)
    s = scheme & 0x7F
    if s == 11:
        if 2 <= mode <= 6 or mode in (100, 101):
            factor = level_factor(nlevel)
        else:
            factor = nexpr
            if not shading:
                colour = prepare(base, f32(0.9))
    elif s == 12:
        colour = kind_colour(nflags)
        factor = level_factor(nlevel)
    elif s == 13:
        colour = class_colour(ncls, ndeg)
        if 1 <= mode <= 4 or mode in (100, 101):
            factor = level_factor(nlevel)
        else:
            factor = nexpr
    elif s == 14:
        highlight = False
        colour = state['tokens'][0] if nflags & 0x4000 else class_colour(ncls, ndeg)
        if mode in (2, 4, 6, 101):
            factor = level_factor(nlevel)
            if mode in (2, 4) and nflags & 0x400:
                if selcol & 0xFFFFFF:
                    colour = selcol
                else:
                    colour = saturate(kind_colour(nflags), 200)
                edge = colour
        else:
            factor = nexpr
            if phrase_emph:
                colour = selcol
                edge = colour
    elif s == 15:
        factor = 1.0
        p = ppos + nstart
        for start, length, c in state['regions']:
            covers = p == start if length == 0 else start <= p < start + length
            if covers:
                colour = c
                break
    if shading:
        colour = prepare(colour, factor)
    if pmuted or nflags & 0x1000000:
        return 0xFF808080, edge
    if nflags & 0x800 and flags & PE_GREY_FLAGGED_NOTES:
        colour = flagged
    elif nflags & 0x2000 and flags & PE_EDIT_WORKING_NOTES:
        colour = set_saturation(colour, 70)
    elif plinked or pdefflags & 0x2000000:
        colour = set_saturation(colour, 50)
    if highlight:
        if sellabel & 0xFFFFFF:
            edge = sellabel
        return overlay(colour, selcol), edge
    return colour, 0


def value_colour(coloring, track, velocity, cls, degree):
    colour, factor = 0xFF0060A0, 1.0
    s = coloring & 0x7F
    if s == 11:
        if track >= 0:
            colour = track
        factor = f32(velocity / 127.0)
    elif s == 13:
        colour = class_colour(cls, degree)
        factor = f32(velocity / 127.0)
    if coloring & 0x80:
        colour = prepare(colour, factor)
    return colour


def num(text):
    return int(text, 0)


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            op, args = w[0], w[1:]
            if op == 'velo':
                state['velo'] = [num(x) for x in args]
            elif op == 'tokens':
                state['tokens'] = [num(x) for x in args]
            elif op == 'regions':
                v = [num(x) for x in args]
                state['regions'] = [tuple(v[i:i + 3]) for i in range(0, len(v), 3)]
            elif op == 'case':
                a = [f32(float(x)) if i == 14 else num(x) for i, x in enumerate(args)]
                fill, edge = note_colour(a)
                out.append('%08X %08X' % (fill, edge))
            elif op == 'prep':
                out.append('%08X' % prepare(num(args[0]), f32(float(args[1]))))
            elif op == 'grey':
                out.append('%08X' % grey(num(args[0]), f32(float(args[1]))))
            elif op == 'get':
                out.append('%08X' % value_colour(*[num(x) for x in args]))
            else:
                raise SystemExit('unknown line: ' + line)
    sys.stdout.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Independent reference of the sliders' value text codes.

Reads cases, one a line, fields separated by blanks, texts as hex of their
UTF-8 bytes ("-" for an empty text, "null" for a null format), floats as the
hex of their 32-bit IEEE pattern:

  one FORMAT VALUE            RenderOneValue   -> hex of the text
  two FORMAT VALUE1 VALUE2    RenderTwoValues  -> hex of the text
  parse TEXT FORMAT           ValueForString   -> hex of the float pattern
  beat N UNIT SIGNED          the beat text    -> hex of the text

and writes one answer a line, in order. Formats use C-style % conversions,
which Python's % operator formats as C's printf does.

Usage: value_text_reference.py IN OUT
"""
import math
import re
import struct
import sys

SHARPS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
FLATS = ["C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"]
SHARP_NAMES = ["%s%d" % (SHARPS[n % 12], n // 12 - 1) for n in range(128)]
FLAT_NAMES = ["%s%d" % (FLATS[n % 12], n // 12 - 1) for n in range(128)]
FRACTIONS = ["", " 1/8", " 1/4", " 3/8", " 1/2", " 5/8", " 3/4", " 7/8"]
MINUS_INFINITY = "-\u221e"


def f32(x):
    """x rounded to single precision (infinite beyond its range)."""
    if math.isnan(x) or math.isinf(x):
        return x
    try:
        return struct.unpack("<f", struct.pack("<f", x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def bits_to_float(text):
    return struct.unpack("<f", struct.pack("<I", int(text, 16)))[0]


def float_to_bits(x):
    return "%08x" % struct.unpack("<I", struct.pack("<f", f32(x)))[0]


def trunc32(v):
    """Toward zero, saturated to 32 bits; NaN is 0."""
    if math.isnan(v):
        return 0
    if v >= 2147483647.0:
        return 2147483647
    if v <= -2147483648.0:
        return -2147483648
    return int(v)


def low16(v):
    return ((trunc32(v) & 0xFFFF) ^ 0x8000) - 0x8000


def beat_text(n, unit, signed):
    text = ""
    if n == 0:
        text = "0"
    elif n >= 8 or n < 0:
        whole = n >> 3  # Python's shift is arithmetic too
        text = str(whole) if signed else str(whole & 0xFFFFFFFF)
    text += FRACTIONS[n & 7]
    if unit:
        text += " beat" if (n <= 8 and n != 0) else " beats"
    return text


def note_name(v):
    return SHARP_NAMES[trunc32(v) & 0x7F]


# One-value rewrites: code -> (replacement, argument of the value).
SIMPLE = [
    ("%16S", "%d/16", lambda v: trunc32(v) >> 6),
    ("%32S", "%d/32", lambda v: trunc32(v) >> 5),
    ("%+16S", "%+d/16", lambda v: trunc32(v) >> 6),
    ("%+32S", "%+d/32", lambda v: trunc32(v) >> 5),
    ("%4B", "%.2f", lambda v: low16(v) * 0.25),
    ("%0F", "%.0f", lambda v: f32(v * 100.0)),
    ("%1F", "%.1f", lambda v: f32(v * 100.0)),
    ("%0R", "%.0f", lambda v: f32(f32(1.0 - v) * 100.0)),
]


def render_one(fmt, v):
    if "%s" in fmt:
        return fmt % note_name(v)
    for code in ("%8s", "%8S"):
        if code in fmt:
            return fmt.replace(code, "%s", 1) % beat_text(low16(v), code == "%8s", True)
    for code, replacement, argument in SIMPLE:
        if code in fmt:
            return fmt.replace(code, replacement, 1) % argument(v)
    if "%.0f" in fmt:
        return fmt % (math.floor(v + 0.5) if math.isfinite(v) else v)
    if "%0dB" in fmt:
        if v <= -60:
            return fmt.replace("%0dB", MINUS_INFINITY, 1) % ()
        return fmt.replace("%0dB", "%.1f", 1) % v
    return fmt % v


def render_two(fmt, v1, v2):
    if "%s" in fmt:
        return fmt % (note_name(v1), note_name(v2))
    for code in ("%8s", "%8S"):
        if code in fmt:
            unit = code == "%8s"
            return fmt.replace(code, "%s", 2) % (beat_text(low16(v1), unit, True),
                                                 beat_text(low16(v2), unit, False))
    # "%4B" and "%0F" as the table gives them; the other codes with a
    # rewrite of their own apply it to each occurrence the same way.
    for code, replacement, argument in SIMPLE:
        if code in fmt:
            return fmt.replace(code, replacement, 2) % (argument(v1), argument(v2))
    if "%.0f" not in fmt and "%0dB" in fmt:
        args = []
        for v in (v1, v2):
            if v <= -60:
                fmt = fmt.replace("%0dB", MINUS_INFINITY, 1)
            else:
                fmt = fmt.replace("%0dB", "%.1f", 1)
                args.append(v)
        return fmt % tuple(args)
    return fmt % (v1, v2)


NUMBER = re.compile(r"[ \t\n\r\f\v]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")
INTEGER = re.compile(r"[ \t\n\r\f\v]*[+-]?\d+")


def leading_number(text):
    m = NUMBER.match(text)
    return float(m.group(0)) if m else 0.0


def leading_integer(text):
    m = INTEGER.match(text)
    if not m:
        return 0
    return max(-(1 << 63), min((1 << 63) - 1, int(m.group(0))))


def value_for_string(text, fmt):
    if fmt is None:
        return f32(leading_number(text))
    if "%s" in fmt:
        for n in range(128):
            if text.lower() in (SHARP_NAMES[n].lower(), FLAT_NAMES[n].lower()):
                return float(n)
        return 0.0
    if "%8s" in fmt or "%8S" in fmt:
        return f32(float(leading_integer(text) * 8))
    if "%4B" in fmt:
        return f32(leading_number(text) * 4)
    if any(code in fmt for code in ("%0F", "%.0p", "%.1p", "%.2p", "%.3p")):
        return f32(leading_number(text) * f32(0.01))
    if "%0R" in fmt:
        return f32(1.0 - leading_number(text) * f32(0.01))
    if "%.0f" in fmt:
        return f32(leading_number(text))
    # The infinity sign counts as "inf": the editor shows silence with it.
    if "%0dB" in fmt and ("inf" in text or "\u221e" in text):
        return -100.0
    return f32(leading_number(text))


def unhex(field):
    if field == "-":
        return ""
    return bytes.fromhex(field).decode("utf-8")


def hexed(text):
    return text.encode("utf-8").hex() or "-"


def answer(fields):
    kind = fields[0]
    if kind == "one":
        return hexed(render_one(unhex(fields[1]), bits_to_float(fields[2])))
    if kind == "two":
        return hexed(render_two(unhex(fields[1]), bits_to_float(fields[2]),
                                bits_to_float(fields[3])))
    if kind == "parse":
        fmt = None if fields[2] == "null" else unhex(fields[2])
        return float_to_bits(value_for_string(unhex(fields[1]), fmt))
    if kind == "beat":
        return hexed(beat_text(int(fields[1]), fields[2] == "1", fields[3] == "1"))
    raise ValueError("unknown case " + kind)


def main():
    with open(sys.argv[1], encoding="ascii") as source:
        lines = [line.split() for line in source if line.strip()]
    with open(sys.argv[2], "w", encoding="ascii") as out:
        for fields in lines:
            out.write(answer(fields) + "\n")


if __name__ == "__main__":
    main()

"""Reader and writer of ".taCPRL" rule-set library files, written from the
record description alone, to check the product's files from outside.

A file holds one rule set as property-list text lines (key=value; ...) ending
in CR LF: a header comment, a comment with the set's name, the start line,
the end line, then one line per run of rules that share this chord and
context chords. The set's name is the file's name. Files written by the
database are packed: "TACD", unpacked size, packed size (int32
little-endian), then a zlib stream of the text plus one zero byte.
"""
import fractions
import os
import struct
import zlib

HEADER = "Chord Progression Rules"
EXTENSION = ".taCPRL"
# The project's one-byte scrambling value for text files whose first byte has its top bit set.
SCRAMBLE_VALUE = 0xE3


class Rule:
    __slots__ = ("context2", "context1", "this", "next", "weight")

    def __init__(self, this, nxt, weight, context1="", context2=""):
        self.context2, self.context1, self.this, self.next = context2, context1, this, nxt
        self.weight = weight  # single-precision value held as a Python float

    def key(self):
        return (self.context2, self.context1, self.this, self.next, self.weight)

    def __repr__(self):
        ctx = "%s,%s," % (self.context2, self.context1) if self.context1 or self.context2 else ""
        return "%s%s->%s %r" % (ctx, self.this, self.next, self.weight)


class RuleSet:
    def __init__(self, name):
        self.name = name
        self.start = []
        self.rules = []
        self.end = []

    def lists(self):
        return {"start": self.start, "rules": self.rules, "end": self.end}


# --- single precision ---------------------------------------------------------------------------

def f32(value):
    """Rounds a Python float to the nearest single-precision value."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def f32_from_decimal(value):
    """The single-precision value nearest to the number as written (no double rounding)."""
    exact = fractions.Fraction(repr(value)) if isinstance(value, float) else fractions.Fraction(value)
    bits = struct.unpack("<i", struct.pack("<f", float(exact)))[0]
    candidates = [struct.unpack("<f", struct.pack("<i", b))[0] for b in (bits - 1, bits, bits + 1)]
    return min(candidates, key=lambda c: abs(fractions.Fraction(c) - exact))


def f32_div(a, b):
    # A correctly rounded double quotient of two singles rounds to the correctly rounded single.
    return f32(a / b)


def stored_weight(weight):
    """The integer a file stores for a weight: the nearest integer of the single product x 100."""
    product = f32(weight * f32(100.0))
    if product >= 0:
        return int(fractions.Fraction(product) + fractions.Fraction(1, 2))
    return -int(-fractions.Fraction(product) + fractions.Fraction(1, 2))


def read_weight(stored):
    return f32(stored / 100.0)


# --- ordering -----------------------------------------------------------------------------------

# Tried in this order; letter case matters.
NUMERALS = [("viii", 85), ("VIII", 80), ("iii", 35), ("III", 30), ("vii", 75), ("VII", 70),
            ("xii", 125), ("XII", 120), ("vi", 65), ("VI", 60), ("xi", 115), ("XI", 110),
            ("ix", 95), ("IX", 90), ("iv", 45), ("IV", 40), ("ii", 25), ("II", 20),
            ("I", 10), ("V", 50), ("X", 100), ("i", 15), ("v", 55), ("x", 105), ("?", 500)]


def chord_value(text):
    sign, pos = 0, 0
    if text.startswith("#"):
        sign, pos = 1, 1
    elif text.startswith("b"):
        sign, pos = -1, 1
    if pos < len(text) and text[pos] in "?IVXivx":
        for numeral, value in NUMERALS:
            if text.startswith(numeral, pos):
                return value + sign, text[pos + len(numeral):]
    return 0, text[pos:]


def compare_chords(a, b):
    va, ra = chord_value(a)
    vb, rb = chord_value(b)
    if va != vb:
        return va - vb
    ra, rb = ra.encode(), rb.encode()
    return (ra > rb) - (ra < rb)


def compare_rules(a, b):
    """Order by this chord, then by next chord when the this chords are the same text."""
    if a.this == b.this:
        return compare_chords(a.next, b.next)
    return compare_chords(a.this, b.this)


# --- property-list text -------------------------------------------------------------------------

def parse_items(line):
    """Maps each key of a line to its values; further items of a key add to its values."""
    items = {}
    pos, n = 0, len(line)
    while pos < n:
        while pos < n and line[pos] in " \t;":
            pos += 1
        eq = line.find("=", pos)
        if eq < 0:
            break
        key = line[pos:eq].strip()
        pos = eq + 1
        values = items.setdefault(key, [])
        while True:
            if pos < n and line[pos] == '"':
                close = line.find('"', pos + 1)
                if close < 0:
                    close = n
                values.append(line[pos + 1:close])
                pos = close + 1
                while pos < n and line[pos] not in ",;":
                    pos += 1
            else:
                stop = pos
                while stop < n and line[stop] not in ",;":
                    stop += 1
                values.append(line[pos:stop].strip())
                pos = stop
            if pos < n and line[pos] == ",":
                pos += 1
                continue
            break
    return items


def to_int(text):
    text = text.strip()
    digits = text[1:] if text[:1] in "+-" else text
    if not digits.isdigit():
        return None
    return int(text)


def file_text(data):
    """The library text of a file's bytes: unpacked, unscrambled, without the terminating zero."""
    if data[:4] == b"TACD":
        if len(data) < 12:
            raise ValueError("container header cut short")
        unpacked, packed = struct.unpack("<ii", data[4:12])
        if packed < 0 or packed > len(data) - 12:
            raise ValueError("packed size %d past the end" % packed)
        data = zlib.decompress(data[12:12 + packed])
        if len(data) != unpacked:
            raise ValueError("unpacked %d bytes, header says %d" % (len(data), unpacked))
        if not data.endswith(b"\0"):
            raise ValueError("packed text lacks its terminating zero")
        data = data[:-1]
    elif data[:1] and data[0] & 0x80:
        data = bytes(b ^ SCRAMBLE_VALUE for b in data)
    return data.decode("latin-1")


def split_lines(text):
    lines, pos = [], 0
    while pos < len(text):
        end = pos
        while end < len(text) and text[end] not in "\r\n":
            end += 1
        lines.append(text[pos:end])
        if text.startswith("\r\n", end):
            end += 2
        elif end < len(text):
            end += 1
        pos = end
    return lines


# --- reading ------------------------------------------------------------------------------------

def set_name_for_path(path):
    base = os.path.basename(path)
    return base[:-len(EXTENSION)] if base.endswith(EXTENSION) else base


def read_text(text, name):
    rule_set = RuleSet(name)
    for line in split_lines(text):
        if line == "" or line.startswith("#"):
            continue
        items = parse_items(line)
        this_values = items.get("this", [])
        if not this_values:
            continue
        context2 = context1 = ""
        if len(this_values) == 1:
            this = this_values[0]
        elif len(this_values) == 2:
            context1, this = this_values[0], this_values[1]
        else:
            context2, context1, this = this_values[0], this_values[1], this_values[2]
        nexts, weights = items.get("next", []), items.get("nextw", [])
        for i in range(min(len(nexts), len(weights))):
            stored = to_int(weights[i])
            if stored is None:
                break
            nxt = nexts[i][:31]
            rule = Rule(this[:31], nxt, read_weight(stored), context1[:31], context2[:31])
            if rule.this == "start":
                rule.this = ""
                if rule.next:
                    rule_set.start.append(rule)
            elif rule.this == "end":
                rule.this, rule.next = rule.next, ""
                if rule.this:
                    rule_set.end.append(rule)
            elif rule.this == "":
                if rule.next:
                    rule_set.start.append(rule)
            elif rule.next:
                rule_set.rules.append(rule)
            else:
                rule_set.end.append(rule)
    return rule_set


def read_file(path):
    with open(path, "rb") as f:
        return read_text(file_text(f.read()), set_name_for_path(path))


# --- writing ------------------------------------------------------------------------------------

class Line:
    """One property-list line; a further value of a key joins that key's item."""

    def __init__(self):
        self.items = []

    def add(self, key, text):
        for item in self.items:
            if item[0] == key:
                item[1].append(text)
                return
        self.items.append((key, [text]))

    def text(self):
        return "".join("%s=%s; " % (key, ",".join(values)) for key, values in self.items) + "\r\n"


def quoted(text):
    return '"%s"' % text


def record_text(rule_set):
    """The record's lines, from the comment with the set's name to the final empty line."""
    out = ["#%s\r\n" % rule_set.name]
    line = Line()
    for rule in rule_set.start:
        if rule.next.startswith("?"):
            continue
        if not line.items:
            line.add("this", quoted("start"))
        line.add("next", quoted(rule.next))
        line.add("nextw", str(stored_weight(rule.weight)))
    out.append(line.text())
    line = Line()
    for rule in rule_set.end:
        if rule.this.startswith("?"):
            continue
        if not line.items:
            line.add("this", quoted("end"))
        line.add("next", quoted(rule.this))
        line.add("nextw", str(stored_weight(rule.weight)))
    out.append(line.text())
    line, last = None, None
    for rule in rule_set.rules:
        if rule.this.startswith("?") or rule.next.startswith("?"):
            continue
        head = (rule.this, rule.context1, rule.context2)
        if head != last:
            if line is not None:
                out.append(line.text())
            line, last = Line(), head
            for chord in (rule.context2, rule.context1):
                if chord:
                    line.add("this", quoted(chord))
            line.add("this", quoted(rule.this))
        line.add("next", quoted(rule.next))
        line.add("nextw", str(stored_weight(rule.weight)))
    if line is not None:
        out.append(line.text())
    out.append("\r\n")
    return "".join(out)


def library_text(rule_set):
    return "#%s\r\n" % HEADER + record_text(rule_set)


def pack(text):
    payload = text.encode("latin-1") + b"\0"
    stream = zlib.compress(payload)
    return b"TACD" + struct.pack("<ii", len(payload), len(stream)) + stream


def write_file(folder, rule_set, packed=False):
    text = library_text(rule_set)
    data = pack(text) if packed else text.encode("latin-1")
    path = os.path.join(folder, rule_set.name.replace("/", "^") + EXTENSION)
    with open(path, "wb") as f:
        f.write(data)
    return path

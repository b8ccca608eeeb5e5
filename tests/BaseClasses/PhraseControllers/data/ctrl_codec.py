#!/usr/bin/env python3
"""Independent codec of the controller record 'ctrl' (versions 1 to 3, and
the older tag 'ctrp'), its row record 'p_ct' (versions 1 to 3), the
percussion section 'PrcG' and the curve record 'Mcrv' inside rows.

Written from the record tables, not from the engine's writer. Two modes:

  ctrl_codec.py fixtures DIR
      writes hand-built records of every version into DIR (file names below)
  ctrl_codec.py decode FILE
      decodes a 'ctrl' record field by field, prints one "name value" line per
      field and fails when the record does not end exactly at the file's end

Encoding: little-endian; a four-character code is the u32 whose big-endian
reading spells it (so 'ctrl' is stored as the bytes "lrtc"); a text is its
UTF-8 bytes and one zero byte.
"""
import struct
import sys


def code(text):
    return struct.unpack(">I", text.encode("ascii"))[0]


CTRL = code("ctrl")
CTRP = code("ctrp")
P_CT = code("p_ct")
PRCG = code("PrcG")
MCRV = code("Mcrv")
NLST = code("nlst")


# ---- writing ----

def u8(v):
    return struct.pack("<B", v & 0xFF)


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def u64(v):
    return struct.pack("<Q", v & 0xFFFFFFFFFFFFFFFF)


def f32(v):
    return struct.pack("<f", v)


def text(s):
    return s.encode("utf-8") + b"\0"


def curve(points, controller=253, flags=0):
    """'Mcrv' version 1: points are (time, value, shape, type)."""
    out = u32(MCRV) + u32(1) + u8(controller) + u8(0) + u8(1) + u8(flags)
    out += f32(1.0) + u32(100) + u32(len(points))
    for time, value, shape, kind in points:
        out += u32(time) + f32(value) + f32(shape) + u8(kind)
    return out + u16(0)


def note_list(length):
    """'nlst' version 1 without events."""
    return u32(NLST) + u8(1) + u32(length) + u32(0) + u16(0)


def row(version, flags=1, seed=(0, 0), aux=(0.0, 1.0, 0.0, 1.0), user=100,
        values=(0.0, 0.0, 0.0), kind=0, pattern=None, fmt=None, points=(),
        v1_text=None, envelope=None):
    """A 'p_ct' record. Versions 1 and 2 carry an old point list of
    (tick, value); version 3 the curve record."""
    out = u32(P_CT) + u32(version) + u32(flags) + u64(seed[0]) + u64(seed[1])
    out += b"".join(f32(a) for a in aux) + u32(user)
    out += b"".join(f32(v) for v in values)
    if version == 1:
        if v1_text is not None:
            out += text(v1_text)
    else:
        out += u32(kind)
        out += (u8(1) + text(pattern)) if pattern is not None else u8(0)
        out += (u8(1) + text(fmt)) if fmt is not None else u8(0)
    if version == 3:
        out += envelope if envelope is not None else curve(
            [(t, v, 1.0, 0) for t, v in points])
    else:
        out += u32(len(points))
        for tick, value in points:
            out += u32(tick) + f32(value) + u32(0xDEADBEEF)
    return out + u16(0)


def ctrl(version, name, rows, tag=CTRL, flags=0, rhythm_length=0,
         output_length=0, scale_to_fit=0, repeat_variation=0,
         repeat_sequence=33, seed=(0, 0), rhythm=None, container=None,
         v1_container_byte=0, percussion=None, state_mask=0):
    out = u32(tag) + u8(version) + text(name) + u32(flags) + u32(rhythm_length)
    if version >= 2:
        out += u32(output_length) + u8(scale_to_fit) + u32(repeat_variation)
        out += u32(repeat_sequence) + u64(seed[0]) + u64(seed[1])
    out += (u8(1) + note_list(rhythm)) if rhythm is not None else u8(0)
    out += u8(0)
    out += u32(len(rows))
    for key, record in rows:
        out += text(key) + record
    if version == 3:
        out += u8(1 if container is not None else 0)
    elif version == 1 and container is None:
        out += u8(v1_container_byte)
    if container is not None and version != 2:
        out += container
    if percussion is not None:
        out += u8(1) + percussion
    else:
        out += u8(0)
    out += u8(0) + u8(0) + u16(state_mask)
    return out


def container_section(seed, state, transpose):
    out = u64(seed[0]) + u64(seed[1])
    out += b"".join(u32(s) for s in state) + u32(transpose) + u32(0)
    return out


def percussion_section(entries):
    """entries: (muted, locked, flag3, note, offset, ctrl record)."""
    out = u32(PRCG) + u32(1) + u32(len(entries))
    for muted, locked, flag3, note, offset, record in entries:
        out += u32(muted) + u32(locked) + u32(flag3) + u32(note) + u32(offset)
        out += u16(0) + record
    return out + u16(0)


SEED = (0x1122334455667788, 0x99AABBCCDDEEFF00)
ROW_SEED = (0x0102030405060708, 0x1112131415161718)


def fixtures(folder):
    files = {}
    # Version 3: every field set; rows cover the remapped "interval", an
    # unknown key with a curve, "lastnote", a pattern-name row of kind 19, a
    # text row whose prototype kind stores no text, and an envelope row.
    files["v3.bin"] = ctrl(
        3, "Probabilistic Rhythm",
        [("interval", row(3, values=(0.0, 1.0, 2.0))),
         ("unknown", row(3, kind=36, fmt="%n%n%s", points=[(0, 0.5), (64, 1.0)])),
         ("lastnote", row(3, values=(1.0, 0.0, 0.0))),
         ("pattern", row(3, kind=19, pattern="Clave 3-2", user=48, seed=ROW_SEED)),
         ("density", row(3, kind=0, pattern="%s%s%s", fmt="%n", values=(0.25, 0.0, 0.0))),
         ("curve", row(3, flags=0, aux=(0.5, 2.0, 3.0, 4.0),
                       points=[(0, 0.25), (512, 0.75)]))],
        flags=0xFFFFFFFF, rhythm_length=1024, output_length=900, scale_to_fit=1,
        repeat_variation=0x0102, repeat_sequence=0x4321, seed=SEED, rhythm=768,
        container=container_section((7, 8), (1, 2, 3, 4), 5))
    # The older tag reads like 'ctrl'.
    files["ctrp.bin"] = ctrl(3, "Simple Divisions",
                             [("interval", row(3, values=(2.0, 0.0, 0.0)))], tag=CTRP)
    # Version 2: old point lists, no container flag or section.
    files["v2.bin"] = ctrl(
        2, "Simple Divisions",
        [("interval", row(2, values=(0.0, 0.0, 0.0))),
         ("curve", row(2, flags=0, points=[(256, 0.5), (0, 0.125), (768, 1.0)])),
         ("pattern", row(2, kind=19, pattern="Son", fmt="dropped"))],
        rhythm_length=2048, output_length=0, seed=SEED)
    # Version 1: quarter-note rhythm length, texts by the row's own kind, and
    # a container section found by looking at its first byte.
    files["v1.bin"] = ctrl(
        1, "Other Generator",
        [("interval", row(1, values=(0.0, 0.0, 0.0))),
         ("pattern", row(1, v1_text="Tresillo", points=[(0, 0.5)])),
         ("curve", row(1, flags=0, points=[(128, 0.25)]))],
        rhythm_length=4, container=container_section((0x55, 9), (9, 9, 9, 9), 12))
    files["v1_plain.bin"] = ctrl(1, "Other Generator",
                                 [("curve", row(1, flags=1, points=[]))],
                                 rhythm_length=2, v1_container_byte=0)
    # A percussion section: a manual rhythm row and a row of a generator
    # nobody has registered.
    manual = ctrl(3, "manual editing", [], rhythm_length=512)
    unknown = ctrl(3, "No Such Rhythm", [("steps", row(3, values=(5.0, 0.0, 0.0)))])
    files["percussion.bin"] = ctrl(
        3, "Percussion Generator", [],
        percussion=percussion_section([(1, 0, 1, 0xFFFFFFFE, 96, manual),
                                       (0, 1, 0, 36, 0, unknown)]))
    # The smallest nested record: a version 1 controller without rows.
    files["percussion_small.bin"] = ctrl(
        3, "Percussion Generator", [],
        percussion=percussion_section([(0, 0, 0, 60, 0, ctrl(1, "", [], rhythm_length=3))]))
    # Rows alone.
    files["row_v1.bin"] = row(1, flags=3, values=(1.0, 2.0, 3.0), points=[(0, 1.0)])
    files["row_v3_kind36.bin"] = row(3, kind=36, fmt="free text")
    for name, data in files.items():
        with open(folder + "/" + name, "wb") as f:
            f.write(data)


# ---- reading ----

class Reader:
    def __init__(self, data):
        self.data = data
        self.at = 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > len(self.data):
            raise ValueError("record ends at %d, %d bytes needed" % (self.at, size))
        value = struct.unpack_from(fmt, self.data, self.at)[0]
        self.at += size
        return value

    def text(self):
        end = self.data.index(b"\0", self.at)
        value = self.data[self.at:end].decode("utf-8")
        self.at = end + 1
        return value


def decode_curve(r, out, prefix):
    if r.take("<I") != MCRV:
        raise ValueError("no 'Mcrv' at %d" % r.at)
    out.append((prefix + "curve_version", r.take("<I")))
    out.append((prefix + "curve_controller", r.take("<B")))
    r.take("<B")
    r.take("<B")
    out.append((prefix + "curve_flags", r.take("<B")))
    r.take("<f")
    r.take("<i")
    n = r.take("<I")
    out.append((prefix + "points", n))
    for k in range(n):
        out.append((prefix + "point%d" % k, "%d %r" % (r.take("<i"), r.take("<f"))))
        r.take("<f")
        r.take("<B")
    if r.take("<H") != 0:
        raise ValueError("curve end mark")


def decode_row(r, out, prefix):
    if r.take("<I") != P_CT:
        raise ValueError("no 'p_ct' at %d" % r.at)
    version = r.take("<I")
    if version != 3:
        raise ValueError("row version %d" % version)
    out.append((prefix + "flags", r.take("<I")))
    out.append((prefix + "seed", "%x %x" % (r.take("<Q"), r.take("<Q"))))
    out.append((prefix + "aux", " ".join(repr(r.take("<f")) for _ in range(4))))
    out.append((prefix + "user_int", r.take("<i")))
    out.append((prefix + "values", " ".join(repr(r.take("<f")) for _ in range(3))))
    out.append((prefix + "kind", r.take("<I")))
    has_pattern = r.take("<B")
    out.append((prefix + "pattern", r.text() if has_pattern else "-"))
    has_format = r.take("<B")
    out.append((prefix + "format", r.text() if has_format else "-"))
    decode_curve(r, out, prefix)
    if r.take("<H") != 0:
        raise ValueError("row end mark")


def decode_ctrl(r, out, prefix=""):
    tag = r.take("<I")
    if tag != CTRL:
        raise ValueError("tag %08x" % tag)
    out.append((prefix + "version", r.take("<B")))
    out.append((prefix + "name", r.text()))
    out.append((prefix + "flags", r.take("<I")))
    out.append((prefix + "rhythm_length", r.take("<i")))
    out.append((prefix + "output_length", r.take("<i")))
    out.append((prefix + "scale_to_fit", r.take("<B")))
    out.append((prefix + "repeat_variation", r.take("<I")))
    out.append((prefix + "repeat_sequence", r.take("<I")))
    out.append((prefix + "rhythm_seed", "%x %x" % (r.take("<Q"), r.take("<Q"))))
    has_rhythm = r.take("<B")
    out.append((prefix + "has_rhythm", has_rhythm))
    if has_rhythm:
        if r.take("<I") != NLST or r.take("<B") != 1:
            raise ValueError("rhythm record")
        out.append((prefix + "rhythm_list_length", r.take("<i")))
        if r.take("<i") != 0:
            raise ValueError("only empty rhythm lists are decoded")
        r.take("<H")
    if r.take("<B") != 0:
        raise ValueError("reserved byte")
    rows = r.take("<I")
    out.append((prefix + "rows", rows))
    for i in range(rows):
        key = r.text()
        out.append((prefix + "row%d.key" % i, key))
        decode_row(r, out, prefix + "row%d." % i)
    container = r.take("<B")
    out.append((prefix + "container", container))
    if container:
        out.append((prefix + "list_seed", "%x %x" % (r.take("<Q"), r.take("<Q"))))
        out.append((prefix + "list_state", " ".join(str(r.take("<i")) for _ in range(4))))
        out.append((prefix + "transpose", r.take("<i")))
        defs = r.take("<I")
        out.append((prefix + "definitions", defs))
        if defs:
            raise ValueError("sub-phrase records are not decoded")
    percussion = r.take("<B")
    out.append((prefix + "percussion_flag", percussion))
    if percussion:
        if r.take("<I") != PRCG or r.take("<I") != 1:
            raise ValueError("percussion header")
        n = r.take("<I")
        out.append((prefix + "percussion_rows", n))
        for i in range(n):
            p = prefix + "drum%d." % i
            out.append((p + "switches", " ".join(str(r.take("<I")) for _ in range(3))))
            out.append((p + "note", r.take("<i")))
            out.append((p + "offset", r.take("<I")))
            if r.take("<H") != 0:
                raise ValueError("percussion reserved")
            decode_ctrl(r, out, p)
        if r.take("<H") != 0:
            raise ValueError("percussion end")
    out.append((prefix + "has_source", r.take("<B")))
    out.append((prefix + "has_melody", r.take("<B")))
    out.append((prefix + "state_mask", r.take("<H")))


def decode(path):
    with open(path, "rb") as f:
        data = f.read()
    r = Reader(data)
    out = []
    decode_ctrl(r, out)
    if r.at != len(data):
        raise ValueError("%d bytes after the record" % (len(data) - r.at))
    for name, value in out:
        print(name, value)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "fixtures":
        fixtures(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "decode":
        decode(sys.argv[2])
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Independent reader and writer of flattened message blocks.

A second decoder and encoder of the block layout, with nothing but `struct`,
that the C++ reader and writer are checked against.

Block:  int32 'PMSG', uint32 total size, uint32 what, items, uint32 0.
Item:   uint32 L, uint32 type, uint32 N, name + NUL padded to N,
        L payload bytes padded to 4.  A 'MSGG' payload is a block itself.
Blocks in the opposite byte order are recognised by their tag; their
numeric payloads are turned by type.

Commands:
  dump FILE                 print the message as text (see dump_text)
  write FILE ORDER          write the sample message (ORDER: little | big)
  rewrite IN OUT [ORDER]    read IN and write it again (default: IN's order)
Several commands may be given at once, separated by ";" arguments.
"""
import struct
import sys

TAG = 0x504D5347  # 'PMSG'


def code(text):
    return struct.unpack(">I", text.encode("ascii"))[0]


def code_text(value):
    raw = struct.pack(">I", value)
    if all(32 <= b < 127 for b in raw):
        return raw.decode("ascii")
    return "0x%08X" % value


# How the payload of each type is turned in a block of the other byte order:
# (width of one value, how many values; None = as many as fit).
SWAP_RULES = {
    "SHRT": (2, None), "USHT": (2, None),
    "LONG": (4, None), "ULNG": (4, None), "FLOT": (4, None),
    "BPNT": (4, 2), "RECT": (4, 4),
    "LLNG": (8, 1), "ULLG": (8, 1), "OFFT": (8, 1), "DBLE": (8, 1),
}
SWAP_RULES = {code(k): v for k, v in SWAP_RULES.items()}


def turn_payload(type_code, payload):
    rule = SWAP_RULES.get(type_code)
    if rule is None:
        return payload
    width, count = rule
    out = bytearray(payload)
    fit = len(payload) // width
    n = fit if count is None else min(count, fit)
    for i in range(n):
        out[i * width:(i + 1) * width] = out[i * width:(i + 1) * width][::-1]
    return bytes(out)


def pad4(n):
    return (n + 3) & ~3


class Message:
    """what plus a list of (name bytes, type code, payload) items. Payloads
    are kept as the little-endian stored bytes; a nested message is a
    Message."""

    def __init__(self, what=0, items=None):
        self.what = what
        self.items = items if items is not None else []

    def add(self, name, type_text, payload):
        self.items.append((name.encode("utf-8"), code(type_text), payload))
        return self


class FormatError(Exception):
    pass


def read_block(data, offset=0, limit=None):
    """Reads the block at offset; returns (Message, byte order)."""
    if limit is None:
        limit = len(data)
    if offset + 12 > limit:
        raise FormatError("block shorter than its header")
    if struct.unpack_from("<I", data, offset)[0] == TAG:
        order = "<"
    elif struct.unpack_from(">I", data, offset)[0] == TAG:
        order = ">"
    else:
        raise FormatError("no PMSG tag at %d" % offset)
    total, what = struct.unpack_from(order + "II", data, offset + 4)
    if total < 16 or offset + total > limit:
        raise FormatError("total size %d does not fit" % total)
    end = offset + total
    msg = Message(what)
    pos = offset + 12
    while True:
        if pos + 4 > end:
            raise FormatError("no end word")
        length = struct.unpack_from(order + "I", data, pos)[0]
        if length == 0:
            return msg, order
        if pos + 12 > end:
            raise FormatError("item header past the end")
        type_code, name_len = struct.unpack_from(order + "II", data, pos + 4)
        name_len &= ~3
        name_start = pos + 12
        if name_start + name_len > end:
            raise FormatError("name past the end")
        field = data[name_start:name_start + name_len]
        nul = field.find(b"\0")
        if nul < 0:
            raise FormatError("name without NUL")
        name = field[:nul]
        payload_start = name_start + name_len
        if payload_start + length > end:
            raise FormatError("payload past the end")
        if type_code == code("MSGG"):
            nested, _ = read_block(data, payload_start, payload_start + length)
            value = nested
        else:
            raw = bytes(data[payload_start:payload_start + length])
            value = turn_payload(type_code, raw) if order == ">" else raw
        msg.items.append((name, type_code, value))
        pos = payload_start + pad4(length)


def write_block(msg, order="<"):
    body = bytearray()
    for name, type_code, value in msg.items:
        if isinstance(value, Message):
            payload = write_block(value, order)
        else:
            payload = turn_payload(type_code, value) if order == ">" else value
        name_len = pad4(len(name) + 1)
        body += struct.pack(order + "III", len(payload), type_code, name_len)
        body += name + b"\0" * (name_len - len(name))
        body += payload + b"\0" * (pad4(len(payload)) - len(payload))
    total = 12 + len(body) + 4
    return (struct.pack(order + "III", TAG, total, msg.what) + bytes(body)
            + struct.pack(order + "I", 0))


def value_text(type_code, payload):
    t = code_text(type_code)
    simple = {"BYTE": "b", "UBYT": "B", "SHRT": "h", "LONG": "i", "LLNG": "q",
              "BOOL": "B", "DBLE": "d", "FLOT": "f"}
    if t in simple and len(payload) == struct.calcsize(simple[t]):
        v = struct.unpack("<" + simple[t], payload)[0]
        return repr(v)
    if t == "RGB8" and len(payload) == 4:
        return "0x%08X" % struct.unpack("<I", payload)[0]
    if t == "BPNT" and len(payload) == 8:
        return "(%r, %r)" % struct.unpack("<ff", payload)
    if t == "RECT" and len(payload) == 16:
        return "(%r, %r, %r, %r)" % struct.unpack("<ffff", payload)
    if t == "CSTR" and payload.endswith(b"\0"):
        return '"%s"' % payload[:-1].decode("utf-8", "backslashreplace")
    return payload.hex() if payload else "-"


def dump_text(msg, depth=0):
    ind = "  " * depth
    lines = ["%swhat=%s items=%d" % (ind, code_text(msg.what), len(msg.items))]
    for name, type_code, value in msg.items:
        head = '%s  "%s" %s' % (ind, name.decode("utf-8", "backslashreplace"),
                                code_text(type_code))
        if isinstance(value, Message):
            lines.append(head + ":")
            lines.extend(dump_text(value, depth + 2))
        else:
            lines.append("%s %s" % (head, value_text(type_code, value)))
    return lines


def sample_message():
    """One item of every type, a nested message two levels deep, a 31-byte
    name, names of 3 and 4 bytes and an empty name."""
    inner = Message(code("innr"))
    inner.add("deep", "LONG", struct.pack("<i", -7))
    mid = Message(code("midl"))
    mid.add("label", "CSTR", b"inner\0")
    mid.add("child", "MSGG", inner)
    mid.add("after", "SHRT", struct.pack("<h", 300))
    msg = Message(code("SMPL"))
    msg.add("i8", "BYTE", struct.pack("<b", -5))
    msg.add("u8", "UBYT", struct.pack("<B", 250))
    msg.add("i16", "SHRT", struct.pack("<h", -12345))
    msg.add("i32", "LONG", struct.pack("<i", -123456789))
    msg.add("i64", "LLNG", struct.pack("<q", -1234567890123456789))
    msg.add("flag", "BOOL", b"\1")
    msg.add("f", "FLOT", struct.pack("<f", 1.5))
    msg.add("d", "DBLE", struct.pack("<d", -2.25))
    msg.add("text", "CSTR", "Grüße".encode("utf-8") + b"\0")
    msg.add("long text", "CSTR", b"a text longer than sixteen bytes\0")
    msg.add("pt", "BPNT", struct.pack("<ff", 3.5, -4.0))
    msg.add("rc", "RECT", struct.pack("<ffff", 1.0, 2.0, 30.5, 40.25))
    msg.add("colour", "RGB8", struct.pack("<I", 0xFF102030))
    msg.add("buf", "PBUF", bytes(range(10)))
    msg.add("raw", "RAWT", bytes(range(40)))
    msg.add("", "LONG", struct.pack("<i", 42))
    msg.add("n" * 31, "LONG", struct.pack("<i", 31))
    msg.add("sub", "MSGG", mid)
    msg.add("mine", "ABCD", b"xyz")
    msg.add("i32", "LONG", struct.pack("<i", 2))
    return msg


def main(argv):
    commands = [[]]
    for arg in argv:
        if arg == ";":
            commands.append([])
        else:
            commands[-1].append(arg)
    for command in commands:
        result = run(command)
        if result != 0:
            return result
    return 0


def run(argv):
    if len(argv) >= 2 and argv[0] == "dump":
        with open(argv[1], "rb") as f:
            data = f.read()
        msg, order = read_block(data)
        print("order=%s" % ("little" if order == "<" else "big"))
        print("\n".join(dump_text(msg)))
        return 0
    if len(argv) == 3 and argv[0] == "write":
        order = {"little": "<", "big": ">"}[argv[2]]
        with open(argv[1], "wb") as f:
            f.write(write_block(sample_message(), order))
        return 0
    if len(argv) in (3, 4) and argv[0] == "rewrite":
        with open(argv[1], "rb") as f:
            msg, order = read_block(f.read())
        if len(argv) == 4:
            order = {"little": "<", "big": ">"}[argv[3]]
        with open(argv[2], "wb") as f:
            f.write(write_block(msg, order))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except FormatError as e:
        print("format error: %s" % e)
        sys.exit(1)

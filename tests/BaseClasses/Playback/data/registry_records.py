#!/usr/bin/env python3
"""Writes the plug-in registry records from a JSON description.

Usage: registry_records.py DESCRIPTION.json OUT.bin

The description is one record: {"type": "AvaI" | "IMin" | "IMcx" | "FXQu" |
"VST3", ...}; see the encoders below for the fields each type takes.
Integers are little-endian; a text is its bytes and a NUL; a state buffer is
a 32-bit length and its bytes; four-character tags are 32-bit integers whose
big-endian reading spells the tag, so the file holds their bytes reversed.
"""
import json
import struct
import sys


def tag(code):
    return struct.pack("<I", int.from_bytes(code.encode("ascii"), "big"))


def text(value):
    return value.encode("utf-8") + b"\0"


def fx_queue(entries):
    out = tag("FXQu") + struct.pack("<Bi", 1, len(entries))
    for value, flag in entries:
        out += struct.pack("<iB", value, 1 if flag else 0)
    return out


def available(record):
    out = tag("AvaI") + struct.pack("<Bi", 1, len(record["entries"]))
    for e in record["entries"]:
        out += struct.pack("<iB", e["kind"], 1 if e["instrument"] else 0)
        for key in ("name", "path", "info", "extra1", "extra2"):
            out += text(e[key])
    return out


def instance(record):
    state = record.get("state", "").encode("utf-8")
    out = tag("IMin") + struct.pack("<BI", 1, record["id"] & 0xFFFFFF00)
    out += text(record["path"]) + struct.pack("<i", len(state)) + state
    queue = record.get("fx")
    if queue is None:
        out += struct.pack("<B", 0)
    else:
        out += struct.pack("<B", 1) + fx_queue(queue)
    return out


def context(record):
    out = tag("IMcx") + struct.pack("<Bi", 1, len(record["entries"]))
    for e in record["entries"]:
        out += struct.pack("<Qi", e["context"] & 0xFFFFFFFFFFFFFFFF, e["references"])
        out += instance(e)
    return out


def old_vst3(record):
    version = record["version"]
    out = tag("VST3") + struct.pack("<Bh", version, len(record["entries"]))
    for e in record["entries"]:
        for key in ("name", "path", "info", "extra1", "extra2"):
            out += text(e[key])
        if version == 2:
            out += struct.pack("<B", 1 if e["instrument"] else 0)
    return out


ENCODERS = {
    "AvaI": available,
    "IMin": instance,
    "IMcx": context,
    "FXQu": lambda r: fx_queue(r["entries"]),
    "VST3": old_vst3,
}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        record = json.load(f)
    with open(sys.argv[2], "wb") as f:
        f.write(ENCODERS[record["type"]](record))


if __name__ == "__main__":
    main()

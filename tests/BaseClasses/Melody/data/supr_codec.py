#!/usr/bin/env python3
"""Independent reader and writer of the combined rhythm record 'SupR', on
Python's struct module (little-endian throughout), with the note lists read
and written by tests/BaseClasses/Notes/data/notes_records.py.

  supr_codec.py roundtrip IN OUT
      Decodes the record in IN (exit 1 when it does not decode or bytes are
      left over), prints a summary and writes the decoded record encoded
      again into OUT.
  supr_codec.py encode SPEC_JSON OUT
      Writes a record from {"length", "count", "expectedness", "seed":
      [s0, s1], "operators": [op1, accent1, op2, accent2], "rows": [{"base":
      NOTES, "preset": NAME, "source": NOTES}, ...]}; NOTES are
      [start, length, level, weight] of blank rhythm notes.

Summary: "length L count N expectedness BITS seed S0 S1 operators O1 A1 O2
A2", then per row "row K base COUNT preset 'NAME' source COUNT".
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "Notes", "data"))
import notes_records as nr  # noqa: E402

TAG_SUPR = 0x53757052
VERSION = 1


def read_name(r):
    end = r.data.find(b"\0", r.pos)
    if end < 0:
        raise ValueError("name without its terminator at %d" % r.pos)
    name = r.data[r.pos:end].decode("utf-8")
    r.pos = end + 1
    return name


def decode(data):
    r = nr.Reader(data)
    if r.take("i") != TAG_SUPR:
        raise ValueError("not a 'SupR' record")
    if r.take("B") != VERSION:
        raise ValueError("unknown version")
    record = {
        "length": r.take("i"), "count": r.take("i"), "expectedness": r.take("f"),
        "seed": [r.take("Q"), r.take("Q")],
    }
    rows = r.take("b")
    record["operators"] = [r.take("B") for _ in range(2 * max(rows - 1, 0))]
    bases = [nr.read_list(r) for _ in range(rows)]
    names = [read_name(r) for _ in range(rows)]
    sources = [nr.read_list(r) for _ in range(rows)]
    record["rows"] = [{"base": b, "preset": n, "source": s}
                      for b, n, s in zip(bases, names, sources)]
    if r.pos != len(data):
        raise ValueError("%d bytes left after the record" % (len(data) - r.pos))
    return record


def encode(record):
    out = bytearray()
    nr.put(out, "i", TAG_SUPR)
    nr.put(out, "B", VERSION)
    nr.put(out, "i", record["length"])
    nr.put(out, "i", record["count"])
    nr.put(out, "f", record["expectedness"])
    nr.put(out, "Q", record["seed"][0])
    nr.put(out, "Q", record["seed"][1])
    nr.put(out, "b", len(record["rows"]))
    for op in record["operators"]:
        nr.put(out, "B", op)
    for row in record["rows"]:
        out += nr.encode(row["base"])
    for row in record["rows"]:
        out += row["preset"].encode("utf-8") + b"\0"
    for row in record["rows"]:
        out += nr.encode(row["source"])
    return bytes(out)


def blank_notes(notes, length):
    """A list of blank rhythm notes: flags 0, note 0, no articulation."""
    result = {"tag": "nlst", "length": length, "notes": []}
    for start, note_length, level, weight in notes:
        note = {key: 0 for key, _ in nr.NOTE_SLOTS}
        note.update({"start": start, "length": note_length, "level": level,
                     "expression": weight, "articulation": -1, "articulation2": -1,
                     "curves": None})
        result["notes"].append(note)
    return result


def main(argv):
    if len(argv) == 4 and argv[1] == "roundtrip":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            record = decode(data)
        except ValueError as error:
            print(error)
            return 1
        print("length %d count %d expectedness %08x seed %d %d operators %s" % (
            record["length"], record["count"],
            struct.unpack("<I", struct.pack("<f", record["expectedness"]))[0],
            record["seed"][0], record["seed"][1], " ".join(str(o) for o in record["operators"])))
        for k, row in enumerate(record["rows"]):
            print("row %d base %d preset '%s' source %d" % (
                k, len(row["base"]["notes"]), row["preset"], len(row["source"]["notes"])))
        with open(argv[3], "wb") as f:
            f.write(encode(record))
        return 0
    if len(argv) == 4 and argv[1] == "encode":
        description = json.loads(argv[2])
        record = {key: description[key] for key in ("length", "count", "expectedness", "seed",
                                             "operators")}
        record["rows"] = [{"base": blank_notes(row["base"], description["length"]),
                           "preset": row["preset"],
                           "source": blank_notes(row["source"], description["length"])}
                          for row in description["rows"]]
        with open(argv[3], "wb") as f:
            f.write(encode(record))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

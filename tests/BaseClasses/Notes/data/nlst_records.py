#!/usr/bin/env python3
"""Independent reader and writer of the plain note list record 'NLst': a
second decoder of the record layout, on Python's struct module, that the C++
reader and writer are checked against.

  nlst_records.py dump FILE
      Prints the record in FILE as JSON: {"version", "length", "notes"},
      each note [position, length, note, velocity, id, flags, semitone,
      octave] (semitone and octave 0 for version 1). Exits 1 when the
      record does not decode or bytes are left over.
  nlst_records.py encode RECORD_JSON FILE
      Writes {"version": 1 or 2, "length", "notes"} (notes as above) into
      FILE.
"""
import json
import struct
import sys

TAG_NLST = 0x4E4C7374
NOTE_V1 = "<iiifii"   # position, length, note, velocity, id, flags
NOTE_V2 = "<iiifiiii"  # ... then semitone, octave


def decode(data):
    if len(data) < 16:
        raise ValueError("header needs 16 bytes, have %d" % len(data))
    tag, version, length, count = struct.unpack_from("<iiii", data, 0)
    if tag != TAG_NLST:
        raise ValueError("tag 0x%08X is not 'NLst'" % (tag & 0xFFFFFFFF))
    if version not in (1, 2):
        raise ValueError("unknown version %d" % version)
    layout = NOTE_V1 if version == 1 else NOTE_V2
    size = struct.calcsize(layout)
    if count < 0 or 16 + count * size != len(data):
        raise ValueError("%d notes of %d bytes do not fill %d bytes" % (count, size, len(data)))
    notes = []
    for i in range(count):
        fields = list(struct.unpack_from(layout, data, 16 + i * size))
        if version == 1:
            fields += [0, 0]
        notes.append(fields)
    return {"version": version, "length": length, "notes": notes}


def encode(record):
    version = record["version"]
    out = struct.pack("<iiii", TAG_NLST, version, record["length"], len(record["notes"]))
    for note in record["notes"]:
        if version == 1:
            out += struct.pack(NOTE_V1, *note[:6])
        else:
            out += struct.pack(NOTE_V2, *note[:8])
    return out


def main(argv):
    if len(argv) == 3 and argv[1] == "dump":
        with open(argv[2], "rb") as f:
            data = f.read()
        try:
            record = decode(data)
        except ValueError as error:
            print(error)
            return 1
        # Floats as the shortest text that reads back to the same float32.
        for note in record["notes"]:
            note[3] = float("%.9g" % note[3])
        print(json.dumps(record, sort_keys=True))
        return 0
    if len(argv) == 4 and argv[1] == "encode":
        with open(argv[3], "wb") as f:
            f.write(encode(json.loads(argv[2])))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

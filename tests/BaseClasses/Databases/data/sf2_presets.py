#!/usr/bin/env python3
"""Lists the presets of a SoundFont 2 file from its preset headers and writes
the instrument library file that names them, independently of the C++ code.

  sf2_presets.py list SF2                 prints one preset a line: name, preset, bank (tabs)
  sf2_presets.py inst SF2 TAINST LISTING  writes the ".taINST" preset list of the
                                          SoundFont and the listing it should load as

The presets come from the 'phdr' sub-chunk of the 'pdta' list: 38-byte records
(name 20 bytes, preset u16, bank u16, bag index u16, library, genre and
morphology u32, little-endian); the last record ("EOP") only ends the list.
Every chunk size is checked against its parent before it is used.
"""
import os
import struct
import sys

PHDR_SIZE = 38


class Sf2Error(Exception):
    pass


def chunks(data, start, end):
    """(id, payload start, payload end) of the chunks between start and end."""
    pos = start
    while pos + 8 <= end:
        chunk_id = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = pos + 8
        if size > end - body:
            raise Sf2Error("chunk %r of %d bytes runs past its parent" % (chunk_id, size))
        yield chunk_id, body, body + size
        pos = body + size + (size & 1)  # chunks are padded to an even length


def preset_headers(data):
    if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"sfbk":
        raise Sf2Error("not a RIFF 'sfbk' file")
    riff_size = struct.unpack_from("<I", data, 4)[0]
    if riff_size < 4 or riff_size > len(data) - 8:
        raise Sf2Error("RIFF size %d past the end" % riff_size)
    for chunk_id, body, end in chunks(data, 12, 8 + riff_size):
        if chunk_id != b"LIST" or end - body < 4 or data[body:body + 4] != b"pdta":
            continue
        for sub_id, sub_body, sub_end in chunks(data, body + 4, end):
            if sub_id != b"phdr":
                continue
            size = sub_end - sub_body
            if size % PHDR_SIZE != 0 or size < 2 * PHDR_SIZE:
                raise Sf2Error("'phdr' of %d bytes" % size)
            records = []
            for pos in range(sub_body, sub_end, PHDR_SIZE):
                raw_name, preset, bank, bag, _lib, _genre, _morph = struct.unpack_from(
                    "<20sHHHIII", data, pos)
                name = raw_name.split(b"\0", 1)[0].decode("latin-1")
                records.append((name, preset, bank, bag))
            return records[:-1]  # the terminator names no preset
    raise Sf2Error("no 'phdr' sub-chunk in a 'pdta' list")


def read_presets(path):
    with open(path, "rb") as f:
        return preset_headers(f.read())


def quoted(text):
    # A quoted value ends at the next double quote, so none may stand inside.
    return '"%s"' % text.replace('"', "'")


def library_text(soundfont_name, presets):
    lines = ["#Instrument Presets",
             "#format: _name=<name>; kind=<MIDI|VSTI|VST3|SF2>; _program=<prg>; "
             "category=<cat>; function=<fn>;"]
    for name, preset, bank, _bag in presets:
        lines.append('name=%s; _file=%s; kind="SF2"; _program=%d; _bank=%d; function=0; ' %
                     (quoted(name), quoted(soundfont_name), preset, bank))
    return "".join(line + "\r\n" for line in lines)


def main(argv):
    if len(argv) == 3 and argv[1] == "list":
        for name, preset, bank, _bag in read_presets(argv[2]):
            print("%s\t%d\t%d" % (name, preset, bank))
        return 0
    if len(argv) == 5 and argv[1] == "inst":
        presets = read_presets(argv[2])
        with open(argv[3], "wb") as f:
            f.write(library_text(os.path.basename(argv[2]), presets).encode("latin-1"))
        with open(argv[4], "wb") as f:
            for name, preset, bank, _bag in presets:
                f.write(("%s\t%d\t%d\n" % (name.replace('"', "'"), preset, bank)).encode("latin-1"))
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except (OSError, Sf2Error) as error:
        print("sf2_presets: %s" % error)
        sys.exit(1)

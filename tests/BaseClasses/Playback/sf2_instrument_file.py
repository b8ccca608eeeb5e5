#!/usr/bin/env python3
"""Writes the instrument library file of a SoundFont independently of the
C++ code: reads the preset headers from the file's RIFF form itself, sorts
them by bank, then program, and formats the records.

usage: sf2_instrument_file.py SOUNDFONT PATH_AS_GIVEN OUTPUT
"""
import struct
import sys

KEYWORDS = [
    ("piano", 19, 0, "Piano"), ("rhode", 19, 0, "Piano"), ("clavi", 19, 0, "Piano"),
] + [(k, 19, 0, "Chromatic Percussion") for k in (
    "celesta", "glocken", "box", "vibraph", "xyloph", "marimba", "tubular", "dulcimer", "clave")
] + [(k, 19, 0, "Organ") for k in ("organ", "hammond", "accordion", "harmonica")
] + [("overdrive", 19, 2, "Guitar"), ("distort", 19, 2, "Guitar"), ("guitar", 19, 1, "Guitar")
] + [(k, f, 0, "Strings") for k, f in (
    ("violins", 19), ("violin", 17), ("violas", 19), ("viola", 17), ("celli", 19), ("cello", 17),
    ("marcato", 19), ("arco", 19), ("contrabass", 17), ("harp", 19))
] + [(k, f, 0, "Ensemble") for k, f in (
    ("timpani", 8), ("ensemble", 2), ("ooh", 19), ("choir", 2), ("aah", 19), ("voice", 19),
    ("hit", 32), ("orchestr", 2), ("pizz", 2), ("quartet", 19))
] + [(k, f, 0, "Brass") for k, f in (
    ("brass", 19), ("trombone", 19), ("tuba", 17), ("horns", 19), ("horn", 19),
    ("trumpets", 19), ("trumpet", 17))
] + [(k, 1, 0, "Reed") for k in ("sax", "oboe", "bassoon", "clarinet")
] + [(k, 1, 0, "Pipe") for k in (
    "piccolo", "flute", "recorder", "blow", "ocarina", "shakuh", "whistle")
] + [("bell", 33, 0, "Percussive")
] + [(k, 8, 0, "Percussive") for k in (
    "drum", "agogo", "woodbloc", "cymbal", "blocks", "snare", "rim", "kick", "tom", "cabasa",
    "bongo", "timbale", "wood bloc", "guiro", "conga", "cuica", "maracas", "triangle", "hi-hat",
    "hihat", "stick", "tambourin")
] + [(k, 32, 0, "Sound Effects") for k in (
    "telepho", "noise", "breath", "explosi", "seashore", "bird", "tweet", "helicopter",
    "applaus", "gunshot", "horror", "wah", "gun", "atmos", "clap", "crash", "crowd", "scratch",
    "sci-fi", "scifi")
] + [("bass", 4, 0, "Guitar"), ("fretless", 4, 0, "Guitar"), ("lead", 17, 0, "Synth Lead"),
     ("pad", 2, 0, "Synth Pad"), ("crystal", 2, 0, "Synth Pad"), ("dream", 3, 0, "Synth Pad"),
     ("fx", 32, 0, "Sound Effects"), ("string", 2, 0, "Ensemble")]
assert len(KEYWORDS) == 108


def guess(name):
    lower = bytes(b + 32 if 65 <= b <= 90 else b for b in name[:255])
    for keyword, function, chord, category in KEYWORDS:
        if keyword.encode() in lower:
            return function, chord, category
    at = lower.find(b"ep")
    if at >= 0 and (at == 0 or lower[at - 1] == 0x20):
        after = lower[at + 2] if at + 2 < len(lower) else 0
        if after <= 0x20 or after >= 0x80:
            return 19, 0, "Piano"
    return 0, 0, ""


def fold(name):
    # Every double quotation mark, also one after a backslash.
    out = bytearray(name)
    i = 0
    while i < len(out):
        if out[i] == 0x22:
            out[i] = 0x27
        assert out[i] < 0x80, "accented names are not covered here"
        i += 1
    return bytes(out)


def keep_in_record(name):
    # Control bytes become blanks; a closing backslash gets a blank after it.
    name = bytes(0x20 if b < 0x20 else b for b in name)
    return name + b" " if name.endswith(b"\\") else name


def preset_headers(data):
    assert data[0:4] == b"RIFF" and data[8:12] == b"sfbk"
    pos = 12
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        if cid == b"LIST" and data[pos + 8:pos + 12] == b"pdta":
            sub, end = pos + 12, pos + 8 + size
            while sub + 8 <= end:
                sid, ssize = data[sub:sub + 4], struct.unpack_from("<I", data, sub + 4)[0]
                if sid == b"phdr":
                    records = data[sub + 8:sub + 8 + ssize]
                    for r in range(0, len(records) // 38 - 1):  # the last one ends the list
                        raw = records[38 * r:38 * r + 20]
                        program, bank = struct.unpack_from("<HH", records, 38 * r + 20)
                        yield raw.split(b"\0")[0], bank, program
                    return
                sub += 8 + ssize + (ssize & 1)
        pos += 8 + size + (size & 1)


def main():
    soundfont, given, output = sys.argv[1:4]
    with open(soundfont, "rb") as f:
        headers = sorted(preset_headers(f.read()), key=lambda h: (h[1], h[2]))
    file_name = given.encode().rsplit(b"/", 1)[-1]
    text = b'#Instruments generated from Soundfont "' + file_name + b'" programs:\r\n'
    text += (b"#format: name=<name>; kind=<MIDI|VSTI|SF2>; program=<prg>; "
             b"category=<cat>; function=<fn>;\r\n")
    for name, bank, program in headers:
        if not name:
            name = b"Bank #%d/Preset #%d" % (bank, program)
        name = fold(name)
        function, chord, category = guess(name)
        name = keep_in_record(name)
        line = b'name="%s"; _file="%s"; kind=SF2; _program=%d; _bank=%d; category="%s"; function=%d; ' % (
            name, given.encode(), program, bank, category.encode(), function)
        text += (line + b"_chord=%d" % chord if chord else line) + b"\r\n"
    with open(output, "wb") as f:
        f.write(text)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Independent note-name tables: prints one line per table entry as
"table index name", for the C++ tables to be compared against.

Names follow the musical rule directly: the white keys are the seven letters
at semitones 0 2 4 5 7 9 11 of each octave; a black key is the letter below
raised (sharp) or the letter above lowered (flat). Octaves count from -1, so
MIDI note 60 is C4."""

WHITE = {0: "C", 2: "D", 4: "E", 5: "F", 7: "G", 9: "A", 11: "B"}


def pitch_class(semitone, kind):
    if semitone in WHITE:
        return WHITE[semitone]
    sharp = WHITE[semitone - 1] + "#"
    flat = WHITE[semitone + 1] + "b"
    return {"sharp": sharp, "flat": flat, "mixed": sharp + "/" + flat}[kind]


def note(n, kind):
    octave = n // 12 - 1
    semitone = n % 12
    if kind == "mixed" and semitone not in WHITE:
        return note(n, "sharp") + "/" + note(n, "flat")
    return pitch_class(semitone, kind) + str(octave)


def roman(k):
    values = [(10, "X"), (9, "IX"), (5, "V"), (4, "IV"), (1, "I")]
    out = ""
    for value, numeral in values:
        while k >= value:
            out += numeral
            k -= value
    return out


def main():
    tables = [
        ("MIDINoteToString", [note(n, "sharp") for n in range(128)]),
        ("MIDINoteToStringb", [note(n, "flat") for n in range(128)]),
        ("MIDINoteToStringMixed", [note(n, "mixed") for n in range(128)]),
        ("MIDISemitoneToString", [pitch_class(s, "sharp") for s in range(12)]),
        ("MIDISemitoneToStringb", [pitch_class(s, "flat") for s in range(12)]),
        ("MIDISemitoneToStringMixed", [pitch_class(s, "mixed") for s in range(12)]),
        ("RelativeNoteToString", [roman(k) for k in range(1, 13)]),
    ]
    for name, entries in tables:
        for index, entry in enumerate(entries):
            print(name, index, entry)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""The keys a universal voicing selects on the reference chord, computed
from the text alone: tone i of C E G B D F A (0, 4, 7, 11, 14, 17, 21 above
MIDI 60) sounds once per listed octave shift; an extra-note entry "+N:"
sounds tone N's interval (7th 11, 9th 14, 11th 17, 13th 21) per shift.

Usage: voicing_keys.py TEXT NOTECOUNT
Prints the selected MIDI notes ascending, space-separated."""
import sys

OFFSETS = [0, 4, 7, 11, 14, 17, 21]
EXTRA = {7: 11, 9: 14, 11: 17, 13: 21}


def inversion_for(text, n):
    body = text.split("@", 1)[1] if "@" in text else text
    for piece in body.split("$"):
        if piece and piece.count(";") - piece.count("+") + 1 == n:
            return piece
    return None


def keys(text, n):
    inv = inversion_for(text, n)
    if inv is None:
        return []
    notes = set()
    tone = 0
    for entry in inv.split(";"):
        if entry.startswith("+"):
            ext, shifts = entry[1:].split(":", 1)
            base = 60 + EXTRA[int(ext)]
        else:
            base = 60 + OFFSETS[tone]
            tone += 1
            shifts = entry
        for s in filter(None, shifts.split(",")):
            notes.add(base + 12 * int(s))
    return sorted(notes)


if __name__ == "__main__":
    print(" ".join(str(k) for k in keys(sys.argv[1], int(sys.argv[2]))))

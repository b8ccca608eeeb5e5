#!/usr/bin/env python3
"""Reads a Standard MIDI File with mido (a second, widely used reader) and
prints what the tests compare. Exits with 77 when mido is not installed.

Usage: smf_mido.py FILE
Prints "type=T ticks=D tracks=N", then per track "track I name=NAME" and one
line per message other than the track name: "DELTA MESSAGE" in mido's text.
"""
import sys

try:
    import mido
except ImportError:
    print("mido missing")
    sys.exit(77)

mid = mido.MidiFile(sys.argv[1])
print("type=%d ticks=%d tracks=%d" % (mid.type, mid.ticks_per_beat, len(mid.tracks)))
for i, track in enumerate(mid.tracks):
    print("track %d name=%s" % (i, track.name))
    for msg in track:
        if msg.type == "track_name":
            continue
        text = str(msg.copy(time=0))
        print("%d %s" % (msg.time, text))

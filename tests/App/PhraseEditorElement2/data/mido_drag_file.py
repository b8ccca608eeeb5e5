#!/usr/bin/env python3
"""Writes FOLDER/melody.mid with mido, as another program would save a
melody: format 1, 480 ticks per quarter, a tempo track, then one named track
with a program and the notes C4 D4 E4 G4, a quarter each, a quarter of rest
before the last. Exits with 77 when mido is missing.

Usage: mido_drag_file.py FOLDER
"""
import os
import sys

try:
    from mido import Message, MetaMessage, MidiFile, MidiTrack
except ImportError:
    print("mido missing")
    sys.exit(77)

mid = MidiFile(type=1, ticks_per_beat=480)
tempo = MidiTrack()
tempo.append(MetaMessage("set_tempo", tempo=500000, time=0))
tempo.append(MetaMessage("time_signature", numerator=4, denominator=4, time=0))
mid.tracks.append(tempo)
melody = MidiTrack()
melody.append(MetaMessage("track_name", name="Flute", time=0))
melody.append(Message("program_change", channel=0, program=73, time=0))
rest = 0
for pitch in (60, 62, 64, 67):
    if pitch == 67:
        rest = 480
    melody.append(Message("note_on", channel=0, note=pitch, velocity=100, time=rest))
    melody.append(Message("note_off", channel=0, note=pitch, velocity=0, time=480))
mid.tracks.append(melody)
mid.save(os.path.join(sys.argv[1], "melody.mid"))

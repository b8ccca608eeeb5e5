#!/usr/bin/env python3
"""Writes a list of channel events ("ms status channel data1 data2" a line)
as a type-0 MIDI file with one tick per millisecond, for the SoundFont
library's own command-line renderer."""
import sys

import mido


def main(events_path, midi_path):
    midi = mido.MidiFile(type=0, ticks_per_beat=1000)
    track = mido.MidiTrack()
    midi.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=1000000, time=0))
    now = 0
    with open(events_path) as f:
        for line in f:
            ms, status, channel, d1, d2 = (int(x) for x in line.split())
            message = mido.Message.from_bytes([status | channel, d1, d2])
            message.time = ms - now
            now = ms
            track.append(message)
    track.append(mido.MetaMessage("end_of_track", time=200))
    midi.save(midi_path)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

#!/usr/bin/env python3
"""Reads a Standard MIDI File with mido and prints its first track (the
conductor track of an export) with absolute times, so that tests can compare
the places of tempo, signature and marker changes without summing deltas.
Exits with 77 when mido is not installed.

Usage: smf_writer_track0.py FILE
Prints "type=T ticks=D tracks=N", then one line per message of track 0:
    TIME track_name TEXT
    TIME time_signature NUM/DEN CLOCKS 32NDS
    TIME set_tempo MICROSECONDS
    TIME marker TEXT
    TIME end_of_track
    TIME OTHER                              (mido's text for anything else)
where TIME is the sum of the deltas up to and including the message.
"""
import sys

try:
    import mido
except ImportError:
    print("mido missing")
    sys.exit(77)


def describe(msg):
    if msg.type in ("track_name", "marker"):
        return "%s %s" % (msg.type, msg.name if msg.type == "track_name" else msg.text)
    if msg.type == "time_signature":
        return "time_signature %d/%d %d %d" % (msg.numerator, msg.denominator,
                                               msg.clocks_per_click,
                                               msg.notated_32nd_notes_per_beat)
    if msg.type == "set_tempo":
        return "set_tempo %d" % msg.tempo
    if msg.type == "end_of_track":
        return "end_of_track"
    return str(msg.copy(time=0))


def main():
    mid = mido.MidiFile(sys.argv[1])
    print("type=%d ticks=%d tracks=%d" % (mid.type, mid.ticks_per_beat, len(mid.tracks)))
    if not mid.tracks:
        return 0
    now = 0
    for msg in mid.tracks[0]:
        now += msg.time
        print("%d %s" % (now, describe(msg)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

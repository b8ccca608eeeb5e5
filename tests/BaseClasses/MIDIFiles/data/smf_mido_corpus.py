#!/usr/bin/env python3
"""Writes a corpus of valid Standard MIDI Files with mido and dumps mido's
parse of every .mid file in a folder, so the tests can compare it with what
our reader reports, event for event. Exits with 77 when mido is missing.

Usage: smf_mido_corpus.py FOLDER
Writes FOLDER/mido_*.mid, then for each FOLDER/X.mid writes FOLDER/X.mido.txt:
    header FORMAT TRACKS DIVISION
    trackstart I
    I TICK KIND FIELDS                (TICK absolute within the track)
    trackend I
KIND FIELDS: on|off|pressure|parameter C A B, program|chanpressure C A,
pitchbend C LSB MSB, sysex HEX (without F0 and the closing F7),
meta TYPE HEX (TYPE two hex digits, the data bytes as stored).
"""
import os
import random
import sys

try:
    import mido
    from mido import Message, MetaMessage, MidiFile, MidiTrack
except ImportError:
    print("mido missing")
    sys.exit(77)


def hexs(data):
    return "".join(" %02x" % b for b in data)


def meta_data(msg):
    """The stored data bytes of a meta message: its bytes after 0xFF, the
    type and the variable-length count."""
    raw = msg.bytes()
    pos = 2
    while raw[pos] & 0x80:
        pos += 1
    return raw[pos + 1:]


def dump(path):
    mid = MidiFile(path)
    out = ["header %d %d %d" % (mid.type, len(mid.tracks), mid.ticks_per_beat)]
    for i, track in enumerate(mid.tracks):
        out.append("trackstart %d" % i)
        tick = 0
        for msg in track:
            tick += msg.time
            head = "%d %d " % (i, tick)
            t = msg.type
            if msg.is_meta:
                out.append(head + "meta %02x%s" % (msg_type_byte(msg), hexs(meta_data(msg))))
            elif t == "sysex":
                out.append(head + "sysex" + hexs(msg.data))
            elif t in ("note_on", "note_off"):
                kind = "on" if t == "note_on" else "off"
                out.append(head + "%s %d %d %d" % (kind, msg.channel, msg.note, msg.velocity))
            elif t == "polytouch":
                out.append(head + "pressure %d %d %d" % (msg.channel, msg.note, msg.value))
            elif t == "control_change":
                out.append(head + "parameter %d %d %d" % (msg.channel, msg.control, msg.value))
            elif t == "program_change":
                out.append(head + "program %d %d" % (msg.channel, msg.program))
            elif t == "aftertouch":
                out.append(head + "chanpressure %d %d" % (msg.channel, msg.value))
            elif t == "pitchwheel":
                v = msg.pitch + 8192
                out.append(head + "pitchbend %d %d %d" % (msg.channel, v & 0x7F, v >> 7))
            else:
                out.append(head + "other " + t)
        out.append("trackend %d" % i)
    with open(path[:-4] + ".mido.txt", "w") as f:
        f.write("\n".join(out) + "\n")


def msg_type_byte(msg):
    return msg.bytes()[1]


def every_meta(track, long_text):
    """Every meta type mido writes, the channel prefix (0x20) left out."""
    track.append(MetaMessage("sequence_number", number=258))
    track.append(MetaMessage("text", text="plain text"))
    track.append(MetaMessage("copyright", text="(c) nobody"))
    track.append(MetaMessage("track_name", name="Lead \xe9"))
    track.append(MetaMessage("instrument_name", name="Flute"))
    track.append(MetaMessage("lyrics", text="la", time=10))
    track.append(MetaMessage("marker", text="Verse"))
    track.append(MetaMessage("cue_marker", text="cue"))
    track.append(MetaMessage("device_name", name="dev"))
    track.append(MetaMessage("midi_port", port=3))
    track.append(MetaMessage("set_tempo", tempo=428571))
    track.append(MetaMessage("smpte_offset", frame_rate=25, hours=1, minutes=2, seconds=3,
                             frames=4, sub_frames=5))
    track.append(MetaMessage("time_signature", numerator=7, denominator=8,
                             clocks_per_click=24, notated_32nd_notes_per_beat=8))
    track.append(MetaMessage("key_signature", key="Bbm"))
    track.append(MetaMessage("key_signature", key="F#"))
    track.append(MetaMessage("sequencer_specific", data=(0x41, 0x10, 0x7F)))
    track.append(mido.UnknownMetaMessage(type_byte=0x60, data=(1, 2, 3)))
    track.append(MetaMessage("text", text=long_text))


def every_channel_message(track, channel, rng):
    c = channel
    track.append(Message("program_change", channel=c, program=rng.randrange(128)))
    track.append(Message("control_change", channel=c, control=7, value=100))
    for k in range(24):
        note = rng.randrange(128)
        track.append(Message("note_on", channel=c, note=note, velocity=rng.randrange(1, 128),
                             time=rng.choice((0, 1, 127, 128, 16383, 16384))))
        # Running status: mido leaves out repeated status bytes.
        track.append(Message("control_change", channel=c, control=1, value=k))
        track.append(Message("control_change", channel=c, control=1, value=k + 1, time=3))
        if k % 2:
            track.append(Message("note_on", channel=c, note=note, velocity=0, time=rng.randrange(200)))
        else:
            track.append(Message("note_off", channel=c, note=note, velocity=rng.randrange(128),
                                 time=rng.randrange(200)))
    track.append(Message("polytouch", channel=c, note=60, value=33))
    track.append(Message("aftertouch", channel=c, value=44))
    track.append(Message("pitchwheel", channel=c, pitch=-8192))
    track.append(Message("pitchwheel", channel=c, pitch=8191, time=5))
    track.append(Message("pitchwheel", channel=c, pitch=0))
    track.append(Message("sysex", data=(0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00)))
    track.append(Message("sysex", data=()))


def make(folder):
    rng = random.Random(60)
    # Format 0, every message kind on two channels, every meta type.
    for division in (96, 120, 384, 480, 960):
        mid = MidiFile(type=0, ticks_per_beat=division)
        track = MidiTrack()
        mid.tracks.append(track)
        every_meta(track, "x" * 300)
        every_channel_message(track, 0, rng)
        every_channel_message(track, 9, rng)
        # A delta of four bytes, the largest the standard allows.
        track.append(Message("note_on", channel=3, note=64, velocity=90, time=0x0FFFFFFF))
        track.append(Message("note_off", channel=3, note=64, velocity=0, time=0x0FFFFFFF))
        mid.save(os.path.join(folder, "mido_f0_%d.mid" % division))
    # Format 1, sixteen channels over several tracks, a 20,000-byte text.
    for division in (96, 480, 960):
        mid = MidiFile(type=1, ticks_per_beat=division)
        conductor = MidiTrack()
        mid.tracks.append(conductor)
        every_meta(conductor, "".join(chr(rng.randrange(32, 256)) for _ in range(20000)))
        for t in range(4):
            track = MidiTrack()
            mid.tracks.append(track)
            track.append(MetaMessage("track_name", name="Track %d" % t))
            for c in range(t * 4, t * 4 + 4):
                every_channel_message(track, c, rng)
        mid.save(os.path.join(folder, "mido_f1_%d.mid" % division))


def main():
    folder = sys.argv[1]
    make(folder)
    for name in sorted(os.listdir(folder)):
        if name.endswith(".mid"):
            dump(os.path.join(folder, name))


main()

"""Decodes a file of 32-byte host MIDI records and prints one line per record.

Layout (little-endian): type int32, byte size int32, delta frames int32,
flags int32, note length int32, note offset int32, MIDI status uint8, data 1
uint8, data 2 uint8, bus uint8, detune int8, three bytes not read.
Each record's three MIDI bytes are parsed with mido; the line ends with the
channel across buses (bus * 16 + channel) and mido's view of the message.
"""
import struct
import sys

import mido

RECORD = struct.Struct("<iiiiiiBBBBb3x")


def main(path):
    data = open(path, "rb").read()
    if len(data) % RECORD.size != 0:
        print("bad size", len(data))
        return 1
    for start in range(0, len(data), RECORD.size):
        (kind, size, delta, flags, length, offset,
         status, data1, data2, bus, detune) = RECORD.unpack_from(data, start)
        message = mido.Message.from_bytes([status, data1, data2])
        channel = bus * 16 + getattr(message, "channel", 0)
        print(kind, size, delta, flags, length, offset, bus, detune,
              channel, message.type, message.bytes()[1], message.bytes()[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

#!/usr/bin/env python3
"""Strict Standard MIDI File reader (format 0/1/2), standard library only,
written from the file format: chunks "MThd" and "MTrk" with 32-bit
big-endian lengths, delta times as variable-length quantities (at most four
bytes), running status, channel, system-exclusive and meta events.

Usage: smf_dump.py FILE

Prints one line per item:
    header format=F tracks=N division=D
    track I length=L
    DELTA channel STATUS DATA...          (hex bytes; " running" appended
                                           when the status byte was omitted)
    DELTA meta TYPE len=N DATA...
    DELTA sysex F0|F7 len=N DATA...
Any departure from the format (a chunk that runs past the data, a track that
does not end with End of Track exactly at its declared end, a missing status,
a count of tracks that differs from the header, trailing bytes) prints
"error: ..." and exits with status 1.
"""
import sys


class Bad(Exception):
    pass


# Data bytes that follow each channel status (upper nibble).
DATA_BYTES = {0x8: 2, 0x9: 2, 0xA: 2, 0xB: 2, 0xC: 1, 0xD: 1, 0xE: 2}


def hexs(data):
    return " ".join("%02x" % b for b in data)


class Reader:
    def __init__(self, data, start, end):
        self.data, self.pos, self.end = data, start, end

    def byte(self):
        if self.pos >= self.end:
            raise Bad("event runs past the end of its chunk at %d" % self.pos)
        b = self.data[self.pos]
        self.pos += 1
        return b

    def take(self, n):
        if n > self.end - self.pos:
            raise Bad("length %d runs past the end of its chunk at %d" % (n, self.pos))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def varlen(self):
        value = 0
        for _ in range(4):
            b = self.byte()
            value = (value << 7) | (b & 0x7F)
            if not b & 0x80:
                return value
        raise Bad("variable-length quantity longer than four bytes at %d" % self.pos)


def read_track(data, start, end, out):
    r = Reader(data, start, end)
    status = None
    while True:
        if r.pos >= end:
            raise Bad("track ends without End of Track")
        delta = r.varlen()
        first = r.byte()
        if first < 0x80:
            if status is None:
                raise Bad("data byte without a status at %d" % (r.pos - 1))
            n = DATA_BYTES[status >> 4]
            body = bytes([first]) + r.take(n - 1)
            out.append("%d channel %02x %s running" % (delta, status, hexs(body)))
        elif first < 0xF0:
            status = first
            body = r.take(DATA_BYTES[first >> 4])
            for b in body:
                if b & 0x80:
                    raise Bad("data byte with bit 7 set at %d" % r.pos)
            out.append("%d channel %02x %s" % (delta, first, hexs(body)))
        elif first in (0xF0, 0xF7):
            n = r.varlen()
            body = r.take(n)
            out.append(("%d sysex %02x len=%d %s" % (delta, first, n, hexs(body))).rstrip())
        elif first == 0xFF:
            kind = r.byte()
            if kind & 0x80:
                raise Bad("meta type above 0x7f at %d" % r.pos)
            n = r.varlen()
            body = r.take(n)
            out.append(("%d meta %02x len=%d %s" % (delta, kind, n, hexs(body))).rstrip())
            if kind == 0x2F:
                if n != 0:
                    raise Bad("End of Track with data")
                if r.pos != end:
                    raise Bad("End of Track %d bytes before the chunk's end" % (end - r.pos))
                return
        else:
            raise Bad("byte %02x cannot begin an event" % first)


def dump(data):
    out = []
    if len(data) < 14 or data[0:4] != b"MThd":
        raise Bad("no header chunk")
    hlen = int.from_bytes(data[4:8], "big")
    if hlen < 6 or 8 + hlen > len(data):
        raise Bad("bad header length %d" % hlen)
    fmt = int.from_bytes(data[8:10], "big")
    ntracks = int.from_bytes(data[10:12], "big")
    division = int.from_bytes(data[12:14], "big")
    if fmt > 2:
        raise Bad("format %d" % fmt)
    out.append("header format=%d tracks=%d division=%d" % (fmt, ntracks, division))
    pos = 8 + hlen
    index = 0
    while pos < len(data):
        if len(data) - pos < 8:
            raise Bad("trailing %d bytes" % (len(data) - pos))
        kind = data[pos:pos + 4]
        length = int.from_bytes(data[pos + 4:pos + 8], "big")
        body = pos + 8
        if length > len(data) - body:
            raise Bad("chunk length %d runs past the data" % length)
        if kind != b"MTrk":
            raise Bad("unexpected chunk %r" % kind)
        out.append("track %d length=%d" % (index, length))
        read_track(data, body, body + length, out)
        index += 1
        pos = body + length
    if index != ntracks:
        raise Bad("header counts %d tracks, file has %d" % (ntracks, index))
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        lines = dump(data)
    except Bad as e:
        print("error: %s" % e)
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())

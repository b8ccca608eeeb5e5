#!/usr/bin/env python3
"""Times mido reading the reader benchmarks' 1 MB format-1 file (16 tracks of
notes and controllers under running status), to set beside
MidiImporterBench --benchmark_filter=BM_LoadMIDIFile1MB.

Usage: mido_load_1mb.py [FILE] [RUNS]
Without FILE the bytes are made here exactly as bench/BaseClasses/MIDIFiles/
SMF1MB.h makes them (set CANTIVO_SMF1MB_OUT when running the benchmark to
write its own copy and pass that instead). Prints the size, the best and the
median time of RUNS reads (default 5) from the page cache.
Exits with 77 when mido is not installed.
"""
import os
import statistics
import struct
import sys
import tempfile
import time

try:
    import mido
except ImportError:
    print("mido missing (python3-mido)")
    sys.exit(77)

STEPS = 4400


def track(channel, events):
    body = bytearray([0x00, 0xFF, 0x03, 0x05]) + b"Part" + bytes([ord("A") + channel])
    body += bytes([0x00, 0xC0 | channel, 5])
    for i in range(events):
        pitch = 36 + (i * 5 + channel) % 60
        body += bytes([0x00, 0x90 | channel, pitch, 90])
        body += bytes([0x10, 0xB0 | channel, 1, i & 0x7F])
        body += bytes([0x10, 1, (i + 1) & 0x7F])  # running status
        body += bytes([0x40, 0x90 | channel, pitch, 0])
    body += bytes([0x00, 0xFF, 0x2F, 0x00])
    return b"MTrk" + struct.pack(">I", len(body)) + bytes(body)


def file_bytes():
    out = b"MThd" + struct.pack(">IHHH", 6, 1, 16, 480)
    return out + b"".join(track(c, STEPS) for c in range(16))


def main():
    path = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] not in ("", "-") else None
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    folder = None
    if path is None:
        folder = tempfile.mkdtemp(prefix="cantivo-mido-")
        path = os.path.join(folder, "1mb.mid")
        with open(path, "wb") as f:
            f.write(file_bytes())
    try:
        with open(path, "rb") as f:
            f.read()  # into the page cache
        times = []
        for _ in range(runs):
            start = time.perf_counter()
            mid = mido.MidiFile(path)
            times.append(time.perf_counter() - start)
        notes = sum(1 for t in mid.tracks for m in t if m.type == "note_on" and m.velocity > 0)
        print("file %s: %d bytes, %d tracks, %d notes" % (path, os.path.getsize(path), len(mid.tracks), notes))
        print("mido: best %.1f ms, median %.1f ms over %d reads" % (min(times) * 1e3, statistics.median(times) * 1e3, runs))
    finally:
        if folder is not None:
            os.remove(path)
            os.rmdir(folder)


if __name__ == "__main__":
    main()

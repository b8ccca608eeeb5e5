#!/usr/bin/env python3
"""The scrollbar zoom hook of the Melody Editor panel, written from its
description, over a table of cases. Prints one line per case:

mode size position frameW K x b start end maxBeat -> beat x2 right

Modes as the scrollbar sends them: 0 the knob's end was dragged (the left
edge stays: anchor at the left), 1 its start was dragged (anchor at the
right), 2 a zoom to fit or back. Floats are computed in single precision
where the code uses floats.
"""
import math
import struct


def f32(v):
    return struct.unpack("f", struct.pack("f", v))[0]


def hook(mode, size, position, frame_w, k, x, b, start, end, max_beat):
    if not math.isfinite(size):
        return None  # nothing changes
    w = f32(frame_w - k)
    span = float(end - start) if end > start else 256.0
    anchor = 0.0
    if mode == 0:
        anchor = f32(x / b)
    elif mode == 1:
        anchor = f32((x + w - 6) / b)
    beat = f32((size - k - 6) / (span / 256.0))
    if not beat >= 1.0:
        beat = 1.0
    if beat > 1024.0:
        beat = 1024.0
    # The editor holds at most its own maximum beat width.
    beat = min(beat, float(max_beat))
    if mode == 0:
        nxt = f32(anchor * beat)
    elif mode == 1:
        nxt = f32(f32(anchor * beat) + 6 - w)
    else:
        nxt = f32(f32(size - k) * position)
    if not nxt >= 0.0:
        nxt = 0.0
    right = k + math.floor(f32(beat * span / 256.0) + 0.5) + 10
    return beat, nxt, right


CASES = [
    # mode, size, position, frameW, K, x, b, start, end, maxBeat
    (0, 2000.0, 0.0, 900.0, 72.0, 300.0, 40.0, 0, 4096, 800),
    (1, 2000.0, 0.0, 900.0, 72.0, 300.0, 40.0, 0, 4096, 800),
    (2, 2000.0, 0.25, 900.0, 72.0, 300.0, 40.0, 0, 4096, 800),
    (0, 640.0, 0.0, 900.0, 72.0, 0.0, 128.0, 0, 8192, 800),
    (1, 5000.0, 0.1, 1200.0, 72.0, 1500.0, 64.0, 0, 8192, 800),
    # A beat width of 0.5 points becomes 1.
    (0, 72.0 + 6 + 0.5 * 16, 0.0, 900.0, 72.0, 10.0, 20.0, 0, 4096, 800),
    # One of 2000 becomes 1024 (800 with the editor's own maximum).
    (2, 72.0 + 6 + 2000 * 16, 0.5, 900.0, 72.0, 10.0, 20.0, 0, 4096, 1024),
    (2, 72.0 + 6 + 2000 * 16, 0.5, 900.0, 72.0, 10.0, 20.0, 0, 4096, 800),
    # Sizes no bar should send: 0, negative, huge; a range of no length.
    (0, 0.0, 0.0, 900.0, 72.0, 100.0, 30.0, 0, 4096, 800),
    (1, -500.0, 0.0, 900.0, 72.0, 100.0, 30.0, 0, 4096, 800),
    (2, 1e9, 1.0, 900.0, 72.0, 100.0, 30.0, 0, 4096, 800),
    (2, 1000.0, 0.5, 900.0, 72.0, 100.0, 30.0, 512, 512, 800),
]

for c in CASES:
    r = hook(*c)
    if r is None:
        continue
    print(" ".join(repr(float(v)) for v in c), "->", " ".join(repr(float(v)) for v in r))

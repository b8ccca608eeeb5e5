#!/usr/bin/env python3
"""Reference for the preview timing: samples for ticks at a tempo and rate.

samples = (ticks x 15 x rate) / (tempo x 64): ticks x 15 is a 32-bit product,
the numerator a 64-bit integer converted to double, tempo x 64 computed in
single precision and converted to double, the quotient truncated. A tempo of
0 or less (or not a number) counts as 120, a rate of 0 or less as 48000.

Arguments: "ticks:tempo:rate" triples; prints one sample count per line.
"""
import math
import struct
import sys


def f32(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def wrap32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def samples(ticks, tempo, rate):
    tempo = f32(tempo)
    if math.isnan(tempo) or math.isinf(tempo) or tempo <= 0.0:
        tempo = 120.0
    if rate <= 0:
        rate = 48000
    numerator = wrap32(ticks * 15) * rate
    divisor = f32(tempo * 64.0)
    return int(float(numerator) / divisor)


def main():
    for arg in sys.argv[1:]:
        ticks, tempo, rate = arg.split(':')
        print(samples(int(ticks), float(tempo), int(rate)))


if __name__ == '__main__':
    main()

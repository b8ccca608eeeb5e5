#!/usr/bin/env python3
"""Independent reference for the tempo map's conversions between ticks (256
to the quarter note) and samples.

Usage: tempo_ref.py

For a fixed grid of two-stretch maps (first tempo from tick 0, second tempo
from tick L up to the song's end E) at several base rates and tempo
multipliers, prints one line per map:

    map T1 T2 L E B M R

(T1 and T2 as the hex bits of their single-precision values, R the effective
rate) followed by lines

    s TICK SAMPLE      the sample position of a tick
    b SAMPLE TICK      the tick at a sample position

Rules:
- effective rate R: M = 1 gives B; M > 1 gives B / M (integer division);
  M < 1 gives -(B * M).
- samples for a tick distance d: trunc(R*15*d / (T*64)), the product exact
  as an integer then converted to double, T*64 rounded to single precision.
- ticks for a sample distance s: trunc(s*64*T / (R*15) + 0.5) in double.
- sample positions: the first stretch starts at 0; each stretch's sample
  length is the samples for its tick length.
- a tick before the map extrapolates backward with the first stretch, after
  it forward with the last; a sample before the map gives tick 0, after it
  the last stretch's start plus the ticks from its sample start.
"""
import struct


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def trunc(x):
    return int(x)  # toward zero


def rate(base, mult):
    if mult == 1:
        return base
    if mult > 1:
        return base // mult
    return -(base * mult)


def samples(d, tempo, r):
    return trunc(float(r * 15 * d) / f32(tempo * 64.0))


def ticks(s, tempo, r):
    return trunc(float(s) * 64.0 * tempo / (float(r) * 15.0) + 0.5)


def build(t1, t2, split, end, r):
    # entries: start, length, tempo, sample start, sample length
    entries = []
    running = 0
    for start, length, tempo in ((0, split, t1), (split, end - split, t2)):
        n = samples(length, tempo, r)
        entries.append((start, length, tempo, running, n))
        running += n
    return entries


def sample_at(entries, tick, r):
    for start, length, tempo, ss, sl in entries:
        if start <= tick < start + length:
            return ss + samples(tick - start, tempo, r)
    first = entries[0]
    if tick < first[0]:
        return first[3] - samples(first[0] - tick, first[2], r)
    last = entries[-1]
    return last[3] + last[4] + samples(tick - (last[0] + last[1]), last[2], r)


def beat_at(entries, sample, r):
    for start, length, tempo, ss, sl in entries:
        if ss <= sample < ss + sl:
            return start + ticks(sample - ss, tempo, r)
    last = entries[-1]
    if sample >= last[3] + last[4]:
        return last[0] + ticks(sample - last[3], last[2], r)
    return 0


def main():
    tempos = [120.0, 90.0, 60.5, 133.33, 7.77, 240.0, 33.333333, 299.99]
    bases = [48000, 44100, 96000, 22050, 1000000, 192000]
    mults = [1, 2, 3, 7, -2, -3]
    splits = [(1536, 100000), (1, 77777), (12345, 1 << 22)]
    out = []
    case = 0
    for base in bases:
        for mult in mults:
            for i, t1 in enumerate(tempos):
                t1 = f32(t1)
                t2 = f32(tempos[(i + 3 + case) % len(tempos)])
                if t2 == t1:  # equal tempos would make one stretch
                    t2 = f32(tempos[(i + 4 + case) % len(tempos)])
                split, end = splits[case % len(splits)]
                case += 1
                r = rate(base, mult)
                entries = build(t1, t2, split, end, r)
                out.append('map %08x %08x %d %d %d %d %d' %
                           (f32_bits(t1), f32_bits(t2), split, end, base, mult, r))
                tick_set = [0, 1, 2, 255, 256, 1000, 1023, split - 1, split, split + 7,
                            end - 1, end, end + 1000, -1, -300, 1 << 20, 2147483000]
                for tick in tick_set:
                    out.append('s %d %d' % (tick, sample_at(entries, tick, r)))
                sample_set = [0, 1, 46, 47, 93, 94, 23999, 24000, 10 ** 9, -5]
                for start, length, tempo, ss, sl in entries:
                    sample_set += [ss - 1, ss, ss + 1, ss + sl - 1, ss + sl, ss + sl // 3]
                for sample in sample_set:
                    out.append('b %d %d' % (sample, beat_at(entries, sample, r)))
    print('\n'.join(out))


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Where a host-synchronised song's notes land in the host's blocks.

The song plays from sample 0 in blocks of FRAMES frames. A note's sample is
the tempo map's SampleAt of its tick; it plays in block sample // FRAMES at
delta frames sample % FRAMES. A note-on record carries the note's length in
samples: SampleAt(end tick) - SampleAt(start tick).

Tempo map: stretches of constant tempo, each from its start tick to the next
one's (the last to the song's end). Samples for a tick distance d at tempo T
and rate R: trunc(R x 15 x d / (T x 64)), R x 15 x d an exact integer
converted to double, T x 64 in single precision converted to double. A
stretch's first sample is the sum of the whole stretches before it.

Arguments: RATE FRAMES STRETCHES NOTES
  STRETCHES  start:tempo,start:tempo,... (the first starts at 0)
  NOTES      start:length:key,...
Prints one line per event, sorted: "on|off BLOCK DELTA KEY LENGTH".
"""
import struct
import sys


def f32(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def samples_for(ticks, tempo, rate):
    numerator = float(rate * 15 * ticks)
    divisor = float(f32(f32(tempo) * 64.0))
    quotient = numerator / divisor
    return int(quotient)  # toward zero


class TempoMap:
    def __init__(self, stretches, rate):
        self.rate = rate
        self.entries = []  # (start, length or None, tempo, sample start)
        total = 0
        for i, (start, tempo) in enumerate(stretches):
            if i + 1 < len(stretches):
                length = stretches[i + 1][0] - start
            else:
                length = None
            self.entries.append((start, length, tempo, total))
            if length is not None:
                total += samples_for(length, tempo, rate)

    def sample_at(self, tick):
        for start, length, tempo, first in self.entries:
            if length is None or start <= tick < start + length:
                return first + samples_for(tick - start, tempo, self.rate)
        raise ValueError(tick)


def main():
    rate = int(sys.argv[1])
    frames = int(sys.argv[2])
    stretches = [tuple(float(v) if i else int(v) for i, v in enumerate(s.split(':')))
                 for s in sys.argv[3].split(',')]
    tempo_map = TempoMap(stretches, rate)
    lines = []
    for note in sys.argv[4].split(','):
        start, length, key = (int(v) for v in note.split(':'))
        on = tempo_map.sample_at(start)
        off = tempo_map.sample_at(start + length)
        lines.append(('on', on // frames, on % frames, key, off - on))
        lines.append(('off', off // frames, off % frames, key, 0))
    lines.sort(key=lambda l: (l[1], l[2], l[0] == 'on', l[3]))
    for kind, block, delta, key, length in lines:
        print(f'{kind} {block} {delta} {key} {length}')


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""What a song player outside plug-in mode queues on the sequencer.

Positions are microseconds: the tempo map runs at a rate of 1,000,000. The
player renders slices of 500,000 us; the first at its start, each further
one when the test delivers a slice event. Times printed are microseconds
after the run's origin.

Tempo map: stretches of constant tempo from their start tick to the next
one's, the last to the song's end E (and on past it). Samples for a tick
distance d at tempo T and rate R: trunc(R*15*d / (T*64)), R*15*d an exact
integer converted to double, T*64 in single precision. Ticks for a sample
distance s: trunc(s*64*T / (R*15) + 0.5) in double; a sample before the map
gives tick 0.

A slice (a, b), a run from the slice start a with length b:
  P = a - origin + start sample
  P at or after the stop sample: with loop, restart at a and P again; else
    the stop event at a (marker 0), nothing more.
  E = P + b at or before the stop sample: render (P, b, a).
  else R = stop sample - P:
    R > 31: render (P, R, a); with loop, when E - stop > 31 restart at a + R
      and render (start sample, b - R, a + R), else restart at a + b;
      without loop the stop at a + R + 1 (marker 0xFF).
    R <= 31 without loop: the stop at a + R + 1.
    R <= 31 with loop: restart at a, render (start sample, b, a).
Once the stop is queued the run queues nothing more; a slice event follows
every slice rendered: at origin + 400000 after the first, else at the slice
start + 1.
Render (P, L, T): when the window is unset or P lies outside
[window start, window end): the window's events are the note events with a
tick in [BeatAt(P), end), end = BeatAt(P + L) + 3 or the stop tick when that
is below it (both limited by the song's end), each at the time
T + SampleAt(tick) - P; window = [P, P + L). An event is queued when its
time lies in [T, T + L).
Restart at t: controller 123 at t, the timeline event at t - 1 carrying the
start tick so far; start tick = loop start, start sample = its sample,
window unset, origin = t.

Arguments: STRETCHES NOTES SONGEND START LOOPSTART STOP LOOP SLICES
  STRETCHES  start:tempo,...   NOTES start:length:key,...
Prints the queued events sorted, one a line:
  on|off TIME KEY, cc123 TIME, timeline TIME TICK, slice TIME, stop TIME MARKER,
and "# CASE TIME" lines for the end cases met (short-stop, short-loop,
overshoot-loop, long-loop, long-stop, at-stop).
"""
import struct
import sys

RATE = 1000000
SLICE = 500000
LEAD = 100000
SLACK = 31


def f32(value):
    return struct.unpack('<f', struct.pack('<f', value))[0]


def samples_for(ticks, tempo):
    return int(float(RATE * 15 * ticks) / f32(f32(tempo) * 64.0))


def ticks_for(samples, tempo):
    return int(float(samples) * 64.0 * f32(tempo) / (float(RATE) * 15.0) + 0.5)


class TempoMap:
    def __init__(self, stretches, end):
        self.entries = []  # start, length, tempo, sample start, sample length
        total = 0
        for i, (start, tempo) in enumerate(stretches):
            stop = stretches[i + 1][0] if i + 1 < len(stretches) else end
            n = samples_for(stop - start, tempo)
            self.entries.append((start, stop - start, tempo, total, n))
            total += n

    def sample_at(self, tick):
        for start, length, tempo, first, n in self.entries:
            if start <= tick < start + length:
                return first + samples_for(tick - start, tempo)
        last = self.entries[-1]
        if tick < self.entries[0][0]:
            return -samples_for(-tick, self.entries[0][2])
        return last[3] + last[4] + samples_for(tick - last[0] - last[1], last[2])

    def beat_at(self, sample):
        for start, length, tempo, first, n in self.entries:
            if first <= sample < first + n:
                return start + ticks_for(sample - first, tempo)
        last = self.entries[-1]
        if sample >= last[3] + last[4]:
            return last[0] + ticks_for(sample - last[3], last[2])
        return 0


class Player:
    def __init__(self, tmap, notes, song_end, start, loop_start, stop, loop):
        self.map = tmap
        self.notes = notes
        self.song_end = song_end
        self.start_tick = start
        self.loop_start = loop_start
        self.stop_tick = stop
        self.loop = loop
        self.origin = 0
        self.start_sample = tmap.sample_at(start)
        self.stop_sample = tmap.sample_at(stop if stop >= 0 else song_end)
        self.window = None  # (start, end)
        self.events = []  # (time, key, on) of the current window
        self.queue = []
        self.notes_out = []
        self.stop_queued = False

    def stop_at(self, t, marker):
        if not self.stop_queued:
            self.queue.append('stop %d %d' % (t, marker))
            self.stop_queued = True

    def restart(self, t):
        self.queue.append('cc123 %d' % t)
        self.queue.append('timeline %d %d' % (t - 1, self.start_tick))
        self.start_tick = self.loop_start
        self.start_sample = self.map.sample_at(self.loop_start)
        self.window = None
        self.origin = t

    def render(self, p, length, t):
        if length <= 0:
            return
        if self.window is None or p < self.window[0] or p + length >= self.window[1]:
            first = self.map.beat_at(p)
            end = self.map.beat_at(p + length) + 3
            if 0 <= self.stop_tick < end:
                end = self.stop_tick
            first = min(first, self.song_end)
            end = min(end, self.song_end + 1)
            self.window = (p, p + length)
            self.events = []
            for start, n, key in self.notes:
                for tick, on in ((start, True), (start + n, False)):
                    if first <= tick < end:
                        self.events.append((t + self.map.sample_at(tick) - p, key, on))
        for time, key, on in self.events:
            if t <= time < t + length:
                self.queue.append('%s %d %d' % ('on' if on else 'off', time, key))

    def slice(self, a, b):
        if self.stop_queued:
            return
        p = a - self.origin + self.start_sample
        if p >= self.stop_sample:
            if not self.loop:
                self.queue.append('# at-stop %d' % a)
                self.stop_at(a, 0)
                return
            self.restart(a)
            p = a - self.origin + self.start_sample
        e = p + b
        if e <= self.stop_sample:
            self.render(p, b, a)
            return
        r = self.stop_sample - p
        if r > SLACK:
            self.render(p, r, a)
            if not self.loop:
                self.queue.append('# long-stop %d' % a)
                self.stop_at(a + r + 1, 0xFF)
            elif e - self.stop_sample > SLACK:
                self.queue.append('# long-loop %d' % a)
                self.restart(a + r)
                self.render(self.start_sample, b - r, a + r)
            else:
                self.queue.append('# overshoot-loop %d' % a)
                self.restart(a + b)
        elif not self.loop:
            self.queue.append('# short-stop %d' % a)
            self.stop_at(a + r + 1, 0xFF)
        else:
            self.queue.append('# short-loop %d' % a)
            self.restart(a)
            self.render(self.start_sample, b, a)

    def run(self, slices):
        next_time = 0
        self.slice(next_time, SLICE)
        if not self.stop_queued:
            self.queue.append('slice %d' % (SLICE - LEAD))
        next_time += SLICE
        for _ in range(slices - 1):
            if self.stop_queued:
                break
            self.slice(next_time, SLICE)
            if not self.stop_queued:
                self.queue.append('slice %d' % (next_time + 1))
            next_time += SLICE


def main():
    stretches = [(int(s.split(':')[0]), float(s.split(':')[1])) for s in sys.argv[1].split(',')]
    notes = [tuple(int(v) for v in n.split(':')) for n in sys.argv[2].split(',')]
    song_end, start, loop_start, stop, loop, slices = (int(v) for v in sys.argv[3:9])
    player = Player(TempoMap(stretches, song_end), notes, song_end, start, loop_start, stop,
                    loop != 0)
    player.run(slices)
    print('\n'.join(sorted(player.queue)))


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Reference for the audio clip's filters and down-samplers, written from the
algorithms' own description: single-precision steps are rounded to float32
after every operation, double-precision ones run in Python floats.

usage: clip_filters.py OPERATION CHANNELS RATE IN.raw OUT.raw [ARGS...]
IN and OUT hold little-endian float32 samples, interleaved. The operation runs
over IN as one call per block: BLOCKS=n in ARGS splits IN into n equal blocks
fed in turn through the same filter state (and history).
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def by_channel(samples, channels, step):
    frames = len(samples) // channels
    for c in range(channels):
        for f in range(frames):
            i = f * channels + c
            samples[i] = step(samples[i])


class Bandpass:
    def __init__(self, rate, lo, hi):
        pi = f32(3.1415927)
        nyq = f32(rate * f32(0.5))
        u1, u2 = f32(lo / nyq), f32(hi / nyq)
        w = f32(pi * f32(u1 + u2))
        beta = f32(pi * f32(u2 - u1))
        s, c = f32(math.sin(w)), f32(math.cos(w))
        alpha = f32(f32(math.sinh(f32(f32(beta * f32(0.34657359)) / s))) * s)
        n = f32(1.0 + alpha)
        self.b = (f32(alpha / n), 0.0, f32(-alpha / n))
        self.a1 = f32(f32(f32(-2.0) * c) / n)
        self.a2 = f32(f32(1.0 - alpha) / n)
        self.x1 = self.x2 = self.y1 = self.y2 = 0.0

    def step(self, x):
        b0, b1, b2 = self.b
        y = f32(f32(f32(b0 * x) + f32(b1 * self.x1)) + f32(b2 * self.x2))
        y = f32(y - f32(self.a1 * self.y1))
        y = f32(y - f32(self.a2 * self.y2))
        self.x2, self.x1, self.y2, self.y1 = self.x1, x, self.y1, y
        return y


class OnePole:
    def __init__(self, rate, cutoff, high):
        tau = f32(1.0 / f32(cutoff * f32(6.2831855)))
        dt = f32(1.0 / rate)
        self.alpha = f32(tau / f32(dt + tau)) if high else f32(dt / f32(tau + dt))
        self.high = high
        self.x = self.y = 0.0

    def step(self, x):
        if self.high:
            self.y = f32(f32(f32(self.y + x) - self.x) * self.alpha)
            self.x = x
        else:
            self.y = f32(f32(self.alpha * x) + f32(f32(1.0 - self.alpha) * self.y))
        return self.y


TWO_PI_F = 6.2831854820251465


class Biquad:
    def __init__(self, kind, rate, f1, f2=0.0):
        if kind == 'bp':
            w1 = f1 * TWO_PI_F / rate
            w2 = f2 * TWO_PI_F / rate
            k = math.sin((w2 - w1) * 0.5) / math.cos((w1 + w2) * 0.5)
            s, c = math.sin(w2), math.cos(w2)
            self.b = (0.5 * s / (1 + k), 0.0, -0.5 * s / (1 + k))
            self.a1 = -2 * c / ((1 + k) * (1 + k))
            self.a2 = (1 - k) / ((1 + k) * (1 + k))
        else:
            w = f1 * TWO_PI_F / rate
            s, c = math.sin(w), math.cos(w)
            alpha = s / 1.4142135623730951
            n = 1 + alpha
            if kind == 'lp':
                b0 = 0.5 * (1 - c) / n
                self.b = (b0, (1 - c) / n, b0)
            else:
                b0 = 0.5 * (1 + c) / n
                self.b = (b0, -(1 + c) / n, b0)
            self.a1 = -2 * c / n
            self.a2 = (1 - alpha) / n
        self.x1 = self.x2 = self.y1 = self.y2 = 0.0

    def step(self, x):
        b0, b1, b2 = self.b
        y = (((b0 * x + b1 * self.x1) + b2 * self.x2) - self.a1 * self.y1) - self.a2 * self.y2
        self.x2, self.x1, self.y2, self.y1 = self.x1, x, self.y1, y
        return f32(y)


def design_fir(order, cutoff, rate):
    fc = 2 * cutoff / rate
    m = order // 2
    h = []
    for i in range(order + 1):
        if i == m:
            v = fc
        else:
            d = (i - m) * 3.141592653589793
            v = math.sin(fc * d) / d
        w = 0.54 - 0.46 * math.cos(i * 6.283185307179586 / order)
        h.append(w * v)
    total = 0.0
    for v in h:
        total += v
    return [v / total for v in h]


class FIR:
    def __init__(self, rate, cutoff, order):
        self.h = design_fir(order, cutoff, rate)
        self.line = [0.0] * (order + 1)

    def block(self, samples, channels):
        if channels != 1:
            return
        for i, x in enumerate(samples):
            self.line = [x] + self.line[:-1]
            acc = 0.0
            for hj, v in zip(self.h, self.line):
                acc = f32(acc + hj * v)
            samples[i] = acc


K2 = [f32(v) for v in (0.1, 0.25, 0.3, 0.25, 0.1)]
K4 = [f32(v) for v in (0.05, 0.15, 0.2, 0.2, 0.2, 0.15, 0.05)]


def backward(kernel, v, s, ch):
    acc = 0.0
    for j, k in enumerate(kernel):
        p = f32(v(s - j * ch) * k)
        acc = p if j == 0 else f32(acc + p)
    return acc


class InPlace:
    """DownSampleBy2InPlace / By4InPlace (and MakeMono) with the history."""

    def __init__(self, factor, mono):
        self.kernel = K2 if factor == 2 else K4
        self.factor = factor
        self.mono = mono
        self.history = [0.0] * 64

    def block(self, buf, ch):
        frames = len(buf) // ch

        def v(i):
            if i >= 0:
                return buf[i]
            return self.history[64 + i] if i >= -64 else 0.0

        outc = 1 if self.mono else ch
        k = 0
        while self.factor * k < frames:
            for c in range(outc):
                s = self.factor * k * ch + c
                buf[k * outc + c] = backward(self.kernel, v, s, ch)
            k += 1
        n = frames * ch
        self.history = [buf[n - 64 + j] if n - 64 + j >= 0 else 0.0 for j in range(64)]
        return buf[:(frames // self.factor) * outc]


def down_filter(buf, ch):
    src = list(buf)
    return [backward(K4, lambda i: src[i] if i >= 0 else 0.0, s, ch) for s in range(len(buf))]


def forward(buf, ch, factor):
    kernel = K2 if factor == 2 else K4
    frames = len(buf) // ch
    out = [0.0] * ((frames // factor) * ch)
    k = 0
    while factor * k <= frames - len(kernel):
        for c in range(ch):
            acc = 0.0
            for j, w in enumerate(kernel):
                p = f32(buf[(factor * k + j) * ch + c] * w)
                acc = p if j == 0 else f32(acc + p)
            out[k * ch + c] = acc
        k += 1
    return out


def average(buf, ch, count):
    out = []
    for i in range(len(buf)):
        acc = 0.0
        for t in range(count):
            at = i - t * ch
            if at < 0:
                break
            acc = f32(acc + buf[at])
        out.append(f32(acc / count))
    return out


def main():
    op, ch, rate, src, dst = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], sys.argv[5]
    args = sys.argv[6:]
    blocks = 1
    nums = []
    for a in args:
        if a.startswith('BLOCKS='):
            blocks = int(a[7:])
        else:
            nums.append(float(a))
    data = open(src, 'rb').read()
    samples = list(struct.unpack('<%df' % (len(data) // 4), data))
    per = len(samples) // blocks
    out = []
    if op in ('bandpass', 'lowpass', 'highpass', 'iirlp', 'iirhp', 'iirbp'):
        cascade = op.startswith('iir') and nums[-1] != 0
        if op == 'bandpass':
            filters = [Bandpass(rate, nums[0], nums[1])]
        elif op in ('lowpass', 'highpass'):
            filters = [OnePole(rate, nums[0], op == 'highpass')]
        else:
            kind = op[3:]
            make = (lambda: Biquad(kind, rate, nums[0], nums[1])) if kind == 'bp' \
                else (lambda: Biquad(kind, rate, nums[0]))
            filters = [make(), make()] if cascade else [make()]
        for b in range(blocks):
            block = samples[b * per:(b + 1) * per]
            for flt in filters:
                by_channel(block, ch, flt.step)
            out += block
    elif op == 'fir':
        flt = FIR(rate, nums[0], int(nums[1]))
        for b in range(blocks):
            block = samples[b * per:(b + 1) * per]
            flt.block(block, ch)
            out += block
    elif op in ('by2inplace', 'by4inplace', 'by2mono', 'by4mono'):
        state = InPlace(2 if '2' in op else 4, op.endswith('mono'))
        for b in range(blocks):
            out += state.block(samples[b * per:(b + 1) * per], ch)
    elif op == 'downfilter':
        out = down_filter(samples, ch)
    elif op in ('by2', 'by4'):
        out = forward(samples, ch, 2 if op == 'by2' else 4)
    elif op == 'average':
        out = average(samples, ch, int(nums[0]))
    else:
        sys.exit('unknown operation ' + op)
    open(dst, 'wb').write(struct.pack('<%df' % len(out), *out))


if __name__ == '__main__':
    main()

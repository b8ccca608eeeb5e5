#!/usr/bin/env python3
"""Independent reference for the host parameter list of the plug-in.

Usage: midi_cc_params.py [--generic] TABLE

TABLE holds one line per parameter, "id<TAB>unit<TAB>title<TAB>default".
The expected list is built here from the rules of the host MIDI-controller
parameters: the bypass (0x10000, "Bypass"), then for each MIDI channel c
(0..15) and usable index u (0..N+1) the parameter 0x10002 + c*(N+2) + u in
unit c + 1, titled from the controller-name table, then channel aftertouch
and pitch bend (default 0.5). With --generic every controller is named
"CC <n>" (the test table of the framework's own tests).
Exits 0 when the file matches line for line, 1 with the first difference.
"""
import sys

BYPASS_ID = 0x10000
FIRST_ID = 0x10002
CHANNELS = 16

# The controllers offered to the host: 1..5 and 7..95.
USABLE = [1, 2, 3, 4, 5] + list(range(7, 96))


def controller_names():
    names = {
        0: "#CC 0: Bank Select (MSB)",
        1: "CC 1: Modulation",
        2: "CC 2: Breath controller",
        3: "CC 3: (Undefined)",
        4: "CC 4: Foot Pedal",
        5: "CC 5: Portamento Time",
        6: "#CC 6: Data Entry",
        7: "CC 7: Volume",
        8: "CC 8: Balance",
        9: "CC 9: (Undefined)",
        10: "CC 10: Pan position",
        11: "CC 11: Expression",
        12: "CC 12: Effect Control 1",
        13: "CC 13: Effect Control 2",
        14: "CC 14: (Undefined)",
        15: "CC 15: (Undefined)",
        16: "CC 16: General Purpose Controller #1",
        17: "CC 17: General Purpose Controller #2",
        18: "CC 18: General Purpose Controller #3",
        19: "CC 19: General Purpose Controller #4",
        64: "CC 64: Hold Pedal On/Off",
        65: "CC 65: Portamento On/Off",
        66: "CC 66: Sustenuto Pedal On/Off",
        67: "CC 67: Soft Pedal On/Off",
        68: "CC 68: Legato Pedal On/Off",
        69: "CC 69: Hold 2 Pedal On/Off",
        80: "CC 80: General Purpose Controller #5",
        81: "CC 81: General Purpose Controller #6",
        82: "CC 82: General Purpose Controller #7",
        83: "CC 83: General Purpose Controller #8",
        84: "CC 84: Portamento Control",
        91: "CC 91: Reverb Level",
        92: "CC 92: Tremolo Level",
        93: "CC 93: Chorus Level",
        94: "CC 94: Celeste Level or Detune",
        95: "CC 95: Phaser Level",
        96: "#Data Button Increment",
        97: "#Data Button Decrement",
        98: "#Non-registered Parameter (LSB)",
        99: "#Non-registered Parameter (MSB)",
        100: "#Registered Parameter (LSB)",
        101: "#Registered Parameter (MSB)",
        120: "#CC 120: All Sound Off",
        121: "#CC 121: All Controllers Off",
        122: "#CC 122: Local Keyboard On/Off",
        123: "#CC 123: All Notes Off",
        124: "#CC 124: Omni Mode Off",
        125: "#CC 125: Omni Mode On",
        126: "#CC 126: Mono Operation",
        127: "#CC 127: Poly Operation",
    }
    for n in range(20, 32):
        names[n] = "CC %d: (Undefined)" % n
    for n in range(32, 64):
        names[n] = "CC %d: LSB of CC %d" % (n, n - 32)
    for n in range(70, 80):
        names[n] = "CC %d: MPE Dimensions %d" % (n, n - 69)
    for n in range(85, 91):
        names[n] = "CC %d: Undefined" % n
    for n in range(102, 120):
        names[n] = "#CC %d: Undefined" % n
    assert sorted(names) == list(range(128))
    # The "#" mark and the usable list agree.
    assert [n for n in range(128) if not names[n].startswith("#")] == USABLE
    return names


def expected(generic):
    names = controller_names()
    if generic:
        names = {n: "CC %d" % n for n in range(128)}
    n_usable = len(USABLE)
    rows = [(BYPASS_ID, 0, "Bypass", 0.0)]
    for c in range(CHANNELS):
        for u in range(n_usable + 2):
            pid = FIRST_ID + c * (n_usable + 2) + u
            if u < n_usable:
                title = "Ch %d %s" % (c + 1, names[USABLE[u]])
                default = 0.0
            elif u == n_usable:
                title = "Ch %d Channel Aftertouch" % (c + 1)
                default = 0.0
            else:
                title = "Ch %d Pitch Bend" % (c + 1)
                default = 0.5
            rows.append((pid, c + 1, title, default))
    return rows


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            fields = line.split("\t")
            if len(fields) != 4:
                raise ValueError("line %d: %d fields: %r" % (number, len(fields), line))
            rows.append((int(fields[0]), int(fields[1]), fields[2], float(fields[3])))
    return rows


def main(argv):
    generic = "--generic" in argv
    paths = [a for a in argv if not a.startswith("--")]
    if len(paths) != 1:
        print(__doc__)
        return 2
    want = expected(generic)
    try:
        got = read_table(paths[0])
    except (OSError, ValueError) as e:
        print("cannot read table:", e)
        return 1
    for i, (w, g) in enumerate(zip(want, got)):
        if w != g:
            print("line %d differs: want %r got %r" % (i + 1, w, g))
            return 1
    if len(want) != len(got):
        print("count differs: want %d got %d" % (len(want), len(got)))
        return 1
    print("OK %d parameters" % len(got))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

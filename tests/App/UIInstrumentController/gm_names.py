#!/usr/bin/env python3
"""Prints the 128 General MIDI program labels of the instrument menu,
"%03d: %s" per line, program 1 first, spelled as the editor spells them."""

NAMES = """Acoustic Piano|Bright Piano|Electric Grand Piano|Honky-tonk Piano|Electric Piano 1|Electric Piano 2
Harpsichord|Clavi|Celesta|Glockenspiel|Music Box|Vibraphone|Marimba|Xylophone|Tubular Bell|Dulcimer
Drawbar Organ|Percussive Organ|Rock Organ|Church organ|Reed organ|Accordion|Harmonica|Tango Accordion
Nylon Guitar|Steel Guitar|Jazz Guitar|Clean Guitar|Muted Guitar|Overdriven Guitar|Distortion Guitar
Guitar harmonics|Acoustic Bass|Electric Bass (finger)|Electric Bass (pick)|Fretless Bass|Slap Bass 1
Slap Bass 2|Synth Bass 1|Synth Bass 2|Violin|Viola|Cello|Double bass|Tremolo Strings|Pizzicato Strings
Orchestral Harp|Timpani|String Ensemble 1|String Ensemble 2|Synth Strings 1|Synth Strings 2|Voice Aahs
Voice Oohs|Synth Voice|Orchestra Hit|Trumpet|Trombone|Tuba|Muted Trumpet|French horn|Brass Section
Synth Brass 1|Synth Brass 2|Soprano Sax|Alto Sax|Tenor Sax|Baritone Sax|Oboe|English Horn|Bassoon
Clarinet|Piccolo|Flute|Recorder|Pan Flute|Blown Bottle|Shakuhachi|Whistle|Ocarina|Lead 1 (square)
Lead 2 (sawtooth)|Lead 3 (calliope)|Lead 4 (chiff)|Lead 5 (charang)|Lead 6 (voice)|Lead 7 (fifths)
Lead 8 (bass + lead)|Pad 1 (new age)|Pad 2 (warm)|Pad 3 (polysynth)|Pad 4 (choir)|Pad 5 (bowed)
Pad 6 (metallic)|Pad 7 (halo)|Pad 8 (sweep)|FX 1 (rain)|FX 2 (soundtrack)|FX 3 (crystal)
FX 4 (atmosphere)|FX 5 (brightness)|FX 6 (goblins)|FX 7 (echoes)|FX 8 (sci-fi)|Sitar|Banjo|Shamisen
Koto|Kalimba|Bagpipe|Fiddle|Shanai|Tinkle Bell|Agogo Bells|Steel Drums|Woodblock|Taiko Drum
Melodic Tom|Synth Drum|Reverse Cymbal|Guitar Fret Noise|Breath Noise|Seashore|Bird Tweet
Telephone Ring|Helicopter|Applause|Gunshot"""

names = [n for line in NAMES.splitlines() for n in line.split("|")]
assert len(names) == 128, len(names)
for program, name in enumerate(names, 1):
    print("%03d: %s" % (program, name))

#!/usr/bin/env python3
"""Reads a tablature part back from a MusicXML file (first argument) or a
MuseScore 3 score file (.mscx, recognised by its name). Prints one line
"string N" per open string, lowest first, and one line
"note PITCH FRET STRING" per sounding note (a MusicXML note tied from the
measure before is its note's continuation and left out); FRET and STRING are
-1 when the note has none. MusicXML strings count from 1 at the highest string, .mscx
strings from 0 at the highest."""
import sys
import xml.etree.ElementTree as ET

STEPS = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}


def number(element, name, default=-1):
    child = element.find(name)
    return int(child.text.strip()) if child is not None and child.text else default


def musicxml(root):
    tunings = root.findall('.//staff-details/staff-tuning')
    for t in sorted(tunings, key=lambda t: int(t.get('line'))):
        step = t.find('tuning-step').text.strip()
        print('string %d' % ((number(t, 'tuning-octave') + 1) * 12 + STEPS[step] + number(t, 'tuning-alter', 0)))
    for note in root.iter('note'):
        pitch = note.find('pitch')
        if pitch is None or note.find("tie[@type='stop']") is not None:
            continue
        midi = (number(pitch, 'octave') + 1) * 12 + STEPS[pitch.find('step').text.strip()] + number(pitch, 'alter', 0)
        technical = note.find('notations/technical')
        fret = number(technical, 'fret') if technical is not None else -1
        string = number(technical, 'string') if technical is not None else -1
        print('note %d %d %d' % (midi, fret, string))


def mscx(root):
    data = root.find('.//StringData')
    if data is not None:
        for string in data.findall('string'):
            print('string %s' % string.text.strip())
    for note in root.iter('Note'):
        print('note %d %d %d' % (number(note, 'pitch'), number(note, 'fret'), number(note, 'string')))


def main():
    root = ET.parse(sys.argv[1]).getroot()
    (mscx if sys.argv[1].endswith('.mscx') else musicxml)(root)


if __name__ == '__main__':
    main()

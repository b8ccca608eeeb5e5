#!/usr/bin/env node
// Prints, for each requested chord symbol or scale name, what the outside
// library `tonal` makes of it, as one JSON object per line:
//   {"kind":"chord","request":"Am7/G","empty":false,"tonic":"A","tonicPc":9,
//    "bass":"G","bassPc":7,"name":"A minor seventh over G",
//    "notes":["G","A","C","E"],"pcs":[7,9,0,4]}
// "notes" are tonal's spellings in its own order (a slash bass first), "pcs"
// their pitch classes (C = 0); a missing tonic or bass has the pitch class
// -1. Unknown requests give "empty":true and no notes. The first line names
// the library's version: {"kind":"library","version":"6.5.1"}. The chord and scale table lives in TonalCrossCheckTest.cpp, which
// passes it as arguments: chord <symbol> | scale <"tonic name">, repeated.
// The kind "detect" takes comma-separated note names (lowest first) and
// describes the first chord Chord.detect names for them, with "request" the
// notes and "answers" all of Chord.detect's names.
// The kind "allowed" takes "<chord symbol>;<scale>;<allowed-notes text>" (say
// "C7;C major;#1,#3+II,B+1oct") and gives, as "midi", the pitch of each entry
// of the text on that chord and scale, null where it has none: chord notes
// stacked up from the chord's root in octave 4 (#-1 the highest of them, a
// missing bracketed note taken an octave up), scale degrees up from the
// scale's tonic in octave 4, the bass (the slash bass, else the root) in
// octave 4; then octaves, scale steps and semitones. "entries" are the
// entries' texts.
"use strict";
const { Chord, Scale, Note } = require("tonal");
const { version } = require("tonal/package.json");

function pitchClass(name) {
  const pc = name ? Note.chroma(name) : undefined;
  return pc === undefined ? -1 : pc;
}

function entry(kind, request, info) {
  const notes = info.empty ? [] : info.notes;
  return {
    kind,
    request,
    empty: Boolean(info.empty),
    tonic: info.tonic || "",
    tonicPc: pitchClass(info.tonic),
    bass: kind === "chord" ? info.bass || "" : "",
    bassPc: kind === "chord" ? pitchClass(info.bass) : -1,
    name: info.name || "",
    notes,
    pcs: notes.map((n) => Note.chroma(n)),
  };
}

function romanValue(text) {
  const values = { I: 1, V: 5, X: 10 };
  const digits = text.toUpperCase().split("").map((c) => values[c]);
  return digits.reduce((sum, v, i) => sum + (v < (digits[i + 1] || 0) ? -v : v), 0);
}

// One entry of an allowed-notes text as its pitch, or null.
function allowedPitch(entry, chordSymbol, scaleName) {
  const m = /^(?:\(?#([+-]?\d+)\)?|([IVXivx]+)|([Bb])|([A-Ga-g][#b]?-?\d+))([+-]\d+(?:oct|OCT))?([+-][IVXivx]+)?([+-]\d+)?$/.exec(entry);
  if (!m) return null;
  const [, chordNumber, degree, bass, absolute, octave, steps, semitones] = m;
  if (absolute) return Note.midi(absolute[0].toUpperCase() + absolute.slice(1));
  const [tonic, type] = Chord.tokenize(chordSymbol.split("/")[0]);
  const scale = Scale.get(scaleName);
  const scaleStep = Scale.steps(`${scale.tonic}4 ${scale.type}`);
  let pitch;
  if (chordNumber !== undefined) {
    const n = Number(chordNumber);
    const count = Chord.get(chordSymbol).intervals.length;
    pitch = Note.midi(Chord.steps([`${tonic}4`, type])(n > 0 ? n - 1 : count + n));
  } else if (degree !== undefined) {
    pitch = Note.midi(scaleStep(romanValue(degree) - 1));
  } else {
    pitch = Note.midi(`${Chord.get(chordSymbol).bass || tonic}4`);
  }
  if (octave) pitch += 12 * parseInt(octave, 10);
  if (steps) {
    // Scale steps count from the note's own degree; a note outside the
    // scale has none.
    let from = null;
    for (let i = -40; i <= 40 && from === null; i++)
      if (Note.midi(scaleStep(i)) === pitch) from = i;
    if (from === null) return null;
    const sign = steps[0] === "-" ? -1 : 1;
    pitch = Note.midi(scaleStep(from + sign * romanValue(steps.slice(1))));
  }
  if (semitones) pitch += parseInt(semitones, 10);
  return pitch;
}

const args = process.argv.slice(2);
if (args.length % 2 !== 0) {
  process.stderr.write("usage: tonal_table.js (chord <symbol> | scale <name> | detect <notes> | allowed <chord;scale;text>)...\n");
  process.exit(2);
}
const lines = [{ kind: "library", version }];
for (let i = 0; i < args.length; i += 2) {
  const [kind, request] = [args[i], args[i + 1]];
  if (kind === "chord") lines.push(entry(kind, request, Chord.get(request)));
  else if (kind === "scale") lines.push(entry(kind, request, Scale.get(request)));
  else if (kind === "detect") {
    const answers = Chord.detect(request.split(","));
    const first = answers.length > 0 ? Chord.get(answers[0]) : { empty: true };
    lines.push({ ...entry(kind, request, first), answers });
  }
  else if (kind === "allowed") {
    const [chordSymbol, scaleName, text] = request.split(";");
    const entries = text.split(",");
    const midi = entries.map((e) => {
      const pitch = allowedPitch(e, chordSymbol, scaleName);
      return pitch === undefined || Number.isNaN(pitch) ? null : pitch;
    });
    lines.push({ kind, request, entries, midi });
  }
  else {
    process.stderr.write(`unknown kind ${kind}\n`);
    process.exit(2);
  }
}
process.stdout.write(lines.map((l) => JSON.stringify(l)).join("\n") + "\n");

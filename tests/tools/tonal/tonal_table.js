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

const args = process.argv.slice(2);
if (args.length % 2 !== 0) {
  process.stderr.write("usage: tonal_table.js (chord <symbol> | scale <name> | detect <notes>)...\n");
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
  else {
    process.stderr.write(`unknown kind ${kind}\n`);
    process.exit(2);
  }
}
process.stdout.write(lines.map((l) => JSON.stringify(l)).join("\n") + "\n");

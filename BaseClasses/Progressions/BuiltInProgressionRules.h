#pragma once
// The thirteen rule sets the product ships. Each builder returns a new set
// that the caller owns; every call builds a fresh, independent copy.

class ChordProgressionRule;

ChordProgressionRule* CreateMajorMozartRules();
ChordProgressionRule* CreateMajorBachRules();
ChordProgressionRule* CreateMinorMozartRules();
ChordProgressionRule* CreateMinorBachRules();
ChordProgressionRule* CreateMajorRules();
ChordProgressionRule* CreateMinorRules();
ChordProgressionRule* CreateMajorScalePopRules();
ChordProgressionRule* CreateMinorScalePopRules();
ChordProgressionRule* CreateAeolianMinorRules();
ChordProgressionRule* CreateDorianRules();
ChordProgressionRule* CreateLydianRules();
ChordProgressionRule* CreateMixolydianRules();
ChordProgressionRule* CreatePhrygianRules();

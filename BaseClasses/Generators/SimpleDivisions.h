#pragma once
// "Simple Divisions" and "Toggle Divisions": two deterministic rhythm
// generators. Simple Divisions writes a legato note at every multiple of one
// interval; Toggle Divisions switches stretches of a fine per-beat grid on
// and off with each selected division and writes the stretches left on.
class PhraseController;
class PhraseDef;
class PhraseNoteList;
struct controller_parameters;
class PhraseInstance;

void InitializeSimpleIntervalsRhythmGenerator(PhraseDef* def);
void InitializeToggleIntervalsRhythmGenerator(PhraseDef* def);

void simple_intervals_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                                controller_parameters* bag);
void toggle_intervals_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                                controller_parameters* bag);

// Interval in ticks of division entry (held to the menu's 23 entries); the
// bar entries use numerator/denominator.
int SimpleDivisionInterval(int division, int numerator, int denominator);

// The cores behind the work functions: replace the notes of list and set its
// length to length. Allocate the notes they append (and the toggle grid).
void SimpleDivisionsRhythm(PhraseNoteList& list, int length, int interval, int weakAccent,
                           int strongAccent, int accentEvery);
void ToggleDivisionsRhythm(PhraseNoteList& list, int length, int mask);

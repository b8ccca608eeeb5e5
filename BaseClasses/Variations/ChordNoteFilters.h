#pragma once
// Chord-note filters: hiding chord notes a chord lacks, and passing allowed
// notes only, on an instance or, on a track call, over a track range.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitIgnoreChordNotesVariation(PhraseController* c);
void InitExtractNotesVariation(PhraseController* c);

void show_hide_nonexistent_chord_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void extract_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);

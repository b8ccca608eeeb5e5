#pragma once
// The small generators: "Rest", "Random Note Generator", the "Manual
// Editing" rhythm generator (a rhythm edited by hand), the "Dummy" generator
// definitions and tracks fall back to, and CreateNote.
#include "PhraseNoteEvent.h"

class PhraseController;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
struct controller_parameters;

void InitializeRest(PhraseDef* def);
void InitializeRandomNoteGenerator(PhraseDef* def);
// The controller's rhythm becomes a copy of rhythm (empty when null); its
// flags stay.
void InitializeManualRhythmGenerator(PhraseController* c, PhraseNoteList* rhythm);
// Deletes every row.
void InitializeDummyGenerator(PhraseController* c);

void rest_generator_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void random_note_generator_function(PhraseController* c, PhraseInstance* inst,
                                    controller_parameters* bag);
void manual_rhythm_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag);
void dummy_generator_function(PhraseController* c, PhraseInstance* inst,
                              controller_parameters* bag);

// A note at start lasting min(length, maxLength), expression 1.0, with the
// given kind flags and relative pitch; other fields as a new note's.
PhraseNoteEvent CreateNote(int length, int start, int maxLength, NoteFlag flags,
                           signed char noteIndex, signed char level, signed char octave,
                           signed char semitone);

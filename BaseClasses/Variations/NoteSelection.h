#pragma once
// Note selection and the note modificators built on it. Declared; the rows and work functions follow.

class PhraseController;
class PhraseInstance;
struct controller_parameters;

void InitializeRemoveNote(PhraseController* c);
void InitializeNoteDoubler(PhraseController* c);
void InitializeNoteJoiner(PhraseController* c);
void InitializeNoteSwapper(PhraseController* c);
void InitializeNotePermuter(PhraseController* c);
void InitializeRemoveShortNotes(PhraseController* c);

void remove_note_generic_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void double_note_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void join_note_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void swap_chord_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void permute_chord_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);
void remove_short_notes_function(PhraseController* c, PhraseInstance* inst, controller_parameters* bag);

#include "NoteSelection.h"

#include "PhraseController.h"

void InitializeRemoveNote(PhraseController* c)
{
    if (c != nullptr)
        c->work = remove_note_generic_function;
}

void InitializeNoteDoubler(PhraseController* c)
{
    if (c != nullptr)
        c->work = double_note_function;
}

void InitializeNoteJoiner(PhraseController* c)
{
    if (c != nullptr)
        c->work = join_note_function;
}

void InitializeNoteSwapper(PhraseController* c)
{
    if (c != nullptr)
        c->work = swap_chord_notes_function;
}

void InitializeNotePermuter(PhraseController* c)
{
    if (c != nullptr)
        c->work = permute_chord_notes_function;
}

void InitializeRemoveShortNotes(PhraseController* c)
{
    if (c != nullptr)
        c->work = remove_short_notes_function;
}

void remove_note_generic_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void double_note_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void join_note_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void swap_chord_notes_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void permute_chord_notes_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void remove_short_notes_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

#include "ChordNoteFilters.h"

#include "PhraseController.h"

void InitIgnoreChordNotesVariation(PhraseController* c)
{
    if (c != nullptr)
        c->work = show_hide_nonexistent_chord_notes_function;
}

void InitExtractNotesVariation(PhraseController* c)
{
    if (c != nullptr)
        c->work = extract_notes_function;
}

void show_hide_nonexistent_chord_notes_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void extract_notes_function(PhraseController*, PhraseInstance*, controller_parameters*) {}

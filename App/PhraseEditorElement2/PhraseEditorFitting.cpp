// Fitting phrases to their notes after an edit.
#include "PhraseEditorElement2.h"

bool PhraseEditorElement2::ExtendPhraseOrCutNotes() { return false; }
bool PhraseEditorElement2::PhraseEditing_ExtendPhraseOrCutNotesOnDef() { return false; }
void PhraseEditorElement2::PhraseEditor_SetPhraseLengthExternally(int, bool) {}
void PhraseEditorElement2::IncrementPianoRollLowestNote(int) {}

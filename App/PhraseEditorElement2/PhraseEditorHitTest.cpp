// Hit testing: the note, phrase or rhythm note under a point.
#include "PhraseEditorElement2.h"

bool PhraseEditorElement2::FindPhraseNote(PPoint, PhraseInstance**, int*, bool*) { return false; }
bool PhraseEditorElement2::FindNearestPhrase(PPoint, PhraseInstance**, bool, PhraseInstance*) { return false; }
bool PhraseEditorElement2::PointIsInsidePhraseNote(PPoint, PhraseInstance*) { return false; }
bool PhraseEditorElement2::FindRhythmNote(PPoint, PhraseInstance**, int*, int*) { return false; }
bool PhraseEditorElement2::FindRhythmNoteAtPosition(PhraseInstance**, int*, int*) { return false; }

// Rhythm drags: one note's timing between its neighbours.
#include "PhraseEditorElement2.h"

bool PhraseEditorElement2::RhythmLengthMoveLoop(PPoint, PhraseInstance*, int) { return false; }

bool PhraseEditorElement2::RhythmLengthResizeLoop(PPoint, PhraseInstance*, int) { return false; }

bool PhraseEditorElement2::RhythmMoveLoop(PPoint, PhraseInstance*, int) { return false; }

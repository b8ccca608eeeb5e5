// The length and move drags of selected notes. Every step recomputes from
// the values at the start of the drag. Window thread.
#include "PhraseEditorElement2.h"

bool PhraseEditorElement2::NoteResizeLoop(PPoint, bool, int, PhraseInstance*, int, bool, bool)
{
    return false;
}
bool PhraseEditorElement2::NoteMoveLoop(PPoint, bool) { return false; }

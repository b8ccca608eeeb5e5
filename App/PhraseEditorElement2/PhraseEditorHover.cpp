// Hover: the cursor, the ghost note (second cursor), the region under the
// mouse and the drag-over preview. Changes no note data. Window thread.
#include "PhraseEditorElement2.h"

void PhraseEditorElement2::MouseMoved(PPoint, UITransitMode, PMessage*) {}
void PhraseEditorElement2::RemoveSecondCursor() {}

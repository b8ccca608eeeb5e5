#include "PhraseEditorElement2.h"

// Dropped phrases and MIDI files are placed by the drag-in code; until then a
// drop changes nothing.
void PhraseEditorElement2::HandleDroppedMessage(PMessage*) {}

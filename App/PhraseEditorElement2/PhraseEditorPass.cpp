#include "PhraseEditorElement2.h"

// Placeholder until the drawing pass lands: draws nothing.
void PhraseEditorElement2::Render(PBufferWindow*) {}

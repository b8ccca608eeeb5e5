// Vertical scroll and zoom of the piano roll: wheel, trackpad and the
// animated scroll.
#include "PhraseEditorElement2.h"

void PhraseEditorElement2::MouseWheel(PPoint, float, int) {}

void PhraseEditorElement2::Trackpad(PPoint, float, float, int) {}

void PhraseEditorElement2::IncrementPianoRollNoteHeight(int) {}

float PhraseEditorElement2::IncrementPianoRollY(int) { return one_note_height; }

void PhraseEditorElement2::StartScrollingAnimation(float) {}

bool PhraseEditorElement2::DoAnimation() { return false; }

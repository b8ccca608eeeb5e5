// Mouse-downs of the phrase editor: the keyboard column, the gestures on
// notes and on empty space.
#include "PhraseEditorElement2.h"

void PhraseEditorElement2::MouseDown(PPoint, int, int, int) {}

void PhraseEditorElement2::PhraseEditor_HandleLeftRightClick(PPoint, int, int, int) {}

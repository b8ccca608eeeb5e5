// The rubber box: a drag on empty space selects what the box covers while
// the mouse moves, scrolling the timeline near its edges. Window thread.
#include "PhraseEditorElement2.h"

bool PhraseEditorElement2::HandleRubberSelection(PPoint, RubberBoxCallback) { return false; }
void PhraseEditorElement2::StartRubberbox(float, float) {}
void PhraseEditorElement2::SetRubberBoxAndRedraw(float, float) {}
void PhraseEditorElement2::StopRubberbox() {}
bool PhraseEditorElement2::HandleHorizontalScrolling(float) { return false; }
void PhraseEditorElement2::SelectPhrases(PRect) {}
void PhraseEditorElement2::RubberBoxCallback_Phrase_Editor(int, float, float, float, float) {}
void PhraseEditorElement2::RubberBoxCallback_NoteEdit(int, float, float, float, float) {}
void PhraseEditorElement2::RubberBoxCallback_PhraseEdit(int, float, float, float, float) {}
void PhraseEditorElement2::rubberbox_callback_phrase_editor(PhraseEditorElement2*, int, float,
                                                            float, float, float)
{
}
void PhraseEditorElement2::rubberbox_callback_noteedit(PhraseEditorElement2*, int, float, float,
                                                       float, float)
{
}
void PhraseEditorElement2::rubberbox_callback_phraseedit(PhraseEditorElement2*, int, float, float,
                                                         float, float)
{
}

#include "PhraseEditorElement2.h"

void PhraseEditorElement2::HandleDroppedMessage(PMessage*) {}
void PhraseEditorElement2::StartMIDIFileDrag(PPoint, PMessage*) {}
bool PhraseEditorElement2::StartMIDIFileDragMultiple(PPoint, Song*, int) { return false; }
Song* PhraseEditorElement2::GetCurrentMIDIDragSong(bool& uses_plain_variant)
{
    uses_plain_variant = drag_uses_plain_variant;
    return nullptr;
}
void PhraseEditorElement2::ReimportMIDIFile(int) {}
PhraseInstance* PhraseEditorElement2::StopMIDIFileDrag(bool) { return nullptr; }
void PhraseEditorElement2::PhraseEditor_StopMIDIFileDragAndAddNotesToPhrase() {}
void PhraseEditorElement2::EnableHighlightingOfPhraseToDrop(PhraseInstance* phrase, bool)
{
    phrase_to_drop_onto = phrase;
}

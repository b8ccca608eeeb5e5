// Note creation, and telling the owner which note is selected. Window thread.
#include "PhraseEditorElement2.h"

void PhraseEditorElement2::NoteEditing_CreateNewNote(int, short, bool, bool, bool, bool, PPoint, int)
{
}
void PhraseEditorElement2::CreateNewNote2(int, PhraseNoteEvent*, bool, bool) {}
void PhraseEditorElement2::NoteEditing_FindSelectedNoteAndSendMessageToContext() {}
bool PhraseEditorElement2::NoteEditing_FindPhraseInFocus() { return false; }

// Note and phrase selection: the flags live in the notes and the instances.
#include "PhraseEditorElement2.h"

bool PhraseEditorElement2::DeselectAllNotes() { return false; }
void PhraseEditorElement2::SelectNote(PhraseInstance*, int) {}
void PhraseEditorElement2::SelectAllNotes() {}
int PhraseEditorElement2::GetAllSelectedNotes(TArray<SelectedPhraseAndNote>*, bool) { return 0; }
int PhraseEditorElement2::GetAllSelectedNotes(TList<PhraseNoteEvent*>*) { return 0; }
void PhraseEditorElement2::GetAllSelectedPhrases(TList<PhraseInstance*>*, bool) {}
PhraseInstance* PhraseEditorElement2::FindClosestSelectedPhrase(PhraseInstance*) { return nullptr; }
void PhraseEditorElement2::SelectAllPhrases(Track*, int, int) {}
void PhraseEditorElement2::SelectAllPhrases(Track*, const char*) {}
bool PhraseEditorElement2::DeselectAllPhrases(Track*) { return false; }
bool PhraseEditorElement2::DeselectAllNotesExceptInTrack(Track*) { return false; }
void PhraseEditorElement2::DuplicateSelectedPhraseNotes() {}

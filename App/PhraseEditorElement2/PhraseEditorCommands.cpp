// Edit commands the owner sends, and the edit locks.
#include "PhraseEditorElement2.h"

bool PhraseEditorElement2::LockForEditing(Track*) { return true; }
void PhraseEditorElement2::UnlockForEditing(Track*) {}
PhraseInstance* PhraseEditorElement2::FirstEditedPhrase() { return nullptr; }
void PhraseEditorElement2::ForgetPhrase(PhraseInstance*) {}
void PhraseEditorElement2::External_SelectAllNotes() {}
void PhraseEditorElement2::External_DeselectAllNotes() {}
void PhraseEditorElement2::External_QuantizeAllNotes(int) {}
void PhraseEditorElement2::External_MoveSelectedNotes(int, short, bool) {}
void PhraseEditorElement2::External_RemoveSelectedNotes() {}
void PhraseEditorElement2::External_InsertSelectionToClipboard(TList<PhraseInstance*>*) {}
void PhraseEditorElement2::External_AlignToBeats() {}
void PhraseEditorElement2::External_DetectTempoAndAdjust() {}
void PhraseEditorElement2::External_AdjustTiming(int, int) {}
void PhraseEditorElement2::External_MirrorHorizontally(bool) {}
void PhraseEditorElement2::External_MirrorVertically() {}
void PhraseEditorElement2::External_JoinNotes() {}
void PhraseEditorElement2::External_SplitNotesOnPlaybackPosition() {}
void PhraseEditorElement2::External_Legato() {}
void PhraseEditorElement2::NoteEditing_MoveSelectedNotesToNewPhrase() {}
void PhraseEditorElement2::ConvertAllSelectedNotesToRelative() {}
void PhraseEditorElement2::RemoveAllSelectedNotes() {}

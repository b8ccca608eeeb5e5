// The editor object's answers to the timeline, its playhead thread and the
// phrase editor's note preview.
#include "CantivoEditor.h"

#include "KeyboardFocusHandler.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorSettings.h"

unsigned CantivoEditor::CurrentFocusGroup() const
{
    return m_shortcuts != nullptr ? m_shortcuts->CurrentFocus() : 0;
}

Signature CantivoEditor::CurrentSignature() const
{
    const MelodyEditorSettings* model =
        m_melodyEditor != nullptr ? m_melodyEditor->Model() : nullptr;
    return model != nullptr ? model->signature : Signature(0, 0);
}

void* CantivoEditor::SongPlayerKey() const
{
    return m_melodyEditor != nullptr ? m_melodyEditor->PreviewButtonKey() : nullptr;
}

#include "MelodyEditorPanel.h"

#include "MelodyEditorContext.h"

MelodyEditorPanel::MelodyEditorPanel(MelodyEditorContext* context, CantivoEditor* editor,
                                     UIWindowBase* window)
    : MelodyEditorWindowPort(window), m_context(context), m_editor(editor)
{
}

MelodyEditorPanel::~MelodyEditorPanel() = default;

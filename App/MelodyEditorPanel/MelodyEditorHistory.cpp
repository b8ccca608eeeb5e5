// The Melody Editor's undo history: complete copies of the melody model,
// oldest first, with the position of the entry that shows the current state.
// In memory only; the tempo, the chord track and the scale are not part of it.
// Runs on the window's message-loop thread.
#include "MelodyEditorContext.h"

#include "MelodyEditorPanelPort.h"

namespace
{
// The zoom-out occasion of added sections in "me_zoom_out_auto".
constexpr int32_t kZoomOutAdding = 1;
} // namespace

int MelodyEditorContext::HistoryCount() const
{
    return m_history.CountItems();
}

void MelodyEditorContext::StoreCurrentChangeInHistory()
{
    MelodyEditorSettings* model = Model();
    if (m_melodyInstance == nullptr || model == nullptr)
        return;
    auto* copy = new MelodyEditorSettings(*model);
    if (m_historyPosition < 0)
    {
        m_history.MakeEmpty();
        m_history.AddItem(copy);
        m_historyPosition = 0;
    }
    else
    {
        // What redo would reach is dropped.
        while (m_historyPosition < m_history.CountItems() - 1)
            m_history.RemoveItem(m_history.CountItems() - 1);
        m_history.AddItem(copy);
        // A limit below 1 would leave no entry for the current state.
        const int limit = historyLimit > 0 ? historyLimit : 1;
        while (m_history.CountItems() > limit)
            m_history.RemoveItem(0);
        m_historyPosition = m_history.CountItems() - 1;
    }
    UpdateUndoButtonStates();
}

void MelodyEditorContext::Undo()
{
    if (!(m_historyPosition > 0 && m_historyPosition < m_history.CountItems()))
        return;
    PanelLock lock(this);
    MelodyEditorSettings* model = Model();
    const MelodyEditorSettings* entry = m_history.ItemAt(m_historyPosition - 1);
    if (model == nullptr || entry == nullptr)
        return;
    --m_historyPosition;
    *model = *entry;
    UpdateUndoButtonStates();
    UpdateUIForNewMelody(true, false);
    if ((zoomOutAuto & kZoomOutAdding) != 0 && m_port != nullptr)
        m_port->ZoomOutAll(true);
}

void MelodyEditorContext::Redo()
{
    if (!(m_historyPosition >= 0 && m_historyPosition < m_history.CountItems() - 1))
        return;
    PanelLock lock(this);
    MelodyEditorSettings* model = Model();
    const MelodyEditorSettings* entry = m_history.ItemAt(m_historyPosition + 1);
    if (model == nullptr || entry == nullptr)
        return;
    ++m_historyPosition;
    *model = *entry;
    UpdateUndoButtonStates();
    UpdateUIForNewMelody(true, false);
    if ((zoomOutAuto & kZoomOutAdding) != 0 && m_port != nullptr)
        m_port->ZoomOutAll(true);
}

void MelodyEditorContext::ResetHistory()
{
    m_history.MakeEmpty();
    m_historyPosition = -1;
    UpdateUndoButtonStates();
}

void MelodyEditorContext::UpdateUndoButtonStates()
{
    if (m_port == nullptr)
        return;
    m_port->SetButtonEnabled(MelodyEditorPanelPort::kUndoButton, m_historyPosition > 0);
    m_port->SetButtonEnabled(MelodyEditorPanelPort::kRedoButton,
                             m_historyPosition < m_history.CountItems() - 1);
}

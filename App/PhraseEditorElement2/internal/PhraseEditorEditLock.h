#pragma once
// The element's edit locks (LockForEditing: the view-hierarchy lock, then
// the song lock of a phrase's track) for one scope. Both go at the end of
// the scope, before the caller pumps events again or calls out.
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"

class PhraseEditorEditLock
{
public:
    PhraseEditorEditLock(PhraseEditorElement2& element, PhraseInstance* phrase)
        : m_element(element), m_track(phrase != nullptr ? phrase->GetTrack() : nullptr)
    {
        m_held = m_element.LockForEditing(m_track);
    }
    ~PhraseEditorEditLock()
    {
        if (m_held)
            m_element.UnlockForEditing(m_track);
    }
    PhraseEditorEditLock(const PhraseEditorEditLock&) = delete;
    PhraseEditorEditLock& operator=(const PhraseEditorEditLock&) = delete;

    // A lock was refused (reserved to another thread): the step changes nothing.
    bool Refused() const { return !m_held; }

private:
    PhraseEditorElement2& m_element;
    Track* m_track;
    bool m_held = false;
};

#pragma once
// The locks of one edit step of the click code and the rhythm drags: the
// window's view-hierarchy lock (the painter reads the lists under it), then,
// for a phrase on a track, the song's lock (the control thread renders under
// it). Both go at the end of the scope, before the caller pumps events again.
#include "PhraseInstance.h"
#include "Track.h"
#include "UIWindowBase.h"

class PhraseEditorEditLock
{
public:
    PhraseEditorEditLock(UIWindowBase* window, PhraseInstance* phrase)
    {
        if (window != nullptr && window->LockViewHierarchy())
            m_window = window;
        Track* track = phrase != nullptr ? phrase->GetTrack() : nullptr;
        if (track != nullptr)
        {
            if (track->Lock())
                m_track = track;
            else
                m_refused = true;
        }
    }
    ~PhraseEditorEditLock()
    {
        if (m_track != nullptr)
            m_track->Unlock();
        if (m_window != nullptr)
            m_window->UnlockViewHierarchy();
    }
    PhraseEditorEditLock(const PhraseEditorEditLock&) = delete;
    PhraseEditorEditLock& operator=(const PhraseEditorEditLock&) = delete;

    // The song is reserved to another thread: the step changes nothing.
    bool Refused() const { return m_refused; }

private:
    UIWindowBase* m_window = nullptr;
    Track* m_track = nullptr;
    bool m_refused = false;
};

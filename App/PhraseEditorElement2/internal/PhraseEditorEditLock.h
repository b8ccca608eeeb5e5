#pragma once
// The locks of one edit step of the element's drags: the window's
// view-hierarchy lock, then the song's lock (Track::Lock) of every song the
// edited phrases lie in, never the other way round. A refused lock leaves
// nothing taken: the step is skipped and the next one recomputes from the
// drag's start values. Released before the tracking pumps events again.
#include "PhraseInstance.h"
#include "Track.h"
#include "UIWindowBase.h"

class PhraseEditorEditLock
{
public:
    PhraseEditorEditLock(UIWindowBase* window, PhraseInstance* const* phrases, int count)
    {
        if (window != nullptr)
        {
            if (!window->LockViewHierarchy())
                return;
            m_window = window;
        }
        for (int i = 0; i < count; i++)
        {
            Track* track = phrases[i] != nullptr ? phrases[i]->GetTrack() : nullptr;
            if (track == nullptr || track->GetSong() == nullptr || Holds(track->GetSong()))
                continue;
            if (m_count == kMaxSongs || !track->Lock())
            {
                Release();
                return;
            }
            m_tracks[m_count++] = track;
        }
        m_held = true;
    }
    ~PhraseEditorEditLock() { Release(); }
    PhraseEditorEditLock(const PhraseEditorEditLock&) = delete;
    PhraseEditorEditLock& operator=(const PhraseEditorEditLock&) = delete;

    bool Held() const { return m_held; }
    void Release()
    {
        while (m_count > 0)
            m_tracks[--m_count]->Unlock();
        if (m_window != nullptr)
            m_window->UnlockViewHierarchy();
        m_window = nullptr;
        m_held = false;
    }

private:
    static constexpr int kMaxSongs = 8;
    bool Holds(Song* song) const
    {
        for (int i = 0; i < m_count; i++)
            if (m_tracks[i]->GetSong() == song)
                return true;
        return false;
    }
    UIWindowBase* m_window = nullptr;
    Track* m_tracks[kMaxSongs] = {};
    int m_count = 0;
    bool m_held = false;
};

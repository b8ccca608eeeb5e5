#pragma once
// MIDICCCurveList: the ordered controller curves of one owner (a track, a
// phrase definition, a phrase instance or a note). Each entry holds one
// reference of its curve.
//
// The list's mutex guards its membership, its record and the rendering of
// its curves; it is not re-entrant, so nothing called under it calls back
// into the same list. Rendering only tries it (audio thread). Editing
// offsets, IsEmpty, the time edits and copying run in editing code under the
// song's lock and do not take it.
#include <cstdint>
#include <mutex>

#include "MIDICCCurve.h"
#include "TList.h"

class PBuffer;
class TAMIDIEventList;

class MIDICCCurveList
{
public:
    static constexpr int32_t kTag = 0x4D434373; // 'MCCs'
    static constexpr int32_t kVersion = 1;

    MIDICCCurveList() = default;
    // Deep copy: every curve copied, independent of the source's.
    MIDICCCurveList(const MIDICCCurveList& other);
    MIDICCCurveList& operator=(const MIDICCCurveList&) = delete;
    ~MIDICCCurveList();

    // The first curve of the controller, or null. A tool other than 255 is
    // stored in the curve; with acquire the caller holds a reference.
    MIDICCCurve* FindCC(midicc controller, CCEditingTool tool, bool acquire);
    // A new curve at index (negative or past the end: appended).
    MIDICCCurve* AddCC(midicc controller, CCEditingTool tool, bool acquire, int index);
    // The controller of the curve that takes the removed one's place in the
    // selection, 255 when none.
    uint8_t RemoveCC(midicc controller);
    void MakeEmpty();
    // No curve, or no curve with a point.
    bool IsEmpty() const;

    int CountCurves() const { return m_curves.CountItems(); }
    // Null outside 0..count-1. For the editing side, under the song's lock.
    MIDICCCurve* CurveAt(int index) const { return m_curves.ItemAt(index); }
    // Reorderings under the list's lock; false when nothing moved.
    bool SwapCurves(int index1, int index2);
    bool MoveUpCC(midicc controller);
    bool MoveDownCC(midicc controller);

    void SetEditingOffset(int offset);
    void AddTime(int at, int amount);
    void RemoveTime(int at, int amount);
    void RemoveTimeKeepLastValidEvent(int at, int amount);
    void DuplicateTime(int at, int amount);

    // Every curve but note-on velocity, in list order. Audio thread: never
    // waits; when another thread holds the list's mutex it renders nothing
    // for this range (the curves' dirty and mute flags stay for the next).
    void RenderMIDI(int offset, int from, int to, TAMIDIEventList* list);

    void Flatten(PBuffer& buffer);
    // Appends the stored curves (the list is expected empty). -1 for a wrong
    // tag or version, a count the remaining bytes cannot hold, or a curve
    // that fails to read; the list is then unchanged.
    int Unflatten(PBuffer& buffer);

private:
    int IndexOfLocked(midicc controller) const;
    bool SwapLocked(int index1, int index2);

    TList<MIDICCCurve*> m_curves;
    mutable std::mutex m_lock;
};

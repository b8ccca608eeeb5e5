#include "MIDICCCurveList.h"

#include <climits>
#include <new>
#include <utility>

#include "PBuffer.h"

namespace
{

// The smallest 'Mcrv' record: header, no points, terminator.
constexpr int kMinimumCurveRecord = 26;

int ShiftTime(int time, int64_t amount)
{
    const int64_t moved = static_cast<int64_t>(time) + amount;
    if (moved > INT_MAX)
        return INT_MAX;
    if (moved < INT_MIN)
        return INT_MIN;
    return static_cast<int>(moved);
}

} // namespace

MIDICCCurveList::MIDICCCurveList(const MIDICCCurveList& other)
{
    // The source's mutex is not taken: copies are made in editing code under
    // the song's lock.
    const int count = other.m_curves.CountItems();
    for (int i = 0; i < count; i++)
    {
        auto* copy = new MIDICCCurve(*other.m_curves.ItemAtFast(i));
        const int before = m_curves.CountItems();
        m_curves.AddItem(copy);
        if (m_curves.CountItems() == before)
            copy->Release();
    }
}

MIDICCCurveList::~MIDICCCurveList()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
        m_curves.ItemAtFast(i)->Release();
    m_curves.MakeEmpty();
}

int MIDICCCurveList::IndexOfLocked(midicc controller) const
{
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
    {
        if (m_curves.ItemAtFast(i)->Controller() == controller)
            return i;
    }
    return -1;
}

MIDICCCurve* MIDICCCurveList::FindCC(midicc controller, CCEditingTool tool, bool acquire)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int index = IndexOfLocked(controller);
    if (index < 0)
        return nullptr;
    MIDICCCurve* curve = m_curves.ItemAtFast(index);
    // Acquired before the lock is released, so the curve outlives a removal
    // by another thread.
    if (acquire)
        curve->Acquire();
    if (tool != 255)
        curve->SetEditingTool(tool);
    return curve;
}

MIDICCCurve* MIDICCCurveList::AddCC(midicc controller, CCEditingTool tool, bool acquire, int index)
{
    auto* curve = new MIDICCCurve(controller);
    curve->SetEditingTool(tool);
    if (acquire)
        curve->Acquire();
    std::lock_guard<std::mutex> guard(m_lock);
    const int before = m_curves.CountItems();
    m_curves.AddItem(curve, index);
    if (m_curves.CountItems() == before)
    {
        // The list could not grow: nobody may keep the curve.
        delete curve;
        return nullptr;
    }
    return curve;
}

uint8_t MIDICCCurveList::RemoveCC(midicc controller)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int index = IndexOfLocked(controller);
    if (index < 0)
        return kCCNone;
    const int count = m_curves.CountItems();
    uint8_t next = kCCNone;
    if (count > 1)
    {
        const int neighbour = index < count - 1 ? index + 1 : index - 1;
        next = m_curves.ItemAtFast(neighbour)->Controller();
    }
    MIDICCCurve* curve = m_curves.RemoveItem(index);
    curve->Release();
    return next;
}

void MIDICCCurveList::MakeEmpty()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
        m_curves.ItemAtFast(i)->Release();
    m_curves.MakeEmpty();
}

bool MIDICCCurveList::IsEmpty() const
{
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
    {
        if (m_curves.ItemAtFast(i)->CountPoints() > 0)
            return false;
    }
    return true;
}

bool MIDICCCurveList::SwapLocked(int index1, int index2)
{
    const int count = m_curves.CountItems();
    if (index1 < 0 || index2 < 0 || index1 >= count || index2 >= count || index1 == index2)
        return false;
    if (index1 > index2)
        std::swap(index1, index2);
    // Removing first leaves room for each re-insertion, so nothing allocates.
    MIDICCCurve* later = m_curves.RemoveItem(index2);
    m_curves.AddItem(later, index1);
    MIDICCCurve* earlier = m_curves.RemoveItem(index1 + 1);
    m_curves.AddItem(earlier, index2);
    return true;
}

bool MIDICCCurveList::SwapCurves(int index1, int index2)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return SwapLocked(index1, index2);
}

bool MIDICCCurveList::MoveUpCC(midicc controller)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int index = IndexOfLocked(controller);
    return index > 0 && SwapLocked(index, index - 1);
}

bool MIDICCCurveList::MoveDownCC(midicc controller)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const int index = IndexOfLocked(controller);
    return index >= 0 && SwapLocked(index, index + 1);
}

void MIDICCCurveList::SetEditingOffset(int offset)
{
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
        m_curves.ItemAtFast(i)->SetEditingOffset(offset);
}

// The time edits take no amount of 0 or less: a negative amount would move
// points across `at` and out of order.
void MIDICCCurveList::AddTime(int at, int amount)
{
    if (amount <= 0)
        return;
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
        m_curves.ItemAtFast(i)->AddTime(at, amount);
}

void MIDICCCurveList::RemoveTime(int at, int amount)
{
    if (amount <= 0)
        return;
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
        m_curves.ItemAtFast(i)->RemoveTime(at, amount);
}

void MIDICCCurveList::RemoveTimeKeepLastValidEvent(int at, int amount)
{
    if (amount <= 0)
        return;
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
        m_curves.ItemAtFast(i)->RemoveTimeKeepLastValidEvent(at, amount);
}

// The stretch after `at` is moved on, then copied back to `at`, so it is
// present twice, the copy first; a point exactly at `at` stays single.
void MIDICCCurveList::DuplicateTime(int at, int amount)
{
    if (amount <= 0)
        return;
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
    {
        MIDICCCurve* curve = m_curves.ItemAtFast(i);
        curve->AddTime(at, amount);
        curve->CopySection(ShiftTime(at, amount), amount, at);
    }
}

// Runs on the audio thread, so it never waits for the mutex: while another
// thread changes the membership or reads or writes the record, this range is
// rendered without the list's curves. Their dirty and mute flags stay set,
// so the next range still resends what it must.
void MIDICCCurveList::RenderMIDI(int offset, int from, int to, TAMIDIEventList* list)
{
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    const int count = m_curves.CountItems();
    for (int i = 0; i < count; i++)
    {
        MIDICCCurve* curve = m_curves.ItemAtFast(i);
        // Velocity curves act through their notes.
        if (curve->Controller() != kCCNoteOnVelocity)
            curve->RenderMIDI(offset, from, to, list);
    }
}

void MIDICCCurveList::Flatten(PBuffer& buffer)
{
    buffer += kTag;
    buffer += kVersion;
    std::lock_guard<std::mutex> guard(m_lock);
    const int count = m_curves.CountItems();
    buffer += static_cast<uint32_t>(count);
    for (int i = 0; i < count; i++)
        m_curves.ItemAtFast(i)->Flatten(buffer);
}

int MIDICCCurveList::Unflatten(PBuffer& buffer)
{
    int32_t tag = 0;
    int32_t version = 0;
    buffer -= tag;
    buffer -= version;
    if (tag != kTag || version != kVersion)
        return -1;
    uint32_t count = 0;
    buffer -= count;
    const int64_t remaining =
        static_cast<int64_t>(buffer.Capacity()) - static_cast<int64_t>(buffer.Cursor());
    if (remaining < 0 || static_cast<int64_t>(count) > remaining / kMinimumCurveRecord)
        return -1;
    // Read into a list of our own: a bad curve leaves this list as it was.
    TList<MIDICCCurve*> read;
    auto releaseAll = [](TList<MIDICCCurve*>& curves)
    {
        for (int i = 0; i < curves.CountItems(); i++)
            curves.ItemAtFast(i)->Release();
        curves.MakeEmpty();
    };
    for (uint32_t i = 0; i < count; i++)
    {
        auto* curve = new (std::nothrow) MIDICCCurve(kCCNone);
        if (curve == nullptr || curve->Unflatten(buffer) != 0)
        {
            delete curve;
            releaseAll(read);
            return -1;
        }
        const int before = read.CountItems();
        read.AddItem(curve);
        if (read.CountItems() == before)
        {
            delete curve;
            releaseAll(read);
            return -1;
        }
    }
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_curves.CountItems() == 0)
    {
        m_curves = std::move(read);
        return 0;
    }
    // Appended to curves already there, all or none.
    const int before = m_curves.CountItems();
    for (int i = 0; i < read.CountItems(); i++)
    {
        m_curves.AddItem(read.ItemAtFast(i));
        if (m_curves.CountItems() != before + i + 1)
        {
            while (m_curves.CountItems() > before)
                m_curves.RemoveItem(m_curves.CountItems() - 1);
            releaseAll(read);
            return -1;
        }
    }
    read.MakeEmpty();
    return 0;
}

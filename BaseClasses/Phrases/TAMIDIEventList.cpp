#include "TAMIDIEventList.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace
{

bool IsNoteOff(uint8_t status)
{
    return status == 0x80 || status == 1;
}

int32_t TickKey(const NoteOnOffEvent& event)
{
    return event.time;
}
uint64_t SampleKey(const NoteOnOffEvent& event)
{
    return event.sampleTime;
}

} // namespace

TAMIDIEventList::TAMIDIEventList()
{
    // The first 1024 events need no allocation on the audio thread.
    m_events.resize(kInitialCapacity, true);
    m_keys.resize(kInitialCapacity, true);
    ResetPendingEvents();
}

TAMIDIEventList::~TAMIDIEventList()
{
    // From here on other threads' operations return at once; taking the lock
    // waits for one that is already inside.
    m_lock.AllowLockingForOneThread(PThread::FindCurrent());
    m_lock.lock();
    m_lock.unlock();
}

bool TAMIDIEventList::Lock()
{
    if (m_lock.IsReservedToOtherThread())
        return false;
    m_lock.lock();
    return true;
}

bool TAMIDIEventList::TryLock()
{
    if (m_lock.IsReservedToOtherThread())
        return false;
    if (m_lock.IsHeldByCurrentThread())
    {
        m_lock.lock(); // re-entry, never waits
        return true;
    }
    return m_lock.try_lock();
}

void TAMIDIEventList::Unlock()
{
    m_lock.unlock();
}

void TAMIDIEventList::ResetPendingEvents()
{
    for (int32_t& slot : m_pending)
        slot = -1;
}

int TAMIDIEventList::Reserve(int count)
{
    AutoLock lock(&m_lock);
    if (!lock.IsLocked())
        return -1;
    if (count <= m_events.Capacity())
        return 0;
    // Keeps the old storage when the new one cannot be had.
    m_events.resize(count, false);
    m_keys.resize(m_events.Capacity(), false);
    return m_events.Capacity() >= count ? 0 : -1;
}

// Renderers produce events mostly in time order, so the last event is tested
// first; an out-of-order event finds its place by binary search.
//
// At one tick, a note-off is put before the events already there: when a
// note ends exactly where the same pitch starts again, the player must send
// the old note's off before the new note's on, or the synthesizer would cut
// the new note. Every other event goes after the events at its tick. An
// event that lands at the end is appended whatever its status, which keeps
// the common in-order case to one comparison.
template <class Key>
int TAMIDIEventList::InsertionIndex(const NoteOnOffEvent* events, int count, Key key,
                                    uint8_t status)
{
    auto keyOf = [](const NoteOnOffEvent& event)
    {
        if constexpr (std::is_same_v<Key, uint64_t>)
            return SampleKey(event);
        else
            return TickKey(event);
    };
    if (count == 0 || keyOf(events[count - 1]) <= key)
        return count;
    const NoteOnOffEvent* end = events + count;
    const NoteOnOffEvent* at;
    if (IsNoteOff(status))
        at = std::lower_bound(events, end, key,
                              [&](const NoteOnOffEvent& event, Key k) { return keyOf(event) < k; });
    else
        at = std::upper_bound(events, end, key,
                              [&](Key k, const NoteOnOffEvent& event) { return k < keyOf(event); });
    return static_cast<int>(at - events);
}

int TAMIDIEventList::AddLocked(int time, int length, uint8_t status, uint8_t data2, uint8_t data1,
                               NoteExtraInfo extra, int trackID)
{
    if (m_unorderedFrom >= 0)
        return AddUnordered(time, length, status, data2, data1, extra, trackID);
    // Null when the storage could not grow: the event is dropped and the
    // list stays as it was.
    NoteOnOffEvent* event =
        m_events.AddItemDirect(InsertionIndex(static_cast<int32_t>(time), status));
    if (event == nullptr)
        return -1;
    Fill(*event, time, length, status, data2, data1, extra, trackID);
    return 0;
}

void TAMIDIEventList::BeginUnordered()
{
    if (m_unorderedFrom >= 0)
        return;
    m_unorderedFrom = m_events.CountItems();
    SettleUnordered(); // nothing to settle: sets up the stretch
}

void TAMIDIEventList::EndUnordered()
{
    if (m_unorderedFrom < 0)
        return;
    SettleUnordered();
    m_unorderedFrom = -1;
}

int TAMIDIEventList::AddUnordered(int time, int length, uint8_t status, uint8_t data2,
                                  uint8_t data1, NoteExtraInfo extra, int trackID)
{
    const int count = m_events.CountItems();
    // Added in turn, it would go at the end when nothing in the list is
    // later; otherwise a note-off goes before the events of its time.
    const bool atEnd = count == 0 || m_unorderedLatest <= time;
    NoteOnOffEvent* event = m_events.AddItemDirect(-1);
    if (event == nullptr)
        return -1;
    Fill(*event, time, length, status, data2, data1, extra, trackID);
    const int added = count - m_unorderedFrom;
    if (!m_keysMissing && m_keys.Capacity() < m_events.Capacity())
    {
        // Growing keeps the counted items only: those of this stretch.
        m_keys.SetSize(added);
        m_keys.resize(m_events.Capacity(), false);
        m_keysMissing = m_keys.Capacity() < m_events.Capacity();
    }
    if (!m_keysMissing)
        m_keys.Items()[added] = !atEnd && IsNoteOff(status) ? 1 : 0;
    m_unorderedInOrder = m_unorderedInOrder && atEnd;
    if (count == 0 || time > m_unorderedLatest)
        m_unorderedLatest = time;
    m_unorderedEarliest = added == 0 ? time : std::min(m_unorderedEarliest, time);
    return 0;
}

void TAMIDIEventList::SettleUnordered()
{
    const int first = m_unorderedFrom;
    const int count = m_events.CountItems();
    const bool inOrder = m_unorderedInOrder;
    const bool keysMissing = m_keysMissing;
    m_unorderedFrom = count;
    m_unorderedInOrder = true;
    m_keysMissing = false;
    if (first < 0 || first >= count || inOrder)
    {
        if (count > 0)
            m_unorderedLatest = m_events.Items()[count - 1].time;
        return;
    }
    NoteOnOffEvent* events = m_events.Items();
    // Only the events from the earliest time added on move.
    const int regionStart = static_cast<int>(
        std::lower_bound(events, events + first, m_unorderedEarliest,
                         [](const NoteOnOffEvent& e, int32_t t) { return e.time < t; }) -
        events);
    const int region = count - regionStart;
    constexpr uint32_t kOrdinal = (1u << 30) - 1;
    if (keysMissing || static_cast<uint32_t>(region) > kOrdinal)
    {
        SettleByInserting(first);
        m_unorderedLatest = events[count - 1].time;
        return;
    }
    // Sort keys: the time, then the class at the time (0: added before the
    // events of its time, each in front of the last, so latest added first;
    // 1: there before; 2: added after them, in order of adding), then the
    // ordinal, from which the event's place comes back.
    uint64_t* keys = m_keys.Items();
    const int kept = first - regionStart;
    const int added = count - first;
    std::memmove(keys + kept, keys, sizeof(uint64_t) * static_cast<size_t>(added));
    auto timeKey = [](int32_t t)
    { return static_cast<uint64_t>(static_cast<uint32_t>(t) ^ 0x80000000u) << 32; };
    for (int j = 0; j < kept; j++)
        keys[j] = timeKey(events[regionStart + j].time) | (1ull << 30) | static_cast<uint32_t>(j);
    for (int a = 0; a < added; a++)
    {
        const bool before = keys[kept + a] != 0;
        keys[kept + a] = timeKey(events[first + a].time) |
                         (before ? kOrdinal - static_cast<uint32_t>(a)
                                 : (2ull << 30) | static_cast<uint32_t>(a));
    }
    std::sort(keys, keys + region);
    for (int i = 0; i < region; i++)
    {
        const auto low = static_cast<uint32_t>(keys[i]);
        const uint32_t ordinal = low & kOrdinal;
        switch (low >> 30)
        {
        case 0:
            keys[i] = static_cast<uint64_t>(kept) + (kOrdinal - ordinal);
            break;
        case 1:
            keys[i] = ordinal;
            break;
        default:
            keys[i] = static_cast<uint64_t>(kept) + ordinal;
            break;
        }
    }
    // Place i takes the event at keys[i]: each cycle of that permutation is
    // walked once with one event held aside; a walked place becomes its own.
    NoteOnOffEvent* base = events + regionStart;
    for (int i = 0; i < region; i++)
    {
        if (keys[i] == static_cast<uint64_t>(i))
            continue;
        const NoteOnOffEvent held = base[i];
        int at = i;
        while (keys[at] != static_cast<uint64_t>(i))
        {
            const int from = static_cast<int>(keys[at]);
            base[at] = base[from];
            keys[at] = static_cast<uint64_t>(at);
            at = from;
        }
        base[at] = held;
        keys[at] = static_cast<uint64_t>(at);
    }
    m_unorderedLatest = events[count - 1].time;
}

void TAMIDIEventList::SettleByInserting(int first)
{
    static_assert(std::is_trivially_copyable_v<NoteOnOffEvent>);
    NoteOnOffEvent* events = m_events.Items();
    const int count = m_events.CountItems();
    for (int j = first; j < count; j++)
    {
        const NoteOnOffEvent event = events[j];
        const int at = InsertionIndex(events, j, static_cast<int32_t>(event.time), event.status);
        if (at == j)
            continue;
        std::memmove(static_cast<void*>(events + at + 1), events + at,
                     sizeof(NoteOnOffEvent) * static_cast<size_t>(j - at));
        events[at] = event;
    }
}

int TAMIDIEventList::AddEventChecked(int time, int length, uint8_t status, uint8_t data2,
                                     uint8_t data1, NoteExtraInfo extra, int trackID)
{
    if (m_lock.IsReservedToOtherThread())
        return -1;
    // Renderers add under the list's lock: no second locking per event.
    if (m_lock.IsHeldByCurrentThread())
        return AddLocked(time, length, status, data2, data1, extra, trackID);
    m_lock.lock();
    const int result = AddLocked(time, length, status, data2, data1, extra, trackID);
    m_lock.unlock();
    return result;
}

int TAMIDIEventList::AddWithTimeLocked(uint64_t sampleTime, uint64_t second, uint8_t status,
                                       uint8_t data2, uint8_t data1, uint8_t spare,
                                       NoteExtraInfo extra, int trackID)
{
    NoteOnOffEvent* event = m_events.AddItemDirect(InsertionIndex(sampleTime, status));
    if (event == nullptr)
        return -1;
    event->status = status;
    event->spare = spare;
    event->data1 = data1;
    event->data2 = data2;
    event->length = static_cast<int64_t>(second);
    event->sampleTime = sampleTime;
    event->trackID = trackID;
    event->extra = extra;
    return 0;
}

int TAMIDIEventList::AddEventWithTime(uint64_t sampleTime, uint64_t second, uint8_t status,
                                      uint8_t data2, uint8_t data1, uint8_t spare,
                                      NoteExtraInfo extra, int trackID)
{
    if (m_lock.IsReservedToOtherThread())
        return -1;
    if (m_lock.IsHeldByCurrentThread())
        return AddWithTimeLocked(sampleTime, second, status, data2, data1, spare, extra, trackID);
    m_lock.lock();
    const int result =
        AddWithTimeLocked(sampleTime, second, status, data2, data1, spare, extra, trackID);
    m_lock.unlock();
    return result;
}

void TAMIDIEventList::Clear()
{
    AutoLock lock(&m_lock);
    if (!lock.IsLocked())
        return;
    m_events.MakeEmpty();
    if (m_unorderedFrom >= 0)
    {
        m_unorderedFrom = 0;
        m_unorderedInOrder = true;
    }
}

void TAMIDIEventList::RemoveEvent(int index)
{
    AutoLock lock(&m_lock);
    if (!lock.IsLocked())
        return;
    m_events.RemoveItem(index);
}

void TAMIDIEventList::RemoveEventsAfter(uint64_t sampleTime)
{
    AutoLock lock(&m_lock);
    if (!lock.IsLocked())
        return;
    NoteOnOffEvent* events = m_events.Items();
    const int count = m_events.CountItems();
    int kept = 0;
    for (int i = 0; i < count; i++)
    {
        if (events[i].sampleTime <= sampleTime)
            events[kept++] = events[i];
    }
    m_events.SetSize(kept);
}

void TAMIDIEventList::RemoveCCEvents(midicc controller, int from, int to)
{
    uint8_t status = 0;
    if (controller < 128)
        status = 0xB0;
    else if (controller == kCCPitchBend)
        status = 0xE0;
    else if (controller == kCCChannelAftertouch)
        status = 0xD0;
    else if (controller == kCCKeyPressure)
        status = 0xA0;
    else
        return;
    // Unordered adds are put in place first, and go on after the removal.
    const bool unordered = m_unorderedFrom >= 0;
    if (unordered)
        SettleUnordered();
    NoteOnOffEvent* events = m_events.Items();
    const int count = m_events.CountItems();
    int i = 0;
    while (i < count && events[i].time < from)
        i++;
    // Compact the matching stretch in place; the scan ends at the first event
    // past `to`, then the tail moves down.
    int kept = i;
    for (; i < count && events[i].time <= to; i++)
    {
        const bool matches =
            events[i].status == status && (status != 0xB0 || events[i].data1 == controller);
        if (!matches)
            events[kept++] = events[i];
    }
    if (kept == i)
        return;
    for (; i < count; i++)
        events[kept++] = events[i];
    m_events.SetSize(kept);
    if (unordered)
        SettleUnordered();
}

void TAMIDIEventList::AddBeatOffset(int ticks)
{
    AutoLock lock(&m_lock);
    if (!lock.IsLocked())
        return;
    // Wraps like the 32-bit field rather than overflowing.
    for (NoteOnOffEvent& event : m_events)
        event.time =
            static_cast<int32_t>(static_cast<uint32_t>(event.time) + static_cast<uint32_t>(ticks));
}

void TAMIDIEventList::SortEvents()
{
    AutoLock lock(&m_lock);
    if (!lock.IsLocked())
        return;
    std::sort(m_events.begin(), m_events.end(),
              [](const NoteOnOffEvent& a, const NoteOnOffEvent& b)
              {
                  if (a.time != b.time)
                      return a.time < b.time;
                  return a.status < b.status;
              });
}

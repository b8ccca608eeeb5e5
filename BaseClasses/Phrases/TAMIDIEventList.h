#pragma once
// TAMIDIEventList: the time-ordered MIDI events of one rendered tick range,
// the buffer between the music model and everything that emits MIDI.
// Renderers add events (mostly in time order) and the song player reads them
// in every host block.
//
// Each list has its own re-entrant lock, taken per operation by the writers
// and for the whole list by the MIDI-only player. Once the lock is reserved
// to one thread (the list's destructor does so), operations of other threads
// return without effect. RemoveCCEvents, EventAt and ResetPendingEvents take
// no lock: their callers already hold the list.
//
// On the audio thread: AddEvent allocates nothing while the capacity lasts
// (Reserve it on the control side), takes no lock when the caller already
// holds the list's lock, and otherwise takes an uncontended lock with one
// atomic exchange each way. A reader that must not wait uses TryLock.
#include <cstdint>

#include "MIDIController.h"
#include "NoteExtraInfo.h"
#include "PLocker.h"
#include "TArray.h"

class PString;

// One rendered event. The status carries no channel: readers add the
// track's. 0 and 1 also stand for note-on and note-off.
struct NoteOnOffEvent
{
    // Events that do not come from a note carry class byte 100.
    static constexpr uint32_t kNoExtraInfo = 100;

    uint8_t status = 0;
    uint8_t spare = 0;       // only AddEventWithTime stores a value here
    uint8_t data1 = 0;       // note, controller, program, pitch-bend low 7 bits
    uint8_t data2 = 0;       // velocity, value, pitch-bend high 7 bits
    int32_t time = 0;        // ticks
    int64_t length = 0;      // note-on: the note's length in ticks
    uint64_t sampleTime = 0; // written by the song player
    uint64_t endSample = 0;
    int32_t trackID = 0;
    NoteExtraInfo extra = NoteExtraInfo(kNoExtraInfo);

    // Debug text of the event; defined with the note event's texts.
    PString Dump() const;
};

class TAMIDIEventList
{
public:
    static constexpr int kInitialCapacity = 1024;
    static constexpr int kPendingNotes = 128;

    // Allocates room for 1024 events.
    TAMIDIEventList();
    // Reserves the lock to the destroying thread and waits for the holder.
    ~TAMIDIEventList();
    TAMIDIEventList(const TAMIDIEventList&) = delete;
    TAMIDIEventList& operator=(const TAMIDIEventList&) = delete;

    // Inserts in time order; at an equal tick a note-off (0x80 or 1) goes
    // before the events already there, unless it lands at the end. Note the
    // argument order: data2 (velocity, value) before data1 (note,
    // controller). 0, or -1 when the event was dropped (lock reserved to
    // another thread, or no memory to grow; the list is then unchanged).
    // Allocates only when the capacity is used up.
    int AddEvent(int time, int length, uint8_t status, uint8_t data2, uint8_t data1,
                 NoteExtraInfo extra, int trackID)
    {
        // The renderers' common case, kept inline: the caller holds the lock
        // (nobody reserved it) and the event goes at the end of the room.
        // The events are looked at only once the lock is known to be ours.
        if (m_unorderedFrom < 0 && m_lock.AllowedThread() == 0 && m_lock.IsHeldByCurrentThread())
        {
            const int count = m_events.CountItems();
            if (count < m_events.Capacity() &&
                (count == 0 || m_events.Items()[count - 1].time <= time))
            {
                m_events.SetSize(count + 1);
                Fill(m_events.Items()[count], time, length, status, data2, data1, extra, trackID);
                return 0;
            }
        }
        return AddEventChecked(time, length, status, data2, data1, extra, trackID);
    }
    // The same for lists timed in samples: ordered by sample time, second
    // stored as the length.
    int AddEventWithTime(uint64_t sampleTime, uint64_t second, uint8_t status, uint8_t data2,
                         uint8_t data1, uint8_t spare, NoteExtraInfo extra, int trackID);

    // Adds that may come in any time order, between BeginUnordered and
    // EndUnordered under the lock the caller holds: AddEvent appends, and
    // EndUnordered puts the events where adding each in turn would have put
    // them, by one sort instead of a move of the later events per add.
    // Meanwhile the list is read by nobody; RemoveCCEvents first puts the
    // events in place. Allocates nothing while the capacity lasts.
    void BeginUnordered();
    void EndUnordered();

    // Room for count events in all, so that adding up to that many never
    // allocates (on the audio thread). Control side only: it may allocate and
    // it waits for the lock. 0, or -1 when the storage could not grow or the
    // lock is reserved to another thread; the list is unchanged then.
    int Reserve(int count);

    // Keeps the storage.
    void Clear();
    void RemoveEvent(int index);
    void RemoveEventsAfter(uint64_t sampleTime);
    // Events of one controller with from <= time <= to; 128, 131 and 132
    // match pitch bend, channel and key pressure, other pseudo controllers
    // nothing. Takes no lock.
    void RemoveCCEvents(midicc controller, int from, int to);
    void AddBeatOffset(int ticks);
    // By time, then status; not stable.
    void SortEvents();

    int CountEvents() const { return m_events.CountItems(); }
    int Capacity() const { return m_events.Capacity(); }
    // The caller passes 0 <= index < CountEvents().
    NoteOnOffEvent* EventAt(int index) { return m_events.Items() + index; }
    const NoteOnOffEvent* EventAt(int index) const { return m_events.Items() + index; }

    // False, without locking, while the lock is reserved to another thread;
    // otherwise waits for the lock.
    bool Lock();
    // Never waits: true when the lock was free or is already held by the
    // caller (it is then taken once more); false when another thread holds it
    // or it is reserved to another thread. Unlock only after true.
    bool TryLock();
    void Unlock();
    PLocker* Locker() { return &m_lock; }

    void ResetPendingEvents();
    int32_t PendingNote(int note) const
    {
        return note >= 0 && note < kPendingNotes ? m_pending[note] : -1;
    }

private:
    // Where an event with this key belongs among the first count events, by
    // the insertion rule.
    template <class Key>
    static int InsertionIndex(const NoteOnOffEvent* events, int count, Key key, uint8_t status);
    template <class Key> int InsertionIndex(Key key, uint8_t status) const
    {
        return InsertionIndex(m_events.Items(), m_events.CountItems(), key, status);
    }
    static void Fill(NoteOnOffEvent& event, int time, int length, uint8_t status, uint8_t data2,
                     uint8_t data1, NoteExtraInfo extra, int trackID)
    {
        NoteOnOffEvent filled;
        filled.status = status;
        filled.data1 = data1;
        filled.data2 = data2;
        filled.time = time;
        filled.length = length;
        filled.trackID = trackID;
        filled.extra = extra;
        event = filled;
    }
    // AddEvent with every test: reservation, locking, growth, placement.
    int AddEventChecked(int time, int length, uint8_t status, uint8_t data2, uint8_t data1,
                        NoteExtraInfo extra, int trackID);
    // The add proper, with the lock held (or taken by the caller).
    int AddLocked(int time, int length, uint8_t status, uint8_t data2, uint8_t data1,
                  NoteExtraInfo extra, int trackID);
    int AddUnordered(int time, int length, uint8_t status, uint8_t data2, uint8_t data1,
                     NoteExtraInfo extra, int trackID);
    // Puts the events added since BeginUnordered in place; later adds start
    // a new stretch.
    void SettleUnordered();
    // The same one event at a time, as the adds would have done.
    void SettleByInserting(int first);
    int AddWithTimeLocked(uint64_t sampleTime, uint64_t second, uint8_t status, uint8_t data2,
                          uint8_t data1, uint8_t spare, NoteExtraInfo extra, int trackID);

    TArray<NoteOnOffEvent> m_events;
    // Unordered adds: where they begin (-1: none), the latest and earliest
    // time in the list, whether they all came in time order, and per added
    // event whether it goes before the events of its time (1) or after (0);
    // sized with the events, so that settling allocates nothing.
    int32_t m_unorderedFrom = -1;
    int64_t m_unorderedLatest = 0;
    int32_t m_unorderedEarliest = 0;
    bool m_unorderedInOrder = true;
    bool m_keysMissing = false;
    TArray<uint64_t> m_keys;
    PLocker m_lock;
    int32_t m_pending[kPendingNotes];
};

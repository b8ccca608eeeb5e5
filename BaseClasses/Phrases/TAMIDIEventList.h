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
    // another thread, or no memory to grow).
    int AddEvent(int time, int length, uint8_t status, uint8_t data2, uint8_t data1,
                 NoteExtraInfo extra, int trackID);
    // The same for lists timed in samples: ordered by sample time, second
    // stored as the length.
    int AddEventWithTime(uint64_t sampleTime, uint64_t second, uint8_t status, uint8_t data2,
                         uint8_t data1, uint8_t spare, NoteExtraInfo extra, int trackID);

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

    // False, without locking, while the lock is reserved to another thread.
    bool Lock();
    void Unlock();
    PLocker* Locker() { return &m_lock; }

    void ResetPendingEvents();
    int32_t PendingNote(int note) const
    {
        return note >= 0 && note < kPendingNotes ? m_pending[note] : -1;
    }

private:
    // Where an event with this key belongs, by the insertion rule.
    template <class Key> int InsertionIndex(Key key, uint8_t status) const;
    NoteOnOffEvent* OpenSlot(int index);

    TArray<NoteOnOffEvent> m_events;
    PLocker m_lock;
    int32_t m_pending[kPendingNotes];
};

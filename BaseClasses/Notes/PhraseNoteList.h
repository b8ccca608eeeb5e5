#pragma once
// PhraseNoteList: the notes of one phrase, a phrase length plus note events
// kept in start order by the ordered insertion and SortEvents (appending
// does not sort). Edit passes mark notes (flags word -1, 0x400000, 0x2000,
// 0x200000) and one removal pass drops them; invalid slots are reused by
// InsertEvent meanwhile.
//
// A value: copying deep-copies every note by the note's copy rule. No lock
// of its own; in a song the song's lock guards it.
#include "PhraseNoteEvent.h"
#include "Signature.h"
#include "TArray.h"

#include <cstdint>

class PBuffer;
class NoteList;
class PhraseInstance;
template <class P> class TList;

// One selected note of an instance's list, as the editors collect them.
struct SelectedPhraseAndNote
{
    PhraseInstance* instance = nullptr;
    TArray<PhraseNoteEvent>* events = nullptr;
    int index = 0;
};

class PhraseNoteList
{
public:
    static constexpr int32_t kRecordTag = 0x6E6C7374; // 'nlst'
    static constexpr uint8_t kRecordVersion = 1;
    // The fewest bytes one stored note takes (the older layout without tag):
    // a count that the remaining bytes cannot hold marks a damaged record.
    static constexpr int kMinStoredNoteSize = 18 * 4 + 2;

    PhraseNoteList() = default;
    explicit PhraseNoteList(int length);
    // Notes of middle C, step ticks apart and step long, while they fit into
    // length; a step below 1 gives no notes.
    PhraseNoteList(int length, int step);
    PhraseNoteList(const PhraseNoteList& other) = default;
    PhraseNoteList& operator=(const PhraseNoteList& other);
    ~PhraseNoteList() = default;

    // Destroys the notes and their storage; a length of 0 or more becomes
    // the phrase length.
    void MakeEmpty(int length = -1);
    void RemoveAllEvents();
    bool IsEmpty() const { return events.IsEmpty(); }
    int CountEvents() const { return events.CountItems(); }

    // Clamped into the list; the list must not be empty.
    PhraseNoteEvent& EventAt(int index) { return events.ItemAt(index); }
    const PhraseNoteEvent& EventAt(int index) const { return events.ItemAt(index); }

    // Appends a copy without keeping the order; -1 when no room could be had.
    int AddEvent(const PhraseNoteEvent* event);
    void AddEvent(const PhraseNoteEvent& event);

    // Inserts a copy at its place in start order, after notes of the same
    // start; with cut, a note at the same start is overwritten and the note
    // before is shortened to end at the new start. Returns the index.
    int InsertEvent(const PhraseNoteEvent* event, bool cut);
    void InsertEvents2(const PhraseNoteList* source, int offset, int limit);
    void InsertEvents(const PhraseNoteList* source, int offset);
    void InsertEvents(const PhraseNoteEvent* source, int count);
    // Inserts without overlapping a sounding copy of the same note; -1 (no
    // change) when that note would be cut shorter than minimumLength.
    int InsertEventSpecial(const PhraseNoteEvent* event, int minimumLength);

    void MarkEventInvalid(int index);
    int MarkZeroLengthEventsInvalid();
    int RemoveInvalidEvents();
    void RemoveNotesMarkedForDeletion();
    int RemoveInvalidRenderedNotes();
    int RemoveEventsWithInvalidRenderedNotes();
    void RemoveDuplicatedVoicingNotes();
    void RemoveEvent(int index);
    void RemoveEvents(TArray<int>& indexes);
    bool DeselectAllEvents();

    // Sorts by compare_phrasenoteevents unless the starts are already in
    // order; true when it sorted.
    bool SortEvents();

    // Record 'nlst'. Unflatten returns 0, or -1 with the list unchanged.
    void FlattenBinary(PBuffer& buffer) const;
    int UnflattenBinary(PBuffer& buffer);

    // Plain note lists (defined in NoteList.cpp). AsNoteList gives one note
    // per event in list order, id = index, flags 1 selected and 2 locked;
    // SetTo replaces everything by absolute notes, unsorted.
    NoteList AsNoteList() const;
    void SetTo(const NoteList& list);

    // Queries (PhraseNoteListQueries.cpp). Index results are appended to
    // out in list order; out is never cleared.
    int CountTimes() const;
    int CountNotesBeginningBetween(int from, int to) const;
    int CountDownBeatsBetween(int from, int to, Signature signature) const;
    void GetNthTimeEvents(TArray<int>& out, int n) const;
    void GetNthTimeEventPtrs(TList<PhraseNoteEvent*>* out, int n);
    void GetEventsWithSameRenderedNote(TArray<int>& out, short note) const;
    void GetEventsStartingAtTime(TArray<int>& out, int time, int tolerance) const;
    int CountEventsStartingAtTime(int time, int tolerance) const;
    void GetEventsEndingAtTime(TArray<int>& out, int time, int tolerance) const;
    void GetEventsEndingBetweenTime(TArray<int>& out, int from, int to) const;
    void GetEventsInRange(TArray<int>& out, int from, int to) const;
    int GetEventsBeginningInRange(TArray<int>& out, int from, int to) const;
    void FindEventsBeginningAt(int time, TArray<int>& out) const;
    int GetEventsCrossingRange(TArray<int>& out, int from, int to) const;
    bool HasNoteCrossing(int time) const;

    int GetShortestEvent() const;
    int GetLongestEvent() const;
    void GetShortestEvents(TArray<int>& out, int unused) const;
    void GetLongestEvents(TArray<int>& out, int unused) const;
    int GetShortestSections(int phraseLength, bool withEnds, TArray<int>* out) const;
    int GetLongestSections(int phraseLength, bool withEnds, TArray<int>* out) const;

    int GetHighestRenderedNote() const;
    int GetLowestRenderedNote() const;
    int GetHighestAbsoluteNote() const;
    int GetLowestAbsoluteNote() const;
    int GetHighestRenderedNoteIndexInRange(int from, int length) const;
    int GetLowestRenderedNoteIndexInRange(int from, int length) const;
    int GetHighestRenderedNoteInRange(int from, int length) const;
    void GetAllRenderedNotes(TArray<int>& out) const;
    bool HasAbsoluteNote() const;
    bool HasNoteIndex(int value) const;
    bool HasNotesToRestore() const;
    bool IsMonophonic() const;

    int GetSelectedNotes(TArray<SelectedPhraseAndNote>* out, TArray<PhraseNoteEvent>* list,
                         PhraseInstance* instance) const;
    void GetSelectedNotes(PhraseNoteList& out) const;
    int GetFirstSelectedNotePosition() const;

    // How note lies from reference: in semitones without a scale (kind 0x11,
    // or 0x90 for a bass), else in steps of the scale given by scaleSize
    // semitone values (kind 0x41, or 0xC0); false when note is off the scale.
    static bool GetNoteProperties(short note, bool bass, short reference, NoteFlag* kind,
                                  int* index, int* steps, int scaleSize, short* scaleNotes);

    // ---- Basic edits: scaling, cutting, repetition, moving, field resets (PhraseNoteListEdits.cpp) ----
    // ---- end edits ----

    // ---- Connecting notes (PhraseNoteListConnect.cpp) ----
    // ---- end connect ----

    // ---- Rhythm extraction and application, overlap passes (PhraseNoteListRhythm.cpp) ----
    // ---- end rhythm ----

    // ---- Recorded phrases: beat distance, tempo, alignment (PhraseNoteListRecorded.cpp) ----
    // ---- end recorded ----

    // ---- Melody and shape (PhraseNoteListMelody.cpp) ----
    // ---- end melody ----

    // ---- Rhythmize and rhythm sections (PhraseNoteListRhythmize.cpp) ----
    // ---- end rhythmize ----

    // ---- Slicing and notes-and-rests parsing (PhraseNoteListSlicing.cpp) ----
    // ---- end slicing ----

    // ---- Quantize, humanize, swing, monophony, compaction (PhraseNoteListQuantize.cpp) ----
    // ---- end quantize ----

    // ---- Velocities, accents, lengths and rests (PhraseNoteListVelocities.cpp) ----
    // ---- end velocities ----

    // ---- Time editing, splitting, joining and locking (PhraseNoteListTime.cpp) ----
    // ---- end time ----

    // ---- Pitch conversions, transposition and mirroring (PhraseNoteListPitch.cpp) ----
    // ---- end pitch ----

    // ---- Random transforms (PhraseNoteListRandom.cpp) ----
    // ---- end random ----

    int32_t phraseLength = 0; // ticks
    TArray<PhraseNoteEvent> events;

private:
    // Compacts in place, keeping the order of the notes that stay.
    template <class Drop> int RemoveWhere(Drop drop);
    // The note at index shortened to end at time when it reaches beyond it.
    void ShortenToEndAt(int index, int time);
    int StoreInFreeRun(int freeIndex, PhraseNoteEvent& event, bool cut);
    // The n-th distinct nominal start (from the end for negative n), -100
    // when there are not that many.
    int NthTime(int n) const;
};

#pragma once
// NoteList: the light-weight note container of the melody generator, a list
// length in ticks plus fixed-size BasicNote records copied by value. Phrase
// note lists convert to it when a transform is easier on plain notes
// (PhraseNoteList::AsNoteList and SetTo, defined with this class).
//
// A value without a lock: one thread at a time, inside its owner's locks.
// Operations that say "sorted" sort the list itself first.
#include <cstdint>

#include "TArray.h"
#include "TList.h"

class PBuffer;
class PString;
class PhraseNoteEvent;
struct rnd_context;

// One note. The list's own operations treat note, semitone and octave as
// plain integers; its users give them their meaning (scale or chord index,
// or an absolute MIDI note).
struct BasicNote
{
    static constexpr int32_t kSelected = 1;
    static constexpr int32_t kLocked = 2;
    // A note value that marks the note for removal.
    static constexpr int32_t kRemovedNote = -1000;

    int32_t position = 0; // ticks from the list start
    int32_t length = 0;   // negative: marked for removal
    int32_t note = 0;
    int32_t semitone = 0;
    int32_t octave = 0;
    float velocity = 0.0f; // 0..1
    int32_t id = 0;        // the user's; the source index after AsNoteList
    int32_t flags = 0;

    bool IsMarked() const { return length < 0 || note == kRemovedNote; }
    int32_t End() const;
};

class NoteList
{
public:
    // One group of notes that start together, as ParseEvents finds it. The
    // note indexes refer to the list as it was sorted when parsed.
    struct event_info
    {
        int32_t position = 0;
        int32_t length = 0; // to the next group's first start, or the list end
        int32_t first_start = 0;
        int32_t last_start = 0;
        int32_t last_end = 0;
        int32_t previous_length = 0;
        bool has_locked_note = false;
        bool is_first = false;
        bool is_last = false;
        bool previous_has_locked_note = false;
        float average_velocity = 0.0f;
        TArray<int> note_indexes;
    };

    static constexpr int32_t kRecordTag = 0x4E4C7374; // 'NLst'
    static constexpr int32_t kRecordVersion = 2;
    // Bytes of one stored note in versions 1 and 2.
    static constexpr int kStoredNoteSizeV1 = 24;
    static constexpr int kStoredNoteSizeV2 = 32;

    NoteList() = default;
    explicit NoteList(int listLength) : length(listLength) {}

    // Empties the notes; keeps the length and the storage.
    void Reset() { notes.MakeEmpty(); }
    int CountNotes() const { return notes.CountItems(); }
    // Removes the marked notes keeping the order of the rest; the new count.
    int RemoveInvalidNotes();

    // Ordering, comparison and queries.
    void Sort();
    // Same length, count and (both sorted) notes, ids and flags aside.
    bool operator==(NoteList& other);
    bool operator!=(NoteList& other) { return !(*this == other); }
    bool SameRhythmAs(NoteList& other);
    void SetupIDsAsIndexes();
    int HighestNote() const;
    int LowestNote() const;
    int FirstNote() const;
    int LastNote() const;
    int LastNoteEnd() const;
    TArray<int> FindNotesBeginningAt(int position) const;
    void FindNotesBeginningAt(int position, TArray<int>& out) const;
    // Pointers into this list: valid until it changes.
    TArray<BasicNote*> FindNotesEndingAt(int position);
    TArray<int> FindNoteValuesEndingAt(int position) const;
    PString Dump() const;

    // Pitch operations.
    void OffsetNote(int offset, int unused1, int unused2);
    void InvertVertically(int a, int b);
    void InvertVertically(int* lowest, int* highest);
    void ApplyContour(float factor, int centre);

    // Time operations.
    void OffsetPosition(int delta);
    void InvertHorizontally();
    void ApplyRest(int from, int to, bool delay);
    void ApplyHold(int from, int to);
    void RepeatBeginningUntilNoteCount(int count, int period);
    void InsertTime(int position, int amount, bool atPosition, bool moveOnly);
    void RemoveTime(int position, int amount, bool keepTails);
    void ClearTime(int position, int amount, bool keepParts);
    void MoveEventPosition(int position, int amount);
    void MoveEventPosition2(int position, int amount);
    void MoveEventPosition2(int position, int amount, TArray<int> indexes);
    void SplitNotes(int position);
    void SetNoteLengthsLegato();
    void SetMaximumNoteLengths(int maximum);
    void RemoveExtraNotesAfterTheEnd();
    void CheckOverlappingNotesAndSetLengths();
    NoteList JoinAllNotes() const;
    NoteList ExtractRhythm(int tolerance);
    void InsertNoteList(const NoteList* other, int position);
    void InsertNote(BasicNote note, int position);
    // Draws from a copy of ctx (or of the global generator): neither
    // advances, so the same call gives the same velocities.
    void SetNoteVelocities(float value, float amount, rnd_context* ctx);
    void DeselectAllNotes();

    // Events: groups of notes that start together.
    void ParseEvents(TObjectList<event_info*>& events, int tolerance, int minimumLength,
                     bool includeLocked);
    TArray<BasicNote> MakeEventNoteArray(const event_info* event) const;
    static NoteList MakeEventNoteList(const TObjectList<event_info*>& events);
    int CountEvents();
    int GetNthEventNotes(int n, TArray<BasicNote*>& out, int* position);
    int GetNthEventNotes(int n, TArray<BasicNote>& out, int* position);
    TArray<BasicNote*> GetNthEventNotes(int n);
    int GetNthEventLength(int n);
    int GetNthEventPosition(int n);
    int GetNthEventNotesLongerThan(int n, int minimum, TArray<BasicNote*>* out, int* position);
    TArray<BasicNote*> GetNthEventNotesLongerThan(int n, int minimum);
    int GetNthEventNotesLongerThan(int n, int minimum, TArray<BasicNote*>& out);
    int GetNthEventLongerThanPosition(int n, int minimum);
    int GetNthEventLongerThanLength(int n, int minimum);
    int CountEventsLongerThan(int minimum);
    int GetLongestEvent();

    // Record 'NLst'; the writer writes version 2, the reader takes 1 and 2.
    void Flatten(PBuffer& buffer) const;
    // 0, or -1 with the list unchanged for a foreign tag, an unknown
    // version, a short header or a note count the remaining bytes cannot
    // hold.
    int Unflatten(PBuffer& buffer);

    // Rhythm mapping and displacement (NoteListRhythm.cpp)
    // What the mapping operations do with note lengths.
    enum MapOption : int32_t
    {
        kMapScaled = 0,       // start and end mapped proportionally
        kMapCutLength = 1,    // start mapped, length kept but cut at the target end
        kMapKeepLength = 2,   // start mapped, length kept
        kMapRhythmLength = 3, // MapRhythmToNotes2: start and length from the rhythm note
    };

    // Note cutting: the pieces of note cut at the rhythm's onsets (the rhythm
    // repeating every rhythm length) are appended to out.
    void GetCommonNoteSections(BasicNote note, NoteList& rhythm, NoteList& out, bool skipTiedIn);
    NoteList ApplyRhythm(NoteList& rhythm, bool join, bool skipTiedIn);
    // Event mapping.
    NoteList MapRhythmToNotes(NoteList& rhythm, bool clip);
    NoteList MapRhythmToNotes2(NoteList& rhythm, MapOption option, int tolerance);
    // Sorts this list and the rhythm.
    NoteList NewApplyRhythm(NoteList& rhythm, MapOption option);
    // Order-keeping matching of the positions in a to those in b (a no
    // longer than b): map[i] is the index of b chosen for a[i]; -1 for the
    // elements of a longer a that have no partner.
    void MapNotes(TArray<int>& a, TArray<int>& b, TArray<int>& map);
    int CalculateDifference(TArray<int>& map, TArray<int>& a, TArray<int>& b);
    void MapEvents(TArray<BasicNote>& notes, int fromPosition, int fromLength, int toPosition,
                   int toLength, MapOption option);
    // Moves one random event, or inserts or removes time at it; later and
    // oneEvent are booleans, amount <= 0 chooses the shift from the event.
    bool DoRhythmDisplacement(int later, int oneEvent, int amount, rnd_context* ctx);

    int32_t length = 0; // ticks
    TArray<BasicNote> notes;

private:
    // Start index and past-the-end index of the n-th run of equal positions
    // of the sorted list; false when there is none.
    bool FindNthRun(int n, int& begin, int& end) const;
    // The length of the run that begins at begin and ends before end.
    int RunLength(int begin, int end) const;
    // Removes the notes whose flag in drop is set, keeping the order.
    void RemoveFlagged(const TArray<uint8_t>& drop);
};

// The indexes of b within [first, last] chosen for a[lo] and a[hi] when
// the matching of a onto b is narrowed around them.
void FindBestFirstAndLast(TArray<int>& a, TArray<int>& b, int lo, int hi, int first, int last,
                          int& outFirst, int& outLast);

// For event indexes that refer to an array of phrase notes: the same count,
// and for every note of a one of b with the same note value and octave.
bool HasSameNotesAs(const NoteList::event_info* a, const NoteList::event_info* b,
                    const TArray<PhraseNoteEvent>* notes);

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

#include <atomic>
#include <cstdint>
#include <utility>

class BeatTiming;
class ChordProgression;
class PBuffer;
class NoteList;
class PhraseInstance;
template <class P> class TList;

// One selected note of an instance's list, as the editors collect them.
// Valid until the list changes order or size. The phrase editor's drags keep
// their start values in the last two fields.
struct SelectedPhraseAndNote
{
    PhraseInstance* phrase = nullptr;
    TArray<PhraseNoteEvent>* events = nullptr;
    int index = 0;
    PhraseNoteList* notes = nullptr;
    int32_t start_value = 0; // song position (move) or length (resize) at a drag's start
    int16_t start_note = 0;  // rendered pitch at a drag's start
};

// A new note made as a copy of the list's note at index note with its own
// start, length and expression.
struct NoteRepeat
{
    int32_t note;
    int32_t start;
    int32_t length;
    float expression;
};

// Tells whether a list may have changed since it was last looked at: a new
// list and a copy take an identity no other list had (high half), and each
// edit through the list's members counts up (low half). Readers that keep
// indexes into the notes across two locks compare it. Relaxed atomic, as
// readers of one list may take its writable accessors side by side.
class NoteListStamp
{
public:
    NoteListStamp() : m_value(Fresh()) {}
    NoteListStamp(const NoteListStamp&) : m_value(Fresh()) {}
    NoteListStamp& operator=(const NoteListStamp&)
    {
        m_value.store(Fresh(), std::memory_order_relaxed);
        return *this;
    }
    void Renew() { m_value.store(Value() + 1, std::memory_order_relaxed); }
    uint64_t Value() const { return m_value.load(std::memory_order_relaxed); }

private:
    static uint64_t Fresh();
    std::atomic<uint64_t> m_value;
};

// Default tolerance (ticks) of start-offset analysis: a note this close to a
// grid line counts as on the line.
extern int midi_analysis_allowed_imprecision;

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

    // Clamped into the list; the list must not be empty. The writable form
    // counts as an edit.
    PhraseNoteEvent& EventAt(int index)
    {
        stamp.Renew();
        return events.ItemAt(index);
    }
    const PhraseNoteEvent& EventAt(int index) const { return events.ItemAt(index); }

    // Appends a copy without keeping the order; -1 when no room could be had.
    int AddEvent(const PhraseNoteEvent* event);
    void AddEvent(const PhraseNoteEvent& event);

    // Inserts a copy at its place in start order, after notes of the same
    // start; with cut, a note at the same start is overwritten and the note
    // before is shortened to end at the new start. Returns the index.
    int InsertEvent(const PhraseNoteEvent* event, bool cut);
    void InsertEvents2(const PhraseNoteList* source, int offset, int limit);
    // The notes of rendered with those that start in from..to replaced by
    // copies of fresh's notes that start there: what MarkEventsInvalid(from,
    // to) on a copy of rendered, InsertEvent (without cut) of each such note
    // of fresh in its order and RemoveInvalidEvents give, in one merge. Each
    // note of fresh goes before the first note of rendered (in list order)
    // that starts later, after the notes of fresh placed there before it.
    // This list takes the result and rendered's phrase length; it may be
    // either source.
    void SetToReplaced(const PhraseNoteList& rendered, const PhraseNoteList& fresh, int from,
                       int to);
    void InsertEvents(const PhraseNoteList* source, int offset);
    void InsertEvents(const PhraseNoteEvent* source, int count);
    // Inserts without overlapping a sounding copy of the same note; -1 (no
    // change) when that note would be cut shorter than minimumLength.
    int InsertEventSpecial(const PhraseNoteEvent* event, int minimumLength);
    // InsertEventSpecial for each note in turn, with the same result; a list
    // in start order without invalid notes takes a path that looks only at
    // notes of the same value, so long phrases stay fast.
    void InsertEventsSpecial(const PhraseNoteEvent* source, int count, int minimumLength);
    // InsertEventsSpecial of the repeats, each written straight into the
    // list; repeats that start no earlier than their notes take the fast
    // path. A repeat of an index outside the list is skipped.
    void InsertRepeatsSpecial(const NoteRepeat* repeats, int count, int minimumLength);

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
    // The order SortEvents would give notes with these order keys, in list
    // order, without the notes: false when their starts are already in
    // order, else places[i] is the list place of the note sorted to i.
    static bool SortOrderOfKeys(const uint64_t* keys, int count, int32_t* places);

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

    // Basic edits: scaling, cutting, repetition, moving, field resets
    // (PhraseNoteListEdits.cpp).
    // Time scaling: starts and lengths times a factor, truncated; the phrase
    // length stays. A from-length of 0 changes nothing.
    void ScaleRhythm(int fromLength);
    void ScaleEvents(int from, int to);
    void ScaleRhythm(int from, int to);
    // Cuts the notes at position (below 1: the phrase length) and at nominal
    // start 0; true when any note changed or went.
    bool SplitEvents(int position, bool dropEarly);
    void MarkEventsInvalid(int from, int to);
    // Repetition; a period below 1 changes nothing. The varied forms draw
    // from a copy of random, which therefore does not advance.
    void RepeatEvents(int period, int end);
    void RepeatBeginning(int period);
    void RepeatBeginning(int period, int end, unsigned variations, unsigned sequence,
                         rnd_context* random);
    void RepeatEvents(int period, int end, unsigned variations, unsigned sequence,
                      rnd_context* random);
    void OffsetEvents(int first, int delta);
    // Moves by the snapped delta, wrapping starts into 0..length-1.
    void ShiftEvents(int delta, int length, int grid);
    void AdjustTiming(int startMode, int lengthMode, bool selectedOnly);
    void RemoveNotesByPitch(short pitch, bool above);
    void ClearAbsoluteNotesFlags();
    void ResetExpressionFlts();
    void SetExpressionFlts(float value);
    void ResetSemitoneNoteOffsets();
    void SetAllAbsoluteNotesTo(short note);

    // Connecting notes (PhraseNoteListConnect.cpp)
    // Onsets: runs of notes (in start order) sharing a nominal start. These
    // sort the list first; the note pointers hold until it changes.
    int CountEventsLongerThan(int minLength);
    int GetNthEventNotesLongerThan(int n, int minLength, TArray<PhraseNoteEvent*>* notes,
                                   int* start);
    TArray<PhraseNoteEvent*> GetNthEventNotesLongerThan(int n, int minLength);
    int GetNthEventNotesLongerThan(int n, int minLength, TArray<PhraseNoteEvent*>& notes);
    int GetNthEventLongerThanPosition(int n, int minLength);
    int GetNthEventLongerThanLength(int n, int minLength);
    // Passing notes one or two scale steps from their target; ctx null
    // draws from the process-wide generator.
    void InsertConnectingNotes(int count, int mode, int length, rnd_context* ctx);
    void ConnectToNextPhrase(int noteCount, int mode, int length, rnd_context* ctx, int targetNote,
                             Scale* scale);

    // Rhythm extraction and application, overlap passes
    // (PhraseNoteListRhythm.cpp).
    void ExtractRhythm(PhraseNoteList* out, int tolerance, bool overlapBy16, short pitch);
    void ConvertToRhythm();
    // The rhythm repeats with its phrase length, which must be positive.
    void ApplyRhythm(PhraseNoteList* rhythm, bool joinFirst, bool removeUnmatched,
                     bool keepVelocity);
    // Appends new heap notes to out (the caller deletes them); does not use
    // the list it is called on.
    void GetCommonNoteSections(PhraseNoteEvent* note, PhraseNoteList* rhythm,
                               TList<PhraseNoteEvent*>* out, bool removeUnmatched,
                               bool keepVelocity);
    void JoinAllNotes(bool selectedOnly, int tolerance);
    void ApplyScaling(int newLength, PhraseNoteList* source);
    void ApplyRepeatOrCut(int newLength, PhraseNoteList* source);
    void SetStartTimeOffsets(int grid, int imprecision);
    void AdjustStartTimeOffsetOfNotesBeforeAnalysis(int imprecision);
    static int AdjustStartTimeOffsetOfNotesBeforeAnalysis(int position, int imprecision);
    void CheckOverlappingNotesAndSetLengths();
    void CheckOverlappingNotesAndSetLengthsOnRenderedDef();
    void CheckOverlappingNotesAndSetLengths2();
    void RemoveOverlappedNotes(int tolerance, bool earlierStart, bool earlierEnd);
    bool HasOverlappingNotes(bool unused) const;
    bool HasParallelNotesFor(int index) const;
    bool HasOverlappingNotesRhythm() const;
    void RemoveOverlappingNotesFromRhythm();

    // Recorded phrases: beat distance, tempo, alignment
    // (PhraseNoteListRecorded.cpp).
    float GetDistanceFromWholeBeats(int shift, bool onlySelected) const;
    // Returns the beat correction the owner adds to its position: -256, 0 or 256.
    int PostProcessAbsolutePhrase_AdjustNotePositions(bool onlySelected);
    void PostProcessAbsolutePhrase_ConvertBPM(bool onlySelected);

    // Melody and shape (PhraseNoteListMelody.cpp)
    // Pulls, for each melody note, the nearest-sounding overlapping note of
    // this list onto it; the list keeps its rhythm and voicing.
    void ApplyMelody(PhraseNoteList* melody, bool affectAllNotes, bool accentsFromMelody,
                     bool removeHigher);
    // Rebuilds this list from the shape's pitches laid onto the rhythm's
    // timing; rhythm may be this list itself.
    void ApplyShape(PhraseNoteList* shape, PhraseNoteList* rhythm);
    // Folds each note's octave into its note value; either pointer may be null.
    void ApplyAndResetOctaveOffsets(Scale* scale, BasicChord* chord);

    // Rhythmize and rhythm sections (PhraseNoteListRhythmize.cpp)
    // One rhythm section: an onset, the ticks to the next onset (the last one
    // to the phrase length) and the indexes of the notes starting there.
    struct note_start
    {
        int start = 0;
        int length = 0;
        TArray<int> notes;
    };
    // Replaces out by the sections of this list in start order; a note joins
    // the most recent section when it starts less than tolerance from it.
    // With snap a new section moves onto a near line of the 256, 128 or 64
    // grid.
    void GetRhythmSections(TArray<note_start>& out, int tolerance, bool snap) const;
    // A rhythmic variation: moves section boundaries onto grid lines changes
    // times and maps every note into its moved section. Writes out (passed
    // empty); this list stays as it is. A null ctx draws from the global
    // generator.
    void RhythmizeEvents(PhraseNoteList& out, int changes, rnd_context* ctx) const;

    // Slicing and notes-and-rests parsing (PhraseNoteListSlicing.cpp)
    // One group of the notes-and-rests parse: notes that start together.
    struct notes_and_rests_event_info
    {
        bool excluded = false;      // the rhythm processing passes over the group
        int32_t start = 0;          // earliest start in the group
        int32_t length = 0;         // time slot: to the next start, or to its end before a rest
        int32_t referenceStart = 0; // start as parsed; moves are measured from it
        int32_t lastStart = 0;      // latest start in the group
        int32_t end = 0;            // latest note end, closed up to a gap of 15 ticks or less
        int32_t previousLength = 0; // the previous group's first slot length
        bool locked = false;
        bool first = false;
        bool last = false;
        bool previousLocked = false;
        float averageLevel = 0.0f; // mean velocity level / 127
        TArray<int> notes;
        TArray<PhraseNoteEvent> noteCopies; // filled by the rhythm processing
    };

    // Cuts the phrase into slices, reorders them (formulaMode 0 draws a new
    // order into formula, 1 replays formula, 2 redraws all but its pinned
    // entries) and writes the rebuilt phrase into out. Returns the number of
    // slices before merging down to count.
    int SliceEvents(int count, int boundary, int permutationSteps, int noteSlicing, int length,
                    rnd_context* ctx, PhraseNoteList* out, int formulaMode, TArray<int>& formula,
                    float repeat, float silence) const;
    // The older form: step in ticks (0 = from the notes), locked slices stay
    // in place; the two floats are not used. Returns 0 when out is a plain copy.
    int SliceEvents2(int count, int step, int permutationSteps, int noteSlicing, int length,
                     rnd_context* ctx, PhraseNoteList* out, float, float) const;
    // The note with the smallest start at or after time (lowest index among
    // equal starts); -1 when none. The list need not be sorted.
    int FindFirstNoteAfterTime(int time) const;
    // Sorts the list, then appends one group per start cluster (starts within
    // tolerance of the cluster's first) and the rest lengths between them.
    void ParseNotesAndRests(TArray<notes_and_rests_event_info>& groups, TArray<int>& rests,
                            short noGaps, int tolerance);
    // The same; each group is a new record owned by groups.
    void ParseNotesAndRests(TObjectList<notes_and_rests_event_info*>& groups, TArray<int>& rests,
                            short noGaps, int tolerance);

    // Quantize, humanize, swing, monophony, compaction
    // (PhraseNoteListQuantize.cpp).
    // Quantize grids in the order of the quantize menu; 0-4 plain grids,
    // 5-13 tuplets measured from the start of their cycle.
    enum QuantizeDivision : int
    {
        kQuantize4th = 0,
        kQuantize8th,
        kQuantize16th,
        kQuantize32nd,
        kQuantize64th,
        kQuantizeDuplets,
        kQuantizeTriplets,
        kQuantizeEighthTriplets,
        kQuantizeSixteenthTriplets,
        kQuantizeQuadruplets,
        kQuantizeQuintuplets53,
        kQuantizeQuintuplets54,
        kQuantizeSeptuplets74,
        kQuantizeSeptuplets76,
    };
    // Moves starts towards the grid (strength 0..1); lengths and order stay.
    // Divisions outside 0..13 leave the list alone.
    void Quantize(QuantizeDivision division, float strength, int offset, bool selectedOnly);
    // Percentages of the largest move; a null ctx gives each pass its own
    // fixed state, so the result repeats. The fourth value is not used.
    void Humanize(float positionPercent, float lengthPercent, float velocityPercent, float,
                  rnd_context* ctx);
    // Swing by a power curve over cells of two grid steps; factor in (0, 2),
    // 1 (or anything outside) changes nothing.
    void ConvertToDottedNotes(int offset, float factor, int grid);
    // Turns pairs of equal notes into dotted pairs (type 1-8; 0 none).
    void ConvertToDottedNotes(int type);
    // One note per start (mode 0 lowest, 1 highest, else random), overlaps
    // cut; a limit of 0 or more ends every note there. Returns the count.
    int MakeMonophonic(int mode, int limit, rnd_context* ctx);
    void ConvertToScaleNotesByDetectingAndRemovingUnusedNotes();
    PString Dump() const;

    // Velocities, accents, lengths and rests (PhraseNoteListVelocities.cpp)
    // Maps starts and ends between normal and transformed time; start
    // offsets become 0.
    void ApplyTiming(BeatTiming timing);
    void UndoApplyTiming(BeatTiming timing);
    // Accents: "eligible" notes are the unlocked ones (and selected ones with
    // onlySelected). Velocities are written as level (low 8 bits) and
    // expression.
    void SetEventVelocities(bool onlySelected, int16_t period, int16_t firstVelocity,
                            int16_t otherVelocity, int tolerance);
    void SetVelocities(bool onlySelected, int period, int16_t boundaryVelocity,
                       int16_t innerVelocity, int tolerance);
    int RemoveShortNotes(bool onlySelected, int minimum);
    void MultiplyNoteVelocities(float factor);
    void ApplyVelocityMultiplier(float factor);
    void AdjustNoteAccentsBy(int16_t delta, int16_t limit, bool onlySelected);
    void SetNoteAccentsTo(int16_t velocity, bool onlySelected);
    void StoreLevels();
    void RestoreLevels();
    // Lengths.
    void StaccatoLegato(float percent, bool onlySelected);
    void SetDefaultNoteLengths();
    void SetNoteLengthsTo(int length, bool noOverlap);
    void SetMaximumLengthForNotesAbove(int threshold);
    void SetNoteLengthsToRemoveOverlap(int length, bool onlySelected);
    void AdjustNoteLengthsBy(int delta, bool removeOverlap, int minimum, bool onlySelected);
    // A copy whose note groups keep their inner timing but are spaced by the
    // rests of rhythm; ctx (copied, never advanced) shuffles the rests.
    PhraseNoteList UseRestsFromRhythm(const PhraseNoteList& rhythm, rnd_context* ctx) const;

    // Time editing, splitting, joining and locking (PhraseNoteListTime.cpp)
    // Look-ups; none changes the list. Indexes are -1 when nothing matches.
    int FindNoteIndexAt(int position) const;
    int FindNextNoteIndexFrom(int position) const;
    bool HasEvent(int from, int to) const;
    bool HasEventBeginningAt(int position) const;
    // Latest end of the playable notes; 0 when empty, -10000000 when no note
    // has a rendered note in 0..127.
    int GetLength() const;
    int LocateFirstTime() const;
    void GetIndividualRenderedNotes(TArray<int16_t>& out) const;
    void LocateFirstAndLastNote(int& first, int& last) const;
    void LocateFirstAndLastSelectedNote(int& first, int& last) const;
    void LocateFirstAndLastSelectedUnlockedNote(int& first, int& last) const;
    int FindTheOnlySelectedNote() const;
    bool HasSelectedNote() const;

    // Removal and cutting; the counts returned are the notes left.
    void RemoveEventAt(int position);
    void RemoveNotesAfter(int position);
    int TruncateNotes(int position);
    int TruncateNotesAtBeginning();
    int RemoveInvalidNotes();
    void RemoveNoteArticulations();
    void ResetOverlapping(bool tablature);

    // Time ranges. The phrase length never changes; InsertTime cuts what it
    // pushes past the phrase end, even for an amount of 0.
    int InsertTime(int position, int amount, bool atPosition, bool moveOnly);
    // Notes starting inside the range keep their tail, except with first
    // clear and second set, when they go.
    int RemoveTime2(int position, int amount, bool first, bool second);
    void RemoveTime(int position, int length, bool keepTail, bool removeWhole);

    // Splitting and joining; note indexes are clamped into the list.
    void SplitNote(int index, int position, bool deselectFirstHalf);
    void SplitNotes(const TArray<int>& positions, bool onlySelected);
    bool HasPreviousOrNextNoteForJoining(int index, bool previous) const;
    void JoinNotes(int index, bool previous);
    void JoinAllNotesExceptForChordBoundaries(const TArray<int>& chordPositions, int tolerance);
    void DuplicateSelectedEvents();

    // Selection, locking and bookkeeping.
    void SelectAllEvents();
    void SelectEvent(int index);
    int CountSelectedNotes() const;
    void RemoveGeneratedFromAllEvents();
    void LockNotes(bool onlySelected);
    void UnlockNotes(bool onlySelected);
    void LockUnselectedNotes();
    void UnlockUnselectedNotes();
    void SetAllPhraseInstancePointersToPhraseNoteEventPtr();
    void SetAllNoteClassDegreeToPhraseNoteEventIndex();
    void SetNoteClassIndexTo(signed char value);

    // Moving notes between lists. Pointer lists hold heap notes; the ones
    // made by MoveUnselectedNotesToList belong to the caller. Index arrays
    // are emptied; their indexes are clamped into the source.
    void MoveUnselectedNotesToList(TList<PhraseNoteEvent*>* list);
    void AddNotesFromListAndDelete(TList<PhraseNoteEvent*>* list);
    void AddNotesFromListDontDelete(TList<PhraseNoteEvent*>* list);
    void AddNotesFromList(TArray<int>& indexes, const PhraseNoteList* source, int offset);
    void AddNotesFromArray(TArray<int>& indexes, const PhraseNoteList* source, int offset);
    void AddNotesFromList(const PhraseNoteList* source, int offset);
    void AddNotesFromArrayNoSort(TArray<int>& indexes, const PhraseNoteList* source, int offset,
                                 int16_t pitch);
    void AddNotesFromArrayNoSort(const TArray<PhraseNoteEvent>& notes, int offset);
    // A limit of 0 or more ends the adding at the first note moved to it.
    void AddNotesFromArray(const TArray<PhraseNoteEvent>& notes, int offset, int limit);

    // Moves the notes to start at the beat before the first note and ends
    // the phrase on the beat after the last end; returns the shift. Below 0
    // the beat grid truncates toward 0.
    int RemoveEmptySpaceFromBeginningAndEnd();
    int RemoveEmptySpaceFromBeginningAndEndNoSnap();

    // Pitch conversions, transposition and mirroring (PhraseNoteListPitch.cpp)
    // Conversions between relative and absolute notes. They read the note
    // value as the MIDI pitch; mode is a RelativeMode (NoteRendering.h).
    void ConvertToScaleRelative(Scale* scale);
    void ConvertToRelative(int mode, BasicChord* chord, Scale* scale);
    void ConvertRenderedNotelistToAbsoluteNotes();
    void FindOptimalNoteParameters(bool onlySelected, BasicChord* chord, Scale* scale);
    // Without a progression every note follows C major; notes that render to
    // no playable pitch (an empty progression, no scale) stay as they are.
    void ConvertToAbsoluteNotes(Scale* scale, ChordProgression* progression);
    // One note per group of starts within tolerance; locked notes win.
    void MakeMonophonic2(bool onlySelected, int tolerance);
    // Contour and offsets; locked notes stay unless said otherwise.
    bool FlattenContour(bool onlySelected);
    void ApplyContour(bool onlySelected, float factor, int centre);
    void OffsetByScaleNotes(bool onlySelected, int steps);
    void OffsetByScaleNotesPE(bool onlySelected, int steps);
    void OffsetBySemitones(bool onlySelected, int semitones);
    void TransposeNotesByScaleSteps(int steps);
    void TransposeNotes(int semitones);
    void RevertTrackTransposition(int octaves, int steps, int semitones);
    // Mirroring in pitch and in time.
    void InvertVertically(bool onlySelected);
    void InvertHorizontally(bool keepPositions, bool selection);
    void InvertHorizontallySelection();
    void InvertHorizontally2(bool selectionOnly);
    // Returns the one-beat correction the owner applies to its position.
    int OffsetPhraseNotes(int offset, bool onlySelected);

    // Random transforms (PhraseNoteListRandom.cpp)
    // Each draws from ctx in a fixed order so that a stored seed repeats the
    // result; an amount of 0 draws nothing. Modes 0 start, 1 length, 2 both
    // (3 and up count as 0). Groups are notes within tolerance of the
    // group's first start; groups holding a locked note are skipped.
    void ApplyRandomEventPositions(bool onlySelected, int16_t mode, float amount, int tolerance,
                                   rnd_context* ctx);
    void ApplyRandomPositions(bool onlySelected, int16_t mode, float amount, rnd_context* ctx);
    // amount: fraction of the velocity range.
    void ApplyRandomVelocities(bool onlySelected, float amount, rnd_context* ctx);
    void ApplyRandomEventVelocities(bool onlySelected, float amount, int tolerance,
                                    rnd_context* ctx);
    void RemoveRandomNote(rnd_context* ctx);
    // One note in the largest gap between note starts.
    void AddRandomNote(rnd_context* ctx);
    // Alters chords that repeat the previous one; draws from the global
    // generator.
    void FormNewChords(bool onlySelected, int16_t count, int tolerance);
    // A null ctx draws from the global generator.
    void ApplyRandomPitchOffset(bool onlySelected, int16_t maximumNotes, int16_t mode,
                                uint16_t upwardMask, uint16_t downwardMask, rnd_context* ctx);
    void SetRandomNoteLengths(int unit, rnd_context* ctx);

    int32_t phraseLength = 0; // ticks
    TArray<PhraseNoteEvent> events;
    // Renewed by the list's own edits and its writable EventAt; code that
    // writes events directly renews it itself.
    NoteListStamp stamp;

private:
    // Compacts in place, keeping the order of the notes that stay.
    template <class Drop> int RemoveWhere(Drop drop);
    // The note at index shortened to end at time when it reaches beyond it.
    void ShortenToEndAt(int index, int time);
    int StoreInFreeRun(int freeIndex, PhraseNoteEvent& event, bool cut);
    // Inserts the notes as InsertEvent(note, false) for each in turn would.
    void InsertEventsInOrder(TArray<PhraseNoteEvent>& notes);
    // Appends copies of source's notes moved by offset, up to the first that
    // would start at or after limit.
    static void AppendMoved(const PhraseNoteList& source, int offset, int64_t limit,
                            TArray<PhraseNoteEvent>& out);
    // The n-th distinct nominal start (from the end for negative n), -100
    // when there are not that many.
    int NthTime(int n) const;
};

template <class Drop> int PhraseNoteList::RemoveWhere(Drop drop)
{
    const int count = events.CountItems();
    int kept = 0;
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent& note = events.ItemAt(i);
        if (drop(note))
            continue;
        if (kept != i)
            events.ItemAt(kept) = std::move(note);
        kept++;
    }
    while (events.CountItems() > kept)
        events.RemoveLast();
    return kept;
}

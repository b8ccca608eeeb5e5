#pragma once
// Chord detection from notes: the records and free functions behind
// BasicChord::DetectChords and BasicChord::DetectChordsInChordsOnlyMIDI
// (ChordDetection.cpp). Detection turns a list of notes into chords that
// follow one another in time, named by the process-wide chord database.
//
// Runs on the caller's thread without a lock. The chord database's mask
// searches move the roots of its stored chords, so no other thread may search
// that database while detection runs.
#include "BasicChord.h"
#include "TArray.h"

#include <cstdint>

// One input note; end is its last tick (start + length - 1). Notes outside
// 0..127 are skipped by every routine below.
struct noteinfo
{
    int32_t start;
    int32_t end;
    int32_t note;
};

// One pitch class of a section and how strongly it sounds there.
struct notequality
{
    int32_t note; // pitch class 0..11
    float weight;
};

// One time span under examination.
struct chordsection
{
    int32_t start = 0;
    int32_t length = 0;
    bool found = false;
    TArray<notequality> notes; // one entry per pitch class, in first-seen order
    int16_t lowest = -1;       // lowest MIDI note counted, -1 for none
    float total = 0;           // sum of the entries' weights
    BasicChord chord;
};

// Option bits of detection.
inline constexpr chord_detection_options kDetectPruneMask = 0x03;   // 2 %, 5 % or 20 % pruning
inline constexpr chord_detection_options kDetectByBeats = 0x04;     // crowded bars beat by beat
inline constexpr chord_detection_options kDetectTwoNotes = 0x08;    // two pitch classes suffice
inline constexpr chord_detection_options kDetectTwoNotesFix = 0x10; // as 0x08, "5th" to a triad

// Bars are cut from the start tick up to at most this many bars, so that one
// stray note near tick 2^31 cannot make millions of sections.
inline constexpr int kMaxDetectionBars = 65536;

// How many sections detection has filled on the calling thread so far: a
// detection fills them for the bars where notes start or end, not for every
// bar it spans.
int64_t ChordDetectionSectionFills();

// As BasicChord::DetectChords, with each run of equal chords that follow one
// another (the same chord, bar after bar) given once: the chord spans the
// whole run, and the entry of repeats beside it says how many chords of equal
// length it stands for (1 for most). Callers that count chords or write one
// per bar weigh each entry by its repeat, so a far note costs a few entries,
// not one per bar.
void DetectChordRuns(TArray<noteinfo>& notes, int start, int end, TList<BasicChord*>& result,
                     TArray<int32_t>& repeats, Signature signature, chord_detection_options options,
                     long long* totals);

// The repeat of entry index (1 where repeats has none) and the length of each
// chord it stands for.
int32_t ChordRunRepeat(const TArray<int32_t>& repeats, int index);
int32_t ChordRunPartLength(const BasicChord& run, int32_t repeat);

// Resets the section to [start, start + length) and fills its pitch classes
// weighted by how long each sounds there; entries sorted heaviest first,
// equal weights in first-seen order, the lightest below 1 % of the total
// pruned (never one of the first three).
void PrepareChordSection(TArray<noteinfo>& notes, chordsection& section, int start, int length);
// Resets the section to [start, start + length) and lists, with weight 1 in
// first-seen order, the pitch classes of the notes that fit the span within
// tolerance ticks.
void PrepareChordSectionQuantized(TArray<noteinfo>& notes, chordsection& section, int start,
                                  int length, int tolerance);
// Names the exact pitch-class set of the first count entries, preferring a
// chord rooted on lowest (a MIDI note, -1 for none). On failure the chord is
// left as it was.
bool FindChordForNotes(TArray<notequality>& notes, int count, short lowest, BasicChord& chord);
// As FindChordForNotes, then guesses from the pitch-class totals (12 values,
// may be null); false only when nothing fits.
bool FindChordForNotesForce(TArray<notequality>& notes, int count, short lowest,
                            long long* totals, BasicChord& chord);

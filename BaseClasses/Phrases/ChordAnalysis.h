#pragma once
// The chord candidate search and the chord analysis of phrases: the segment
// record chdinfo and the process-wide candidate tables.
//
// The candidate tables are shared by the whole process and carry no lock:
// one search at a time, on the caller's thread.
#include "BasicChord.h"
#include "TArray.h"

#include <cstdint>

// One analysed span of beats and the result of its analysis. A new record
// has every integer 0 and both arrays holding 20 default chords.
struct chdinfo
{
    static constexpr int kMaxChords = 20;

    chdinfo();

    int32_t start = 0;  // first beat of the span
    int32_t length = 0; // beats
    uint32_t note_count = 0;
    int32_t chord_count = 0;
    // Smallest unused-note count of the full candidates; 13 after a sorted
    // search.
    int32_t unused = 0;
    int32_t candidate_count = 0;
    // Only in the first record of a division table.
    int32_t failed_pieces = 0;
    int32_t total_unused = 0;
    uint32_t subchord_count = 0;
    TArray<BasicChord> chords;    // best first
    TArray<BasicChord> subchords; // chords all of whose notes sound
};

// Candidate tables of the last search. A chord's count (unused notes of a
// full candidate, extra notes of a subchord) sits in its savedOctave while
// it is in a table.
inline constexpr int kMaxChordCandidates = 128;
// Each points at kMaxChordCandidates chords, made by the first search (null
// before it): 270 KB a host that never analyses chords need not touch.
extern BasicChord* possible_chords;
extern BasicChord* possible_subchords;
extern int32_t possible_chords_notes_unused[kMaxChordCandidates];
// Entries of the last search in the two chord tables.
extern int32_t possible_chords_count;
extern int32_t possible_subchords_count;

// Candidate searches run since the program loaded (for measurements).
extern int64_t chord_candidate_search_count;

// qsort order of two BasicChord: stored count, then number of notes, then
// first note offset, all ascending.
int compare_chords_by_unused_notes(const void* a, const void* b);

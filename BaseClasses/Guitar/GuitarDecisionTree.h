#pragma once
// Phrase fingering: the node records a guitar track hands to the search (one
// per note start and one per note release) and the loading of a set-up into
// global_guitar_state. Everything here reads and writes the process-wide
// global_guitar_state, so only one conversion may run at a time.
#include <cstdint>

#include "GuitarFingering.h"
#include "GuitarSetup.h"
#include "GuitarState.h"
#include "PString.h"
#include "TArray.h"

class PhraseNoteEvent;

// One note start or release of a track being fingered. The caller orders the
// array by time, releases before starts at equal time, then by pitch; every
// start is followed later by its release and no pitch starts again before
// its release.
struct guitar_decision_tree_node
{
    PhraseNoteEvent* pne = nullptr; // not owned
    // MIDI note; the search may move it by whole octaves in place.
    int16_t pitch = 0;
    int8_t is_release = 0;         // 0 start, 1 release
    int32_t cached_position = 0;   // ticks: start, or start plus length
    TArray<guitar_note> positions; // candidates of a start node
    int32_t choice = -1;           // candidate of the backtracking search, -1 none
    // Position chosen by the windowed search; {-1, -1, -1, pitch} at a release.
    guitar_note chosen;
    // String state before the note started, for the backtracking search; a
    // guitar_note starts as {-1, -1, -1, 0}.
    guitar_note strings[guitar_tuning::kMaxStrings];
    signed char last_fret = -1;
    signed char last_string = -1;

    // "Note 60 cached_position=0x100  pne=0x... => [0:5 ...]"; debugging only.
    PString Dump() const;
};

// Loads the set-up's tuning and chord limits into global_guitar_state and
// silences every string; the window parameters are left alone.
void InitGuitarFingeringData(const guitar_setup& setup);
void InitGuitarFingeringData(const guitar_tuning& tuning, signed char fromFret, signed char toFret,
                             signed char maxFretsStretch, signed char maxFingersNeeded);

// The windowed search: a string and fret into `chosen` of every start node.
// Returns 0, the OR of the transposition codes 3, 5, 9 and 17, or -1 when no
// fingering was found. The chord-position search it needs is not part of
// this build yet: every start node is left without a fingering and a
// non-empty array returns -1; an empty one returns 0.
guitar_error_t ProcessPhraseNotesV3(TArray<guitar_decision_tree_node>& nodes);

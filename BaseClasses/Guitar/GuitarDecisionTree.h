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

// Bit of a note's flags word (NoteFlag): the guitar position was chosen by
// the user in the tab editor, and the fingering keeps it.
inline constexpr uint32_t kNoteGuitarPlaced = 0x2000000;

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

// The string state of global_guitar_state, one note at a time.
// Starts a played position on its string (fret and string 0 or more).
void GuitarNoteStarted(const guitar_note& position);
// Silences every string whose note is `note`; nothing when none holds it.
void GuitarNoteReleased(int note);
// The candidate positions of a MIDI note within the state's tuning and
// limits: the first played position of each fingering, lowest fret first.
// The list is replaced; it stays empty for a tuning of 0 or more than 12
// strings and for notes outside 0..127.
void FindPossibleAllGuitarNotesForAbsoluteNote(int note, TArray<guitar_note>& result);
// As above without positions on sounding strings and, once a note was
// started, without those more than max_fret_jump frets from it.
void FindPossibleGuitarNotesForAbsoluteNote(int note, TArray<guitar_note>& result);
// Picks the free position nearest to the last fret and starts it; without
// one, only `result`'s fret becomes -1.
void FindOptimalGuitarNoteForAbsoluteNote(int note, guitar_note& result);
// Picks the first fingering of the notes on free strings and puts its
// positions on their strings; `result` is empty when none fits.
void GuitarChordStarted(TArray<int>& notes, TArray<guitar_note>& result);

// The windowed search: a string and fret into `chosen` of every start node.
// Returns 0, the OR of the transposition codes 3, 5, 9 and 17, or -1 when no
// fingering was found (also for a tuning of 0 or more than 12 strings). A
// release frees the string its own start took, also for a note moved by
// octaves or placed by the user.
guitar_error_t ProcessPhraseNotesV3(TArray<guitar_decision_tree_node>& nodes);
// Paths the windowed search has scored since the process started, for
// measurements; as unguarded as global_guitar_state.
extern int64_t guitar_phrase_paths_scored;
// Appends every path over the next `count` start nodes from `first`: one
// entry per node, the release marker {-1, -1, -1, pitch} at a release. Paths
// keep each string to one sounding note and each played fret within
// max_fret_jump of the path's previous one.
void CollectAllPossibleFingeringsV2(const TArray<guitar_decision_tree_node>& nodes, int first,
                                    int count, TArray<TArray<guitar_note> >& paths,
                                    TArray<guitar_note>& path, guitar_state state);

// The backtracking search, with max_fret_jump 3, 7, 11, 15 and 19 in turn:
// 0, or -1 when none of them fingers every note. A pass may try
// kPhraseNotesAttemptBase plus kPhraseNotesAttemptsPerNode for each node
// positions; beyond that it fails instead of running for hours.
int ProcessPhraseNotes(TArray<guitar_decision_tree_node>& nodes);
int ProcessPhraseNotes_recursor(TArray<guitar_decision_tree_node>& nodes, int index);
constexpr int kPhraseNotesAttemptBase = 10000;
constexpr int kPhraseNotesAttemptsPerNode = 100;
// The path collector without string state: the fret jump is its only filter.
void CollectAllPossibleFingerings(const TArray<guitar_decision_tree_node>& nodes, int first,
                                  int count, TArray<TArray<guitar_note> >& paths,
                                  TArray<guitar_note>& path);

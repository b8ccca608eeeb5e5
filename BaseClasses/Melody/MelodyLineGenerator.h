#pragma once
// The melody-line search: turns note positions, each with its own allowed
// notes, into one line of MIDI notes by depth-first search with
// backtracking. Every random draw comes from the caller's context, so a
// stored seed gives the same line. Knows nothing of phrases, chords or time.
#include "TList.h"

#include <cstdint>

class Scale;
struct rnd_context;

// One note position; created zero-filled by the caller, who fills count,
// absolute, notes, tick and the chord fields. The search fills the rest.
struct allowed_notes_info
{
    int32_t count;
    bool absolute; // notes are MIDI notes, else pitch classes 0..11
    int16_t notes[13];
    int32_t candidate_count;
    int32_t remaining;
    int16_t candidates[24]; // -1000 marks a struck-off candidate
    int32_t tried_count;
    int16_t tried[12]; // the last one is the position's current note
    int32_t tick;
    int32_t chord_count;
    int16_t chord_pitch_classes[24];
};

constexpr int kMelodyLineMaxTried = 12;
constexpr int kMelodyLineMaxCandidates = 24;
// Attempts one generate_melody_line call may make. A line whose end cannot
// be reached would otherwise cost up to 12^(n-1) visits; a spent budget ends
// the search as if the first position had failed.
constexpr int64_t kMelodyLineAttemptBudget = 200000;

// The state of one generate_melody_line call.
struct melody_context
{
    int16_t final_note;
    int16_t ceiling;
    int32_t after_leap_rule;
    float step_probability;
    float repetition_probability;
    float expected_probability;
    int32_t low_note;
    int32_t high_note;
    Scale* scale;
    rnd_context* random;
    int16_t best_distance;
    int16_t* best_notes; // one entry per position of the list
    int32_t best_length;
    int32_t best_depth;
    int64_t attempts_left; // bounds the backtracking
};

// Fills each position's tried list. The list must hold at least one
// position; the first position's notes are the fixed start. Allocates only
// for lines longer than 1025 positions (the best partial line's store).
void generate_melody_line(TList<allowed_notes_info*>* list, short ceiling, int after_leap_rule,
                          float step_probability, int up_count, short* up_intervals, int down_count,
                          short* down_intervals, float repetition_probability, int low_note,
                          int high_note, float expected_probability, Scale* scale,
                          rnd_context* random, bool use_chord_notes);
// Visits position depth; true when a complete line was found.
bool generate_melody_line_recursor(melody_context* context, int depth,
                                   TList<allowed_notes_info*>* list, int up_count,
                                   short* up_intervals, int down_count, short* down_intervals,
                                   bool use_chord_notes);
// Fills candidate_count and candidates of info for a move from current.
void generate_possible_notes(allowed_notes_info* info, short current, short ceiling,
                             int first_count, short* first_intervals, int second_count,
                             short* second_intervals, short low_note, short high_note);
// Orders two int16 values by absolute value: |a| - |b|.
int compare_abs_notes(const void* a, const void* b);

#pragma once
// Rhythm events: the working record of generators that first decide where
// events fall and only then turn them into notes, and plain functions on
// arrays of them. None allocates events or keeps state between calls; the
// caller owns the arrays. Random draws advance the context passed in (null:
// the process-wide generator).
#include "GeneratorHelpers.h"
#include "Signature.h"

#include <cstdint>

struct rnd_context;

// One event of a rhythm or phrase under construction. A plain record:
// zero-filled when created, copied by value.
struct pg_event
{
    static constexpr int kMaxNotes = 128;

    int32_t position;   // ticks from the phrase start
    int32_t repetition; // 0 original; -1, -2 plays the notes of the event one, two before
    int32_t polyphony;  // -2 undecided, 0 one other note, 100 every chord note, 1..n chord notes
    int32_t stress;     // velocity level: -1 strong, -2 medium, -3 weak
    int32_t length;     // ticks
    float random_value; // rank used to pick events; -1 marks an event already picked
    int32_t note_count; // entries used in the arrays below, 0..128
    int32_t note_flags[kMaxNotes];
    int32_t note_index[kMaxNotes];
    int32_t note_steps[kMaxNotes];
    int32_t note_semitones[kMaxNotes];
    int32_t note_octave[kMaxNotes];
};

// Grid flags of place_events.
inline constexpr int kPlaceEighths = 0x1;
inline constexpr int kPlaceSixteenths = 0x2;
inline constexpr int kPlaceThirtySeconds = 0x4;
inline constexpr int kPlaceFirstAtStart = 0x100;

// Places up to count events inside length ticks on a weighted beat grid and
// sorts them by position; fills position, repetition, polyphony and stress
// of the first n events and returns n. A phrase shorter than one beat gives
// no events, except on the 32nd grid, where every event lands on 0.
int place_events(rnd_context* rnd, int count, pg_event* events, int length, int flags,
                 Signature signature);

// Mode 1 all strong; 2 strong on beats, else medium; 3 strong on beats,
// medium on half beats, else weak; other modes change nothing.
void assign_stress_levels(int count, pg_event* events, int length, int mode);

// Mode 0 legato (the last to length); 1 the smallest gap for all, at most
// 1024; 2 and below 0 a quarter; m >= 3 256 >> (m - 2).
void assign_lengths(int count, pg_event* events, int length, int mode);

// Index of the first event at position in a start-ordered array, -1 when none.
int find_event_at(int count, pg_event* events, int position);
// Events of a start-ordered array at a multiple of interval (0 or less: only
// those at 0).
int count_events_at_interval(int count, pg_event* events, int interval);
bool are_event_notes_the_same(pg_event* a, pg_event* b);
int compare_events_fn(const void* a, const void* b);
// Ascending by position; equal positions keep their order.
void sort_events(int count, pg_event* events);
void set_random_values(rnd_context* rnd, int count, pg_event* events);
// The greatest random_value above -1 (the first of equal ones); -1 when none.
int find_biggest_random_value(int count, pg_event* events);
// The n-th greatest distinct random_value above -1, a threshold at or above
// which lie the n best events: 1000 for n < 1, -1 when fewer than n distinct
// values qualify (then every unpicked event is among the best).
float find_n_biggest_random_values(int count, pg_event* events, int n);
int count_original_events(int count, pg_event* events);

#pragma once
// Arpeggiator: gives every note of the phrase's rhythm one allowed note
// (chord notes #1 to #7 by default) in the order of an arpeggio shape. The
// notes stay relative; the instance renders them against the chords later.
#include "rnd_context.h"

class PhraseController;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;
struct controller_parameters;

// Key ranges above this are held to it: the pattern tables end there.
inline constexpr int kArpeggioMaxKeyRange = 16;
// The pattern holds at most this many indexes (Random Neighbor fills it).
inline constexpr int kArpeggioPatternSize = 1023;

// An arpeggio shape made concrete for a key range: indexes into the allowed
// notes in play order and how the walk turns at the ends.
struct arpeggio_pattern
{
    signed char index[kArpeggioPatternSize + 1];
    int length = 0;
    bool cyclic = true;
    // Ping-pong walks only: whether the top and bottom notes play twice.
    bool ends_twice = false;
};

// The walk over a pattern: index and direction, restarted at 0 going up.
struct arpeggio_walk
{
    int index = 0;
    int direction = 1;
    void Restart()
    {
        index = 0;
        direction = 1;
    }
    // Steps to the next index: cyclic walks wrap, ping-pong walks turn.
    void Advance(const arpeggio_pattern& pattern);
};

// Fills pattern for shape (0..14, anything else plays Up) over n notes (held
// to 1..16). Only Random (13) and Random Neighbor (14) draw from rnd.
void BuildArpeggioPattern(arpeggio_pattern& pattern, int shape, int n, rnd_context* rnd);

// Lets every pitch of notes sound from 0 to the list's phrase length: the
// gaps before, between and after its notes get copies of the next (for the
// tail, the last) note of that pitch; velocity level velocity when above 0.
void FillBetweenArpeggioNotes(PhraseNoteList& notes, int velocity);

void InitializeArpeggioGenerator(PhraseDef* def);

void arpeggio_generator_function(PhraseController* c, PhraseInstance* inst,
                                 controller_parameters* bag);

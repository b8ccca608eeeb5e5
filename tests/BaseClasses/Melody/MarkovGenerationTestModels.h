#pragma once
// Learnt Markov models laid down by hand in the form learning leaves them:
// scale steps with adjustments, lengths, distances, groups with sub-notes.
#include "MarkovState.h"

#include <cstdint>
#include <initializer_list>

namespace markov_test
{

using MarkovNote = MarkovState::MarkovNote;

struct Learnt
{
    int16_t step;
    int8_t adjust;
    int8_t velocity;
    int32_t length;
    int32_t distance;
};

struct Sub
{
    int16_t offset;  // semitones from the main note
    int8_t velocity; // difference to the main note's
    int32_t length;
    int32_t distance; // from the group's start
};

inline MarkovNote MakeNote(const Learnt& n, int32_t start)
{
    MarkovNote note;
    note.note = n.step;
    note.adjust = n.adjust;
    note.velocity = n.velocity;
    note.length = n.length;
    note.distance = n.distance;
    note.start = start;
    return note;
}

// Appends notes one after another; starts follow the distances.
struct Builder
{
    MarkovState& model;
    int32_t start = 0;

    void Add(std::initializer_list<Learnt> run)
    {
        for (const Learnt& n : run)
        {
            model.notes.AddItem(MakeNote(n, start));
            start += n.distance;
        }
    }
    void Group(const Learnt& main, int32_t groupLength, std::initializer_list<Sub> subs)
    {
        MarkovNote note = MakeNote(main, start);
        note.group_length = groupLength;
        note.sub_notes = new TArray<MarkovNote>();
        for (const Sub& s : subs)
        {
            MarkovNote sub;
            sub.note = s.offset;
            sub.velocity = s.velocity;
            sub.length = s.length;
            sub.distance = s.distance;
            note.sub_notes->AddItem(sub);
        }
        model.notes.AddItem(note);
        start += main.distance;
    }
};

inline void SetScale(MarkovState& model, int16_t base, std::initializer_list<int16_t> degrees)
{
    model.scale.MakeEmpty();
    for (int16_t d : degrees)
        model.scale.AddItem(d);
    model.base_note = base;
}

// A reel in C major (base 48): running eighths with a few quarters, one
// chromatic passing note and a grace-note group.
inline void LearnReel(MarkovState& model)
{
    model.notes.MakeEmpty();
    SetScale(model, 48, {0, 2, 4, 5, 7, 9, 11});
    Builder b{model};
    b.Add({{11, 0, 90, 120, 128},
           {9, 0, 70, 120, 128},
           {7, 0, 80, 120, 128},
           {9, 0, 70, 120, 128},
           {11, 0, 95, 120, 128},
           {11, 0, 70, 120, 128},
           {11, 0, 80, 250, 256}});
    b.Add({{10, 0, 90, 120, 128},
           {8, 1, 70, 120, 128},
           {9, 0, 80, 120, 128},
           {10, 0, 70, 120, 128},
           {12, 0, 95, 250, 256},
           {12, 0, 80, 250, 256}});
    b.Group({14, 0, 100, 200, 256}, 60, {{-2, -20, 20, 0}, {-4, -30, 40, 16}});
    b.Add({{12, 0, 80, 120, 128},
           {11, 0, 70, 120, 128},
           {9, 0, 85, 120, 128},
           {7, 0, 70, 120, 128},
           {9, 0, 90, 120, 128},
           {11, 0, 70, 120, 128},
           {12, 0, 80, 120, 128}});
    b.Add({{14, 0, 95, 120, 128},
           {16, 0, 70, 120, 128},
           {14, 0, 80, 120, 128},
           {12, 0, 70, 120, 128},
           {11, 0, 90, 120, 128},
           {9, 0, 70, 120, 128},
           {7, 0, 85, 500, 512}});
    b.Add({{4, 0, 70, 120, 128},
           {5, 0, 70, 120, 128},
           {7, 0, 90, 250, 256},
           {9, -1, 80, 120, 128},
           {7, 0, 70, 120, 128},
           {4, 0, 85, 250, 256},
           {0, 0, 90, 500, 512}});
}

// A waltz in A minor (base 57) with block chords on the downbeats (groups
// that span past the next note), wide leaps and dotted rhythms.
inline void LearnWaltz(MarkovState& model)
{
    model.notes.MakeEmpty();
    SetScale(model, 57, {0, 2, 3, 5, 7, 8, 10});
    Builder b{model};
    b.Group({7, 0, 100, 500, 256}, 700, {{-4, -20, 700, 0}, {-7, -25, 700, 0}});
    b.Add({{9, 0, 70, 250, 256}, {11, 0, 75, 250, 256}});
    b.Group({14, 0, 105, 380, 384}, 700, {{-3, -20, 700, 0}, {-8, -25, 700, 0}});
    b.Add(
        {{12, 0, 70, 120, 128}, {11, 0, 80, 250, 256}, {9, 0, 85, 250, 256}, {6, 1, 80, 250, 256}});
    b.Add({{4, 0, 90, 760, 768}, {2, 0, 70, 250, 256}, {4, 0, 80, 250, 256}, {7, 0, 85, 250, 256}});
    b.Group({11, 0, 100, 380, 384}, 680, {{-4, -10, 680, 0}, {-9, -30, 680, 0}, {3, -40, 300, 64}});
    b.Add({{9, 0, 75, 120, 128}, {7, 0, 80, 250, 256}, {4, 0, 80, 250, 256}, {0, 0, 90, 250, 256}});
    b.Add({{-3, 0, 85, 250, 256},
           {0, 0, 80, 250, 256},
           {2, 0, 85, 250, 256},
           {7, 0, 95, 250, 256},
           {4, 0, 70, 250, 256},
           {0, 0, 100, 760, 768}});
    b.Add({{14, 0, 100, 250, 256}, {16, 0, 80, 250, 256}, {18, 0, 85, 250, 256}});
}

// Three notes where, after the group, nothing scores above 0 while the
// group still sounds: A (step 0), a group G (step 2, sounding 500 ticks
// from its start), B (step 7). With expectedness 1 the first step ties A
// and G at 1 and takes A (the lower index), inserting G; the second step
// finds A excluded (-99) and B at the highest note (1 - 1 = 0), so it
// waits for the group's end: G's distance becomes 500.
inline void LearnGroupWait(MarkovState& model)
{
    model.notes.MakeEmpty();
    SetScale(model, 48, {0, 2, 4, 5, 7, 9, 11});
    Builder b{model};
    b.Add({{0, 0, 80, 100, 100}});
    b.Group({2, 0, 80, 100, 100}, 500, {{-3, -10, 500, 0}});
    b.Add({{7, 0, 80, 100, 100}});
    model.matching_rhythm_priority = 0.0f;
    model.matching_movement_priority = 0.0f;
    model.matching_scale_note_priority = 0.0f;
    model.expectedness = 1.0f;
    model.lowest_note = 40;
    model.highest_note = 60;
    model.Reset();
}

} // namespace markov_test

#pragma once
// The note positions that "Melody Generator" and "Melody Generator v2" hand
// to the melody-line search: one allowed_notes_info per note of the
// instance's generated list. Built apart from the search so that the
// positions can be checked before any line is chosen.
#include "MelodyLineGenerator.h"
#include "TList.h"
#include "rnd_context.h"

#include <cstdint>
#include <vector>

class PhraseController;
class PhraseInstance;
struct controller_parameters;

// "Melody Generator" rows, read at the instance's start tick (the note
// range from the row's two constant values, held to MIDI notes).
struct melody_generator_rows
{
    int mode = 0;
    int options = 0;
    uint32_t motion = 0;
    int first = 0;
    int last = 0;
    int second_last = 0; // 4 for this generation when bit 0 of options was set
    int climax = 0;      // 0..10
    int after_leap = 0;
    float step = 0.0f;
    float repetition = 0.0f;
    float expected = 0.0f;
    int low = 0;
    int high = 0;
};

// "Melody Generator v2" rows, read the same way.
struct better_melody_rows
{
    int scale_mask = 0; // below 128: the chord's automatic scale
    uint32_t motion = 0;
    int first = 0;
    int last = 0;
    int after_leap = 0;
    float step = 0.0f;
    float repetition = 0.0f;
    float expected = 0.0f;
    int low = 0;
    int high = 0;
};

// The positions of one generation. The list points into the storage.
struct melody_positions
{
    std::vector<allowed_notes_info> storage;
    TList<allowed_notes_info*> list;
    int climax_position = -1; // -1: no climax
    int climax_note = 0;
    int high_note = 0; // the range's top, raised to a climax above it

    void Resize(int n);
    allowed_notes_info& At(int i) { return storage[static_cast<size_t>(i)]; }
};

// Reads the rows; a set bit 0 of "meloptions" is cleared in the stored row.
melody_generator_rows ReadMelodyGeneratorRows(PhraseController* c, int tick);
better_melody_rows ReadBetterMelodyGeneratorRows(PhraseController* c, int tick);

// The positions for the instance's generated notes (already converted to
// rhythm), drawing from rnd in the order the rules reach their draws. A
// null bag stands for the default chord and scale.
void BuildMelodyGeneratorPositions(const melody_generator_rows& rows, PhraseInstance* inst,
                                   controller_parameters* bag, rnd_context& rnd,
                                   melody_positions& out);
void BuildBetterMelodyGeneratorPositions(const better_melody_rows& rows, PhraseInstance* inst,
                                         controller_parameters* bag, rnd_context& rnd,
                                         melody_positions& out);

// The interval lists of an "Allowed Motion" mask: up 1..12 for bits 1..9,
// down -1..-12 for bits 13..21; each array needs room for nine.
void MelodyIntervals(uint32_t motion, short* up, int& upCount, short* down, int& downCount);

#pragma once
// SuperRhythm: the combined rhythm behind the "Rhythm Lab" generator. Three
// rows of base rhythm (from a preset, a time signature or a note list) are
// combined through rhythm and accent operators, and a seeded weighted draw
// keeps a given number of notes of the result.
//
// A value owned by one phrase controller; no lock of its own.
#include "PString.h"
#include "PhraseNoteList.h"
#include "rnd_context.h"

#include <cstdint>

class PBuffer;

// One entry of the built-in preset table.
struct SuperRhythmPreset
{
    struct Step
    {
        int32_t position; // ticks within the cycle
        float weight;     // percent
        int8_t level;     // velocity level
    };
    static constexpr int kMaxSteps = 16;

    const char* name;
    int32_t cycle; // ticks after which the pattern repeats
    int32_t stepCount;
    Step steps[kMaxSteps];
};

// The 33 built-in presets and an end entry (name "", cycle 0).
extern const SuperRhythmPreset super_rhythm_presets[];
// The preset of that name (exact), or null.
const SuperRhythmPreset* GetRhythmPreset(const char* name);

class SuperRhythm
{
public:
    static constexpr int kRows = 3;
    static constexpr float kDefaultExpectedness = 0.5f;

    // 0 the row is not used, 1 union, 2 difference, 3 intersection,
    // 4 symmetric difference.
    using RhythmOperator = uint8_t;
    // 0 the larger level, 1 the mean, 2 the smaller level.
    using AccentOperator = uint8_t;

    // Length 0, no limit, expectedness 0.5, an unseeded context, the three
    // default presets and no base rhythm yet.
    SuperRhythm();
    SuperRhythm(const SuperRhythm& other) = default;
    SuperRhythm& operator=(const SuperRhythm& other) = default;
    ~SuperRhythm() = default;

    // A new seed from the clock.
    void ResetRandomSeed();

    // The 'SupR' record comes with the combined rhythm: until then nothing is
    // written or read and both return -1.
    int Flatten(PBuffer& buffer) const;
    int Unflatten(PBuffer& buffer);

    int32_t length = 0;    // ticks, also of the base rhythms
    int32_t noteLimit = 0; // notes Generate keeps; 0 all, negative none
    float expectedness = kDefaultExpectedness;
    rnd_context rnd = {0, 0};
    PhraseNoteList baseRhythms[kRows];
    RhythmOperator rhythmOperators[2] = {0, 0};
    AccentOperator accentOperators[2] = {0, 0};
    const SuperRhythmPreset* presets[kRows]; // into the static table; null for a list row
    PhraseNoteList sourceRhythms[kRows];
};

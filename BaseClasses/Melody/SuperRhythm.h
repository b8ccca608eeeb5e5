#pragma once
// SuperRhythm: the combined rhythm behind the "Rhythm Lab" generator. Three
// rows of base rhythm (from a preset, a time signature or a note list) are
// combined through rhythm and accent operators, and a seeded weighted draw
// keeps a given number of notes of the result.
//
// A value owned by one phrase controller; no lock of its own.
#include "PString.h"
#include "PhraseNoteList.h"
#include "Signature.h"
#include "rnd_context.h"

#include <cstdint>

class MenuModel;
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
inline constexpr int kSuperRhythmPresetCount = 33;
// The first preset of that name; entry 0 ("1/4") when none has it (a null
// name included), so stored or typed names never leave a row without one.
const SuperRhythmPreset* GetRhythmPreset(const char* name);
// The entry at index 0..32; null outside the table.
const SuperRhythmPreset* GetRhythmPreset(int index);
// Index of an entry of the table, -1 for anything else.
int RhythmPresetIndex(const SuperRhythmPreset* preset);
// The preset menu has three groups (straight, triplets, spread notes): true
// for the entry a separator follows, the last before "1/4T" and before
// "4 in 3/4".
bool RhythmPresetEndsGroup(int index);

// The weight mapping of the expectedness setting: 0.5 leaves x alone, above
// it weights at or above the mean move toward 1 and the others toward 0,
// from 0.5 down to 0.25 they close in on the mean, below 0.25 their order
// turns over. Every result but the first case is at least 0.01.
float map_expectedness(float weight, float expectedness, float mean);

class SuperRhythm
{
public:
    static constexpr int kRows = 3;
    static constexpr float kDefaultExpectedness = 0.5f;
    static constexpr int32_t kRecordTag = 0x53757052; // 'SupR'
    static constexpr uint8_t kRecordVersion = 1;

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

    // Brings the three rows to the new length: rows grow by continuing their
    // pattern from the old length on and shrink by cutting. The same length
    // changes nothing.
    void SetLength(int newLength);

    // Row set-up. previousLength 0 rebuilds the row; otherwise the row's
    // notes are only extended from previousLength on or cut (as SetLength
    // does). Rows outside 0..2 are ignored; a null preset is entry 0.
    void SetupRhythmFromPreset(int row, const SuperRhythmPreset* preset, int previousLength);
    void SetupRhythmFromPreset(int row, const char* name, int previousLength);
    // The list is copied into the row's source rhythm (unless it is that
    // list); a null list is taken as empty.
    void SetupRhythmFromNoteList(int row, const PhraseNoteList* list, int previousLength);
    // One bar group of the signature; also sets the note count.
    void SetupRhythmFromSignature(int row, Signature signature, bool accents, int previousLength);

    // The three rows combined into out (its length the rhythm's), weights
    // mapped by the expectedness when asked.
    void GenerateCombinedRhythm(PhraseNoteList& out, bool applyExpectedness);
    // Combines row into result in place; row is not changed.
    static void ApplyOperator(PhraseNoteList& result, const PhraseNoteList& row, RhythmOperator op,
                              AccentOperator accent);
    // The combined rhythm thinned by a weighted draw to the note count,
    // legato, into out. Draws from a copy of the context (seeded first when
    // it is all zero), so the same seed repeats its rhythm. Allocates.
    void Generate(PhraseNoteList& out);

    // The table look-ups, also reachable through the class.
    static const SuperRhythmPreset* GetRhythmPreset(const char* name)
    {
        return ::GetRhythmPreset(name);
    }
    static const SuperRhythmPreset* GetRhythmPreset(int index) { return ::GetRhythmPreset(index); }

    // ---- Preset menu ----
    // Empties menu, then one entry per preset in table order, carrying its
    // index as an integer data value, with a separator after the last entry
    // of each group (straight, triplets, spread notes).
    static void PrepareRhythmPresetMenu(MenuModel* menu);
    // ---- End of preset menu ----

    // A new seed from the clock.
    void ResetRandomSeed();
    bool AreAllOperationsDisabled() const
    {
        return rhythmOperators[0] == 0 && rhythmOperators[1] == 0;
    }

    // The record 'SupR'. Unflatten returns 0, or -1 with the object
    // unchanged.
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

private:
    // Continues the row's base rhythm cyclically from previousLength on with
    // the steps of a preset or the notes of a list.
    void ExtendRow(int row, int previousLength);
    void CutRow(int row);
};

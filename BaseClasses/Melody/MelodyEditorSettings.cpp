/*
 * Builds random melodies, copies the model, and writes and reads it as versioned binary records. A
 * melody is a run of sections that name letters, the motives, by 1-based number, so several
 * sections can share one letter. GenerateRandomSegments lays out a pattern of letter numbers,
 * turns it into sections, then fills each letter with a rhythm and with pitches, and last varies
 * the sections. Many choices come from the one generation state, so the order of the draws shapes
 * the result. Flatten and Unflatten must agree field by field; Unflatten reads into a separate
 * model and replaces this one only after its checks pass.
 */
#include "MelodyEditorSettings.h"

#include "BeatTiming.h"

#include "ModernRandomRhythm.h"
#include "MotiveNoteGenerators.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "ProbabilisticRhythm.h"
#include "Scale.h"
#include "SubdivisionRhythm.h"

#include "PBuffer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace
{
// One item of the section pattern a random melody is built from.
struct pattern_item
{
    int32_t letter;
    int32_t rhythm;
    int32_t beats;
};

float DrawBetween(rnd_context& ctx, float a, float b)
{
    return ctx.GetRandomValueBetween(a, b);
}

// The truncated float draw in [a, b): b itself only for the top draws.
int DrawIntBetween(rnd_context& ctx, int a, int b)
{
    // Between 1 and 3, a draw of 2.7 gives 2. Where b itself would be out of range, as for a list
    // index, the caller clamps the result.
    return rnd_context::TruncateToInt32(
        ctx.GetRandomValueBetween(static_cast<float>(a), static_cast<float>(b)));
}

// Finds the chord whose span covers the tick, its end not included. A tick that no chord covers
// gets the last one, so null means only that there are no chords. The pointer refers into the list
// and must not outlive a change to it.
const chord_note_degrees* ChordAt(const TArray<chord_note_degrees>& chords, int tick)
{
    if (chords.IsEmpty())
        return nullptr;
    for (const chord_note_degrees& chord : chords)
    {
        if (tick >= chord.start && tick < chord.start + chord.length)
            return &chord;
    }
    return &chords.ItemAt(chords.CountItems() - 1);
}
} // namespace

// Counts up from 1: fetch_add gives the value before the step, hence the added 1. Being one atomic
// operation, it gives two threads different numbers; relaxed order is enough because no other data
// is published through the counter.
uint64_t ObjectSerial::Next()
{
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Takes the list over, and the destructor deletes it, so the caller must not. A null list is
// replaced by an empty one.
NoteListWithOptions::NoteListWithOptions(NoteList* list)
    : notes(list != nullptr ? list : new NoteList())
{
}

// The notes are copied deeply, so both objects can delete their own list. The options come over as
// they are, including the chord_degrees pointer, which still refers to the source's data until
// CopyFrom redirects it.
NoteListWithOptions::NoteListWithOptions(const NoteListWithOptions& other)
    : notes(new NoteList(*other.notes)), melody_options(other.melody_options),
      rhythm_options(other.rhythm_options), generated(other.generated)
{
}

NoteListWithOptions::~NoteListWithOptions()
{
    delete notes;
}

MelodyEditorSettings::MelodyVariation*
MelodyEditorSettings::MelodySegment::FindMelodyVariationType(int32_t type)
{
    for (MelodyVariation& variation : variations)
    {
        if (variation.type == type)
            return &variation;
    }
    return nullptr;
}

// Keeps at most one variation per type: if the type is there already it is returned unchanged and
// the new parameters are ignored. The seed comes from rnd64bit and not from the generation state,
// so adding a variation does not shift later generation draws. The returned pointer refers into
// the array and must not be kept across further insertions.
MelodyEditorSettings::MelodyVariation*
MelodyEditorSettings::MelodySegment::AddNewVariation(int32_t type, int param1, int param2,
                                                     int param3, float fparam1, float fparam2)
{
    if (MelodyVariation* existing = FindMelodyVariationType(type))
        return existing;
    MelodyVariation added;
    added.type = type;
    added.enabled = 1;
    added.param1 = param1;
    added.param2 = param2;
    added.param3 = param3;
    added.fparam1 = fparam1;
    added.fparam2 = fparam2;
    added.seed.s0 = rnd64bit();
    added.seed.s1 = rnd64bit();
    // Keep the list sorted by type: insert before the first larger type.
    int index = 0;
    // With types 1 and 4 present, type 3 stops at index 1 and goes between them. Equal types
    // cannot occur here, since the search above would have found one.
    while (index < variations.CountItems() && variations.ItemAt(index).type < type)
        index++;
    variations.AddItem(added, index);
    return &variations.ItemAt(index);
}

MelodyEditorSettings::MelodyEditorSettings()
{
    generation.s0 = rnd64bit();
    generation.s1 = rnd64bit();
}

// Draws no random bits, for a model whose generation state is about to be overwritten, as in
// Unflatten.
MelodyEditorSettings::MelodyEditorSettings(unseeded_tag) {}

MelodyEditorSettings::MelodyEditorSettings(const MelodyEditorSettings& other)
{
    CopyFrom(other);
}

MelodyEditorSettings& MelodyEditorSettings::operator=(const MelodyEditorSettings& other)
{
    // Assigning to itself would empty the lists before they are copied. The clearing is needed
    // because CopyFrom only appends.
    if (this != &other)
    {
        DeleteSectionsAndLetters();
        CopyFrom(other);
    }
    return *this;
}

MelodyEditorSettings::~MelodyEditorSettings()
{
    DeleteSectionsAndLetters();
}

void MelodyEditorSettings::DeleteSectionsAndLetters()
{
    active_section = nullptr;
    sections.MakeEmpty();
    letters.MakeEmpty();
}

// Sections and letters are copied as objects of their own, so edits on one model do not reach the
// other. The active section is not carried over, since it points into the source's list.
void MelodyEditorSettings::CopyFrom(const MelodyEditorSettings& other)
{
    for (int i = 0; i < other.sections.CountItems(); i++)
    {
        const MelodySegment* section = other.sections.ItemAt(i);
        if (section != nullptr)
            sections.AddItem(new MelodySegment(*section));
    }
    for (int i = 0; i < other.letters.CountItems(); i++)
    {
        const NoteListWithOptions* letter = other.letters.ItemAt(i);
        if (letter == nullptr)
            continue;
        NoteListWithOptions* copy = new NoteListWithOptions(*letter);
        copy->generated = false;
        // An undo copy outlives its source: its letters follow its own
        // chord data, never the source's.
        if (copy->melody_options.chord_degrees != nullptr)
            copy->melody_options.chord_degrees = &chord_degrees;
        letters.AddItem(copy);
    }
    CopySettingsFrom(other);
}

// Copies setting by setting, so a new setting has to be added here or it gets lost in copies and
// in loading, where Unflatten hands its result over through this call. Sections and letters are
// not touched, nor are the chord data, the chord rules or the pattern mode.
void MelodyEditorSettings::CopySettingsFrom(const MelodyEditorSettings& other)
{
    rhythm_style = other.rhythm_style;
    std::memcpy(rhythm_density, other.rhythm_density, sizeof rhythm_density);
    rhythm_method = other.rhythm_method;
    rhythm_randomness = other.rhythm_randomness;
    sixteenth_grid = other.sixteenth_grid;
    octave_offset = other.octave_offset;
    note_length = other.note_length;
    velocity = other.velocity;
    velocity_randomness = other.velocity_randomness;
    velocity_seed = other.velocity_seed;
    std::memcpy(steps_leaps, other.steps_leaps, sizeof steps_leaps);
    std::memcpy(repetition, other.repetition, sizeof repetition);
    std::memcpy(returning, other.returning, sizeof returning);
    after_leap = other.after_leap;
    start_notes = other.start_notes;
    rhythm_mutation = other.rhythm_mutation;
    motive_mutation = other.motive_mutation;
    variation_mutation = other.variation_mutation;
    signature = other.signature;
    melody_variety = other.melody_variety;
    rhythm_variety = other.rhythm_variety;
    std::memcpy(note_range, other.note_range, sizeof note_range);
    std::memcpy(note_range_steps, other.note_range_steps, sizeof note_range_steps);
    scale_note_count = other.scale_note_count;
    std::memcpy(scale_note_weights, other.scale_note_weights, sizeof scale_note_weights);
    std::memcpy(leap_up_weights, other.leap_up_weights, sizeof leap_up_weights);
    std::memcpy(leap_down_weights, other.leap_down_weights, sizeof leap_down_weights);
    prob_horizontal_offset = other.prob_horizontal_offset;
    prob_vertical_offset = other.prob_vertical_offset;
    prob_horizontal_inversion = other.prob_horizontal_inversion;
    prob_vertical_inversion = other.prob_vertical_inversion;
    prob_contour = other.prob_contour;
    prob_rest = other.prob_rest;
    prob_held_note = other.prob_held_note;
    prob_rhythm_displacement = other.prob_rhythm_displacement;
    prob_lead_in_notes = other.prob_lead_in_notes;
    prob_split_long_notes = other.prob_split_long_notes;
    prob_transpose_notes = other.prob_transpose_notes;
    prob_simplify = other.prob_simplify;
    prob_connecting_notes = other.prob_connecting_notes;
    generation = other.generation;
}

// Redraws the seeds of the variations and of the generation state. The seeds inside the letters'
// own options stay, and no notes are regenerated here.
void MelodyEditorSettings::ResetRandomSeed()
{
    for (int i = 0; i < sections.CountItems(); i++)
    {
        MelodySegment* section = sections.ItemAt(i);
        if (section == nullptr)
            continue;
        for (MelodyVariation& variation : section->variations)
        {
            variation.seed.s0 = rnd64bit();
            variation.seed.s1 = rnd64bit();
        }
    }
    generation.s0 = rnd64bit();
    generation.s1 = rnd64bit();
}

int MelodyEditorSettings::GetLength() const
{
    // Edited or stored lengths may add up past the int range: held to it.
    int64_t total = 0;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        if (const MelodySegment* section = sections.ItemAt(i))
            total += section->length;
    }
    return static_cast<int>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
}

int MelodyEditorSettings::BeatLength() const
{
    return BeatTiming::BeatLengthOf(signature);
}

// Turns the range from MIDI notes into scale steps, then hands the note settings down to each
// section, which keeps its own copies. With a null scale only the second half runs, and Unflatten
// uses it that way.
void MelodyEditorSettings::RecalculateNoteRange(Scale* scale)
{
    // An empty scale has no steps to count: range and count stay.
    if (scale != nullptr && scale->noteCount > 0)
    {
        int offset = 0;
        scale->ConvertAbsoluteToScaleIndex(static_cast<short>(note_range[0]), note_range_steps[0],
                                           offset);
        scale->ConvertAbsoluteToScaleIndex(static_cast<short>(note_range[1]), note_range_steps[1],
                                           offset);
        scale_note_count = scale->noteCount;
    }
    for (int i = 0; i < sections.CountItems(); i++)
    {
        MelodySegment* section = sections.ItemAt(i);
        if (section == nullptr)
            continue;
        section->scale_note_count = scale_note_count;
        section->note_length = note_length;
        section->velocity = velocity;
        section->velocity_randomness = velocity_randomness;
        section->velocity_seed = velocity_seed;
    }
}

void MelodyEditorSettings::MakeSegmentRhythmOptions(RhythmOptions& options)
{
    options.density = DrawBetween(generation, rhythm_density[0], rhythm_density[1]);
    options.method = rhythm_method;
    options.randomness = rhythm_randomness;
    options.sixteenth_grid = sixteenth_grid;
    DrawSeed(options.seed);
}

void MelodyEditorSettings::MakeSegmentMelodyOptions(MelodyOptions& options)
{
    // These three draws advance the generation state in this order; swapping them would change the
    // melody that a given state leads to.
    options.repetition = DrawBetween(generation, repetition[0], repetition[1]);
    options.returning = DrawBetween(generation, returning[0], returning[1]);
    options.steps_leaps = DrawBetween(generation, steps_leaps[0], steps_leaps[1]);
    options.after_leap = after_leap;
    options.start_notes = start_notes;
    options.chords_followed = chords_followed;
    options.chord_options = chord_note_rules;
    options.signature = signature;
    // A pointer, not a copy: the options see later changes to the model's chords and must not
    // outlive the model.
    options.chord_degrees = &chord_degrees;
    options.reserved = 0;
    // A range of 0 to 0 counts as not set and becomes 7 steps down to 7 up. It is written back to
    // the model, so later letters and a saved record have it too.
    if (note_range_steps[0] == 0 && note_range_steps[1] == 0)
    {
        note_range_steps[0] = -7;
        note_range_steps[1] = 7;
    }
    options.lowest_note = note_range_steps[0];
    options.highest_note = note_range_steps[1];
    std::memcpy(options.leap_up_weights, leap_up_weights, sizeof leap_up_weights);
    std::memcpy(options.leap_down_weights, leap_down_weights, sizeof leap_down_weights);
    std::memcpy(options.scale_note_weights, scale_note_weights, sizeof scale_note_weights);
    options.scale_note_count = scale_note_count;
    DrawSeed(options.seed);
}

// The generator works on a copy of the options' working state, so options.working itself is not
// advanced here. An unknown method leaves the target as it came in.
void MelodyEditorSettings::GenerateRandomRhythmIntoNoteList(NoteList& target, int count, int grid,
                                                            RhythmOptions& options)
{
    // A temporary generator of each kind, seeded with the options' working
    // context in the row its core draws from.
    PhraseDef def;
    switch (options.method)
    {
    case 0:
    case 1:
    case 2:
    {
        InitializeSubdivisionGenerator(&def);
        PhraseController* c = def.controller;
        c->SetValue("mode", static_cast<float>(options.method));
        c->SetValue("numsub", static_cast<float>(count - 1));
        c->rows.ItemAt(std::min(1, c->CountRows() - 1)).rnd = options.working;
        subdivision_generator_function(c, target);
        break;
    }
    case 3:
    {
        InitializeProbabilisticRhythmGenerator(&def);
        PhraseController* c = def.controller;
        c->rows.ItemAt(std::min(2, c->CountRows() - 1)).rnd = options.working;
        probabilistic_generator_function(c, target, grid, count, 1, options.randomness, 2);
        break;
    }
    case 4:
    {
        InitializeModernRandomRhythmGenerator(&def);
        PhraseController* c = def.controller;
        c->rows.ItemAt(0).rnd = options.working;
        modern_random_rhythm_generator_function(c, target, count, 0.0f, 1, options.sixteenth_grid,
                                                2);
        break;
    }
    default:
        break;
    }
}

// Draws a rhythm, bends it to the rhythm style and, when there is one to avoid, tries again while
// the result equals it. After 11 equal results the last is kept. The target's length must be set
// beforehand: it is the frame for the notes, and with 0 nothing is drawn.
void MelodyEditorSettings::GenerateRandomRhythmForNoteCount(int count, NoteList& target,
                                                            RhythmOptions& options, NoteList* avoid)
{
    if (target.length == 0)
        return;
    // A rhythm equal to the one to avoid is drawn again, at most this often.
    constexpr int kAttempts = 11;
    for (int attempt = 0; attempt < kAttempts; attempt++)
    {
        target.notes.MakeEmpty();
        // A fresh seed per attempt, or each one would repeat the same rhythm. The working state
        // starts from it, so the seed left in the options belongs to the rhythm that was kept.
        DrawSeed(options.seed);
        options.working = options.seed;

        const int length = target.length;
        int grid = 4;
        if (rhythm_style == 1)
        {
            // Triplets: generate on a grid of eighths two thirds as long.
            const int q = length >> 8;
            // 1024 ticks give q = 4 and a shorter frame of (2 * 3 + 0) * 128 = 768, which the
            // mapping below stretches back.
            target.length = ((q / 2) * 3 + (q % 2 != 0 ? 1 : 0)) * 128;
            grid = 3;
        }
        GenerateRandomRhythmIntoNoteList(target, count, grid, options);

        if (rhythm_style == 3)
        {
            // Syncopation: everything an eighth later; what falls past the
            // end goes.
            for (BasicNote& note : target.notes)
            {
                note.position += 128;
                if (note.position > target.length)
                    note.length = -1;
            }
            target.RemoveInvalidNotes();
        }
        else if (rhythm_style == 2)
        {
            for (BasicNote& note : target.notes)
            {
                // Only notes on the second eighth of a 256 tick beat move, from 128 to 170, about
                // two thirds of the beat. The length loses the same 42 so the end stays put: a
                // note at 384 of length 128 becomes 426 with 86, still ending at 512.
                if (note.position % 256 == 128)
                {
                    note.position += 42;
                    note.length -= 42;
                }
            }
        }
        else if (rhythm_style == 1)
        {
            for (BasicNote& note : target.notes)
            {
                const int at = note.position;
                // Each 128 becomes 170, and each third one gains 2 to make up for rounding: 128
                // goes to 170, 256 to 340, 384 to 512 and the shortened end 768 to 1024. Three
                // steps then span 512 ticks.
                note.position = (at % 128) * 2 / 3 + (at / 128) * 170 + (at / 384) * 2;
            }
            target.length = length;
        }

        // Method 4 keeps the note lengths its generator made unless legato is set with -1; the
        // others are drawn out to the next note. Sorting comes first because a legato length
        // depends on which note follows.
        if (options.method != 4 || note_length == -1)
        {
            target.Sort();
            target.SetNoteLengthsLegato();
        }
        if (avoid == nullptr || !target.SameRhythmAs(*avoid))
            break;
    }
}

// Draws the section's changes from the generation state: shift, mirroring, transposition, contour,
// caesura and note variations. A test with probability 0 uses up no draw, so turning a setting off
// also changes which draws the later tests get.
void MelodyEditorSettings::AddRandomVariations(MelodySegment* section)
{
    if (section == nullptr)
        return;
    rnd_context& gen = generation;
    // Each test draws only when its probability is positive.
    auto chance = [&gen](float p) { return p > 0.0f && gen.GetFloat() < p; };

    if (chance(prob_horizontal_offset))
        section->shift = gen.GetFloat() < 0.5f ? 256 : 128;
    // Bit 1 is the horizontal mirror and bit 2, set further down, the vertical one; or-ing keeps
    // both.
    if (chance(prob_horizontal_inversion))
        section->mirror |= 1;
    // Skipped when chords are followed, because AddSectionVariations then sets the transposition
    // from the chord roots. Otherwise the result is 1 or 2 steps up or down, and 3 only on a draw
    // at the bound.
    if (!chords_followed && chance(prob_vertical_offset))
    {
        const float f = gen.GetFloat();
        const int n = DrawIntBetween(gen, 1, 3);
        section->transpose = f < 0.5f ? -n : n;
    }
    if (chance(prob_contour))
    {
        const float f = gen.GetFloat();
        const float v = DrawBetween(gen, 0.5f, 2.0f);
        section->contour = f < 0.5f ? -v : v;
    }
    if (!chords_followed && chance(prob_vertical_inversion))
        section->mirror |= 2;

    // The caesura draw is always made, so the draws after it stay in place.
    const float r = gen.GetFloat();
    // One draw decides between three outcomes. With 0.2 for a rest and 0.1 for a held note, 0.15
    // gives kind 1, 0.25 kind 2 and 0.35 none. The length test keeps the start above 0: a section
    // of 1024 gets a caesura from 768 or 512 to 1024.
    const float restOrHeld = prob_rest + prob_held_note;
    if (section->length > 512 && restOrHeld > 0.0f && r < restOrHeld)
    {
        section->caesura_kind = r < prob_rest ? 1 : 2;
        section->caesura_end = section->length;
        section->caesura_start =
            gen.GetFloat() < 0.5f ? section->length - 256 : section->length - 512;
    }

    // The draw truncates to 0, 1 or 2; the clamp catches a 3 at the upper bound, which would read
    // past the table.
    static constexpr int kNoteLengths[3] = {256, 128, 64};
    auto pickLength = [&gen]()
    { return kNoteLengths[std::clamp(DrawIntBetween(gen, 0, 3), 0, 2)]; };
    if (chance(prob_rhythm_displacement))
    {
        // Each value is drawn in a statement of its own, here and below, because C++ leaves open
        // the order in which call arguments are evaluated, and with it the order of the draws.
        const int a = gen.GetFloat() >= 0.5f ? 1 : 0;
        const int b = gen.GetFloat() >= 0.5f ? 1 : 0;
        section->AddNewVariation(kRhythmDisplacement, a, b, 0, 0.0f, 0.0f);
    }
    if (chance(prob_lead_in_notes))
    {
        const int n = DrawIntBetween(gen, 1, 3);
        const int length = pickLength();
        section->AddNewVariation(kLeadInNotes, n, length, 0, 0.0f, 0.0f);
    }
    if (chance(prob_split_long_notes))
        section->AddNewVariation(kSplitLongNotes, DrawIntBetween(gen, 1, 4), 0, 0, 0.0f, 0.0f);
    if (chance(prob_transpose_notes))
    {
        const int a = DrawIntBetween(gen, 1, 3);
        const int b = DrawIntBetween(gen, 0, 3);
        const int c = DrawIntBetween(gen, 1, 3);
        section->AddNewVariation(kTransposeNotes, a, b, c, 0.0f, 0.0f);
    }
    if (chance(prob_simplify))
        section->AddNewVariation(kSimplify, DrawIntBetween(gen, 1, 3), 0, 0, 0.0f, 0.0f);
    if (chance(prob_connecting_notes))
    {
        const int a = DrawIntBetween(gen, 1, 4);
        const int b = DrawIntBetween(gen, 0, 4);
        const int length = pickLength();
        section->AddNewVariation(kConnectingNotes, a, b, length, 0.0f, 0.0f);
    }
}

namespace
{
// The letter (or rhythm letter) an item past the smaller variety plays, by
// the pattern mode: cycling, cycling at half speed, or drawn.
int PatternLetter(int mode, int i, int known, rnd_context& generation)
{
    switch (mode)
    {
    case 0:
        // With 2 known letters, items 2 to 5 get 1, 2, 1, 2.
        return (i % known) + 1;
    case 1:
        // With 2 known letters, items 2 to 5 get 1, 1, 2, 2: each letter is held for two items.
        return (((i - known) >> 1) % known) + 1;
    default:
        // The draw may return its bound: held to the last letter.
        return 1 + std::min(DrawIntBetween(generation, 0, known), known - 1);
    }
}

// One item per letter of the larger variety; the smaller one's letters
// first in order, then as the pattern mode picks them.
TArray<pattern_item> MakePattern(int m, int r, int mode, rnd_context& generation)
{
    // For 3 melody letters, 2 rhythms and mode 0, the letters are 1, 2, 3 and the rhythms 1, 2, 1.
    // Equal varieties pair each letter with its own rhythm.
    const int n = std::max(m, r);
    TArray<pattern_item> pattern;
    for (int i = 0; i < n; i++)
    {
        pattern_item item{i + 1, i + 1, 0};
        if (m > r)
            item.rhythm = r == 1 ? 1 : (i < r ? i + 1 : PatternLetter(mode, i, r, generation));
        else if (m < r)
            item.letter = m == 1 ? 1 : (i < m ? i + 1 : PatternLetter(mode, i, m, generation));
        pattern.AddItem(item);
    }
    return pattern;
}

// Beats per item, from a bar: halved while the items overrun the melody,
// doubled while they fill at most an eighth of it. *insert: whether the
// items leave room for more.
int BeatsPerItem(int n, int numerator, int totalBeats, bool* insert)
{
    int b = numerator;
    *insert = false;
    if (n * b > totalBeats)
    {
        if (b >= 2)
        {
            int before = 0;
            do
            {
                // Four items of 4 beats in 8 beats come to 16, so b drops to 2 and fits. The test
                // on before stops the halving at 1: without it, an overrun that even 1 beat cannot
                // cure would take b to 0.
                before = b;
                b /= 2;
            } while (before >= 4 && n * b > totalBeats);
        }
        *insert = n * b < totalBeats;
    }
    else if (n * b < totalBeats)
    {
        // Two items of 4 beats in 64 fill exactly an eighth, so b becomes 8; 16 of 64 is a quarter
        // and the loop stops.
        while (b < totalBeats &&
               static_cast<float>(n * b) / static_cast<float>(totalBeats) <= 0.125f)
            b *= 2;
        *insert = true;
    }
    return std::max(b, 1);
}

// Copies of the first n items at drawn places while a bar is left.
void InsertRepeats(TArray<pattern_item>& pattern, int n, int numerator, int totalBeats,
                   rnd_context& generation)
{
    // The originals are kept apart because the pattern grows in the loop and repeats are picked
    // from the first n items only. With 2 items of 4 beats, a total of 16 and a bar of 4, two
    // repeats are added. The loop ends because beats is at least 1.
    const TArray<pattern_item> first = pattern;
    int used = n * first.ItemAt(0).beats;
    while (totalBeats - used >= numerator)
    {
        const int k = std::clamp(DrawIntBetween(generation, 0, n), 0, n - 1);
        const int count = pattern.CountItems();
        const int at = std::clamp(DrawIntBetween(generation, 0, count + 1), 0, count);
        pattern.AddItem(first.ItemAt(k), at);
        used += first.ItemAt(k).beats;
    }
}

// One section per item while the melody lasts, the one that passes its end
// cut to it; returns the beats they fill.
int AddPatternSections(const TArray<pattern_item>& pattern, int totalBeats, int beatLength,
                       int scaleNoteCount,
                       TObjectList<MelodyEditorSettings::MelodySegment*>& sections)
{
    int beatsSoFar = 0;
    for (const pattern_item& item : pattern)
    {
        if (beatsSoFar >= totalBeats)
            break;
        auto* section = new MelodyEditorSettings::MelodySegment();
        section->motive = item.letter;
        section->rhythm = item.rhythm;
        section->scale_note_count = scaleNoteCount;
        // Items of 4 beats in a total of 10 give sections of 4, 4 and 2.
        const int beats = std::min(item.beats, totalBeats - beatsSoFar);
        section->length = beats * beatLength;
        beatsSoFar += beats;
        sections.AddItem(section);
    }
    return beatsSoFar;
}
} // namespace

// Replaces the whole melody. A variety of 0 or less keeps the stored one. The range is worked out
// before letters exist because their options copy it, sections are laid before letters because
// MakePatternLetters looks up where each letter is first played, and variations come last because
// they compare sections.
void MelodyEditorSettings::GenerateRandomSegments(int lengthTicks, int melodyVariety,
                                                  int rhythmVariety, Scale* scale)
{
    DeleteSectionsAndLetters();
    if (scale != nullptr)
        RecalculateNoteRange(scale);
    if (melodyVariety > 0)
        melody_variety = melodyVariety;
    if (rhythmVariety > 0)
        rhythm_variety = rhythmVariety;
    if (melody_variety == 0 || rhythm_variety == 0)
        melody_variety = rhythm_variety = 2;
    // Stored values from damaged records stay within the eight letters.
    const int m = std::clamp(static_cast<int>(melody_variety), 1, kMaxLetters);
    const int r = std::clamp(static_cast<int>(rhythm_variety), 1, kMaxLetters);
    const int n = std::max(m, r);

    const int beatLength = BeatLength();
    // Only whole beats count: 1000 ticks with beats of 256 make 3. A length below one beat leaves
    // the model without sections or letters, as they were cleared above.
    const int totalBeats = lengthTicks / beatLength;
    if (totalBeats <= 0)
        return;

    // Pattern: which letter and which rhythm letter each item plays.
    const int modeCount = pattern_mode_count > 0 ? pattern_mode_count : 1;
    // The double modulo brings a negative mode into range as well: -1 with 3 modes gives 2. Each
    // call then moves on to the next mode.
    const int mode = ((pattern_mode % modeCount) + modeCount) % modeCount;
    TArray<pattern_item> pattern = MakePattern(m, r, mode, generation);
    pattern_mode = (pattern_mode + 1) % modeCount;

    if (signature.numerator == 0)
        signature = Signature(4, 4);
    const int numerator = signature.numerator;
    bool insert = false;
    const int beats = BeatsPerItem(n, numerator, totalBeats, &insert);
    for (pattern_item& item : pattern)
        item.beats = beats;
    if (insert)
        InsertRepeats(pattern, n, numerator, totalBeats, generation);

    const int beatsSoFar =
        AddPatternSections(pattern, totalBeats, beatLength, scale_note_count, sections);
    // Every item has the same beats: so has every letter.
    MakePatternLetters(n, beats, beatLength);
    // What the items leave over is filled with a rest, so that the sections add up to the total of
    // beats.
    if (totalBeats - beatsSoFar > 0)
    {
        MelodySegment* rest = new MelodySegment();
        rest->motive = 0;
        rest->rhythm = 0;
        rest->scale_note_count = scale_note_count;
        rest->length = (totalBeats - beatsSoFar) * beatLength;
        sections.AddItem(rest);
    }
    AddSectionVariations();
}

// Makes one letter for each pattern item number, all of the same length. The length is set before
// the rhythm, which depends on it, and generate_melody then works on the notes the rhythm left.
void MelodyEditorSettings::MakePatternLetters(int count, int beats, int beatLength)
{
    for (int j = 0; j < std::max(count, 1); j++)
    {
        NoteListWithOptions* letter = new NoteListWithOptions(nullptr);
        MakeSegmentRhythmOptions(letter->rhythm_options);
        MakeSegmentMelodyOptions(letter->melody_options);
        letter->generated = true;
        letter->notes->length = beats * beatLength;
        GenerateRandomRhythmForNoteCount(
            letter->rhythm_options.CalculateNoteCount(letter->notes->length, rhythm_style),
            *letter->notes, letter->rhythm_options, nullptr);
        // The shape is drawn where the letter is first played.
        int position = 0;
        for (int k = 0; k < sections.CountItems(); k++)
        {
            if (sections.ItemAt(k)->motive == j + 1)
                break;
            position += sections.ItemAt(k)->length;
        }
        DrawSeed(letter->melody_options.seed);
        letter->melody_options.working = letter->melody_options.seed;
        letter->melody_options.formula =
            generate_melody(*letter->notes, letter->melody_options, position);
        if (letters.CountItems() < kMaxLetters)
            letters.AddItem(letter);
        else
            delete letter;
    }
}

// Varies the sections in order, so the draws follow the order of play. With chords followed, a
// section whose motive was played before is transposed by the distance between the chord roots at
// the two places; its first appearance stays where it is.
void MelodyEditorSettings::AddSectionVariations()
{
    int start = 0;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        MelodySegment* section = sections.ItemAt(i);
        AddRandomVariations(section);
        if (chords_followed && section->motive != 0)
        {
            // A repeated motive moves along the chord roots.
            int firstStart = 0;
            int earlier = -1;
            for (int k = 0; k < i; k++)
            {
                if (sections.ItemAt(k)->motive == section->motive)
                {
                    earlier = k;
                    break;
                }
                firstStart += sections.ItemAt(k)->length;
            }
            if (earlier >= 0)
            {
                const chord_note_degrees* here = ChordAt(chord_degrees, start);
                const chord_note_degrees* there = ChordAt(chord_degrees, firstStart);
                // A root degree of 4 here and 1 at the first appearance moves the motive up 3
                // steps. Without chords both count as 0.
                section->transpose = (here != nullptr ? here->root_degree : 0) -
                                     (there != nullptr ? there->root_degree : 0);
            }
        }
        start += section->length;
    }
    // The first section plays its motive as it is.
    if (MelodySegment* first = sections.ItemAt(0))
    {
        first->transpose = 0;
        first->mirror = 0;
    }
}

// ---- Records ----

namespace
{
// Reads little-endian values at the buffer's cursor; a value that is not
// wholly there marks the record short and reads as 0.
struct record_reader
{
    PBuffer& buffer;
    // Once set it stays set, so a caller can read many fields and test once at the end.
    bool short_record = false;

    // Takes 64 bits so that a count from the record times an item size cannot wrap before the
    // comparison.
    bool Has(int64_t bytes) const { return bytes >= 0 && bytes <= buffer.BytesLeft(); }
    int Left() const { return buffer.BytesLeft(); }

    void Raw(void* out, int size)
    {
        // A short read fills with zeros and leaves the cursor, so a smaller read after it may
        // still succeed; only the flag tells that the record is incomplete. memcpy is used because
        // the cursor need not be aligned for the type.
        if (buffer.BytesLeft() < size)
        {
            short_record = true;
            std::memset(out, 0, static_cast<size_t>(size));
            return;
        }
        std::memcpy(out, buffer.storage + buffer.cursor, static_cast<size_t>(size));
        buffer.cursor += size;
    }
    int32_t I32()
    {
        int32_t v;
        Raw(&v, 4);
        return v;
    }
    uint32_t U32()
    {
        uint32_t v;
        Raw(&v, 4);
        return v;
    }
    float F32()
    {
        float v;
        Raw(&v, 4);
        return v;
    }
    uint64_t U64()
    {
        uint64_t v;
        Raw(&v, 8);
        return v;
    }
    void Floats(float* out, int count)
    {
        for (int i = 0; i < count; i++)
            out[i] = F32();
    }
    void Skip(int bytes)
    {
        if (buffer.BytesLeft() < bytes)
        {
            short_record = true;
            buffer.cursor = buffer.capacity;
            return;
        }
        buffer.cursor += bytes;
    }
    // Version 4 and later (or 2 for the option records): two 64-bit words;
    // before that one 64-bit value as two uint32, high half first, in both.
    rnd_context Seed(bool wide)
    {
        rnd_context seed;
        if (wide)
        {
            seed.s0 = U64();
            seed.s1 = U64();
        }
        else
        {
            // Two statements fix the order of the reads. With high 1 and low 2 both words become
            // 0x100000002.
            const uint64_t high = U32();
            const uint64_t low = U32();
            seed.s0 = seed.s1 = (high << 32) | low;
        }
        return seed;
    }
};

void PutFloats(PBuffer& buffer, const float* values, int count)
{
    for (int i = 0; i < count; i++)
        buffer += values[i];
}

void PutSeed(PBuffer& buffer, const rnd_context& seed)
{
    buffer += static_cast<unsigned long long>(seed.s0);
    buffer += static_cast<unsigned long long>(seed.s1);
}

// Stored shares and probabilities are 0..1 in the editor; a NaN
// takes the lower end, so that no draw or count is made from it.
float ClampUnit(float value)
{
    // A comparison with NaN is false, so it ends up at 0 along with the negatives; 1.7 becomes 1.
    return value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
}

void ClampUnits(float* values, int count)
{
    for (int i = 0; i < count; i++)
        values[i] = ClampUnit(values[i]);
}

// Weights of scale degrees and leaps are relative, so any size may be meant;
// a NaN or a negative weight counts as 0, and a huge one is held where the
// sum of a table stays finite.
void ClampWeights(float* values, int count)
{
    constexpr float kMaxWeight = 1.0e6f;
    for (int i = 0; i < count; i++)
        values[i] = values[i] >= 0.0f ? std::min(values[i], kMaxWeight) : 0.0f;
}

// The largest scale index a MIDI note can have (one-note scales aside, a
// scale step is at least a semitone).
constexpr int32_t kMaxScaleSteps = 127;
// The editor offers octave offsets of -2..2 and legato caps up to 512 ticks.
constexpr int32_t kMaxOctaveOffset = 2;
constexpr int32_t kMaxNoteLength = 512;
constexpr int32_t kMaxAfterLeapRule = 4;

// The model's stored settings within what the generation options can set.
void ClampStoredSettings(MelodyEditorSettings& m)
{
    ClampUnits(m.rhythm_density, 2);
    m.rhythm_randomness = ClampUnit(m.rhythm_randomness);
    m.octave_offset = std::clamp(m.octave_offset, -kMaxOctaveOffset, kMaxOctaveOffset);
    ClampUnits(m.steps_leaps, 2);
    ClampUnits(m.repetition, 2);
    ClampUnits(m.returning, 2);
    m.after_leap = std::clamp(m.after_leap, 0, kMaxAfterLeapRule);
    for (int32_t& note : m.note_range)
        note = std::clamp(note, 0, 127);
    for (int32_t& steps : m.note_range_steps)
        steps = std::clamp(steps, -kMaxScaleSteps, kMaxScaleSteps);
    // -1 legato, 0 and other negatives the motive's lengths, else a cap.
    m.note_length = m.note_length < -1 ? 0 : std::min(m.note_length, kMaxNoteLength);
    m.velocity = ClampUnit(m.velocity);
    m.velocity_randomness = ClampUnit(m.velocity_randomness);
    m.scale_note_count = std::clamp(m.scale_note_count, 0, MelodyOptions::kScaleWeightCount);
    // 0 means "the default" to generation; the rest is 1..8 letters.
    m.melody_variety = std::clamp(m.melody_variety, 0, MelodyEditorSettings::kMaxLetters);
    m.rhythm_variety = std::clamp(m.rhythm_variety, 0, MelodyEditorSettings::kMaxLetters);
    ClampWeights(m.scale_note_weights, MelodyOptions::kScaleWeightCount);
    ClampWeights(m.leap_up_weights, MelodyOptions::kLeapWeightCount);
    ClampWeights(m.leap_down_weights, MelodyOptions::kLeapWeightCount);
    // Pointers let the loop change the members themselves. A new probability has to join this list
    // as well as CopySettingsFrom, Flatten and Unflatten.
    for (float* p : {&m.prob_horizontal_offset, &m.prob_vertical_offset,
                     &m.prob_horizontal_inversion, &m.prob_vertical_inversion, &m.prob_contour,
                     &m.prob_rest, &m.prob_held_note, &m.prob_rhythm_displacement,
                     &m.prob_lead_in_notes, &m.prob_split_long_notes, &m.prob_transpose_notes,
                     &m.prob_simplify, &m.prob_connecting_notes})
        *p = ClampUnit(*p);
}

// The smallest letter a record can hold: a 'NLst' header, a version 1
// 'RhyO' and a version 1 'MelO' with one-entry leap tables.
constexpr int kMinStoredLetter = 16 + 44 + 120;
// Fourteen 4-byte fields, the variation count included. A variation takes 7 fields and a seed of
// 16 bytes, 28 + 16 = 44; the older form has a seed of 8, giving 36. Unflatten tests counts
// against these sizes before it allocates, so they must follow any change of layout.
constexpr int kStoredSection = 56;
constexpr int kStoredVariation = 44;
constexpr int kStoredVariationV1 = 36;

// The most notes of the list that start together.
int64_t LargestChord(const NoteList& list)
{
    // Sorts the start ticks and measures the longest run of equal ones: 0, 0, 0, 256 give 3, an
    // empty list 0.
    std::vector<int32_t> starts;
    starts.reserve(static_cast<size_t>(list.CountNotes()));
    for (const BasicNote& note : list.notes)
        starts.push_back(note.position);
    std::sort(starts.begin(), starts.end());
    int64_t largest = 0;
    for (size_t i = 0; i < starts.size();)
    {
        size_t j = i;
        while (j < starts.size() && starts[j] == starts[i])
            j++;
        largest = std::max<int64_t>(largest, static_cast<int64_t>(j - i));
        i = j;
    }
    return largest;
}

// Every section copies its motive when the melody is rendered; one that
// borrows another letter's rhythm strikes each of the motive's chords again
// at every onset of that rhythm. So what a record may ask of rendering is
// bounded here: no negative section, a melody whose ticks fit a song, and a
// bounded count of notes copied or struck over all sections.
bool WithinRenderingBounds(MelodyEditorSettings& model)
{
    int64_t chords[MelodyEditorSettings::kMaxLetters] = {};
    for (int n = 1; n <= model.CountLetters() && n <= MelodyEditorSettings::kMaxLetters; n++)
    {
        if (const NoteList* letter = model.GetLetter(n))
            chords[n - 1] = LargestChord(*letter);
    }
    int64_t ticks = 0;
    int64_t notes = 0;
    for (int i = 0; i < model.sections.CountItems(); i++)
    {
        const MelodyEditorSettings::MelodySegment* section = model.sections.ItemAt(i);
        if (section == nullptr)
            continue;
        if (section->length < 0)
            return false;
        ticks += section->length;
        const NoteList* motive = model.GetLetter(section->motive);
        if (motive == nullptr)
            continue;
        // A motive of 8 notes with chords of at most 3, on a borrowed rhythm of 16 notes, counts 8
        // + 16 * (1 + 3) = 72. The chord index is in range because GetLetter found the motive, and
        // Unflatten keeps at most kMaxLetters letters.
        notes += motive->CountNotes();
        const NoteList* rhythm =
            section->rhythm != section->motive ? model.GetLetter(section->rhythm) : nullptr;
        if (rhythm != nullptr)
            notes += rhythm->CountNotes() * (1 + chords[section->motive - 1]);
        if (notes > MelodyEditorSettings::kMaxRenderedMotiveNotes)
            return false;
    }
    return ticks <= MelodyEditorSettings::kMaxMelodyTicks;
}
} // namespace

// What a parameter means depends on the variation's type, so each case limits only the parameters
// listed for it; an unknown type passes through unchanged.
void MelodyEditorSettings::MelodySegment::ClampStoredVariation(MelodyVariation& v)
{
    // Counts below 1, directions below 0 and steps below 1 mean the same as
    // 0 does, so clamping there changes nothing a record meant.
    constexpr int32_t kLongestNote = 256; // the list's longest length choice
    switch (v.type)
    {
    case kRhythmDisplacement:
        v.param3 = std::clamp(v.param3, 0, kLongestNote);
        break;
    case kTransposeNotes:
        v.param1 = std::clamp(v.param1, 0, kMaxVariationCount);
        v.param2 = std::clamp(v.param2, 0, 2);
        v.param3 = std::clamp(v.param3, 0, 3);
        break;
    case kSimplify:
    case kSplitLongNotes:
        v.param1 = std::clamp(v.param1, 0, kMaxVariationCount);
        break;
    case kConnectingNotes:
        v.param1 = std::clamp(v.param1, 0, kMaxVariationCount);
        v.param3 = std::clamp(v.param3, 0, kLongestNote);
        break;
    case kLeadInNotes:
        // Random generation may store 3 (cutting the span, adding nothing).
        v.param1 = std::clamp(v.param1, 0, 3);
        v.param2 = std::clamp(v.param2, 0, kLongestNote);
        break;
    default:
        break;
    }
}

void MelodyEditorSettings::MelodySegment::ClampStoredFields()
{
    shift = std::clamp(shift, -kMaxShift, kMaxShift);
    transpose = std::clamp(transpose, -kMaxTranspose, kMaxTranspose);
    // NaN needs its own test, since std::clamp would hand it back unchanged.
    contour = std::isnan(contour) ? 1.0f : std::clamp(contour, MinContour, MaxContour);
    // -1 is "none" for the start and "the section end" for the end.
    const int32_t end = std::max(length, 0);
    // With a length of 1024 a start of 2000 becomes 1024. The end was raised to at least 0 above
    // because std::clamp needs its upper bound not below its lower one. A negative length itself
    // stays, and WithinRenderingBounds rejects it.
    caesura_start = std::clamp(caesura_start, -1, end);
    caesura_end = std::clamp(caesura_end, -1, end);
    for (MelodyVariation& variation : variations)
        ClampStoredVariation(variation);
}

// The order of these writes is the record format and must match Unflatten. The three zeros are the
// 12 bytes skipped there. The working state is not stored.
void RhythmOptions::Flatten(PBuffer& buffer) const
{
    buffer += static_cast<int>(kRecordTag);
    buffer += static_cast<int>(kRecordVersion);
    buffer += density;
    buffer += static_cast<int>(method);
    buffer += randomness;
    PutSeed(buffer, seed);
    buffer += static_cast<int>(sixteenth_grid);
    buffer += 0u;
    buffer += 0u;
    buffer += 0u;
}

int RhythmOptions::Unflatten(PBuffer& buffer)
{
    record_reader in{buffer};
    const int start = buffer.cursor;
    if (in.I32() != kRecordTag || in.short_record)
        return -1;
    const int32_t version = in.I32();
    if (version != 1 && version != 2)
        return -1;
    // Reading into a copy leaves these options untouched when the record is too short, and keeps
    // the fields that are not in it.
    RhythmOptions read = *this;
    read.density = in.F32();
    read.method = in.I32();
    read.randomness = in.F32();
    read.seed = in.Seed(version >= 2);
    read.sixteenth_grid = in.I32();
    in.Skip(12);
    if (in.short_record)
    {
        buffer.cursor = start;
        return -1;
    }
    read.density = ClampUnit(read.density);
    read.randomness = ClampUnit(read.randomness);
    *this = read;
    return 0;
}

void MelodyOptions::Flatten(PBuffer& buffer) const
{
    buffer += static_cast<int>(kRecordTag);
    buffer += static_cast<int>(kRecordVersion);
    buffer += steps_leaps;
    buffer += repetition;
    buffer += returning;
    buffer += static_cast<int>(reserved);
    buffer += static_cast<int>(after_leap);
    PutSeed(buffer, seed);
    buffer += static_cast<int>(scale_note_count);
    buffer += static_cast<int>(start_notes);
    buffer += static_cast<int>(chord_options);
    buffer += 0u;
    buffer += 0u;
    buffer += 0u;
    buffer += static_cast<unsigned int>(kLeapWeightCount);
    PutFloats(buffer, leap_up_weights, kLeapWeightCount);
    PutFloats(buffer, leap_down_weights, kLeapWeightCount);
    PutFloats(buffer, scale_note_weights, kScaleWeightCount);
}

int MelodyOptions::Unflatten(PBuffer& buffer)
{
    record_reader in{buffer};
    const int start = buffer.cursor;
    if (in.I32() != kRecordTag || in.short_record)
        return -1;
    const int32_t version = in.I32();
    if (version != 1 && version != 2)
        return -1;
    float stepsLeaps = in.F32();
    float repetitionRead = in.F32();
    float returningRead = in.F32();
    int32_t reservedRead = in.I32();
    int32_t afterLeap = in.I32();
    rnd_context seedRead = in.Seed(version >= 2);
    int32_t noteCount = in.I32();
    int32_t startNotes = in.I32();
    int32_t chordOptions = in.I32();
    in.Skip(12);
    const int32_t n = in.I32();
    // A table size that cannot be right, or tables the record does not
    // hold, leave the options as they were.
    if (in.short_record || n <= 0 || !in.Has(int64_t{n} * 8 + kScaleWeightCount * 4))
    {
        buffer.cursor = start;
        return -1;
    }
    float up[kLeapWeightCount];
    float down[kLeapWeightCount];
    // Starting from the current weights means entries past a smaller stored table keep their
    // value. A larger table is read up to our size and the rest skipped.
    std::memcpy(up, leap_up_weights, sizeof up);
    std::memcpy(down, leap_down_weights, sizeof down);
    const int kept = std::min(static_cast<int>(n), kLeapWeightCount);
    in.Floats(up, kept);
    in.Skip((n - kept) * 4);
    in.Floats(down, kept);
    in.Skip((n - kept) * 4);
    // This can go straight into the member because the size test above already covered these
    // bytes, so the read cannot fall short.
    in.Floats(scale_note_weights, kScaleWeightCount);
    ClampWeights(scale_note_weights, kScaleWeightCount);
    ClampWeights(up, kLeapWeightCount);
    ClampWeights(down, kLeapWeightCount);
    steps_leaps = ClampUnit(stepsLeaps);
    repetition = ClampUnit(repetitionRead);
    returning = ClampUnit(returningRead);
    reserved = reservedRead;
    after_leap = std::clamp(afterLeap, 0, kMaxAfterLeapRule);
    seed = seedRead;
    scale_note_count = std::clamp(noteCount, 0, kScaleWeightCount);
    start_notes = startNotes;
    chord_options = chordOptions == 0 ? 5 : chordOptions;
    std::memcpy(leap_up_weights, up, sizeof up);
    std::memcpy(leap_down_weights, down, sizeof down);
    return 0;
}

int MelodyEditorSettings::Flatten(PBuffer& buffer) const
{
    buffer += static_cast<int>(kRecordTag);
    // The newest layout is what gets written; the version branches in Unflatten serve older
    // records.
    buffer += static_cast<int>(kRecordVersion);
    buffer += static_cast<int>(rhythm_style);
    PutFloats(buffer, rhythm_density, 2);
    buffer += static_cast<int>(rhythm_method);
    buffer += rhythm_randomness;
    buffer += static_cast<int>(octave_offset);
    PutFloats(buffer, steps_leaps, 2);
    PutFloats(buffer, repetition, 2);
    PutFloats(buffer, returning, 2);
    buffer += static_cast<int>(after_leap);
    buffer += static_cast<int>(start_notes);
    buffer += static_cast<int>(note_range[0]);
    buffer += static_cast<int>(note_range[1]);
    buffer += static_cast<int>(note_range_steps[0]);
    buffer += static_cast<int>(note_range_steps[1]);
    buffer += static_cast<int>(note_length);
    buffer += velocity;
    buffer += static_cast<unsigned int>(rhythm_mutation);
    buffer += static_cast<unsigned int>(motive_mutation);
    buffer += static_cast<unsigned int>(variation_mutation);
    PutSeed(buffer, generation);
    buffer += static_cast<unsigned int>(signature.Word());
    buffer += static_cast<int>(melody_variety);
    buffer += static_cast<int>(rhythm_variety);
    buffer += static_cast<int>(scale_note_count);
    buffer += static_cast<int>(sixteenth_grid);
    PutFloats(buffer, scale_note_weights, MelodyOptions::kScaleWeightCount);
    PutFloats(buffer, leap_up_weights, MelodyOptions::kLeapWeightCount);
    PutFloats(buffer, leap_down_weights, MelodyOptions::kLeapWeightCount);
    // The array order is the record order. prob_transpose_notes stands last because older versions
    // lack it, and Unflatten reads it only from version 5 on.
    const float probabilities[13] = {
        prob_horizontal_offset, prob_vertical_offset,   prob_horizontal_inversion,
        prob_vertical_inversion, prob_contour,          prob_rest,
        prob_held_note,          prob_rhythm_displacement, prob_lead_in_notes,
        prob_split_long_notes,   prob_simplify,          prob_connecting_notes,
        prob_transpose_notes};
    PutFloats(buffer, probabilities, 13);

    buffer += static_cast<unsigned int>(letters.CountItems());
    for (int i = 0; i < letters.CountItems(); i++)
    {
        const NoteListWithOptions* letter = letters.ItemAt(i);
        if (letter != nullptr && letter->notes != nullptr)
        {
            letter->notes->Flatten(buffer);
            letter->rhythm_options.Flatten(buffer);
            letter->melody_options.Flatten(buffer);
        }
        else
        {
            // A hole in the list still takes its place, as an empty letter.
            NoteList().Flatten(buffer);
            RhythmOptions().Flatten(buffer);
            MelodyOptions().Flatten(buffer);
        }
    }

    buffer += static_cast<unsigned int>(sections.CountItems());
    for (int i = 0; i < sections.CountItems(); i++)
    {
        const MelodySegment* section = sections.ItemAt(i);
        const MelodySegment empty;
        const MelodySegment& s = section != nullptr ? *section : empty;
        buffer += static_cast<int>(s.rhythm);
        buffer += static_cast<int>(s.motive);
        buffer += static_cast<int>(s.length);
        buffer += static_cast<int>(s.shift);
        buffer += static_cast<int>(s.transpose);
        buffer += static_cast<int>(s.mirror);
        buffer += static_cast<int>(s.caesura_start);
        buffer += static_cast<int>(s.caesura_end);
        buffer += static_cast<int>(s.caesura_kind);
        buffer += s.contour;
        buffer += 0u;
        buffer += 0u;
        buffer += 0.0f;
        buffer += static_cast<unsigned int>(s.variations.CountItems());
        for (const MelodyVariation& v : s.variations)
        {
            buffer += static_cast<int>(v.type);
            buffer += static_cast<int>(v.enabled);
            buffer += static_cast<int>(v.param1);
            buffer += static_cast<int>(v.param2);
            buffer += static_cast<int>(v.param3);
            buffer += v.fparam1;
            buffer += v.fparam2;
            PutSeed(buffer, v.seed);
        }
    }

    // Unflatten looks for the fields from here on only in version 6 records, so they have to stay
    // behind the sections.
    buffer += velocity_randomness;
    PutSeed(buffer, velocity_seed);
    buffer += static_cast<unsigned short>(0);
    return 0;
}

// Reads versions 1 to 6. When it fails it returns -1 with the cursor back at the start and this
// model unchanged, since the fields are read into a separate one.
int MelodyEditorSettings::Unflatten(PBuffer& buffer)
{
    record_reader in{buffer};
    const int start = buffer.cursor;
    auto fail = [&buffer, start]()
    {
        buffer.cursor = start;
        return -1;
    };
    if (in.I32() != kRecordTag || in.short_record)
        return fail();
    const int32_t version = in.I32();
    if (version < 1 || version > 6)
        return fail();

    // Everything goes into a model of our own first; this one changes only
    // when the whole record was read.
    MelodyEditorSettings read{unseeded_tag{}};
    // Fields that an older record lacks thus keep this model's present values: a version 2 record
    // leaves the weights and probabilities alone.
    read.CopySettingsFrom(*this);
    read.rhythm_style = in.I32();
    in.Floats(read.rhythm_density, 2);
    read.rhythm_method = in.I32();
    read.rhythm_randomness = in.F32();
    read.octave_offset = in.I32();
    in.Floats(read.steps_leaps, 2);
    in.Floats(read.repetition, 2);
    in.Floats(read.returning, 2);
    read.after_leap = in.I32();
    read.start_notes = in.I32();
    read.note_range[0] = in.I32();
    read.note_range[1] = in.I32();
    read.note_range_steps[0] = in.I32();
    read.note_range_steps[1] = in.I32();
    read.note_length = in.I32();
    read.velocity = in.F32();
    read.rhythm_mutation = static_cast<int32_t>(in.U32());
    read.motive_mutation = static_cast<int32_t>(in.U32());
    read.variation_mutation = static_cast<int32_t>(in.U32());
    read.generation = in.Seed(version >= 4);
    {
        // The signature keeps its value for a word it does not know.
        PBuffer word(buffer.storage + buffer.cursor, in.Has(4) ? 4 : 0);
        // The signature gets a buffer of just its 4 bytes and cannot run on into the next field;
        // the cursor is then moved by 4 whatever it did. With fewer bytes left, Skip marks the
        // record short.
        read.signature.Unflatten(word);
        in.Skip(4);
    }
    read.melody_variety = in.I32();
    read.rhythm_variety = in.I32();
    read.scale_note_count = in.I32();
    read.sixteenth_grid = in.I32();
    if (version >= 3)
    {
        in.Floats(read.scale_note_weights, MelodyOptions::kScaleWeightCount);
        in.Floats(read.leap_up_weights, MelodyOptions::kLeapWeightCount);
        in.Floats(read.leap_down_weights, MelodyOptions::kLeapWeightCount);
        read.prob_horizontal_offset = in.F32();
        read.prob_vertical_offset = in.F32();
        read.prob_horizontal_inversion = in.F32();
        read.prob_vertical_inversion = in.F32();
        read.prob_contour = in.F32();
        read.prob_rest = in.F32();
        read.prob_held_note = in.F32();
        read.prob_rhythm_displacement = in.F32();
        read.prob_lead_in_notes = in.F32();
        read.prob_split_long_notes = in.F32();
        read.prob_simplify = in.F32();
        read.prob_connecting_notes = in.F32();
    }
    if (version >= 5)
        read.prob_transpose_notes = in.F32();

    const uint32_t letterCount = in.U32();
    // Checked before any letter is allocated: one takes at least 180 bytes, so a count of 1000
    // needs 180000 bytes left.
    if (in.short_record || !in.Has(int64_t{letterCount} * kMinStoredLetter))
        return fail();
    for (uint32_t i = 0; i < letterCount; i++)
    {
        NoteListWithOptions* letter = new (std::nothrow) NoteListWithOptions(nullptr);
        if (letter == nullptr || letter->notes == nullptr)
        {
            delete letter;
            return fail();
        }
        // Faults of the nested records leave the letter with what was read.
        letter->notes->Unflatten(buffer);
        // In the order the editor keeps, by position: generating numbers a
        // letter's notes by index and a later query sorts the list, so an
        // unsorted record would save back renumbered.
        letter->notes->Sort();
        letter->rhythm_options.Unflatten(buffer);
        letter->melody_options.Unflatten(buffer);
        // Letters past the eighth are read over and dropped.
        if (read.letters.CountItems() < kMaxLetters)
            read.letters.AddItem(letter);
        else
            delete letter;
    }

    const uint32_t sectionCount = in.U32();
    if (in.short_record || sectionCount > static_cast<uint32_t>(kMaxSections) ||
        !in.Has(int64_t{sectionCount} * kStoredSection))
        return fail();
    const int variationSize = version >= 4 ? kStoredVariation : kStoredVariationV1;
    for (uint32_t i = 0; i < sectionCount; i++)
    {
        MelodySegment* section = new (std::nothrow) MelodySegment();
        if (section == nullptr)
            return fail();
        // Listed before it is read, so that the list holds it if a later field fails.
        read.sections.AddItem(section);
        section->rhythm = in.I32();
        section->motive = in.I32();
        section->length = in.I32();
        section->shift = in.I32();
        section->transpose = in.I32();
        section->mirror = in.I32();
        section->caesura_start = in.I32();
        section->caesura_end = in.I32();
        section->caesura_kind = in.I32();
        const float contour = in.F32();
        // Version 1 has the field in the same place but its value is not used.
        section->contour = version >= 2 ? contour : 1.0f;
        in.Skip(12);
        const uint32_t variationCount = in.U32();
        if (in.short_record || variationCount > static_cast<uint32_t>(kMaxSectionVariations) ||
            !in.Has(int64_t{variationCount} * variationSize))
            return fail();
        for (uint32_t k = 0; k < variationCount; k++)
        {
            MelodyVariation* v = section->variations.AddItemDirect();
            if (v == nullptr)
                return fail();
            v->type = in.I32();
            v->enabled = in.I32();
            v->param1 = in.I32();
            v->param2 = in.I32();
            v->param3 = in.I32();
            v->fparam1 = in.F32();
            v->fparam2 = in.F32();
            v->seed = in.Seed(version >= 4);
        }
        // After the variations, which it limits too, and after the length, which bounds the
        // caesura.
        section->ClampStoredFields();
    }

    if (version >= 6)
    {
        read.velocity_randomness = in.F32();
        read.velocity_seed = in.Seed(true);
        if (in.Has(2))
            in.Skip(2);
    }
    if (in.short_record || !WithinRenderingBounds(read))
        return fail();
    ClampStoredSettings(read);

    // The tests are passed by now, so the old content can go. CopySettingsFrom leaves the lists
    // alone, and they are moved rather than copied.
    DeleteSectionsAndLetters();
    CopySettingsFrom(read);
    letters = std::move(read.letters);
    sections = std::move(read.sections);
    // The sections' working values are not stored: they take the settings
    // the setters kept them in step with, so that the melody renders as it
    // did when saved rather than with what a section starts with.
    RecalculateNoteRange(nullptr);
    return 0;
}

// ---- Option mutation and the formula check ----

void RhythmOptions::Mutate(float amount)
{
    // Below 1 the current values are changed from where they stand, within 0 to 1; from 1 on they
    // are drawn afresh. The stored seed stays what it was.
    if (amount < 1.0f)
    {
        density = working.MutateValueBetween(density, amount, 0.0f, 1.0f);
        randomness = working.MutateValueBetween(randomness, amount, 0.0f, 1.0f);
        return;
    }
    density = working.GetRandomValueBetween(0.0f, 1.0f);
    // The low 15 bits over 32768 give a value from 0 to just under 1, so methods 0 and 3 are
    // equally likely. This coin comes from rnd32bit, so the working state alone does not determine
    // the method.
    const float coin = static_cast<float>(rnd32bit() & 0x7FFF) / 32768.0f;
    method = coin < 0.5f ? 0 : 3;
    randomness = working.GetRandomValueBetween(0.0f, 1.0f);
}

// Two modes as in RhythmOptions: below 1 each value is changed from where it is, from 1 on it is
// drawn anew. start_notes, the scale note weights and the chord settings are left alone in both.
void MelodyOptions::Mutate(float amount)
{
    rnd_context& ctx = working;
    if (amount < 1.0f)
    {
        steps_leaps = ctx.MutateValueBetween(steps_leaps, amount, 0.0f, 1.0f);
        repetition = ctx.MutateValueBetween(repetition, amount, 0.0f, 1.0f);
        returning = ctx.MutateValueBetween(returning, amount, 0.0f, 1.0f);
        after_leap = rnd_context::TruncateToInt32(
            ctx.MutateValueBetween(static_cast<float>(after_leap), amount, 0.0f, 4.0f));
        for (float& w : leap_up_weights)
            w = ctx.MutateValueBetween(w, amount, 0.0f, 1.0f);
        for (float& w : leap_down_weights)
            w = ctx.MutateValueBetween(w, amount, 0.0f, 1.0f);
        return;
    }
    steps_leaps = ctx.GetRandomValueBetween(0.0f, 1.0f);
    repetition = ctx.GetRandomValueBetween(0.0f, 0.7f);
    returning = ctx.GetRandomValueBetween(0.0f, 0.7f);
    // If the two shares add up to less than 1, the larger is raised to make it 1: 0.5 and 0.3
    // become 0.7 and 0.3. Sums of 1 or more stay.
    if (repetition + returning < 1.0f)
    {
        if (repetition > returning)
            repetition = 1.0f - returning;
        else
            returning = 1.0f - repetition;
    }
    // The bound lies just under 5 so that truncation gives 0 to 4 with nearly equal chances.
    after_leap = rnd_context::TruncateToInt32(ctx.GetRandomValueBetween(0.0f, 4.99f));
    for (int k = 0; k <= 5; k++)
        leap_up_weights[k] = ctx.GetRandomValueBetween(0.0f, 1.0f);
    for (int k = 0; k <= 5; k++)
        leap_down_weights[k] = ctx.GetRandomValueBetween(0.0f, 1.0f);
    // up is 3 to 7 and the weights from index up - 2 on become 0: 3 leaves only the first, 7 the
    // first five. The weights were drawn before, so the number of draws does not depend on the
    // cut.
    const int up = rnd_context::TruncateToInt32(ctx.GetRandomValueBetween(3.0f, 7.99f));
    const int down = rnd_context::TruncateToInt32(ctx.GetRandomValueBetween(3.0f, 7.99f));
    for (int k = up - 2; k < kLeapWeightCount; k++)
        leap_up_weights[k] = 0.0f;
    for (int k = down - 2; k < kLeapWeightCount; k++)
        leap_down_weights[k] = 0.0f;
}

// A missing or empty formula passes; otherwise each character must be one of the six letters,
// upper and lower case counting as different signs.
bool MelodyOptions::CheckFormula(const char* formula)
{
    if (formula == nullptr)
        return true;
    for (const char* c = formula; *c != '\0'; c++)
    {
        if (std::strchr("rRudUD", *c) == nullptr)
            return false;
    }
    return true;
}

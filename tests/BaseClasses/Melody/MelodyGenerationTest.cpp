/*
 * Checks the random melody generation of MelodyEditorSettings: how many notes a length gets, how
 * sections are laid out, which draws are made and what a regeneration keeps. A section names its
 * letters by number from 1: motive picks the letter for the pitches, rhythm the one for the
 * onsets, and 0 in both is a rest. Tests of whole melodies set the signature, and where draws
 * matter the generation state, then call GenerateRandomSegments and read the sections and letters
 * it leaves. Lengths are in ticks, 256 to a quarter-note beat, so a 4/4 bar has 1024.
 */
#include "MelodyEditorSettings.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace
{

using Segment = MelodyEditorSettings::MelodySegment;

Scale Major()
{
    Scale scale;
    scale.SetToCMajor();
    return scale;
}

// Am - F - C - G, 1024 ticks each.
ChordProgression FourChords()
{
    ChordProgression progression;
    // Semitones above C: 9 is A, 5 is F, 0 is C and 7 is G.
    const int roots[] = {9, 5, 0, 7};
    for (int root : roots)
    {
        BasicChord chord;
        chord.SetTo(static_cast<short>(root), root == 9);
        // Four times 1024 ticks cover the 4096 that the chord tests generate, one chord to a 4/4
        // bar.
        progression.AddChordAt(&chord, 0, 1024);
    }
    return progression;
}

// The parts of a rendered note that must repeat with the seed. The defaulted operator compares all
// four fields, which lets whole vectors be compared; velocity is left out.
struct Event
{
    int start, length, degree, octave;
    bool operator==(const Event&) const = default;
};

std::vector<Event> Events(MelodyEditorSettings& model)
{
    TArray<PhraseNoteEvent> events;
    // -1 renders with no section marked as the edited one.
    model.GenerateMelody(events, -1);
    std::vector<Event> out;
    for (const PhraseNoteEvent& e : events)
        out.push_back({e.start, e.length, e.noteValue, e.octave});
    return out;
}

// The panel's "Generate Melody" with a given generation seed; the global
// generator (variation seeds) is set too, so the whole run repeats.
std::vector<Event> GenerateWithSeed(rnd_context seed, bool chords)
{
    rnd_context global = {0x1234, 0x5678};
    rnd_setseed_global(&global);
    Scale major = Major();
    // Declared before the model and so destroyed after it, like the scale: the model is given the
    // addresses of both.
    ChordProgression progression = FourChords();
    MelodyEditorSettings model;
    model.signature = Signature(4, 4);
    model.SetGlobalChords(chords, &progression, &major);
    model.RecalculateNoteRange(&major);
    // Assigned right before the generation, so its draws start from exactly this state whatever
    // the calls above used.
    model.generation = seed;
    model.GenerateRandomSegments(4096, 2, 2, &major);
    return Events(model);
}

// Start tick of a section, the sum of the lengths before it: with bars of 1024, index 2 starts at
// 2048. The index must not exceed the section count, as the items before it are dereferenced.
int StartOf(const MelodyEditorSettings& model, int index)
{
    int start = 0;
    for (int i = 0; i < index; i++)
        start += model.sections.ItemAt(i)->length;
    return start;
}

} // namespace

// The expected count is the number of grid cells times the density, rounded, and at least 1.
// Straight cells are 128 ticks: 4096 holds 32, times 0.4 is 12.8, so 13. Style 1 fits three cells
// into 512 ticks and drops a part cell: 1280 holds 7.5, counted as 7.
TEST(MelodyGenerationTest, CalculateNoteCountFollowsTheGrid)
{
    const struct
    {
        int length, style;
        float density;
        int count;
    } cases[] = {
        {1024, 0, 0.5f, 4}, {1024, 1, 0.5f, 3}, {1280, 1, 1.0f, 7},
        {256, 0, 0.2f, 1},  {0, 0, 0.9f, 1},    {4096, 3, 0.4f, 13},
    };
    for (const auto& c : cases)
    {
        RhythmOptions options;
        options.density = c.density;
        EXPECT_EQ(c.count, options.CalculateNoteCount(c.length, c.style))
            << c.length << " " << c.style;
    }
}

// Half a note rounds up: a count of x.5 is x + 1, one just below stays x;
// the minimum of one note holds after rounding.
TEST(MelodyGenerationTest, CalculateNoteCountRoundsHalvesUp)
{
    // The largest float below 0.4375. Multiplying by 8, a power of two, is exact, so the product
    // stays just under 3.5.
    const float belowHalf = std::nextafter(0.4375f, 0.0f);
    const struct
    {
        int length, style;
        // The densities other than belowHalf are whole sixteenths, which a float holds exactly, so
        // the products land on the half itself and not beside it.
        float density;
        int count;
    } cases[] = {
        {1024, 0, 0.4375f, 4},   // 8 eighths x 0.4375 = 3.5
        {1024, 0, belowHalf, 3}, // just below 3.5
        {1024, 0, 0.5625f, 5},   // 4.5
        {1024, 0, 0.1875f, 2},   // 1.5: rounded to 2, no longer below the minimum
        {1024, 3, 0.3125f, 3},   // 2.5, syncopation counts eighths too
        {256, 0, 0.25f, 1},      // 0.5 rounds to 1
        {768, 1, 0.625f, 3},     // 4 triplet eighths x 0.625 = 2.5
        {1280, 1, 0.5f, 4},      // 7 triplet eighths x 0.5 = 3.5
    };
    for (const auto& c : cases)
    {
        RhythmOptions options;
        options.density = c.density;
        EXPECT_EQ(c.count, options.CalculateNoteCount(c.length, c.style))
            << c.length << " " << c.style << " " << c.density;
    }
}

TEST(MelodyGenerationTest, SectionLayouts)
{
    struct Section
    {
        int letter, rhythm, length;
    };
    const struct Case
    {
        // m and r are the melody and rhythm varieties asked for. The expected letters are the
        // larger of the two in these rows, since a letter can serve for its pitches, its rhythm or
        // both.
        int numerator, denominator, length, m, r, letters;
        std::vector<Section> fixed; // empty: only lengths checked
        int sectionCount;
        int restLength;
    } cases[] = {
        // 4/4, 16 beats, two one-bar items: items inserted until the bars fill.
        {4, 4, 4096, 2, 2, 2, {}, 4, 0},
        // b halves from 4 to 1: four one-beat sections.
        {4, 4, 1024, 4, 4, 4, {{1, 1, 256}, {2, 2, 256}, {3, 3, 256}, {4, 4, 256}}, 4, 0},
        // 3/4: four one-beat sections and a two-beat rest.
        {3, 4, 1536, 4, 4, 4, {{1, 1, 256}, {2, 2, 256}, {3, 3, 256}, {4, 4, 256}, {0, 0, 512}},
         5, 512},
        {4, 4, 3072, 3, 1, 3, {{1, 1, 1024}, {2, 1, 1024}, {3, 1, 1024}}, 3, 0},
        // Pattern mode 0: letters 3 and 4 only give rhythms.
        {4, 4, 4096, 2, 4, 4, {{1, 1, 1024}, {2, 2, 1024}, {1, 3, 1024}, {2, 4, 1024}}, 4, 0},
    };
    Scale major = Major();
    for (const Case& c : cases)
    {
        // A fresh model per row starts in pattern mode 0. Each generation moves the mode on, so a
        // reused model would not meet the last row's condition.
        MelodyEditorSettings model;
        model.signature = Signature(c.numerator, c.denominator);
        model.GenerateRandomSegments(c.length, c.m, c.r, &major);
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " " << c.length
                                        << " M=" << c.m << " R=" << c.r);
        EXPECT_EQ(c.letters, model.CountLetters());
        ASSERT_EQ(c.sectionCount, model.CountSections());
        EXPECT_EQ(c.length, model.GetLength());
        for (int i = 0; i < model.CountSections(); i++)
        {
            const Segment* s = model.sections.ItemAt(i);
            if (c.fixed.empty())
            {
                // The order of the letters is drawn in this row, so only what holds for any draw
                // is checked: one-bar sections using letters 1 and 2.
                EXPECT_EQ(1024, s->length);
                EXPECT_GE(s->motive, 1);
                EXPECT_LE(s->motive, 2);
                // With equal varieties a section takes its pitches and its rhythm from the same
                // letter.
                EXPECT_EQ(s->motive, s->rhythm);
                continue;
            }
            EXPECT_EQ(c.fixed[i].letter, s->motive) << i;
            EXPECT_EQ(c.fixed[i].rhythm, s->rhythm) << i;
            EXPECT_EQ(c.fixed[i].length, s->length) << i;
        }
        for (int j = 0; j < model.CountLetters(); j++)
        {
            const NoteListWithOptions* letter = model.letters.ItemAt(j);
            EXPECT_TRUE(letter->generated);
            EXPECT_GT(letter->notes->CountNotes(), 0) << j;
            for (const BasicNote& note : letter->notes->notes)
                EXPECT_LT(note.position, letter->notes->length);
        }
        // The opening section states its letter unaltered, whatever the later ones were given.
        const Segment* first = model.sections.ItemAt(0);
        EXPECT_EQ(0, first->transpose);
        EXPECT_EQ(0, first->mirror);
    }
}

TEST(MelodyGenerationTest, RegenerationKeepsStoredVarietiesAndRange)
{
    MelodyEditorSettings model;
    model.signature = Signature(4, 4);
    model.melody_variety = 3;
    model.rhythm_variety = 1;
    model.note_range_steps[0] = -3;
    model.note_range_steps[1] = 4;
    // -1 takes the varieties stored in the model. Three motives and one rhythm need three letters,
    // and with no scale passed the stored steps -3 to 4 become the letters' lowest and highest
    // note.
    model.GenerateRandomSegments(3072, -1, -1, nullptr);
    EXPECT_EQ(3, model.CountLetters());
    EXPECT_EQ(-3, model.letters.ItemAt(0)->melody_options.lowest_note);
    EXPECT_EQ(4, model.letters.ItemAt(0)->melody_options.highest_note);

    // A stored variety of 0 makes both 2.
    model.rhythm_variety = 0;
    // The melody variety is 3 at this point and valid by itself, yet it is reset together with the
    // rhythm variety, and both are written back to the model.
    model.GenerateRandomSegments(2048, -1, -1, nullptr);
    EXPECT_EQ(2, model.melody_variety);
    EXPECT_EQ(2, model.rhythm_variety);
}

TEST(MelodyGenerationTest, ShorterThanOneBeatLeavesTheModelEmpty)
{
    MelodyEditorSettings model;
    model.signature = Signature(4, 4);
    // One tick short of a beat. The call must give up before it advances the pattern mode, which
    // therefore still reads 0.
    model.GenerateRandomSegments(255, 2, 2, nullptr);
    EXPECT_EQ(0, model.CountLetters());
    EXPECT_EQ(0, model.CountSections());
    EXPECT_EQ(0, model.pattern_mode);
}

TEST(MelodyGenerationTest, PatternModeCyclesAndModeTwoHoldsTheDrawToTheLastLetter)
{
    MelodyEditorSettings model;
    model.signature = Signature(4, 4);
    // Modes left behind after each call. A call lays out with the mode it finds and then stores
    // the next, wrapping from 2 to 0.
    const int expected[] = {1, 2, 0, 1};
    for (int want : expected)
    {
        model.GenerateRandomSegments(1024, 2, 2, nullptr);
        EXPECT_EQ(want, model.pattern_mode);
    }

    // A first draw of exactly 1.0: the rhythm-letter draw in [0, 2) returns 2.
    MelodyEditorSettings top;
    top.signature = Signature(4, 4);
    top.pattern_mode = 2;
    // Three motives make a third letter exist, but only letters 1 and 2 count as rhythms, so the
    // topmost draw has to end on 2.
    top.generation = {0x7FFFFFFF00000000ull, 0};
    top.GenerateRandomSegments(3072, 3, 2, nullptr);
    ASSERT_EQ(3, top.CountSections());
    EXPECT_EQ(2, top.sections.ItemAt(2)->rhythm);
    for (int i = 0; i < top.CountSections(); i++)
        EXPECT_LE(top.sections.ItemAt(i)->rhythm, 2);
}

TEST(MelodyGenerationTest, SeedRepeatsTheMelodyAndANewSeedDiffers)
{
    // GenerateWithSeed overwrites the global generator, so its state is kept here and put back for
    // the tests that run afterwards.
    rnd_context saved;
    rnd_getseed_global(&saved);
    for (bool chords : {false, true})
    {
        const auto a = GenerateWithSeed({0xA11CE, 0xB0B}, chords);
        const auto b = GenerateWithSeed({0xA11CE, 0xB0B}, chords);
        const auto c = GenerateWithSeed({0xC0FFEE, 0xBEEF}, chords);
        // Two empty melodies would compare equal and prove nothing.
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a, b) << chords;
        EXPECT_NE(a, c) << chords;
        for (const Event& e : a)
            EXPECT_LT(e.start, 4096);
    }
    rnd_setseed_global(&saved);
}

TEST(MelodyGenerationTest, FollowedChordsMoveRepeatedMotivesAlongTheRoots)
{
    Scale major = Major();
    ChordProgression progression = FourChords();
    for (bool chords : {false, true})
    {
        MelodyEditorSettings model;
        model.signature = Signature(4, 4);
        // A probability of 1 takes chance out of it: what a section lacks was held back by a rule,
        // not by a draw.
        model.prob_vertical_offset = 1.0f;
        model.prob_vertical_inversion = 1.0f;
        model.SetGlobalChords(chords, &progression, &major);
        model.generation = {0x5EED, 0x1};
        model.GenerateRandomSegments(4096, 2, 2, &major);
        ASSERT_EQ(4, model.CountSections());
        // Section 0 is skipped because the opening section is not varied.
        for (int i = 1; i < 4; i++)
        {
            const Segment* s = model.sections.ItemAt(i);
            if (!chords)
            {
                // Without chords an offset is given even to a section that is the first to use its
                // motive. Bit 2 of mirror is the vertical inversion.
                EXPECT_NE(0, s->transpose);
                EXPECT_EQ(2, s->mirror & 2);
                continue;
            }
            // Following the chords rules out the vertical inversion, even at probability 1.
            EXPECT_EQ(0, s->mirror & 2);
            // Finds the earliest section with the same motive. If there is none, first stays -1
            // and the section must not be moved.
            int first = -1;
            for (int k = 0; k < i && first < 0; k++)
            {
                if (model.sections.ItemAt(k)->motive == s->motive)
                    first = k;
            }
            // Sections and chords are both one bar long, so section i lies under chord i. A repeat
            // moves by the distance between the two roots: from A, the sixth step of C major, to
            // F, the fourth, it is -2.
            const int root = model.chord_degrees.ItemAt(i).root_degree;
            const int want =
                first < 0 ? 0 : root - model.chord_degrees.ItemAt(StartOf(model, first) / 1024).root_degree;
            EXPECT_EQ(want, s->transpose) << i;
        }
    }
}

TEST(MelodyGenerationTest, CaesuraDrawIsAlwaysMade)
{
    MelodyEditorSettings model;
    // With these at 0 the caesura's draw is the only one left to count, because a variation of
    // probability 0 draws nothing.
    for (float* p : {&model.prob_vertical_offset, &model.prob_vertical_inversion,
                     &model.prob_rhythm_displacement, &model.prob_lead_in_notes,
                     &model.prob_split_long_notes, &model.prob_transpose_notes,
                     &model.prob_connecting_notes})
        *p = 0.0f;
    model.prob_rest = 1.0f;
    model.generation = {0x77, 0x99};

    Segment shortSection;
    shortSection.length = 512;
    rnd_context expected = model.generation;
    expected.GetUInt64();
    model.AddRandomVariations(&shortSection);
    EXPECT_EQ(expected.s0, model.generation.s0);
    // Two beats are too short for a caesura, but the draw was spent all the same; later draws thus
    // do not depend on the section's length.
    EXPECT_EQ(-1, shortSection.caesura_start);

    Segment longSection;
    longSection.length = 1024;
    model.AddRandomVariations(&longSection);
    EXPECT_EQ(1, longSection.caesura_kind);
    EXPECT_EQ(1024, longSection.caesura_end);
    // The caesura runs to the section's end and lasts one beat or two: 1024 - 256 = 768, or 1024 -
    // 512 = 512.
    EXPECT_TRUE(longSection.caesura_start == 768 || longSection.caesura_start == 512);
    // A caesura lives in the section's own fields and adds no entry to the list of variations.
    EXPECT_TRUE(longSection.variations.IsEmpty());
}

TEST(MelodyGenerationTest, AvoidedRhythmIsRetriedElevenTimesAtMost)
{
    MelodyEditorSettings model;
    model.generation = {0x42, 0x43};
    RhythmOptions options;
    NoteList target(256);
    // One note over one beat is the only rhythm there is.
    NoteList avoid(256);
    BasicNote only;
    only.length = 256;
    avoid.notes.AddItem(only);
    rnd_context expected = model.generation;
    // Eleven attempts at two draws each.
    for (int i = 0; i < 22; i++)
        expected.GetUInt64();
    model.GenerateRandomRhythmForNoteCount(1, target, options, &avoid);
    EXPECT_EQ(expected.s0, model.generation.s0);
    EXPECT_EQ(expected.s1, model.generation.s1);
    // When the attempts run out, the avoided rhythm is accepted instead of leaving the target
    // empty.
    EXPECT_TRUE(target.SameRhythmAs(avoid));

    // A list without length has no room for a rhythm and must cost no draw.
    NoteList empty(0);
    model.GenerateRandomRhythm(0, empty, options, nullptr);
    EXPECT_EQ(expected.s0, model.generation.s0);
}

TEST(MelodyGenerationTest, AddNewLetterStopsAtEight)
{
    MelodyEditorSettings model;
    Scale major = Major();
    // The return value is the number of the new letter, counted from 1. Letters after the first
    // must also work without a scale.
    for (int n = 1; n <= 8; n++)
        EXPECT_EQ(n, model.AddNewLetter(1024, n == 1 ? &major : nullptr));
    EXPECT_EQ(-1, model.AddNewLetter(1024, nullptr));
    EXPECT_EQ(8, model.CountLetters());
    const NoteListWithOptions* letter = model.letters.ItemAt(0);
    EXPECT_TRUE(letter->generated);
    EXPECT_EQ(1024, letter->notes->length);
    EXPECT_GT(letter->notes->CountNotes(), 0);
}

TEST(MelodyGenerationTest, RegenerationKeepsPitchesOrRhythm)
{
    MelodyEditorSettings model;
    model.signature = Signature(4, 4);
    Scale major = Major();
    model.generation = {0xABC, 0xDEF};
    model.GenerateRandomSegments(2048, 2, 2, &major);
    ASSERT_GE(model.CountLetters(), 1);
    // A reference to the letter's own notes, so the mutations below show through it; before is a
    // copy that keeps the old state.
    NoteList& notes = *model.letters.ItemAt(0)->notes;
    const NoteList before = notes;

    // Letter numbers outside the letters change nothing.
    const rnd_context generation = model.generation;
    // Valid numbers run from 1 to the letter count, at most 8, so 0, 9 and -3 miss on both sides.
    for (int n : {0, 9, -3})
    {
        model.MutateRhythm(n);
        model.MutateMotive(n);
    }
    // A refused number must not use up a draw either, or later melodies would change.
    EXPECT_EQ(generation.s0, model.generation.s0);

    // A new shape keeps starts and lengths.
    model.MutateMotive(1);
    ASSERT_EQ(before.CountNotes(), notes.CountNotes());
    for (int i = 0; i < notes.CountNotes(); i++)
    {
        EXPECT_EQ(before.notes.ItemAt(i).position, notes.notes.ItemAt(i).position);
        EXPECT_EQ(before.notes.ItemAt(i).length, notes.notes.ItemAt(i).length);
    }

    // A new rhythm keeps the old pitches.
    std::set<int> pitches;
    // The new rhythm may have more or fewer notes, so notes cannot be paired by index; each new
    // pitch only has to be among the old ones.
    for (const BasicNote& n : notes.notes)
        pitches.insert(n.note);
    NoteList old = notes;
    model.MutateRhythm(1);
    EXPECT_EQ(before.length, notes.length);
    ASSERT_GT(notes.CountNotes(), 0);
    for (const BasicNote& n : notes.notes)
        EXPECT_EQ(1u, pitches.count(n.note)) << n.note;
}

TEST(MelodyGenerationTest, MutateVariations)
{
    MelodyEditorSettings model;
    Segment section;
    section.shift = 128;
    section.transpose = 2;
    section.mirror = 3;
    section.contour = 2.0f;
    section.AddNewVariation(MelodyEditorSettings::kLeadInNotes, 1, 64, 0, 0.0f, 0.0f);
    section.AddNewVariation(MelodyEditorSettings::kConnectingNotes, 1, 0, 64, 0.0f, 0.0f);

    // Without replacement: no probability, so both inversions are cleared
    // and only the variation values change, within their ranges.
    for (float* p : {&model.prob_vertical_offset, &model.prob_vertical_inversion})
        *p = 0.0f;
    // The values are drawn anew each round, so repeating gives a value out of range more chances
    // to show.
    for (int round = 0; round < 20; round++)
    {
        model.MutateVariations(&section, false);
        EXPECT_EQ(0, section.mirror);
        EXPECT_EQ(128, section.shift);
        EXPECT_EQ(2, section.transpose);
        ASSERT_EQ(2, section.variations.CountItems());
        // The list does not keep the order of adding: the lead-in was added first but comes after
        // the connecting notes.
        const auto& connecting = section.variations.ItemAt(0);
        const auto& leadIn = section.variations.ItemAt(1);
        EXPECT_GE(leadIn.param1, 1);
        EXPECT_LE(leadIn.param1, 3);
        EXPECT_TRUE(leadIn.param2 == 256 || leadIn.param2 == 128 || leadIn.param2 == 64);
        EXPECT_TRUE(connecting.param3 == 256 || connecting.param3 == 128 ||
                    connecting.param3 == 64);
    }

    // With replacement: fresh values and variations from the probabilities.
    model.prob_rhythm_displacement = 1.0f;
    model.prob_lead_in_notes = 0.0f;
    model.prob_split_long_notes = 0.0f;
    model.prob_transpose_notes = 0.0f;
    model.prob_connecting_notes = 0.0f;
    model.MutateVariations(&section, true);
    // The vertical offset probability is still 0 from above, so the fresh transposition is 0
    // rather than the old 2.
    EXPECT_EQ(0, section.shift);
    EXPECT_EQ(0, section.transpose);
    EXPECT_FLOAT_EQ(1.0f, section.contour);
    ASSERT_EQ(1, section.variations.CountItems());
    EXPECT_EQ(MelodyEditorSettings::kRhythmDisplacement, section.variations.ItemAt(0).type);
}

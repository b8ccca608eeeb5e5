/*
 * Checks the state behind melody generation: the random layout of sections and letters, the
 * rhythms drawn for letters, copying and reseeding, the structure patterns of MarkovState and the
 * presets of SuperRhythm. ModelWith replaces the seed that a new model draws for itself, so equal
 * settings give equal results that can be compared. GenerateRandomSegments then fills the model,
 * and SectionsOf turns the sections into plain numbers. Time counts 256 units to a beat, so a 4/4
 * bar is 1024.
 */
#include "MarkovState.h"
#include "MelodyEditorSettings.h"
#include "PBuffer.h"
#include "Scale.h"
#include "SuperRhythm.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Letter and rhythm are letter numbers counted from 1; a rest has 0 in both.
struct Shape
{
    int letter, rhythm, length;
};

std::vector<Shape> SectionsOf(const MelodyEditorSettings& m)
{
    std::vector<Shape> out;
    for (int i = 0; i < m.CountSections(); i++)
    {
        const MelodyEditorSettings::MelodySegment* s = m.sections.ItemAt(i);
        out.push_back({s->motive, s->rhythm, s->length});
    }
    return out;
}

// The constructor has already drawn a seed from the global generator, so the fixed one must be
// stored before anything is generated. The signature has to be set too, because a new model has a
// numerator of 0.
MelodyEditorSettings ModelWith(Signature signature, rnd_context seed)
{
    MelodyEditorSettings m;
    m.signature = signature;
    m.generation = seed;
    return m;
}

} // namespace

TEST(MelodyEditorSettings, DefaultsOfANewModel)
{
    MelodyEditorSettings m;
    EXPECT_EQ(m.CountLetters(), 0);
    EXPECT_EQ(m.CountSections(), 0);
    EXPECT_EQ(m.signature.numerator, 0);
    EXPECT_EQ(m.rhythm_density[0], 0.4f);
    EXPECT_EQ(m.rhythm_density[1], 0.7f);
    EXPECT_EQ(m.start_notes, 0x15);
    EXPECT_EQ(m.chord_note_rules, 13);
    EXPECT_EQ(m.note_range[0], 48);
    EXPECT_EQ(m.note_range[1], 72);
    EXPECT_EQ(m.melody_variety, 2);
    EXPECT_EQ(m.rhythm_mutation, 0x100);
    EXPECT_EQ(m.prob_vertical_offset, 0.4f);
    EXPECT_EQ(m.prob_connecting_notes, 0.2f);
    EXPECT_EQ(m.leap_up_weights[2], 0.2f);
    EXPECT_EQ(m.leap_up_weights[3], 0.0f);
    EXPECT_EQ(m.scale_note_weights[11], 0.0f);
    // Two models draw different generation seeds from the global generator.
    MelodyEditorSettings other;
    // Two seeds are equal only if both halves match, so a chance match in one half does not fail
    // the test.
    EXPECT_FALSE(m.generation.s0 == other.generation.s0 && m.generation.s1 == other.generation.s1);
}

// Structure of a random melody: sections, rest and letter count.
TEST(MelodyEditorSettings, GenerateRandomSegmentsPattern)
{
    struct Case
    {
        const char* what;
        Signature signature;
        int length, m, r;
        // An empty list means that the layout is not compared, not that no sections are expected.
        std::vector<Shape> sections;
        // Where anything is generated, this is the larger of m and r, because motives and rhythms
        // draw on the same letters: 2 motives with 4 rhythms need 4 letters, 3 motives with 1
        // rhythm need 3.
        int letters;
    };
    // Motives and rhythms run through their letters separately. With 2 motives and 4 rhythms the
    // motives go 1, 2, 1, 2 against the rhythms 1, 2, 3, 4.
    const Case cases[] = {
        // Two one-bar items filled up by insertions: four bars, no rest.
        {"4/4 16 beats M=R=2", Signature(4, 4), 4096, 2, 2, {}, 2},
        // 16 beats of items into 4: halved twice to one beat each.
        {"4/4 4 beats M=R=4",
         Signature(4, 4),
         1024,
         4,
         4,
         {{1, 1, 256}, {2, 2, 256}, {3, 3, 256}, {4, 4, 256}},
         4},
        // 3 halves to 1; two beats are left for a rest (fewer than 3).
        {"3/4 6 beats M=R=4",
         Signature(3, 4),
         1536,
         4,
         4,
         {{1, 1, 256}, {2, 2, 256}, {3, 3, 256}, {4, 4, 256}, {0, 0, 512}},
         4},
        {"M=3 R=1", Signature(4, 4), 3072, 3, 1, {{1, 1, 1024}, {2, 1, 1024}, {3, 1, 1024}}, 3},
        // Pattern mode 0: letters 3 and 4 only give rhythms.
        {"M=2 R=4",
         Signature(4, 4),
         4096,
         2,
         4,
         {{1, 1, 1024}, {2, 2, 1024}, {1, 3, 1024}, {2, 4, 1024}},
         4},
        // Shorter than a beat: nothing.
        {"under a beat", Signature(4, 4), 255, 2, 2, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The pattern mode advances with a run, so each case needs a new model to start in mode 0.
        MelodyEditorSettings m = ModelWith(c.signature, {12345, 67890});
        m.GenerateRandomSegments(c.length, c.m, c.r, nullptr);
        EXPECT_EQ(m.CountLetters(), c.letters);
        // From one beat up, the sections and rests must fill the length exactly: 4 * 256 + 512 =
        // 1536 in the 3/4 case. Below a beat the model stays empty.
        if (c.length >= 256)
        {
            EXPECT_EQ(m.GetLength(), c.length);
        }
        if (!c.sections.empty())
        {
            const std::vector<Shape> got = SectionsOf(m);
            // Has to stop the test on a mismatch, as the loop below uses one index for both lists.
            ASSERT_EQ(got.size(), c.sections.size());
            for (size_t i = 0; i < got.size(); i++)
            {
                EXPECT_EQ(got[i].letter, c.sections[i].letter) << "section " << i;
                EXPECT_EQ(got[i].rhythm, c.sections[i].rhythm) << "section " << i;
                EXPECT_EQ(got[i].length, c.sections[i].length) << "section " << i;
            }
        }
        // The first section has nothing before it to vary, so it states its letter without
        // transposition or mirroring. The count is checked because the case under a beat has no
        // sections.
        if (m.CountSections() > 0)
        {
            EXPECT_EQ(m.sections.ItemAt(0)->transpose, 0);
            EXPECT_EQ(m.sections.ItemAt(0)->mirror, 0);
        }
    }

    // The insertions of the first case: four one-bar sections of letters 1
    // and 2.
    MelodyEditorSettings m = ModelWith(Signature(4, 4), {12345, 67890});
    m.GenerateRandomSegments(4096, 2, 2, nullptr);
    ASSERT_EQ(m.CountSections(), 4);
    for (const Shape& s : SectionsOf(m))
    {
        EXPECT_EQ(s.length, 1024);
        EXPECT_TRUE(s.letter == 1 || s.letter == 2);
        // With as many rhythms as motives, a section keeps the rhythm of its own letter, whichever
        // letter was drawn.
        EXPECT_EQ(s.rhythm, s.letter);
    }
}

TEST(MelodyEditorSettings, GenerateRandomSegmentsRepeatsFromTheSameSeed)
{
    MelodyEditorSettings a = ModelWith(Signature(4, 4), {99, 7});
    MelodyEditorSettings b = ModelWith(Signature(4, 4), {99, 7});
    // A rest chance of one half brings the draws for rests into the comparison as well.
    a.prob_rest = 0.5f;
    b.prob_rest = 0.5f;
    a.GenerateRandomSegments(8192, 3, 2, nullptr);
    b.GenerateRandomSegments(8192, 3, 2, nullptr);
    ASSERT_EQ(a.CountSections(), b.CountSections());
    for (int i = 0; i < a.CountSections(); i++)
    {
        const auto* x = a.sections.ItemAt(i);
        const auto* y = b.sections.ItemAt(i);
        EXPECT_EQ(x->motive, y->motive);
        EXPECT_EQ(x->transpose, y->transpose);
        EXPECT_EQ(x->contour, y->contour);
        EXPECT_EQ(x->caesura_start, y->caesura_start);
        EXPECT_EQ(x->variations.CountItems(), y->variations.CountItems());
    }
    ASSERT_EQ(a.CountLetters(), 3);
    for (int i = 0; i < a.CountLetters(); i++)
    {
        EXPECT_EQ(a.letters.ItemAt(i)->rhythm_options.density,
                  b.letters.ItemAt(i)->rhythm_options.density);
        EXPECT_EQ(a.letters.ItemAt(i)->melody_options.seed.s0,
                  b.letters.ItemAt(i)->melody_options.seed.s0);
        EXPECT_TRUE(a.letters.ItemAt(i)->generated);
        const float density = a.letters.ItemAt(i)->rhythm_options.density;
        EXPECT_GE(density, 0.4f);
        EXPECT_LT(density, 0.7f);
    }
    // Equal end states show that both runs took the same draws, so whatever is generated next
    // would agree too.
    EXPECT_EQ(a.generation.s0, b.generation.s0);
    // The pattern mode advanced once.
    EXPECT_EQ(a.pattern_mode, 1);

    // A variety stored as 0 (damaged model) falls back to two and two.
    MelodyEditorSettings c = ModelWith(Signature(4, 4), {1, 2});
    // The -1 arguments below ask for the varieties stored in the model, which is how this 0 gets
    // read and replaced.
    c.melody_variety = 0;
    c.GenerateRandomSegments(4096, -1, -1, nullptr);
    EXPECT_EQ(c.melody_variety, 2);
    EXPECT_EQ(c.rhythm_variety, 2);
    EXPECT_EQ(c.CountLetters(), 2);
}

// Each letter gets a rhythm from the generator its method names.
TEST(MelodyEditorSettings, LettersGetRhythmsOfTheirMethodAndStyle)
{
    struct Case
    {
        int method, style;
        // True where a note must last until the next one starts, and the last one until the end of
        // the list. Method 4 is not held to this.
        bool legato;
    };
    const Case cases[] = {
        {0, 0, true}, {2, 0, true}, {3, 0, true}, {4, 0, false}, {0, 1, true}, {0, 3, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "method " << c.method << " style " << c.style);
        MelodyEditorSettings m = ModelWith(Signature(4, 4), {31, 32});
        m.rhythm_method = c.method;
        m.rhythm_style = c.style;
        m.GenerateRandomSegments(4096, 2, 2, nullptr);
        ASSERT_EQ(m.CountLetters(), 2);
        for (int i = 0; i < 2; i++)
        {
            const NoteList& notes = *m.letters.ItemAt(i)->notes;
            EXPECT_EQ(notes.length, 1024);
            ASSERT_GT(notes.CountNotes(), 0);
            for (int k = 0; k < notes.CountNotes(); k++)
            {
                const BasicNote& note = notes.notes.ItemAt(k);
                EXPECT_GE(note.position, 0);
                EXPECT_LT(note.position, 1024);
                if (k > 0)
                {
                    // Notes may share a position, so the order is rising but not strictly.
                    EXPECT_GE(note.position, notes.notes.ItemAt(k - 1).position);
                }
                if (c.legato)
                {
                    const int next = k + 1 < notes.CountNotes() ? notes.notes.ItemAt(k + 1).position
                                                                : notes.length;
                    // Notes that start together have no gap to fill between them, so the length of
                    // the earlier one is not tested.
                    if (next != note.position)
                    {
                        EXPECT_EQ(note.position + note.length, next) << "note " << k;
                    }
                }
            }
        }
        // The same seed gives the same rhythms.
        MelodyEditorSettings again = ModelWith(Signature(4, 4), {31, 32});
        // Method and style must be set before the run, because they decide how the seed is turned
        // into notes.
        again.rhythm_method = c.method;
        again.rhythm_style = c.style;
        again.GenerateRandomSegments(4096, 2, 2, nullptr);
        EXPECT_TRUE(*again.letters.ItemAt(0)->notes == *m.letters.ItemAt(0)->notes);
    }
}

TEST(MelodyEditorSettings, RhythmToAvoidIsRetriedElevenTimesAtMost)
{
    // One subdivision note always fills the whole length: every attempt
    // repeats the rhythm to avoid, so all eleven seeds are drawn.
    MelodyEditorSettings m = ModelWith(Signature(4, 4), {41, 42});
    RhythmOptions options;
    options.method = 0;
    NoteList avoid(1024);
    avoid.notes.AddItem(BasicNote{0, 1024});
    NoteList target(1024);
    // This copy is advanced by hand alongside the model. Each attempt takes two 64-bit values for
    // its seed, so 11 attempts take 22, and equal states afterwards prove the number of attempts.
    rnd_context expected = m.generation;
    for (int i = 0; i < 22; i++)
        expected.GetUInt64();
    m.GenerateRandomRhythmForNoteCount(1, target, options, &avoid);
    EXPECT_EQ(m.generation.s0, expected.s0);
    ASSERT_EQ(target.CountNotes(), 1);
    // The last attempt is kept although it equals the rhythm to avoid, so the caller gets a filled
    // list and not an empty one.
    EXPECT_EQ(target.notes.ItemAt(0).length, 1024);
    EXPECT_EQ(options.working.s0, options.seed.s0);

    // A target of length 0 draws nothing.
    NoteList empty;
    // A draw here would shift everything generated later from the same seed, which is why the
    // generator state is compared and not just the empty list.
    const rnd_context before = m.generation;
    m.GenerateRandomRhythmForNoteCount(3, empty, options, nullptr);
    EXPECT_EQ(m.generation.s0, before.s0);
    EXPECT_EQ(empty.CountNotes(), 0);

    // An unknown method leaves the list as it is.
    options.method = 9;
    NoteList kept(1024);
    kept.notes.AddItem(BasicNote{256, 256});
    // Called without a model, so it can work only from the list and the options it is given, not
    // from a model's generator.
    MelodyEditorSettings::GenerateRandomRhythmIntoNoteList(kept, 4, 4, options);
    EXPECT_EQ(kept.CountNotes(), 1);
}

TEST(MelodyEditorSettings, ScaleSetsTheNoteRangeInScaleSteps)
{
    MelodyEditorSettings m = ModelWith(Signature(4, 4), {3, 4});
    Scale major("Major", 0, nullptr);
    m.GenerateRandomSegments(4096, 2, 2, &major);
    EXPECT_EQ(m.scale_note_count, 7);
    EXPECT_LT(m.note_range_steps[0], m.note_range_steps[1]);
    // The default range from MIDI 48 to 72 spans 24 semitones, and 24 / 12 * 7 = 14 steps in a
    // scale of seven notes.
    EXPECT_EQ(m.note_range_steps[1] - m.note_range_steps[0], 14); // two octaves
}

TEST(MelodyEditorSettings, CopyIsDeepAndLeavesChordsAndActiveSection)
{
    MelodyEditorSettings m = ModelWith(Signature(4, 4), {5, 6});
    m.GenerateRandomSegments(4096, 2, 2, nullptr);
    // This points at a section of m. Copied as it stands, it would tie the copy to a section of
    // another model, so the copy starts with null.
    m.active_section = m.sections.ItemAt(0);
    m.chords_followed = true;
    // The chord data is filled in only to show that it stays behind, while octave_offset is an
    // ordinary setting and goes along.
    m.chord_degrees.AddItem(chord_note_degrees{});
    m.octave_offset = -1;
    m.sections.ItemAt(1)->AddNewVariation(MelodyEditorSettings::kSimplify, 2, 0, 0, 0, 0);

    MelodyEditorSettings copy(m);
    EXPECT_EQ(copy.active_section, nullptr);
    EXPECT_FALSE(copy.chords_followed);
    EXPECT_EQ(copy.chord_degrees.CountItems(), 0);
    EXPECT_EQ(copy.octave_offset, -1);
    EXPECT_EQ(copy.generation.s0, m.generation.s0);
    ASSERT_EQ(copy.CountSections(), m.CountSections());
    // A different address with the same variation inside shows that the section was cloned with
    // its contents, so a change in one model does not reach the other.
    EXPECT_NE(copy.sections.ItemAt(1), m.sections.ItemAt(1));
    EXPECT_NE(copy.sections.ItemAt(1)->FindMelodyVariationType(MelodyEditorSettings::kSimplify),
              nullptr);
    ASSERT_EQ(copy.CountLetters(), 2);
    EXPECT_NE(copy.letters.ItemAt(0)->notes, m.letters.ItemAt(0)->notes);
    // The letters of m came from the generator, but their copies are no longer marked as
    // generated.
    EXPECT_FALSE(copy.letters.ItemAt(0)->generated);

    // Assignment replaces what the target had.
    MelodyEditorSettings target = ModelWith(Signature(3, 4), {8, 9});
    // Fills the target with four letters in 3/4 first, so that leftovers would show in the counts
    // and the signature after the assignment.
    target.GenerateRandomSegments(1536 * 4, 4, 4, nullptr);
    target = m;
    EXPECT_EQ(target.CountSections(), m.CountSections());
    EXPECT_EQ(target.CountLetters(), 2);
    EXPECT_EQ(target.signature.numerator, 4);
}

TEST(MelodyEditorSettings, VariationsStaySortedOnePerTypeAndResetRenewsSeeds)
{
    MelodyEditorSettings m = ModelWith(Signature(4, 4), {5, 6});
    m.GenerateRandomSegments(2048, 1, 1, nullptr);
    ASSERT_GT(m.CountSections(), 0);
    MelodyEditorSettings::MelodySegment* s = m.sections.ItemAt(0);
    // Generation may have added variations of its own, which would upset the fixed count and order
    // expected below.
    s->variations.MakeEmpty();
    // The four calls here name three types, one of them twice and not in the order of their
    // numbers, so three records must come out sorted by type.
    s->AddNewVariation(MelodyEditorSettings::kLeadInNotes, 1, 256, 0, 0, 0);
    s->AddNewVariation(MelodyEditorSettings::kRhythmDisplacement, 1, 0, 0, 0, 0);
    auto* again = s->AddNewVariation(MelodyEditorSettings::kLeadInNotes, 2, 64, 0, 0, 0);
    s->AddNewVariation(MelodyEditorSettings::kSimplify, 1, 0, 0, 0, 0);
    ASSERT_EQ(s->variations.CountItems(), 3);
    EXPECT_EQ(again->param1, 1); // the existing record, unchanged
    EXPECT_EQ(s->variations.ItemAt(0).type, 100);
    EXPECT_EQ(s->variations.ItemAt(1).type, 500);
    EXPECT_EQ(s->variations.ItemAt(2).type, 800);
    EXPECT_EQ(s->variations.ItemAt(2).enabled, 1);

    // Both seeds are copied by value before the reset, which overwrites them in place. The reset
    // has to reach the variations inside the sections as well as the model.
    const rnd_context variationSeed = s->variations.ItemAt(0).seed;
    const rnd_context generation = m.generation;
    m.ResetRandomSeed();
    EXPECT_NE(s->variations.ItemAt(0).seed.s0, variationSeed.s0);
    EXPECT_NE(m.generation.s0, generation.s0);
}

TEST(MelodyEditorSettings, ChordsFollowedNeverDrawVerticalChanges)
{
    // Every probability at 1: without chords vertical offsets or inversions
    // appear, with chords never.
    for (bool chords : {false, true})
    {
        SCOPED_TRACE(chords ? "chords" : "no chords");
        MelodyEditorSettings m = ModelWith(Signature(4, 4), {77, 78});
        m.chords_followed = chords;
        // A probability of 1 takes chance out of the test, so missing vertical changes must come
        // from the chords.
        m.prob_vertical_offset = 1.0f;
        m.prob_vertical_inversion = 1.0f;
        m.GenerateRandomSegments(8192, 4, 4, nullptr);
        int vertical = 0;
        // Starts at the second section, because the first one is generated without transposition
        // or mirroring.
        for (int i = 1; i < m.CountSections(); i++)
        {
            const auto* s = m.sections.ItemAt(i);
            // Counts a section once, whether it is shifted, inverted or both. Only the mirror bit
            // of value 2 counts as vertical.
            vertical += s->transpose != 0 || (s->mirror & 2) != 0;
        }
        if (chords)
            EXPECT_EQ(vertical, 0);
        else
            EXPECT_GT(vertical, 0);
    }
}

TEST(MarkovState, DefaultsAndSameStepWeight)
{
    MarkovState s;
    EXPECT_EQ(s.longest_chain, 4);
    EXPECT_EQ(s.scale_option, 2);
    EXPECT_EQ(s.expectedness, 0.8f);
    EXPECT_EQ(s.lowest_note, 24);
    EXPECT_EQ(s.highest_note, 84);
    EXPECT_EQ(s.biggest_jump_allowed, 12);
    EXPECT_EQ(s.base_note, 60);
    EXPECT_EQ(s.first_choice, -1);
    EXPECT_EQ(s.unit_durations[15], -1);
    EXPECT_NE(s.rnd.s0 | s.rnd.s1, 0u);

    // Pairs of priority and expected weight, which fit 2 * p - 1 with a floor of 0: 0.75 gives 0.5
    // and 1.0 gives 1.0, while 0.3 would give -0.4 and is held at 0.
    const float priorities[][2] = {{0.3f, 0.0f}, {0.5f, 0.0f}, {0.75f, 0.5f}, {1.0f, 1.0f}};
    for (const auto& p : priorities)
    {
        s.matching_scale_note_priority = p[0];
        // The weight is derived in Reset, so storing a new priority does not change it until Reset
        // runs.
        s.Reset();
        EXPECT_EQ(s.same_step_weight, p[1]) << p[0];
    }

    const rnd_context before = s.rnd;
    s.ResetRandomSeed();
    EXPECT_FALSE(s.rnd.s0 == before.s0 && s.rnd.s1 == before.s1);
}

TEST(MarkovState, StructurePatterns)
{
    struct Case
    {
        const char* text;
        std::vector<std::vector<int>> units; // letter, numerator, denominator
    };
    // The colon before a length may be left out, a missing denominator counts as 4, and lower case
    // names the same letter as upper case. A letter that comes back without a length takes its
    // earlier one, so A4 A A A is four units of 4/4.
    const Case cases[] = {
        {"", {}},
        {"A:4/4 A:4/4 B:4/4 B:4/4", {{0, 4, 4}, {0, 4, 4}, {1, 4, 4}, {1, 4, 4}}},
        {"A4 A A A", {{0, 4, 4}, {0, 4, 4}, {0, 4, 4}, {0, 4, 4}}},
        {"A:2 B:4 A:2 C:4", {{0, 2, 4}, {1, 4, 4}, {0, 2, 4}, {2, 4, 4}}},
        // The first length of a letter wins.
        {"A:8/4 b:3 A:2", {{0, 8, 4}, {1, 3, 4}, {0, 8, 4}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The array needs room for more than the units themselves, because an end unit is written
        // after the last one.
        MarkovState::rep_pattern out[MarkovState::kUnitSlots];
        const int n = MarkovState::StringToStructure(c.text, out);
        ASSERT_EQ(n, static_cast<int>(c.units.size()));
        for (int i = 0; i < n; i++)
        {
            EXPECT_EQ(out[i].letter, c.units[i][0]) << i;
            EXPECT_EQ(out[i].numerator, c.units[i][1]) << i;
            EXPECT_EQ(out[i].denominator, c.units[i][2]) << i;
        }
        // A numerator of 0 marks the end, so a reader can walk the array without knowing the
        // count. For the empty text the end is already at out[0].
        EXPECT_EQ(out[n].numerator, 0);
    }

    // More units than the pattern holds are dropped, the end unit kept.
    MarkovState s;
    // Eighteen units are more than fit. The count stops at kMaxPatternUnits and the end unit sits
    // at that index, so the pattern array needs at least one slot more than the maximum.
    s.SetStructure("A B C D E F G H I J K L M N O P Q R");
    EXPECT_EQ(s.pattern_count, MarkovState::kMaxPatternUnits);
    EXPECT_EQ(s.pattern[MarkovState::kMaxPatternUnits].numerator, 0);
}

TEST(MarkovState, CopyIsDeepIncludingSubNotes)
{
    MarkovState s;
    MarkovState::MarkovNote group;
    group.note = 3;
    group.sub_notes = new TArray<MarkovState::MarkovNote>();
    MarkovState::MarkovNote sub;
    sub.note = 4;
    group.sub_notes->AddItem(sub);
    s.notes.AddItem(group);
    // A plain note beside the group covers the copying of a null sub_notes.
    s.notes.AddItem(MarkovState::MarkovNote{});
    s.structure_pattern_string = "A B";
    s.source_name = "Phrase";

    MarkovState copy;
    copy = s;
    ASSERT_EQ(copy.notes.CountItems(), 2);
    ASSERT_NE(copy.notes.ItemAt(0).sub_notes, nullptr);
    // The copy needs a list of its own; with a shared one, a change made through one state would
    // show up in the other.
    EXPECT_NE(copy.notes.ItemAt(0).sub_notes, s.notes.ItemAt(0).sub_notes);
    EXPECT_EQ(copy.notes.ItemAt(0).sub_notes->ItemAt(0).note, 4);
    EXPECT_EQ(copy.notes.ItemAt(1).sub_notes, nullptr);
    EXPECT_STREQ(copy.source_name.String(), "Phrase");
    // The source's generator state replaces the seed that the copy drew for itself when it was
    // constructed.
    EXPECT_EQ(copy.rnd.s0, s.rnd.s0);

    // Assigning a plain note over a group drops the group's sub-notes.
    copy.notes.ItemAt(0) = copy.notes.ItemAt(1);
    EXPECT_EQ(copy.notes.ItemAt(0).sub_notes, nullptr);
}

TEST(SuperRhythm, DefaultsAndPresetTable)
{
    SuperRhythm r;
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.noteLimit, 0);
    EXPECT_EQ(r.expectedness, 0.5f);
    // Unlike MarkovState, which has a nonzero state from the start, this generator begins at 0 and
    // gets its seed from ResetRandomSeed, as the copy does at the end of this test.
    EXPECT_EQ(r.rnd.s0, 0u);
    ASSERT_NE(r.presets[0], nullptr);
    EXPECT_STREQ(r.presets[0]->name, "1/4 and 1/8 accented in 4/4");
    ASSERT_NE(r.presets[1], nullptr);
    EXPECT_STREQ(r.presets[1]->name, "1/4T accented in 2/4");
    ASSERT_NE(r.presets[2], nullptr);
    EXPECT_STREQ(r.presets[2]->name, "4 in 3/4");

    int count = 0;
    // The entry whose cycle is not above 0 ends the table. New presets must go before it, and the
    // count below changes with them.
    while (super_rhythm_presets[count].cycle > 0)
        count++;
    EXPECT_EQ(count, 33);
    EXPECT_STREQ(super_rhythm_presets[count].name, "");

    const SuperRhythmPreset* three = GetRhythmPreset("3 in 4/4");
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->cycle, 1024);
    ASSERT_EQ(three->stepCount, 3);
    // Thirds of 1024 are not whole and are rounded down: 341.33 becomes 341 and 682.67 becomes
    // 682.
    EXPECT_EQ(three->steps[1].position, 341);
    EXPECT_EQ(three->steps[2].position, 682);
    const SuperRhythmPreset* sixteenths = GetRhythmPreset("1/4 and 1/8 and 1/16 accented in 4/4");
    ASSERT_NE(sixteenths, nullptr);
    EXPECT_EQ(sixteenths->stepCount, 16);
    // Sixteen steps share 1024 units, 64 each, so the last one starts at 15 * 64 = 960.
    EXPECT_EQ(sixteenths->steps[15].position, 960);
    EXPECT_EQ(sixteenths->steps[15].weight, 20.0f);
    EXPECT_EQ(sixteenths->steps[15].level, 80);
    // Unknown names fall back to the first entry.
    EXPECT_EQ(GetRhythmPreset("1/32"), &super_rhythm_presets[0]);
    // Null also yields a usable entry, so the result alone does not tell a caller whether the name
    // was found or the first entry stood in for it.
    EXPECT_EQ(GetRhythmPreset(nullptr), &super_rhythm_presets[0]);

    // A copy shares the preset references and owns its lists.
    r.baseRhythms[0].events.AddItem(PhraseNoteEvent(0, 128, 60, 100));
    SuperRhythm copy = r;
    EXPECT_EQ(copy.presets[0], r.presets[0]);
    EXPECT_EQ(copy.baseRhythms[0].CountEvents(), 1);
    copy.ResetRandomSeed();
    EXPECT_NE(copy.rnd.s0 | copy.rnd.s1, 0u);
}

TEST(MelodyStateRecords, MelodyModelWritesItsRecord)
{
    PBuffer buffer;
    MelodyEditorSettings m;
    EXPECT_EQ(m.Flatten(buffer), 0);
    EXPECT_GT(buffer.WrittenSize(), 0);
    // Goes back to where the record starts, since Unflatten has to read it from its beginning. A
    // return of 0 is the success value in both directions.
    buffer.SetCursor(0);
    EXPECT_EQ(m.Unflatten(buffer), 0);
}

// The melody model's defaults, its copy rules and the option mutation and
// formula check.
#include "MelodyEditorSettings.h"

#include "RandomSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using cantivo_test::SameState;

namespace
{
// Lists the thirteen probabilities in a fixed order, so that one vector comparison checks the
// whole set. The expected list in the defaults test follows the same order; move an entry here and
// it has to move there too.
std::vector<float> Probabilities(const MelodyEditorSettings& m)
{
    return {m.prob_horizontal_offset,  m.prob_vertical_offset,     m.prob_horizontal_inversion,
            m.prob_vertical_inversion, m.prob_contour,             m.prob_rest,
            m.prob_held_note,          m.prob_rhythm_displacement, m.prob_lead_in_notes,
            m.prob_split_long_notes,   m.prob_transpose_notes,     m.prob_simplify,
            m.prob_connecting_notes};
}

// Builds a letter of length 1024 holding one note of length 256. It comes back as a raw pointer
// that each test hands straight to a model's letter list; nothing in the tests deletes it.
NoteListWithOptions* LetterWithNote(int position, int note)
{
    auto* letter = new NoteListWithOptions(new NoteList(1024));
    BasicNote n;
    n.position = position;
    n.length = 256;
    n.note = note;
    letter->notes->notes.AddItem(n);
    return letter;
}
} // namespace

TEST(MelodyModel, NewModelHoldsTheDocumentedDefaults)
{
    // Has to be taken before the model is built, because building it draws from the global
    // generator. Replaying the draws on a copy leaves the global state alone.
    const rnd_context before = global_rnd_context;
    MelodyEditorSettings m;
    // The generation context takes the next two words of the global
    // generator.
    rnd_context expected = before;
    // Two separate statements fix the order of the draws: the first word belongs in s0, the second
    // in s1.
    const uint64_t w0 = expected.GetUInt64();
    const uint64_t w1 = expected.GetUInt64();
    EXPECT_EQ(m.generation.s0, w0);
    EXPECT_EQ(m.generation.s1, w1);

    // 0x15 is binary 10101, so bits 0, 2 and 4 are set.
    EXPECT_EQ(m.start_notes, 0x15);
    EXPECT_EQ(m.chord_note_rules, 13);
    EXPECT_EQ(m.note_range[0], 48);
    EXPECT_EQ(m.note_range[1], 72);
    EXPECT_EQ(m.pattern_mode_count, 3);
    EXPECT_EQ(m.rhythm_mutation, 0x100);
    EXPECT_EQ(m.melody_variety, 2);
    EXPECT_EQ(m.scale_note_count, 7);
    EXPECT_FLOAT_EQ(m.leap_up_weights[2], 0.2f);
    EXPECT_FLOAT_EQ(m.leap_up_weights[3], 0.0f);
    // Vector equality compares the floats exactly. That works because both sides come from the
    // same decimal values rounded to float, with no arithmetic in between.
    EXPECT_EQ(Probabilities(m), (std::vector<float>{0.0f, 0.4f, 0.0f, 0.2f, 0.0f, 0.0f, 0.0f,
                                                     0.2f, 0.2f, 0.2f, 0.2f, 0.0f, 0.2f}));

    const MelodyEditorSettings::MelodySegment s;
    EXPECT_EQ(s.motive, 1);
    EXPECT_EQ(s.rhythm, 1);
    EXPECT_EQ(s.length, 1024);
    EXPECT_EQ(s.caesura_start, -1);
    EXPECT_EQ(s.caesura_kind, 1);
    EXPECT_EQ(s.lowest_pitch, 60);
    EXPECT_EQ(s.highest_pitch, 72);

    const MelodyOptions mo;
    EXPECT_EQ(mo.reserved, 4);
    EXPECT_EQ(mo.chord_options, 5);
    EXPECT_EQ(mo.lowest_note, -7);
    EXPECT_EQ(mo.start_notes, 0);
    const RhythmOptions ro;
    EXPECT_FLOAT_EQ(ro.density, 0.2f);
    EXPECT_EQ(ro.sixteenth_grid, 1);
    // Rhythm and melody options start from one and the same seed, so a new default for one must be
    // given to the other as well.
    EXPECT_TRUE(SameState(ro.seed, mo.seed));
}

TEST(MelodyModel, CopiesSkipSelectionChordDataPatternModeAndRenderedSections)
{
    // The fields a copy should skip get values other than their defaults, so that a skipped field
    // can be told from a copied one: pattern_mode_count is 5 here, and a copy that reads 3 has
    // fallen back to the default.
    MelodyEditorSettings source;
    source.sections.AddItem(new MelodyEditorSettings::MelodySegment());
    source.sections.ItemAt(0)->transpose = 3;
    source.sections.ItemAt(0)->lowest_pitch = -2; // working values travel too
    source.letters.AddItem(LetterWithNote(256, 4));
    source.letters.ItemAt(0)->generated = true;
    source.letters.ItemAt(0)->melody_options.formula = "uuD";
    source.active_section = source.sections.ItemAt(0);
    source.chords_followed = true;
    source.chord_degrees.AddItem(chord_note_degrees{});
    source.chord_note_rules = 4;
    source.pattern_mode = 2;
    source.pattern_mode_count = 5;
    source.rendered_sections.AddItem(new NoteList(512));
    source.prob_simplify = 0.9f;
    source.velocity_seed = {5, 6};
    source.note_range_steps[0] = -3;

    const MelodyEditorSettings copy(source);
    EXPECT_EQ(copy.active_section, nullptr);
    EXPECT_FALSE(copy.chords_followed);
    EXPECT_TRUE(copy.chord_degrees.IsEmpty());
    EXPECT_EQ(copy.chord_note_rules, 13);
    EXPECT_EQ(copy.pattern_mode, 0);
    EXPECT_EQ(copy.pattern_mode_count, 3);
    EXPECT_EQ(copy.rendered_sections.CountItems(), 0);
    ASSERT_EQ(copy.sections.CountItems(), 1);
    // Different pointers with equal contents show a deep copy. The same holds one level down for
    // the note list inside each letter.
    EXPECT_NE(copy.sections.ItemAt(0), source.sections.ItemAt(0));
    EXPECT_EQ(copy.sections.ItemAt(0)->transpose, 3);
    EXPECT_EQ(copy.sections.ItemAt(0)->lowest_pitch, -2);
    ASSERT_EQ(copy.letters.CountItems(), 1);
    EXPECT_NE(copy.letters.ItemAt(0)->notes, source.letters.ItemAt(0)->notes);
    EXPECT_EQ(copy.letters.ItemAt(0)->notes->notes.ItemAt(0).note, 4);
    EXPECT_EQ(copy.letters.ItemAt(0)->melody_options.formula, "uuD");
    // The model copy clears this flag although the source has it set. Copying a letter by itself
    // keeps it, as LetterCopyKeepsTextsAndTheGeneratedFlag checks, so the two copy paths differ on
    // purpose of this rule.
    EXPECT_FALSE(copy.letters.ItemAt(0)->generated);
    EXPECT_FLOAT_EQ(copy.prob_simplify, 0.9f);
    EXPECT_TRUE(SameState(copy.velocity_seed, rnd_context{5, 6}));
    // A plain new model draws its own context from the global generator; a copy must end up with
    // the source's instead.
    EXPECT_TRUE(SameState(copy.generation, source.generation));
    EXPECT_EQ(copy.note_range_steps[0], -3);

    // Assignment replaces sections and letters but keeps the target's own
    // chord data and chord options.
    MelodyEditorSettings target;
    // Two entries against one in the source, and rules 16 against 4 there and 13 by default: the
    // values after the assignment tell kept from copied and from reset.
    target.chord_degrees.AddItem(chord_note_degrees{});
    target.chord_degrees.AddItem(chord_note_degrees{});
    target.chord_note_rules = 16;
    target.sections.AddItem(new MelodyEditorSettings::MelodySegment());
    target.sections.AddItem(new MelodyEditorSettings::MelodySegment());
    target.active_section = target.sections.ItemAt(1);
    target = source;
    EXPECT_EQ(target.sections.CountItems(), 1);
    EXPECT_EQ(target.chord_degrees.CountItems(), 2);
    EXPECT_EQ(target.chord_note_rules, 16);
    // The old active section is gone with the old sections.
    EXPECT_EQ(target.active_section, nullptr);
}

// Holders of a section or letter tell a new one at a freed one's address
// by its serial: every new object has its own, assignment keeps it.
TEST(MelodyModel, EverySectionAndLetterHasItsOwnSerial)
{
    using Section = MelodyEditorSettings::MelodySegment;
    Section a;
    Section b;
    EXPECT_NE(a.serial, 0u);
    EXPECT_NE(a.serial, b.serial);
    a.transpose = 5;
    const Section copy(a);
    EXPECT_NE(copy.serial, a.serial);
    EXPECT_EQ(copy.transpose, 5);
    // Saved before the assignment, which copies the contents of a but must leave the serial of b
    // as it was. Copy construction above does the opposite and gives the new object a fresh
    // serial.
    const uint64_t own = b.serial;
    b = a;
    EXPECT_EQ(b.serial, own);
    EXPECT_EQ(b.transpose, 5);

    // A letter can exist without a note list, and its copy constructor has to cope with the null
    // pointer.
    NoteListWithOptions letter(nullptr);
    const NoteListWithOptions letterCopy(letter);
    EXPECT_NE(letter.serial, 0u);
    EXPECT_NE(letterCopy.serial, letter.serial);

    // An undo copy, and the model it is assigned back to, hold new ones.
    MelodyEditorSettings source;
    source.sections.AddItem(new Section());
    source.letters.AddItem(LetterWithNote(0, 1));
    const MelodyEditorSettings history(source);
    MelodyEditorSettings model;
    model = history;
    const std::vector<uint64_t> sections = {source.sections.ItemAt(0)->serial,
                                            history.sections.ItemAt(0)->serial,
                                            model.sections.ItemAt(0)->serial};
    const std::vector<uint64_t> letters = {source.letters.ItemAt(0)->serial,
                                           history.letters.ItemAt(0)->serial,
                                           model.letters.ItemAt(0)->serial};
    // Serials are compared among sections and among letters, not between the two kinds. All three
    // pairs are needed, since the first and third could match while both differ from the second.
    for (const auto& serials : {sections, letters})
    {
        EXPECT_NE(serials[0], serials[1]);
        EXPECT_NE(serials[1], serials[2]);
        EXPECT_NE(serials[0], serials[2]);
    }
}

TEST(MelodyModel, CopiedLettersFollowTheirOwnModelsChordData)
{
    // Held by pointer so that the source can be destroyed in the middle of the test while its
    // copies live on.
    auto source = std::make_unique<MelodyEditorSettings>();
    source->letters.AddItem(LetterWithNote(0, 0));
    // Sets the options' pointer to the chord degrees inside this model. A memberwise copy would
    // keep that address, so both the copy constructor and the assignment have to point the letters
    // at their own model.
    source->MakeSegmentMelodyOptions(source->letters.ItemAt(0)->melody_options);
    ASSERT_EQ(source->letters.ItemAt(0)->melody_options.chord_degrees, &source->chord_degrees);

    MelodyEditorSettings copy(*source);
    MelodyEditorSettings assigned;
    assigned = *source;
    source.reset(); // an undo copy outlives its source
    EXPECT_EQ(copy.letters.ItemAt(0)->melody_options.chord_degrees, &copy.chord_degrees);
    EXPECT_EQ(assigned.letters.ItemAt(0)->melody_options.chord_degrees, &assigned.chord_degrees);
    // Reads through the pointer and not just its address: had it still led to the source, this
    // would touch freed memory.
    EXPECT_TRUE(copy.letters.ItemAt(0)->melody_options.chord_degrees->IsEmpty());
}

TEST(MelodyModel, LetterCopyKeepsTextsAndTheGeneratedFlag)
{
    NoteListWithOptions letter(new NoteList(768));
    letter.generated = true;
    letter.melody_options.message = "no start note";
    letter.rhythm_options.working = {1, 2};
    const NoteListWithOptions copy(letter);
    EXPECT_TRUE(copy.generated);
    EXPECT_EQ(copy.melody_options.message, "no start note");
    EXPECT_EQ(copy.notes->length, 768);
    EXPECT_NE(copy.notes, letter.notes);
    EXPECT_TRUE(SameState(copy.rhythm_options.working, rnd_context{1, 2}));
}

TEST(MelodyModel, FullMelodyMutationOnAZeroContext)
{
    MelodyOptions o;
    // Mutate draws from the working context, while the seed is checked below to stay at its
    // default. With repetition at 0, returning has to be 1.0, as the two must add up to at least
    // 1.
    o.working = {0, 0};
    o.Mutate(1.0f);
    EXPECT_FLOAT_EQ(o.steps_leaps, 0.0f);
    EXPECT_FLOAT_EQ(o.repetition, 0.0f);
    EXPECT_FLOAT_EQ(o.returning, 1.0f);
    EXPECT_EQ(o.after_leap, 0);
    for (int k = 0; k < MelodyOptions::kLeapWeightCount; k++)
    {
        EXPECT_FLOAT_EQ(o.leap_up_weights[k], 0.0f) << k;
        EXPECT_FLOAT_EQ(o.leap_down_weights[k], 0.0f) << k;
    }
    // Scale weights, start degrees, chord options and the seed stay.
    EXPECT_FLOAT_EQ(o.scale_note_weights[2], 0.9f);
    EXPECT_EQ(o.chord_options, 5);
    EXPECT_TRUE(SameState(o.seed, kMelodyDefaultSeed));
}

TEST(MelodyModel, MutationKeepsItsRanges)
{
    for (uint64_t s = 1; s <= 40; s++)
    {
        MelodyOptions full;
        // Forty different contexts. The product wraps modulo 2^64, which is well defined for
        // unsigned values, and the second word is never 0, so the all-zero state of the test above
        // does not come up again.
        full.working = {s * 0x9E3779B97F4A7C15ull, s};
        full.Mutate(1.0f);
        EXPECT_GE(full.repetition + full.returning, 1.0f) << s;
        EXPECT_GE(full.after_leap, 0);
        EXPECT_LE(full.after_leap, 4);
        // The largest leap is at most 6 steps: entries from 5 on are 0.
        for (int k = 5; k < MelodyOptions::kLeapWeightCount; k++)
            EXPECT_EQ(full.leap_up_weights[k], 0.0f) << s;

        MelodyOptions small;
        // Takes the context as the full mutation left it.
        small.working = full.working;
        // Starts at the top of the range 0 to 4, where any step upwards would leave it unless the
        // result is limited.
        small.after_leap = 4;
        small.Mutate(0.5f);
        EXPECT_GE(small.after_leap, 0);
        EXPECT_LE(small.after_leap, 4);
        EXPECT_GE(small.steps_leaps, 0.0f);
        EXPECT_LE(small.steps_leaps, 1.0f);

        RhythmOptions r;
        r.working = full.working;
        r.Mutate(0.9f);
        EXPECT_GE(r.density, 0.0f);
        EXPECT_LE(r.density, 1.0f);
        EXPECT_EQ(r.method, 0);
        // Method 4 is a valid stored value, but a full mutation may only end on 0 or 3. The weaker
        // mutation above left the method at 0.
        r.method = 4;
        r.Mutate(1.0f);
        EXPECT_TRUE(r.method == 0 || r.method == 3);
        EXPECT_EQ(r.sixteenth_grid, 1);
    }
}

TEST(MelodyModel, FormulaCheckAcceptsOnlyTheSixLetters)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    // The second text holds each accepted letter once. The refused ones put a wrong character
    // first, in the middle or last, so a check that stops early fails here.
    const Case cases[] = {{"", true},    {"rRudUD", true}, {"uuuuddD", true}, {"s", false},
                          {"uSd", false}, {"u d", false},   {"x", false},      {"U\n", false}};
    for (const Case& c : cases)
        EXPECT_EQ(MelodyOptions::CheckFormula(c.text), c.ok) << '"' << c.text << '"';
    // Length alone is no ground for refusal, and a null pointer counts as an empty formula.
    const std::string longFormula(10000, 'u');
    EXPECT_TRUE(MelodyOptions::CheckFormula(longFormula.c_str()));
    EXPECT_TRUE(MelodyOptions::CheckFormula(nullptr));
}

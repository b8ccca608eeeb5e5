// The option-driven and formula-driven motive note generators, the chord
// look-up they share and the half-bar test of time signatures.
#include "MotiveNoteGenerators.h"

#include "NoteList.h"
#include "Signature.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A mark far below the lowest range set in these tests, -30, so a note that still has it was not
// written by the generator.
constexpr int kUntouched = -99;

// count notes of step ticks from 0, pitches marked untouched.
NoteList Rhythm(int count, int step)
{
    // The notes follow each other without gaps and fill the list exactly, so positions and list
    // length follow from count and step alone.
    NoteList list(count * step);
    for (int i = 0; i < count; i++)
    {
        BasicNote note;
        note.position = i * step;
        note.length = step;
        note.note = kUntouched;
        note.semitone = kUntouched;
        note.velocity = 0.8f;
        list.notes.AddItem(note);
    }
    return list;
}

std::vector<int> Pitches(const NoteList& list)
{
    std::vector<int> out;
    for (const BasicNote& note : list.notes)
        out.push_back(note.note);
    return out;
}

// Each chord note is a scale degree with a semitone offset, counted from degree 0. The casts
// narrow the root to 8 bits, so only small values may be passed.
chord_note_degrees Chord(int start, int length, int rootDegree, int rootOffset,
                         std::vector<scale_note_and_offset> notes)
{
    chord_note_degrees chord;
    chord.start = start;
    chord.length = length;
    chord.root_degree = static_cast<int8_t>(rootDegree);
    chord.root_offset = static_cast<int8_t>(rootOffset);
    for (const scale_note_and_offset& n : notes)
        chord.notes.AddItem(n);
    return chord;
}

// Start note index 0 without chords.
MelodyOptions FromZero()
{
    MelodyOptions options;
    // start_notes is a bit mask of scale degrees. Bit 0 alone allows only degree 0, which makes
    // the first pitch predictable; 0x15 would allow the degrees 0, 2 and 4.
    options.start_notes = 1;
    options.signature = Signature(4, 4);
    options.seed = {0x1234567887654321ull, 0x0FEDCBA987654321ull};
    return options;
}

// Equal states mean the same number of draws from the same seed, which lets tests check that a
// path used no random number or exactly one.
bool SameContext(const rnd_context& a, const rnd_context& b)
{
    return a.s0 == b.s0 && a.s1 == b.s1;
}
} // namespace

TEST(MotiveNoteGeneratorsTest, IsOnBeatOnlyAtHalfBarOfFourAndEight)
{
    struct Case
    {
        int numerator, denominator, position;
        bool expected;
    };
    // With 256 ticks to a quarter, a 4/4 bar has 1024 ticks and its middle lies at 512, then again
    // at 1536. Bar starts, quarters and negative positions are refused. For 4/2 the bar is 2048
    // long, so 1024 is its middle. Three and six beats have no such point here, and neither has
    // the odd denominator 3.
    const Case cases[] = {
        {4, 4, 512, true},   {4, 4, 1536, true},  {4, 4, 0, false},   {4, 4, 256, false},
        {4, 4, 1024, false}, {4, 4, -512, false}, {8, 8, 512, true},  {8, 8, 1536, true},
        {3, 4, 384, false},  {6, 8, 384, false},  {4, 3, 512, false}, {4, 2, 1024, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " at " +
                     std::to_string(c.position));
        const Signature signature(static_cast<uint8_t>(c.numerator),
                                  static_cast<uint8_t>(c.denominator));
        EXPECT_EQ(signature.IsOnBeat(c.position), c.expected);
    }
}

TEST(MotiveNoteGeneratorsTest, ChordNotesForCoveringRecordElseLastElseNull)
{
    MelodyOptions options;
    scale_note_and_offset root{-1, -1};
    EXPECT_EQ(options.ChordNotesFor(0, &root), nullptr);

    TArray<chord_note_degrees> chords;
    options.chord_degrees = &chords;
    EXPECT_EQ(options.ChordNotesFor(0, &root), nullptr); // no records: no chord data

    // The records cover half-open ranges: tick 1023 still belongs to the first chord and 1024 to
    // the second. Ticks that no record covers, 5000 as well as -5, get the last one. Comparing
    // addresses checks that the record's own note list is returned, and the root pointer may be
    // null.
    chords.AddItem(Chord(0, 1024, 0, 0, {{0, 0}, {2, 0}, {4, 0}}));
    chords.AddItem(Chord(1024, 1024, 3, 1, {{3, 1}, {5, 0}}));
    EXPECT_EQ(options.ChordNotesFor(1023, &root), &chords.ItemAt(0).notes);
    EXPECT_EQ(root.degree, 0);
    EXPECT_EQ(options.ChordNotesFor(1024, &root), &chords.ItemAt(1).notes);
    EXPECT_EQ(root.degree, 3);
    EXPECT_EQ(root.offset, 1);
    EXPECT_EQ(options.ChordNotesFor(5000, nullptr), &chords.ItemAt(1).notes);
    EXPECT_EQ(options.ChordNotesFor(-5, nullptr), &chords.ItemAt(1).notes);
}

TEST(MotiveNoteGeneratorsTest, SameSeedRepeatsNewSeedDiffers)
{
    MelodyOptions options = FromZero();
    options.start_notes = 0x15;
    NoteList a = Rhythm(16, 128);
    NoteList b = Rhythm(16, 128);
    const PString fa = generate_melody(a, options, 0);
    // Both runs use the same options object. They agree only because the generator draws from the
    // working context and leaves the seed itself as it was.
    const PString fb = generate_melody(b, options, 0);
    EXPECT_EQ(Pitches(a), Pitches(b));
    EXPECT_EQ(std::string(fa.String()), std::string(fb.String()));
    // 16 notes have 15 movements between them, and one letter less makes 14.
    EXPECT_EQ(fa.Length(), 14); // one letter per movement, the last removed

    options.seed = {0xABCDEF0123456789ull, 0x1111222233334444ull};
    NoteList c = Rhythm(16, 128);
    generate_melody(c, options, 0);
    EXPECT_NE(Pitches(a), Pitches(c));
    for (const BasicNote& note : a.notes)
    {
        EXPECT_EQ(note.length, 128); // only pitch fields are written
        EXPECT_FLOAT_EQ(note.velocity, 0.8f);
    }
}

TEST(MotiveNoteGeneratorsTest, ShortMotivesGiveEmptyFormulas)
{
    MelodyOptions options = FromZero();
    options.message = "old";
    // An empty list still has to clear the old message and load the working context from the seed,
    // so a caller never sees leftovers from an earlier run.
    NoteList empty(1024);
    EXPECT_EQ(generate_melody(empty, options, 0).Length(), 0);
    EXPECT_EQ(options.message.Length(), 0);
    EXPECT_TRUE(SameContext(options.working, options.seed)); // no draws

    // One note has no movement and two notes have one, whose letter is removed, so both formulas
    // are empty. The pitches are written all the same.
    for (int count : {1, 2})
    {
        SCOPED_TRACE(count);
        NoteList notes = Rhythm(count, 256);
        EXPECT_EQ(generate_melody(notes, options, 0).Length(), 0);
        EXPECT_EQ(notes.notes.ItemAt(0).note, 0);
        EXPECT_NE(notes.notes.ItemAt(count - 1).note, kUntouched);
    }
}

TEST(MotiveNoteGeneratorsTest, NoStartNoteSetsMessageAndUsesFirstThirdFifth)
{
    // The fallback picks from the degrees 0, 2 and 4 by chance, so several seeds are tried and any
    // of the three is accepted.
    for (uint64_t s = 1; s <= 8; s++)
    {
        MelodyOptions options = FromZero();
        options.start_notes = 0x800; // degree 11 only, whose weight is 0
        options.seed = {s * 0x9E3779B97F4A7C15ull, s};
        NoteList notes = Rhythm(3, 256);
        generate_melody(notes, options, 0);
        EXPECT_STREQ(options.message.String(), "No allowed start note found. Using I, III, V...\n");
        const int first = notes.notes.ItemAt(0).note;
        EXPECT_TRUE(first == 0 || first == 2 || first == 4) << first;
    }
}

TEST(MotiveNoteGeneratorsTest, NoMoveFitsRepeatsFirstThenReturns)
{
    // Both bounds at 0 leave a single pitch, and zero weights rule out repeating and returning by
    // draw. The generator must still fill the list: a repeat first, since a return needs two
    // earlier notes, then returns. Five notes give four movements and three letters.
    MelodyOptions options = FromZero();
    options.lowest_note = 0;
    options.highest_note = 0;
    options.repetition = 0.0f;
    options.returning = 0.0f;
    NoteList notes = Rhythm(5, 256);
    const PString formula = generate_melody(notes, options, 0);
    EXPECT_STREQ(formula.String(), "rRR");
    EXPECT_EQ(Pitches(notes), std::vector<int>(5, 0));
}

// With chords followed and chord option 4 every note on a later bar start
// (in melody time, so the position counts) lands on a chord note.
TEST(MotiveNoteGeneratorsTest, ChordOptionFourPutsChordNotesOnBarStarts)
{
    TArray<chord_note_degrees> chords;
    // The two chords cover ticks 0 to 6144. The melody starts at 512 and its last note at 512 + 19
    // * 256 = 5376, so every tick checked lies in a real record and the look-up can't return null.
    chords.AddItem(Chord(0, 2048, 0, 0, {{0, 0}, {2, 0}, {4, 0}}));
    chords.AddItem(Chord(2048, 4096, 1, 0, {{1, 0}, {3, 0}, {5, -1}}));
    for (uint64_t s = 1; s <= 24; s++)
    {
        MelodyOptions options = FromZero();
        options.start_notes = 0x7F;
        options.lowest_note = -20;
        options.highest_note = 20;
        options.chords_followed = true;
        options.chord_options = 4;
        options.chord_degrees = &chords;
        options.seed = {s * 0x9E3779B97F4A7C15ull, ~s};
        NoteList notes = Rhythm(20, 256);
        generate_melody(notes, options, 512);
        for (const BasicNote& note : notes.notes)
        {
            // Bar starts are counted in melody time. With the offset of 512 they fall on the
            // positions 512, 1536 and so on, and a check of the bare position would test the wrong
            // notes.
            const int t = note.position + 512;
            if (t % 1024 != 0 || note.position == 0)
                continue;
            SCOPED_TRACE("seed " + std::to_string(s) + " tick " + std::to_string(t));
            const TArray<scale_note_and_offset>* chord = options.ChordNotesFor(t, nullptr);
            bool found = false;
            // The double modulo folds negative pitches into 0 to 6: -3 gives -3 + 7 = 4. The
            // offset has to agree as well, so degree 5 of the second chord counts only with -1.
            for (const scale_note_and_offset& entry : *chord)
                found |= (note.note % 7 + 7) % 7 == entry.degree && note.semitone == entry.offset;
            EXPECT_TRUE(found) << note.note << " " << note.semitone;
        }
    }
}

TEST(MotiveNoteGeneratorsTest, ChordStartNotes)
{
    TArray<chord_note_degrees> chords;
    chords.AddItem(Chord(0, 1024, 3, 1, {{3, 1}, {5, 0}}));
    MelodyOptions options = FromZero();
    options.chords_followed = true;
    options.chord_degrees = &chords;

    // The chord root wins over start_notes, which allows only degree 0: the note becomes 3 with a
    // semitone of 1.
    options.chord_options = 1; // the root
    NoteList notes = Rhythm(1, 256);
    generate_melody(notes, options, 0);
    EXPECT_EQ(notes.notes.ItemAt(0).note, 3);
    EXPECT_EQ(notes.notes.ItemAt(0).semitone, 1);

    options.chord_options = 1;
    // The list still holds 3 and 1 from the call above, so both fields must be written again, the
    // semitone included.
    options.chord_degrees = nullptr; // no chord data: degree 0
    generate_melody(notes, options, 0);
    EXPECT_EQ(notes.notes.ItemAt(0).note, 0);
    EXPECT_EQ(notes.notes.ItemAt(0).semitone, 0);
}

// A chord is required at every note but there is no chord to follow: the
// chord has no notes, so nothing fits and the fallback applies.
TEST(MotiveNoteGeneratorsTest, RequiredChordWithoutDataHasNoNotes)
{
    TArray<chord_note_degrees> noRecords;
    TArray<chord_note_degrees> emptyChord;
    emptyChord.AddItem(Chord(0, 4096, 0, 0, {}));
    // Three ways to have no chord notes: no array, an array without records, and a record with an
    // empty note list. They must all end the same way, without reading a chord note.
    TArray<chord_note_degrees>* sources[] = {nullptr, &noRecords, &emptyChord};
    for (TArray<chord_note_degrees>* source : sources)
    {
        MelodyOptions options = FromZero();
        options.chords_followed = true;
        // Bit 16 asks for a chord note everywhere and bit 2 for a start on one. Neither can be
        // met, and the full repetition weight does not help either.
        options.chord_options = 16 | 2;
        options.chord_degrees = source;
        options.repetition = 1.0f;
        NoteList notes = Rhythm(4, 256);
        const PString formula = generate_melody(notes, options, 0);
        EXPECT_STREQ(formula.String(), "rR");
        EXPECT_STRNE(options.message.String(), ""); // bit 1 found no start note
    }
}

TEST(MotiveNoteGeneratorsTest, FormulaCases)
{
    struct Case
    {
        std::string formula;
        int result;
        std::vector<int> pitches;
    };
    // Four notes need three letters. "R" goes back to the note before the last, so "uRu" gives 0,
    // 1, 0, 1, and at the start it fails since there is only one note yet. On failure the result
    // is -1 and the notes written so far stay, so a caller must expect a partly filled list.
    const Case cases[] = {
        {"uuu", 0, {0, 1, 2, 3}},
        {"uRu", 0, {0, 1, 0, 1}},
        {"uuuuuu", 0, {0, 1, 2, 3}}, // extra letters unused
        {"Ruu", -1, {0, kUntouched, kUntouched, kUntouched}},
        {"ud", -1, {0, 1, 0, kUntouched}},
        {"usu", -1, {0, 1, kUntouched, kUntouched}}, // "s" is not followed
        {"u u", -1, {0, 1, kUntouched, kUntouched}},
        {std::string("u\0u", 3), -1, {0, 1, kUntouched, kUntouched}},
        {"", -1, {0, kUntouched, kUntouched, kUntouched}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("formula \"" + c.formula + "\"");
        MelodyOptions options = FromZero();
        options.highest_note = 0; // no range check
        NoteList notes = Rhythm(4, 256);
        EXPECT_EQ(
            generate_melody_for_formula(
                PString(c.formula.data(), static_cast<int>(c.formula.size())), notes, options, 0),
            c.result);
        EXPECT_EQ(Pitches(notes), c.pitches);
    }
}

TEST(MotiveNoteGeneratorsTest, FormulaOfTenThousandLetters)
{
    MelodyOptions options = FromZero();
    // 10001 notes use up exactly 10000 letters, and each "u" adds one step, so the last pitch is
    // 10000.
    NoteList notes = Rhythm(10001, 16);
    const std::string text(10000, 'u');
    EXPECT_EQ(generate_melody_for_formula(PString(text.c_str()), notes, options, 0), 0);
    EXPECT_EQ(notes.notes.ItemAt(10000).note, 10000);

    NoteList few = Rhythm(4, 256);
    const std::string leaps(10000, 'U');
    EXPECT_EQ(generate_melody_for_formula(PString(leaps.c_str()), few, options, 0), 0);
    // A leap is at least two steps, which tells it from "u". Its exact size is drawn, so only the
    // lower bound is checked.
    for (int i = 1; i < 4; i++)
        EXPECT_GE(few.notes.ItemAt(i).note - few.notes.ItemAt(i - 1).note, 2);
}

TEST(MotiveNoteGeneratorsTest, FormulaOffsetsAndZeroLeapWeights)
{
    // The chord root gives a sharp start; no later note needs a chord.
    TArray<chord_note_degrees> chords;
    chords.AddItem(Chord(0, 4096, 0, 1, {{0, 1}}));
    MelodyOptions options = FromZero();
    options.chords_followed = true;
    options.chord_options = 1;
    options.chord_degrees = &chords;
    NoteList notes = Rhythm(3, 256);
    EXPECT_EQ(generate_melody_for_formula("ud", notes, options, 0), 0);
    // From degree 0 with a sharp, "u" goes to 1 and carries the sharp along. "d" then only takes
    // the sharp away and stays on degree 1, so a letter may change the semitone without changing
    // the degree.
    EXPECT_EQ(notes.notes.ItemAt(1).note, 1); // "u" keeps the sharp
    EXPECT_EQ(notes.notes.ItemAt(1).semitone, 1);
    EXPECT_EQ(notes.notes.ItemAt(2).note, 1); // "d" cancels it
    EXPECT_EQ(notes.notes.ItemAt(2).semitone, 0);

    MelodyOptions flat = FromZero();
    // With no weight at all there is nothing to draw from: the leap takes its smallest size, 2,
    // and uses no random number.
    for (float& w : flat.leap_up_weights)
        w = 0.0f;
    NoteList two = Rhythm(2, 256);
    EXPECT_EQ(generate_melody_for_formula("U", two, flat, 0), 0);
    EXPECT_EQ(two.notes.ItemAt(1).note, 2);
    rnd_context once = flat.seed;
    once.GetUInt64(); // the start draw only
    EXPECT_TRUE(SameContext(flat.working, once));
}

TEST(MotiveNoteGeneratorsTest, FormulaChordSearch)
{
    TArray<chord_note_degrees> triad;
    triad.AddItem(Chord(0, 4096, 0, 0, {{0, 0}, {2, 0}, {4, 0}}));
    TArray<chord_note_degrees> offScale; // no entry on a degree of the scale
    offScale.AddItem(Chord(0, 4096, 0, 0, {{9, 0}}));
    struct Case
    {
        TArray<chord_note_degrees>* chords;
        std::vector<int> pitches;
    };
    // With a chord note required everywhere, "u" climbs to the next chord note: 0, 2, 4, then 7,
    // which is degree 0 an octave higher. Degree 9 does not exist in the scale, so that search
    // would go on for ever without the limit of one octave. Falling back to plain steps still
    // counts as success.
    const Case cases[] = {
        {&triad, {0, 2, 4, 7}},    // unbounded search upwards through the triad
        {nullptr, {0, 1, 2, 3}},   // no chord data: plain steps
        {&offScale, {0, 1, 2, 3}}, // gives up after an octave: plain steps
    };
    for (const Case& c : cases)
    {
        MelodyOptions options = FromZero();
        options.chords_followed = true;
        options.chord_options = 16;
        options.chord_degrees = c.chords;
        NoteList notes = Rhythm(4, 256);
        EXPECT_EQ(generate_melody_for_formula("uuu", notes, options, 0), 0);
        EXPECT_EQ(Pitches(notes), c.pitches);
    }
}

TEST(MotiveNoteGeneratorsTest, ModelUsesTheStoredFormula)
{
    MelodyEditorSettings model;
    MelodyOptions options = FromZero();
    // Traced from 0: "u" gives 1, "U" at least 3, and "d" one less than that. The leap is drawn,
    // so equal results from two calls show that both started from the same seed.
    options.formula = "uUd";
    NoteList first = Rhythm(4, 256);
    NoteList second = Rhythm(4, 256);
    model.GenerateRandomNotesForRhythmUsingFormula(1, first, options, 0);
    model.GenerateRandomNotesForRhythmUsingFormula(1, second, options, 0);
    EXPECT_EQ(Pitches(first), Pitches(second)); // the seed is not renewed
    EXPECT_EQ(first.notes.ItemAt(1).note, 1);
    EXPECT_GE(first.notes.ItemAt(2).note, 3);
    EXPECT_EQ(first.notes.ItemAt(3).note, first.notes.ItemAt(2).note - 1);
    EXPECT_STREQ(options.formula.String(), "uUd");
}

// Stored options may carry any scale note count: degrees stay inside the
// 12-entry tables (the sanitizer build proves it).
TEST(MotiveNoteGeneratorsTest, ScaleNoteCountsOutsideTheTables)
{
    TArray<chord_note_degrees> chords;
    chords.AddItem(Chord(0, 4096, 0, 0, {{0, 0}, {2, 0}, {4, 0}}));
    // These values would break a plain modulo: 0 divides by zero, 13 exceeds the tables by one and
    // -7 is negative. Most pitches are left unchecked, as the point is that the calls finish
    // within bounds.
    for (int count : {0, 13, -7, 1})
    {
        SCOPED_TRACE(count);
        MelodyOptions options = FromZero();
        options.scale_note_count = count;
        options.chords_followed = true;
        options.chord_options = 16;
        options.chord_degrees = &chords;
        options.lowest_note = -30;
        options.highest_note = 30;
        NoteList notes = Rhythm(12, 128);
        generate_melody(notes, options, 0);
        // Twelve notes need eleven letters and the formula has eight, so the result is -1 for
        // whatever count. The first note is still written, as degree 0.
        EXPECT_EQ(generate_melody_for_formula("UDudUDrR", notes, options, 0), -1);
        EXPECT_EQ(notes.notes.ItemAt(0).note, 0);
    }
}

// The note event: its constructors and initialisers, the copy rule and the
// ownership of its curves, comparisons, labels, the small services of its
// unit and the 'PhNo' record.
#include "PhraseNoteEvent.h"
#include "BasicChord.h"
#include "BufferSupport.h"
#include "MIDICCCurveList.h"
#include "PBuffer.h"
#include "Scale.h"
#include "TAMIDIEventList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using cantivo_test::BytesOf;
using cantivo_test::FloatBits;
using cantivo_test::Put16;
using cantivo_test::Put32;

namespace
{
// A curve list with one CC 7 curve of the given points.
MIDICCCurveList* MakeCurves(std::initializer_list<int> times)
{
    // The list is a raw allocation that callers hand to SetCurves, after which the note owns it.
    // With no times given the list still holds one curve without points, which
    // EmptyCurveListIsNotCopied depends on.
    auto* list = new MIDICCCurveList();
    MIDICCCurve* curve = list->AddCC(7, 1, false, -1);
    for (int t : times)
        curve->AddPoint(t, 0.5f, 1.0f, kCurveExponential, false);
    return list;
}

int ReadNote(PhraseNoteEvent& note, const std::vector<unsigned char>& bytes)
{
    // The buffer is made from the pointer and size of the vector, so an empty vector arrives as a
    // record of size 0.
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return note.Unflatten(buffer);
}

// Keeps the label settings as they were, whatever a test changes.
class PhraseNoteEventLabels : public ::testing::Test
{
protected:
    // Both settings are globals that outlive a test. gtest runs TearDown after a failed assertion
    // too, so a test that changes them cannot alter the labels of the next one. The values written
    // back are constants, so a new program default has to be repeated here.
    void TearDown() override
    {
        use_chord_degree_for_labels = 1;
        display_octave_offset_in_labels = 0;
    }
};
} // namespace

// ---- Construction ----

TEST(PhraseNoteEventInit, ValueConstructorMakesAnAbsoluteNote)
{
    // The arguments are start, length, pitch and velocity level, as the checks on the fields below
    // show.
    const PhraseNoteEvent note(0, 256, 60, -1);
    // Bit 0x4000 is the one shared with InitAsAbsoluteNote, which sets 0xC000 instead. Code that
    // compares whole flag words would therefore tell the two kinds of absolute note apart.
    EXPECT_EQ(note.flags, 0x4010u);
    EXPECT_EQ(note.renderedNote, 60);
    EXPECT_EQ(note.originalNote, 60);
    EXPECT_EQ(note.noteValue, 60);
    EXPECT_EQ(note.velocityLevel, -1);
    // A negative level stands for a preset velocity rather than a number to send; -1 gives 127.
    EXPECT_EQ(GuessVelocityFromLevel(note.velocityLevel), 127);
    EXPECT_EQ(note.expression, 1.0f);
    EXPECT_EQ(note.length, 256);
    EXPECT_EQ(note.articulation, -1);
    EXPECT_EQ(note.articulation2, -1);
    EXPECT_EQ(note.guitarPosition.string, -1);
    EXPECT_EQ(note.guitarPosition.fret, -1);
    EXPECT_EQ(note.guitarPosition.reserved, -1);
    EXPECT_EQ(note.guitarPosition.note, 0);
    EXPECT_EQ(note.Curves(), nullptr);
    EXPECT_EQ(note.VelocityCurve(), nullptr);
    // The note value is the low byte of the pitch, whatever it holds.
    EXPECT_EQ(PhraseNoteEvent(0, 1, 200, 0).noteValue, static_cast<signed char>(200));
}

TEST(PhraseNoteEventInit, InitialisersSetTheirKindAndKeepTheClassBytes)
{
    struct Row
    {
        const char* name;
        // Lambdas without captures convert to a plain function pointer, so a row can carry its own
        // initialiser call.
        void (*init)(PhraseNoteEvent&);
        uint32_t flags;
        int noteValue, steps, semitones, octave, rendered, level;
    };
    // The argument order differs by kind. InitAsScaleNote(10, 20, 4, -1, 2) yields value 4,
    // semitones -1 and octave 2 and takes no steps, while InitAsChordNote(10, 20, -2, 3, 1, -1)
    // yields value -2, steps 3, semitones 1 and octave -1.
    const Row rows[] = {
        {"Init", [](PhraseNoteEvent& n) { n.Init(10, 20); }, 0, 0, 0, 0, 0, 0, -1},
        {"scale", [](PhraseNoteEvent& n) { n.InitAsScaleNote(10, 20, 4, -1, 2); }, 0x2, 4, 0, -1, 2,
         0, -1},
        {"chord", [](PhraseNoteEvent& n) { n.InitAsChordNote(10, 20, -2, 3, 1, -1); }, 0x1, -2, 3,
         1, -1, 0, -1},
        {"absolute", [](PhraseNoteEvent& n) { n.InitAsAbsoluteNote(10, 20, 72, -3); }, 0xC000, 72,
         0, 0, 0, 72, -3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The note starts with values that differ from the expected ones, so a field that an
        // initialiser forgets to reset keeps its old value and fails the check.
        PhraseNoteEvent note(5, 6, 61, 90);
        note.startOffset = 7;
        note.expression = 0.25f;
        note.scaleSteps = 9;
        note.noteClass = 2;
        note.noteClassIndex = 3;
        note.noteClassDegree = 5;
        note.degreeAccidental = -1;
        note.storedLevel = 44;
        note.overlapMarker = 1;
        note.articulation = 0x1234;
        note.articulationSet = 8;
        note.guitarPosition = guitar_note{2, 3, 1, 64};
        // From here the note owns the list, so the initialiser has to delete it and not merely
        // clear the pointer.
        note.SetCurves(MakeCurves({0}));
        row.init(note);
        EXPECT_EQ(note.start, 10);
        EXPECT_EQ(note.length, 20);
        EXPECT_EQ(note.startOffset, 0);
        EXPECT_EQ(note.expression, 1.0f);
        EXPECT_EQ(note.flags, row.flags);
        EXPECT_EQ(note.noteValue, row.noteValue);
        EXPECT_EQ(note.scaleSteps, row.steps);
        EXPECT_EQ(note.semitoneOffset, row.semitones);
        EXPECT_EQ(note.octave, row.octave);
        EXPECT_EQ(note.renderedNote, row.rendered);
        // The original note follows the rendered one: 72 for both in the absolute row, 0 for both
        // in the relative rows, which have no pitch until they are rendered.
        EXPECT_EQ(note.originalNote, row.rendered);
        EXPECT_EQ(note.velocityLevel, row.level);
        EXPECT_EQ(note.noteClass, 0);
        EXPECT_EQ(note.overlapMarker, 0);
        EXPECT_EQ(note.articulation, -1);
        EXPECT_EQ(note.articulationSet, 0u);
        // Fields 14-17 and the guitar position are left alone.
        EXPECT_EQ(note.noteClassIndex, 3);
        EXPECT_EQ(note.noteClassDegree, 5);
        EXPECT_EQ(note.degreeAccidental, -1);
        EXPECT_EQ(note.storedLevel, 44);
        EXPECT_EQ(note.guitarPosition.fret, 3);
        // The list is freed (the sanitizer build would report a leak).
        EXPECT_EQ(note.Curves(), nullptr);
    }
}

TEST(PhraseNoteEventInit, VelocityLevels)
{
    // Pairs of level and velocity. Levels from 0 to 127 pass through unchanged; -1 gives 127 and
    // -3 gives 76. The other negative levels here, down to the lowest signed byte, share the 100
    // of -2.
    const int rows[][2] = {{90, 90},  {0, 0},   {127, 127}, {-1, 127},
                           {-2, 100}, {-3, 76}, {-4, 100},  {-128, 100}};
    for (const auto& row : rows)
        EXPECT_EQ(GuessVelocityFromLevel(static_cast<signed char>(row[0])), row[1]) << row[0];
}

// ---- Copy rule and curve ownership ----

TEST(PhraseNoteEventCopy, NonEmptyCurveListIsDeepCopiedVelocityCurveNever)
{
    PhraseNoteEvent note(0, 256, 60, -1);
    note.SetCurves(MakeCurves({0, 128}));
    // The argument ends up as the editing tool of the curve, as
    // VelocityCurveHoldsTheLevelTiedToTheNote checks.
    note.GenerateNoteOnVelocityCurve(1);
    ASSERT_NE(note.VelocityCurve(), nullptr);

    PhraseNoteEvent copy(note);
    ASSERT_NE(copy.Curves(), nullptr);
    // Two notes sharing one list would both delete it, so the copy needs a list of its own.
    EXPECT_NE(copy.Curves(), note.Curves());
    EXPECT_EQ(copy.Curves()->CountCurves(), 1);
    // A new list is not enough: the curves inside it must be separate objects as well, or an edit
    // to the copy would change the source.
    EXPECT_NE(copy.Curves()->CurveAt(0), note.Curves()->CurveAt(0));
    EXPECT_EQ(copy.Curves()->CurveAt(0)->CountPoints(), 2);
    // The point in a velocity curve holds the address of the note it was generated for. A copied
    // curve would refer to the source note, so the copy starts without one and has to generate its
    // own.
    EXPECT_EQ(copy.VelocityCurve(), nullptr);

    // Assignment frees what the target owned and follows the same rule.
    PhraseNoteEvent target(0, 10, 50, -1);
    // The target owns both kinds of curve before the assignment, so the sanitizer build also sees
    // whether the old ones are released.
    target.SetCurves(MakeCurves({5}));
    target.GenerateNoteOnVelocityCurve(1);
    target = note;
    ASSERT_NE(target.Curves(), nullptr);
    EXPECT_NE(target.Curves(), note.Curves());
    EXPECT_EQ(target.VelocityCurve(), nullptr);
    // Self-assignment must not free the list before copying from it; the note has to come out with
    // its curves still there.
    target = target;
    EXPECT_NE(target.Curves(), nullptr);
}

TEST(PhraseNoteEventCopy, EmptyCurveListIsNotCopied)
{
    PhraseNoteEvent note(0, 256, 60, -1);
    note.SetCurves(MakeCurves({})); // a curve without points counts as empty
    // The source has a non-null list, yet the copy gets a null pointer and not an empty list.
    // Callers must test Curves() on a copy even when the source had one.
    const PhraseNoteEvent copy(note);
    EXPECT_EQ(copy.Curves(), nullptr);
}

TEST(PhraseNoteEventCopy, MovingKeepsBothCurvesWithTheNote)
{
    PhraseNoteEvent note(0, 256, 60, -1);
    // The raw pointer is kept for the identity checks below; ownership passes to the note on the
    // next line.
    MIDICCCurveList* list = MakeCurves({0});
    note.SetCurves(list);
    note.GenerateNoteOnVelocityCurve(1);
    MIDICCCurve* velocity = note.VelocityCurve();

    // A move hands over the pointers themselves, and the source must be left with null so that a
    // single note deletes them. Reading the moved-from note afterwards is intended here.
    PhraseNoteEvent moved(std::move(note));
    EXPECT_EQ(moved.Curves(), list);
    EXPECT_EQ(moved.VelocityCurve(), velocity);
    EXPECT_EQ(note.Curves(), nullptr);
    EXPECT_EQ(note.VelocityCurve(), nullptr);

    // Arrays shift notes by moving: the curves stay with their notes.
    TArray<PhraseNoteEvent> notes;
    notes.AddItem(PhraseNoteEvent(100, 10, 62, -1));
    notes.AddItem(std::move(moved));
    // Inserting at index 0 shifts the note with curves from index 1 to 2, and RemoveItem(0) then
    // brings it back to 1. If the array shifted by copying, the velocity curve would be lost and
    // the list would have a new address.
    notes.AddItem(PhraseNoteEvent(0, 10, 61, -1), 0);
    EXPECT_EQ(notes.ItemAt(2).Curves(), list);
    EXPECT_EQ(notes.ItemAt(2).VelocityCurve(), velocity);
    notes.RemoveItem(0);
    EXPECT_EQ(notes.ItemAt(1).Curves(), list);
    EXPECT_EQ(notes.ItemAt(1).VelocityCurve(), velocity);
}

TEST(PhraseNoteEventCopy, VelocityCurveHoldsTheLevelTiedToTheNote)
{
    // Level -2 is a preset, so the curve must hold the velocity it resolves to, 100, and not the
    // negative level.
    PhraseNoteEvent note(0, 256, 60, -2);
    note.GenerateNoteOnVelocityCurve(3);
    MIDICCCurve* curve = note.VelocityCurve();
    ASSERT_NE(curve, nullptr);
    // MIDI controller numbers end at 127, so 129 cannot collide with a real controller curve.
    EXPECT_EQ(curve->Controller(), 129);
    EXPECT_EQ(curve->Density(), 192);
    EXPECT_EQ(curve->EditingTool(), 3);
    ASSERT_EQ(curve->CountPoints(), 1);
    EXPECT_EQ(curve->PointAt(0).time, 0);
    // The velocity is scaled by 127, giving about 0.787 here. Exact comparison works because the
    // expected value is the same float division.
    EXPECT_EQ(curve->PointAt(0).value, 100.0f / 127.0f);
    // This is a plain address, valid just as long as the note stays where it is.
    EXPECT_EQ(curve->PointAt(0).note, &note);

    // A second call reuses the curve and starts it over.
    note.velocityLevel = 64;
    note.GenerateNoteOnVelocityCurve(4);
    EXPECT_EQ(note.VelocityCurve(), curve);
    ASSERT_EQ(curve->CountPoints(), 1);
    EXPECT_EQ(curve->PointAt(0).value, 64.0f / 127.0f);
    EXPECT_EQ(curve->EditingTool(), 4);
}

// ---- Comparisons ----

TEST(PhraseNoteEventCompare, SameNoteByKind)
{
    PhraseNoteEvent chord, chordSame, chordSteps, scale, bass, bass2, absolute, absolute2, none;
    chord.InitAsChordNote(0, 1, 2, 1, 0, 0);
    // Start and length differ from the first chord note on purpose: timing plays no part in
    // whether two notes are the same.
    chordSame.InitAsChordNote(500, 9, 2, 1, 0, 0);
    chordSteps.InitAsChordNote(0, 1, 2, 2, 0, 0);
    scale.InitAsScaleNote(0, 1, 2, 0, 0);
    // Now value, steps, semitones and octave all equal those of the chord note, so the kind alone
    // makes the two differ.
    scale.scaleSteps = 1;
    bass.Init(0, 1);
    bass.flags = kNoteBass;
    bass2 = bass;
    bass2.octave = 1;
    absolute.InitAsAbsoluteNote(0, 1, 60, -1);
    // This note comes from the constructor, so its flags are 0x4010 against 0xC000, and its start
    // and level differ too. The absolute kind is recognised by the shared bit, not by equal flag
    // words.
    absolute2 = PhraseNoteEvent(7, 1, 60, 90);
    absolute2.renderedNote = 10; // the note value decides, not the rendering
    // Without a kind flag there is nothing to compare by, so such a note is not the same even as
    // itself.
    none.Init(0, 1);
    struct Row
    {
        const char* name;
        // The rows hold references, so the notes declared above must outlive the table.
        const PhraseNoteEvent& a;
        const PhraseNoteEvent& b;
        bool same;
    };
    const Row rows[] = {
        {"chord, equal fields", chord, chordSame, true},
        {"chord, other steps", chord, chordSteps, false},
        {"chord against scale", chord, scale, false},
        {"bass, other octave", bass, bass2, false},
        {"bass, equal", bass, bass, true},
        {"absolute", absolute, absolute2, true},
        {"absolute against chord", absolute, chord, false},
        {"no kind", none, none, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.a.SameNoteAs(row.b), row.same) << row.name;
    // The pointer form accepts null and answers false.
    EXPECT_FALSE(chord.SameNoteAs(nullptr));
}

TEST(PhraseNoteEventCompare, LowerAndHigher)
{
    auto rendered = [](short note)
    {
        PhraseNoteEvent n(0, 1, 60, -1);
        // The note value stays 60 while the rendered pitch changes, so these rows show that the
        // rendered pitch decides when there is one.
        n.renderedNote = note;
        return n;
    };
    auto chordNote = [](int value, int octave)
    {
        PhraseNoteEvent n;
        n.InitAsChordNote(0, 1, value, 0, 0, octave);
        // With no rendered pitch the comparison has to fall back on the relative fields, first
        // octave and then value.
        n.renderedNote = kRenderedNoteNone;
        return n;
    };
    PhraseNoteEvent bass;
    bass.Init(0, 1);
    bass.flags = kNoteBass;
    bass.renderedNote = kRenderedNoteCut;
    struct Row
    {
        const char* name;
        PhraseNoteEvent a, b;
        bool lower, higher;
    };
    // Lower and higher are not opposites. A playable note is both lower and higher than an
    // unplayable one (-1000 and 129 count as such), the reverse is neither, and two unrendered
    // bass notes are both. In the octave row, value 3 at octave -1 is lower than value 0 at octave
    // 0.
    const Row rows[] = {
        {"both played", rendered(60), rendered(64), true, false},
        {"played against unplayable", rendered(60), rendered(129), true, true},
        {"unplayable against played", rendered(-1000), rendered(60), false, false},
        {"relative: octave decides", chordNote(3, -1), chordNote(0, 0), true, false},
        {"relative: then the value", chordNote(0, 0), chordNote(2, 0), true, false},
        {"relative: signed bytes", chordNote(-1, 0), chordNote(1, 0), true, false},
        {"bass against bass", bass, bass, true, true},
        {"bass against chord", bass, chordNote(0, 0), false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.a.LowerNoteThan(&row.b), row.lower);
        EXPECT_EQ(row.a.HigherNoteThan(&row.b), row.higher);
    }
}

TEST(PhraseNoteEventCompare, SortOrder)
{
    auto note = [](int start, int value, int steps, int semis, int octave)
    {
        PhraseNoteEvent n;
        n.InitAsChordNote(start, 1, value, steps, semis, octave);
        return n;
    };
    struct Row
    {
        PhraseNoteEvent a, b;
        int sign;
    };
    // The order is start, value, steps, semitones if the steps are zero, then octave. The row from
    // INT_MIN to INT_MAX rules out comparing starts by subtraction: the difference does not fit in
    // an int, and the sign could come out wrong.
    const Row rows[] = {
        {note(0, 2, 0, 0, 0), note(0, 1, 0, 0, 0), 1},   // the lower value first
        {note(0, 9, 0, 0, 0), note(10, 1, 0, 0, 0), -1}, // start before all
        {note(0, 1, -1, 0, 0), note(0, 1, 1, 0, 0), -1}, // steps, signed
        {note(0, 1, 0, 2, 0), note(0, 1, 0, 1, 0), 1},   // semitones when no steps
        {note(0, 1, 1, 5, 0), note(0, 1, 1, 1, 0), 0},   // equal steps: semitones unused
        {note(0, 1, 0, 0, 1), note(0, 1, 0, 0, 0), 1},   // then the octave
        {note(0, 1, 2, 3, 4), note(0, 1, 2, 3, 4), 0},
        // Every field over its whole signed range, as the sort keys see them.
        {note(INT_MIN, 127, 127, 127, 127), note(INT_MAX, -128, -128, -128, -128), -1},
        {note(-1, 0, 0, 0, 0), note(0, 0, 0, 0, 0), -1},
        {note(0, -128, 0, 0, 0), note(0, 127, 0, 0, 0), -1},
        {note(0, 1, 0, 5, 0), note(0, 1, -1, 0, 0), 1}, // steps decide before semitones
        {note(0, 1, 0, -128, 0), note(0, 1, 0, 127, 0), -1},
        {note(0, 1, 0, 0, -128), note(0, 1, 0, 0, 127), -1},
    };
    for (size_t i = 0; i < std::size(rows); i++)
    {
        const int c = compare_phrasenoteevents(&rows[i].a, &rows[i].b);
        // The comparator promises a sign and no particular size, so the result is reduced to -1, 0
        // or 1 before the check.
        EXPECT_EQ((c > 0) - (c < 0), rows[i].sign) << "row " << i;
    }
}

TEST(PhraseNoteEventCompare, NormalizeScaleNote)
{
    struct Row
    {
        int degree, octave, size, wantDegree, wantOctave;
    };
    // The division rounds down, so the degree ends within 0 to size - 1 and the octave takes up
    // the rest. For -15 at octave 2 and size 7, -15 = -3 * 7 + 6 gives degree 6 and octave 2 - 3 =
    // -1. A size of zero or less leaves the note as it was, which also avoids a division by zero.
    const Row rows[] = {{9, 0, 7, 2, 1}, {-1, 0, 7, 6, -1}, {-15, 2, 7, 6, -1},
                        {3, 0, 7, 3, 0}, {9, 0, 0, 9, 0},   {9, 0, -3, 9, 0}};
    for (const Row& row : rows)
    {
        PhraseNoteEvent n;
        n.InitAsScaleNote(0, 1, row.degree, 0, row.octave);
        n.NormalizeScaleNote(row.size);
        EXPECT_EQ(n.noteValue, row.wantDegree) << row.degree << " / " << row.size;
        EXPECT_EQ(n.octave, row.wantOctave) << row.degree << " / " << row.size;
    }
    // The same value 9 on a chord note stays put, because a chord index is not a scale degree.
    PhraseNoteEvent chord;
    chord.InitAsChordNote(0, 1, 9, 0, 0, 0);
    chord.NormalizeScaleNote(7);
    EXPECT_EQ(chord.noteValue, 9);
}

// ---- Labels ----

TEST_F(PhraseNoteEventLabels, ChordNoteLabelsWithoutAChord)
{
    auto label = [](int value, NoteFlag extra, int steps, int semis, int octave)
    {
        PhraseNoteEvent n;
        n.InitAsChordNote(0, 1, value, steps, semis, octave);
        n.flags |= extra;
        return std::string(n.GetNoteLabel(nullptr, nullptr).String());
    };
    // Without a chord the label falls back to the index form, counted from one: value 0 is "#1"
    // and value 11 is "#12".
    EXPECT_EQ(label(0, 0, 0, 0, 0), "#1");
    EXPECT_EQ(label(11, 0, 0, 0, 0), "#12");
    // Outside 0 to 11 the raw value is printed with its sign and without adding one, so 11 and 12
    // both show the number 12 and differ by the plus.
    EXPECT_EQ(label(12, 0, 0, 0, 0), "#+12");
    EXPECT_EQ(label(-1, 0, 0, 0, 0), "#-1");
    // Counted from the top, -1 is the top note itself, so the offset shown is the value plus one:
    // -3 gives "TOP-2".
    EXPECT_EQ(label(-1, kNoteFromTop, 0, 0, 0), "#TOP");
    EXPECT_EQ(label(-3, kNoteFromTop, 0, 0, 0), "#TOP-2");
    EXPECT_EQ(label(0, 0, 2, 0, 0), "#1+II");
    // Roman numerals reach 23 in either direction; from 24 on the steps are written in digits with
    // a unit.
    EXPECT_EQ(label(0, 0, 23, 0, 0), "#1+XXIII");
    EXPECT_EQ(label(0, 0, -23, 0, 0), "#1-XXIII");
    EXPECT_EQ(label(0, 0, -24, 0, 0), "#1-24 Steps");
    EXPECT_EQ(label(0, 0, 24, 0, 0), "#1+24 Steps");
    EXPECT_EQ(label(0, 0, 0, 1, 0), "#1+1 semi");
    EXPECT_EQ(label(0, 0, 0, 0, 1), "#1"); // octaves hidden by default
    display_octave_offset_in_labels = 1;
    // The suffixes come in the order steps, octave, semitones, which is not the argument order of
    // the lambda.
    EXPECT_EQ(label(0, 0, 1, -2, -1), "#1+I-1 Oct-2 semi");
    use_chord_degree_for_labels = 0;
    // With chord degrees switched off the semitone offset loses its unit, "+3" where the other
    // setting would give "+3 semi".
    EXPECT_EQ(label(0, 0, 0, 3, 0), "#1+3");
}

TEST_F(PhraseNoteEventLabels, ChordNoteLabelsWithAChord)
{
    BasicChord chord("tmp"); // C major
    Scale major("Major", 0, nullptr);
    chord.RenderNotes(&major); // degrees come from the rendered notes
    auto label = [&](int value, NoteFlag extra)
    {
        PhraseNoteEvent n;
        n.InitAsChordNote(0, 1, value, 0, 0, 0);
        n.flags |= extra;
        return std::string(n.GetNoteLabel(nullptr, &chord).String());
    };
    // Given a chord, the label is the degree of the chosen note within it, without the "#": index
    // 1 of a major triad is its third, hence "3".
    EXPECT_EQ(label(0, 0), "1");
    EXPECT_EQ(label(1, 0), "3");
    // For the top note (-1 + 600) mod 3 = 2, the third chord note, which is the fifth. Adding 600,
    // a multiple of three, keeps the remainder of a negative value from being negative and leaves
    // the index right.
    EXPECT_EQ(label(-1, kNoteFromTop), "5"); // the top note
    EXPECT_EQ(label(-2, kNoteFromTop), "3"); // (-2 + 600) mod 3
    // The option off falls back to the index form.
    use_chord_degree_for_labels = 0;
    EXPECT_EQ(label(1, 0), "#2");
}

TEST_F(PhraseNoteEventLabels, OtherKinds)
{
    PhraseNoteEvent semitone;
    semitone.Init(0, 1);
    semitone.flags = kNoteSemitone;
    // The semitone label shows the value as it is stored, without the one added in the chord index
    // form.
    semitone.noteValue = 5;
    EXPECT_STREQ(semitone.GetNoteLabel(nullptr, nullptr).String(), "Semitone(5)");

    PhraseNoteEvent bass;
    bass.Init(0, 1);
    bass.flags = kNoteBass;
    bass.scaleSteps = -2;
    // A bass note has no number of its own; the steps are simply appended to the word.
    EXPECT_STREQ(bass.GetNoteLabel(nullptr, nullptr).String(), "Bass-II");

    PhraseNoteEvent none;
    none.Init(0, 1);
    // A note without any kind flag still gets a readable text instead of an empty one.
    EXPECT_STREQ(none.GetNoteLabel(nullptr, nullptr).String(), "Error");

    const PhraseNoteEvent absolute(0, 1, 61, -1);
    Scale major("Major", 0, nullptr);
    char expected[32] = {};
    // The expected text comes from the same naming function, so the test checks that the scale is
    // passed on and does not fix a spelling for pitch 61.
    BasicChord::GetNoteName(61, expected, &major, true);
    EXPECT_STREQ(absolute.GetNoteLabel(&major, nullptr).String(), expected);
    EXPECT_STREQ(PhraseNoteEvent(0, 1, 60, -1).GetNoteLabel(nullptr, nullptr).String(), "C4");

    // Degree 2 of D major is F sharp, the third degree.
    Scale dMajor("Major", 0, nullptr);
    dMajor.SetBaseNote(2);
    PhraseNoteEvent scaleNote;
    scaleNote.InitAsScaleNote(0, 1, 2, 0, 0);
    EXPECT_STREQ(scaleNote.GetNoteLabel(&dMajor, nullptr).String(),
                 Scale::GetScaleDegree(2, 0, true).String());
    // The buffer form holds the same text.
    char buffer[PhraseNoteEvent::kMaxLabelLength];
    // The added steps make the label a composed one, so both forms are compared on more than the
    // bare degree.
    scaleNote.scaleSteps = 3;
    scaleNote.GetNoteLabel(buffer, &dMajor, nullptr);
    EXPECT_STREQ(buffer, scaleNote.GetNoteLabel(&dMajor, nullptr).String());
}

TEST_F(PhraseNoteEventLabels, LongestLabelFitsTheBuffer)
{
    PhraseNoteEvent n;
    n.Init(0, 1);
    n.flags = kNoteSemitone;
    // In a signed byte -128 takes the most characters, and as a step count it is past the Roman
    // numerals, so each part of the label is at its longest.
    n.noteValue = -128;
    n.scaleSteps = -128;
    n.octave = -128;
    n.semitoneOffset = -128;
    display_octave_offset_in_labels = 1;
    const std::string full = n.GetNoteLabel(nullptr, nullptr).String();
    // The text has 41 characters, so kMaxLabelLength must be at least 42 to include the
    // terminator. A longer word or a new suffix in the label means checking that constant again.
    EXPECT_EQ(full, "Semitone(-128)-128 Steps-128 Oct-128 semi");
    char buffer[PhraseNoteEvent::kMaxLabelLength];
    n.GetNoteLabel(buffer, nullptr, nullptr);
    EXPECT_EQ(full, buffer);
}

TEST_F(PhraseNoteEventLabels, RenderedNoteLabels)
{
    char name[32] = {};
    BasicChord::GetNoteName(64, name, nullptr, true);
    // The first argument picks how the rest is read: 0 names the second as a pitch, 1 and 2 build
    // a scale degree or a chord interval from the third and fourth, and 3 gives an empty text.
    EXPECT_STREQ(PhraseNoteEvent::GetRenderedNoteLabel(0, 64, 0, 0).String(), name);
    EXPECT_STREQ(PhraseNoteEvent::GetRenderedNoteLabel(1, 2, 3, -1).String(),
                 Scale::GetScaleDegree(3, -1, true).String());
    EXPECT_STREQ(PhraseNoteEvent::GetRenderedNoteLabel(2, 1, 3, 0).String(),
                 BasicChord::GetIntervalName(3, 0, true).String());
    use_chord_degree_for_labels = 0;
    // The index is printed as given, so 1 is "#1" here, whereas GetNoteLabel turns value 1 into
    // "#2".
    EXPECT_STREQ(PhraseNoteEvent::GetRenderedNoteLabel(2, 1, 3, 0).String(), "#1");
    EXPECT_STREQ(PhraseNoteEvent::GetRenderedNoteLabel(3, 1, 3, 0).String(), "");
}

// ---- Services of the unit ----

TEST(PhraseNoteEventServices, TickLiterals)
{
    // A quarter note is 256 ticks and each shorter unit is half the one before: 128, 64 and 32.
    EXPECT_EQ(_4th(3), 768);
    EXPECT_EQ(_8th(3), 384);
    EXPECT_EQ(_16th(3), 192);
    EXPECT_EQ(_32nd(3), 96);
    EXPECT_EQ(_4th(-1), -256);
    // Fractional counts must be multiplied before the conversion to ticks; cutting 1.5 to 1 first
    // would give 256.
    EXPECT_EQ(_4th(1.5), 384);
    EXPECT_EQ(_8th(0.9), 115); // 115.2 truncated
    EXPECT_EQ(_16th(1.5f), 96);
    EXPECT_EQ(_32nd(-0.5), -16);
    // The product is -255.744, so truncation gives -255 where rounding down would give -256.
    EXPECT_EQ(_4th(-0.999), -255); // toward zero
}

TEST(PhraseNoteEventServices, FileNames)
{
    struct Row
    {
        const char* name;
        bool midi, audio;
    };
    // Case is ignored and the last extension alone counts, so "take.mid.txt" is not MIDI. A bare
    // "midi" or "ogg" without a dot is accepted, and an empty name is neither kind.
    const Row rows[] = {
        {"Song.MID", true, false}, {"midi", true, false},     {"take.mid.txt", false, false},
        {"a.smf", true, false},    {"loop.WAV", false, true}, {"x.wave", false, true},
        {"x.bwf", false, true},    {"x.aif", false, true},    {"x.AIFF", false, true},
        {"x.flac", false, true},   {"x.mp3", false, true},    {"ogg", false, true},
        {"x.mp4", false, false},   {"", false, false},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(IsSupportedMIDIFileName(PString(row.name)), row.midi) << row.name;
        EXPECT_EQ(IsSupportedAudioFileName(PString(row.name)), row.audio) << row.name;
    }
}

TEST(PhraseNoteEventServices, Dump)
{
    PhraseNoteEvent n;
    // Dump prints times in quarter notes: 384 / 256 = 1.5 for the start, -64 / 256 = -0.25 for the
    // offset and 128 / 256 = 0.5 for the length.
    n.InitAsChordNote(384, 128, 2, -1, 3, 1);
    n.startOffset = -64;
    n.expression = 0.5f;
    n.renderedNote = 67;
    n.noteClass = 2;
    EXPECT_STREQ(n.Dump().String(),
                 "PhraseNoteEvent start=1.500 (-0.250)  length=0.500  expr=0.500 (level=-1)  "
                 "flags=0x1 (CHD+)  note_rendered=67  note_index=2 (-1 steps, +3 semi, +1 oct)  "
                 "note_class=chord note\n");
    // Both the chord bit and the absolute bit are set; the absolute kind takes precedence in the
    // text.
    n.flags = 0x4001;
    // A class outside the known ones must give a word, not an access past a table of names.
    n.noteClass = 7;
    const std::string text = n.Dump().String();
    EXPECT_NE(text.find("flags=0x4001 (ABS)"), std::string::npos);
    EXPECT_NE(text.find("note_class=error"), std::string::npos);
}

TEST(PhraseNoteEventServices, RenderedEventDump)
{
    NoteOnOffEvent event;
    // The upper four bits of the status give the kind and the lower four the channel, here note on
    // and channel 0.
    event.status = 0x90;
    event.data1 = 60;
    event.data2 = 100;
    // The beat is worked out from the ticks, 384 / 256 = 1.5, while the printed time and end time
    // are the sample positions.
    event.time = 384;
    event.sampleTime = 44100;
    event.endSample = 88200;
    EXPECT_STREQ(event.Dump().String(), "NoteOnOffEvent: beat=1.500, kind=NOTE ON, channel=0, "
                                        "note=60, expression=100, time=44100, end_time=88200");
    const struct
    {
        uint8_t status;
        const char* kind;
    } kinds[] = {{0x80, "NOTE OFF"}, {0xB0, "CTRL"}, {0x01, "OTHER"}, {0xE0, "OTHER"}};
    for (const auto& row : kinds)
    {
        event.status = row.status;
        // The comma after the kind makes the search match the whole word rather than just its
        // beginning.
        EXPECT_NE(std::string(event.Dump().String()).find(std::string("kind=") + row.kind + ","),
                  std::string::npos)
            << row.kind;
    }
}

// ---- Record 'PhNo' ----

namespace
{
// A chord note with every stored field distinct, and a curve list.
PhraseNoteEvent SampleNote()
{
    PhraseNoteEvent n;
    n.InitAsChordNote(512, 256, -2, 3, -1, 1);
    n.startOffset = -12;
    // The flags are added to the chord bit already set, giving the 0x601 expected in the record.
    n.flags |= kNoteFromTop | kNoteSelected;
    n.velocityLevel = -3;
    n.expression = 0.75f;
    // 300 does not fit in a byte, so a record or field that narrowed the original note would be
    // noticed.
    n.originalNote = 300;
    n.renderedNote = kRenderedNoteNone;
    n.controllerSet = 5;
    n.articulationSet = 6;
    n.articulationId = 7;
    n.articulation = 0x24504001;
    n.articulation2Id = 8;
    n.articulation2 = -1;
    return n;
}

std::vector<unsigned char> SampleNoteBytes()
{
    // The record is spelled out by hand and not taken from Flatten, so a change made alike to
    // writing and reading still fails the byte comparison. The slot order is part of the file
    // format.
    std::vector<unsigned char> b;
    Put32(b, 0x50684E6F);                   // tag 'PhNo'
    Put32(b, 1);                            // version
    Put32(b, 512);                          // start
    Put32(b, static_cast<uint32_t>(-12));   // start offset
    Put32(b, 256);                          // length
    Put32(b, static_cast<uint32_t>(-2));    // note value, sign-extended
    Put32(b, 0x601);                        // flags: chord note, from the top, selected
    Put32(b, static_cast<uint32_t>(-3));    // velocity level
    Put32(b, FloatBits(0.75f));             // expression
    Put32(b, 1);                            // octave
    Put32(b, 3);                            // scale steps
    Put32(b, static_cast<uint32_t>(-1));    // semitone offset
    Put32(b, 300);                          // original note
    Put32(b, static_cast<uint32_t>(-1000)); // rendered note
    Put32(b, 5);                            // controller set
    Put32(b, 6);                            // articulation set
    Put32(b, 7);                            // articulation id
    Put32(b, 0x24504001);                   // articulation
    Put32(b, 8);                            // second articulation id
    Put32(b, static_cast<uint32_t>(-1));    // second articulation
    // This flag takes two bytes, unlike the four-byte slots before it; a value of 1 announces a
    // curve list right after it.
    Put16(b, 0);                            // no curve list
    return b;
}
} // namespace

TEST(PhraseNoteEventRecord, GoldenBytes)
{
    PBuffer buffer;
    SampleNote().Flatten(buffer);
    EXPECT_EQ(BytesOf(buffer), SampleNoteBytes());
    // Twenty slots of four bytes and the two-byte flag: 20 * 4 + 2 = 82.
    EXPECT_EQ(buffer.WrittenSize(), 82);
}

TEST(PhraseNoteEventRecord, RoundTripRestoresStoredFieldsOnly)
{
    PhraseNoteEvent source = SampleNote();
    source.SetCurves(MakeCurves({0, 96}));
    // The velocity curve, the note class and the guitar position are set so that the checks below
    // can show they do not travel with the record.
    source.GenerateNoteOnVelocityCurve(1);
    source.noteClass = 2;
    source.guitarPosition = guitar_note{1, 2, 3, 4};
    PBuffer buffer;
    source.Flatten(buffer);
    // Writing leaves the cursor at the end, so it has to go back to the start before the same
    // buffer is read.
    buffer.SetCursor(0);

    PhraseNoteEvent read;
    read.Init(0, 0);
    read.noteClassIndex = 9; // not stored: keeps what it had
    ASSERT_EQ(read.Unflatten(buffer), 0);
    EXPECT_EQ(read.start, 512);
    EXPECT_EQ(read.startOffset, -12);
    EXPECT_EQ(read.length, 256);
    EXPECT_EQ(read.expression, 0.75f);
    EXPECT_EQ(read.flags, source.flags);
    EXPECT_EQ(read.renderedNote, kRenderedNoteNone);
    EXPECT_EQ(read.originalNote, 300);
    EXPECT_EQ(read.noteValue, -2);
    EXPECT_EQ(read.scaleSteps, 3);
    EXPECT_EQ(read.semitoneOffset, -1);
    EXPECT_EQ(read.octave, 1);
    EXPECT_EQ(read.velocityLevel, -3);
    EXPECT_EQ(read.articulation, 0x24504001);
    EXPECT_EQ(read.articulationId, 7u);
    EXPECT_EQ(read.articulation2, -1);
    EXPECT_EQ(read.articulation2Id, 8u);
    EXPECT_EQ(read.controllerSet, 5u);
    EXPECT_EQ(read.articulationSet, 6u);
    EXPECT_EQ(read.noteClass, 0);
    EXPECT_EQ(read.noteClassIndex, 9);
    EXPECT_EQ(read.guitarPosition.string, -1);
    EXPECT_EQ(read.VelocityCurve(), nullptr);
    ASSERT_NE(read.Curves(), nullptr);
    ASSERT_EQ(read.Curves()->CountCurves(), 1);
    EXPECT_EQ(read.Curves()->CurveAt(0)->Controller(), 7);
    EXPECT_EQ(read.Curves()->CurveAt(0)->CountPoints(), 2);
    // The read must consume the whole record, curve list included, or whatever follows it in a
    // larger buffer would be read from the wrong place.
    EXPECT_EQ(buffer.Cursor(), buffer.WrittenSize());
}

TEST(PhraseNoteEventRecord, MalformedLadder)
{
    const std::vector<unsigned char> good = SampleNoteBytes();
    auto withCurveFlag = [&](std::vector<unsigned char> b, size_t keep)
    {
        // The two-byte zero flag at the end is replaced by 1, followed by a list header that
        // promises more than it holds. Keeping 1000 bytes leaves the header in; keeping
        // good.size() cuts right after the flag, since 80 + 2 is the old length.
        b.resize(b.size() - 2);
        Put16(b, 1);
        Put32(b, 0x4D434373); // 'MCCs'
        Put32(b, 1);
        Put32(b, 3); // three curves that are not there
        b.resize(std::min(b.size(), keep));
        return b;
    };
    struct Row
    {
        const char* name;
        std::vector<unsigned char> bytes;
        int result;
    };
    std::vector<unsigned char> version2 = good;
    // Offset 4 is the low byte of the version, directly behind the four-byte tag.
    version2[4] = 2;
    std::vector<unsigned char> version0 = good;
    version0[4] = 0;
    std::vector<unsigned char> foreign = good;
    foreign[0] = 'x';
    const Row rows[] = {
        {"empty", {}, -1},
        {"tag only", std::vector<unsigned char>(good.begin(), good.begin() + 4), -1},
        {"older version", version0, -1},
        {"unknown version", version2, -1},
        {"foreign tag", foreign, -1},
        {"curve list past the end", withCurveFlag(good, 1000), -1},
        {"curve flag, list cut off", withCurveFlag(good, good.size()), -1},
        {"well-formed", good, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The note begins with recognisable values and a list of its own, so that a refused read
        // can be shown to have touched nothing.
        PhraseNoteEvent note(1, 2, 3, 4);
        note.SetCurves(MakeCurves({0}));
        MIDICCCurveList* before = note.Curves();
        EXPECT_EQ(ReadNote(note, row.bytes), row.result);
        // The curve list comes last in the record, so its two rows fail after a complete body has
        // been read. Unflatten therefore may not change the note until the list has been accepted
        // too.
        if (row.result != 0)
        {
            EXPECT_EQ(note.start, 1);
            EXPECT_EQ(note.renderedNote, 3);
            // The same address means that the old list was neither deleted nor replaced.
            EXPECT_EQ(note.Curves(), before);
        }
        else
        {
            EXPECT_EQ(note.start, 512);
            // A good record without a curve list removes the list the note had before; it does not
            // merge with it.
            EXPECT_EQ(note.Curves(), nullptr);
        }
    }
}

TEST(PhraseNoteEventRecord, TruncatedBodyReadsMissingSlotsAsZero)
{
    // Kept from the format: a body cut short is not an error.
    std::vector<unsigned char> cut = SampleNoteBytes();
    // That is 24 bytes, ending behind the note value, so the flags are the first slot without
    // data.
    cut.resize(8 + 4 * 4); // tag, version, start .. note value
    PhraseNoteEvent note;
    note.Init(0, 0);
    // The level starts at 5 so that the zero below is known to come from the read and not from an
    // untouched field.
    note.velocityLevel = 5;
    ASSERT_EQ(ReadNote(note, cut), 0);
    EXPECT_EQ(note.start, 512);
    EXPECT_EQ(note.noteValue, -2);
    EXPECT_EQ(note.flags, 0u);
    EXPECT_EQ(note.velocityLevel, 0);
    // The expression becomes 0 here, not the 1.0 that Init gives, because the slot is read as zero
    // and no default is put in its place.
    EXPECT_EQ(note.expression, 0.0f);
}

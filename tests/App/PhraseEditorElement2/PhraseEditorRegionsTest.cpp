// Generic, chord and scale regions and the current chord and scale.
#include "PhraseEditorElement2.h"

#include "ChordProgression.h"

#include <gtest/gtest.h>

#include <climits>

// Checks how the phrase editor finds regions by tick, what it works out from the chord or scale
// given with a region, and how it resolves the current chord. Each test builds its own editor,
// adds regions and then queries by tick, or reads the records straight from chord_regions and
// scale_regions. Generic regions live apart from chord and scale regions, so clearing one kind
// must leave the other. Chords depend on a scale: one passed with the region, or the current scale
// set beforehand.
TEST(PhraseEditorRegions, GenericRegionLookUp)
{
    PhraseEditorElement2 e(nullptr, 0, 2);
    int a = 1, b = 2, c = 3;
    // A length of 0 still matches its start tick, while a positive length leaves out its end: 1000
    // + 1000 covers 1000 to 1999.
    e.AddRegion(512, 0, &a, 0x10000);   // the single tick 512
    e.AddRegion(1000, 1000, &b, 0x20000);
    e.AddRegion(1500, 1000, &c, 0x30000); // overlaps the second
    e.AddRegion(4000, -100, nullptr, 0);  // negative length: contains nothing
    struct Case
    {
        int tick, index;
    };
    // Where regions overlap the lowest index wins, so 1700 gives 1, and 2000 gives 2 because the
    // first of the pair has ended. 3950 would match if the length of -100 were read backwards from
    // 4000. The INT limits must not wrap into a match.
    for (Case k : {Case{512, 0}, Case{513, -1}, Case{511, -1}, Case{1000, 1}, Case{1999, 1},
                   Case{2000, 2}, Case{1700, 1}, Case{2499, 2}, Case{2500, -1}, Case{3950, -1},
                   Case{INT_MAX, -1}, Case{INT_MIN, -1}})
        EXPECT_EQ(e.FindRegionIndex(k.tick), k.index) << k.tick;

    int start = -7, length = -7;
    void* data = nullptr;
    EXPECT_FALSE(e.GetCurrentRegion(start, length, &data)) << "no current region";
    e.SetCurrentRegionIndex(2);
    ASSERT_TRUE(e.GetCurrentRegion(start, length, &data));
    EXPECT_EQ(start, 1500);
    EXPECT_EQ(data, &c);
    e.SetCurrentRegionIndex(5); // past the end: the last record
    // The data pointer is optional; start and length are still filled in.
    ASSERT_TRUE(e.GetCurrentRegion(start, length, nullptr));
    EXPECT_EQ(start, 4000);
    EXPECT_EQ(length, -100);

    int calls = 0;
    e.OnRegionChange([&](int) { calls++; });
    e.region_change_callback(1);
    EXPECT_EQ(calls, 1);
    e.SetRegionHighlightColor(0x40FF0000);
    EXPECT_EQ(e.region_highlight, 0x40FF0000u);

    e.AddScaleRegion(0, 1024, &e.current_scale);
    e.ClearRegions();
    EXPECT_EQ(e.GetCurrentRegionIndex(), -1);
    EXPECT_EQ(e.FindRegionIndex(512), -1);
    // The successful calls above overwrote start with 4000, so it is reset to show that a failed
    // call writes nothing.
    start = -7;
    EXPECT_FALSE(e.GetCurrentRegion(start, length, &data));
    EXPECT_EQ(start, -7) << "outputs untouched";
    EXPECT_EQ(e.scale_regions.CountItems(), 1) << "chord and scale regions stay";

    e.AddRegion(0, 100, nullptr, 0);
    e.ClearChordAndScaleRegions();
    EXPECT_EQ(e.scale_regions.CountItems(), 0);
    EXPECT_EQ(e.FindRegionIndex(50), 0) << "generic regions stay";
}

TEST(PhraseEditorRegions, ChordMarksFromRenderedChords)
{
    PhraseEditorElement2 e(nullptr, 0, 2);
    Scale major;
    major.SetToCMajor();

    BasicChord triad;
    triad.SetToCMajor();
    e.AddChordRegion(0, 1024, &triad, &major);
    const chord_region* r = e.chord_regions.ItemAt(0);
    ASSERT_NE(r, nullptr);
    ASSERT_GE(r->pitch_count, 3);
    EXPECT_EQ(r->region_notes[0], 60);
    EXPECT_EQ(r->region_notes[1], 64);
    EXPECT_EQ(r->region_notes[2], 67);
    EXPECT_EQ(r->first_chord_note, 60);
    EXPECT_EQ(r->region_bass, triad.BassNoteAbsolute(&major));
    // A mark's index is the note modulo 12: 60, 64 and 67 give 0, 4 and 7.
    for (int pc = 0; pc < 12; pc++)
        EXPECT_EQ(r->pitch_class_marks[pc], (pc == 0 || pc == 4 || pc == 7) ? 1 : 0) << pc;

    // A ninth sounding more than an octave above the first note is marked 2.
    short notes[] = {60, 64, 67, 74};
    BasicChord ninth("add9", 4, notes, 0, -1, 1);
    // Rendering a copy confirms that the fourth note is 74 while leaving the chord passed to the
    // editor unrendered. 74 is 14 above 60 and has pitch class 2.
    BasicChord rendered(ninth);
    rendered.RenderNotes(&major);
    ASSERT_GE(rendered.renderedCount, 4);
    ASSERT_EQ(rendered.renderedNotes[3], 74);
    e.AddChordRegion(1024, 1024, &ninth, &major);
    r = e.chord_regions.ItemAt(1);
    EXPECT_EQ(r->pitch_class_marks[2], 2);
    EXPECT_EQ(r->pitch_class_marks[0], 1);
    EXPECT_EQ(r->pitch_class_marks[1], 0);

    e.AddChordRegion(2048, 512, nullptr, &major);
    r = e.chord_regions.ItemAt(2);
    EXPECT_EQ(r->pitch_count, 0);
    EXPECT_EQ(r->region_bass, -1);
    EXPECT_EQ(r->first_chord_note, -1);

    EXPECT_TRUE(e.IsChordNote(0, 64));
    // Octaves don't matter: 48 has pitch class 0 like 60, and 1023 is the region's last tick.
    EXPECT_TRUE(e.IsChordNote(1023, 48));
    EXPECT_FALSE(e.IsChordNote(100, 62));
    // Pitch class 2 carries mark 2 here, which counts as a chord note just as mark 1 does.
    EXPECT_TRUE(e.IsChordNote(1500, 62));
    EXPECT_FALSE(e.IsChordNote(2100, 60)) << "a region without a chord";
    EXPECT_FALSE(e.IsChordNote(5000, 60)) << "outside every region";
    // -8 must wrap to -8 + 12 = 4, the E of the triad; the plain C++ remainder would stay at -8.
    EXPECT_TRUE(e.IsChordNote(0, -8)) << "pitch class of a negative note";
}

TEST(PhraseEditorRegions, ChordRegionsFromAProgressionAndScaleRegions)
{
    PhraseEditorElement2 e(nullptr, 0, 2);
    Scale major;
    major.SetToCMajor();
    ChordProgression progression;
    BasicChord c, f, g;
    c.SetTo(short(0), false);
    f.SetTo(short(5), false);
    g.SetTo(short(7), false);
    progression.AddChordAt(&c, 0, 1024);
    progression.AddChordAt(&f, 1024, 512);
    progression.AddChordAt(&g, 1536, 512);
    ASSERT_EQ(progression.CountChords(), 3);
    e.AddChordRegions(0, &progression, &major);
    ASSERT_EQ(e.chord_regions.CountItems(), 3);
    const int starts[] = {0, 1024, 1536};
    const int lengths[] = {1024, 512, 512};
    for (int i = 0; i < 3; i++)
    {
        EXPECT_EQ(e.chord_regions.ItemAt(i)->region_start, starts[i]);
        EXPECT_EQ(e.chord_regions.ItemAt(i)->region_length, lengths[i]);
    }
    // The root 5 plus a major third of 4 gives 9, and 69 modulo 12 is 9.
    EXPECT_TRUE(e.IsChordNote(1100, 69)) << "A in F major";
    EXPECT_FALSE(e.IsChordNote(1100, 64));
    EXPECT_TRUE(e.IsChordNote(1600, 71)) << "B in G major";

    ChordProgression empty;
    e.AddChordRegions(0, &empty, &major);
    EXPECT_EQ(e.chord_regions.CountItems(), 3);

    Scale d;
    d.SetToCMajor();
    d.SetBaseNote(2);
    e.AddScaleRegion(0, 4096, &d);
    e.AddScaleRegion(4096, 100, nullptr);
    const chord_region* s = e.scale_regions.ItemAt(0);
    EXPECT_EQ(s->pitch_count, 7);
    EXPECT_EQ(s->region_bass, 2);
    // The C major steps moved up by 2; the last, 11 + 2 = 13, wraps to 1 and keeps its place, so
    // the list runs in scale order rather than sorted.
    const int expected[] = {2, 4, 6, 7, 9, 11, 1};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(s->region_notes[i], expected[i]) << i;
    EXPECT_TRUE(e.IsScaleNote(100, 66));
    EXPECT_FALSE(e.IsScaleNote(100, 65));
    // 66 belongs to D major, so the refusal comes from the region at 4096 having no scale.
    EXPECT_FALSE(e.IsScaleNote(4100, 66)) << "a region without a scale";
    EXPECT_EQ(e.scale_regions.ItemAt(1)->region_bass, -1);
}

TEST(PhraseEditorRegions, CurrentChordFollowsTheScaleSetBeforeIt)
{
    PhraseEditorElement2 e(nullptr, 0, 2);
    Scale c;
    c.SetToCMajor();
    Scale g = c;
    g.SetBaseNote(7);

    // The fifth degree's major chord, in scale-relative form.
    BasicChord fifth;
    fifth.SetTo(short(7), false);
    ASSERT_TRUE(fifth.ConvertToScaleRelativeMode(&c, false));
    ASSERT_TRUE(fifth.degreeForm);

    e.SetCurrentScale(&c);
    e.SetCurrentChord(&fifth);
    EXPECT_FALSE(e.current_chord.degreeForm);
    EXPECT_TRUE(e.current_chord.IsAbsolute());
    EXPECT_EQ(e.current_chord.root, 7) << "G in C major";

    // The chord is resolved when it is set, so the scale must come first. Seven semitones above a
    // base of 7 is 14, which wraps to root 2.
    e.SetCurrentScale(&g);
    e.SetCurrentChord(&fifth);
    EXPECT_EQ(e.current_chord.root, 2) << "D in G major";
    EXPECT_EQ(e.CurrentScale()->BaseNote(), 7);
    EXPECT_TRUE(fifth.degreeForm) << "the caller's chord is copied";

    // A null chord gives the same root and note count as a newly built chord made absolute.
    e.SetCurrentChord(nullptr);
    BasicChord tmp("tmp");
    tmp.MakeAbsolute();
    EXPECT_EQ(e.current_chord.root, tmp.root);
    EXPECT_EQ(e.current_chord.noteCount, tmp.noteCount);
    EXPECT_TRUE(e.current_chord.IsMajor());
}

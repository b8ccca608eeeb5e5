// Chord suggestions against the factory chord library: borrowed chords and
// their use in progressions and scales, substitutions, chromatic mediants,
// passing chords, pivot chords and pedal chords.
#include "ChordSuggestions.h"

#include "../Theory/ChordTestSupport.h"
#include "ChordProgression.h"
#include "Scale.h"
#include "TArray.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Shared set-up for the tests below. GoogleTest builds a fresh fixture per test, and the
// constructor body runs once every member exists, so the factory chords are in place before either
// scale is set. Roots are counted in semitones from C, so 0 gives C major and 7 gives G major.
class ChordSuggestionsTest : public testing::Test
{
protected:
    ChordSuggestionsTest()
    {
        cMajor.SetTo(short{0}, false);
        gMajor.SetTo(short{7}, false);
    }

    // Parses an entry's chord text and gives its absolute root and triad on
    // the scale.
    std::pair<int, int> RootAndTriad(const PString& text, Scale* scale)
    {
        // Suggestion names may be scale degrees or note names. Converting in place turns both into
        // absolute roots, so "Im" on C major comes out as root 0 with a minor triad. The scale
        // passed must be the one the suggestion was made for, or a degree name lands on another
        // root.
        BasicChord chord(text.String());
        chord.ConvertFromScaleRelativeMode(scale, false);
        return {chord.root, chord.GetTriad()};
    }

    chord_test::FactoryChords factory;
    Scale cMajor;
    Scale gMajor;
};

// Owns the entries that the suggestion functions append as raw pointers. Deleting them in the
// destructor also covers a test that a failed ASSERT leaves early. Pass the list by reference and
// don't copy this struct: two copies would delete the same entries.
struct Entries
{
    ~Entries()
    {
        for (BorrowedChordInfo* entry : list)
            delete entry;
    }
    std::vector<std::string> Names() const
    {
        // Copying into std::string makes the vector comparisons check text rather than pointers,
        // in list order.
        std::vector<std::string> out;
        for (BorrowedChordInfo* entry : list)
            out.push_back(entry->name.String());
        return out;
    }
    std::vector<std::string> Labels() const
    {
        std::vector<std::string> out;
        for (BorrowedChordInfo* entry : list)
            out.push_back(entry->label.String());
        return out;
    }
    TList<BorrowedChordInfo*> list;
};

// Same ownership rule as Entries, for pedal chords. These entries carry a chord object, so the
// tests read it directly instead of parsing a name.
struct FullEntries
{
    ~FullEntries()
    {
        for (FullChordInfo* entry : list)
            delete entry;
    }
    TList<FullChordInfo*> list;
};

// Puts the process-wide generator back after a test that seeds it.
struct RandomRestore
{
    ~RandomRestore() { global_rnd_context = saved; }
    // The state is captured on construction, so declare this object before the first write to the
    // generator. The destructor then restores it on every way out of the test.
    rnd_context saved = global_rnd_context;
};

} // namespace

TEST_F(ChordSuggestionsTest, BorrowedChordsLeaveOutWhatTheScaleHolds)
{
    struct Case
    {
        const char* chord;
        std::vector<std::string> names;
        std::vector<float> weights;
    };
    // Names and weights are parallel and in list order. "G" must give the same row as "V" because
    // it is the fifth degree of C major.
    const Case cases[] = {
        {"I",
         {"Im", "I7", "Im7", "Im6", "Im7b5", "Iminmaj7"},
         {1.0f, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f}},
        {"Imaj7", // only the degree matters
         {"Im", "I7", "Im7", "Im6", "Im7b5", "Iminmaj7"},
         {1.0f, 0.5f, 0.5f, 0.5f, 0.1f, 0.1f}},
        {"V", {"Vm", "bV", "Vm7", "bVmaj7", "Vmaj7", "Vm7b5"}, {1, 1, 1, 1, 0.1f, 0.1f}},
        {"G", {"Vm", "bV", "Vm7", "bVmaj7", "Vmaj7", "Vm7b5"}, {1, 1, 1, 1, 0.1f, 0.1f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chord);
        BasicChord chord(c.chord);
        Entries entries;
        GetBorrowedChords(&chord, &cMajor, entries.list);
        EXPECT_EQ(c.names, entries.Names());
        // A failed EXPECT above doesn't stop the test, so the loop is bounded by both sizes to
        // stay in range when the counts differ.
        for (int i = 0; i < entries.list.CountItems() && i < int(c.weights.size()); i++)
            EXPECT_FLOAT_EQ(c.weights[i], entries.list.ItemAt(i)->weight) << i;
    }
    BasicChord chord("I");
    Entries entries;
    GetBorrowedChords(&chord, &cMajor, entries.list);
    ASSERT_FALSE(entries.list.IsEmpty());
    EXPECT_STREQ("(Aeolian +2)", entries.list.ItemAt(0)->label.String());
    EXPECT_STREQ("from Aeolian (Natural Minor), Dorian, Phrygian",
                 entries.list.ItemAt(0)->description.String());
    GetBorrowedChords(&chord, nullptr, entries.list);
    EXPECT_EQ(6, entries.list.CountItems()); // nothing without a scale, nothing removed
}

TEST_F(ChordSuggestionsTest, ScaleTakesTheFirstBorrowedChordPerDegree)
{
    // C major: I Im, II stays II (the major II is borrowed), then bIII, IVm,
    // Vm, bVI and bVIImaj7.
    const TArray<BasicChord> chords = cMajor.GetBorrowedChords_Absolute();
    ASSERT_EQ(7, chords.CountItems());
    // Semitones from C: C, D, Eb, F, G, Ab, Bb. In the triad row 1 is minor and 0 is major.
    const int roots[7] = {0, 2, 3, 5, 7, 8, 10};
    const int triads[7] = {1, 0, 0, 1, 1, 0, 0};
    for (int i = 0; i < 7; i++)
    {
        EXPECT_EQ(roots[i], chords.ItemAt(i).root) << i;
        EXPECT_EQ(triads[i], chords.ItemAt(i).GetTriad()) << i;
    }
    // The triad check alone can't tell bVIImaj7 from a plain bVII; the fourth note does.
    EXPECT_EQ(4, chords.ItemAt(6).noteCount); // the major seventh
    const TArray<BasicChord> relative = cMajor.GetBorrowedChords_Relative();
    ASSERT_EQ(7, relative.CountItems());
    EXPECT_EQ(1, relative.ItemAt(0).degreeForm);
}

TEST_F(ChordSuggestionsTest, AddBorrowedChordsToAProgression)
{
    RandomRestore restore;
    ChordProgression progression(PString("I IV V"), ' ');
    const ChordProgression before(progression);
    // The arguments are how many chords to replace, a mask of degrees and the scale. Bit 0 of the
    // mask stands for I, so 0x02 is II and 0x7F covers all seven degrees. The result is the number
    // of chords replaced.
    EXPECT_EQ(0, progression.AddBorrowedChords(0, 0x7F, &cMajor));
    EXPECT_EQ(0, progression.AddBorrowedChords(3, 0x02, &cMajor)); // no chord on II
    EXPECT_TRUE(progression == before);

    const char* const ofI[] = {"Im", "I7", "Im7", "Im6", "Im7b5", "Iminmaj7"};
    for (uint64_t seed = 1; seed <= 5; seed++)
    {
        // Only s1 is set and s0 carries on from the previous round. That is enough here, because
        // the checks hold for whichever borrowed chord is drawn.
        global_rnd_context.s1 = seed;
        ChordProgression p(before);
        EXPECT_EQ(1, p.AddBorrowedChords(5, 0x01, &cMajor));
        // The first chord became one of the chords degree I borrows.
        int matches = 0;
        for (const char* text : ofI)
        {
            BasicChord borrowed(text);
            matches += borrowed.SameAs(p.ChordAt(0)) ? 1 : 0;
        }
        EXPECT_EQ(1, matches);
        EXPECT_TRUE(p.ChordAt(1)->SameAs(before.ChordAt(1)));
        EXPECT_TRUE(p.ChordAt(2)->SameAs(before.ChordAt(2)));

        ChordProgression all(before);
        EXPECT_EQ(2, all.AddBorrowedChords(2, 0x7F, &cMajor));
        ChordProgression every(before);
        // Nine are requested from three chords, so the count stops at three and the last chord
        // must have changed too.
        EXPECT_EQ(3, every.AddBorrowedChords(9, 0x7F, &cMajor));
        EXPECT_FALSE(every.ChordAt(2)->SameAs(before.ChordAt(2)));
    }
    // Without a scale a marked chord has no borrowed chords and stays.
    ChordProgression unscaled(before);
    EXPECT_EQ(0, unscaled.AddBorrowedChords(3, 0x7F, nullptr));
    EXPECT_TRUE(unscaled == before);
}

TEST_F(ChordSuggestionsTest, Substitutions)
{
    // C major triad in C major: negative harmony, then the tonic family.
    BasicChord c("I");
    Entries entries;
    GetChordSubstitutions(&c, &cMajor, entries.list);
    ASSERT_EQ(3, entries.list.CountItems());
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"(Negative)", "(Family)", "(Family)"}), entries.Labels());
    EXPECT_EQ((std::pair<int, int>{0, kTriadMinor}),
              RootAndTriad(entries.list.ItemAt(0)->name, &cMajor));
    EXPECT_STREQ("Negative harmony substitution", entries.list.ItemAt(0)->description.String());
    // The first name is compared with itself on purpose: its chord was checked by root and triad
    // above, so its spelling stays open and only the two family names are fixed.
    EXPECT_EQ((std::vector<std::string>{entries.Names()[0], "IIIm", "VIm"}), entries.Names());
    EXPECT_STREQ("from same tonic family (Tonic)", entries.list.ItemAt(1)->description.String());

    // Whatever the scale, the negative of C major is C minor.
    BasicChord absoluteC("C");
    Entries inG;
    GetChordSubstitutions(&absoluteC, &gMajor, inG.list);
    ASSERT_FALSE(inG.list.IsEmpty());
    EXPECT_EQ((std::pair<int, int>{0, kTriadMinor}),
              RootAndTriad(inG.list.ItemAt(0)->name, &gMajor));

    struct Related
    {
        const char* chord;
        const char* label;
        std::vector<int> roots; // absolute roots of the entries with the label
    };
    // G7's tritone partner lies six semitones up: 7 + 6 = 13, which wraps to 1. Bdim7 is built of
    // minor thirds, so its other notes 2, 5 and 8 can each serve as root. The remaining rows pair
    // chords with identical notes, such as A C E G for both Am7 and C6.
    const Related related[] = {
        {"G7", "(Tritone)", {1}},      {"Bdim7", "(Inversion)", {2, 5, 8}},
        {"Am7", "(Inversion)", {0}},   // C6
        {"C6", "(Inversion)", {9}},    // Am7
        {"Dm6", "(Inversion)", {11}},  // Bm7b5
        {"Bm7b5", "(Inversion)", {2}}, // Dm6
    };
    for (const Related& r : related)
    {
        SCOPED_TRACE(r.chord);
        BasicChord chord(r.chord);
        Entries found;
        GetChordSubstitutions(&chord, &cMajor, found.list);
        std::vector<int> roots;
        for (BorrowedChordInfo* entry : found.list)
        {
            // Other kinds of substitution can share the list, so only roots under the wanted label
            // are collected. The exact comparison afterwards also catches duplicates and extra
            // entries.
            if (entry->label == r.label)
                roots.push_back(RootAndTriad(entry->name, &cMajor).first);
        }
        EXPECT_EQ(r.roots, roots);
    }
}

TEST_F(ChordSuggestionsTest, ChromaticMediantsByCommonNotes)
{
    BasicChord c("C");
    Entries entries;
    GetChromaticMediantChords(&c, &cMajor, entries.list);
    EXPECT_EQ((std::vector<std::string>{"Diatonic +M3", "Diatonic -m3", "Chromatic +m3",
                                        "Chromatic +M3", "Chromatic -M3", "Chromatic -m3",
                                        "Dbl.Chr. +m3", "Dbl.Chr. -M3"}),
              entries.Labels());
    // Roots lie a major or minor third from C, wrapped to an octave: a major third down is 0 - 4,
    // giving 8. The order follows shared notes: Em and Am have two in common with C major, the
    // four major chords have one, and Ebm and Abm have none.
    const std::pair<int, int> expected[8] = {{4, kTriadMinor}, {9, kTriadMinor}, {3, kTriadMajor},
                                             {4, kTriadMajor}, {8, kTriadMajor}, {9, kTriadMajor},
                                             {3, kTriadMinor}, {8, kTriadMinor}};
    for (int i = 0; i < entries.list.CountItems() && i < 8; i++)
    {
        EXPECT_EQ(expected[i], RootAndTriad(entries.list.ItemAt(i)->name, &cMajor)) << i;
        EXPECT_EQ(entries.list.ItemAt(i)->label, entries.list.ItemAt(i)->description);
    }

    BasicChord dim("Bdim");
    Entries none;
    GetChromaticMediantChords(&dim, &cMajor, none.list);
    EXPECT_TRUE(none.list.IsEmpty());
}

TEST_F(ChordSuggestionsTest, PassingChordsByDegree)
{
    struct Case
    {
        const char* target;
        std::vector<std::string> labels;
        std::vector<std::pair<int, int>> chords; // absolute root and triad
    };
    // The secondary dominant sits seven semitones above the target: for Dm 2 + 7 = 9, and for F 5
    // + 7 wraps to 0. The chromatic chords sit one semitone below it, 1 for Dm and 10 for Bdim.
    // They come as a pair with equal root and triad, so this table can't tell the two apart.
    const Case cases[] = {
        {"Dm",
         {"(Sec. Dominant)", "(Chromatic)", "(Chromatic)"},
         {{9, kTriadMinor}, {1, kTriadDiminished}, {1, kTriadDiminished}}},
        {"F", {"(Sec. Dominant)"}, {{0, kTriadMajor}}},
        {"C", {}, {}},
        {"Bdim", {"(Chromatic)", "(Chromatic)"}, {{10, kTriadDiminished}, {10, kTriadDiminished}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.target);
        BasicChord target(c.target);
        Entries entries;
        GetPassingChords(nullptr, &target, &cMajor, entries.list);
        EXPECT_EQ(c.labels, entries.Labels());
        for (int i = 0; i < entries.list.CountItems() && i < int(c.chords.size()); i++)
            EXPECT_EQ(c.chords[i], RootAndTriad(entries.list.ItemAt(i)->name, &cMajor)) << i;
    }
    BasicChord d("Dm");
    Entries entries;
    GetPassingChords(nullptr, &d, &cMajor, entries.list);
    ASSERT_EQ(3, entries.list.CountItems());
    EXPECT_STREQ("Chromatic Passing Chord (Diminished 7th)",
                 entries.list.ItemAt(2)->description.String());
    // Counting notes separates the diminished seventh from the plain diminished triad listed
    // before it.
    BasicChord seventh(entries.list.ItemAt(2)->name.String());
    EXPECT_EQ(4, seventh.noteCount);
    // The list still holds the three entries from the call above, so an unchanged count shows that
    // a missing scale adds nothing.
    GetPassingChords(nullptr, &d, nullptr, entries.list);
    EXPECT_EQ(3, entries.list.CountItems());
}

TEST_F(ChordSuggestionsTest, PivotChordsOfCAndGMajor)
{
    Entries entries;
    GetPivotChords(&cMajor, &gMajor, entries.list);
    // Dm, F and Bdim drop out because each contains F, while G major has F sharp. The rest keep C
    // major's degree order, and each label gives the degree in the first scale, then in the
    // second.
    EXPECT_EQ((std::vector<std::string>{"C", "Em", "G", "Am"}), entries.Names());
    EXPECT_EQ((std::vector<std::string>{"I ▸ IV", "IIIm ▸ VIm", "V ▸ I", "VIm ▸ IIm"}),
              entries.Labels());
    ASSERT_EQ(4, entries.list.CountItems());
    const std::string description = entries.list.ItemAt(0)->description.String();
    // Unlike the label, this text adds no space of its own before the arrow.
    EXPECT_EQ(std::string("I in ") + cMajor.GetLongName().String() + "▸ IV in " +
                  gMajor.GetLongName().String(),
              description);
}

TEST_F(ChordSuggestionsTest, PedalChordsOverC)
{
    FullEntries all;
    // Note 60 is a C, as 60 % 12 is 0, so the later call with 0 asks for the same pedal.
    GetPedalChords(60, 0, &cMajor, all.list);
    ASSERT_FALSE(all.list.IsEmpty());
    bool rootC = false;
    bool firstInversionAm = false;
    // Starts below zero so that the first chord passes; each later one is compared with its
    // predecessor.
    int simplicity = -1;
    for (FullChordInfo* entry : all.list)
    {
        BasicChord voiced(entry->chord);
        EXPECT_GE(voiced.noteCount, 3);
        ASSERT_GT(voiced.voicedCount, 0);
        EXPECT_EQ(0, voiced.voicedNotes[0] % 12) << entry->label.String();
        EXPECT_EQ(entry->label, entry->description);
        EXPECT_GE(voiced.ComputeSimplicityIndex(), simplicity); // simplest first
        simplicity = voiced.ComputeSimplicityIndex();
        const int root = voiced.ResolvedRoot(&cMajor);
        // The flags gather over the whole list, so position doesn't matter. Am counts as first
        // inversion because the pedal C is its third.
        rootC |= root == 0 && entry->label == "No inversion";
        firstInversionAm |= root == 9 && entry->label == "1st inversion";
    }
    EXPECT_TRUE(rootC);
    EXPECT_TRUE(firstInversionAm);

    // Leaving out chords whose root position is on C.
    FullEntries skipped;
    GetPedalChords(0, 1, &cMajor, skipped.list);
    EXPECT_LT(skipped.list.CountItems(), all.list.CountItems());
    for (FullChordInfo* entry : skipped.list)
        EXPECT_NE(0, entry->chord.ResolvedRoot(&cMajor)) << entry->label.String();

    // Over the bass of a voiced C major: the chord itself is left out.
    BasicChord c("C");
    // The pedal is taken from the chord's voicing, so the notes must be rendered before the call.
    c.RenderNotes(&cMajor);
    FullEntries bass;
    GetBassPedalChords(&c, &cMajor, bass.list);
    ASSERT_FALSE(bass.list.IsEmpty());
    for (FullChordInfo* entry : bass.list)
        EXPECT_FALSE(entry->chord.SameAs(&c));

    FullEntries nothing;
    GetPedalChords(0, 0, nullptr, nothing.list);
    // Both calls share one list, so the single check below covers a missing scale in either
    // function.
    GetBassPedalChords(&c, nullptr, nothing.list);
    EXPECT_TRUE(nothing.list.IsEmpty());
}

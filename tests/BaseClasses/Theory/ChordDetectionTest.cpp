// Chord detection from notes against the factory chord library: section
// fills, the exact and forced look-ups, both strategies and the passes that
// join unrecognised bars. Notes are written as (start, end, MIDI note) with
// end the last sounding tick.
#include "ChordDetection.h"
#include "ChordTestSupport.h"
#include "Signature.h"
#include "TList.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{

struct N
{
    int start;
    int end;
    int note;
};

TArray<noteinfo> Notes(std::initializer_list<N> list)
{
    TArray<noteinfo> notes;
    for (const N& n : list)
        notes.AddItem(noteinfo{n.start, n.end, n.note});
    return notes;
}

// A chord held for [start, start + length) with each note entering 20 ticks
// after the one before, so that the input is never block chords.
void AddArpeggio(TArray<noteinfo>& notes, int start, int length, std::initializer_list<int> pitches)
{
    int offset = 0;
    for (int pitch : pitches)
    {
        notes.AddItem(noteinfo{start + offset, start + length - 1, pitch});
        offset += 20;
    }
}

struct Detected
{
    std::string name;
    int root;
    int position;
    int length;
};

std::vector<Detected> Detect(TArray<noteinfo>& notes, int start, int end, Signature signature,
                          chord_detection_options options, long long* totals = nullptr)
{
    TObjectList<BasicChord*> result;
    BasicChord::DetectChords(notes, start, end, result, signature, options, totals);
    std::vector<Detected> out;
    for (BasicChord* c : result)
        out.push_back({c->name.String(), c->root, c->position, c->length});
    return out;
}

std::string Describe(const std::vector<Detected>& chords)
{
    std::string text;
    for (const Detected& d : chords)
        text += d.name + "@" + std::to_string(d.root) + " " + std::to_string(d.position) + "+" +
                std::to_string(d.length) + "; ";
    return text;
}

// Chords follow one another without gaps from the start tick.
void ExpectJoined(const std::vector<Detected>& chords, int start)
{
    int at = start;
    for (const Detected& d : chords)
    {
        EXPECT_EQ(at, d.position) << Describe(chords);
        at = d.position + d.length;
    }
}

long long* Totals(std::initializer_list<int> present, long long (&totals)[12])
{
    for (long long& t : totals)
        t = 0;
    for (int pc : present)
        totals[pc] = 100;
    return totals;
}

class ChordDetectionTest : public chord_test::FactoryChordsTest
{
};

TEST_F(ChordDetectionTest, WeightedSectionCountsOverlapsHalvedAndSortsHeaviestFirst)
{
    // Span [256, 512).
    TArray<noteinfo> notes = Notes({
        {0, 383, 62},    // starts before, ends inside: (383 - 256) / 2
        {100, 1000, 64}, // covers the span: 256 / 2
        {400, 600, 67},  // runs past the end: (512 - 400) / 2
        {300, 350, 48},  // inside: 50
        {300, 349, 60},  // same class as 48: adds 49
        {512, 600, 65},  // starts at the end: not counted
        {0, 255, 69},    // ends before: not counted
        {300, 350, -1},  // outside 0..127: skipped
        {300, 350, 128},
    });
    chordsection section;
    PrepareChordSection(notes, section, 256, 256);
    ASSERT_EQ(4, section.notes.CountItems());
    const int classes[] = {4, 0, 2, 7};
    const float weights[] = {128.0f, 99.0f, 63.5f, 56.0f};
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(classes[i], section.notes.ItemAt(i).note) << i;
        EXPECT_FLOAT_EQ(weights[i], section.notes.ItemAt(i).weight) << i;
    }
    EXPECT_FLOAT_EQ(346.5f, section.total);
    EXPECT_EQ(48, section.lowest);
    EXPECT_FALSE(section.found);
    EXPECT_EQ(256, section.start);
    EXPECT_EQ(256, section.length);
}

TEST_F(ChordDetectionTest, WeightedSectionPrunesLightClassesBeyondTheThird)
{
    struct Row
    {
        const char* label;
        std::vector<N> notes;
        std::vector<int> classes; // left, heaviest first
    };
    const Row rows[] = {
        // 5 of 3010 is below 1 %: both light classes go.
        {"two light", {{0, 1000, 60}, {0, 1000, 62}, {0, 1000, 64}, {0, 5, 65}, {0, 5, 67}},
         {0, 2, 4}},
        // Only the first three survive even when all three are light.
        {"light third", {{0, 1000, 60}, {0, 1, 62}, {0, 1, 64}, {0, 1, 65}}, {0, 2, 4}},
        // 40 of 3040 is above 1 %: stays.
        {"kept", {{0, 1000, 60}, {0, 1000, 62}, {0, 1000, 64}, {0, 40, 65}}, {0, 2, 4, 5}},
        // Equal weights keep first-seen order.
        {"ties", {{0, 100, 67}, {0, 100, 60}, {0, 100, 64}}, {7, 0, 4}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        TArray<noteinfo> notes;
        for (const N& n : row.notes)
            notes.AddItem(noteinfo{n.start, n.end, n.note});
        chordsection section;
        PrepareChordSection(notes, section, 0, 1024);
        ASSERT_EQ(int(row.classes.size()), section.notes.CountItems());
        for (size_t i = 0; i < row.classes.size(); i++)
            EXPECT_EQ(row.classes[i], section.notes.ItemAt(int(i)).note);
    }
}

TEST_F(ChordDetectionTest, QuantizedSectionKeepsNotesWithinTolerance)
{
    // Span [256, 512), tolerance 24.
    struct Row
    {
        int start;
        int end;
        bool counts;
    };
    const Row rows[] = {
        {256, 511, true}, {232, 511, true},  {231, 511, false}, // starts 24 / 25 early
        {512, 600, false},                                     // starts at the end
        {488, 511, false}, {487, 511, true},                   // starts within 24 of the end
        {300, 536, true},  {300, 537, false},                  // ends 24 / 25 late
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.start) + ".." + std::to_string(row.end));
        TArray<noteinfo> notes = Notes({{row.start, row.end, 64}});
        chordsection section;
        PrepareChordSectionQuantized(notes, section, 256, 256, 24);
        EXPECT_EQ(row.counts ? 1 : 0, section.notes.CountItems());
        EXPECT_EQ(row.counts ? 64 : -1, section.lowest);
    }
    TArray<noteinfo> notes = Notes({{256, 300, 67}, {256, 300, 55}, {256, 300, 60}});
    chordsection section;
    PrepareChordSectionQuantized(notes, section, 256, 256, 24);
    ASSERT_EQ(2, section.notes.CountItems());
    EXPECT_EQ(7, section.notes.ItemAt(0).note);
    EXPECT_EQ(0, section.notes.ItemAt(1).note);
    EXPECT_FLOAT_EQ(1.0f, section.notes.ItemAt(0).weight);
    EXPECT_EQ(55, section.lowest);
}

TArray<notequality> Classes(std::initializer_list<int> classes)
{
    TArray<notequality> list;
    for (int pc : classes)
        list.AddItem(notequality{pc, 1.0f});
    return list;
}

TEST_F(ChordDetectionTest, ExactLookupPrefersTheLowestNoteAndLeavesFailuresUntouched)
{
    struct Row
    {
        std::vector<int> classes;
        int count;
        short lowest;
        const char* name; // null: fails
        int root;
    };
    const Row rows[] = {
        {{0, 4, 7}, 3, 60, "Major", 0},
        {{9, 0, 4, 7}, 4, 57, "Minor 7th", 9},
        {{9, 0, 4, 7}, 4, 60, "6th", 0},
        {{9, 0, 4, 7}, 4, -1, "6th", 0},
        {{0, 4, 7, 1}, 3, 60, "Major", 0}, // only the first count entries
        {{0, 1, 2}, 3, 60, nullptr, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.lowest) + " " + std::to_string(row.classes.size()));
        TArray<notequality> list;
        for (int pc : row.classes)
            list.AddItem(notequality{pc, 1.0f});
        BasicChord chord;
        chord.SetTo(static_cast<short>(5), true);
        const bool ok = FindChordForNotes(list, row.count, row.lowest, chord);
        EXPECT_EQ(row.name != nullptr, ok);
        if (row.name != nullptr)
        {
            EXPECT_STREQ(row.name, chord.name.String());
            EXPECT_EQ(row.root, chord.root);
        }
        else
        {
            EXPECT_EQ(5, chord.root); // untouched
        }
    }
}

TEST_F(ChordDetectionTest, SeventhPreferenceNamesAMinorSeventhBeforeASixth)
{
    BasicChord chord;
    const int mask = 0x800 | 0x080 | 0x010 | 0x004; // C E G A
    ASSERT_EQ(0, DB()->FindChordByMask(mask, -1, &chord));
    EXPECT_STREQ("6th", chord.name.String());
    seventh_chord_has_higher_priority = 1;
    const int withoutBass = DB()->FindChordByMask(mask, -1, &chord);
    BasicChord onC;
    const int onBass = DB()->FindChordByMask(mask, 0, &onC);
    seventh_chord_has_higher_priority = 0;
    ASSERT_EQ(0, withoutBass);
    EXPECT_STREQ("Minor 7th", chord.name.String());
    EXPECT_EQ(9, chord.root);
    // A bass that matches still decides.
    ASSERT_EQ(0, onBass);
    EXPECT_STREQ("6th", onC.name.String());
}

TEST_F(ChordDetectionTest, ForcedLookupOfOneClassFollowsTheTotals)
{
    struct Row
    {
        std::vector<int> intervals; // present above the class D
        const char* name;
    };
    const Row rows[] = {
        {{4, 7}, "Major"},         {{4, 8}, "Augmented"},      {{4, 6}, "Flat 5th"},
        {{3, 7}, "Minor"},         {{3, 6}, "Diminished"},     {{3, 5}, "Minor Add 4th"},
        {{2, 7}, "Sus 2"},         {{2, 6}, "Sus 2 b5"},       {{5, 7}, "Sus 4"},
        {{5, 6}, "Sus 4 b5"},      {{4, 3, 6}, "Flat 5th"},    {{4, 3, 7}, "Major"},
        {{4, 5, 6}, "Flat 5th"},   {{4, 3, 5}, "Minor Add 4th"}, // a step without its second moves on
        {{4}, "Major"},            {{3}, "Major"},             {{}, "Major"},
    };
    for (const Row& row : rows)
    {
        std::string label;
        for (int i : row.intervals)
            label += std::to_string(i) + " ";
        SCOPED_TRACE(label);
        long long totals[12] = {};
        for (int i : row.intervals)
            totals[(2 + i) % 12] = 10;
        TArray<notequality> list = Classes({2});
        BasicChord chord;
        EXPECT_TRUE(FindChordForNotesForce(list, 1, 62, totals, chord));
        EXPECT_STREQ(row.name, chord.name.String());
        EXPECT_EQ(2, chord.root);
    }
    TArray<notequality> list = Classes({2});
    BasicChord chord;
    EXPECT_TRUE(FindChordForNotesForce(list, 1, 62, nullptr, chord));
    EXPECT_STREQ("Major", chord.name.String());
    TArray<notequality> none;
    EXPECT_FALSE(FindChordForNotesForce(none, 0, -1, nullptr, chord));
}

TEST_F(ChordDetectionTest, ForcedLookupOfSeveralClassesScoresCandidates)
{
    struct Row
    {
        const char* label;
        std::vector<int> classes;
        short lowest;
        std::vector<int> present;
        const char* name;
        int root;
    };
    const Row rows[] = {
        // C E with G in the piece: C major (3*3 - 2*3) beats A minor and C sixth.
        {"C E, G present", {0, 4}, 60, {0, 4, 7}, "Major", 0},
        // With A in the piece and A lowest, A minor wins (9 - 6 + 1).
        {"C E, A present", {0, 4}, 57, {9, 0, 4}, "Minor", 9},
        // No totals: fewest notes, root on the lowest note and among the entries.
        {"C E, no totals", {0, 4}, 60, {}, "Major", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        TArray<notequality> list;
        for (int pc : row.classes)
            list.AddItem(notequality{pc, 1.0f});
        long long totals[12] = {};
        for (int pc : row.present)
            totals[pc] = 10;
        BasicChord chord;
        EXPECT_TRUE(FindChordForNotesForce(list, int(row.classes.size()), row.lowest,
                                           row.present.empty() ? nullptr : totals, chord));
        EXPECT_STREQ(row.name, chord.name.String());
        EXPECT_EQ(row.root, chord.root);
    }
    // Nothing includes all twelve classes.
    TArray<notequality> all;
    for (int pc = 0; pc < 12; pc++)
        all.AddItem(notequality{pc, 1.0f});
    BasicChord chord;
    chord.SetTo(static_cast<short>(5), true);
    EXPECT_FALSE(FindChordForNotesForce(all, 12, 60, nullptr, chord));
    EXPECT_EQ(5, chord.root);
}

TEST_F(ChordDetectionTest, BlockChordsAreCutAtEachNewGroup)
{
    // Entries 12 ticks apart are struck together; 13 apart while the one
    // before sounds on are an arpeggio.
    for (int gap : {12, 13})
    {
        SCOPED_TRACE(gap);
        TArray<noteinfo> notes;
        for (int bar = 0; bar < 2; bar++)
        {
            const int at = bar * 512;
            const int chord[2][3] = {{60, 64, 67}, {65, 69, 72}};
            const int entry[3] = {0, gap, 0};
            for (int k = 0; k < 3; k++)
                notes.AddItem(noteinfo{at + entry[k], at + 511, chord[bar][k]});
        }
        const auto chords = Detect(notes, 0, 0, Signature(4, 4), 1);
        if (gap == 12)
        {
            ASSERT_EQ(2u, chords.size()) << Describe(chords);
            EXPECT_EQ("Major", chords[0].name);
            EXPECT_EQ(0, chords[0].root);
            EXPECT_EQ(0, chords[0].position);
            EXPECT_EQ(512, chords[0].length);
            EXPECT_EQ(5, chords[1].root);
            EXPECT_EQ(512, chords[1].position);
        }
        else
        {
            // One 4/4 bar of C E G F A: named as a whole.
            ASSERT_EQ(1u, chords.size()) << Describe(chords);
            EXPECT_EQ(1024, chords[0].length);
        }
    }
    // Repeated without change: one chord over all repetitions.
    TArray<noteinfo> notes;
    for (int r = 0; r < 4; r++)
        for (int pitch : {60, 64, 67})
            notes.AddItem(noteinfo{r * 256, r * 256 + 200, pitch});
    const auto chords = Detect(notes, 0, 0, Signature(4, 4), 1);
    ASSERT_EQ(1u, chords.size()) << Describe(chords);
    EXPECT_EQ(0, chords[0].position);
    // The last span, 768 to the greatest end 968, snaps to 192 ticks.
    EXPECT_EQ(960, chords[0].length);
}

TEST_F(ChordDetectionTest, BlockChordOfOneClassIsGuessedFromTheTotals)
{
    TArray<noteinfo> notes = Notes({{0, 255, 62}, {0, 255, 74}, {0, 255, 50}});
    long long totals[12];
    auto chords = Detect(notes, 0, 0, Signature(4, 4), 1, Totals({2, 6, 9}, totals));
    ASSERT_EQ(1u, chords.size());
    EXPECT_EQ("Major", chords[0].name);
    EXPECT_EQ(2, chords[0].root);
    chords = Detect(notes, 0, 0, Signature(4, 4), 1, Totals({2, 5, 8}, totals));
    ASSERT_EQ(1u, chords.size());
    EXPECT_EQ("Diminished", chords[0].name);
}

TEST_F(ChordDetectionTest, OptionsDecideHowCrowdedAndThinBarsAreNamed)
{
    // One 4/4 bar: C E G for two beats, then F A C.
    TArray<noteinfo> crowded;
    AddArpeggio(crowded, 0, 512, {60, 64, 67});
    AddArpeggio(crowded, 512, 512, {65, 69, 72});
    auto chords = Detect(crowded, 0, 0, Signature(4, 4), 1);
    ASSERT_EQ(1u, chords.size()) << Describe(chords);
    EXPECT_EQ("Major 9th", chords[0].name); // F A C E G
    EXPECT_EQ(5, chords[0].root);
    chords = Detect(crowded, 0, 0, Signature(4, 4), 5);
    ASSERT_EQ(2u, chords.size()) << Describe(chords);
    EXPECT_EQ("Major", chords[0].name);
    EXPECT_EQ(0, chords[0].root);
    EXPECT_EQ(512, chords[0].length);
    EXPECT_EQ(5, chords[1].root);
    EXPECT_EQ(512, chords[1].position);
    EXPECT_EQ(512, chords[1].length);
    // Beat by beat needs a numerator of 2 or more.
    chords = Detect(crowded, 0, 0, Signature(1, 4), 5);
    EXPECT_EQ(2u, chords.size()) << Describe(chords);

    // Two classes: a power chord with 0x08, turned into a triad by the totals
    // with 0x10.
    TArray<noteinfo> fifth;
    AddArpeggio(fifth, 0, 1024, {48, 55});
    long long totals[12];
    struct Row
    {
        chord_detection_options options;
        std::vector<int> present;
        const char* name;
    };
    const Row rows[] = {
        {0x08, {0, 4, 7}, "5th"},  {0x10, {0, 4, 7}, "Major"}, {0x10, {0, 3, 7}, "Minor"},
        {0x10, {0, 7}, "5th"},     {0x10, {}, "5th"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.options) + " " + row.name);
        long long* given = nullptr;
        if (!row.present.empty())
        {
            for (long long& t : totals)
                t = 0;
            for (int pc : row.present)
                totals[pc] = 5;
            given = totals;
        }
        chords = Detect(fifth, 0, 0, Signature(4, 4), row.options, given);
        ASSERT_EQ(1u, chords.size());
        EXPECT_EQ(row.name, chords[0].name);
        EXPECT_EQ(0, chords[0].root);
    }
}

TEST_F(ChordDetectionTest, UnrecognisedBarsAreAbsorbedJoinedOrNamedLast)
{
    struct Row
    {
        const char* label;
        std::vector<std::vector<int>> bars; // pitches per 4/4 bar
        std::vector<Detected> expected;
    };
    const Row rows[] = {
        {"empty bar absorbed backwards",
         {{60, 64, 67}, {}, {65, 69, 72}},
         {{"Major", 0, 0, 2048}, {"Major", 5, 2048, 1024}}},
        {"empty first bar absorbed forwards", {{}, {60, 64, 67}}, {{"Major", 0, 0, 2048}}},
        {"two thin bars joined", {{60, 64}, {67, 72}}, {{"Major", 0, 0, 2048}}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        TArray<noteinfo> notes;
        for (size_t b = 0; b < row.bars.size(); b++)
        {
            int offset = 0;
            for (int pitch : row.bars[b])
            {
                notes.AddItem(noteinfo{int(b) * 1024 + offset, int(b) * 1024 + 1023, pitch});
                offset += 20;
            }
        }
        const auto chords = Detect(notes, 0, 0, Signature(4, 4), 1);
        ASSERT_EQ(row.expected.size(), chords.size()) << Describe(chords);
        for (size_t i = 0; i < chords.size(); i++)
        {
            EXPECT_EQ(row.expected[i].name, chords[i].name) << i;
            EXPECT_EQ(row.expected[i].root, chords[i].root) << i;
            EXPECT_EQ(row.expected[i].position, chords[i].position) << i;
            EXPECT_EQ(row.expected[i].length, chords[i].length) << i;
        }
    }
    // A thin bar alone: the simplest chord holding its classes, on its bass.
    TArray<noteinfo> notes;
    AddArpeggio(notes, 0, 1024, {57, 64});
    const auto chords = Detect(notes, 0, 0, Signature(4, 4), 1);
    BasicChord expected;
    ASSERT_EQ(0, DB()->FindSimplestChordByMaskIncludingNotes(0x004 | 0x080, 57, &expected));
    ASSERT_EQ(1u, chords.size());
    EXPECT_EQ(expected.name.String(), chords[0].name);
    EXPECT_EQ(expected.root, chords[0].root);
}

TEST_F(ChordDetectionTest, RangeAndSignatureShapeTheSections)
{
    // Numerator 1: equal beats merge while the bars are built.
    TArray<noteinfo> held;
    AddArpeggio(held, 0, 768, {60, 64, 67});
    auto chords = Detect(held, 0, 0, Signature(1, 4), 1);
    ASSERT_EQ(1u, chords.size()) << Describe(chords);
    EXPECT_EQ(768, chords[0].length);

    // Invalid signatures cut 256-tick sections.
    TArray<noteinfo> changing;
    AddArpeggio(changing, 0, 256, {60, 64, 67});
    AddArpeggio(changing, 256, 256, {65, 69, 72});
    for (Signature signature : {Signature(0, 4), Signature(4, 3), Signature(255, 255)})
    {
        SCOPED_TRACE(signature.numerator * 1000 + signature.denominator);
        chords = Detect(changing, 0, 0, signature, 1);
        ASSERT_EQ(2u, chords.size()) << Describe(chords);
        EXPECT_EQ(256, chords[0].length);
        EXPECT_EQ(5, chords[1].root);
        EXPECT_EQ(256, chords[1].length);
    }

    // An end of 0 runs to the bar line after the greatest note end; a
    // positive end stops earlier.
    TArray<noteinfo> two;
    AddArpeggio(two, 0, 1024, {60, 64, 67});
    AddArpeggio(two, 1024, 500, {65, 69, 72});
    chords = Detect(two, 0, 0, Signature(4, 4), 1);
    ASSERT_EQ(2u, chords.size()) << Describe(chords);
    EXPECT_EQ(2048, chords[1].position + chords[1].length);
    chords = Detect(two, 0, 1024, Signature(4, 4), 1);
    ASSERT_EQ(1u, chords.size()) << Describe(chords);
    EXPECT_EQ(1024, chords[0].length);

    // No notes: one bar from the start tick, named by the last resort.
    TArray<noteinfo> none;
    chords = Detect(none, 512, 0, Signature(3, 4), 1);
    BasicChord simplest;
    ASSERT_EQ(0, DB()->FindSimplestChordByMaskIncludingNotes(0, -1, &simplest));
    ASSERT_EQ(1u, chords.size());
    EXPECT_EQ(512, chords[0].position);
    EXPECT_EQ(768, chords[0].length);
    EXPECT_EQ(simplest.name.String(), chords[0].name);

    // What the list held stays in front.
    TObjectList<BasicChord*> result;
    result.AddItem(new BasicChord());
    BasicChord::DetectChords(two, 0, 0, result, Signature(4, 4), 1, nullptr);
    EXPECT_EQ(3, result.CountItems());
}

// One note ending near 2^31: at most 65,536 bars, and the absorbing passes,
// which take one more bar into the first chord each time, end in one chord
// without walking every bar on every pass.
TEST_F(ChordDetectionTest, NoteNearTheEndOfTimeMakesAtMost65536Bars)
{
    TArray<noteinfo> far = Notes({{0, INT_MAX - 5, 60}, {0, 1023, 64}, {20, 1023, 67}});
    auto chords = Detect(far, 0, 0, Signature(4, 4), 1);
    ASSERT_EQ(1u, chords.size()) << Describe(chords);
    EXPECT_EQ("Major", chords[0].name);
    EXPECT_EQ(0, chords[0].root);
    EXPECT_EQ(kMaxDetectionBars * 1024, chords[0].length);
    ExpectJoined(chords, 0);
}

TEST_F(ChordDetectionTest, BadInputEndsBounded)
{
    std::vector<Detected> chords;

    // Pitches outside 0..127 are skipped rather than indexing a negative class.
    TArray<noteinfo> odd = Notes({{0, 1023, -13}, {0, 1023, 200}, {0, 1023, INT_MIN}});
    chords = Detect(odd, 0, 0, Signature(4, 4), 0xFFFFFFFF);
    EXPECT_EQ(1u, chords.size());

    // Reversed, negative and huge ticks, every option bit, zero totals.
    long long zeros[12] = {};
    TArray<noteinfo> wild = Notes({{INT_MIN, INT_MIN + 5, 60},
                                   {500, 100, 64},
                                   {INT_MAX, INT_MIN, 67},
                                   {-3000, -1, 71},
                                   {-2980, -1, 62},
                                   {-2960, -1, 65}});
    for (chord_detection_options options : {0u, 5u, 0xFFFFFFFFu})
    {
        chords = Detect(wild, -4096, 0, Signature(4, 4), options, zeros);
        EXPECT_GE(chords.size(), 1u);
        TObjectList<BasicChord*> result;
        BasicChord::DetectChordsInChordsOnlyMIDI(wild, -4096, 0, result, zeros);
    }

    // One pitch struck 10,000 times together.
    TArray<noteinfo> same;
    for (int i = 0; i < 10000; i++)
        same.AddItem(noteinfo{0, 255, 60});
    chords = Detect(same, 0, 0, Signature(4, 4), 5);
    ASSERT_EQ(1u, chords.size());
    EXPECT_EQ(0, chords[0].root);
}

} // namespace

namespace
{

// Every field of a chord but its address.
std::string Contents(BasicChord* chord)
{
    const std::string dump = chord->Dump().String();
    const size_t at = dump.find(')');
    return at == std::string::npos ? dump : dump.substr(at + 1);
}

} // namespace

// The run form holds the same chords as the bar-by-bar list: each run,
// split into its repeat of equal parts, gives the list's chords in order,
// every field alike; runs of a far note or a held chord are a few entries.
TEST_F(ChordDetectionTest, RunsSplitIntoTheChordsOfTheBarByBarList)
{
    struct Case
    {
        const char* label;
        std::vector<N> notes;
        int start;
        int most; // runs at most
    };
    const Case cases[] = {
        {"note at 0 and one far on", {{0, 255, 60}, {INT_MAX - 300, INT_MAX - 45, 62}}, 0, 4},
        {"two notes far apart", {{0, 255, 60}, {500000, 500255, 64}}, 0, 8},
        {"triad held long",
         {{0, 300 * 1024 - 1, 60}, {20, 300 * 1024 - 1, 64}, {40, 300 * 1024 - 1, 67}},
         0,
         4},
        {"thin bars and gaps",
         {{0, 1023, 60}, {20, 1023, 64}, {3072, 4095, 67}, {3092, 4095, 72}, {9216, 11263, 57}},
         0,
         64},
        {"changing triads with a rest",
         {{0, 1023, 60},
          {20, 1023, 64},
          {40, 1023, 67},
          {1024, 2047, 65},
          {1044, 2047, 69},
          {1064, 2047, 72},
          {5120, 6143, 67},
          {5140, 6143, 71},
          {5160, 6143, 74}},
         -2048,
         64},
        {"negative and reversed ticks",
         {{-3000, -1, 71}, {-2980, -1, 62}, {500, 100, 64}, {4000, 9000, 67}},
         -4096,
         64},
    };
    long long totals[12] = {5, 0, 3, 0, 7, 1, 0, 9, 0, 2, 4, 0};
    for (const Case& c : cases)
    {
        TArray<noteinfo> notes;
        for (const N& n : c.notes)
            notes.AddItem(noteinfo{n.start, n.end, n.note});
        for (Signature signature : {Signature(4, 4), Signature(3, 4), Signature(1, 4)})
        {
            for (chord_detection_options options : {1u, 5u, 0x08u, 0x15u})
            {
                SCOPED_TRACE(std::string(c.label) + " " + std::to_string(signature.numerator) +
                             " options " + std::to_string(options));
                TObjectList<BasicChord*> bars;
                BasicChord::DetectChords(notes, c.start, 0, bars, signature, options, totals);
                TObjectList<BasicChord*> runs;
                TArray<int32_t> repeats;
                DetectChordRuns(notes, c.start, 0, runs, repeats, signature, options, totals);
                ASSERT_EQ(runs.CountItems(), repeats.CountItems());
                EXPECT_LE(runs.CountItems(), c.most);
                int next = 0;
                for (int i = 0; i < runs.CountItems(); i++)
                {
                    const int32_t repeat = ChordRunRepeat(repeats, i);
                    ASSERT_GE(repeat, 1);
                    BasicChord part(*runs.ItemAt(i));
                    part.length = ChordRunPartLength(*runs.ItemAt(i), repeat);
                    for (int32_t k = 0; k < repeat; k++, next++)
                    {
                        ASSERT_LT(next, bars.CountItems());
                        part.position = runs.ItemAt(i)->position + k * part.length;
                        ASSERT_EQ(Contents(bars.ItemAt(next)), Contents(&part)) << "chord " << next;
                    }
                }
                EXPECT_EQ(next, bars.CountItems());
            }
        }
    }
}

// The note-list cores of the Subdivision, Probabilistic and Modern Random
// rhythm generators (the rhythms of new melodies): their fixed cases, and
// the rhythms fixed seeds give, checked against an independent Python
// reference.
#include "ModernRandomRhythm.h"
#include "NoteList.h"
#include "NoteListSupport.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "ProbabilisticRhythm.h"
#include "SubdivisionRhythm.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{

using cantivo_test::RunPython;

constexpr const char* kReference = "BaseClasses/Generators/data/rhythm_cores_ref.py";

// A generator set up as the melody generator sets it up, its random row
// holding the given seed.
struct Generator
{
    Generator(void (*init)(PhraseDef*), int randomRow, uint64_t s0, uint64_t s1)
    {
        init(&def);
        c = def.controller;
        c->rows.ItemAt(randomRow).rnd = rnd_context{s0, s1};
    }
    PhraseDef def;
    PhraseController* c = nullptr;
};

std::string Describe(const NoteList& list)
{
    std::string out;
    for (const BasicNote& n : list.notes)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &n.velocity, sizeof bits);
        char line[64];
        std::snprintf(line, sizeof line, "%d %d %08x %d\n", n.position, n.length, bits, n.id);
        out += line;
    }
    return out;
}

// Notes start at 0, follow each other without gaps and fill the length.
void ExpectTiling(const NoteList& list, int length)
{
    int position = 0;
    for (const BasicNote& n : list.notes)
    {
        EXPECT_EQ(n.position, position);
        EXPECT_GT(n.length, 0);
        position += n.length;
    }
    EXPECT_EQ(position, length);
}

std::vector<int> Positions(const NoteList& list)
{
    std::vector<int> out;
    for (const BasicNote& n : list.notes)
        out.push_back(n.position);
    return out;
}

NoteList RunSubdivision(Generator& g, int length, int mode, int cuts)
{
    g.c->SetValue("mode", static_cast<float>(mode));
    g.c->SetValue("numsub", static_cast<float>(cuts));
    NoteList list(length);
    subdivision_generator_function(g.c, list);
    return list;
}

TEST(SubdivisionCore, CasesOfTheCutRule)
{
    struct Case
    {
        int length;
        int mode;
        int cuts;
        int notes; // -1: any count, only the tiling is checked
    };
    // 1024 in three successive cuts is always four notes; 96 cuts once into
    // 48s, 40 into 20s (the first cut skips the eligibility test), and then
    // nothing is eligible; no cuts or an unknown mode give one note; 300
    // cuts act as 256.
    const Case cases[] = {
        {1024, 2, 3, 4}, {96, 0, 5, 2},   {96, 1, 5, 2},    {96, 2, 5, 2},   {40, 0, 3, 2},
        {40, 2, 3, 2},   {1024, 0, 0, 1}, {1024, 1, -3, 1}, {1024, 7, 5, 1}, {65536, 1, 300, 257},
    };
    for (const Case& c : cases)
    {
        for (uint64_t seed = 1; seed <= 5; seed++)
        {
            SCOPED_TRACE(testing::Message() << c.length << " mode " << c.mode << " cuts " << c.cuts
                                            << " seed " << seed);
            Generator g(InitializeSubdivisionGenerator, 1, seed * 0x9E3779B97F4A7C15ull, seed);
            const NoteList list = RunSubdivision(g, c.length, c.mode, c.cuts);
            EXPECT_EQ(list.CountNotes(), c.notes);
            ExpectTiling(list, c.length);
            EXPECT_EQ(list.length, c.length);
            for (int i = 0; i < list.CountNotes(); i++)
                EXPECT_EQ(list.notes.ItemAt(i).id, i + 1);
        }
    }
}

TEST(SubdivisionCore, ThreeBeatsSplitUnevenlyAndShortIntervalsStayWhole)
{
    bool sawShortFirst = false;
    bool sawLongFirst = false;
    for (uint64_t seed = 1; seed <= 16; seed++)
    {
        Generator g(InitializeSubdivisionGenerator, 1, seed * 0x2545F4914F6CDD1Dull, seed);
        const NoteList list = RunSubdivision(g, 768, 0, 1);
        ASSERT_EQ(list.CountNotes(), 2);
        const int first = list.notes.ItemAt(0).length;
        EXPECT_TRUE(first == 256 || first == 512) << first;
        sawShortFirst |= first == 256;
        sawLongFirst |= first == 512;

        // Many cuts of a bar: no interval below 32 ticks can appear, since
        // only intervals of 64 or more are cut.
        const NoteList many = RunSubdivision(g, 1024, static_cast<int>(seed % 3), 32);
        ExpectTiling(many, 1024);
        for (const BasicNote& n : many.notes)
            EXPECT_GE(n.length, 32);
    }
    EXPECT_TRUE(sawShortFirst && sawLongFirst);
}

TEST(SubdivisionCore, LengthZeroKeepsTheListAndSeedRepeats)
{
    Generator g(InitializeSubdivisionGenerator, 1, 0, 0);
    NoteList list(0);
    BasicNote kept;
    kept.position = 5;
    list.notes.Add(kept);
    subdivision_generator_function(g.c, list);
    ASSERT_EQ(list.CountNotes(), 1);
    EXPECT_EQ(list.notes.ItemAt(0).position, 5);

    // A row never seeded is seeded once and keeps that seed; the same seed
    // gives the same rhythm on every call.
    list.length = 4096;
    subdivision_generator_function(g.c, list);
    const rnd_context seeded = g.c->rows.ItemAt(1).rnd;
    EXPECT_NE(seeded.s0, 0u);
    const std::string first = Describe(list);
    subdivision_generator_function(g.c, list);
    EXPECT_EQ(Describe(list), first);
    EXPECT_EQ(g.c->rows.ItemAt(1).rnd.s0, seeded.s0);
    EXPECT_EQ(g.c->rows.ItemAt(1).rnd.s1, seeded.s1);
}

TEST(ProbabilisticCore, BarOfEighthsAndItsLimits)
{
    for (uint64_t seed = 1; seed <= 8; seed++)
    {
        SCOPED_TRACE(seed);
        Generator g(InitializeProbabilisticRhythmGenerator, 2, seed * 0x9E3779B97F4A7C15ull, seed);
        NoteList list(1024);
        probabilistic_generator_function(g.c, list, 4, 3, 1, 0.65f, 2);
        ASSERT_EQ(list.CountNotes(), 3);
        EXPECT_EQ(list.notes.ItemAt(0).position, 0);
        EXPECT_EQ(list.notes.ItemAt(0).velocity, -1.0f);
        EXPECT_EQ(list.notes.ItemAt(0).id, 1);
        int end = 0;
        for (const BasicNote& n : list.notes)
        {
            EXPECT_EQ(n.position % 128, 0);
            EXPECT_EQ(n.position, end); // legato
            EXPECT_TRUE(n.velocity == -1.0f || n.velocity == -2.0f);
            end = n.position + n.length;
        }
        EXPECT_EQ(end, 1024);

        // More notes than slots: every slot with a positive weight once.
        NoteList full(1024);
        probabilistic_generator_function(g.c, full, 4, 50, 1, 0.5f, 1);
        EXPECT_LE(full.CountNotes(), 8);
        EXPECT_GE(full.CountNotes(), 7);
        for (int i = 1; i < full.CountNotes(); i++)
            EXPECT_LT(full.notes.ItemAt(i - 1).position, full.notes.ItemAt(i).position);

        // Length 0 touches nothing.
        NoteList empty(0);
        empty.notes.Add(BasicNote());
        probabilistic_generator_function(g.c, empty, 4, 3, 1, 0.65f, 2);
        EXPECT_EQ(empty.CountNotes(), 1);
    }
}

TEST(ProbabilisticCore, ExpectednessAboveTheBoundActsAsTheBound)
{
    Generator a(InitializeProbabilisticRhythmGenerator, 2, 77, 88);
    Generator b(InitializeProbabilisticRhythmGenerator, 2, 77, 88);
    NoteList one(4096);
    NoteList two(4096);
    probabilistic_generator_function(a.c, one, 4, 9, 1, 1.0f, 3);
    probabilistic_generator_function(b.c, two, 4, 9, 1, 0.96f, 3);
    EXPECT_EQ(Describe(one), Describe(two));
}

TEST(ModernRandomCore, EvenSpreadAndTooFewRests)
{
    // 4 sixteenths in a bar without shuffles: note and three rests, four
    // times, whatever the seed (no rest is left over, so nothing is drawn).
    for (uint64_t seed = 1; seed <= 4; seed++)
    {
        Generator g(InitializeModernRandomRhythmGenerator, 0, seed, seed * 3);
        NoteList list(1024);
        modern_random_rhythm_generator_function(g.c, list, 4, 0.0f, 1, 1, 0);
        EXPECT_EQ(Positions(list), (std::vector<int>{0, 256, 512, 768}));
        for (const BasicNote& n : list.notes)
            EXPECT_EQ(n.length, 64);
        EXPECT_EQ(list.notes.ItemAt(1).id, 5);

        // Ten eighths want 20 cells of 16: with fewer rests than notes the
        // pattern is the notes alone, and output ends at the length.
        NoteList eighths(1024);
        modern_random_rhythm_generator_function(g.c, eighths, 10, 0.0f, 1, 0, 0);
        EXPECT_EQ(Positions(eighths), (std::vector<int>{0, 128, 256, 384, 512, 640, 768, 896}));
        for (const BasicNote& n : eighths.notes)
            EXPECT_EQ(n.length, 96);
    }
}

TEST(ModernRandomCore, CountsFromDensityAndEdges)
{
    Generator g(InitializeModernRandomRhythmGenerator, 0, 5, 6);
    // noteCount 0 is one note; a negative count takes 16 x 0.75 = 12 from
    // density 0.5 and wide (a 3-bar list holds 48 cells, room for all).
    NoteList one(1024);
    modern_random_rhythm_generator_function(g.c, one, 0, 0.0f, 0, 1, 0);
    EXPECT_EQ(Positions(one), (std::vector<int>{0}));
    NoteList twelve(3072);
    modern_random_rhythm_generator_function(g.c, twelve, -1, 0.5f, 1, 1, 2);
    EXPECT_EQ(twelve.CountNotes(), 12);
    for (const BasicNote& n : twelve.notes)
    {
        EXPECT_EQ(n.position % 64, 0);
        EXPECT_LT(n.position, 3072);
    }
    NoteList zero(0);
    zero.notes.Add(BasicNote());
    modern_random_rhythm_generator_function(g.c, zero, 4, 0.0f, 1, 1, 2);
    EXPECT_EQ(zero.CountNotes(), 1);
}

TEST(ModernRandomPattern, SingleRestShufflesChangeNothing)
{
    // One sixteenth and one rest: the rotation draws once, and each shuffle
    // finds no pair of rests two cells apart, so it examines 200 pairs,
    // draws one more and leaves the pattern alone.
    rnd_context ctx{0x1234, 0x5678};
    TArray<int8_t> pattern;
    modern_random_pattern(2, 1, kCellSixteenth, 2, &ctx, pattern);
    ASSERT_EQ(pattern.CountItems(), 2);
    EXPECT_NE(pattern.ItemAt(0), pattern.ItemAt(1));
    rnd_context expected{0x1234, 0x5678};
    for (int i = 0; i < 1 + 2 * 2 * 201; i++)
        expected.GetFloat();
    EXPECT_EQ(ctx.s0, expected.s0);
    EXPECT_EQ(ctx.s1, expected.s1);
}

// Pinned patterns (cells and the generator state after them) where many
// rests are left over after the even spread: long patterns with many runs
// of equal and of different lengths, both cell values, a leading rest or
// not, every shuffle count.
TEST(ModernRandomPattern, LongPatternsGolden)
{
    struct Case
    {
        int cells;
        int notes;
        int8_t value;
        int shuffles;
        uint64_t seed;
        uint64_t digest;
    };
    const Case cases[] = {
        {64, 20, kCellSixteenth, 2, 1, 0xa92c88fc7e7fb5e4ull},
        {64, 13, kCellEighth, 0, 2, 0x95c27fcd076f829eull},
        {256, 80, kCellSixteenth, 3, 3, 0x910fe689342df0aeull},
        {256, 90, kCellEighth, 1, 4, 0xb75598c8e8498e4ull},
        {1024, 300, kCellSixteenth, 2, 5, 0x77cba1a528900432ull},
        {1024, 333, kCellSixteenth, 0, 6, 0x5adc83fe0c79855bull},
        {1000, 199, kCellEighth, 2, 7, 0x1af8c0fb3b629fd1ull},
        {3200, 1000, kCellSixteenth, 2, 8, 0x9b8fec1123acb761ull},
        {4099, 2049, kCellSixteenth, 1, 9, 0xa388af09c4c5c777ull},
        {777, 11, kCellSixteenth, 3, 10, 0x6155e5ca0c683231ull},
        // Almost one rest left per note, all placed by weight: long searches
        // over sums that pass many binades.
        {3999, 1000, kCellSixteenth, 0, 11, 0xf2088704cf357bdull},
        {11999, 3000, kCellSixteenth, 2, 12, 0x67242d97fa27d640ull},
        {2999, 500, kCellEighth, 1, 13, 0x8086384eba2dd719ull},
        // Four thousand runs of two, one rest for every fifth: a deep tree
        // whose kept starts are dropped and formed again rest after rest.
        {12800, 4000, kCellSixteenth, 2, 14, 0x21570f060b568f92ull},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.cells);
        rnd_context ctx{0x9E3779B97F4A7C15ull * k.seed, 0xBF58476D1CE4E5B9ull + k.seed};
        TArray<int8_t> pattern;
        modern_random_pattern(k.cells, k.notes, k.value, k.shuffles, &ctx, pattern);
        uint64_t digest =
            cantivo_test::DigestBytes(pattern.Items(), static_cast<size_t>(pattern.CountItems()));
        digest = cantivo_test::DigestBytes(&ctx.s0, sizeof(ctx.s0), digest);
        digest = cantivo_test::DigestBytes(&ctx.s1, sizeof(ctx.s1), digest);
        EXPECT_EQ(digest, k.digest) << std::hex << "0x" << digest;
    }
}

// The stored seed does not advance: the same seed gives the same rhythm.
void ExpectSeed(const Generator& g, int row, const uint64_t (&seed)[2])
{
    EXPECT_EQ(g.c->rows.ItemAt(row).rnd.s0, seed[0]);
    EXPECT_EQ(g.c->rows.ItemAt(row).rnd.s1, seed[1]);
}

// Rhythms of fixed seeds against the Python reference written from the
// generators' descriptions.
TEST(RhythmCoresReference, FixedSeedsGiveTheReferenceRhythms)
{
    struct Case
    {
        const char* op;
        std::vector<int> args; // after the seed
        float expectedness;    // probabilistic only
    };
    const Case cases[] = {
        {"subdivision", {1024, 0, 6}, 0},
        {"subdivision", {1024, 1, 6}, 0},
        {"subdivision", {1024, 2, 6}, 0},
        {"subdivision", {3072, 0, 12}, 0},
        {"subdivision", {768, 2, 5}, 0},
        {"subdivision", {4096, 1, 31}, 0},
        {"subdivision", {1000, 0, 9}, 0},
        {"probabilistic", {1024, 4, 3, 1, 0, 2}, 0.65f},
        {"probabilistic", {4096, 4, 12, 0, 0, 3}, 0.3f},
        {"probabilistic", {3072, 3, 7, 2, 0, 4}, 0.9f},
        {"probabilistic", {2048, 5, 40, 1, 0, 1}, 1.0f},
        {"modern", {1024, 5, 0, 0, 1, 2}, 0},
        {"modern", {2048, 7, 0, 0, 0, 3}, 0},
        {"modern", {4096, -1, 0, 1, 1, 2}, 0},
        {"modern", {1024, 3, 0, 0, 0, 1}, 0},
        {"modern", {2048, 6, 0, 0, 1, 0}, 0},
    };
    // Well-mixed words: small ones make the first draws tiny.
    const uint64_t seeds[][2] = {{0x1234567890ABCDEFull, 0xFEDCBA0987654321ull},
                                 {0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull},
                                 {0x94D049BB133111EBull, 0x2545F4914F6CDD1Dull},
                                 {7, 0xFFFFFFFFull}};
    // One reference run for every job: jobs separated by "--", each job's
    // rhythm ended by a line "==".
    std::vector<std::string> all;
    std::vector<std::string> labels;
    std::vector<std::string> ours;
    for (const Case& c : cases)
    {
        for (const auto& seed : seeds)
        {
            std::vector<std::string> args = {c.op, std::to_string(seed[0]),
                                             std::to_string(seed[1])};
            for (int v : c.args)
                args.push_back(std::to_string(v));
            NoteList list(c.args[0]);
            const std::string op = c.op;
            if (op == "subdivision")
            {
                Generator g(InitializeSubdivisionGenerator, 1, seed[0], seed[1]);
                list = RunSubdivision(g, c.args[0], c.args[1], c.args[2]);
                ExpectSeed(g, 1, seed);
            }
            else if (op == "probabilistic")
            {
                // LENGTH BEATS COUNT DIVISION EXPECTEDNESS STRESSMODE
                args[7] = std::to_string(c.expectedness);
                Generator g(InitializeProbabilisticRhythmGenerator, 2, seed[0], seed[1]);
                probabilistic_generator_function(g.c, list, c.args[1], c.args[2], c.args[3],
                                                 c.expectedness, c.args[5]);
                ExpectSeed(g, 2, seed);
            }
            else
            {
                // LENGTH COUNT DENSITY WIDE SIXTEENTHS SHUFFLES; density 0.5
                args[5] = "0.5";
                Generator g(InitializeModernRandomRhythmGenerator, 0, seed[0], seed[1]);
                modern_random_rhythm_generator_function(g.c, list, c.args[1], 0.5f, c.args[3],
                                                        c.args[4], c.args[5]);
                ExpectSeed(g, 0, seed);
            }
            labels.push_back(std::string(c.op) + " seed " + std::to_string(seed[0]) + " " +
                             std::to_string(seed[1]) + " length " + std::to_string(c.args[0]));
            ours.push_back(Describe(list));
            all.insert(all.end(), args.begin(), args.end());
            all.push_back("--");
        }
    }
    const auto expected = RunPython(kReference, all);
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    std::vector<std::string> theirs(1);
    for (size_t at = 0; at < expected.output.size();)
    {
        const size_t end = expected.output.find('\n', at);
        const std::string line = expected.output.substr(at, end - at);
        at = end == std::string::npos ? expected.output.size() : end + 1;
        if (line == "==")
            theirs.emplace_back();
        else
            theirs.back() += line + "\n";
    }
    theirs.pop_back();
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); i++)
    {
        SCOPED_TRACE(labels[i]);
        EXPECT_FALSE(theirs[i].empty());
        EXPECT_EQ(ours[i], theirs[i]);
    }
}

} // namespace

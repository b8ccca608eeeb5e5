// "Euclidean Rhythm": its rows, the cycles of Bjorklund's order, the grids
// of every division, mirror and offset, and hostile row values.
#include "EuclideanRhythm.h"
#include "RhythmPhraseFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using rhythm_fixture::Phrase;
using rhythm_fixture::Starts;

constexpr int kSteps = 0;
constexpr int kDensity = 1;
constexpr int kOffset = 2;
constexpr int kMirror = 3;
constexpr int kDivision = 4;

// The cycle as 1 (note) and 0 (rest).
std::string Cycle(int steps, int pulses)
{
    EuclideanBitmap b;
    b.compute_bitmap(steps, pulses);
    std::string s;
    for (int i = 0; i < b.length; i++)
        s += b.cycle[i] == EuclideanBitmap::kNote ? '1' : '0';
    return s;
}

TEST(EuclideanRhythm, SetUpRows)
{
    PhraseDef def;
    InitializeEuclideanRhythmGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Euclidean Rhythm");
    EXPECT_EQ(c->flags, 0u);
    EXPECT_EQ(c->work, &euclidean_rhythm_generator_function);
    constexpr uint64_t kSlider = 0x100000001ull;
    constexpr uint64_t kMenu = 0x3900000001ull;
    rhythm_fixture::ExpectRows(c, {{"steps", "Steps", 0, 1, 32, 16, kSlider},
                                   {"density", "Note Count", 0, 1, 32, 10, kSlider},
                                   {"offset", "Offset", 0, 0, 32, 0, kSlider},
                                   {"mirror", "Mirror|Off|On", 15, 0, 1, 0, kMenu},
                                   {"division", "Division|1/4|1/8|1/16|1/4T|1/8T|1/16T", 15, 0,
                                    6, 1, kMenu}});
    EXPECT_STREQ(c->rows.ItemAt(0).format.String(), "%.0f");
    EXPECT_STREQ(c->rows.ItemAt(1).high_text.String(), "32");
    EXPECT_STREQ(c->rows.ItemAt(2).low_text.String(), "0");
}

TEST(EuclideanRhythm, BjorklundCycles)
{
    struct Case
    {
        int pulses, steps;
        const char* cycle;
    };
    const Case cases[] = {
        {3, 8, "01001001"},          {5, 8, "10110110"},  {10, 16, "1011011010110110"},
        {4, 16, "0001000100010001"}, {5, 12, "010100101001"}, {1, 5, "00001"},
        {4, 4, "1111"},              {1, 1, "1"},
        // Out of range: pulses held to 1..steps, steps to 1..128.
        {40, 8, "11111111"},         {0, 4, "0001"},      {3, 0, "1"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Cycle(k.steps, k.pulses), k.cycle) << k.pulses << " in " << k.steps;
    EXPECT_EQ(Cycle(500, 1).size(), 128u);
    EXPECT_EQ(Cycle(128, 77).size(), 128u);
}

TEST(EuclideanRhythm, GridsMirrorAndOffset)
{
    Phrase p(InitializeEuclideanRhythmGenerator, 1024);
    // Defaults: 10 in 16 on 8ths, the second bar going on with the cycle.
    EXPECT_EQ(Starts((p.Run(1024), p.Rhythm())), (std::vector<int>{0, 256, 384, 640, 768}));
    for (const PhraseNoteEvent& n : p.Rhythm().events)
    {
        EXPECT_EQ(n.length, 128);
        EXPECT_EQ(n.noteValue, 60);
        EXPECT_EQ(n.velocityLevel, -1);
        EXPECT_EQ(n.expression, 1.0f);
        EXPECT_EQ(n.flags, 0x4010u);
    }
    p.Run(2048);
    EXPECT_EQ(Starts(p.Rhythm()), (std::vector<int>{0, 256, 384, 640, 768, 1024, 1280, 1408,
                                                    1664, 1792}));

    struct Case
    {
        int steps, pulses, offset, mirror, division, length;
        std::vector<int> starts;
    };
    const std::vector<Case> cases = {
        // 3 in 8 = 01001001; mirrored 10010010.
        {8, 3, 0, 0, 1, 1024, {128, 512, 896}},
        {8, 3, 0, 1, 1, 1024, {0, 384, 768}},
        // Offset 3 starts at the fourth entry (0 1 0 0 1 ...); 8 or more at
        // the first, and a negative one too.
        {8, 3, 3, 0, 1, 1024, {128, 512, 768}},
        {8, 3, 8, 0, 1, 1024, {128, 512, 896}},
        {8, 3, -4, 0, 1, 1024, {128, 512, 896}},
        // A note on every step of each grid, triplets kept on the beat.
        {1, 1, 0, 0, 0, 1024, {0, 256, 512, 768}},
        {1, 1, 0, 0, 2, 256, {0, 64, 128, 192}},
        {1, 1, 0, 0, 3, 512, {0, 170, 341}},
        {1, 1, 0, 0, 4, 512, {0, 85, 170, 256, 341, 426}},
        {1, 1, 0, 0, 5, 257, {0, 42, 85, 128, 170, 212, 256}},
        // Division 6 has no menu entry: held to 1/16T.
        {1, 1, 0, 0, 6, 257, {0, 42, 85, 128, 170, 212, 256}},
        // Note count above the steps: every step; a fraction of the steps.
        {4, 9, 0, 0, 0, 1024, {0, 256, 512, 768}},
        {4, 0, 0, 0, 0, 1024, {768}},
        {0, 0, 0, 0, 1, 0, {}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.pulses << " in " << k.steps << " offset " << k.offset
                                        << " mirror " << k.mirror << " division " << k.division);
        Phrase q(InitializeEuclideanRhythmGenerator, k.length);
        q.Set(kSteps, static_cast<float>(k.steps));
        q.Set(kDensity, static_cast<float>(k.pulses));
        q.Set(kOffset, static_cast<float>(k.offset));
        q.Set(kMirror, static_cast<float>(k.mirror));
        q.Set(kDivision, static_cast<float>(k.division));
        if (k.length == 0)
            q.LengthFromList(0);
        q.Run();
        EXPECT_EQ(Starts(q.Rhythm()), k.starts);
    }

    // A fractional note count is a share of the steps: 0.5 of 8 is 4.
    Phrase f(InitializeEuclideanRhythmGenerator, 1024);
    f.Set(kSteps, 8);
    f.Set(kDensity, 0.5f);
    EXPECT_EQ(Starts((f.Run(1024), f.Rhythm())), (std::vector<int>{128, 384, 640, 896}));
}

TEST(EuclideanRhythm, EnvelopeAtInstanceStartAndBadRows)
{
    // Rows are read through their envelopes at the instance's position.
    Phrase p(InitializeEuclideanRhythmGenerator, 1024);
    phrase_control& row = p.c->rows.ItemAt(kDensity);
    row.flags &= ~ROW_CONSTANT;
    row.envelope.Clear();
    p.c->AddControlPoint(kDensity, 0, 16.0f);
    p.Run();
    EXPECT_EQ(p.Rhythm().CountEvents(), 8);

    rhythm_fixture::ThroughBadValues(InitializeEuclideanRhythmGenerator, 4096,
                                     [](const PhraseNoteList& list)
                                     { EXPECT_LE(list.CountEvents(), 4096 / 42 + 1); });
}

} // namespace

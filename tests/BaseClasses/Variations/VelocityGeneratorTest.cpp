// "Velocity Generator": its rows, the waveforms and curvature, the levels
// it writes on a phrase and the factors on a track range, the one-time
// redraw of its curve row, and row values no slider holds.
#include "VelocityGenerator.h"
#include "PhraseController.h"
#include "PhraseInstance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

struct Generator
{
    Generator() { InitVelocityGenerator(&c); }
    void Set(int row, float v) { c.rows.ItemAt(row).value = v; }
    // Levels of notes at the given beats of a phrase of length ticks.
    std::vector<int> Levels(const std::vector<float>& beats, int length = 4096)
    {
        PhraseInstance inst(nullptr);
        inst.length = length;
        inst.renderedNotes.MakeEmpty(length);
        for (float b : beats)
            inst.renderedNotes.AddEvent(PhraseNoteEvent(static_cast<int>(b * 256), 16, 60, -1));
        c.work(&c, &inst, nullptr);
        std::vector<int> out;
        for (const PhraseNoteEvent& n : inst.renderedNotes.events)
        {
            EXPECT_EQ(n.expression, 1.0f);
            out.push_back(n.velocityLevel);
        }
        return out;
    }
    PhraseController c;
};

TEST(VelocityGeneratorSetup, RowsAndTheFirstRedraw)
{
    Generator g;
    EXPECT_TRUE(g.c.name == "Velocity Generator");
    EXPECT_EQ(g.c.flags, 0x400001u);
    EXPECT_EQ(g.c.category, 3);
    ASSERT_EQ(g.c.CountRows(), 8);
    const char* keys[] = {"function", "graf", "p1", "p2", "p3", "p4", "linearity", "rnd"};
    const uint64_t flags[] = {0x119000001ull,  0x4200000002ull, 0x1f09000001ull, 0x1f09000001ull,
                              0x109000001ull,  0x1f09000001ull, 0x1f09000001ull, 0x1f0d000001ull};
    const float values[] = {0, 0, 0.1f, 1, 0, 0, 0, 0};
    for (int i = 0; i < 8; i++)
    {
        const phrase_control& r = g.c.rows.ItemAt(i);
        SCOPED_TRACE(keys[i]);
        EXPECT_TRUE(r.key == keys[i]);
        EXPECT_EQ(r.flags, flags[i]);
        EXPECT_EQ(r.value, values[i]);
        EXPECT_EQ(r.user_int, 48);
    }
    EXPECT_EQ(g.c.rows.ItemAt(1).kind, 7);
    EXPECT_EQ(g.c.rows.ItemAt(1).aux2_high, 16.0f);

    // An empty phrase of 4 beats: the curve gets a point every 32 ticks
    // up to the end, the recalculation mark goes, aux2_low holds the beats.
    std::vector<int> none = g.Levels({}, 1024);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(g.c.rows.ItemAt(1).envelope.CountPoints(), 33);
    EXPECT_EQ(g.c.rows.ItemAt(0).flags & ROW_RECALC, 0u);
    EXPECT_EQ(g.c.rows.ItemAt(1).aux2_low, 4.0f);
    // Not redrawn again.
    g.Levels({}, 2048);
    EXPECT_EQ(g.c.rows.ItemAt(1).envelope.CountPoints(), 33);
    EXPECT_EQ(g.c.rows.ItemAt(1).aux2_low, 8.0f);
}

TEST(VelocityGenerator, FunctionsOnAPhrase)
{
    {
        Generator g; // Sine defaults
        EXPECT_EQ(g.Levels({0.0f, 2.5f}), (std::vector<int>{63, 126}));
    }
    {
        Generator g;
        g.Set(0, 3); // Square, period 10 beats
        EXPECT_EQ(g.Levels({0.0f, 4.0f, 6.0f}), (std::vector<int>{127, 127, 0}));
        g.Set(3, -1);
        EXPECT_EQ(g.Levels({0.0f, 6.0f}), (std::vector<int>{0, 127}));
    }
    {
        Generator g;
        g.Set(0, 4); // Linear over a 4-beat phrase
        EXPECT_EQ(g.Levels({0.0f, 3.0f}, 1024), (std::vector<int>{0, 95}));
    }
    {
        Generator g;
        g.Set(5, 0.5f); // offset lifts the sine to s >= 0.5
        for (int level : g.Levels({0, 1, 2, 3, 5, 6, 7, 8, 9}))
            EXPECT_GE(level, 63);
    }
    {
        Generator g;
        g.Set(6, -1);
        EXPECT_EQ(g.Levels({0.0f}), (std::vector<int>{0}));
        g.Set(6, 1);
        EXPECT_EQ(g.Levels({0.0f}), (std::vector<int>{126}));
    }
}

TEST(VelocityGenerator, WaveformsAndCurvature)
{
    EXPECT_FLOAT_EQ(tria(0.125f), 0.5f);
    EXPECT_FLOAT_EQ(tria(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(tria(0.875f), -0.5f);
    EXPECT_FLOAT_EQ(saw(1.25f), 0.5f);
    EXPECT_EQ(sqr(-0.25f), -1.0f);
    EXPECT_FLOAT_EQ(lineup(0.75f), 0.5f);
    EXPECT_FLOAT_EQ(linedown(0.75f), -0.5f);
    EXPECT_EQ(curvify(0.3f, 0.0f), 0.3f);
    EXPECT_FLOAT_EQ(curvify(-0.5f, -0.1f), -0.25f);
    EXPECT_FLOAT_EQ(curvify(1.5f, 0.1f), 0.75f);
    // Offset counts twice; functions outside the table give 0.
    EXPECT_FLOAT_EQ(get_function_at(0, 2, 0, 0.0f, 1.0f, 0.0f, 0.25f), 1.5f);
    EXPECT_EQ(get_function_at(256, 7, 0, 1.0f, 1.0f, 0.0f, 0.5f), 0.0f);
}

TEST(VelocityGenerator, RandomnessDiffersFromRunToRun)
{
    Generator g;
    g.Set(7, 1.0f);
    std::vector<float> beats;
    for (int i = 0; i < 32; i++)
        beats.push_back(static_cast<float>(i) / 2.0f);
    EXPECT_NE(g.Levels(beats), g.Levels(beats));
}

TEST(VelocityGenerator, FactorsOnATrackRange)
{
    Generator g;
    g.c.flags |= PCF_TRACK_CALL;
    PhraseInstance a(nullptr);
    a.renderedNotes.MakeEmpty(1024);
    a.renderedNotes.AddEvent(PhraseNoteEvent(0, 16, 60, -3));
    PhraseInstance b(nullptr);
    b.SetPosition(640 - 128);
    b.renderedNotes.MakeEmpty(1024);
    b.renderedNotes.AddEvent(PhraseNoteEvent(128, 16, 60, -3));
    TList<PhraseInstance*> phrases;
    phrases.AddItem(&a);
    phrases.AddItem(&b);
    track_range range{&phrases, nullptr, 0, 4096};
    g.c.work(&g.c, AsInstanceArgument(&range), nullptr);
    // Song beats: 0 and 2.5; the levels stay, no song gives 16 beats.
    EXPECT_NEAR(a.renderedNotes.EventAt(0).expression, 0.5f, 1e-6f);
    EXPECT_NEAR(b.renderedNotes.EventAt(0).expression, 1.0f, 1e-5f);
    EXPECT_EQ(b.renderedNotes.EventAt(0).velocityLevel, -3);
    EXPECT_EQ(g.c.rows.ItemAt(1).aux2_low, 16.0f);
    // The first redraw covers 4096 ticks when no song is found.
    EXPECT_EQ(g.c.rows.ItemAt(1).envelope.CountPoints(), 129);
}

TEST(VelocityGenerator, BoundedOnAnyRowValue)
{
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(), -1e9f, 1e9f, -1.0f};
    for (float v : values)
    {
        Generator g;
        for (int i = 0; i < g.c.CountRows(); i++)
            g.Set(i, v);
        for (int level : g.Levels({0.0f, 1.3f, 7.0f}))
        {
            EXPECT_GE(level, 0);
            EXPECT_LE(level, 127);
        }
    }
    // A phrase far longer than any song still gets a bounded curve.
    Generator g;
    g.Levels({}, 1 << 30);
    EXPECT_LE(g.c.rows.ItemAt(1).envelope.CountPoints(), 65536);
}

} // namespace

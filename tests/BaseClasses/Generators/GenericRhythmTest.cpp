// "Generic Rhythm" (events by density on a weighted grid, stressed by
// position) and "Polyrhythm" (the union of up to three equal divisions).
#include "GenericRhythm.h"
#include "GeneratedRhythm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using cantivo_test::GeneratedRhythm;
using cantivo_test::RhythmNote;

namespace
{

using Notes = std::vector<RhythmNote>;

TEST(GenericRhythm, SetUpRows)
{
    // InitializeOriginalRhythmGenerator has to supply the controller itself, since a new PhraseDef
    // is passed in without one.
    PhraseDef def;
    InitializeOriginalRhythmGenerator(&def);
    PhraseController* c = def.controller;
    EXPECT_EQ(c->name, PString("Generic Rhythm"));
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, original_rhythm_generator_function);
    ASSERT_EQ(c->CountRows(), 3);
    const phrase_control& density = c->rows.ItemAt(0);
    EXPECT_EQ(density.key, PString("density"));
    EXPECT_EQ(density.format, PString("%0F"));
    EXPECT_EQ(density.flags, 0x3b00000001ull);
    EXPECT_EQ(density.low_text, PString("0"));
    EXPECT_EQ(density.mid_text, PString("200%"));
    EXPECT_EQ(density.high_text, PString("400%"));
    EXPECT_EQ(density.max, 4.0f);
    EXPECT_EQ(density.value, 1.0f);
    EXPECT_EQ(c->rows.ItemAt(1).label, PString("Note Placement|1/4|1/8|1/16|1/32"));
    EXPECT_EQ(c->rows.ItemAt(1).value, 1.0f);
    EXPECT_EQ(c->rows.ItemAt(2).key, PString("stresslevels"));
    EXPECT_EQ(c->rows.ItemAt(2).max, 2.0f);

    PhraseDef poly;
    // The opposite case: the def already has a controller. The initializer must fill that one in
    // and keep its flags, so 0x40 is chosen to differ from the 0x20000 seen above.
    poly.controller = new PhraseController();
    poly.controller->flags = 0x40;
    InitializeDenseRhythmGenerator(&poly);
    c = poly.controller;
    EXPECT_EQ(c->name, PString("Polyrhythm"));
    EXPECT_EQ(c->flags, 0x40u); // left as created
    EXPECT_EQ(c->work, dense_rhythm_generator_function);
    const char* keys[] = {"div1", "div2", "div3", "beats"};
    // div3 starts at 0, below the row minimum of 1. The stream test shows that a second or third
    // division of 0 or 1 adds no pulses, in line with the IGNORE text.
    const float values[] = {2, 3, 0, 4};
    ASSERT_EQ(c->CountRows(), 4);
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(keys[i]);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_EQ(r.key, PString(keys[i]));
        EXPECT_EQ(r.kind, 0);
        EXPECT_EQ(r.flags, 0x100000001ull);
        EXPECT_EQ(r.min, 1.0f);
        EXPECT_EQ(r.max, 16.0f);
        EXPECT_EQ(r.value, values[i]);
        EXPECT_EQ(r.low_text, PString(i < 3 ? "IGNORE" : "1"));
    }
}

TEST(GenericRhythm, DensityPlacementAndStress)
{
    // Defaults in one bar of 4/4: four events on the eighth grid, the first at
    // 0, all strong, legato.
    controller_parameters fourFour;
    for (uint64_t seed = 1; seed <= 10; seed++)
    {
        SCOPED_TRACE(seed);
        // Length -1 leaves the size to the generator, which writes one bar of the bag's signature.
        GeneratedRhythm g(InitializeOriginalRhythmGenerator, -1, seed);
        const Notes notes = g.Run(&fourFour);
        ASSERT_EQ(notes.size(), 4u);
        EXPECT_EQ(notes[0].start, 0);
        int end = 0;
        for (const RhythmNote& n : notes)
        {
            // Each note starts where the one before ended, and the last ends at 1024, so the bar
            // is filled without gaps or overlaps.
            EXPECT_EQ(n.start, end);
            EXPECT_EQ(n.start % 128, 0);
            EXPECT_EQ(n.level, -1);
            end += n.length;
        }
        EXPECT_EQ(end, 1024);
        // A repeated run must give the same notes, which requires the row's seed to stay as it
        // was.
        EXPECT_EQ(g.Run(&fourFour), notes);
        EXPECT_EQ(g.c->rows.ItemAt(0).rnd.s0, seed);
        // Without a bag, a 4/4 bar.
        EXPECT_EQ(g.Run(nullptr), notes);
    }

    // Density 0 still writes one event, at 0, over the whole bar.
    GeneratedRhythm g(InitializeOriginalRhythmGenerator, -1);
    g.c->SetValue("density", 0.0f);
    EXPECT_EQ(g.Run(&fourFour), (Notes{{0, 1024, -1}}));

    // Density 4 on sixteenths with three levels: every sixteenth, stressed
    // by its place in the beat.
    g.c->SetValue("density", 4.0f);
    g.c->SetValue("phints", 2.0f);
    g.c->SetValue("stresslevels", 2.0f);
    Notes expected;
    // Within a beat of 256 ticks, offset 0 is strong, 128 medium, and 64 and 192 weak.
    for (int t = 0; t < 1024; t += 64)
        expected.push_back({t, 64, t % 256 == 0 ? -1 : (t % 256 == 128 ? -2 : -3)});
    EXPECT_EQ(g.Run(&fourFour), expected);
    g.c->SetValue("stresslevels", 1.0f);
    // The row value is one less than the number of levels. With 1, the medium and weak places
    // merge into -2.
    for (RhythmNote& n : expected)
        n.level = n.start % 256 == 0 ? -1 : -2;
    EXPECT_EQ(g.Run(&fourFour), expected);

    // In 3/4 a bar is 768 ticks.
    controller_parameters threeFour;
    threeFour.signature = Signature(3, 4);
    // Density and grid carry over from above: 768 / 64 = 12 sixteenths, all filled.
    g.Run(&threeFour);
    EXPECT_EQ(g.Rhythm().phraseLength, 768);
    EXPECT_EQ(g.Rhythm().CountEvents(), 12);
}

TEST(GenericRhythm, UnusualRowValuesGiveBoundedRhythms)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* key : {"density", "phints", "stresslevels"})
    {
        for (float v : {-1e9f, 1e9f, nan})
        {
            SCOPED_TRACE(testing::Message() << key << " " << v);
            GeneratedRhythm g(InitializeOriginalRhythmGenerator, 2048);
            g.c->SetValue(key, v);
            g.Run();
            // Even a hugely negative density keeps the one event that density 0 writes.
            EXPECT_GE(g.Rhythm().CountEvents(), 1);
            // At most every 32nd, plus the events that pile up at 0.
            EXPECT_LE(g.Rhythm().CountEvents(), 64);
            cantivo_test::ExpectBounded(g.Rhythm(), 2048);
            for (const PhraseNoteEvent& n : g.Rhythm().events)
                EXPECT_TRUE(n.velocityLevel >= -3 && n.velocityLevel <= -1);
        }
    }
}

TEST(Polyrhythm, Streams)
{
    struct Case
    {
        const char* name;
        float div1, div2, div3, beats;
        int length;
        Notes expected;
    };
    // A note lasts until the next kept pulse or the end of the phrase, and its level is minus the
    // stream number. Three pulses over 1024 ticks fall at 0, 341 and 682 after truncation, so the
    // last note of the default case is 1024 - 682 = 342 long. A pulse needs more than 16 ticks
    // before the next one or the end; at a period of exactly 16 none survives.
    const Case cases[] = {
        // 2 against 3 over 4 beats; the pulse at 1023 lies past 1024 - 16.
        {"defaults",
         2,
         3,
         0,
         4,
         1024,
         {{0, 341, -1}, {341, 171, -2}, {512, 170, -1}, {682, 342, -2}}},
        // 4 against 5 over a beat: pulses at 51 and 192 are followed within
        // 16 ticks and dropped.
        {"close pulses",
         4,
         5,
         0,
         1,
         256,
         {{0, 64, -1}, {64, 38, -1}, {102, 26, -2}, {128, 25, -1}, {153, 51, -2}, {204, 52, -2}}},
        // Shared pulses go to the lower stream.
        {"three streams",
         2,
         4,
         8,
         4,
         1024,
         {{0, 128, -1},
          {128, 128, -3},
          {256, 128, -2},
          {384, 128, -3},
          {512, 128, -1},
          {640, 128, -3},
          {768, 128, -2},
          {896, 128, -3}}},
        {"stream 1 only",
         4,
         1,
         0,
         4,
         1024,
         {{0, 256, -1}, {256, 256, -1}, {512, 256, -1}, {768, 256, -1}}},
        {"period of 16", 16, 0, 1, 1, 1024, {}},
        {"too short", 2, 3, 0, 4, 16, {}},
        // A first division below 1 is held at 1: one pulse over the span.
        {"div1 0", 0, 0, 0, 4, 2048, {{0, 1024, -1}, {1024, 1024, -1}}},
        {"div1 negative", -5, 0, 0, 4, 1024, {{0, 1024, -1}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        GeneratedRhythm g(InitializeDenseRhythmGenerator, k.length);
        g.c->SetValue("div1", k.div1);
        g.c->SetValue("div2", k.div2);
        g.c->SetValue("div3", k.div3);
        g.c->SetValue("beats", k.beats);
        EXPECT_EQ(g.Run(), k.expected);
        // The length has to be set even when no pulse is kept, as in the two cases with an empty
        // result.
        EXPECT_EQ(g.Rhythm().phraseLength, k.length);
    }
}

TEST(Polyrhythm, UnusualRowValuesGiveBoundedRhythms)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* key : {"div1", "div2", "div3", "beats"})
    {
        for (float v : {-1e9f, 1e9f, nan})
        {
            SCOPED_TRACE(testing::Message() << key << " " << v);
            GeneratedRhythm g(InitializeDenseRhythmGenerator, 8192);
            // Turns on the third stream, so that each bad value meets two other working divisions.
            // When div3 itself is under test, the next line overwrites the 5.
            g.c->SetValue("div3", 5.0f);
            g.c->SetValue(key, v);
            g.Run();
            // Kept pulses are at least 17 ticks apart. 8192 / 17 is 481 in whole steps, plus the
            // pulse at 0 makes at most 482.
            EXPECT_LE(g.Rhythm().CountEvents(), 8192 / 17 + 1);
            cantivo_test::ExpectBounded(g.Rhythm(), 8192);
        }
    }
}

} // namespace

// Markov generation: the scoring of one candidate, properties every
// generated melody keeps, structure replay, the rendering into a phrase and
// the "MIDI Transformer" work function. The draws themselves are checked
// against the Python reference in MarkovGenerationCrossCheckTest.cpp.
#include "MarkovGenerationTestModels.h"
#include "MarkovGenerators.h"
#include "MarkovState.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{

using markov_test::Builder;
using markov_test::Learnt;
using markov_test::MarkovNote;

const rnd_context kSeeds[] = {
    {0x9E3779B97F4A7C15u, 0xBF58476D1CE4E5B9u}, {0x0123456789ABCDEFu, 0x7766554433221100u},
    {0xD1B54A32D192ED03u, 0x94D049BB133111EBu}, {0x1234u, 0x5678u},
    {0xFEDCBA9876543210u, 0x0F1E2D3C4B5A6978u},
};

bool SameRnd(const rnd_context& a, const rnd_context& b)
{
    return a.s0 == b.s0 && a.s1 == b.s1;
}

// A plain output note at a scale step.
MarkovNote Out(int16_t step, int32_t length = 128, int32_t distance = 128)
{
    MarkovNote n;
    n.note = step;
    n.velocity = 80;
    n.length = length;
    n.distance = distance;
    return n;
}

std::vector<std::tuple<int, int, int, int>> Events(const PhraseNoteList& list)
{
    std::vector<std::tuple<int, int, int, int>> events;
    for (const PhraseNoteEvent& e : list.events)
        events.emplace_back(e.start, e.length, e.renderedNote, e.velocityLevel);
    std::sort(events.begin(), events.end());
    return events;
}

// Runs one generation as the work function does, step by step so that each
// step's random state can be seen; returns the output.
struct Generated
{
    TArray<MarkovNote> out;
    std::vector<bool> drew; // per step: whether the step drew
    std::vector<int> unit;  // per step: the unit it ran in
};

Generated Generate(MarkovState& model, int length)
{
    Generated run;
    model.BeginWithRandomNote(run.out);
    model.Reset();
    TArray<MarkovNote> next;
    while (model.time < length)
    {
        const rnd_context before = model.rnd;
        if (!model.FindNextNote(run.out, next))
            break;
        run.drew.push_back(!SameRnd(before, model.rnd));
        run.unit.push_back(model.unit_index);
        if (model.time >= length)
            break;
        run.out.AddItem(next.ItemAt(0));
    }
    return run;
}

} // namespace

TEST(MarkovScoring, LengthAndMovementSimilarity)
{
    MarkovState m;
    struct Case
    {
        int a, b;
        float want;
    };
    const Case lengths[] = {
        {128, 128, 1.0f},
        {0, 128, 0.0f},
        {128, 0, 0.0f},
        {100, 110, 1.0f - (110.0f / 100.0f - 1.0f)}, // within a fifth
        {110, 100, 1.0f - (110.0f / 100.0f - 1.0f)}, // symmetric
        {100, 120, 0.0f},                            // r = 0.2 is too far
    };
    for (const Case& c : lengths)
        EXPECT_EQ(m.CalcLengthGoodness(c.a, c.b), c.want) << c.a << " " << c.b;

    MarkovState::MelodyMovement a;
    MarkovState::MelodyMovement b;
    a.back[0] = 2;
    a.back[1] = 4;
    b.back[0] = 2;
    b.back[1] = 3;
    b.back[2] = 5;
    b.back[3] = 1;
    // Stops at the first 127.
    EXPECT_EQ(m.CompareMovementsLast4(a, b), 0.8f + 0.6f * powf(1.8f, -1.0f));
    // Opposite directions stop the comparison; nothing to compare gives 0.
    b.back[0] = -2;
    EXPECT_EQ(m.CompareMovementsLast4(a, b), 0.0f);
    a.back[0] = 0;
    EXPECT_EQ(m.CompareMovementsLast4(a, b), 0.8f * powf(1.8f, -2.0f) + 0.6f * powf(1.8f, -1.0f));
    EXPECT_EQ(m.CompareMovementsLast4({}, {}), 0.0f);
}

// The continuation of candidate 0 is learnt note 1 moved by the output's
// last step; its pitch against the range and the leap from the last pitch.
TEST(MarkovScoring, RangeAndLeapPenalties)
{
    struct Case
    {
        const char* name;
        int16_t from, to; // learnt steps of notes 0 and 1 (C major, base 48)
        int8_t adjust;    // of note 1
        int16_t lo, hi, jump;
        float want;
    };
    const Case cases[] = {
        {"inside", 7, 9, 0, 40, 80, 12, 0.0f},            // 60 -> 64
        {"below going down", 7, 0, 0, 50, 80, 12, -6.0f}, // 60 -> 48
        {"above going up", 7, 14, 0, 40, 70, 12, -6.0f},  // 60 -> 72
        {"below going up", 7, 8, 0, 70, 80, 12, -1.0f},   // 60 -> 62, range above
        {"above going down", 7, 6, 0, 30, 50, 12, -1.0f}, // 60 -> 59, range below
        {"highest counts as outside", 7, 9, 0, 40, 64, 12, -1.0f},
        {"only pitch of a one-pitch range", 7, 9, 0, 64, 64, 12, 0.0f},
        {"other pitch of a one-pitch range", 7, 8, 0, 64, 64, 12, -1.0f},
        {"leap of 13 inside", 7, 15, -1, 40, 100, 12, -100.0f}, // 60 -> 73
        {"leap of 12 allowed", 7, 14, 0, 40, 100, 12, 0.0f},    // 60 -> 72
        {"leap of 13 below, coming back", 7, 15, -1, 80, 100, 12, -101.0f},
        {"leap of 13 above, going away", 7, 15, -1, 20, 70, 12, -106.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarkovState m;
        markov_test::SetScale(m, 48, {0, 2, 4, 5, 7, 9, 11});
        Builder b{m};
        b.Add({{c.from, 0, 80, 128, 128}, {c.to, c.adjust, 80, 128, 128}});
        m.lowest_note = c.lo;
        m.highest_note = c.hi;
        m.biggest_jump_allowed = c.jump;
        TArray<MarkovNote> out;
        out.AddItem(Out(7));
        MarkovState::IndexAndGoodness g;
        m.CalculateMatchGoodnessDelta2(0, out, g);
        EXPECT_EQ(g.range_penalty, c.want);
        EXPECT_EQ(g.index, 0);
        EXPECT_EQ(g.rhythm_match, 1.0f);
        EXPECT_EQ(g.same_step, 1.0f);
        EXPECT_EQ(g.history_depth, 1);
    }

    // Each group note of the continuation outside the range costs 1 more.
    MarkovState m;
    markov_test::SetScale(m, 48, {0, 2, 4, 5, 7, 9, 11});
    Builder b{m};
    b.Add({{7, 0, 80, 128, 128}});
    b.Group({9, 0, 80, 128, 128}, 128, {{-12, 0, 128, 0}, {-3, 0, 128, 0}, {7, 0, 128, 0}});
    m.lowest_note = 55;
    m.highest_note = 70;
    TArray<MarkovNote> out;
    out.AddItem(Out(7));
    MarkovState::IndexAndGoodness g;
    m.CalculateMatchGoodnessDelta2(0, out, g);
    EXPECT_EQ(g.range_penalty, -2.0f); // 52 and 71 outside, 61 inside
}

TEST(MarkovScoring, HistoryMovementAndDegree)
{
    MarkovState m;
    markov_test::SetScale(m, 48, {0, 2, 4, 5, 7, 9, 11});
    Builder b{m};
    b.Add({{0, 0, 80, 128, 128},
           {2, 0, 80, 256, 256},
           {1, 0, 80, 128, 128},
           {5, 0, 80, 128, 128},
           {4, 0, 80, 128, 128},
           {6, 0, 80, 128, 128}});
    TArray<MarkovNote> out;
    // The output's moves back from its last note (4, 3, 5) are those of
    // learnt note 3; the rhythm differs two notes back.
    for (int16_t s : {7, 9, 8, 12})
        out.AddItem(Out(s));
    MarkovState::IndexAndGoodness g;
    m.CalculateMatchGoodnessDelta2(3, out, g);
    EXPECT_EQ(g.history_depth, 4);
    // 0.9 (note 2 matches) + 0.7 x 0 (256 against 128) + 0.5, twice, halved.
    EXPECT_EQ(g.history_match, ((0.9f + 0.0f) + 0.5f + ((0.9f + 0.0f) + 0.5f)) * 0.5f);
    EXPECT_EQ(g.movement.back[0], 4);
    EXPECT_EQ(g.movement.back[1], 3);
    EXPECT_EQ(g.movement.back[2], 5);
    EXPECT_EQ(g.movement.back[3], 127);
    EXPECT_EQ(g.movement_match, 0.8f + 0.6f + 0.5f);
    EXPECT_EQ(g.same_degree, 1.0f); // 5 and 12 are both degree 5
    EXPECT_EQ(g.same_step, 0.0f);

    // Steps below zero keep their sign in the degree test: -2 and 5 are
    // the same degree, but their remainders differ.
    out.ItemAt(3).note = -2;
    m.CalculateMatchGoodnessDelta2(3, out, g);
    EXPECT_EQ(g.same_degree, 0.0f);
}

TEST(MarkovGeneration, EveryStepKeepsTheLearntIntervalAndChainsStayShort)
{
    const std::function<void(MarkovState&)> models[] = {markov_test::LearnReel,
                                                        markov_test::LearnWaltz};
    for (const auto& learn : models)
    {
        for (int chain : {1, 2, 4})
        {
            for (const char* structure : {"", "A:4/4 B:4/4 A:4/4", "A:2 B:4 A:2 C:4"})
            {
                for (const rnd_context& seed : kSeeds)
                {
                    SCOPED_TRACE(std::string("chain ") + std::to_string(chain) + " '" + structure +
                                 "'");
                    MarkovState m;
                    learn(m);
                    m.longest_chain = chain;
                    m.expectedness = 1.0f; // the direct continuation usually wins
                    m.SetStructure(structure);
                    m.rnd = seed;
                    const Generated run = Generate(m, 8192);
                    ASSERT_GT(run.out.CountItems(), 10);
                    const int count = m.decisions.CountItems();
                    for (int t = 0; t + 1 < run.out.CountItems(); t++)
                    {
                        const int d = m.decisions.ItemAt(t);
                        EXPECT_EQ(run.out.ItemAt(t + 1).note - run.out.ItemAt(t).note,
                                  m.notes.ItemAt(d + 1).note - m.notes.ItemAt(d).note)
                            << "step " << t;
                    }
                    if (structure[0] != '\0')
                        continue; // replayed units may repeat longer runs
                    int run_length = 0;
                    for (int t = 1; t < count; t++)
                    {
                        run_length = m.decisions.ItemAt(t) == m.decisions.ItemAt(t - 1) + 1
                                         ? run_length + 1
                                         : 0;
                        EXPECT_LE(run_length, chain - 1) << "decision " << t;
                    }
                }
            }
        }
    }
}

TEST(MarkovGeneration, RepeatedLetterReplaysItsFirstUnitWithoutDrawing)
{
    for (const rnd_context& seed : kSeeds)
    {
        MarkovState m;
        markov_test::LearnReel(m);
        m.expectedness = 0.0f; // every scored step draws
        m.SetStructure("A:4/4 B:4/4 A:4/4");
        m.rnd = seed;
        const Generated run = Generate(m, 3072);
        // Unit index per step: 0 (A), 1 (B), 2 (A again).
        int firstA = -1;
        int secondA = -1;
        for (size_t t = 0; t < run.unit.size(); t++)
        {
            if (run.unit[t] == 0 && firstA < 0)
                firstA = static_cast<int>(t);
            if (run.unit[t] == 2 && secondA < 0)
                secondA = static_cast<int>(t);
        }
        ASSERT_EQ(firstA, 0);
        ASSERT_GT(secondA, 0);
        EXPECT_EQ(m.unit_first_decision[0], 0);
        EXPECT_GT(m.unit_durations[0], 0);
        EXPECT_GT(m.unit_durations[1], 0);
        for (size_t t = 0; t < run.unit.size(); t++)
        {
            SCOPED_TRACE(t);
            EXPECT_EQ(run.drew[t], run.unit[t] != 2);
            if (run.unit[t] == 2)
            {
                EXPECT_EQ(m.decisions.ItemAt(static_cast<int>(t)),
                          m.decisions.ItemAt(static_cast<int>(t) - secondA));
            }
        }
    }

    // Letters after P have no slot: they are generated afresh each time.
    MarkovState m;
    markov_test::LearnReel(m);
    m.expectedness = 0.0f;
    m.SetStructure("Q:1 Q:1 Q:1");
    m.rnd = kSeeds[0];
    const Generated run = Generate(m, 2048);
    ASSERT_GT(run.drew.size(), 10u);
    for (bool drew : run.drew)
        EXPECT_TRUE(drew);
}

TEST(MarkovGeneration, ExclusionsAndTheChainLimit)
{
    // Learnt 7 8 7 8 7 in one rhythm. After the output 7, positions 0 and 2
    // tie (same step and degree) and the lower index wins.
    MarkovState m;
    markov_test::SetScale(m, 48, {0, 2, 4, 5, 7, 9, 11});
    Builder b{m};
    b.Add({{7, 0, 80, 128, 128},
           {8, 0, 80, 128, 128},
           {7, 0, 80, 128, 128},
           {8, 0, 80, 128, 128},
           {7, 0, 80, 128, 128}});
    m.expectedness = 1.0f;
    TArray<MarkovNote> out;
    out.AddItem(Out(7));
    TArray<MarkovNote> next;
    m.Reset();
    ASSERT_TRUE(m.FindNextNote(out, next));
    EXPECT_EQ(m.decisions.ItemAt(0), 0);
    EXPECT_EQ(m.first_choice, 0);

    // After the output 8 7 the ranking is 2 (history and movement match),
    // then 1 and 3 (tied), then 0.
    struct Case
    {
        const char* name;
        int16_t allowed;
        int32_t chain;
        std::vector<int32_t> before;
        int32_t want;
        int32_t chainCount;
    };
    const Case cases[] = {
        {"A > A excluded", 0, 20, {2}, 1, 0},
        {"A > A allowed", 1, 20, {2}, 2, 0},
        {"AA > A excluded", 1, 20, {2, 2}, 1, 0},
        {"AA > A allowed", 3, 20, {2, 2}, 2, 0},
        {"ABA > B excluded", 3, 20, {0, 2, 0}, 1, 1}, // 1 continues 0
        {"ABA > B allowed", 7, 20, {0, 2, 0}, 2, 0},
        {"ABCAB > C excluded", 7, 20, {0, 3, 2, 0, 3}, 1, 0},
        {"ABCAB > C allowed", 15, 20, {0, 3, 2, 0, 3}, 2, 0},
        {"continuation kept", 15, 2, {1}, 2, 1},
        {"continuation at the limit replaced", 15, 1, {1}, 1, 0},
    };
    TArray<MarkovNote> two;
    two.AddItem(Out(8));
    two.AddItem(Out(7));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m.allow_repetition = c.allowed;
        m.longest_chain = c.chain;
        m.Reset();
        for (int32_t d : c.before)
            m.decisions.AddItem(d);
        const rnd_context before = m.rnd;
        ASSERT_TRUE(m.FindNextNote(two, next));
        EXPECT_EQ(m.decisions.ItemAt(m.decisions.CountItems() - 1), c.want);
        EXPECT_EQ(m.chain_count, c.chainCount);
        EXPECT_TRUE(SameRnd(before, m.rnd)); // expectedness 1 never draws
    }
}

// While a group sounds and nothing scores above 0, the step waits for the
// group's end: the last note's distance grows, time jumps there.
TEST(MarkovGeneration, StepWaitsForASoundingGroup)
{
    MarkovState m;
    markov_test::LearnGroupWait(m);
    m.rnd = kSeeds[0];
    TArray<MarkovNote> out;
    m.BeginWithRandomNote(out);
    ASSERT_EQ(out.CountItems(), 1);
    EXPECT_EQ(out.ItemAt(0).note, 0);
    m.Reset();
    TArray<MarkovNote> next;
    ASSERT_TRUE(m.FindNextNote(out, next));
    EXPECT_EQ(m.decisions.ItemAt(0), 0);
    EXPECT_EQ(m.span_end, 500);
    EXPECT_EQ(m.time, 100);
    out.AddItem(next.ItemAt(0));
    const rnd_context before = m.rnd;
    ASSERT_TRUE(m.FindNextNote(out, next));
    EXPECT_EQ(out.ItemAt(1).distance, 500);
    // Scored again without exclusions: A, then the group again from 500.
    EXPECT_EQ(m.decisions.ItemAt(1), 0);
    EXPECT_EQ(m.time, 600);
    EXPECT_EQ(m.span_end, 1000);
    EXPECT_TRUE(SameRnd(before, m.rnd)); // expectedness 1 draws nothing
}

TEST(MarkovGeneration, ShortModelsLengthsAndEmptyScales)
{
    // A length of 0 or less appends nothing and draws nothing.
    for (const int length : {0, -5})
    {
        MarkovState m;
        markov_test::LearnReel(m);
        m.rnd = kSeeds[1];
        TArray<MarkovNote> out;
        m.BeginWithRandomNote(out);
        const rnd_context before = m.rnd;
        m.GenerateLength(length, out);
        EXPECT_EQ(out.CountItems(), 1);
        EXPECT_TRUE(SameRnd(before, m.rnd));
    }

    // One learnt note: the opening note and nothing more.
    MarkovState one;
    markov_test::SetScale(one, 48, {0, 2, 4, 5, 7, 9, 11});
    Builder b{one};
    b.Add({{4, 0, 80, 200, 256}});
    TArray<MarkovNote> out;
    one.BeginWithRandomNote(out);
    one.GenerateLength(4096, out);
    ASSERT_EQ(out.CountItems(), 1);
    EXPECT_EQ(out.ItemAt(0).note, 4);
    one.Generate(0, out);
    EXPECT_EQ(out.CountItems(), 1);

    // Without scale degrees (a 'MARK' block with notes and K = 0) or
    // without notes nothing is generated or rendered.
    MarkovState learnt;
    markov_test::LearnReel(learnt);
    learnt.scale.MakeEmpty();
    PBuffer buffer;
    learnt.Flatten(buffer);
    MarkovState read;
    buffer.SetCursor(0);
    ASSERT_EQ(read.Unflatten(buffer), 0);
    ASSERT_GT(read.notes.CountItems(), 0);
    ASSERT_EQ(read.scale.CountItems(), 0);
    MarkovState none;
    for (MarkovState* m : {&read, &none})
    {
        const rnd_context before = m->rnd;
        TArray<MarkovNote> nothing;
        m->BeginWithRandomNote(nothing);
        EXPECT_EQ(nothing.CountItems(), 0);
        TArray<MarkovNote> some;
        some.AddItem(Out(3));
        m->GenerateLength(4096, some);
        m->Generate(0, some);
        EXPECT_EQ(some.CountItems(), 1);
        EXPECT_TRUE(SameRnd(before, m->rnd));
        PhraseDef def;
        def.noteList.AddEvent(PhraseNoteEvent(0, 100, 60, 90));
        def.length = 512;
        m->ConvertArrayToPhrase2(some, def, 1024, 0, 0);
        EXPECT_EQ(def.noteList.CountEvents(), 1);
        EXPECT_EQ(def.length, 512);
    }
}

// Distances of 0 or less (a damaged record, a grouping threshold of 0) never
// reach the length: the generation still ends.
TEST(MarkovGeneration, DistancesThatNeverReachTheLengthEnd)
{
    for (const int32_t distance : {0, -128})
    {
        SCOPED_TRACE(distance);
        MarkovState m;
        markov_test::SetScale(m, 48, {0, 2, 4, 5, 7, 9, 11});
        Builder b{m};
        for (int i = 0; i < 12; i++)
            b.Add({{static_cast<int16_t>(i % 5), 0, 80, 100, distance}});
        m.rnd = kSeeds[0];
        TArray<MarkovNote> out;
        m.BeginWithRandomNote(out);
        m.GenerateLength(4096, out);
        EXPECT_GT(out.CountItems(), 100);
        EXPECT_LE(out.CountItems(), 258);
        PhraseDef def;
        m.ConvertArrayToPhrase2(out, def, 4096, 0, 0);
        for (const PhraseNoteEvent& e : def.noteList.events)
            EXPECT_LE(e.End(), 4096);
    }
}

// Models as damaged or hostile 'MARK' blocks bring them: every generation
// ends, and what it renders lies inside the phrase and inside MIDI.
TEST(MarkovGeneration, HostileRecordsGiveBoundedMelodies)
{
    std::string longText;
    while (longText.size() < 1000)
        longText += "A:1 b:99 Z:0/0 ?:/ ";
    struct Case
    {
        const char* name;
        std::function<void(MarkovState&)> damage;
    };
    const Case cases[] = {
        {"no notes", [](MarkovState& m) { m.notes.MakeEmpty(); }},
        {"one note",
         [](MarkovState& m)
         {
             m.notes.RemoveItem(1);
             while (m.notes.CountItems() > 1)
                 m.notes.RemoveLast();
         }},
        {"no scale degrees", [](MarkovState& m) { m.scale.MakeEmpty(); }},
        {"long structure", [&longText](MarkovState& m) { m.SetStructure(longText.c_str()); }},
        {"Z:0/0", [](MarkovState& m) { m.SetStructure("Z:0/0"); }},
        {"A:99999/3", [](MarkovState& m) { m.SetStructure("A:99999/3 B:1/3 A:2/255"); }},
        {"wild steps and lengths",
         [](MarkovState& m)
         {
             for (int i = 0; i < m.notes.CountItems(); i++)
             {
                 MarkovNote& n = m.notes.ItemAt(i);
                 n.note = static_cast<int16_t>(i % 2 ? 32767 : -32768);
                 n.length = i % 3 ? INT32_MIN : INT32_MAX;
                 n.distance = i % 4 ? INT32_MAX : INT32_MIN;
                 n.group_length = INT32_MAX;
                 n.velocity = static_cast<int8_t>(i % 2 ? 127 : -128);
             }
         }},
        {"reversed range, odd scale",
         [](MarkovState& m)
         {
             m.lowest_note = 300;
             m.highest_note = -300;
             m.biggest_jump_allowed = -1;
             m.velocity_fall = -128;
             m.velocity_rise = -128;
             m.longest_chain = INT32_MIN;
             m.expectedness = 1e30f;
             m.scale.MakeEmpty();
             for (int16_t d : {11, -400, 0, 11, 5000})
                 m.scale.AddItem(d);
             m.base_note = -32768;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarkovState learnt;
        markov_test::LearnWaltz(learnt);
        c.damage(learnt);
        PBuffer buffer;
        learnt.Flatten(buffer);
        buffer.SetCursor(0);
        MarkovState m;
        ASSERT_EQ(m.Unflatten(buffer), 0);
        m.rnd = kSeeds[0];
        TArray<MarkovNote> out;
        m.BeginWithRandomNote(out);
        m.GenerateLength(4096, out);
        EXPECT_LE(out.CountItems(), (1 << 16) + 1);
        PhraseDef def;
        m.ConvertArrayToPhrase2(out, def, 4096, 0, 0);
        for (const PhraseNoteEvent& e : def.noteList.events)
        {
            EXPECT_GE(e.start, 0);
            EXPECT_GT(e.length, 0);
            EXPECT_LE(e.End(), 4096);
            EXPECT_GE(e.renderedNote, 1);
            EXPECT_LE(e.renderedNote, 127);
        }
        TArray<MarkovNote> more;
        m.BeginWithRandomNote(more);
        m.Generate(0, more);
        EXPECT_LE(more.CountItems(), 101);
    }
}

TEST(MarkovRendering, PitchesGroupsVelocitiesAndTheCut)
{
    MarkovState m;
    markov_test::SetScale(m, 48, {0, 2, 4, 5, 7, 9, 11});
    m.chord_notes_option = 0;
    TArray<MarkovNote> out;
    out.AddItem(Out(7, 100, 128));       // 60 at 0
    out.AddItem(Out(-40, 100, 128));     // below MIDI: skipped, the next moves up
    out.AddItem(Out(60, 100, 128));      // above 127: skipped too
    MarkovNote group = Out(9, 200, 256); // 64 at 128
    group.velocity = 120;
    group.sub_notes = new TArray<MarkovNote>();
    const Learnt subs[] = {
        {-4, 0, 20, 150, 32},  // 60 at 160, velocity 140 held to 127
        {2, 0, -125, 100, 64}, // 66 at 192, velocity -5 held to 1
        {70, 0, 0, 100, 0},    // 134: dropped
        {-70, 0, 0, 100, 0},   // -6: dropped
    };
    for (const Learnt& s : subs)
    {
        MarkovNote sub;
        sub.note = s.step;
        sub.velocity = s.velocity;
        sub.length = s.length;
        sub.distance = s.distance;
        group.sub_notes->AddItem(sub);
    }
    out.AddItem(group);
    out.AddItem(Out(11, 300, 300)); // 67 at 384, cut to end at 512
    out.AddItem(Out(12, 100, 100)); // 69 at 684: past the end, dropped

    PhraseDef def;
    def.noteList.AddEvent(PhraseNoteEvent(0, 100, 40, 90));
    TArray<MarkovNote> copy = out;
    m.ConvertArrayToPhrase2(copy, def, 512, 0, 0);
    using E = std::tuple<int, int, int, int>;
    EXPECT_EQ(Events(def.noteList), (std::vector<E>{{0, 100, 60, 80},
                                                    {128, 200, 64, 120},
                                                    {160, 150, 60, 127},
                                                    {192, 100, 66, 1},
                                                    {384, 128, 67, 80}}));
    EXPECT_EQ(def.length, 512);
    EXPECT_EQ(def.noteList.phraseLength, 512);
    EXPECT_EQ(copy.ItemAt(0).note, 60); // steps become pitches in place

    // Without a length the phrase ends on the beat after the last note.
    PhraseInstance* instance = m.ConvertArrayToPhrase(out);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->def.length, 1024); // 128 + 256 + 300 + 100 = 784
    EXPECT_EQ(instance->Length(), 1024);
    EXPECT_EQ(instance->def.noteList.CountEvents(), 6);
    EXPECT_EQ(instance->editingNotes.CountEvents(), 6);
    delete instance;

    // Rendering after kept notes: the first ones stay, the rest follows.
    PhraseDef kept;
    for (int i = 0; i < 3; i++)
        kept.noteList.AddEvent(PhraseNoteEvent(i * 10, 5, 30 + i, 90));
    TArray<MarkovNote> two;
    two.AddItem(Out(0));
    two.AddItem(Out(7));
    two.AddItem(Out(14));
    m.ConvertArrayToPhrase2(two, kept, 2048, 2, 1000);
    EXPECT_EQ(Events(kept.noteList),
              (std::vector<E>{{0, 5, 30, 90}, {10, 5, 31, 90}, {1000, 128, 72, 80}}));
}

TEST(MarkovRendering, ChordNotesMoveIntoTheScaleAndTurnOver)
{
    struct Case
    {
        const char* name;
        uint8_t option;
        int16_t main; // step in C major, base 48
        std::vector<int16_t> offsets;
        std::vector<int> want;
    };
    const std::vector<Case> cases = {
        {"offsets kept", 0, 9, {2}, {64, 66}},
        // F# lies between F and G: F is first in scale order; E sounds, so
        // it turns over to G.
        {"turned over", 1, 9, {2}, {64, 67}},
        // G# between G and A: moved to G, nothing sounds a semitone below.
        {"moved down", 1, 7, {8}, {60, 67}},
        // C# goes to C; with B sounding below it turns over to D.
        {"turned by a sub-note", 1, 9, {-5, -3}, {59, 62, 64}},
        {"in the scale stays", 1, 7, {4, 7}, {60, 64, 67}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MarkovState m;
        markov_test::SetScale(m, 48, {0, 2, 4, 5, 7, 9, 11});
        m.chord_notes_option = c.option;
        TArray<MarkovNote> out;
        MarkovNote group = Out(c.main, 256, 256);
        group.sub_notes = new TArray<MarkovNote>();
        for (int16_t offset : c.offsets)
        {
            MarkovNote sub;
            sub.note = offset;
            sub.length = 256;
            group.sub_notes->AddItem(sub);
        }
        out.AddItem(group);
        PhraseDef def;
        m.ConvertArrayToPhrase2(out, def, 1024, 0, 0);
        std::vector<int> pitches;
        for (const PhraseNoteEvent& e : def.noteList.events)
        {
            pitches.push_back(e.renderedNote);
            EXPECT_EQ(e.noteValue, e.renderedNote);
        }
        std::sort(pitches.begin(), pitches.end());
        EXPECT_EQ(pitches, c.want);
    }
}

namespace
{

struct Generator
{
    PhraseDef def;
    std::unique_ptr<PhraseInstance> instance;
    PhraseController* c = nullptr;

    explicit Generator(int length)
    {
        InitializeMarkovGenerator(&def);
        def.length = length;
        instance = std::make_unique<PhraseInstance>(&def);
        c = instance->def.controller;
    }
    void Run() { markov_generator_function(c, instance.get(), nullptr); }
    PhraseNoteList& Notes() { return instance->def.noteList; }
};

} // namespace

TEST(MarkovTransformer, GeneratesIntoTheInstanceAndContinuesItsStream)
{
    Generator g(4096);
    ASSERT_NE(g.c, nullptr);
    ASSERT_NE(g.c->markov, nullptr);

    // Without learnt notes the phrase stays as it was.
    g.Notes().AddEvent(PhraseNoteEvent(0, 256, 61, 90));
    g.Run();
    EXPECT_EQ(Events(g.Notes()), (std::vector<std::tuple<int, int, int, int>>{{0, 256, 61, 90}}));

    markov_test::LearnReel(*g.c->markov);
    g.c->markov->rnd = kSeeds[2];
    MarkovState twin = *g.c->markov;
    g.Run();
    const auto first = Events(g.Notes());
    ASSERT_GT(first.size(), 20u);
    for (const auto& [start, length, pitch, level] : first)
    {
        EXPECT_GE(start, 0);
        EXPECT_GT(length, 0);
        EXPECT_LE(start + length, 4096);
        EXPECT_GE(pitch, 24);
        EXPECT_LE(pitch, 96);
    }
    EXPECT_EQ(g.instance->def.length, 4096);
    EXPECT_EQ(g.Notes().phraseLength, 4096);

    // A model with the same notes, settings and state generates the same.
    Generator h(4096);
    *h.c->markov = twin;
    h.Run();
    EXPECT_EQ(Events(h.Notes()), first);
    // The next generation continues the stream.
    g.Run();
    EXPECT_NE(Events(g.Notes()), first);

    // One learnt note: a phrase of one note.
    Generator one(1024);
    markov_test::SetScale(*one.c->markov, 48, {0, 2, 4, 5, 7, 9, 11});
    Builder b{*one.c->markov};
    b.Add({{4, 0, 80, 200, 256}});
    one.Run();
    EXPECT_EQ(Events(one.Notes()), (std::vector<std::tuple<int, int, int, int>>{{0, 200, 55, 80}}));
}

TEST(MarkovTransformer, ExtremeRowsStayBounded)
{
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    Generator probe(2048);
    const int rows = probe.c->CountRows();
    for (int row = 1; row < rows; row++)
    {
        for (float v : bad)
        {
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "row " << row << " value " << v << envelope);
                Generator g(2048);
                markov_test::LearnWaltz(*g.c->markov);
                g.c->markov->rnd = kSeeds[0];
                phrase_control& r = g.c->rows.ItemAt(row);
                if (envelope)
                {
                    r.flags &= ~ROW_CONSTANT;
                    r.envelope.Clear();
                    g.c->AddControlPoint(row, 0, v);
                }
                r.value = v;
                r.value2 = v;
                if (r.on_change)
                    r.on_change(g.c, row);
                g.Run();
                ASSERT_GE(g.Notes().CountEvents(), 1);
                for (const PhraseNoteEvent& e : g.Notes().events)
                {
                    EXPECT_GE(e.start, 0);
                    EXPECT_LE(e.End(), 2048);
                    EXPECT_GE(e.renderedNote, 1);
                    EXPECT_LE(e.renderedNote, 127);
                }
            }
        }
    }
}

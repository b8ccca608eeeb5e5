// "Smooth Rhythm": its rows, the metric rules, the chain of levels against
// an independent reference, and rows holding values no menu offers.
#include "SmoothRhythm.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

using cantivo_test::RunPython;

constexpr const char* kReference = "BaseClasses/Generators/data/smooth_rhythm_ref.py";

// The generator on a phrase instance with a fixed rhythm length and seed.
struct Smooth
{
    explicit Smooth(int rhythmLength, uint64_t s0 = 0x1234, uint64_t s1 = 0x5678)
    {
        // Only the instance outlives the constructor; c is taken from it and not from this local
        // definition.
        PhraseDef def;
        InitializeSmoothRhythmGenerator(&def);
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->rhythm_length = rhythmLength;
        // The random seed lives in the first row. A seed of 0, 0 counts as unseeded and would be
        // replaced at the first run, so fixed results need another value, as the defaults have.
        c->rows.ItemAt(0).rnd = rnd_context{s0, s1};
    }
    // The result is the instance's own list. To compare two runs of one object, copy the first
    // result before running again.
    const PhraseNoteList& Run()
    {
        c->Apply2(inst.get(), nullptr);
        return inst->def.rhythmList;
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

// Turns a note length back into its index in the level table, matching exactly; -1 means the
// length is not a table length at all.
int LevelOf(int ticks)
{
    for (int i = 0; i < kSmoothLevelCount; i++)
    {
        if (kSmoothLevelTicks[i] == ticks)
            return i;
    }
    return -1;
}

// The chain's rules: notes follow each other from 0, each a table length,
// each next level one step at most from the last and allowed where it
// starts, within shortest .. longest + 1 (the first note may be any of them).
void ExpectSmoothChain(const PhraseNoteList& list, int length, int shortest, int longest,
                       bool allow121)
{
    // A fatal failure leaves only this helper, not the test that called it, so a loop over seeds
    // goes on with the next one.
    ASSERT_GT(list.CountEvents(), 0);
    int position = 0;
    // -1 marks that no note has been seen yet, which exempts the first note from the step and
    // metre rules.
    int previous = -1;
    for (const PhraseNoteEvent& n : list.events)
    {
        SCOPED_TRACE(n.start);
        EXPECT_EQ(n.start, position);
        const int level = LevelOf(n.length);
        // Also catches a length outside the table, since -1 lies below any shortest level. The
        // upper bound has + 1 because the longest menu begins one level higher, at 1/16: its index
        // 3 is 2/4, which is level 4.
        ASSERT_GE(level, shortest);
        ASSERT_LE(level, longest + 1);
        if (previous >= 0)
        {
            EXPECT_LE(level - previous, 1);
            EXPECT_GE(level - previous, -1);
            // The metre is judged at the note's own start, so it limits the note that begins
            // there, not the one that ends there.
            EXPECT_LE(level, SmoothMetricLevel(n.start, allow121));
        }
        previous = level;
        position += n.length;
    }
    // The notes must cover the length, and without the last one they must fall short of it. The
    // last note may therefore run over the end, but no note starts at or after it.
    EXPECT_GE(position, length);
    EXPECT_LT(position - list.events.ItemAt(list.CountEvents() - 1).length, length);
}

TEST(SmoothRhythm, SetUpRows)
{
    PhraseDef def;
    InitializeSmoothRhythmGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Smooth Rhythm");
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, &smooth_rhythm_generator_function);
    ASSERT_EQ(c->CountRows(), 3);
    struct Row
    {
        const char* key;
        const char* label;
        int kind;
        float max, value;
    };
    // The same index means twice the length in the second menu: 2 is 1/8 as shortest but 1/4 as
    // longest. The defaults 2 and 3 thus allow 1/8, 1/4 and 2/4.
    const Row rows[] = {
        {"smallestdur", "Shortest Note Length|1/32|1/16|1/8|1/4|2/4|4/4", 15, 5, 2},
        {"longestdur", "Longest Note Length|1/16|1/8|1/4|2/4|4/4|8/4", 15, 5, 3},
        {"allow121", "Allow 1:2:1 Division", 2, 1, 0},
    };
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_STREQ(r.key.String(), rows[i].key);
        EXPECT_STREQ(r.label.String(), rows[i].label);
        EXPECT_EQ(r.kind, rows[i].kind);
        EXPECT_EQ(r.min, 0.0f);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
        EXPECT_EQ(r.flags, 0x3900000001ull);
        EXPECT_STREQ(r.format.String(), "");
    }
    EXPECT_STREQ(c->rows.ItemAt(2).tooltip.String(),
                 "When enabled, 4 quarter notes can be divided into 1/4+1/2+1/4.\nThis is valid "
                 "to other durations, e.g. dividing 2/4 into 1/8+1/4+1/8, etc.");
}

TEST(SmoothRhythm, MetricRules)
{
    struct Case
    {
        int position;
        int level;       // without 1:2:1
        int level121;    // with it
        int division;    // GetDivisionOfBeat without 1:2:1
        int division121; // with it
    };
    // The division is the largest power of two that fits the position, up to 1024. 1:2:1 doubles
    // it one quarter into a block of four: 256 becomes 512, as 1/4+1/2+1/4 needs, while 768 stays
    // at 256 because a half note there would cross the bar. Levels stop at 0, so position 16 has
    // division 16 but level 0, and an odd position such as 3 has division 0.
    const Case cases[] = {
        {0, 5, 5, 1024, 1024}, {256, 3, 4, 256, 512},    {512, 4, 5, 512, 1024},
        {768, 3, 3, 256, 256}, {1024, 5, 5, 1024, 1024}, {1280, 3, 4, 256, 512},
        {128, 2, 3, 128, 256}, {384, 2, 2, 128, 128},    {640, 2, 3, 128, 256},
        {64, 1, 2, 64, 128},   {192, 1, 1, 64, 64},      {320, 1, 2, 64, 128},
        {32, 0, 1, 32, 64},    {96, 0, 0, 32, 32},       {160, 0, 1, 32, 64},
        {16, 0, 0, 16, 32},    {48, 0, 0, 16, 16},       {80, 0, 0, 16, 32},
        {8, 0, 0, 8, 16},      {24, 0, 0, 8, 8},         {40, 0, 0, 8, 16},
        {3, 0, 0, 0, 0},       {-256, 3, 3, 256, 256},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.position);
        EXPECT_EQ(SmoothMetricLevel(k.position, false), k.level);
        EXPECT_EQ(SmoothMetricLevel(k.position, true), k.level121);
        EXPECT_EQ(GetDivisionOfBeat(k.position, false), k.division);
        EXPECT_EQ(GetDivisionOfBeat(k.position, true), k.division121);
    }
}

TEST(SmoothRhythm, ChainsKeepTheMetre)
{
    // Defaults (1/8 to 2/4): a half note never starts on beat 2 or 4; with
    // 1:2:1 one does on beat 2 for some seed, and with shortest 1/8 a
    // quarter note starts on the second eighth of a beat pair.
    bool halfOnBeat2 = false;
    bool quarterOn128 = false;
    for (uint64_t seed = 1; seed <= 60; seed++)
    {
        SCOPED_TRACE(seed);
        // Both objects in this loop get the same seed pair, so allow121 is the only difference
        // between them.
        Smooth plain(4096, seed, seed * 7919);
        const PhraseNoteList& a = plain.Run();
        ExpectSmoothChain(a, 4096, 2, 3, false);
        for (const PhraseNoteEvent& n : a.events)
        {
            if (n.length == 512)
            {
                // A remainder of 256 within a half bar is beat 2 or beat 4.
                EXPECT_NE(n.start % 512, 256);
            }
        }

        Smooth split(4096, seed, seed * 7919);
        split.c->SetValue("allow121", 1.0f);
        const PhraseNoteList& b = split.Run();
        ExpectSmoothChain(b, 4096, 2, 3, true);
        for (const PhraseNoteEvent& n : b.events)
        {
            // Collected over all seeds, because a single chain need not contain such a note.
            halfOnBeat2 = halfOnBeat2 || (n.length == 512 && n.start % 1024 == 256);
            quarterOn128 = quarterOn128 || (n.length == 256 && n.start % 512 == 128);
        }
    }
    // The chain check with 1:2:1 only widens what is allowed, so a generator that ignored the
    // switch would still pass it. These two flags show that the switch has an effect.
    EXPECT_TRUE(halfOnBeat2);
    EXPECT_TRUE(quarterOn128);

    // Every shortest/longest pair keeps the rules over a few seeds.
    for (int s = 0; s <= 5; s++)
    {
        // Starting at s - 1 takes in the narrowest range that still holds a level: shortest 3 with
        // longest 2 is 1/4 for both. Anything lower would leave no level between the two, which a
        // separate test covers.
        for (int g = s > 0 ? s - 1 : 0; g <= 5; g++)
        {
            for (int allow = 0; allow <= 1; allow++)
            {
                SCOPED_TRACE(std::to_string(s) + " " + std::to_string(g) + " " +
                             std::to_string(allow));
                Smooth k(8192, 77 + s, 99 + g);
                k.c->SetValue("smallestdur", static_cast<float>(s));
                k.c->SetValue("longestdur", static_cast<float>(g));
                k.c->SetValue("allow121", static_cast<float>(allow));
                ExpectSmoothChain(k.Run(), 8192, s, g, allow != 0);
            }
        }
    }
}

TEST(SmoothRhythm, SingleLevelAndEmptyLength)
{
    // Shortest 1/4, longest 1/4 (index 2): quarter notes only.
    Smooth g(2048);
    // Index 3 of the shortest menu and index 2 of the longest are both level 3, or 256 ticks, so
    // 2048 ticks hold exactly eight notes.
    g.c->SetValue("smallestdur", 3.0f);
    g.c->SetValue("longestdur", 2.0f);
    const PhraseNoteList& list = g.Run();
    ASSERT_EQ(list.CountEvents(), 8);
    for (int i = 0; i < 8; i++)
    {
        const PhraseNoteEvent& n = list.events.ItemAt(i);
        EXPECT_EQ(n.start, 256 * i);
        EXPECT_EQ(n.length, 256);
        EXPECT_EQ(n.velocityLevel, -1);
        EXPECT_EQ(n.flags, 0x4010u);
        EXPECT_EQ(n.noteValue, 60);
        EXPECT_EQ(n.expression, 1.0f);
    }
    EXPECT_EQ(list.phraseLength, 2048);

    // A rhythm length of 0: an empty list.
    g.inst->SetLength(0);
    g.inst->def.rhythmList.phraseLength = 0;
    g.c->rhythm_length = 0;
    EXPECT_EQ(g.Run().CountEvents(), 0);
}

TEST(SmoothRhythm, WithoutACandidateTheLevelStaysAndTheDrawIsMade)
{
    // Shortest 4/4 above longest 1/16: no neighbour qualifies, so the first
    // level holds; each note still draws once, after the first level's draw.
    for (uint64_t seed = 1; seed <= 20; seed++)
    {
        SCOPED_TRACE(seed);
        rnd_context ctx{seed, 0x9E3779B97F4A7C15ull};
        // Copied before the call, since generating advances ctx and the expected state must be
        // counted from the beginning.
        const rnd_context start = ctx;
        PhraseNoteList out;
        // Shortest 5 is level 5 and longest 0 is level 1, so the range between them is empty.
        smooth_rhythm(16384, 5, 0, false, &ctx, out);
        ASSERT_GT(out.CountEvents(), 0);
        const int first = out.events.ItemAt(0).length;
        for (const PhraseNoteEvent& n : out.events)
            EXPECT_EQ(n.length, first);
        rnd_context expected = start;
        // The loop includes the count itself: one draw for the first level and one per note, so 16
        // notes make 17 draws. Skipping the draw where there is no choice would leave the
        // generator in another state.
        for (int i = 0; i <= out.CountEvents(); i++)
            expected.GetUInt64();
        EXPECT_EQ(ctx.s0, expected.s0);
        EXPECT_EQ(ctx.s1, expected.s1);
    }
}

TEST(SmoothRhythm, RepeatsFromItsSeedAndKeepsIt)
{
    Smooth g(8192);
    // A copy on purpose: with a reference, both names would mean the same list and the comparison
    // below could not fail.
    const PhraseNoteList first = g.Run();
    // Running must not advance the seed stored in the row; otherwise the second run would start
    // elsewhere and give another rhythm.
    EXPECT_EQ(g.c->rows.ItemAt(0).rnd.s0, 0x1234u);
    EXPECT_EQ(g.c->rows.ItemAt(0).rnd.s1, 0x5678u);
    const PhraseNoteList& second = g.Run();
    ASSERT_EQ(second.CountEvents(), first.CountEvents());
    for (int i = 0; i < first.CountEvents(); i++)
    {
        EXPECT_EQ(second.events.ItemAt(i).start, first.events.ItemAt(i).start);
        EXPECT_EQ(second.events.ItemAt(i).length, first.events.ItemAt(i).length);
    }
    // An unseeded row is seeded once and then kept.
    g.c->rows.ItemAt(0).rnd = rnd_context{0, 0};
    g.Run();
    // Copied as well, so that the next run can be compared with the seed as it was first chosen.
    const rnd_context seeded = g.c->rows.ItemAt(0).rnd;
    EXPECT_NE(seeded.s0, 0u);
    g.Run();
    EXPECT_EQ(g.c->rows.ItemAt(0).rnd.s0, seeded.s0);
    EXPECT_EQ(g.c->rows.ItemAt(0).rnd.s1, seeded.s1);
}

TEST(SmoothRhythm, RowsOutsideTheirMenusAreHeldToTheTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Far below, far above, not a number, and one step past either end of the two length menus,
    // which run from 0 to 5.
    const float values[] = {-1e9f, 1e9f, nan, 6.0f, -1.0f};
    const char* keys[] = {"smallestdur", "longestdur", "allow121"};
    for (const char* key : keys)
    {
        for (float v : values)
        {
            SCOPED_TRACE(std::string(key) + " " + std::to_string(v));
            Smooth g(4096);
            g.c->SetValue(key, v);
            const PhraseNoteList& list = g.Run();
            ASSERT_GT(list.CountEvents(), 0);
            int position = 0;
            for (const PhraseNoteEvent& n : list.events)
            {
                EXPECT_EQ(n.start, position);
                // Only table lengths and gapless starts are required here, not a particular level,
                // because the same check serves every key and value.
                EXPECT_GE(LevelOf(n.length), 0);
                position += n.length;
            }
        }
    }
    // Shortest 1e9 reads as 4/4 and longest -1e9 as 1/16: as the case of
    // shortest above longest, one length throughout.
    Smooth g(8192);
    g.c->SetValue("smallestdur", 1e9f);
    g.c->SetValue("longestdur", -1e9f);
    const PhraseNoteList& list = g.Run();
    for (const PhraseNoteEvent& n : list.events)
        EXPECT_EQ(n.length, list.events.ItemAt(0).length);
}

// The final random state is part of the text, so one draw too many or too few shows up even where
// the notes agree.
std::string Describe(const PhraseNoteList& list, const rnd_context& ctx)
{
    std::string out;
    char line[64];
    for (const PhraseNoteEvent& n : list.events)
    {
        std::snprintf(line, sizeof line, "%d %d\n", n.start, n.length);
        out += line;
    }
    std::snprintf(line, sizeof line, "state %016llx %016llx\n",
                  static_cast<unsigned long long>(ctx.s0), static_cast<unsigned long long>(ctx.s1));
    return out + line;
}

TEST(SmoothRhythm, MatchesTheIndependentReference)
{
    struct Job
    {
        uint64_t s0, s1;
        int length, shortest, longest, allow121;
    };
    // Three seeds over the defaults, the full range with 1:2:1, a partial
    // last note and shortest above longest.
    const uint64_t seeds[3][2] = {{0x1234, 0x5678},
                                  {0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull},
                                  {0xFFFFFFFFFFFFFFFFull, 1}};
    // Three seeds with four settings each make twelve jobs, all sent to the script in a single
    // run.
    std::vector<Job> jobs;
    for (const auto& seed : seeds)
    {
        jobs.push_back({seed[0], seed[1], 8192, 2, 3, 0});
        jobs.push_back({seed[0], seed[1], 16384, 0, 5, 1});
        jobs.push_back({seed[0], seed[1], 1000, 1, 4, 0});
        jobs.push_back({seed[0], seed[1], 4096, 4, 1, 1});
    }
    std::vector<std::string> args;
    std::vector<std::string> ours;
    for (const Job& j : jobs)
    {
        rnd_context ctx{j.s0, j.s1};
        PhraseNoteList out;
        smooth_rhythm(j.length, j.shortest, j.longest, j.allow121 != 0, &ctx, out);
        ours.push_back(Describe(out, ctx));
        for (const unsigned long long v :
             {static_cast<unsigned long long>(j.s0), static_cast<unsigned long long>(j.s1)})
            args.push_back(std::to_string(v));
        for (int v : {j.length, j.shortest, j.longest, j.allow121})
            args.push_back(std::to_string(v));
        // Closes a job's six numbers: the two seed values, then length, shortest, longest and the
        // switch. The order has to match what the script reads.
        args.push_back("--");
    }
    const auto expected = RunPython(kReference, args);
    ASSERT_EQ(expected.exitCode, 0) << expected.output;
    // The script ends each job with a "==" line, which opens a new block here. Twelve jobs
    // therefore leave thirteen blocks, the last one empty, and that one is removed after the loop.
    std::vector<std::string> theirs(1);
    for (size_t at = 0; at < expected.output.size();)
    {
        const size_t end = expected.output.find('\n', at);
        const std::string line = expected.output.substr(at, end - at);
        // A last line without a newline is still taken: find returns npos, substr stops at the end
        // of the text, and the loop then finishes.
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
        SCOPED_TRACE(i);
        EXPECT_EQ(ours[i], theirs[i]);
    }

    // The work function draws the same chain from the row's seed.
    Smooth g(8192, seeds[1][0], seeds[1][1]);
    // Same seed as the row, with 2, 3 and false as the rows' defaults, so both paths have the same
    // input. Comparing lengths is enough, as each start is the sum of the lengths before it.
    rnd_context ctx{seeds[1][0], seeds[1][1]};
    PhraseNoteList direct;
    smooth_rhythm(8192, 2, 3, false, &ctx, direct);
    const PhraseNoteList& viaRows = g.Run();
    ASSERT_EQ(viaRows.CountEvents(), direct.CountEvents());
    for (int i = 0; i < direct.CountEvents(); i++)
        EXPECT_EQ(viaRows.events.ItemAt(i).length, direct.events.ItemAt(i).length);
}

} // namespace

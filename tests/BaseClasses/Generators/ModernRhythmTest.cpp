// "Modern Rhythm": its rows, the fixed group layouts, the three complexity
// operations on a known bar, the invariants every seed keeps, and hostile
// row values.
#include "GeneratorHelpers.h"
#include "ModernRhythm.h"
#include "RhythmPhraseFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using rhythm_fixture::Note;
using rhythm_fixture::Phrase;

constexpr int kDivide = 0;
constexpr int kLeadIn = 1;
constexpr int kRemove16th = 2;
constexpr int kComplexity = 3;

// Notes of consecutive groups (in 16ths) from 0, all strong.
std::vector<Note> FromGroups(const std::vector<int>& groups)
{
    std::vector<Note> out;
    int p = 0;
    for (int g : groups)
    {
        out.push_back({p, g * 64, -1});
        p += g * 64;
    }
    return out;
}

Phrase Plain(int divide, int leadIn, int complexity, uint64_t seed = 0x1234)
{
    Phrase p(InitializeModernRhythmGenerator, 1024);
    p.c->rows.ItemAt(0).rnd = rnd_context{seed, 0x5678};
    p.Set(kDivide, static_cast<float>(divide));
    p.Set(kLeadIn, static_cast<float>(leadIn));
    p.Set(kComplexity, static_cast<float>(complexity));
    return p;
}

TEST(ModernRhythm, SetUpRows)
{
    PhraseDef def;
    InitializeModernRhythmGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Modern Rhythm");
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, &modern_rhythm_generator_function);
    constexpr uint64_t kMenu = 0x3900000001ull;
    rhythm_fixture::ExpectRows(
        c, {{"divide", "Divide 3-Note Groups|No|1-2|2-1|Randomly|Randomly For Each", 15, 0, 4, 3,
             kMenu},
            {"leadin", "Lead-in 8th Notes|None|One|Two|Random", 15, 0, 3, 3, kMenu},
            {"remove16th", "Remove 16th Notes|No|Yes", 15, 0, 1, 0, kMenu},
            {"complexity", "Complexity|Simple|Medium|Complex", 15, 0, 2, 0, kMenu}});
    EXPECT_STREQ(c->rows.ItemAt(3).tooltip.String(), "Rhythm complexity");
}

TEST(ModernRhythm, FixedLayouts)
{
    Phrase p = Plain(0, 0, 0);
    EXPECT_EQ(p.Run(1024), FromGroups({3, 3, 3, 3, 3, 1}));
    for (const PhraseNoteEvent& n : p.Rhythm().events)
    {
        EXPECT_EQ(n.flags, 0x4010u);
        EXPECT_EQ(n.noteValue, 60);
        EXPECT_EQ(n.expression, 1.0f);
    }
    // 1-2 and 2-1: no two single 16ths meet, so nothing merges.
    p.Set(kDivide, 1);
    EXPECT_EQ(p.Run(1024), FromGroups({1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}));
    p.Set(kDivide, 2);
    // 2, 1 then the closing 1: that pair merges.
    EXPECT_EQ(p.Run(1024), FromGroups({2, 1, 2, 1, 2, 1, 2, 1, 2, 2}));
    // The 16ths become rests.
    p.Set(kDivide, 1);
    p.Set(kRemove16th, 1);
    EXPECT_EQ(p.Run(1024),
              (std::vector<Note>{{64, 128, -1}, {256, 128, -1}, {448, 128, -1}, {640, 128, -1},
                                 {832, 128, -1}}));

    Phrase two = Plain(0, 2, 0);
    EXPECT_EQ(two.Run(1024), FromGroups({2, 2, 3, 3, 3, 3}));
    Phrase one = Plain(0, 1, 0);
    EXPECT_EQ(one.Run(1024), FromGroups({2, 3, 3, 3, 3, 2}));
    // Shorter than a beat: no groups, no notes; lead-ins still sound.
    EXPECT_TRUE(Plain(0, 0, 2).Run(200).empty());
    EXPECT_EQ(Plain(4, 2, 2).Run(200), FromGroups({2, 2}));
    // A part beat at the end: the last group repeats into it and may end late.
    EXPECT_EQ(Plain(0, 0, 0).Run(400), FromGroups({3, 1, 1, 1, 1}));
}

TEST(ModernRhythm, ComplexityOperations)
{
    // One operation on 3 3 3 3 3 1, its kind and place from the draws.
    int seen[3] = {0, 0, 0};
    for (uint64_t seed = 1; seed <= 60; seed++)
    {
        SCOPED_TRACE(seed);
        rnd_context draws{seed * 0x9E3779B97F4A7C15ull, 0x5678};
        Phrase p = Plain(0, 0, 1, draws.s0);
        const float r = draws.GetFloat();
        const float r2 = draws.GetFloat();
        std::vector<int> groups;
        if (r < 0.4f)
        {
            const int i = index_by_percent(4, r2);
            groups = {3, 3, 3, 3, 3, 1};
            groups[i] = 2;
            groups[i + 1] = 2;
            groups.insert(groups.begin() + i + 2, 2);
            seen[0]++;
        }
        else if (r < 0.6f)
        {
            groups = index_by_percent(2, r2) == 0 ? std::vector<int>{3, 2, 3, 3, 3, 2}
                                                  : std::vector<int>{3, 3, 2, 3, 3, 2};
            seen[1]++;
        }
        else
        {
            const int i = index_by_percent(5, r2);
            groups = {3, 3, 3, 3, 3};
            groups[i] = 2;
            groups.insert(groups.begin() + i + 1, 2);
            seen[2]++;
        }
        EXPECT_EQ(p.Run(1024), FromGroups(groups));
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
    EXPECT_GT(seen[2], 0);

    // A pair split with no adjacent 3s changes nothing and draws nothing
    // more: the next draw still decides the division.
    int checked = 0;
    for (uint64_t seed = 1; seed <= 40; seed++)
    {
        rnd_context draws{seed * 0x2545F4914F6CDD1Dull, 0x5678};
        if (draws.GetFloat() >= 0.4f)
            continue;
        const bool oneTwo = draws.GetFloat() < 0.5f;
        Phrase p = Plain(3, 0, 1, seed * 0x2545F4914F6CDD1Dull);
        // One beat: the groups 3, 1.
        EXPECT_EQ(p.Run(256), FromGroups(oneTwo ? std::vector<int>{1, 2, 1}
                                                : std::vector<int>{2, 2}))
            << seed;
        checked++;
    }
    EXPECT_GT(checked, 0);
}

TEST(ModernRhythm, EverySeedFillsItsBeatsAndRepeats)
{
    for (uint64_t seed = 1; seed <= 50; seed++)
    {
        SCOPED_TRACE(seed);
        Phrase p = Plain(static_cast<int>(seed % 5), 3, 2, seed * 0x9E3779B97F4A7C15ull);
        const rnd_context stored = p.c->rows.ItemAt(0).rnd;
        const std::vector<Note> notes = p.Run(4096);
        int end = 0;
        int previous = 0;
        for (const Note& n : notes)
        {
            EXPECT_EQ(n.start, end);
            // Merged: no two single 16ths in a row.
            EXPECT_FALSE(previous == 64 && n.length == 64);
            previous = n.length;
            end += n.length;
        }
        EXPECT_EQ(end, 4096);
        EXPECT_EQ(p.Run(4096), notes);
        EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s0, stored.s0);
        EXPECT_EQ(p.c->rows.ItemAt(0).rnd.s1, stored.s1);
    }
    // An unseeded row is seeded once, then repeats.
    Phrase fresh = Plain(4, 3, 2, 0);
    const std::vector<Note> first = fresh.Run(2048);
    EXPECT_NE(fresh.c->rows.ItemAt(0).rnd.s0, 0u);
    EXPECT_EQ(fresh.Run(2048), first);

    rhythm_fixture::ThroughBadValues(InitializeModernRhythmGenerator, 4096,
                                     [](const PhraseNoteList& list)
                                     { EXPECT_LE(list.CountEvents(), 4096 / 64); });
}

} // namespace

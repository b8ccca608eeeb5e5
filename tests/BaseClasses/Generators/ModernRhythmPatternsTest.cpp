// "Modern Rhythm Patterns": cells drawn from the two tables and read into a
// one- or two-bar pattern, cut at the pattern length and repeated.
#include "ModernRhythmPatterns.h"
#include "GeneratedRhythm.h"
#include "GeneratorHelpers.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using cantivo_test::GeneratedRhythm;
using cantivo_test::RhythmNote;

namespace
{

using Notes = std::vector<RhythmNote>;

// The two cell tables as the rhythm's description gives them.
const std::vector<std::string> kEighths = {"O.O.O",
                                           "Ooo",
                                           "O.o",
                                           "OOOO",
                                           "O-O-",
                                           "-O.O.",
                                           ".O.O-",
                                           "O.o.oo.",
                                           "O..o.o.",
                                           "QQ.Q.",
                                           "Q..Qo.",
                                           ".Q.Qo.",
                                           "o..o..o.",
                                           "Q.Q.Q.Q.",
                                           "o..o..o..o..o..o",
                                           "oo.oo.oo.oo.oo.o",
                                           "O.O.O.O.O-",
                                           "O.O.O--O-",
                                           "O-O-O.O.O",
                                           "-OO-O.O.O",
                                           "-O.O.O.O.O",
                                           "-Q.Q.Q--Q",
                                           "QQ.Q.QQ.Q.",
                                           "Q..Qo.Q.o.Q.",
                                           "O.O.O..O..O",
                                           "O.O.O..",
                                           "O..O.o...o..",
                                           "OO-O.o----"};
// These cells use only 'o' and '.', and each of the two advances 64 ticks, so a cell's length is
// its character count times 64: ".oo." spans 256 and "o.o.o.." spans 448. A cell need not fill
// whole beats, so the next cell may start off the beat. The order of entries matters in both
// tables, because a draw is turned into a position.
const std::vector<std::string> kSixteenths = {".oo.",
                                              "o.o.o..o",
                                              "o..o..o.",
                                              "..o.o..o",
                                              "o..o..o..o..",
                                              "..o..o..o..o..o.",
                                              ".oo.oo..o.oo..o.",
                                              "o.o.o..o.o.o..o.",
                                              "..o.o..o..o.o..o",
                                              "..o.o..o..o.o.o.",
                                              "..o.o.o.oo.o.o.o",
                                              "o...o..o.o..o...",
                                              "..o.o..o..o..o..",
                                              "..o.o..o.o..o...",
                                              "...o.o.oo.o.o.o.",
                                              "..oo.o.oo.o.o.o.",
                                              "o.o.o..",
                                              ".o.o.o.",
                                              ".o..oo.",
                                              "o..o..",
                                              "o..o..o.."};

// The expected rhythm: one draw per cell from the row's seed, characters
// read until the pattern is full, then copies every pattern length.
Notes Expected(rnd_context seed, bool sixteenths, int pattern, int length)
{
    const std::vector<std::string>& cells = sixteenths ? kSixteenths : kEighths;
    Notes bar;
    int p = 0;
    while (p < pattern)
    {
        // The seed was passed by value, so drawing here moves on a private copy and leaves the
        // caller's row as it was. Each cell costs one draw, also a cell that is later cut, so the
        // number of draws depends on how long the drawn cells are.
        const std::string& cell =
            cells[index_by_percent(static_cast<int>(cells.size()), rndflt_local(&seed))];
        for (char ch : cell)
        {
            // A cell that overruns is dropped from this character on, and the outer loop then ends
            // too. Only starts are tested: an 'O' read at 960 of 1024 is still written with its
            // full 96 ticks and sounds until 1056.
            if (p >= pattern)
                break;
            // Strong notes sound for 96 ticks but take 128, which leaves a gap of 32 before the
            // next character. An 'o' fills its 64 ticks completely, so two in a row touch.
            if (ch == 'O' || ch == 'Q')
                bar.push_back({p, 96, -1});
            if (ch == 'o')
                bar.push_back({p, 64, -1});
            // Whatever is not 'o' or '.' takes 128 ticks, which covers 'O', 'Q' and the silent
            // '-'. "O.o" therefore advances 128 + 64 + 64 = 256, and "O.O.O" advances 512.
            p += ch == 'o' || ch == '.' ? 64 : 128;
        }
    }
    // The first copy is taken whole, with no test against length. That is why a phrase of 512
    // still expects notes up to 1024, while the copies below are filtered.
    Notes out = bar;
    for (int offset = pattern; offset < length; offset += pattern)
    {
        for (const RhythmNote& n : bar)
        {
            // With length 5000 and a pattern of 2048 the copies start at 2048 and 4096, and the
            // last one keeps only the notes starting before tick 904 of the bar. A kept note is
            // not shortened at the phrase end.
            if (offset + n.start < length)
                out.push_back({offset + n.start, n.length, -1});
        }
    }
    return out;
}

// Row order is part of what is pinned here: the other tests set the rows by key but read the seed
// from row 0. Both rows start at 0, the simple 8th-note choice.
TEST(ModernRhythmPatterns, SetUpRows)
{
    PhraseDef def;
    InitializeModernRhythmPatternsGenerator(&def);
    PhraseController* c = def.controller;
    EXPECT_EQ(c->name, PString("Modern Rhythm Patterns"));
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, modern_rhythm_patterns_generator_function);
    ASSERT_EQ(c->CountRows(), 2);
    EXPECT_EQ(c->rows.ItemAt(0).key, PString("complexity"));
    EXPECT_EQ(c->rows.ItemAt(0).label, PString("Rhythm|Simple (4/4)|Complex (8/4)"));
    EXPECT_EQ(c->rows.ItemAt(1).key, PString("notes"));
    EXPECT_EQ(c->rows.ItemAt(1).label, PString("Notes|8th|16th"));
    for (const phrase_control& r : c->rows)
    {
        EXPECT_EQ(r.kind, 15);
        EXPECT_EQ(r.flags, 0x3900000001ull);
        EXPECT_EQ(r.max, 1.0f);
        EXPECT_EQ(r.value, 0.0f);
    }
}

TEST(ModernRhythmPatterns, CellsCutAtThePatternAndRepeated)
{
    struct Case
    {
        // The pattern field is the expected bar length, not an input. It follows from complexity:
        // 1024 ticks for 0 and 2048 for 1.
        int complexity, notes, length, pattern;
    };
    // 4096 in 4/4 holds the bar four times; 512 is shorter than the pattern,
    // whose notes are still all written.
    const Case cases[] = {{0, 0, 4096, 1024}, {0, 1, 4096, 1024}, {1, 0, 4096, 2048},
                          {1, 1, 5000, 2048}, {0, 0, 512, 1024},  {1, 1, 1000, 2048}};
    for (const Case& k : cases)
    {
        for (uint64_t seed = 1; seed <= 12; seed++)
        {
            SCOPED_TRACE(testing::Message()
                         << k.complexity << k.notes << " " << k.length << " " << seed);
            GeneratedRhythm g(InitializeModernRhythmPatternsGenerator, k.length, seed);
            g.c->SetValue("complexity", static_cast<float>(k.complexity));
            g.c->SetValue("notes", static_cast<float>(k.notes));
            const Notes notes = g.Run();
            // The expectation is built from the row's state after the run. This works only if the
            // generator draws from a copy and leaves the stored seed alone, which the check of s0
            // and the identical second run below confirm.
            EXPECT_EQ(notes, Expected(g.c->rows.ItemAt(0).rnd, k.notes == 1, k.pattern, k.length));
            EXPECT_EQ(g.Rhythm().phraseLength, k.length);
            EXPECT_EQ(g.c->rows.ItemAt(0).rnd.s0, seed);
            EXPECT_EQ(g.Run(), notes);
        }
    }
}

TEST(ModernRhythmPatterns, UnusualRowValuesStayOnTheTables)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const char* key : {"complexity", "notes"})
    {
        // One row at a time gets the bad value while the other keeps its default. The checks ask
        // only for a rhythm that is not empty and stays bounded; which cells a NaN or a negative
        // value leads to is left open.
        for (float v : {-1e9f, 1e9f, nan})
        {
            SCOPED_TRACE(testing::Message() << key << " " << v);
            GeneratedRhythm g(InitializeModernRhythmPatternsGenerator, 4096);
            g.c->SetValue(key, v);
            g.Run();
            EXPECT_FALSE(g.Rhythm().IsEmpty());
            cantivo_test::ExpectBounded(g.Rhythm(), 4096);
        }
    }
    // Held to the menus: a huge value reads as the last entry.
    GeneratedRhythm big(InitializeModernRhythmPatternsGenerator, 4096, 3);
    big.c->SetValue("complexity", 1e9f);
    big.c->SetValue("notes", 1e9f);
    // The last entries are Complex and 16th, so the expected rhythm uses the second table and a
    // 2048 pattern, written twice into 4096 ticks.
    EXPECT_EQ(big.Run(), Expected(big.c->rows.ItemAt(0).rnd, true, 2048, 4096));
}

} // namespace

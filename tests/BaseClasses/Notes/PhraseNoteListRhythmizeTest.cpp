// Rhythm sections and re-rhythmizing: how notes group into onsets, and the
// seeded boundary moves with the proportional mapping of notes into the
// moved sections. The expected variations below were worked out by hand from
// the draws of the given seeds.
#include "PhraseNoteList.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{

using Span = std::pair<int, int>; // start, length

PhraseNoteList ListOf(std::initializer_list<Span> notes, int length)
{
    PhraseNoteList list(length);
    for (const Span& n : notes)
        list.AddEvent(PhraseNoteEvent(n.first, n.second, 60, -1));
    return list;
}

std::vector<Span> SpansOf(const PhraseNoteList& list)
{
    std::vector<Span> spans;
    for (const PhraseNoteEvent& n : list.events)
        spans.emplace_back(n.start, n.length);
    return spans;
}

struct Section
{
    int start;
    int length;
    std::vector<int> notes;
    bool operator==(const Section&) const = default;
};

std::vector<Section> SectionsOf(const PhraseNoteList& list, int tolerance, bool snap)
{
    TArray<PhraseNoteList::note_start> out;
    list.GetRhythmSections(out, tolerance, snap);
    std::vector<Section> sections;
    for (const PhraseNoteList::note_start& s : out)
        sections.push_back({s.start, s.length, std::vector<int>(s.notes.begin(), s.notes.end())});
    return sections;
}

rnd_context Seed(uint64_t n)
{
    return rnd_context{n * 0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull};
}

// Four quarter notes in a bar, the first with a second note 10 ticks later.
PhraseNoteList FourQuarters()
{
    return ListOf({{0, 200}, {10, 256}, {256, 256}, {512, 256}, {768, 256}}, 1024);
}

TEST(RhythmSections, GroupsOnsetsAndMeasuresToTheNext)
{
    struct Case
    {
        const char* name;
        PhraseNoteList list;
        int tolerance;
        bool snap;
        std::vector<Section> expected;
    };
    const Case cases[] = {
        {"close starts share a section",
         ListOf({{0, 10}, {15, 10}, {256, 10}, {512, 10}}, 1024),
         16,
         false,
         {{0, 256, {0, 1}}, {256, 256, {2}}, {512, 512, {3}}}},
        {"16 apart is a new onset",
         ListOf({{0, 10}, {16, 10}}, 100),
         16,
         false,
         {{0, 16, {0}}, {16, 84, {1}}}},
        {"compared with the section's first note, not the last",
         ListOf({{0, 10}, {12, 10}, {24, 10}}, 100),
         16,
         false,
         {{0, 24, {0, 1}}, {24, 76, {2}}}},
        {"unsorted notes give sorted sections",
         ListOf({{512, 10}, {0, 10}, {256, 10}}, 1024),
         16,
         false,
         {{0, 256, {1}}, {256, 256, {2}}, {512, 512, {0}}}},
        {"a note past the phrase end gives a negative last length",
         ListOf({{0, 10}, {1100, 10}}, 1024),
         16,
         false,
         {{0, 1100, {0}}, {1100, -76, {1}}}},
        {"snap takes the coarsest near grid line",
         ListOf({{250, 10}, {510, 10}, {700, 10}, {830, 10}}, 1024),
         16,
         true,
         {{256, 256, {0}}, {512, 192, {1}}, {704, 128, {2}}, {832, 192, {3}}}},
        {"snap keeps a start with no line in reach",
         ListOf({{100, 10}}, 1024),
         16,
         true,
         {{100, 924, {0}}}},
        {"empty list", ListOf({}, 1024), 16, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SectionsOf(c.list, c.tolerance, c.snap), c.expected);
    }
}

TEST(RhythmSections, ReplacesWhatOutHeld)
{
    PhraseNoteList list = ListOf({{0, 10}}, 256);
    TArray<PhraseNoteList::note_start> out;
    list.GetRhythmSections(out, 16, false);
    list.GetRhythmSections(out, 16, false);
    ASSERT_EQ(out.CountItems(), 1);
    EXPECT_EQ(out.ItemAt(0).notes.CountItems(), 1);
}

TEST(Rhythmize, WithoutChangesCutsNotesAtTheNextOnsetAndDrawsNothing)
{
    PhraseNoteList list = ListOf({{0, 300}, {256, 100}, {512, 600}}, 1024);
    rnd_context ctx = Seed(1);
    PhraseNoteList out;
    list.RhythmizeEvents(out, 0, &ctx);
    EXPECT_EQ(SpansOf(out), (std::vector<Span>{{0, 256}, {256, 100}, {512, 512}}));
    EXPECT_EQ(out.phraseLength, 1024);
    EXPECT_EQ(ctx.s0, Seed(1).s0);
    EXPECT_EQ(ctx.s1, Seed(1).s1);
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{0, 300}, {256, 100}, {512, 600}}))
        << "the source list stays as it was";

    list.RhythmizeEvents(out, -3, &ctx);
    EXPECT_EQ(SpansOf(out), (std::vector<Span>{{0, 256}, {256, 100}, {512, 512}}));
    EXPECT_EQ(ctx.s0, Seed(1).s0);
}

TEST(Rhythmize, SeededVariationsOfFourQuarters)
{
    // Grid 128 (1024 / 8): every change moves a block of onsets by 128.
    struct Case
    {
        const char* name;
        uint64_t seed;
        int changes;
        std::vector<Span> expected;
    };
    const Case cases[] = {
        // Last section chosen, backward, two sections move: the second grows.
        {"seed 1, one change", 1, 1, {{0, 200}, {10, 246}, {256, 256}, {640, 256}, {896, 128}}},
        // The 384 section is the only longest: the 256s join the candidates;
        // it is split at the first of its two lines and the next section moves
        // back onto it.
        {"seed 1, two changes", 1, 2, {{0, 200}, {10, 246}, {256, 128}, {384, 256}, {896, 128}}},
        {"seed 1, three changes", 1, 3, {{0, 200}, {10, 246}, {256, 128}, {384, 128}, {512, 256}}},
        // Three sections move forward: the first grows to 384 and its second
        // note's offset scales from 10 to 15.
        {"seed 9, first section grows",
         9,
         1,
         {{0, 200}, {15, 256}, {384, 256}, {640, 256}, {896, 128}}},
        // First section, forward: the second section moves back to 128 and
        // the first shrinks, its offset 10 scaling to 5.
        {"seed 2, first section shrinks",
         2,
         1,
         {{0, 128}, {5, 123}, {128, 256}, {512, 256}, {768, 256}}},
        // A draw above 0.999 takes the last candidate; the whole block moves
        // and the bar's first beat empties.
        {"seed 10, everything moves",
         10,
         1,
         {{128, 200}, {138, 246}, {384, 256}, {640, 256}, {896, 128}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        rnd_context ctx = Seed(c.seed);
        PhraseNoteList out;
        FourQuarters().RhythmizeEvents(out, c.changes, &ctx);
        EXPECT_EQ(SpansOf(out), c.expected);
        EXPECT_EQ(out.phraseLength, 1024);
    }
}

TEST(Rhythmize, CandidatesReachTheThirdLongestLength)
{
    // Sections of 512, 384, 256 and 128 (grid 128): one candidate per
    // length rank, three ranks in all. Seed 1's 0.8744 takes the third
    // (896), whose one line is 1024; 0.2542 moves backward and 0.0587 moves
    // it alone, so the 384 section grows to 512 and the 256 one shrinks.
    PhraseNoteList list = ListOf({{0, 512}, {512, 384}, {896, 256}, {1152, 128}}, 1280);
    rnd_context ctx = Seed(1);
    PhraseNoteList out;
    list.RhythmizeEvents(out, 1, &ctx);
    EXPECT_EQ(SpansOf(out), (std::vector<Span>{{0, 512}, {512, 384}, {1024, 128}, {1152, 128}}));
}

TEST(Rhythmize, SameSeedSameVariation)
{
    PhraseNoteList list = ListOf({{0, 100},
                                  {96, 64},
                                  {384, 128},
                                  {400, 50},
                                  {640, 700},
                                  {1536, 128},
                                  {1800, 300},
                                  {3000, 500}},
                                 4096);
    for (uint64_t seed = 1; seed <= 20; seed++)
    {
        SCOPED_TRACE(seed);
        rnd_context a = Seed(seed);
        rnd_context b = Seed(seed);
        PhraseNoteList first;
        PhraseNoteList second;
        list.RhythmizeEvents(first, 7, &a);
        list.RhythmizeEvents(second, 7, &b);
        EXPECT_EQ(SpansOf(first), SpansOf(second));
        EXPECT_EQ(a.s0, b.s0);
        EXPECT_EQ(a.s1, b.s1);
        // Moves keep the onsets in order and every note inside the phrase.
        ASSERT_EQ(first.CountEvents(), list.CountEvents());
        for (int i = 0; i < first.CountEvents(); i++)
        {
            const PhraseNoteEvent& n = first.EventAt(i);
            EXPECT_GE(n.length, 0);
            EXPECT_LE(n.End(), 4096);
            if (i > 0)
            {
                EXPECT_LE(first.EventAt(i - 1).start, n.start);
            }
        }
    }
}

TEST(Rhythmize, NullContextDrawsTheCandidateFromFifteenGlobalBits)
{
    rnd_context saved;
    rnd_getseed_global(&saved);
    // The candidate draw of seed 1 through the global generator is 0.5306
    // (15 bits) where the context's float gives 0.8744: section 3 of 4 is
    // split and, with the next draw 0.2542, moved backward alone.
    rnd_context seed = Seed(1);
    rnd_setseed_global(&seed);
    PhraseNoteList out;
    FourQuarters().RhythmizeEvents(out, 1, nullptr);
    EXPECT_EQ(SpansOf(out),
              (std::vector<Span>{{0, 200}, {10, 246}, {256, 256}, {640, 128}, {768, 256}}));
    rnd_context after;
    rnd_getseed_global(&after);
    EXPECT_NE(after.s0, seed.s0) << "the global generator advances";
    rnd_setseed_global(&saved);
}

TEST(Rhythmize, SectionsNoLongerThanTheGridStayAndDrawNothing)
{
    // 64 onsets 16 ticks apart: the grid is 16 and no section holds a line
    // strictly inside it.
    PhraseNoteList list(1024);
    for (int i = 0; i < 64; i++)
        list.AddEvent(PhraseNoteEvent(i * 16, 40, 60, -1));
    rnd_context ctx = Seed(3);
    PhraseNoteList out;
    list.RhythmizeEvents(out, 5, &ctx);
    ASSERT_EQ(out.CountEvents(), 64);
    for (int i = 0; i < 64; i++)
    {
        EXPECT_EQ(out.EventAt(i).start, i * 16);
        EXPECT_EQ(out.EventAt(i).length, 16);
    }
    EXPECT_EQ(ctx.s0, Seed(3).s0);
}

TEST(Rhythmize, EdgeLists)
{
    {
        SCOPED_TRACE("an empty phrase gives an empty list of its length");
        PhraseNoteList list(768);
        PhraseNoteList out = ListOf({{0, 10}}, 5);
        rnd_context ctx = Seed(4);
        list.RhythmizeEvents(out, 3, &ctx);
        EXPECT_TRUE(out.IsEmpty());
        EXPECT_EQ(out.phraseLength, 768);
        EXPECT_EQ(ctx.s0, Seed(4).s0);
    }
    {
        // Its section has no length to scale by: the note keeps its place
        // and is cut to end with the phrase, never to a negative length.
        SCOPED_TRACE("a note starting at the phrase end");
        PhraseNoteList list = ListOf({{0, 512}, {1024, 100}}, 1024);
        rnd_context ctx = Seed(5);
        PhraseNoteList out;
        list.RhythmizeEvents(out, 0, &ctx);
        EXPECT_EQ(SpansOf(out), (std::vector<Span>{{0, 512}, {1024, 0}}));
    }
    {
        // Two onsets of one start (list order 0, 300, 0) give a section of
        // no length; its note keeps its offset.
        SCOPED_TRACE("an empty section between equal starts");
        PhraseNoteList list = ListOf({{0, 100}, {300, 100}, {0, 50}}, 1024);
        PhraseNoteList out;
        list.RhythmizeEvents(out, 0, nullptr);
        ASSERT_EQ(out.CountEvents(), 3);
        for (const PhraseNoteEvent& n : out.events)
            EXPECT_GE(n.length, 0);
    }
    {
        // With one section the forward move shifts the section itself.
        SCOPED_TRACE("a single long section");
        PhraseNoteList list = ListOf({{0, 2048}}, 2048);
        rnd_context ctx = Seed(1);
        PhraseNoteList out;
        list.RhythmizeEvents(out, 1, &ctx);
        ASSERT_EQ(out.CountEvents(), 1);
        EXPECT_GT(out.EventAt(0).start, 0);
        EXPECT_EQ(out.EventAt(0).start % 1024, 0) << "grid 1024 for one section of 2048";
        EXPECT_EQ(out.EventAt(0).End(), 2048);
    }
    {
        // Seed 63 draws 0.5106 (the only candidate) and then 0.9971 for the
        // block: index_by_percent(0, x) is -1 above 0.99, and nothing moves.
        SCOPED_TRACE("a block draw of -1 moves nothing");
        PhraseNoteList list = ListOf({{0, 2048}}, 2048);
        rnd_context ctx = Seed(63);
        PhraseNoteList out;
        list.RhythmizeEvents(out, 1, &ctx);
        EXPECT_EQ(SpansOf(out), (std::vector<Span>{{0, 2048}}));
        rnd_context replay = Seed(63);
        rndflt_local(&replay);
        rndflt_local(&replay);
        EXPECT_EQ(ctx.s0, replay.s0) << "one candidate draw, one block draw";
    }
    {
        // v = 65536 / 256 x 0.5 = 128 beats, g = 32768, whose log2 is 15:
        // the grid becomes 4096, giving 15 lines from 4096 to 61440. Seed 1:
        // 0.8744 picks the one candidate, 0.2542 line 3 (16384), 0.0587 the
        // block of the section itself.
        SCOPED_TRACE("a long phrase takes a grid of 4096");
        PhraseNoteList list = ListOf({{0, 65536}}, 65536);
        rnd_context ctx = Seed(1);
        PhraseNoteList out;
        list.RhythmizeEvents(out, 1, &ctx);
        EXPECT_EQ(SpansOf(out), (std::vector<Span>{{16384, 49152}}));
    }
    {
        // A phrase of no length has nothing to rhythmize: the notes come
        // back unchanged and nothing is drawn.
        SCOPED_TRACE("a phrase of length 0");
        PhraseNoteList list = ListOf({{0, 100}, {256, 100}}, 0);
        rnd_context ctx = Seed(1);
        PhraseNoteList out;
        list.RhythmizeEvents(out, 5, &ctx);
        EXPECT_EQ(SpansOf(out), (std::vector<Span>{{0, 100}, {256, 100}}));
        EXPECT_EQ(out.phraseLength, 0);
        EXPECT_EQ(ctx.s0, Seed(1).s0);
        EXPECT_EQ(ctx.s1, Seed(1).s1);
    }
    {
        SCOPED_TRACE("out may be the list itself");
        PhraseNoteList list = FourQuarters();
        rnd_context ctx = Seed(1);
        list.RhythmizeEvents(list, 1, &ctx);
        EXPECT_EQ(SpansOf(list),
                  (std::vector<Span>{{0, 200}, {10, 246}, {256, 256}, {640, 256}, {896, 128}}));
    }
}

} // namespace

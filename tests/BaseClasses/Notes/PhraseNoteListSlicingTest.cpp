// Slicing a phrase and rebuilding it from reordered slices, the older
// lock-aware slicing, the next-note search, and the notes-and-rests parse.
// Notes carry a tag in their articulation id so that tests can follow them
// through the reordering; seeded expectations were worked out by hand from
// the draws of the given seeds.
#include "NoteListSupport.h"
#include "PhraseNoteList.h"
#include "RandomSupport.h"
#include "TList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

struct Tagged
{
    int start = 0;
    int length = 0;
    int tag = 0;
    bool operator==(const Tagged&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tagged& n)
{
    return os << "(" << n.start << "," << n.length << " #" << n.tag << ")";
}

using cantivo_test::Note;

PhraseNoteList ListOf(std::initializer_list<Tagged> notes, int length)
{
    PhraseNoteList list(length);
    for (const Tagged& n : notes)
        list.AddEvent(Note(n.start, n.length, n.tag));
    return list;
}

std::vector<Tagged> NotesOf(const PhraseNoteList& list)
{
    std::vector<Tagged> notes;
    for (const PhraseNoteEvent& n : list.events)
        notes.push_back({n.start, n.length, static_cast<int>(n.articulationId)});
    return notes;
}

std::vector<int> Entries(const TArray<int>& formula)
{
    return std::vector<int>(formula.begin(), formula.end());
}

TArray<int> FormulaOf(std::initializer_list<int> entries)
{
    TArray<int> formula;
    for (int e : entries)
        formula.AddItem(e);
    return formula;
}

rnd_context Seed(uint64_t n)
{
    return rnd_context{n * 0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull};
}

using cantivo_test::SameState;

constexpr int kPinned = 0x40000000;
constexpr int kSilenced = static_cast<int>(0x80000000u);

// One note on each beat of a bar, tagged 1 to 4.
PhraseNoteList FourBeats()
{
    return ListOf({{0, 200, 1}, {256, 200, 2}, {512, 200, 3}, {768, 200, 4}}, 1024);
}

struct SliceCall
{
    int count = 100;
    int boundary = 4;
    int steps = 0;
    int noteSlicing = 1;
    int formulaMode = 0;
    float repeat = 0.0f;
    float silence = 0.0f;
};

int Slice(const PhraseNoteList& list, const SliceCall& call, PhraseNoteList& out,
          TArray<int>& formula, rnd_context* ctx)
{
    return list.SliceEvents(call.count, call.boundary, call.steps, call.noteSlicing,
                            list.phraseLength, ctx, &out, call.formulaMode, formula, call.repeat,
                            call.silence);
}

TEST(FindFirstNoteAfterTime, SmallestStartAtOrAfterTime)
{
    const PhraseNoteList list =
        ListOf({{512, 10}, {256, 10}, {600, 10}, {256, 20}, {100, 10}}, 1024);
    struct Case
    {
        int time;
        int expected;
    };
    const Case cases[] = {{0, 4}, {100, 4}, {101, 1}, {256, 1}, {257, 0}, {600, 2}, {601, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(list.FindFirstNoteAfterTime(c.time), c.expected);
    }
    EXPECT_EQ(PhraseNoteList(1024).FindFirstNoteAfterTime(0), -1);
}

TEST(SliceEvents, BoundaryStepsFromTheMenu)
{
    // An empty 4096-tick phrase: the result is the number of slices made.
    const PhraseNoteList list(4096);
    struct Case
    {
        int boundary;
        int slices;
    };
    const Case cases[] = {{1, 64}, {2, 32}, {3, 22}, {4, 16}, {5, 8}, {6, 6},
                          {7, 4},  {8, 3},  {9, 2},  {12, 2}, {0, 1}, {-3, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.boundary);
        PhraseNoteList out;
        TArray<int> formula;
        SliceCall call;
        call.boundary = c.boundary;
        call.count = 1000;
        EXPECT_EQ(Slice(list, call, out, formula, nullptr), c.slices);
        EXPECT_EQ(formula.CountItems(), c.slices);
        EXPECT_EQ(out.phraseLength, 4096);
    }
}

TEST(SliceEvents, PhraseOfNoLengthIsOneSlice)
{
    // A step at or past the length makes one slice: [0, 0) or [0, -64),
    // which holds no note's start. The permutation of one slice ends.
    for (int length : {0, -64})
    {
        for (int boundary : {1, 4})
        {
            SCOPED_TRACE(testing::Message() << "length " << length << " boundary " << boundary);
            const PhraseNoteList list = FourBeats();
            PhraseNoteList out;
            TArray<int> formula;
            rnd_context ctx = Seed(1);
            EXPECT_EQ(
                list.SliceEvents(3, boundary, 2, 1, length, &ctx, &out, 0, formula, 0.5f, 0.0f), 1);
            EXPECT_EQ(Entries(formula), (std::vector<int>{0}));
            EXPECT_TRUE(out.IsEmpty());
            EXPECT_EQ(out.phraseLength, 1024) << "out takes the list's own length";
        }
    }
}

TEST(SliceEvents, IdentityOrderRebuildsThePhraseWithoutDrawing)
{
    const PhraseNoteList list = FourBeats();
    rnd_context ctx = Seed(1);
    PhraseNoteList out;
    TArray<int> formula;
    EXPECT_EQ(Slice(list, SliceCall{}, out, formula, &ctx), 4);
    EXPECT_EQ(NotesOf(out), NotesOf(list));
    EXPECT_EQ(Entries(formula), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_TRUE(SameState(ctx, Seed(1))) << "no permutation, repeat or silence: no draw";
}

TEST(SliceEvents, MergesToCountByGridThenByShortestPair)
{
    struct Case
    {
        const char* name;
        int boundary;
        int count;
        int result;
        // The slices after merging, shown by replaying them in reverse.
        std::vector<Tagged> reversed;
    };
    // Notes at 0, 384 and 768 mark the slices.
    const PhraseNoteList list = ListOf({{0, 64, 1}, {384, 64, 2}, {768, 64, 3}}, 1024);
    const Case cases[] = {
        // Equal sums: the first pair joins, then the two remaining quarters.
        {"quarters down to halves", 4, 2, 4, {{256, 64, 3}, {512, 64, 1}, {896, 64, 2}}},
        // Step 192: starts 192, 576 and 960 are off the 128 grid and join the
        // slice before them, leaving [0,384) [384,768) [768,1024).
        {"off the 128 grid first", 3, 3, 6, {{0, 64, 3}, {256, 64, 2}, {640, 64, 1}}},
        // Only two of them are needed: [768,960) and [960,1024) stay apart,
        // so the reversed phrase starts with 64 ticks of rest.
        {"stops at count", 3, 4, 6, {{64, 64, 3}, {256, 64, 2}, {640, 64, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SliceCall call;
        call.boundary = c.boundary;
        call.count = c.count;
        PhraseNoteList out;
        TArray<int> formula;
        EXPECT_EQ(Slice(list, call, out, formula, nullptr), c.result);
        ASSERT_EQ(formula.CountItems(), c.count);
        TArray<int> reversed;
        for (int i = c.count - 1; i >= 0; i--)
            reversed.AddItem(i);
        call.formulaMode = 1;
        Slice(list, call, out, reversed, nullptr);
        EXPECT_EQ(NotesOf(out), c.reversed);
    }
}

TEST(SliceEvents, CountBelowOneLeavesOneSlice)
{
    // Merging cannot go below one slice; a count of 0 or less stops there
    // rather than trying for ever.
    for (int count : {0, -5})
    {
        SCOPED_TRACE(count);
        SliceCall call;
        call.count = count;
        call.steps = 3;
        PhraseNoteList out;
        TArray<int> formula;
        rnd_context ctx = Seed(2);
        EXPECT_EQ(Slice(FourBeats(), call, out, formula, &ctx), 4);
        EXPECT_EQ(Entries(formula), (std::vector<int>{0}));
        EXPECT_EQ(NotesOf(out), NotesOf(FourBeats()));
    }
}

TEST(SliceEvents, NoteSlicingModes)
{
    // A note from 200 to 600 across the quarter boundaries.
    const PhraseNoteList list = ListOf({{0, 100, 1}, {200, 400, 2}, {800, 100, 3}}, 1024);
    struct Case
    {
        const char* name;
        int noteSlicing;
        int result;
        std::vector<Tagged> expected;
    };
    const Case cases[] = {
        // Boundaries at 256 and 512 would cut the note: only 768 remains.
        {"never", 0, 2, {{0, 100, 1}, {200, 400, 2}, {800, 100, 3}}},
        {"shorten", 1, 4, {{0, 100, 1}, {200, 56, 2}, {800, 100, 3}}},
        // Carried into each later slice it sounds in, where it starts again
        // with its whole length (400) and only the slice end cuts it: the
        // piece at 512 lasts to 768, past the note's own end at 600.
        {"split", 2, 4, {{0, 100, 1}, {200, 56, 2}, {256, 256, 2}, {512, 256, 2}, {800, 100, 3}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SliceCall call;
        call.noteSlicing = c.noteSlicing;
        PhraseNoteList out;
        TArray<int> formula;
        EXPECT_EQ(Slice(list, call, out, formula, nullptr), c.result);
        EXPECT_EQ(NotesOf(out), c.expected);
    }
}

TEST(SliceEvents, ALateNoteIsCutToNoLengthNeverBelow)
{
    // Nominally at 200, sounding from 300: it belongs to the first quarter,
    // which ends before the note sounds. A negative length would mark it for
    // removal.
    PhraseNoteList list = ListOf({{300, 100, 1}}, 1024);
    list.EventAt(0).startOffset = 100;
    PhraseNoteList out;
    TArray<int> formula;
    Slice(list, SliceCall{}, out, formula, nullptr);
    EXPECT_EQ(NotesOf(out), (std::vector<Tagged>{{300, 0, 1}}));
}

TEST(SliceEvents, SplitPiecesMoveWithTheirSlices)
{
    {
        // Slice 2 first: the piece carried into [512,768) starts at 0 with
        // length 400, cut to 256. Slice 0 at 256: 200 + 256 = 456, cut to 512.
        // Slice 3 holds nothing; slice 1 at 768 is cut at 1024.
        const PhraseNoteList list = ListOf({{200, 400, 2}}, 1024);
        SliceCall call;
        call.noteSlicing = 2;
        call.formulaMode = 1;
        TArray<int> formula = FormulaOf({2, 0, 3, 1});
        PhraseNoteList out;
        EXPECT_EQ(Slice(list, call, out, formula, nullptr), 4);
        EXPECT_EQ(NotesOf(out), (std::vector<Tagged>{{0, 256, 2}, {456, 56, 2}, {768, 256, 2}}));
    }
    {
        // Nominally at 250 but sounding from 260: it belongs to [0,256),
        // where it ends before it sounds, and sounds into [256,512), where it
        // keeps its own start and offset rather than moving to 256.
        PhraseNoteList list = ListOf({{260, 100, 1}}, 1024);
        list.EventAt(0).startOffset = 10;
        SliceCall call;
        call.noteSlicing = 2;
        PhraseNoteList out;
        TArray<int> formula;
        Slice(list, call, out, formula, nullptr);
        EXPECT_EQ(NotesOf(out), (std::vector<Tagged>{{260, 0, 1}, {260, 100, 1}}));
        ASSERT_EQ(out.CountEvents(), 2);
        EXPECT_EQ(out.EventAt(1).startOffset, 10);
    }
}

TEST(SliceEvents, SlicesFromTheNotes)
{
    struct Case
    {
        const char* name;
        PhraseNoteList list;
        int count;
        int result;
        // The slices replayed in reverse order.
        std::vector<Tagged> reversed;
    };
    const Case cases[] = {
        // Boundaries at the grid line before the next note: 256 and 512.
        {"grid lines before the next notes",
         ListOf({{0, 200, 1}, {256, 256, 2}, {600, 100, 3}}, 1024),
         100,
         3,
         {{88, 100, 3}, {512, 256, 2}, {768, 200, 1}}},
        // No grid line lies between 90 and 100: the boundary is the start.
        // Then 100 is off the 64 grid and merges first.
        {"off-grid boundary",
         ListOf({{0, 90, 1}, {100, 100, 2}, {512, 256, 3}, {768, 256, 4}}, 1024),
         3,
         4,
         {{0, 256, 4}, {256, 256, 3}, {512, 90, 1}, {612, 100, 2}}},
        // A note sounding across the end of the current one blocks the
        // boundary there, and the search goes on from the first note after
        // that end, the last one here: one slice.
        {"overlapping notes",
         ListOf({{0, 300, 1}, {200, 400, 2}, {768, 100, 3}}, 1024),
         100,
         1,
         {{0, 300, 1}, {200, 400, 2}, {768, 100, 3}}},
        // A note of no length ends where it starts: the search steps past it.
        {"note of no length",
         ListOf({{0, 0, 1}, {256, 100, 2}}, 1024),
         100,
         2,
         {{0, 100, 2}, {768, 0, 1}}},
        // A negative length would send the search back to an earlier note.
        // The note marked by it keeps its mark.
        {"negative length",
         ListOf({{100, -50, 1}, {60, 40, 2}, {512, 100, 3}}, 1024),
         100,
         2,
         {{0, 100, 3}, {612, -50, 1}, {572, 40, 2}}},
        // A boundary past the phrase end would leave a slice of negative
        // length: it is not made.
        {"note past the phrase end",
         ListOf({{0, 256, 1}, {2000, 100, 2}}, 1024),
         100,
         1,
         {{0, 256, 1}}},
        // A note at the phrase end puts a boundary there: [0,1024) and an
        // empty [1024,1024). Neither holds the note at 1024.
        {"note at the phrase end",
         ListOf({{0, 256, 1}, {1024, 100, 2}}, 1024),
         100,
         2,
         {{0, 256, 1}}},
        {"empty list", ListOf({}, 1024), 100, 1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SliceCall call;
        call.boundary = 0;
        call.count = c.count;
        PhraseNoteList out;
        TArray<int> formula;
        EXPECT_EQ(Slice(c.list, call, out, formula, nullptr), c.result);
        TArray<int> reversed;
        for (int i = formula.CountItems() - 1; i >= 0; i--)
            reversed.AddItem(i);
        call.formulaMode = 1;
        Slice(c.list, call, out, reversed, nullptr);
        EXPECT_EQ(NotesOf(out), c.reversed);
    }
}

TEST(SliceEvents, SeededPermutationRepeatAndSilence)
{
    // Seed 1 draws 0.8744, 0.2542 (move slice 3 to place 1: 0 3 1 2), then
    // 0.0587 (the first change of slice repeats slice 0: 0 0 1 2), then
    // 0.1790 (the first entry is silenced).
    SliceCall call;
    call.steps = 1;
    call.repeat = 0.25f;
    call.silence = 0.25f;
    rnd_context ctx = Seed(1);
    PhraseNoteList out;
    TArray<int> formula;
    EXPECT_EQ(Slice(FourBeats(), call, out, formula, &ctx), 4);
    EXPECT_EQ(Entries(formula), (std::vector<int>{0 | kSilenced, 0, 1, 2}));
    EXPECT_EQ(NotesOf(out), (std::vector<Tagged>{{256, 200, 1}, {512, 200, 2}, {768, 200, 3}}));

    rnd_context replay = Seed(1);
    for (int i = 0; i < 4; i++)
        rndflt_local(&replay);
    EXPECT_TRUE(SameState(ctx, replay)) << "two draws per step, one repeat, one silence";
}

TEST(SliceEvents, NullContextPermutesWithFifteenGlobalBits)
{
    rnd_context saved;
    rnd_getseed_global(&saved);
    rnd_context seed = Seed(1);
    rnd_setseed_global(&seed);
    SliceCall call;
    call.steps = 1;
    PhraseNoteList out;
    TArray<int> formula;
    Slice(FourBeats(), call, out, formula, nullptr);
    // 15-bit draws 0.5306 and 0.9529 (the floats would be 0.8744 and
    // 0.2542): slice 2 moves to place 3.
    EXPECT_EQ(Entries(formula), (std::vector<int>{0, 1, 3, 2}));
    rnd_setseed_global(&saved);
}

TEST(SliceEvents, SameSeedSameSlicing)
{
    const PhraseNoteList list = ListOf(
        {{0, 100, 1}, {128, 300, 2}, {512, 64, 3}, {600, 500, 4}, {1300, 100, 5}, {1536, 512, 6}},
        2048);
    for (uint64_t seed = 1; seed <= 12; seed++)
    {
        for (int noteSlicing = 0; noteSlicing <= 2; noteSlicing++)
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " slicing " << noteSlicing);
            SliceCall call;
            call.boundary = 2;
            call.count = 8;
            call.steps = 5;
            call.noteSlicing = noteSlicing;
            call.repeat = 0.3f;
            call.silence = 0.2f;
            rnd_context a = Seed(seed);
            rnd_context b = Seed(seed);
            PhraseNoteList first;
            PhraseNoteList second;
            TArray<int> f1;
            TArray<int> f2;
            Slice(list, call, first, f1, &a);
            Slice(list, call, second, f2, &b);
            EXPECT_EQ(NotesOf(first), NotesOf(second));
            EXPECT_EQ(Entries(f1), Entries(f2));
            EXPECT_TRUE(SameState(a, b));
            // (A repeated long slice in place of a short one may reach past
            // the phrase end; that is the modificator's way.)
            for (const PhraseNoteEvent& n : first.events)
            {
                EXPECT_GE(n.start, 0);
                EXPECT_GE(n.length, 0);
            }
            // Replaying the stored formula gives the same phrase without a draw.
            rnd_context before = a;
            PhraseNoteList replayed;
            call.formulaMode = 1;
            Slice(list, call, replayed, f1, &a);
            EXPECT_EQ(NotesOf(replayed), NotesOf(first));
            EXPECT_TRUE(SameState(a, before));
        }
    }
}

TEST(SliceEvents, FormulaModes)
{
    const PhraseNoteList list = FourBeats();
    {
        SCOPED_TRACE("replay with a silenced entry");
        SliceCall call;
        call.formulaMode = 1;
        TArray<int> formula = FormulaOf({3, 3 | kSilenced, 0, 1 | kPinned});
        PhraseNoteList out;
        Slice(list, call, out, formula, nullptr);
        EXPECT_EQ(NotesOf(out), (std::vector<Tagged>{{0, 200, 4}, {512, 200, 1}, {768, 200, 2}}));
        EXPECT_EQ(Entries(formula), (std::vector<int>{3, 3 | kSilenced, 0, 1 | kPinned}));
    }
    {
        SCOPED_TRACE("a formula for another slice count is redrawn");
        SliceCall call;
        call.formulaMode = 1;
        TArray<int> formula = FormulaOf({1, 0});
        PhraseNoteList out;
        Slice(list, call, out, formula, nullptr);
        EXPECT_EQ(Entries(formula), (std::vector<int>{0, 1, 2, 3}));
        EXPECT_EQ(NotesOf(out), NotesOf(list));
    }
    {
        SCOPED_TRACE("an index past the slices plays the last slice");
        SliceCall call;
        call.formulaMode = 1;
        TArray<int> formula = FormulaOf({0x7FFF, 0, 1, 2});
        PhraseNoteList out;
        Slice(list, call, out, formula, nullptr);
        EXPECT_EQ(NotesOf(out).front(), (Tagged{0, 200, 4}));
    }
    {
        // Pinned slice 3 stays first; the others take the new order without
        // slice 3, from its first entry: 0 1 2.
        SCOPED_TRACE("pinned entries keep their place");
        SliceCall call;
        call.formulaMode = 2;
        TArray<int> formula = FormulaOf({3 | kPinned, 2, 1, 0});
        PhraseNoteList out;
        Slice(list, call, out, formula, nullptr);
        EXPECT_EQ(Entries(formula), (std::vector<int>{3 | kPinned, 0, 1, 2}));
        EXPECT_EQ(NotesOf(out),
                  (std::vector<Tagged>{{0, 200, 4}, {256, 200, 1}, {512, 200, 2}, {768, 200, 3}}));
    }
    {
        SCOPED_TRACE("pinned entries under a drawn permutation");
        for (uint64_t seed = 1; seed <= 8; seed++)
        {
            SliceCall call;
            call.formulaMode = 2;
            call.steps = 4;
            TArray<int> formula = FormulaOf({0, 2 | kPinned, 1, 3});
            rnd_context ctx = Seed(seed);
            PhraseNoteList out;
            Slice(list, call, out, formula, &ctx);
            ASSERT_EQ(formula.CountItems(), 4);
            EXPECT_EQ(formula.ItemAt(1), 2 | kPinned);
            std::vector<int> indexes;
            for (int e : formula)
                indexes.push_back(e & 0xFFFF);
            std::sort(indexes.begin(), indexes.end());
            EXPECT_EQ(indexes, (std::vector<int>{0, 1, 2, 3})) << "seed " << seed;
        }
    }
}

TEST(SliceEvents, SilenceLeavesRests)
{
    struct Case
    {
        float silence;
        int silenced;
    };
    const Case cases[] = {{0.25f, 1}, {0.5f, 2}, {0.74f, 2}, {1.0f, 4}, {3.0f, 4}, {-1.0f, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.silence);
        SliceCall call;
        call.silence = c.silence;
        rnd_context ctx = Seed(7);
        PhraseNoteList out;
        TArray<int> formula;
        Slice(FourBeats(), call, out, formula, &ctx);
        int silenced = 0;
        for (int i = 0; i < formula.CountItems(); i++)
        {
            EXPECT_EQ(formula.ItemAt(i) & 0xFFFF, i) << "silence keeps the order";
            if (formula.ItemAt(i) & kSilenced)
                silenced++;
        }
        EXPECT_EQ(silenced, c.silenced);
        // The notes left keep their places: silenced slices leave rests.
        EXPECT_EQ(out.CountEvents(), 4 - c.silenced);
        for (const PhraseNoteEvent& n : out.events)
            EXPECT_EQ(n.start, static_cast<int>(n.articulationId - 1) * 256);
    }
}

TEST(SliceEvents, RepeatPlaysASliceAgainInPlaceOfTheNext)
{
    struct Case
    {
        float repeat;
        int repeats;
    };
    const Case cases[] = {{0.25f, 1}, {0.5f, 2}, {0.75f, 3}, {1.0f, 3}, {0.2f, 0}};
    for (const Case& c : cases)
    {
        for (uint64_t seed = 1; seed <= 6; seed++)
        {
            SCOPED_TRACE(testing::Message() << "repeat " << c.repeat << " seed " << seed);
            SliceCall call;
            call.repeat = c.repeat;
            rnd_context ctx = Seed(seed);
            PhraseNoteList out;
            TArray<int> formula;
            Slice(FourBeats(), call, out, formula, &ctx);
            ASSERT_EQ(formula.CountItems(), 4);
            EXPECT_EQ(formula.ItemAt(0), 0);
            int same = 0;
            for (int i = 1; i < 4; i++)
            {
                // Each entry is the slice itself or a copy of the one before.
                EXPECT_TRUE(formula.ItemAt(i) == i || formula.ItemAt(i) == formula.ItemAt(i - 1));
                if (formula.ItemAt(i) == formula.ItemAt(i - 1))
                    same++;
            }
            EXPECT_EQ(same, c.repeats);
            ASSERT_EQ(out.CountEvents(), 4);
            for (int i = 0; i < 4; i++)
                EXPECT_EQ(out.EventAt(i).articulationId,
                          static_cast<uint32_t>(formula.ItemAt(i) + 1));
        }
    }
}

TEST(SliceEvents, OutMayBeTheListItselfAndNullOutIsRefused)
{
    PhraseNoteList list = FourBeats();
    TArray<int> formula = FormulaOf({3, 2, 1, 0});
    EXPECT_EQ(list.SliceEvents(100, 4, 0, 1, 1024, nullptr, &list, 1, formula, 0, 0), 4);
    EXPECT_EQ(NotesOf(list),
              (std::vector<Tagged>{{0, 200, 4}, {256, 200, 3}, {512, 200, 2}, {768, 200, 1}}));
    EXPECT_EQ(list.SliceEvents(100, 4, 0, 1, 1024, nullptr, nullptr, 1, formula, 0, 0), 0);
}

TEST(SliceEvents2, LockedSlicesStayInPlace)
{
    struct Case
    {
        const char* what;
        std::vector<int> locked;
        uint32_t seed;
        int count;
        int perm;
        float repeat;
        float rest;
        std::vector<Tagged> expected;
        int draws; // -1: not checked
    };
    const Case cases[] = {
        // Slices 1 and 2 hold locked notes; only 0 and 3 may swap. With two
        // free slices the first swap ends the permutation: two draws.
        {"locked slices stay in place", {1, 2}, 3, 4, 5, 0.5f, 0.5f,
         {{0, 200, 4}, {256, 200, 2}, {512, 200, 3}, {768, 200, 1}}, 2},
        // Slices 2 and 3 are locked: they merge first, leaving [512,1024)
        // locked, and 0 and 1 swap.
        {"locked neighbours merge first", {2, 3}, 1, 3, 1, 0.0f, 0.0f,
         {{0, 200, 2}, {256, 200, 1}, {512, 200, 3}, {768, 200, 4}}, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhraseNoteList list = FourBeats();
        for (int i : c.locked)
            list.EventAt(i).flags |= kNoteLocked;
        rnd_context ctx = Seed(c.seed);
        PhraseNoteList out;
        EXPECT_EQ(list.SliceEvents2(c.count, 256, c.perm, 1, 1024, &ctx, &out, c.repeat, c.rest),
                  4);
        EXPECT_EQ(NotesOf(out), c.expected);
        if (c.draws >= 0)
        {
            rnd_context replay = Seed(c.seed);
            for (int i = 0; i < c.draws; i++)
                rndflt_local(&replay);
            EXPECT_TRUE(SameState(ctx, replay));
        }
    }
}

TEST(SliceEvents2, PlainCopyWhenNothingCanMove)
{
    struct Case
    {
        const char* name;
        int count;
        int step;
        int lockedNotes;
    };
    const Case cases[] = {
        {"one slice", 1, 256, 0},
        {"one unlocked slice", 4, 256, 3},
        {"negative step", 4, -64, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = FourBeats();
        for (int i = 0; i < c.lockedNotes; i++)
            list.EventAt(i).flags |= kNoteLocked;
        rnd_context ctx = Seed(1);
        PhraseNoteList out = ListOf({{5, 5, 9}}, 5);
        EXPECT_EQ(list.SliceEvents2(c.count, c.step, 3, 1, 1024, &ctx, &out, 0, 0), 0);
        EXPECT_EQ(NotesOf(out), NotesOf(list));
        EXPECT_EQ(out.phraseLength, 1024);
        EXPECT_TRUE(SameState(ctx, Seed(1)));
    }
}

using Group = PhraseNoteList::notes_and_rests_event_info;

struct GroupView
{
    int start;
    int length;
    int end;
    std::vector<int> notes;
    bool operator==(const GroupView&) const = default;
};

std::ostream& operator<<(std::ostream& os, const GroupView& g)
{
    os << "[" << g.start << "+" << g.length << " end " << g.end << " notes";
    for (int n : g.notes)
        os << " " << n;
    return os << "]";
}

std::vector<GroupView> ViewsOf(const TArray<Group>& groups)
{
    std::vector<GroupView> views;
    for (const Group& g : groups)
        views.push_back(
            {g.start, g.length, g.end, std::vector<int>(g.notes.begin(), g.notes.end())});
    return views;
}

TEST(ParseNotesAndRests, GroupsAndRests)
{
    struct Case
    {
        const char* name;
        PhraseNoteList list;
        short noGaps;
        std::vector<GroupView> groups;
        std::vector<int> rests;
    };
    const Case cases[] = {
        {"rests between and after",
         ListOf({{0, 100}, {256, 256}}, 1024),
         0,
         {{0, 100, 100, {0}}, {256, 256, 512, {1}}},
         {156, 512}},
        {"no gaps",
         ListOf({{0, 100}, {256, 256}}, 1024),
         1,
         {{0, 256, 100, {0}}, {256, 768, 512, {1}}},
         {}},
        // Without gaps the rest before the first group is still taken, and
        // the ends stay the notes' own.
        {"no gaps after a leading rest",
         ListOf({{128, 100}, {256, 256}}, 1024),
         1,
         {{128, 128, 228, {0}}, {256, 768, 512, {1}}},
         {128}},
        // Gaps of 15 ticks or less close up; the leading rest comes first.
        {"small gaps close up",
         ListOf({{128, 113}, {256, 700}}, 971),
         0,
         {{128, 128, 256, {0}}, {256, 715, 971, {1}}},
         {128}},
        // On the sorted list: starts within 16 of the group's first note
        // join it. The first group's long note is overlapped by the next
        // group, so its end closes up to that start.
        {"clusters within tolerance",
         ListOf({{512, 100}, {0, 50}, {16, 300}, {17, 20}, {520, 10}}, 1024),
         0,
         {{0, 17, 17, {0, 1}}, {17, 20, 37, {2}}, {512, 100, 612, {3, 4}}},
         {475, 412}},
        {"empty list", ListOf({}, 1024), 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = c.list;
        TArray<Group> groups;
        TArray<int> rests;
        list.ParseNotesAndRests(groups, rests, c.noGaps, 16);
        EXPECT_EQ(ViewsOf(groups), c.groups);
        EXPECT_EQ(std::vector<int>(rests.begin(), rests.end()), c.rests);
        for (int i = 1; i < list.CountEvents(); i++)
            EXPECT_LE(list.EventAt(i - 1).start, list.EventAt(i).start) << "the list is sorted";
    }
}

TEST(ParseNotesAndRests, GroupFields)
{
    PhraseNoteList list(512);
    list.AddEvent(PhraseNoteEvent(0, 100, 60, 127));
    list.AddEvent(PhraseNoteEvent(10, 100, 64, 0));
    list.AddEvent(PhraseNoteEvent(256, 100, 67, 64));
    list.EventAt(1).flags |= kNoteLocked;
    TArray<Group> groups;
    TArray<int> rests;
    list.ParseNotesAndRests(groups, rests, 0, 16);
    ASSERT_EQ(groups.CountItems(), 2);

    const Group& a = groups.ItemAt(0);
    EXPECT_FALSE(a.excluded);
    EXPECT_EQ(a.referenceStart, 0);
    EXPECT_EQ(a.lastStart, 10);
    EXPECT_EQ(a.end, 110);
    EXPECT_EQ(a.length, 110);
    EXPECT_EQ(a.previousLength, 0);
    EXPECT_TRUE(a.locked);
    EXPECT_TRUE(a.first);
    EXPECT_FALSE(a.last);
    EXPECT_FALSE(a.previousLocked);
    EXPECT_FLOAT_EQ(a.averageLevel, 0.5f);
    EXPECT_TRUE(a.noteCopies.IsEmpty());

    const Group& b = groups.ItemAt(1);
    EXPECT_EQ(b.start, 256);
    EXPECT_EQ(b.referenceStart, 256);
    EXPECT_EQ(b.lastStart, 256);
    EXPECT_EQ(b.length, 100);
    EXPECT_EQ(b.previousLength, 256) << "the slot as first computed, before the rest";
    EXPECT_FALSE(b.locked);
    EXPECT_FALSE(b.first);
    EXPECT_TRUE(b.last);
    EXPECT_TRUE(b.previousLocked);
    EXPECT_FLOAT_EQ(b.averageLevel, 64.0f / 127.0f);
    EXPECT_EQ(std::vector<int>(rests.begin(), rests.end()), (std::vector<int>{146, 156}));
}

TEST(ParseNotesAndRests, AppendsAndTheOwningFormAgrees)
{
    PhraseNoteList list = ListOf({{300, 100}, {0, 100}, {700, 300}}, 1024);
    TArray<Group> groups;
    TArray<int> rests;
    list.ParseNotesAndRests(groups, rests, 0, 16);
    list.ParseNotesAndRests(groups, rests, 0, 16);
    ASSERT_EQ(groups.CountItems(), 6);
    EXPECT_TRUE(groups.ItemAt(3).first) << "a second parse starts a new run of groups";
    EXPECT_EQ(groups.ItemAt(3).previousLength, 0);
    EXPECT_EQ(rests.CountItems(), 6);

    TObjectList<Group*> owned;
    TArray<int> ownedRests;
    list.ParseNotesAndRests(owned, ownedRests, 0, 16);
    ASSERT_EQ(owned.CountItems(), 3);
    for (int i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        const Group* g = owned.ItemAt(i);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->start, groups.ItemAt(i).start);
        EXPECT_EQ(g->length, groups.ItemAt(i).length);
        EXPECT_EQ(g->end, groups.ItemAt(i).end);
        EXPECT_EQ(g->notes, groups.ItemAt(i).notes);
    }
    EXPECT_EQ(std::vector<int>(ownedRests.begin(), ownedRests.end()),
              (std::vector<int>{200, 300, 24}));
}

} // namespace

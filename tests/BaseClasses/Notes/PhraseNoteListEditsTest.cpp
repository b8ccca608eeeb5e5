// The basic edits of a phrase note list: time scaling, cutting, plain and
// varied repetition, moving and wrapping, timing doubling and halving, the
// pitch filter and the field resets.
#include "NoteList.h"
#include "NoteListFields.h"
#include "NoteListSupport.h"
#include "PhraseNoteList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>
#include <vector>

using cantivo_test::Note;
using cantivo_test::Spans;

namespace
{
// The edits' phrases are a bar long unless a test says otherwise.
PhraseNoteList ListOf(std::initializer_list<PhraseNoteEvent> notes, int length = 1024)
{
    return cantivo_test::ListOf(notes, length);
}

using SpanList = std::vector<std::pair<int, int>>;

bool SameNotes(const PhraseNoteList& a, const PhraseNoteList& b)
{
    if (a.phraseLength != b.phraseLength || a.CountEvents() != b.CountEvents())
        return false;
    for (int i = 0; i < a.CountEvents(); i++)
    {
        const PhraseNoteEvent& x = a.events.ItemAt(i);
        const PhraseNoteEvent& y = b.events.ItemAt(i);
        if (x.start != y.start || x.length != y.length || x.noteValue != y.noteValue ||
            x.flags != y.flags || x.velocityLevel != y.velocityLevel)
            return false;
    }
    return true;
}
} // namespace

// ---- Time scaling ----

TEST(PhraseNoteListScaling, ScaleRhythmStretchesToThePhraseLengthTruncating)
{
    PhraseNoteList list = ListOf({Note(0, 255), Note(255, 256), Note(1000, 3)}, 1024);
    list.ScaleRhythm(2048);
    EXPECT_EQ(Spans(list), (SpanList{{0, 127}, {127, 128}, {500, 1}}));
    EXPECT_EQ(list.phraseLength, 1024);
}

TEST(PhraseNoteListScaling, ScaleEventsAndTwoArgumentScaleRhythmAgree)
{
    struct Case
    {
        int from, to;
        SpanList expected;
    };
    const Case cases[] = {
        {2, 3, {{0, 150}, {150, 384}}},
        {3, 1, {{0, 33}, {33, 85}}},
        {1, 0, {{0, 0}, {0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        PhraseNoteList a = ListOf({Note(0, 100), Note(100, 256)});
        PhraseNoteList b = a;
        a.ScaleEvents(c.from, c.to);
        b.ScaleRhythm(c.from, c.to);
        EXPECT_EQ(Spans(a), c.expected);
        EXPECT_EQ(Spans(b), c.expected);
    }
}

TEST(PhraseNoteListScaling, ZeroFromLengthChangesNothingNegativeOnesStillDivide)
{
    PhraseNoteList list = ListOf({Note(10, 100)});
    list.ScaleRhythm(0);
    list.ScaleEvents(0, 5);
    list.ScaleRhythm(0, 512);
    EXPECT_EQ(Spans(list), (SpanList{{10, 100}}));
    // -4 / -2 is a factor of 2 like any other.
    list.ScaleEvents(-2, -4);
    EXPECT_EQ(Spans(list), (SpanList{{20, 200}}));
}

// ---- Cutting and marking ----

TEST(PhraseNoteListSplit, CutsAtThePositionAndAtNominalStartZero)
{
    PhraseNoteEvent early = Note(10, 100, 3);
    early.startOffset = 20; // nominal start -10
    PhraseNoteList list = ListOf({Note(0, 100, 0), Note(256, 512, 1), Note(512, 10, 2), early});
    EXPECT_TRUE(list.SplitEvents(512, false));
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(Spans(list), (SpanList{{0, 100}, {256, 256}, {20, 90}}));
}

TEST(PhraseNoteListSplit, DropEarlyRemovesNotesBeforeNominalZero)
{
    PhraseNoteEvent early = Note(10, 100, 1);
    early.startOffset = 20;
    PhraseNoteList list = ListOf({Note(0, 100, 0), early});
    EXPECT_TRUE(list.SplitEvents(512, true));
    EXPECT_EQ(Tags(list), (std::vector<int>{0}));
}

TEST(PhraseNoteListSplit, EarlyNoteWithoutLengthLeftIsRemoved)
{
    PhraseNoteEvent early = Note(10, 15, 1); // ends at 25, would begin at 30
    early.startOffset = 30;
    PhraseNoteList list = ListOf({early});
    EXPECT_TRUE(list.SplitEvents(512, false));
    EXPECT_TRUE(list.IsEmpty());
}

TEST(PhraseNoteListSplit, NoteCutAtTheFrontKeepsItsEndPastThePosition)
{
    // Only the front is cut; the position cut is for the other notes.
    PhraseNoteEvent early = Note(10, 1000, 1);
    early.startOffset = 20;
    PhraseNoteEvent lateAfterCut = Note(5, 700, 2);
    lateAfterCut.startOffset = 600; // begins at 600, past the position
    PhraseNoteList list = ListOf({early, lateAfterCut});
    EXPECT_TRUE(list.SplitEvents(512, false));
    EXPECT_EQ(Spans(list), (SpanList{{20, 990}, {600, 105}}));
}

TEST(PhraseNoteListSplit, PositionBelowOneMeansThePhraseLengthAndUntouchedIsFalse)
{
    PhraseNoteList list = ListOf({Note(0, 100), Note(900, 200)}, 1024);
    EXPECT_TRUE(list.SplitEvents(0, false));
    EXPECT_EQ(Spans(list), (SpanList{{0, 100}, {900, 124}}));
    EXPECT_FALSE(list.SplitEvents(-5, false));
}

TEST(PhraseNoteListSplit, MarkEventsInvalidMarksStartsInTheHalfOpenRange)
{
    PhraseNoteList list =
        ListOf({Note(99, 1, 0), Note(100, 1, 1), Note(199, 1, 2), Note(200, 1, 3)});
    list.MarkEventsInvalid(100, 200);
    EXPECT_TRUE(list.events.ItemAt(0).IsValid());
    EXPECT_FALSE(list.events.ItemAt(1).IsValid());
    EXPECT_FALSE(list.events.ItemAt(2).IsValid());
    EXPECT_TRUE(list.events.ItemAt(3).IsValid());
    list.RemoveInvalidEvents();
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 3}));
}

// ---- Plain repetition ----

TEST(PhraseNoteListRepeat, RepeatBeginningFillsThePhraseWithTheFirstPeriod)
{
    PhraseNoteList list = ListOf({Note(0, 128), Note(128, 128), Note(300, 50)}, 1024);
    list.RepeatBeginning(256);
    list.SortEvents();
    std::vector<int> starts;
    for (const PhraseNoteEvent& note : list.events)
    {
        starts.push_back(note.start);
        EXPECT_EQ(note.length, 128);
    }
    EXPECT_EQ(starts, (std::vector<int>{0, 128, 256, 384, 512, 640, 768, 896}));
}

TEST(PhraseNoteListRepeat, CopiesAreCutAtTheEnd)
{
    struct Case
    {
        const char* what;
        PhraseNoteList list;
        int period;
        int end; // -1: RepeatBeginning(period)
        SpanList spans;
    };
    const Case cases[] = {
        {"RepeatBeginning cuts a note crossing the period", ListOf({Note(128, 200)}, 512), 256, -1,
         {{128, 128}, {384, 128}}},
        {"RepeatEvents appends copies cut at the end", ListOf({Note(0, 300)}), 256, 600,
         {{0, 300}, {256, 300}, {512, 88}}},
        // The copy of the second note at 456 would reach 400: no later copies.
        {"the first copy reaching the end stops everything",
         ListOf({Note(0, 50, 0), Note(200, 50, 1), Note(100, 50, 2)}), 256, 400,
         {{0, 50}, {200, 50}, {100, 50}, {256, 50}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PhraseNoteList list = c.list;
        if (c.end < 0)
            list.RepeatBeginning(c.period);
        else
            list.RepeatEvents(c.period, c.end);
        EXPECT_EQ(Spans(list), c.spans);
    }
}

TEST(PhraseNoteListRepeat, EndBeforeThePeriodTrimsTheList)
{
    PhraseNoteList list = ListOf({Note(0, 300, 0), Note(200, 10, 1), Note(250, 10, 2)}, 1024);
    list.RepeatEvents(512, 250);
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 1}));
    EXPECT_EQ(Spans(list), (SpanList{{0, 250}, {200, 10}}));
}

TEST(PhraseNoteListRepeat, ZeroOrNegativePeriodChangesNothing)
{
    const PhraseNoteList original = ListOf({Note(0, 300), Note(500, 100)}, 1024);
    for (int period : {0, -256})
    {
        SCOPED_TRACE(period);
        PhraseNoteList list = original;
        list.RepeatEvents(period, 1024);
        list.RepeatBeginning(period);
        list.RepeatBeginning(period, 1024, 0x01010101u, 0x21u, nullptr);
        list.RepeatEvents(period, 1024, 0x01010101u, 0x21u, nullptr);
        EXPECT_TRUE(SameNotes(list, original));
    }
}

// ---- Varied repetition ----

// Two overlapping notes: every changed variation cuts the first at the
// second's start, so an unchanged copy (variation 1) and a changed one are
// told apart by the first note's length. Byte 0x80 changes nothing else and
// draws nothing.
class VariedRepetition : public testing::Test
{
protected:
    PhraseNoteList list = ListOf({Note(0, 200, 0), Note(100, 150, 1)}, 1024);

    // 200 for variation 1, 100 for a changed copy, per period.
    std::vector<int> FirstNoteLengths() const
    {
        std::vector<int> out;
        for (const PhraseNoteEvent& note : list.events)
        {
            if (note.articulationId == 0)
                out.push_back(note.length);
        }
        return out;
    }
};

TEST_F(VariedRepetition, SequenceWordsChooseTheVariationPerPeriod)
{
    struct Case
    {
        unsigned sequence;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        {0x21u, {200, 100, 200, 100}},
        {0x0u, {200, 200, 200, 200}}, // 0 counts as 1
        {0x2u, {100, 100, 100, 100}},
        {0x3412u, {100, 200, 100, 100}}, // lowest group first
        // An invalid group plays variation 1 and makes the restart word 1.
        {0x62u, {100, 200, 200, 200}},
        {0x7u, {200, 200, 200, 200}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.sequence);
        list = ListOf({Note(0, 200, 0), Note(100, 150, 1)}, 1024);
        rnd_context ctx{11, 22};
        list.RepeatEvents(256, 1024, 0x80808080u, c.sequence, &ctx);
        EXPECT_EQ(FirstNoteLengths(), c.lengths);
        EXPECT_EQ(list.CountEvents(), 8);
    }
}

TEST_F(VariedRepetition, CopiesAreInsertedInOrderAndNotCutAtTheEnd)
{
    rnd_context ctx{11, 22};
    list.RepeatEvents(256, 700, 0x80808080u, 0x1u, &ctx);
    // The copy at 512 + 100 starts before 700 and keeps its length; a copy
    // starting at or after 700 is not inserted.
    EXPECT_EQ(Spans(list),
              (SpanList{{0, 200}, {100, 150}, {256, 200}, {356, 150}, {512, 200}, {612, 150}}));
}

TEST_F(VariedRepetition, RepeatBeginningVariesOnlyWithVariationsSequenceAndRoom)
{
    // The plain repetition cuts copies at the end (and trims to an end before
    // the period); the varied one cuts the first note at the second's start.
    const SpanList plainTo700 = {{0, 200},   {100, 150}, {256, 200},
                                 {356, 150}, {512, 188}, {612, 88}};
    const SpanList variedTo700 = {{0, 100},   {100, 150}, {256, 100},
                                  {356, 150}, {512, 100}, {612, 150}};
    struct Case
    {
        unsigned variations;
        int end;
        unsigned sequence;
        SpanList spans;
    };
    const Case cases[] = {
        {0, 700, 0x21u, plainTo700},
        {0x80808080u, 700, 0x0u, plainTo700},
        {0x80808080u, 256, 0x2u, {{0, 200}, {100, 150}}},
        {0x80808080u, 200, 0x2u, {{0, 200}, {100, 100}}},
        {0x80808080u, 700, 0x2u, variedTo700},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.variations << " to " << std::dec << c.end
                                        << " sequence " << c.sequence);
        PhraseNoteList copy = list;
        copy.RepeatBeginning(256, c.end, c.variations, c.sequence, nullptr);
        EXPECT_EQ(Spans(copy), c.spans);
    }
}

TEST_F(VariedRepetition, AnEmptyListStaysEmpty)
{
    PhraseNoteList empty(1024);
    rnd_context ctx{11, 22};
    empty.RepeatEvents(256, 1024);
    empty.RepeatEvents(512, 100);
    empty.RepeatBeginning(1);
    empty.RepeatBeginning(256, 1024, 0x80808080u, 0x21u, &ctx);
    empty.RepeatEvents(256, 1024, 0x80808080u, 0x5432u, &ctx);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST_F(VariedRepetition, EveryCopyStartsInsideTheRepeatedSpan)
{
    // Displacement, added and removed notes: whatever the draws, no note is
    // placed before 0 or at or after the end, and none has a negative length.
    for (uint64_t seed = 1; seed <= 40; seed++)
    {
        SCOPED_TRACE(seed);
        list =
            ListOf({Note(0, 64, 0), Note(64, 300, 1), Note(500, 12, 2), Note(900, 200, 3)}, 1024);
        rnd_context ctx{seed, seed * 31 + 7};
        list.RepeatEvents(1024, 3000, 0x7D4F3C43u, 0x5432u, &ctx);
        for (const PhraseNoteEvent& note : list.events)
        {
            EXPECT_GE(note.start, 0);
            EXPECT_LT(note.start, 3000);
            EXPECT_GE(note.length, 0);
        }
    }
}

TEST_F(VariedRepetition, CallersContextDoesNotAdvanceAndSameSeedRepeats)
{
    const PhraseNoteList original = list;
    rnd_context ctx{0x1234567890ABCDEFull, 0x0FEDCBA987654321ull};
    const rnd_context before = ctx;
    // Every kind of change, so every draw of the operation is made.
    list.RepeatEvents(256, 1024, 0x7D4F3C41u, 0x5432u, &ctx);
    EXPECT_EQ(ctx.s0, before.s0);
    EXPECT_EQ(ctx.s1, before.s1);

    PhraseNoteList again = original;
    again.RepeatEvents(256, 1024, 0x7D4F3C41u, 0x5432u, &ctx);
    EXPECT_TRUE(SameNotes(list, again));
}

TEST_F(VariedRepetition, NullContextLeavesTheGlobalGeneratorWhereItWas)
{
    rnd_context before{};
    rnd_getseed_global(&before);
    list.RepeatEvents(256, 1024, 0x41414141u, 0x5432u, nullptr);
    rnd_context after{};
    rnd_getseed_global(&after);
    EXPECT_EQ(after.s0, before.s0);
    EXPECT_EQ(after.s1, before.s1);
}

TEST_F(VariedRepetition, AllZeroContextIsSeededFirst)
{
    rnd_context ctx{0, 0};
    list.RepeatEvents(256, 1024, 0x80808080u, 0x21u, &ctx);
    EXPECT_FALSE(ctx.s0 == 0 && ctx.s1 == 0);
}

TEST_F(VariedRepetition, ChangedVariationsBecomeAbsoluteNotesAfterDisplacement)
{
    // A scale note goes through the plain list and comes back absolute.
    PhraseNoteEvent scaleNote;
    scaleNote.start = 0;
    scaleNote.length = 128;
    scaleNote.flags = kNoteScale;
    scaleNote.noteValue = 3;
    PhraseNoteEvent second = scaleNote;
    second.start = 128;
    list = ListOf({scaleNote, second}, 512);
    rnd_context ctx{5, 6};
    list.RepeatEvents(256, 512, 0x00000001u, 0x2u, &ctx);
    ASSERT_FALSE(list.IsEmpty());
    for (const PhraseNoteEvent& note : list.events)
        EXPECT_NE(note.flags & kNoteAbsolute, 0u);
}

TEST_F(VariedRepetition, ChangedCopiesEndAtTheNextLaterStart)
{
    // The notes of a chord are cut at the next onset, not at each other;
    // the last note ends at the phrase length.
    list = ListOf({Note(0, 300, 0), Note(0, 300, 1), Note(256, 100, 2), Note(900, 300, 3)}, 1024);
    rnd_context ctx{1, 2};
    list.RepeatEvents(1024, 1024, 0x80u, 0x2u, &ctx);
    EXPECT_EQ(Spans(list), (SpanList{{0, 256}, {0, 256}, {256, 100}, {900, 124}}));
}

TEST_F(VariedRepetition, LaterVariationsBuildOnEarlierOnes)
{
    // Byte 0 removes the only note: variation 2 is empty and so is variation
    // 4 made from it; variations 3 and 5 come from the full variation 1.
    list = ListOf({Note(0, 100, 0)}, 1024);
    rnd_context ctx{1, 2}; // first draw 0.0: the note at index 0 goes
    list.RepeatEvents(256, 1024, 0x80808010u, 0x5432u, &ctx);
    EXPECT_EQ(Spans(list), (SpanList{{256, 100}, {768, 100}}));
}

TEST_F(VariedRepetition, VariationBytesDrawInAFixedOrder)
{
    // Quarter-spaced short notes never overlap, so the final cut changes
    // nothing and each variation equals the public operations applied in
    // order to a copy of the context.
    struct Case
    {
        unsigned byte;
        uint64_t seed;
    };
    const Case cases[] = {{0x14u, 4}, {0x05u, 17}, {0x41u, 99}, {0x70u, 1234}, {0x3Cu, 5}};
    int changed = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.byte << " seed " << c.seed);
        const PhraseNoteList original =
            ListOf({Note(0, 64, 0), Note(256, 64, 1), Note(512, 64, 2)}, 2048);
        rnd_context ctx{c.seed, c.seed * 7 + 1};

        rnd_context copy = ctx;
        PhraseNoteList expected = original;
        auto displace = [&](int oneEvent)
        {
            const int later = rndflt_local(&copy) >= 0.5f ? 1 : 0;
            NoteList plain = expected.AsNoteList();
            plain.DoRhythmDisplacement(later, oneEvent, 0, &copy);
            expected.SetTo(plain);
        };
        if (c.byte & 0x03)
            displace(1);
        if (c.byte & 0x40)
            displace(0);
        if (c.byte & 0x0C)
            expected.AddRandomNote(&copy);
        if (c.byte & 0x30)
            expected.RemoveRandomNote(&copy);

        PhraseNoteList list = original;
        // One period as long as the phrase: the result is variation 2.
        list.RepeatEvents(2048, 2048, c.byte, 0x2u, &ctx);
        expected.SortEvents();
        PhraseNoteList sorted = list;
        sorted.SortEvents();
        EXPECT_EQ(Spans(sorted), Spans(expected));
        changed += Spans(sorted) != Spans(original) ? 1 : 0;
    }
    // The seeds are chosen so that the variations really change the notes.
    EXPECT_EQ(changed, 5);
}

// ---- Moving ----

TEST(PhraseNoteListMoving, OffsetEventsMovesFromTheFirstIndexOn)
{
    struct Case
    {
        int first;
        std::vector<int> starts;
    };
    const Case cases[] = {
        {1, {0, 150, 250}}, {0, {50, 150, 250}}, {-3, {50, 150, 250}},
        {3, {0, 100, 200}}, {7, {0, 100, 200}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.first);
        PhraseNoteList list = ListOf({Note(0, 10), Note(100, 10), Note(200, 10)});
        list.OffsetEvents(c.first, 50);
        std::vector<int> starts;
        for (const PhraseNoteEvent& note : list.events)
            starts.push_back(note.start);
        EXPECT_EQ(starts, c.starts);
    }
}

TEST(PhraseNoteListMoving, ShiftEventsSnapsWrapsAndSorts)
{
    struct Case
    {
        int delta, length, grid;
        SpanList spans; // in list order afterwards
        std::vector<int> tags;
    };
    const Case cases[] = {
        // 100 snaps to 128: 960 wraps to 64 and sorts first.
        {100, 1024, 128, {{64, 10}, {128, 10}}, {1, 0}},
        // The plain grid snaps -192 to -128 (its remainder truncates).
        {-192, 1024, 128, {{832, 10}, {896, 10}}, {1, 0}},
        // Beyond eight spans back: still wrapped into the phrase.
        {-20000, 1024, 0, {{416, 10}, {480, 10}}, {1, 0}},
        {30, 1024, 128, {{0, 10}, {960, 10}}, {0, 1}}, // snaps to 0
        {100, 0, 128, {{0, 10}, {960, 10}}, {0, 1}},   // nothing to wrap into
        {100, -1024, 128, {{0, 10}, {960, 10}}, {0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.delta << " in " << c.length);
        PhraseNoteList list = ListOf({Note(0, 10, 0), Note(960, 10, 1)}, 1024);
        list.ShiftEvents(c.delta, c.length, c.grid);
        EXPECT_EQ(Spans(list), c.spans);
        EXPECT_EQ(Tags(list), c.tags);
    }
}

// ---- Timing ----

TEST(PhraseNoteListTiming, AdjustTimingModesOnTheWholeList)
{
    struct Case
    {
        int startMode, lengthMode;
        SpanList spans;
    };
    const Case cases[] = {
        {2, 2, {{0, 40}, {200, 200}, {402, 1000}}}, {3, 3, {{0, 60}, {300, 300}, {603, 1500}}},
        {-2, -2, {{0, 16}, {50, 50}, {100, 250}}},  {-3, -3, {{0, 16}, {33, 33}, {67, 166}}},
        {2, 1, {{0, 20}, {200, 100}, {402, 500}}},  {7, -2, {{0, 16}, {100, 50}, {201, 250}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.startMode << ", " << c.lengthMode);
        PhraseNoteList list = ListOf({Note(0, 20), Note(100, 100), Note(201, 500)});
        list.AdjustTiming(c.startMode, c.lengthMode, false);
        EXPECT_EQ(Spans(list), c.spans);
    }
}

TEST(PhraseNoteListTiming, SelectedOnlyAnchorsAtTheFirstSelectedNote)
{
    struct Case
    {
        int startMode;
        SpanList spans; // sorted afterwards
    };
    // Selected notes at 512 (first in list order) and 256; 100 unselected.
    const Case cases[] = {
        {2, {{0, 30}, {100, 10}, {512, 30}}},
        {-2, {{100, 10}, {384, 16}, {512, 16}}},
        {-3, {{100, 10}, {427, 16}, {512, 16}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.startMode);
        PhraseNoteEvent a = Note(512, 15);
        PhraseNoteEvent b = Note(256, 15);
        a.flags |= kNoteSelected;
        b.flags |= kNoteSelected;
        PhraseNoteList list = ListOf({a, b, Note(100, 10)});
        list.AdjustTiming(c.startMode, c.startMode, true);
        EXPECT_EQ(Spans(list), c.spans);
    }
}

TEST(PhraseNoteListTiming, BothModesOneLeavesEvenTheOrder)
{
    PhraseNoteList list = ListOf({Note(100, 5), Note(0, 5)});
    list.AdjustTiming(1, 1, false);
    EXPECT_EQ(Spans(list), (SpanList{{100, 5}, {0, 5}}));
    list.AdjustTiming(1, 0, false); // other modes keep values, lengths become 16, list sorted
    EXPECT_EQ(Spans(list), (SpanList{{0, 16}, {100, 16}}));
}

TEST(PhraseNoteListTiming, SelectedOnlyWithoutSelectionOnlySorts)
{
    PhraseNoteList list = ListOf({Note(100, 5), Note(0, 5)});
    list.AdjustTiming(2, 2, true);
    EXPECT_EQ(Spans(list), (SpanList{{0, 5}, {100, 5}}));
}

// ---- Pitch filter and field resets ----

TEST(PhraseNoteListFields, RemoveNotesByPitchClampsAndKeepsOrder)
{
    struct Case
    {
        short pitch;
        bool above;
        std::vector<int> kept;
    };
    const Case cases[] = {
        {200, true, {0, 1, 2, 3}}, {64, true, {0, 1, 3}},
        {64, false, {2}},          {-5, true, {1}}, // pitch 0: only notes at 0 or below stay
        {-5, false, {0, 2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pitch << (c.above ? " above" : " below"));
        PhraseNoteList list = ListOf(
            {Note(0, 10, 0, 60), Note(10, 10, 1, 0), Note(20, 10, 2, 127), Note(30, 10, 3, 64)});
        list.RemoveNotesByPitch(c.pitch, c.above);
        EXPECT_EQ(Tags(list), c.kept);
    }
}

TEST(PhraseNoteListFields, ResetsTouchOnlyTheirField)
{
    PhraseNoteEvent absolute = Note(0, 10, 0, 60);
    absolute.flags |= kNoteOriginalKept;
    absolute.expression = 0.25f;
    absolute.semitoneOffset = 3;
    PhraseNoteEvent scaleNote;
    scaleNote.flags = kNoteScale | kNoteOriginalKept;
    scaleNote.noteValue = 4;
    scaleNote.semitoneOffset = -2;
    PhraseNoteList list = ListOf({absolute, scaleNote});

    list.ClearAbsoluteNotesFlags();
    list.SetAllAbsoluteNotesTo(0x1F48); // low byte 0x48
    list.ResetSemitoneNoteOffsets();
    list.SetExpressionFlts(0.5f);
    EXPECT_EQ(list.events.ItemAt(0).flags, kNoteAbsolute | kNoteSemitoneDistance);
    EXPECT_EQ(list.events.ItemAt(1).flags, kNoteScale);
    EXPECT_EQ(list.events.ItemAt(0).noteValue, 0x48);
    EXPECT_EQ(list.events.ItemAt(1).noteValue, 4);
    for (const PhraseNoteEvent& note : list.events)
    {
        EXPECT_EQ(note.semitoneOffset, 0);
        EXPECT_EQ(note.expression, 0.5f);
    }
    list.ResetExpressionFlts();
    EXPECT_EQ(list.events.ItemAt(1).expression, 1.0f);
}

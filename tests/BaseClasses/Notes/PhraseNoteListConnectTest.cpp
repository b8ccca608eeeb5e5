// Connecting notes: the onset queries by gap length, the passing notes put
// in front of later onsets, and the lead-in to the next phrase.
#include "NoteListSupport.h"
#include "PhraseNoteList.h"
#include "RandomSupport.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <tuple>
#include <vector>

namespace
{
// An absolute note rendered at pitch, tagged through its articulation id.
PhraseNoteEvent Note(int start, int length, short pitch, int tag = 0)
{
    return cantivo_test::Note(start, length, tag, pitch);
}

using cantivo_test::ListOf;

// (start, length, tag) of every note in list order.
using Row = std::tuple<int, int, int>;
std::vector<Row> Rows(const PhraseNoteList& list)
{
    std::vector<Row> out;
    for (const PhraseNoteEvent& note : list.events)
        out.emplace_back(note.start, note.length, static_cast<int>(note.articulationId));
    return out;
}

// The first float draw of this state is exactly 1.0: integer draws return
// their upper bound.
rnd_context TopDraw()
{
    return rnd_context{0x7FFFFFFF00000000ull, 0};
}

using cantivo_test::SameState;
} // namespace

// ---- Onset queries ----

// Onsets: 0 (a chord), 256 (no pitch), 300, and 800 as the last; 1024 long.
class OnsetQueries : public testing::Test
{
protected:
    PhraseNoteList list = Make();

    static PhraseNoteList Make()
    {
        PhraseNoteEvent silent = Note(256, 10, 0, 2);
        silent.renderedNote = kRenderedNoteNone;
        // Appended out of order: the queries sort first.
        return ListOf({Note(800, 100, 67, 4), Note(0, 100, 60, 0), Note(0, 100, 64, 1), silent,
                       Note(300, 100, 65, 3)},
                      1024);
    }
};

TEST_F(OnsetQueries, CountMeasuresToTheNextNominalStartUsableOrNot)
{
    struct Case
    {
        int minLength;
        int count;
    };
    // Onset 0 lasts 256 (up to the onset without pitch), 300 lasts 500, the
    // last 224.
    // A duration equal to minLength counts.
    const Case cases[] = {{0, 3},   {200, 3}, {224, 3}, {225, 2},
                          {256, 2}, {257, 1}, {500, 1}, {501, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.minLength);
        EXPECT_EQ(list.CountEventsLongerThan(c.minLength), c.count);
    }
}

TEST_F(OnsetQueries, NthOnsetGivesNotesStartAndDuration)
{
    TArray<PhraseNoteEvent*> notes;
    int start = -1;
    EXPECT_EQ(list.GetNthEventNotesLongerThan(0, 200, &notes, &start), 256);
    EXPECT_EQ(start, 0);
    ASSERT_EQ(notes.CountItems(), 2);
    EXPECT_EQ(notes.ItemAt(0)->start, 0);
    EXPECT_EQ(notes.ItemAt(1)->start, 0);

    EXPECT_EQ(list.GetNthEventNotesLongerThan(1, 200, &notes, &start), 500);
    EXPECT_EQ(start, 300);
    ASSERT_EQ(notes.CountItems(), 1);
    EXPECT_EQ(notes.ItemAt(0)->articulationId, 3u);

    EXPECT_EQ(list.GetNthEventNotesLongerThan(2, 200, &notes, &start), 224);
    EXPECT_EQ(start, 800);

    // No such onset: start and result are 0, the notes are left as they were.
    EXPECT_EQ(list.GetNthEventNotesLongerThan(3, 200, &notes, &start), 0);
    EXPECT_EQ(start, 0);
    ASSERT_EQ(notes.CountItems(), 1);
    EXPECT_EQ(notes.ItemAt(0)->start, 800);
    EXPECT_EQ(list.GetNthEventNotesLongerThan(-1, 200, nullptr, &start), 0);
}

TEST_F(OnsetQueries, ShorthandFormsAgree)
{
    // Only the onset at 300 lasts 300 ticks or more.
    TArray<PhraseNoteEvent*> notes = list.GetNthEventNotesLongerThan(0, 300);
    ASSERT_EQ(notes.CountItems(), 1);
    EXPECT_EQ(notes.ItemAt(0)->start, 300);
    TArray<PhraseNoteEvent*> filled;
    EXPECT_EQ(list.GetNthEventNotesLongerThan(0, 300, filled), 500);
    EXPECT_EQ(filled.CountItems(), 1);
    EXPECT_EQ(list.GetNthEventLongerThanPosition(1, 200), 300);
    EXPECT_EQ(list.GetNthEventLongerThanLength(1, 200), 500);
    EXPECT_EQ(list.GetNthEventLongerThanLength(0, 256), 256); // equal to minLength counts
    EXPECT_EQ(list.GetNthEventLongerThanPosition(2, 224), 800);
    EXPECT_EQ(list.GetNthEventLongerThanPosition(5, 200), 0);
    EXPECT_EQ(list.GetNthEventLongerThanLength(5, 200), 0);
}

TEST(OnsetQueriesDiffer, InvalidNotesAndTheLastSoundingStart)
{
    // Only the count ignores invalid notes; it measures the last onset from
    // its sounding start, the search from its nominal start.
    PhraseNoteEvent invalid = Note(0, 10, 60);
    invalid.flags = kNoteInvalid;
    PhraseNoteEvent late = Note(810, 10, 60);
    late.startOffset = 10;
    PhraseNoteList list = ListOf({invalid, Note(256, 10, 62), late}, 1024);
    EXPECT_EQ(list.CountEventsLongerThan(220), 1);
    EXPECT_EQ(list.GetNthEventLongerThanPosition(0, 220), 0);
    EXPECT_EQ(list.GetNthEventLongerThanPosition(2, 220), 800);
    EXPECT_EQ(list.GetNthEventLongerThanLength(2, 220), 224);
}

// ---- InsertConnectingNotes ----

// Two onsets, 0 and 256, in 512 ticks: the count is 2, so only the first
// onset can be chosen and its next onset (256) gets the passing notes.
TEST(InsertConnectingNotes, ModesChooseSideAndCount)
{
    struct Case
    {
        int mode;
        short from, to; // rendered notes of the two onsets
        std::vector<Row> rows;
        std::vector<int> steps; // scale steps in list order
    };
    const std::vector<Row> single = {{0, 192, 0}, {192, 64, 1}, {256, 256, 1}};
    const std::vector<Row> twice = {{0, 128, 0}, {128, 64, 1}, {192, 64, 1}, {256, 256, 1}};
    const Case cases[] = {
        {0, 60, 64, single, {0, 2, 3}}, // rising line: approach from below
        {0, 64, 60, single, {0, 4, 3}},   {1, 60, 64, single, {0, 4, 3}},
        {1, 64, 60, single, {0, 2, 3}},   {2, 64, 60, single, {0, 4, 3}},
        {3, 60, 64, single, {0, 2, 3}},   {4, 60, 64, twice, {0, 2, 4, 3}},
        {5, 60, 64, twice, {0, 4, 2, 3}}, {6, 60, 64, twice, {0, 4, 2, 3}},
        {7, 64, 60, twice, {0, 2, 4, 3}}, {8, 60, 64, twice, {0, 3, 3, 3}}, // no side above 7
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << c.from << " to " << c.to);
        PhraseNoteEvent target = Note(256, 256, c.to, 1);
        target.scaleSteps = 3;
        target.velocityLevel = 90;
        PhraseNoteList list = ListOf({Note(0, 256, c.from, 0), target}, 512);
        rnd_context ctx{1, 2};
        list.InsertConnectingNotes(1, c.mode, 64, &ctx);
        EXPECT_EQ(Rows(list), c.rows);
        std::vector<int> steps;
        for (const PhraseNoteEvent& note : list.events)
        {
            steps.push_back(note.scaleSteps);
            if (note.articulationId == 1)
            {
                EXPECT_EQ(note.renderedNote, c.to);
                EXPECT_EQ(note.velocityLevel, 90);
                EXPECT_EQ(note.flags, target.flags);
            }
        }
        EXPECT_EQ(steps, c.steps);
    }
}

TEST(InsertConnectingNotes, UsedOnsetsAreNotChosenAgain)
{
    // Onsets 0, 256 and 512 (the last 512 long): whichever comes first, two
    // runs lead into both 256 and 512.
    for (uint64_t seed : {1ull, 77ull, 12345ull, 0xDEADBEEFull})
    {
        SCOPED_TRACE(seed);
        PhraseNoteList list =
            ListOf({Note(0, 256, 60, 0), Note(256, 256, 62, 1), Note(512, 256, 64, 2)}, 1024);
        rnd_context ctx{seed, seed * 3 + 1};
        list.InsertConnectingNotes(2, 0, 64, &ctx);
        EXPECT_EQ(Rows(list),
                  (std::vector<Row>{
                      {0, 192, 0}, {192, 64, 1}, {256, 192, 1}, {448, 64, 2}, {512, 256, 2}}));
    }
}

TEST(InsertConnectingNotes, OneRunShortensOnlyTheChosenOnset)
{
    // Three quarter notes in 768 ticks: one of the first two onsets is used.
    for (uint64_t seed : {1ull, 5ull, 99ull, 4242ull})
    {
        SCOPED_TRACE(seed);
        PhraseNoteList list =
            ListOf({Note(0, 256, 60, 0), Note(256, 256, 62, 1), Note(512, 256, 64, 2)}, 768);
        rnd_context ctx{seed, seed + 7};
        list.InsertConnectingNotes(1, 0, 64, &ctx);
        const std::vector<Row> first = {{0, 192, 0}, {192, 64, 1}, {256, 256, 1}, {512, 256, 2}};
        const std::vector<Row> second = {{0, 256, 0}, {256, 192, 1}, {448, 64, 2}, {512, 256, 2}};
        const std::vector<Row> rows = Rows(list);
        EXPECT_TRUE(rows == first || rows == second);
    }
}

TEST(InsertConnectingNotes, AveragesAreComparedWithoutRounding)
{
    // 60 against the chord 60/61 (average 60.5) rises, so approach comes
    // from below; a rounded-down average would call it level.
    PhraseNoteEvent low = Note(256, 256, 60, 1);
    PhraseNoteEvent high = Note(256, 256, 61, 2);
    low.scaleSteps = 3;
    high.scaleSteps = 3;
    PhraseNoteList list = ListOf({Note(0, 256, 60, 0), low, high}, 512);
    rnd_context ctx{1, 2};
    list.InsertConnectingNotes(1, 0, 64, &ctx);
    ASSERT_EQ(list.CountEvents(), 5);
    for (const PhraseNoteEvent& note : list.events)
    {
        if (note.start == 192)
        {
            EXPECT_EQ(note.scaleSteps, 2);
        }
    }
}

TEST(InsertConnectingNotes, DrawScalesTheFloatByCountMinusOne)
{
    // Four qualifying onsets and a float draw of 0.5: trunc(0.5 x 3) = 1, so
    // the onset at 256 is shortened and the note at 512 is led into.
    PhraseNoteList list = ListOf(
        {Note(0, 256, 60, 0), Note(256, 256, 62, 1), Note(512, 256, 64, 2), Note(768, 256, 65, 3)},
        1024);
    rnd_context ctx{0x4000000000000000ull, 0};
    list.InsertConnectingNotes(1, 0, 64, &ctx);
    EXPECT_EQ(Rows(list), (std::vector<Row>{{0, 256, 0},
                                            {256, 192, 1},
                                            {448, 64, 2},
                                            {512, 256, 2},
                                            {768, 256, 3}}));
}

TEST(InsertConnectingNotes, ShortGapsAreNeverUsed)
{
    // 0 -> 100 is below 64 + 64; so only 100 -> 356 qualifies besides the
    // last onset, and once used nothing else can be chosen.
    PhraseNoteList list =
        ListOf({Note(0, 100, 60, 0), Note(100, 256, 62, 1), Note(356, 256, 64, 2)}, 612);
    rnd_context ctx{3, 4};
    list.InsertConnectingNotes(5, 0, 64, &ctx);
    EXPECT_EQ(Rows(list),
              (std::vector<Row>{{0, 100, 0}, {100, 192, 1}, {292, 64, 2}, {356, 256, 2}}));

    // Two notes need 2 x 128 + 64 ticks: a quarter-note gap is too short.
    PhraseNoteList quarters = ListOf({Note(0, 256, 60, 0), Note(256, 256, 62, 1)}, 512);
    const PhraseNoteList before = quarters;
    quarters.InsertConnectingNotes(3, 4, 128, &ctx);
    EXPECT_EQ(Rows(quarters), Rows(before));
}

TEST(InsertConnectingNotes, AGapOfExactlyTheNeededLengthIsUsed)
{
    // Two onsets, the first lasting gap ticks; 64-tick notes need 64 + 64
    // (single) or 2 x 64 + 64 (double).
    struct Case
    {
        int mode, gap;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {0, 128, {{0, 64, 0}, {64, 64, 1}, {128, 256, 1}}},
        {0, 127, {{0, 127, 0}, {127, 256, 1}}},
        {4, 192, {{0, 64, 0}, {64, 64, 1}, {128, 64, 1}, {192, 256, 1}}},
        {4, 191, {{0, 191, 0}, {191, 256, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", gap " << c.gap);
        PhraseNoteList list = ListOf({Note(0, c.gap, 60, 0), Note(c.gap, 256, 64, 1)}, c.gap + 256);
        rnd_context ctx{1, 2};
        list.InsertConnectingNotes(1, c.mode, 64, &ctx);
        EXPECT_EQ(Rows(list), c.rows);
    }
}

TEST(InsertConnectingNotes, OnsetWithoutNextNotesAddsNothingButIsUsedUp)
{
    // The top draw picks the last onset: its notes are cut, nothing is added,
    // and then only one onset qualifies.
    PhraseNoteList list = ListOf({Note(0, 256, 60, 0), Note(256, 256, 62, 1)}, 512);
    rnd_context ctx = TopDraw();
    list.InsertConnectingNotes(2, 0, 64, &ctx);
    EXPECT_EQ(Rows(list), (std::vector<Row>{{0, 256, 0}, {256, 192, 1}}));
}

TEST(InsertConnectingNotes, CopiesStartFromTheTargetsNominalStart)
{
    PhraseNoteEvent late = Note(266, 246, 64, 1);
    late.startOffset = 10;
    PhraseNoteList list = ListOf({Note(0, 256, 60, 0), late}, 512);
    rnd_context ctx{1, 2};
    list.InsertConnectingNotes(1, 0, 64, &ctx);
    ASSERT_EQ(list.CountEvents(), 3);
    EXPECT_EQ(list.events.ItemAt(1).start, 192);
    EXPECT_EQ(list.events.ItemAt(1).length, 64);
    EXPECT_EQ(list.events.ItemAt(1).startOffset, 0);
    EXPECT_EQ(list.events.ItemAt(2).startOffset, 10);
}

TEST(InsertConnectingNotes, NoWorkMakesNoDrawAndOnlySorts)
{
    struct Case
    {
        int count, length;
    };
    const Case cases[] = {{0, 64}, {-2, 64}, {3, 0}, {3, -64}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " notes of " << c.length);
        PhraseNoteList list = ListOf({Note(512, 256, 64, 1), Note(0, 256, 60, 0)}, 1024);
        rnd_context ctx{8, 9};
        list.InsertConnectingNotes(c.count, 0, c.length, &ctx);
        EXPECT_EQ(Rows(list), (std::vector<Row>{{0, 256, 0}, {512, 256, 1}}));
        EXPECT_TRUE(SameState(ctx, rnd_context{8, 9}));
    }
    PhraseNoteList empty(1024);
    empty.InsertConnectingNotes(4, 0, 64, nullptr);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(InsertConnectingNotes, SameSeedSameNotes)
{
    auto run = []()
    {
        PhraseNoteList list(2048);
        for (int i = 0; i < 8; i++)
            list.AddEvent(Note(i * 256, 256, static_cast<short>(60 + (i * 5) % 7), i));
        rnd_context ctx{0xABCDEFull, 0x123456789ull};
        list.InsertConnectingNotes(4, 5, 32, &ctx);
        return Rows(list);
    };
    const std::vector<Row> first = run();
    EXPECT_EQ(first, run());
    EXPECT_EQ(first.size(), 8u + 4u * 2u);
}

// ---- ConnectToNextPhrase ----

// A long note crossing the cleared span and a note inside it, 1024 ticks;
// the last note left sounds at 67.
class ConnectToNext : public testing::Test
{
protected:
    Scale scale;
    int degree = 0;
    int octave = 0;

    void SetUp() override { scale.SetToCMajor(); }

    static PhraseNoteList Make()
    {
        return ListOf({Note(0, 1000, 67, 0), Note(800, 100, 62, 1)}, 1024);
    }

    // The connecting notes (not tag 0) with their starts and steps.
    static std::vector<std::pair<int, int>> Added(const PhraseNoteList& list)
    {
        std::vector<std::pair<int, int>> out;
        for (const PhraseNoteEvent& note : list.events)
        {
            if (note.articulationId == 0 && note.flags != kNoteScale)
                continue;
            out.emplace_back(note.start, note.scaleSteps);
        }
        return out;
    }
};

TEST_F(ConnectToNext, OneNoteStepsFromTheSideOfTheLastNote)
{
    struct Case
    {
        int mode, target;
        rnd_context ctx;
        std::vector<std::pair<int, int>> added;
    };
    const Case cases[] = {
        {0, 64, {1, 2}, {{768, 1}}},    {0, 72, {1, 2}, {{768, -1}}}, {1, 64, {1, 2}, {{768, -1}}},
        {1, 72, {1, 2}, {{768, 1}}},    {0, 67, {1, 2}, {}},          {1, 67, {1, 2}, {}},
        {2, 67, TopDraw(), {{768, 1}}}, {2, 67, {0, 0}, {{768, -1}}}, {5, 64, {0, 0}, {{768, -1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", target " << c.target);
        PhraseNoteList list = Make();
        rnd_context ctx = c.ctx;
        list.ConnectToNextPhrase(1, c.mode, 256, &ctx, c.target, &scale);
        // The clearing happens even when no note is added.
        ASSERT_GE(list.CountEvents(), 1);
        EXPECT_EQ(list.events.ItemAt(0).length, 768);
        EXPECT_EQ(Added(list), c.added);
        // Approach and opposite make no draw.
        if (c.mode < 2)
        {
            EXPECT_TRUE(SameState(ctx, c.ctx));
        }
    }
}

TEST_F(ConnectToNext, TwoNotesCloseInOnTheTarget)
{
    struct Case
    {
        int mode, target;
        rnd_context ctx;
        std::vector<std::pair<int, int>> added;
    };
    const Case cases[] = {
        {0, 64, {1, 2}, {{512, 2}, {768, 1}}},
        {0, 72, {1, 2}, {{512, -2}, {768, -1}}},
        {1, 64, {1, 2}, {{512, -2}, {768, -1}}},
        {1, 72, {1, 2}, {{512, 2}, {768, 1}}},
        {0, 67, {1, 2}, {}},
        {2, 67, TopDraw(), {{512, 1}, {768, -1}}},
        {2, 72, TopDraw(), {{512, 1}, {768, -1}}},
        {2, 64, TopDraw(), {{512, -1}, {768, 1}}},
        {2, 67, {0, 0}, {{512, -1}, {768, 1}}},
        {2, 64, {0, 0}, {{512, 1}, {768, -1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", target " << c.target);
        PhraseNoteList list = Make();
        rnd_context ctx = c.ctx;
        list.ConnectToNextPhrase(2, c.mode, 256, &ctx, c.target, &scale);
        ASSERT_GE(list.CountEvents(), 1);
        EXPECT_EQ(list.events.ItemAt(0).length, 512);
        EXPECT_EQ(Added(list), c.added);
    }
}

TEST_F(ConnectToNext, NewNoteIsAScaleNoteOnTheTargetsDegree)
{
    int expectedDegree = 0;
    int expectedOctave = 0;
    int deviation = 0;
    scale.ConvertAbsoluteToScale(73, expectedDegree, expectedOctave, deviation);
    ASSERT_NE(deviation, 0); // C#: the deviation is dropped

    PhraseNoteList list = Make();
    list.ConnectToNextPhrase(1, 0, 128, nullptr, 73, &scale);
    // The note at 800 is cut at 896 and is now the last one (62, below 73).
    ASSERT_EQ(list.CountEvents(), 3);
    EXPECT_EQ(list.events.ItemAt(1).length, 96);
    const PhraseNoteEvent& added = list.events.ItemAt(2);
    EXPECT_EQ(added.start, 896);
    EXPECT_EQ(added.length, 128);
    EXPECT_EQ(added.flags, kNoteScale);
    EXPECT_EQ(added.noteValue, expectedDegree);
    EXPECT_EQ(added.octave, expectedOctave);
    EXPECT_EQ(added.semitoneOffset, 0);
    EXPECT_EQ(added.velocityLevel, -2);
    EXPECT_EQ(added.expression, 1.0f);
    EXPECT_EQ(added.scaleSteps, -1);
    EXPECT_EQ(added.articulation, -1);
}

TEST_F(ConnectToNext, NothingToDoOnlySorts)
{
    const Scale noDegrees; // an empty scale gives the target no degree
    struct Case
    {
        int noteCount, length;
        const Scale* with;
    };
    const Case cases[] = {
        {3, 256, &scale},  {0, 256, &scale},     {1, 0, &scale},
        {1, 256, nullptr}, {1, 1024, &scale}, // no room before the phrase end
        {2, 512, &scale},  {1, 256, &noDegrees}, {2, 128, &noDegrees},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.noteCount << " x " << c.length);
        PhraseNoteList list = ListOf({Note(800, 100, 62, 1), Note(0, 1000, 67, 0)}, 1024);
        Scale copy = c.with != nullptr ? *c.with : Scale();
        list.ConnectToNextPhrase(c.noteCount, 0, c.length, nullptr, 64,
                                 c.with != nullptr ? &copy : nullptr);
        EXPECT_EQ(Rows(list), (std::vector<Row>{{0, 1000, 0}, {800, 100, 1}}));
    }
}

TEST_F(ConnectToNext, NoNoteLeftToLeadFrom)
{
    PhraseNoteList list = ListOf({Note(800, 100, 62, 1)}, 1024);
    rnd_context ctx{1, 2};
    list.ConnectToNextPhrase(1, 2, 256, &ctx, 64, &scale);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_TRUE(SameState(ctx, rnd_context{1, 2}));
}

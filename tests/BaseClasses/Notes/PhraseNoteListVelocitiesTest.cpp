// Velocities, accents, lengths, beat-timing maps and the re-spacing of note
// groups by a rhythm's rests.
#include "BeatTiming.h"
#include "NoteListFields.h"
#include "PhraseNoteList.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct NoteRow
{
    int start;
    int length;
    short note;
    signed char level;
};

PhraseNoteList MakeList(int phraseLength, const std::vector<NoteRow>& notes)
{
    PhraseNoteList list(phraseLength);
    for (const NoteRow& n : notes)
        list.AddEvent(PhraseNoteEvent(n.start, n.length, n.note, n.level));
    return list;
}

std::vector<float> Expressions(const PhraseNoteList& list)
{
    std::vector<float> out;
    for (const PhraseNoteEvent& note : list.events)
        out.push_back(note.expression);
    return out;
}

void Lock(PhraseNoteList& list, int index)
{
    list.events.ItemAt(index).flags |= kNoteLocked;
}

void Select(PhraseNoteList& list, int index)
{
    list.events.ItemAt(index).flags |= kNoteSelected;
}
} // namespace

// ---- Beat timing ----

TEST(PhraseNoteListTiming, MapsStartsAndEndsBothWays)
{
    // The second beat begins at 320: beat 0 stretches by 5/4, beat 1
    // shrinks to 192 ticks.
    BeatTiming timing;
    timing.SetSignature(Signature(4, 4));
    timing.positions[1] = 320;

    PhraseNoteList list =
        MakeList(1024, {{128, 128, 60, -1}, {256, 256, 62, -1}, {640, 64, 64, -1}});
    list.events.ItemAt(0).startOffset = 7;
    list.ApplyTiming(timing);
    EXPECT_EQ(Starts(list), (std::vector<int>{160, 320, 640}));
    EXPECT_EQ(Lengths(list), (std::vector<int>{160, 192, 64}));
    for (const PhraseNoteEvent& note : list.events)
        EXPECT_EQ(note.startOffset, 0);

    list.UndoApplyTiming(timing);
    EXPECT_EQ(Starts(list), (std::vector<int>{128, 256, 640}));
    EXPECT_EQ(Lengths(list), (std::vector<int>{128, 256, 64}));
}

// ---- Accents ----

TEST(PhraseNoteListAccents, SetEventVelocitiesCountsSkippedGroups)
{
    // Six groups; group 0 is a chord whose notes lie 5 ticks apart, group 3
    // holds a locked note.
    PhraseNoteList list = MakeList(2048, {{0, 64, 60, 50},
                                          {5, 64, 64, 50},
                                          {128, 64, 60, 50},
                                          {256, 64, 60, 50},
                                          {384, 64, 60, 50},
                                          {384, 64, 67, 50},
                                          {512, 64, 60, 50},
                                          {640, 64, 60, 50}});
    Lock(list, 5);
    list.SetEventVelocities(false, 2, 120, 40, 8);
    EXPECT_EQ(Levels(list), (std::vector<int>{120, 120, 40, 120, 50, 50, 120, 40}));
    EXPECT_FLOAT_EQ(list.events.ItemAt(0).expression, 120.0f / 127.0f);
    EXPECT_FLOAT_EQ(list.events.ItemAt(2).expression, 40.0f / 127.0f);
    EXPECT_EQ(list.events.ItemAt(4).expression, 1.0f);

    // Only the selected notes of each group; period 0 does nothing.
    PhraseNoteList selected = MakeList(1024, {{0, 64, 60, 50}, {0, 64, 64, 50}, {256, 64, 60, 50}});
    Select(selected, 1);
    selected.SetEventVelocities(true, 3, 100, 30, 0);
    EXPECT_EQ(Levels(selected), (std::vector<int>{50, 100, 50}));
    selected.SetEventVelocities(false, 0, 1, 1, 0);
    EXPECT_EQ(Levels(selected), (std::vector<int>{50, 100, 50}));

    // The low 8 bits of the value become the level.
    PhraseNoteList wide = MakeList(1024, {{0, 64, 60, 50}});
    wide.SetEventVelocities(false, 1, 0x150, 0, 0);
    EXPECT_EQ(wide.events.ItemAt(0).velocityLevel, 0x50);
}

TEST(PhraseNoteListAccents, SetVelocitiesByPosition)
{
    struct Row
    {
        int start, offset;
        bool locked;
        int expected; // level afterwards
    };
    const Row rows[] = {
        {0, 0, false, 100},     {250, 0, false, 100},       {260, 0, false, 100},
        {128, 0, false, 60},    {266, 0, false, 100},       {267, 0, false, 60},
        {128, 128, false, 100}, // nominal start 0
        {0, 100, false, 100},   // nominal -100: g = -100, as the remainder keeps its sign
        {128, 0, true, 5},      {1024 + 128, 0, false, 60},
    };
    PhraseNoteList list(4096);
    for (const Row& row : rows)
    {
        PhraseNoteEvent note(row.start, 32, 60, 5);
        note.startOffset = row.offset;
        if (row.locked)
            note.flags |= kNoteLocked;
        list.AddEvent(note);
    }
    list.SetVelocities(false, 256, 100, 60, 10);
    for (int i = 0; i < list.CountEvents(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.events.ItemAt(i).velocityLevel, rows[i].expected);
    }
    EXPECT_FLOAT_EQ(list.events.ItemAt(0).expression, 100.0f / 127.0f);

    // A period of 0 has no boundaries: nothing changes.
    PhraseNoteList zero = MakeList(1024, {{100, 32, 60, 5}});
    zero.SetVelocities(false, 0, 100, 60, 10);
    EXPECT_EQ(zero.events.ItemAt(0).velocityLevel, 5);

    PhraseNoteList selected = MakeList(1024, {{0, 32, 60, 5}, {128, 32, 60, 5}});
    Select(selected, 1);
    selected.SetVelocities(true, 256, 100, 60, 10);
    EXPECT_EQ(Levels(selected), (std::vector<int>{5, 60}));
}

TEST(PhraseNoteListAccents, Multipliers)
{
    // Levels 80, -2 (100), -1 (127), 3; the last note is locked.
    const std::vector<NoteRow> notes = {
        {0, 64, 60, 80}, {64, 64, 60, -2}, {128, 64, 60, -1}, {192, 64, 60, 3}};
    struct Row
    {
        float factor;
        std::vector<int> multiplied; // every note
        std::vector<int> applied;    // unlocked notes, floor 1
    };
    const Row rows[] = {
        {0.0f, {0, 0, 0, 0}, {1, 1, 1, 3}},
        {0.5f, {40, 50, 63, 1}, {40, 50, 63, 3}},
        {2.0f, {127, 127, 127, 6}, {127, 127, 127, 3}},
        {-1.0f, {0, 0, 0, 0}, {1, 1, 1, 3}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.factor);
        PhraseNoteList multiplied = MakeList(1024, notes);
        Lock(multiplied, 3);
        for (PhraseNoteEvent& note : multiplied.events)
            note.expression = 0.25f;
        PhraseNoteList applied = multiplied;

        multiplied.MultiplyNoteVelocities(row.factor);
        EXPECT_EQ(Levels(multiplied), row.multiplied);
        EXPECT_EQ(Expressions(multiplied), (std::vector<float>(4, 0.25f)));

        applied.ApplyVelocityMultiplier(row.factor);
        EXPECT_EQ(Levels(applied), row.applied);
        EXPECT_EQ(Expressions(applied), (std::vector<float>{1.0f, 1.0f, 1.0f, 0.25f}));
    }
}

TEST(PhraseNoteListAccents, AdjustAndSet)
{
    struct Row
    {
        int level, delta, limit, expected;
    };
    const Row rows[] = {
        {10, 20, 40, 40},
        {120, 20, 40, 127},
        {30, 20, 40, 50},
        {107, 20, 40, 127},
        {106, 20, 126, 126},
        {50, 0, 127, 127},
        {-2, -10, 0, 90}, // level -2 is 100
        // Out of the level's range: a negative result and a limit above 127.
        {10, -30, -100, 0},
        {50, 10, 200, 127},
        {120, 0, 300, 127},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.level) + " + " + std::to_string(row.delta) + " limit " +
                     std::to_string(row.limit));
        PhraseNoteList list =
            MakeList(1024, {{0, 64, 60, static_cast<signed char>(row.level)}, {64, 64, 60, 33}});
        list.events.ItemAt(0).expression = 0.5f;
        Lock(list, 1);
        list.AdjustNoteAccentsBy(static_cast<int16_t>(row.delta), static_cast<int16_t>(row.limit),
                                 false);
        EXPECT_EQ(Levels(list), (std::vector<int>{row.expected, 33}));
        EXPECT_EQ(list.events.ItemAt(0).expression, 1.0f);
    }

    PhraseNoteList list = MakeList(1024, {{0, 64, 60, 10}, {64, 64, 60, 10}, {128, 64, 60, 10}});
    Select(list, 1);
    Select(list, 2);
    Lock(list, 2);
    list.AdjustNoteAccentsBy(5, 0, true);
    EXPECT_EQ(Levels(list), (std::vector<int>{10, 15, 10}));
    for (int velocity : {-5, 300})
    {
        list.SetNoteAccentsTo(static_cast<int16_t>(velocity), false);
        EXPECT_EQ(Levels(list),
                  (std::vector<int>{velocity < 0 ? 0 : 127, velocity < 0 ? 0 : 127, 10}));
    }
    list.SetNoteAccentsTo(64, true);
    EXPECT_EQ(Levels(list), (std::vector<int>{127, 64, 10}));
}

TEST(PhraseNoteListAccents, StoreAndRestoreLevels)
{
    PhraseNoteList list = MakeList(1024, {{0, 64, 60, -3}, {64, 64, 60, 90}});
    Lock(list, 1);
    list.StoreLevels();
    list.SetNoteAccentsTo(5, false);
    list.MultiplyNoteVelocities(0.0f);
    list.RestoreLevels();
    EXPECT_EQ(Levels(list), (std::vector<int>{-3, 90}));
}

// ---- Lengths ----

TEST(PhraseNoteListLengths, RemoveShortNotes)
{
    PhraseNoteList list =
        MakeList(1024, {{0, 10, 60, -1}, {64, 100, 62, -1}, {128, 10, 64, -1}, {192, 10, 65, -1}});
    Lock(list, 2);
    Select(list, 3);
    PhraseNoteList selectedOnly = list;
    EXPECT_EQ(list.RemoveShortNotes(false, 64), 2);
    EXPECT_EQ(Starts(list), (std::vector<int>{64, 128}));
    EXPECT_EQ(selectedOnly.RemoveShortNotes(true, 64), 3);
    EXPECT_EQ(Starts(selectedOnly), (std::vector<int>{0, 64, 128}));
}

TEST(PhraseNoteListLengths, StaccatoLegato)
{
    struct Row
    {
        float percent;
        std::vector<int> expected;
    };
    // A chord at 0 (one short, one long note), a note at 512 and a last
    // note at 1024; the phrase ends at 2048.
    const std::vector<NoteRow> notes = {
        {0, 32, 60, -1}, {0, 600, 64, -1}, {512, 320, 62, -1}, {1024, 512, 65, -1}};
    const Row rows[] = {
        {-100.0f, {64, 64, 64, 64}},
        {-50.0f, {48, 332, 192, 288}},
        {0.0f, {32, 600, 320, 512}},
        // To the first later note starting at or after the end; the long
        // chord note reaches past 512, so the next such start is 1024.
        {100.0f, {512, 1024, 512, 1024}},
        {50.0f, {272, 812, 416, 768}},
        {150.0f, {352, 920, 640, 832}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.percent);
        PhraseNoteList list = MakeList(2048, notes);
        Lock(list, 0); // the lock is not tested
        list.StaccatoLegato(row.percent, false);
        EXPECT_EQ(Lengths(list), row.expected);
    }

    PhraseNoteList selected = MakeList(2048, notes);
    Select(selected, 2);
    selected.StaccatoLegato(100.0f, true);
    EXPECT_EQ(Lengths(selected), (std::vector<int>{32, 600, 512, 512}));
}

TEST(PhraseNoteListLengths, DefaultAndFixedLengths)
{
    // A chord at 0, a note at 256 and one at 640 in a phrase of 1024.
    const std::vector<NoteRow> notes = {
        {0, 50, 60, -1}, {0, 50, 64, -1}, {0, 50, 67, -1}, {256, 50, 62, -1}, {640, 50, 60, -1}};
    PhraseNoteList defaults = MakeList(1024, notes);
    defaults.SetDefaultNoteLengths();
    EXPECT_EQ(Lengths(defaults), (std::vector<int>{0, 0, 256, 384, 384}));

    struct Row
    {
        int length;
        bool noOverlap;
        std::vector<int> expected;
    };
    const Row rows[] = {
        {300, true, {0, 0, 256, 300, 300}},
        {400, false, {400, 400, 400, 400, 384}},
        {100, true, {0, 0, 100, 100, 100}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.length) + (row.noOverlap ? " no overlap" : ""));
        PhraseNoteList list = MakeList(1024, notes);
        list.SetNoteLengthsTo(row.length, row.noOverlap);
        EXPECT_EQ(Lengths(list), row.expected);
        for (int i = 0; i < list.CountEvents(); i++)
        {
            const PhraseNoteEvent& note = list.events.ItemAt(i);
            EXPECT_LE(note.End(), list.phraseLength);
            if (row.noOverlap && i + 1 < list.CountEvents())
            {
                EXPECT_LE(note.End(), list.events.ItemAt(i + 1).start);
            }
        }
    }

    PhraseNoteList maximum = MakeList(
        1024, {{0, 300, 60, -1}, {256, 100, 62, -1}, {900, 100, 64, -1}, {1000, 64, 65, -1}});
    maximum.SetMaximumLengthForNotesAbove(200);
    EXPECT_EQ(Lengths(maximum), (std::vector<int>{1024, 100, 100, 24}));
}

TEST(PhraseNoteListLengths, NotePastPhraseEndIsMarkedForRemoval)
{
    // Phrase length - start is negative for a note at 600 of 512: the
    // negative length marks it, and the removal pass drops it.
    PhraseNoteList list = MakeList(512, {{0, 64, 60, -1}, {600, 64, 62, -1}});
    list.SetNoteLengthsTo(100, true);
    EXPECT_EQ(Lengths(list), (std::vector<int>{100, -88}));
    list.SetDefaultNoteLengths();
    EXPECT_EQ(Lengths(list), (std::vector<int>{600, -88}));
    // 600 >= 1 reaches the phrase end; -88 ends at 512 and stays.
    list.SetMaximumLengthForNotesAbove(1);
    EXPECT_EQ(Lengths(list), (std::vector<int>{512, -88}));
    EXPECT_EQ(list.RemoveInvalidNotes(), 1);
    EXPECT_EQ(Starts(list), (std::vector<int>{0}));
}

TEST(PhraseNoteListLengths, LengthsWithOverlapPass)
{
    // Two notes of one pitch and an unplayable note; the last note locked.
    const std::vector<NoteRow> notes = {
        {0, 64, 60, -1}, {128, 64, 60, -1}, {256, 64, 62, -1}, {384, 64, 64, -1}};
    PhraseNoteList set = MakeList(1024, notes);
    set.events.ItemAt(2).renderedNote = kRenderedNoteNone;
    Lock(set, 3);
    set.SetNoteLengthsToRemoveOverlap(200, false);
    EXPECT_EQ(Starts(set), (std::vector<int>{0, 128, 384}));
    EXPECT_EQ(Lengths(set), (std::vector<int>{128, 200, 64}));

    PhraseNoteList adjust = MakeList(1024, notes);
    Lock(adjust, 3);
    adjust.AdjustNoteLengthsBy(-50, false, 20, false);
    EXPECT_EQ(Lengths(adjust), (std::vector<int>{20, 20, 20, 64}));
    adjust.AdjustNoteLengthsBy(300, true, 0, false);
    EXPECT_EQ(Lengths(adjust), (std::vector<int>{128, 320, 320, 64}));

    PhraseNoteList selected = MakeList(1024, notes);
    Select(selected, 1);
    selected.AdjustNoteLengthsBy(16, false, 0, true);
    EXPECT_EQ(Lengths(selected), (std::vector<int>{64, 80, 64, 64}));
}

// ---- Rests from a rhythm ----

namespace
{
// Single notes of 50 ticks at 0, 256, 512 and 768: four groups with rests
// between them.
PhraseNoteList FourGroups()
{
    return MakeList(1024,
                    {{0, 50, 60, -1}, {256, 50, 62, -1}, {512, 50, 64, -1}, {768, 50, 65, -1}});
}

// Rhythm notes whose rests are 10, 20 and 30 (or the first of them).
PhraseNoteList RhythmWithRests(int count, int first = 0)
{
    PhraseNoteList rhythm(1024);
    const int starts[] = {0, 110, 220, 330};
    const int lengths[] = {100, 90, 80, 70};
    for (int i = 0; i < count; i++)
        rhythm.AddEvent(PhraseNoteEvent(first + starts[i], lengths[i], 60, -1));
    return rhythm;
}
} // namespace

TEST(PhraseNoteListRests, GroupsSpacedByRhythmRests)
{
    // One rest of 64: every group begins 64 ticks after the latest end of
    // the one before; the chord keeps its inner timing.
    PhraseNoteList list = MakeList(
        2048, {{0, 100, 60, -1}, {512, 200, 60, -1}, {520, 100, 64, -1}, {1024, 50, 62, -1}});
    PhraseNoteList rhythm = MakeList(1024, {{0, 192, 60, -1}, {256, 192, 60, -1}});
    const PhraseNoteList result = list.UseRestsFromRhythm(rhythm, nullptr);
    EXPECT_EQ(Starts(result), (std::vector<int>{0, 164, 172, 428}));
    EXPECT_EQ(Lengths(result), (std::vector<int>{100, 200, 100, 50}));
    EXPECT_EQ(result.phraseLength, 2048);
    EXPECT_EQ(Starts(list), (std::vector<int>{0, 512, 520, 1024}));
    EXPECT_EQ(Starts(rhythm), (std::vector<int>{0, 256}));

    // Rests cycle, and the layout begins at the rhythm's first start.
    const PhraseNoteList cycled = FourGroups().UseRestsFromRhythm(RhythmWithRests(4, 100), nullptr);
    EXPECT_EQ(Starts(cycled), (std::vector<int>{100, 160, 230, 310}));

    // Overlapping rhythm notes give a negative rest, and the groups overlap
    // by as much: [0, 300) then [256, 356) is a rest of -44.
    const PhraseNoteList overlapping = FourGroups().UseRestsFromRhythm(
        MakeList(1024, {{0, 300, 60, -1}, {256, 100, 60, -1}}), nullptr);
    EXPECT_EQ(Starts(overlapping), (std::vector<int>{0, 6, 12, 18}));

    // A gap of 15 ticks or less belongs to the group before it.
    PhraseNoteList close = MakeList(1024, {{0, 50, 60, -1}, {65, 50, 62, -1}, {300, 50, 64, -1}});
    const PhraseNoteList closed = close.UseRestsFromRhythm(RhythmWithRests(2), nullptr);
    EXPECT_EQ(Starts(closed), (std::vector<int>{0, 75, 135}));
}

TEST(PhraseNoteListRests, ShuffleUsesPrivateCopy)
{
    const rnd_context seed = {0x0123456789abcdefULL, 0x0fedcba987654321ULL};
    rnd_context ctx = seed;
    // The draws of this seed swap the rests 10, 20, 30 into 20, 10, 30.
    const PhraseNoteList three = FourGroups().UseRestsFromRhythm(RhythmWithRests(4), &ctx);
    EXPECT_EQ(Starts(three), (std::vector<int>{0, 70, 130, 210}));
    EXPECT_EQ(ctx.s0, seed.s0);
    EXPECT_EQ(ctx.s1, seed.s1);
    EXPECT_EQ(Starts(FourGroups().UseRestsFromRhythm(RhythmWithRests(4), &ctx)), Starts(three));

    // Two rests are swapped without a draw; without a context they stay.
    EXPECT_EQ(Starts(FourGroups().UseRestsFromRhythm(RhythmWithRests(3), &ctx)),
              (std::vector<int>{0, 70, 130, 200}));
    EXPECT_EQ(Starts(FourGroups().UseRestsFromRhythm(RhythmWithRests(3), nullptr)),
              (std::vector<int>{0, 60, 130, 190}));
}

TEST(PhraseNoteListRests, ShuffleIsTheArrayPermutationAlsoAtTheTopOfTheRange)
{
    // 1,001 distinct rests, spacing 1,002 one-note groups. The seed's first
    // draw is exactly 0.999f, above 0.999 only in double precision: the
    // shared pick takes the last rest there, where a single-precision test
    // would take rest trunc(0.999f x 1001) = 999.
    constexpr int kRests = 1001;
    const rnd_context seed = {uint64_t{2145336192} << 32, 0}; // u = 0.999f x 2^31
    rnd_context probe = seed;
    ASSERT_EQ(rndflt_local(&probe), 0.999f);
    ASSERT_EQ(static_cast<int>(0.999f * static_cast<float>(kRests)), kRests - 2);

    PhraseNoteList list(1 << 20);
    PhraseNoteList rhythm(1 << 20);
    TArray<int> rests;
    int at = 0;
    for (int j = 0; j <= kRests; j++)
    {
        list.AddEvent(PhraseNoteEvent(j * 100, 10, 60, -1));
        rhythm.AddEvent(PhraseNoteEvent(at, 10, 60, -1));
        if (j < kRests)
            rests.AddItem(20 + j);
        at += 10 + 20 + j;
    }
    rnd_context ctx = seed;
    const PhraseNoteList result = list.UseRestsFromRhythm(rhythm, &ctx);

    rnd_context shuffle = seed;
    rests.Permute(&shuffle);
    std::vector<int> expected;
    int position = 0;
    for (int i = 0; i <= kRests; i++)
    {
        expected.push_back(position);
        position += 10 + rests.ItemAt(i % kRests);
    }
    EXPECT_EQ(Starts(result), expected);
}

TEST(PhraseNoteListRests, RhythmWithoutRestsGivesCopy)
{
    for (int count : {0, 1})
    {
        SCOPED_TRACE(count);
        const PhraseNoteList result =
            FourGroups().UseRestsFromRhythm(RhythmWithRests(count), nullptr);
        EXPECT_EQ(Starts(result), Starts(FourGroups()));
        EXPECT_EQ(result.phraseLength, 1024);
    }
}

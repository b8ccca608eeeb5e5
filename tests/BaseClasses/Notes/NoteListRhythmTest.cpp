#include "NoteList.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "NoteListFields.h"
#include "RandomSupport.h"
#include "rnd_context.h"

namespace
{

using N = PlainNote;

std::string NoteValues(const NoteList& list)
{
    std::string out;
    for (const BasicNote& note : list.notes)
    {
        if (!out.empty())
            out += ' ';
        out += std::to_string(note.note);
    }
    return out;
}

TArray<int> Ints(std::initializer_list<int> values)
{
    TArray<int> out;
    for (int v : values)
        out.AddItem(v);
    return out;
}

std::vector<int> Vec(const TArray<int>& values)
{
    return std::vector<int>(values.begin(), values.end());
}

rnd_context Seed(uint64_t s0, uint64_t s1)
{
    rnd_context ctx;
    ctx.s0 = s0;
    ctx.s1 = s1;
    return ctx;
}

using cantivo_test::SameState;

} // namespace

// ---- Note cutting ----

TEST(NoteListRhythmTest, CommonNoteSectionsCutsAtTheRepeatingOnsets)
{
    NoteList list = MakePlainList(1024, {});
    NoteList rhythm = MakePlainList(256, {{0, 128, 60, 0.5f}, {128, 128, 60, 0.25f}});
    BasicNote note;
    note.position = 100;
    note.length = 300;
    note.note = 64;
    note.velocity = 0.9f;

    NoteList out(0);
    list.GetCommonNoteSections(note, rhythm, out, false);
    EXPECT_EQ(out.length, 1024);
    // The rhythm note at 0 is still sounding at 100: the whole note is kept.
    EXPECT_EQ(Spans(out), "100+300 128+128 256+128 384+16");
    EXPECT_EQ(NoteValues(out), "64 64 64 64");
    EXPECT_FLOAT_EQ(out.notes.ItemAt(0).velocity, 0.9f);
    EXPECT_FLOAT_EQ(out.notes.ItemAt(1).velocity, 0.25f);
    EXPECT_FLOAT_EQ(out.notes.ItemAt(2).velocity, 0.5f);

    NoteList skipped(0);
    list.GetCommonNoteSections(note, rhythm, skipped, true);
    EXPECT_EQ(Spans(skipped), "128+128 256+128 384+16");

    // The first period starts at the truncated multiple: for a start of -100
    // that is 0, so the period before it (and its tied-in copy) is never seen.
    BasicNote early = note;
    early.position = -100;
    NoteList fromZero(0);
    list.GetCommonNoteSections(early, rhythm, fromZero, false);
    EXPECT_EQ(Spans(fromZero), "0+128 128+72");

    // A rhythm without a positive length has no period: nothing is cut,
    // nothing hangs.
    for (int period : {0, -256})
    {
        SCOPED_TRACE(period);
        NoteList flat = MakePlainList(period, {{0, 128}});
        NoteList none(0);
        list.GetCommonNoteSections(note, flat, none, false);
        EXPECT_EQ(none.CountNotes(), 0);
        EXPECT_EQ(none.length, 1024);
    }
}

TEST(NoteListRhythmTest, ApplyRhythmCutsTiedInNotesAtTheirFirstPiece)
{
    NoteList rhythm = MakePlainList(256, {{0, 128}, {128, 128}});
    NoteList list = MakePlainList(512, {{100, 300, 64}});
    NoteList result = list.ApplyRhythm(rhythm, false, false);
    EXPECT_EQ(result.length, 512);
    EXPECT_EQ(Spans(result), "100+28 128+128 256+128 384+16");

    // Joining first makes one note of touching equal notes.
    NoteList touching = MakePlainList(512, {{0, 128, 60}, {128, 128, 60}});
    NoteList half = MakePlainList(256, {{0, 256}});
    EXPECT_EQ(Spans(touching.ApplyRhythm(half, true, false)), "0+256");
    EXPECT_EQ(Spans(touching.ApplyRhythm(half, false, false)), "0+128 128+128");

    NoteList empty = MakePlainList(512, {});
    NoteList emptyResult = empty.ApplyRhythm(rhythm, false, false);
    EXPECT_EQ(emptyResult.CountNotes(), 0);
    EXPECT_EQ(emptyResult.length, 0);

    // An empty rhythm cuts every note away; the result keeps the list's length.
    NoteList noOnsets = MakePlainList(256, {});
    NoteList silent = list.ApplyRhythm(noOnsets, false, false);
    EXPECT_EQ(silent.CountNotes(), 0);
    EXPECT_EQ(silent.length, 512);
}

// ---- Event mapping ----

TEST(NoteListRhythmTest, MapRhythmToNotesGivesOneRhythmNotePerRun)
{
    // Runs: {0, 0}, {256}, {512}; two rhythm notes at the same start still
    // serve two runs.
    NoteList list =
        MakePlainList(1024, {{0, 200, 60}, {0, 100, 64}, {256, 256, 62}, {512, 256, 65}});
    NoteList rhythm = MakePlainList(1024, {{50, 150}, {50, 400}});

    NoteList open = list.MapRhythmToNotes(rhythm, false);
    EXPECT_EQ(open.length, 1024);
    EXPECT_EQ(Spans(open), "50+150 50+150 50+400 512+256");
    // Surplus runs are marked, not removed.
    EXPECT_EQ(NoteValues(open), "60 64 62 -1000");

    NoteList clipped = list.MapRhythmToNotes(rhythm, true);
    EXPECT_EQ(Spans(clipped), "50+150 50+100 50+256 512+256");
    // The source list is left alone.
    EXPECT_EQ(Spans(list), "0+200 0+100 256+256 512+256");
}

TEST(NoteListRhythmTest, MapRhythmToNotes2)
{
    // Events at 0 (256), 256 (256) and 512 (512) in each list below.
    struct Case
    {
        const char* what;
        NoteList list;
        NoteList rhythm;
        NoteList::MapOption option;
        const char* spans;
        const char* values; // null: not checked
    };
    const NoteList events = MakePlainList(1024, {{512, 512, 64}, {0, 256, 60}, {256, 256, 62}});
    const NoteList options = MakePlainList(1024, {{0, 256, 60}, {256, 8, 62}, {512, 512, 64}});
    const NoteList optionsRhythm = MakePlainList(1024, {{10, 100}, {300, 4}});
    const Case cases[] = {
        // Note 0 ends at the start of event 1, mapped to the start of rhythm
        // note 1; notes 1 and 2 end in event 2, mapped into rhythm note 2.
        {"scaled: ends through the events", events,
         MakePlainList(1024, {{0, 128}, {128, 128}, {256, 256}, {512, 512}}), NoteList::kMapScaled,
         "0+128 128+128 256+256", "60 62 64"},
        // With as many rhythm notes as events, notes ending after the last
        // event starts keep their own lengths.
        {"scaled: as many rhythm notes as events", events,
         MakePlainList(1024, {{0, 128}, {128, 128}, {256, 768}}), NoteList::kMapScaled,
         "0+128 128+256 256+512", nullptr},
        // Never shorter than 16; the third event has no rhythm note.
        {"cut length", options, optionsRhythm, NoteList::kMapCutLength, "10+100 300+16 512+512",
         nullptr},
        {"keep length", options, optionsRhythm, NoteList::kMapKeepLength, "10+256 300+16 512+512",
         nullptr},
        {"rhythm length", options, optionsRhythm, NoteList::kMapRhythmLength,
         "10+100 300+16 512+512", nullptr},
        // The first note ends 8/256 into event 0: 10 x 0.03125 truncates to
        // 0, raised to 16. The second ends before event 2, which has no
        // rhythm note: it keeps its own 8 ticks, without the minimum. The
        // third event is beyond the rhythm and keeps its timing.
        {"scaled: minimum length",
         MakePlainList(1024, {{0, 8, 60}, {256, 8, 62}, {512, 512, 64}}),
         MakePlainList(1024, {{0, 10}, {100, 20}}), NoteList::kMapScaled, "0+16 100+8 512+512",
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        NoteList list = c.list;
        NoteList rhythm = c.rhythm;
        NoteList result = list.MapRhythmToNotes2(rhythm, c.option, 8);
        EXPECT_EQ(Spans(result), c.spans);
        if (c.values != nullptr)
        {
            EXPECT_EQ(NoteValues(result), c.values);
        }
    }
}

TEST(NoteListRhythmTest, MapRhythmToNotes2EventOfNoLengthMapsToTheTargetEnd)
{
    // The last event starts at the list length: its span is empty.
    NoteList list = MakePlainList(512, {{0, 256}, {512, 100}});
    NoteList rhythm = MakePlainList(1024, {{0, 100}, {200, 300}, {600, 50}});
    NoteList result = list.MapRhythmToNotes2(rhythm, NoteList::kMapScaled, 8);
    EXPECT_EQ(Spans(result), "0+50 200+300");
}

TEST(NoteListRhythmTest, MapNotesKeepsOrderAndPrefersNearestPositions)
{
    const std::vector<int> b5 = {0, 256, 512, 768, 1024};
    struct Case
    {
        std::vector<int> a;
        std::vector<int> b;
        std::vector<int> map;
    };
    const Case cases[] = {
        {{0, 1024}, b5, {0, 4}},
        {{0, 512, 1024}, b5, {0, 2, 4}},
        {{700}, b5, {0}}, // a single element takes the first, wherever it lies
        {{5, 6, 7}, {100, 200, 300}, {0, 1, 2}},
        {{}, b5, {}},
        // The middle element: h = 2, g = 3, and the second write wins.
        {{0, 300, 1000}, {0, 250, 260, 270, 1024}, {0, 3, 4}},
        // Too close to fit both nearest choices: the best block of two.
        {{250, 255}, {0, 250, 260, 270}, {1, 2}},
        // A longer a than b: the surplus has no partner.
        {{0, 1, 2}, {0, 1}, {0, 1, -1}},
    };
    NoteList list;
    for (const Case& c : cases)
    {
        TArray<int> a;
        TArray<int> b;
        for (int v : c.a)
            a.AddItem(v);
        for (int v : c.b)
            b.AddItem(v);
        TArray<int> map = Ints({9, 9, 9, 9, 9, 9});
        list.MapNotes(a, b, map);
        SCOPED_TRACE(::testing::PrintToString(c.a));
        EXPECT_EQ(Vec(map), c.map);
    }
}

TEST(NoteListRhythmTest, FindBestFirstAndLastWindows)
{
    struct Case
    {
        std::vector<int> a;
        std::vector<int> b;
        int lo, hi, first, last;
        int outFirst, outLast;
    };
    const Case cases[] = {
        {{0, 300}, {0, 250, 260, 270}, 0, 1, 0, 3, 0, 3},
        // Exactly the room needed.
        {{0, 5, 300}, {0, 250, 260, 270}, 0, 2, 1, 3, 1, 3},
        // A window of one index.
        {{300}, {0, 250, 260, 270}, 0, 0, 2, 2, 2, 2},
        // Every block scores 0: the smallest index wins.
        {{100, 100, 100}, {100, 100, 100, 100, 100}, 0, 2, 0, 4, 0, 2},
        {{255, 255}, {0, 250, 260, 270}, 0, 1, 0, 3, 1, 2},
        // Nearest ties go to the smaller index: 0 for a[lo] (not 2).
        {{100, 1000}, {100, 50, 100, 1000}, 0, 1, 0, 3, 0, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.a));
        TArray<int> a;
        TArray<int> b;
        for (int v : c.a)
            a.AddItem(v);
        for (int v : c.b)
            b.AddItem(v);
        int f = -7;
        int l = -7;
        FindBestFirstAndLast(a, b, c.lo, c.hi, c.first, c.last, f, l);
        EXPECT_EQ(f, c.outFirst);
        EXPECT_EQ(l, c.outLast);
    }
}

TEST(NoteListRhythmTest, CalculateDifferenceSumsMatchedDistances)
{
    NoteList list;
    TArray<int> a = Ints({0, 100, 200});
    TArray<int> b = Ints({10, 250, 7});
    TArray<int> map = Ints({0, 2, -1});
    EXPECT_EQ(list.CalculateDifference(map, a, b), 10 + 50);
    // Indexes past the arrays are clamped to their last element.
    TArray<int> far = Ints({5, 1, 1, 1});
    EXPECT_EQ(list.CalculateDifference(far, a, b), 190 + 150 + 93 + 93);
}

TEST(NoteListRhythmTest, MapEventsOptions)
{
    struct Case
    {
        NoteList::MapOption option;
        int fromLength;
        const char* spans;
    };
    const Case cases[] = {
        {NoteList::kMapScaled, 512, "128+128"},
        {NoteList::kMapCutLength, 512, "128+128"},
        {NoteList::kMapKeepLength, 512, "128+256"},
        // A source span of no length lands on the target start.
        {NoteList::kMapScaled, 0, "0+256"},
        {NoteList::kMapCutLength, 0, "0+256"},
        {NoteList::kMapKeepLength, 0, "0+256"},
    };
    NoteList list;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.option) + " from " + std::to_string(c.fromLength));
        NoteList notes = MakePlainList(0, {{256, 256}});
        list.MapEvents(notes.notes, 0, c.fromLength, 0, 256, c.option);
        EXPECT_EQ(Spans(notes), c.spans);
    }
    // Scaling into a later, longer span.
    NoteList notes = MakePlainList(0, {{100, 50}});
    list.MapEvents(notes.notes, 100, 100, 1000, 300, NoteList::kMapScaled);
    EXPECT_EQ(Spans(notes), "1000+150");
}

TEST(NoteListRhythmTest, NewApplyRhythmEqualCountsPairInOrder)
{
    NoteList list =
        MakePlainList(768, {{512, 256, 64}, {0, 256, 60}, {256, 256, 62}, {0, 128, 67}});
    NoteList rhythm = MakePlainList(1024, {{700, 20}, {100, 50}, {400, 100}});
    NoteList result = list.NewApplyRhythm(rhythm, NoteList::kMapScaled);
    EXPECT_EQ(result.length, 768);
    EXPECT_EQ(Spans(result), "100+50 100+25 400+100 700+20");
    EXPECT_EQ(NoteValues(result), "60 67 62 64");
    // Both inputs are sorted in place.
    EXPECT_EQ(Spans(list), "0+256 0+128 256+256 512+256");
    EXPECT_EQ(Spans(rhythm), "100+50 400+100 700+20");

    NoteList cut = list.NewApplyRhythm(rhythm, NoteList::kMapCutLength);
    EXPECT_EQ(Spans(cut), "100+50 100+50 400+100 700+20");
}

TEST(NoteListRhythmTest, NewApplyRhythmDropsUnchosenNoteEvents)
{
    NoteList list =
        MakePlainList(1024, {{0, 256, 60}, {256, 256, 62}, {512, 256, 64}, {768, 256, 66}});
    NoteList rhythm = MakePlainList(1024, {{0, 256}, {768, 256}});
    NoteList result = list.NewApplyRhythm(rhythm, NoteList::kMapScaled);
    EXPECT_EQ(Spans(result), "0+256 768+256");
    EXPECT_EQ(NoteValues(result), "60 66");
}

TEST(NoteListRhythmTest, NewApplyRhythmStretchesOverMoreRhythmEvents)
{
    struct Case
    {
        const char* name;
        NoteList list;
        NoteList rhythm;
        const char* spans;
        const char* values;
    };
    Case cases[] = {
        {"touching quarters", MakePlainList(1024, {{0, 1024}}),
         MakePlainList(1024, {{0, 256}, {256, 256}, {512, 256}, {768, 256}}),
         "0+256 256+256 512+256 768+256", "60 60 60 60"},
        {"quarters with gaps", MakePlainList(1024, {{0, 1024}}),
         MakePlainList(1024, {{0, 128}, {256, 128}, {512, 128}, {768, 128}}),
         "0+128 256+128 512+128 768+128", "60 60 60 60"},
        {"two events over four", MakePlainList(1024, {{0, 512, 60}, {512, 512, 62}}),
         MakePlainList(1024, {{0, 256}, {256, 256}, {512, 256}, {768, 256}}),
         "0+256 256+256 512+256 768+256", "60 60 62 62"},
        {"gap before, between and after", MakePlainList(1024, {{0, 1024}}),
         MakePlainList(1024, {{256, 128}, {640, 128}}), "256+128 640+128", "60 60"},
        // Overlapping rhythm events: the note is struck again at the onset.
        {"overlapping events", MakePlainList(1024, {{0, 1024}}),
         MakePlainList(1024, {{0, 512}, {256, 256}}), "0+256 256+256", "60 60"},
        {"no notes", MakePlainList(1024, {}), MakePlainList(1024, {{0, 256}, {512, 256}}), "", ""},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NoteList result = c.list.NewApplyRhythm(c.rhythm, NoteList::kMapScaled);
        EXPECT_EQ(result.length, 1024);
        EXPECT_EQ(Spans(result), c.spans);
        EXPECT_EQ(NoteValues(result), c.values);
    }

    NoteList list = MakePlainList(1024, {{0, 256}});
    NoteList empty = MakePlainList(1024, {});
    NoteList result = list.NewApplyRhythm(empty, NoteList::kMapScaled);
    EXPECT_EQ(result.CountNotes(), 0);
    EXPECT_EQ(result.length, 1024);
}

// ---- Rhythm displacement ----

TEST(NoteListRhythmTest, DisplacementWithoutAQualifyingEventChangesAndDrawsNothing)
{
    struct Case
    {
        const char* name;
        NoteList list;
        int later;
        int oneEvent;
        int amount;
    };
    Case cases[] = {
        {"empty", MakePlainList(1024, {}), 1, 1, 0},
        {"single group", MakePlainList(1024, {{0, 512}, {4, 512, 64}}), 1, 1, 0},
        {"events below 128", MakePlainList(256, {{0, 100}, {100, 100}, {200, 56}}), 1, 1, 0},
        {"earlier, short previous", MakePlainList(256, {{0, 100}, {100, 156}}), 0, 1, 0},
        {"amount needs 3/2 of it", MakePlainList(512, {{0, 256}, {256, 256}}), 1, 1, 200},
        {"locked event", MakePlainList(1024, {{0, 512}, {512, 512, 60, 1.0f, BasicNote::kLocked}}),
         1, 1, 0},
        {"after a locked group",
         MakePlainList(1024, {{0, 256, 60, 1.0f, BasicNote::kLocked}, {256, 768}}), 1, 1, 0},
        {"insert, only the last", MakePlainList(1024, {{0, 1024}}), 1, 0, 0},
        {"remove, events below 256", MakePlainList(512, {{0, 200}, {200, 200}, {400, 112}}), 0, 0,
         0},
        {"remove, locked",
         MakePlainList(1024, {{0, 512, 60, 1.0f, BasicNote::kLocked}, {512, 512}}), 0, 0, 0},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string before = Spans(c.list);
        rnd_context ctx = Seed(11, 22);
        EXPECT_FALSE(c.list.DoRhythmDisplacement(c.later, c.oneEvent, c.amount, &ctx));
        EXPECT_EQ(Spans(c.list), before);
        EXPECT_TRUE(SameState(ctx, Seed(11, 22)));
    }
}

TEST(NoteListRhythmTest, DisplacementMovesOneEvent)
{
    struct Case
    {
        const char* name;
        int later;
        int amount;
        const char* spans;
    };
    const Case cases[] = {
        // The only candidate is the second event (512 long): shift 256.
        {"later, automatic", 1, 0, "0+768 768+256"},
        {"earlier, automatic", 0, 0, "0+256 256+768"},
        {"later by amount", 1, 100, "0+612 612+412"},
        {"earlier by amount", 0, 100, "0+412 412+612"},
        {"negative amount is automatic", 1, -50, "0+768 768+256"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NoteList list = MakePlainList(1024, {{0, 512}, {512, 512, 64}});
        rnd_context ctx = Seed(5, 6);
        rnd_context once = ctx;
        once.GetFloat();
        EXPECT_TRUE(list.DoRhythmDisplacement(c.later, 1, c.amount, &ctx));
        EXPECT_EQ(Spans(list), c.spans);
        EXPECT_TRUE(SameState(ctx, once)); // exactly one draw
    }
}

TEST(NoteListRhythmTest, DisplacementRemovesTimeFromTheChosenEvent)
{
    NoteList list = MakePlainList(1024, {{0, 600}, {600, 424, 64}});
    rnd_context ctx = Seed(1, 2);
    EXPECT_TRUE(list.DoRhythmDisplacement(0, 0, 0, &ctx));
    // 256 ticks cut out from 256: the rest moves earlier.
    EXPECT_EQ(Spans(list), "0+344 344+424");
    EXPECT_EQ(list.length, 1024);

    NoteList byAmount = MakePlainList(1024, {{0, 600}, {600, 424, 64}});
    EXPECT_TRUE(byAmount.DoRhythmDisplacement(0, 0, 100, &ctx));
    EXPECT_EQ(Spans(byAmount), "0+500 500+424");

    NoteList negative = MakePlainList(1024, {{0, 600}, {600, 424, 64}});
    EXPECT_TRUE(negative.DoRhythmDisplacement(0, 0, -50, &ctx));
    EXPECT_EQ(Spans(negative), "0+344 344+424");
}

TEST(NoteListRhythmTest, DisplacementInsertsTimeAtTheDrawnEvent)
{
    // Two candidates (the last event is dropped); the last remaining one is
    // 256 long, so the automatic shift is 128.
    const char* expected[] = {"0+384 384+256 640+384", "0+256 256+384 640+384"};
    bool seen[2] = {false, false};
    for (uint64_t seed = 1; seed <= 16; seed++)
    {
        SCOPED_TRACE(seed);
        NoteList list = MakePlainList(1024, {{0, 256}, {256, 256, 62}, {512, 512, 64}});
        rnd_context ctx = Seed(seed * 0x9E3779B97F4A7C15ull, seed);
        rnd_context copy = ctx;
        const int index = std::min(copy.GetRandomValueBetween(0, 2), 1);
        EXPECT_TRUE(list.DoRhythmDisplacement(1, 0, 0, &ctx));
        EXPECT_EQ(Spans(list), expected[index]);
        EXPECT_TRUE(SameState(ctx, copy));
        seen[index] = true;
    }
    EXPECT_TRUE(seen[0] && seen[1]);

    // An amount not below the last remaining event's length inserts nothing
    // but still counts as a change.
    NoteList list = MakePlainList(1024, {{0, 256}, {256, 256, 62}, {512, 512, 64}});
    rnd_context ctx = Seed(3, 4);
    EXPECT_TRUE(list.DoRhythmDisplacement(1, 0, 256, &ctx));
    EXPECT_EQ(Spans(list), "0+256 256+256 512+512");

    // The test is on the last remaining event (128), not on the drawn one:
    // drawing the 512-long first event inserts nothing either.
    for (uint64_t seed = 1; seed <= 8; seed++)
    {
        SCOPED_TRACE(seed);
        NoteList uneven = MakePlainList(1024, {{0, 512}, {512, 128, 62}, {640, 384, 64}});
        rnd_context draws = Seed(seed * 0x9E3779B97F4A7C15ull, seed);
        EXPECT_TRUE(uneven.DoRhythmDisplacement(1, 0, 200, &draws));
        EXPECT_EQ(Spans(uneven), "0+512 512+128 640+384");
    }
}

TEST(NoteListRhythmTest, DisplacementDrawOfOneTakesTheLastCandidate)
{
    // This state's first float draw is exactly 1.0, so the index draw
    // returns the candidate count itself.
    const rnd_context top = Seed(0x7FFFFFFF00000000ull, 0);
    rnd_context probe = top;
    ASSERT_EQ(probe.GetRandomValueBetween(0, 2), 2);

    // Candidates: the events at 0 and 600 (the last one is dropped).
    NoteList list = MakePlainList(1624, {{0, 600}, {600, 600, 62}, {1200, 424, 64}});
    rnd_context ctx = top;
    EXPECT_TRUE(list.DoRhythmDisplacement(0, 0, 0, &ctx));
    // The event at 600 (600 long) loses 256 ticks from 856 on.
    EXPECT_EQ(Spans(list), "0+600 600+344 944+424");
    EXPECT_TRUE(SameState(ctx, probe));
}

TEST(NoteListRhythmTest, DisplacementRepeatsFromTheSameSeed)
{
    auto build = []
    {
        NoteList list(4096);
        for (int i = 0; i < 12; i++)
        {
            BasicNote note;
            note.position = i * 320;
            note.length = 300;
            note.note = 60 + i;
            list.notes.AddItem(note);
        }
        return list;
    };
    const int modes[][2] = {{1, 1}, {0, 1}, {1, 0}, {0, 0}};
    for (const auto& mode : modes)
    {
        SCOPED_TRACE(std::to_string(mode[0]) + "," + std::to_string(mode[1]));
        NoteList a = build();
        NoteList b = build();
        rnd_context ca = Seed(77, 88);
        rnd_context cb = Seed(77, 88);
        for (int round = 0; round < 4; round++)
        {
            EXPECT_EQ(a.DoRhythmDisplacement(mode[0], mode[1], 0, &ca),
                      b.DoRhythmDisplacement(mode[0], mode[1], 0, &cb));
        }
        EXPECT_EQ(Spans(a), Spans(b));
        EXPECT_EQ(NoteValues(a), NoteValues(b));
        EXPECT_NE(Spans(a), Spans(build()));
    }
}

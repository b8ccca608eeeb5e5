// Quantize, humanize, swing, dotted pairs, monophony, note-value compaction
// and the dump of a phrase note list.
#include "NoteListFields.h"
#include "PhraseNoteList.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace
{
struct NoteRow
{
    int start;
    int length;
    short note;
};

PhraseNoteList MakeList(int phraseLength, const std::vector<NoteRow>& notes)
{
    PhraseNoteList list(phraseLength);
    for (const NoteRow& n : notes)
        list.AddEvent(PhraseNoteEvent(n.start, n.length, n.note, -1));
    return list;
}

// Start, offset, length, level and expression: what the timing transforms
// may touch.
std::string Fingerprint(const PhraseNoteList& list)
{
    std::ostringstream out;
    for (const PhraseNoteEvent& note : list.events)
        out << note.start << "/" << note.startOffset << "/" << note.length << "/"
            << int(note.velocityLevel) << "/" << note.expression << " ";
    return out.str();
}

PhraseNoteList::QuantizeDivision Division(int value)
{
    return static_cast<PhraseNoteList::QuantizeDivision>(value);
}
} // namespace

// ---- Quantize ----

TEST(PhraseNoteListQuantize, GridsAndStrength)
{
    struct Row
    {
        int division;
        float strength;
        int offset;
        int start;
        int expected;
    };
    const Row rows[] = {
        {1, 0.5f, 0, 100, 114}, // half way to 128
        {1, 1.0f, 0, 100, 128},
        {0, 1.0f, 500, 200, 256}, // plain grids ignore the offset
        {4, 1.0f, 0, 1000, 1008},
        {6, 1.0f, 0, 300, 340},                  // triplets: cycle 0-512, step 170
        {6, 1.0f, 0, 700, 682},                  // cycle 512, e = 188 = 170 + 18
        {6, 1.0f, 0, 767, 682},                  // e = 255 = 170 + 85: exactly half stays down
        {6, 1.0f, 0, 768, 852},                  // e = 256: past half goes up
        {7, 1.0f, 0, 300, 341},                  // eighth triplets: low 8 bits cleared, 256 + 85
        {8, 1.0f, 0, 256 + 63, 256 + 42},        // e = 63 = 42 + 21: half stays down
        {5, 1.0f, 0, 600, 768},                  // duplets: step 384 of 768
        {9, 1.0f, 0, 800, 768},                  // quadruplets: 192 of 768
        {10, 1.0f, 0, 768 + 240, 768 + 306},     // quintuplets 5:3: 153 of 768
        {11, 1.0f, 0, 1024 + 300, 1024 + 204},   // quintuplets 5:4: 204 of 1024
        {12, 1.0f, 0, 1024 + 1000, 1024 + 1022}, // 7:4: the seventh step, not the cycle end
        // Septuplets 7:6: measured from each cycle, so 1537 snaps to 1536,
        // not to 7 x 219 = 1533.
        {13, 1.0f, 0, 1537, 1536},
        {13, 1.0f, 0, 1536 + 1400, 1536 + 1314},
        {6, 1.0f, 100, 250, 240}, // p = 350 -> 340, minus the offset
        // p = -200 lies in the cycle from -512: the lines near 100 are 128
        // and -42 (offset 300 shifts them), so 100 goes to 128.
        {6, 1.0f, -300, 100, 128},
        {6, 1.0f, 200, 20, 0}, // target -30: below 1 becomes 0
        {0, 1.0f, 0, 1, 0},    // a start below 1 after the move is 0
        {6, 0.0f, 0, 300, 300},
        {2, 0.3f, 0, 90, 83}, // -26 x 0.3 = -7.8 truncates to -7
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE("division " + std::to_string(row.division) + " start " +
                     std::to_string(row.start) + " offset " + std::to_string(row.offset));
        PhraseNoteList list = MakeList(8192, {{row.start, 77, 60}});
        list.Quantize(Division(row.division), row.strength, row.offset, false);
        EXPECT_EQ(list.events.ItemAt(0).start, row.expected);
        EXPECT_EQ(list.events.ItemAt(0).length, 77);
    }
}

TEST(PhraseNoteListQuantize, DivisionOutsideTableChangesNothing)
{
    for (int division : {-1, -100, 14, 15, 1000})
    {
        SCOPED_TRACE(division);
        PhraseNoteList list = MakeList(1024, {{100, 50, 60}, {300, 50, 62}});
        list.Quantize(Division(division), 1.0f, 0, false);
        EXPECT_EQ(Starts(list), (std::vector<int>{100, 300}));
    }
}

TEST(PhraseNoteListQuantize, SelectedOnlyAndNoResort)
{
    PhraseNoteList list = MakeList(1024, {{100, 50, 60}, {120, 50, 62}, {300, 50, 64}});
    list.events.ItemAt(1).flags |= kNoteSelected;
    list.events.ItemAt(2).flags |= kNoteSelected;
    list.Quantize(Division(0), 1.0f, 0, true);
    // The second note moves to 0, before the first, and the order stays.
    EXPECT_EQ(Starts(list), (std::vector<int>{100, 0, 256}));
}

// ---- Humanize ----

namespace
{
struct HumanizeCase
{
    const char* name;
    float position, length, velocity;
    bool withSeed;
};

const rnd_context kSeed = {0x0123456789abcdefULL, 0x0fedcba987654321ULL};

PhraseNoteList HumanizeFixture()
{
    // Notes near 0 reach the start clamp; the levels cover the codes, 0 and
    // 127; the lengths run from 1 to several beats.
    PhraseNoteList list(16384);
    const signed char levels[] = {-1, 90, -2, -3, 0, -7, 127, 64};
    for (int i = 0; i < 48; i++)
    {
        PhraseNoteEvent note(i < 2 ? i * 5 : i * 96 + (i * 37) % 50, 1 + (i * 173) % 900, 60,
                             levels[i % 8]);
        note.startOffset = (i % 5) - 2;
        note.expression = 0.5f;
        list.AddEvent(note);
    }
    return list;
}

std::string Hex(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}
} // namespace

TEST(PhraseNoteListHumanize, MatchesIndependentReference)
{
    const HumanizeCase cases[] = {
        {"all passes, default states", 100.0f, 50.0f, 80.0f, false},
        {"positions only, default state", 37.5f, 0.0f, 0.0f, false},
        {"velocities only, default state", 0.0f, 0.0f, 100.0f, false},
        {"all passes, seed", 100.0f, 50.0f, 80.0f, true},
        {"lengths and velocities, seed", 0.0f, 300.0f, 45.0f, true},
        {"positions and lengths, seed", 250.0f, 20.0f, 0.0f, true},
        {"large amounts, seed", 1000.0f, 170.0f, 900.0f, true},
    };
    for (const HumanizeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = HumanizeFixture();
        std::vector<std::string> args = {std::to_string(c.position), std::to_string(c.length),
                                         std::to_string(c.velocity)};
        if (c.withSeed)
        {
            args.insert(args.end(), {"--seed", Hex(kSeed.s0), Hex(kSeed.s1)});
        }
        for (const PhraseNoteEvent& note : list.events)
        {
            args.insert(args.end(),
                        {"--note", std::to_string(note.start), std::to_string(note.startOffset),
                         std::to_string(note.length), std::to_string(int(note.velocityLevel))});
        }
        const cantivo_test::ProcessResult ref =
            cantivo_test::RunPython("BaseClasses/Notes/data/humanize_ref.py", args);
        ASSERT_EQ(ref.exitCode, 0) << ref.output;

        rnd_context ctx = kSeed;
        list.Humanize(c.position, c.length, c.velocity, 0.0f, c.withSeed ? &ctx : nullptr);

        std::ostringstream ours;
        for (const PhraseNoteEvent& note : list.events)
            ours << note.start << " " << note.startOffset << " " << note.length << " "
                 << int(note.velocityLevel) << "\n";
        EXPECT_EQ(ours.str(), ref.output);
        for (const PhraseNoteEvent& note : list.events)
            EXPECT_EQ(note.expression, c.velocity > 0.0f ? 1.0f : 0.5f);
    }
}

TEST(PhraseNoteListHumanize, RepeatsAndZeroDrawsNothing)
{
    // Without a context every call starts from the same fixed states.
    PhraseNoteList a = HumanizeFixture();
    PhraseNoteList b = HumanizeFixture();
    const rnd_context globalBefore = global_rnd_context;
    a.Humanize(60.0f, 40.0f, 30.0f, 0.0f, nullptr);
    b.Humanize(60.0f, 40.0f, 30.0f, 0.0f, nullptr);
    EXPECT_EQ(Fingerprint(a), Fingerprint(b));
    EXPECT_NE(Fingerprint(a), Fingerprint(HumanizeFixture()));
    EXPECT_EQ(global_rnd_context.s0, globalBefore.s0);
    EXPECT_EQ(global_rnd_context.s1, globalBefore.s1);

    // The same seed twice gives the same notes.
    rnd_context ctxA = kSeed;
    rnd_context ctxB = kSeed;
    PhraseNoteList c = HumanizeFixture();
    PhraseNoteList d = HumanizeFixture();
    c.Humanize(60.0f, 40.0f, 30.0f, 0.0f, &ctxA);
    d.Humanize(60.0f, 40.0f, 30.0f, 0.0f, &ctxB);
    EXPECT_EQ(Fingerprint(c), Fingerprint(d));
    EXPECT_EQ(ctxA.s0, ctxB.s0);

    // Percentages of 0 (or below) change nothing and draw nothing.
    rnd_context ctx = kSeed;
    PhraseNoteList e = HumanizeFixture();
    e.Humanize(0.0f, 0.0f, -5.0f, 99.0f, &ctx);
    EXPECT_EQ(Fingerprint(e), Fingerprint(HumanizeFixture()));
    EXPECT_EQ(ctx.s0, kSeed.s0);
    EXPECT_EQ(ctx.s1, kSeed.s1);
}

// ---- Swing ----

TEST(PhraseNoteListSwing, PowerCurveMovesOffbeats)
{
    struct Row
    {
        const char* name;
        int offset;
        float factor;
        int grid;
        std::vector<int> expected;
    };
    // Eighths at 0, 128, ..., 896, each of a different pitch so the overlap
    // pass keeps them.
    const Row rows[] = {
        {"dotted", 0, 1.5f, 128, {0, 192, 256, 448, 512, 704, 768, 960}},
        {"triplet swing", 0, 4.0f / 3.0f, 128, {0, 170, 256, 426, 512, 682, 768, 938}},
        {"early offbeats", 0, 0.5f, 128, {0, 64, 256, 320, 512, 576, 768, 832}},
        // Cells of two quarters: the second quarter of each moves.
        {"quarter cells", 0, 1.5f, 256, {0, 224, 384, 480, 512, 736, 896, 992}},
        // An offset of one eighth swaps the roles: the downbeats move.
        {"offset", 128, 1.5f, 128, {64, 128, 320, 384, 576, 640, 832, 896}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PhraseNoteList list(1024);
        for (int i = 0; i < 8; i++)
            list.AddEvent(PhraseNoteEvent(i * 128, 64, static_cast<short>(60 + i), -1));
        list.ConvertToDottedNotes(row.offset, row.factor, row.grid);
        EXPECT_EQ(Starts(list), row.expected);
    }
}

TEST(PhraseNoteListSwing, RunsOverlapPassAfterMoving)
{
    // Same pitch: the moved offbeat now overlaps the next downbeat's note
    // and is cut there.
    PhraseNoteList list = MakeList(512, {{0, 128, 60}, {128, 128, 60}, {256, 128, 60}});
    list.ConvertToDottedNotes(0, 1.5f, 128);
    EXPECT_EQ(Starts(list), (std::vector<int>{0, 192, 256}));
    EXPECT_EQ(Lengths(list), (std::vector<int>{128, 64, 128}));
}

TEST(PhraseNoteListSwing, PositionBeforeZero)
{
    // Position -64 gives l = fmod(-0.25, 1) = -0.25, and the curve runs on
    // below 0 wherever it gives a number.
    struct Row
    {
        float factor;
        int expected;
    };
    const Row rows[] = {
        // k = 2: (1 - 1.25^2) = -0.5625, moved by (-0.5625 + 0.25) x 256.
        {1.5f, -80},
        // k = 2: (-0.25)^2 = 0.0625, moved by (0.0625 + 0.25) x 256.
        {0.5f, 80},
        // k = log2(2 / 0.6) = 1.73697 has no value for -0.25; measured at
        // 0.75 of its cell instead: (0.75^k - 0.75) x 256 = -36.68.
        {0.6f, -36},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.factor);
        PhraseNoteList list = MakeList(512, {{0, 32, 60}});
        list.ConvertToDottedNotes(-64, row.factor, 128);
        EXPECT_EQ(list.events.ItemAt(0).start, row.expected);
    }

    // A start offset alone puts the nominal start before 0 too.
    PhraseNoteList early = MakeList(512, {{0, 32, 60}});
    early.events.ItemAt(0).startOffset = 64;
    early.ConvertToDottedNotes(0, 1.5f, 128);
    EXPECT_EQ(early.events.ItemAt(0).start, -80);
}

TEST(PhraseNoteListSwing, FactorsOutsideRangeChangeNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float factor;
        int grid;
    } rows[] = {{1.0f, 128}, {0.0f, 128}, {2.0f, 128}, {-0.5f, 128},
                {3.0f, 128}, {nan, 128},  {1.5f, 0},   {1.5f, -128}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.factor) + " grid " + std::to_string(row.grid));
        // Overlapping same-pitch notes show that not even the overlap pass ran.
        PhraseNoteList list = MakeList(1024, {{0, 300, 60}, {128, 300, 60}});
        list.ConvertToDottedNotes(0, row.factor, row.grid);
        EXPECT_EQ(Starts(list), (std::vector<int>{0, 128}));
        EXPECT_EQ(Lengths(list), (std::vector<int>{300, 300}));
    }
}

// ---- Dotted pairs ----

TEST(PhraseNoteListDottedPairs, TypesTable)
{
    struct Row
    {
        int type;
        int a; // note value of the pairs
        std::vector<int> starts, lengths;
    };
    const Row rows[] = {
        {2, 128, {0, 192, 256, 448}, {192, 64, 192, 64}},
        {1, 256, {0, 384, 512, 896}, {384, 128, 384, 128}},
        {5, 128, {0, 224, 256, 480}, {224, 32, 224, 32}},
        {3, 64, {0, 96, 128, 224}, {96, 32, 96, 32}},
        {6, 64, {0, 112, 128, 240}, {112, 16, 112, 16}},
        {4, 256, {0, 448, 512, 960}, {448, 64, 448, 64}},
        {7, 512, {0, 768, 1024, 1792}, {768, 256, 768, 256}},
        {8, 512, {0, 896, 1024, 1920}, {896, 128, 896, 128}},
        {9, 256, {0, 384, 512, 896}, {384, 128, 384, 128}}, // any other: as type 1
        {0, 128, {0, 128, 256, 384}, {128, 128, 128, 128}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.type);
        PhraseNoteList list(8192);
        for (int i = 0; i < 4; i++)
            list.AddEvent(PhraseNoteEvent(i * row.a, row.a, 60, -1));
        list.ConvertToDottedNotes(row.type);
        EXPECT_EQ(Starts(list), row.starts);
        EXPECT_EQ(Lengths(list), row.lengths);
    }
}

TEST(PhraseNoteListDottedPairs, OnlyEqualPairsOnTheGrid)
{
    // Off the 256 grid, unequal lengths, and a single note: nothing changes.
    PhraseNoteList offGrid = MakeList(1024, {{128, 128, 60}, {256, 128, 60}});
    PhraseNoteList unequal = MakeList(1024, {{0, 128, 60}, {128, 100, 60}});
    PhraseNoteList single = MakeList(1024, {{0, 128, 60}});
    for (PhraseNoteList* list : {&offGrid, &unequal, &single})
    {
        const std::string before = Fingerprint(*list);
        list->ConvertToDottedNotes(2);
        EXPECT_EQ(Fingerprint(*list), before);
    }
}

// ---- Monophony ----

namespace
{
// C-E-G at 0 then D at 256.
PhraseNoteList ChordThenD()
{
    return MakeList(1024, {{0, 512, 60}, {0, 512, 64}, {0, 512, 67}, {256, 256, 62}});
}
} // namespace

TEST(PhraseNoteListMonophonic, LowestAndHighest)
{
    PhraseNoteList lowest = ChordThenD();
    EXPECT_EQ(lowest.MakeMonophonic(0, -1, nullptr), 2);
    EXPECT_EQ(Rendered(lowest), (std::vector<int>{60, 62}));
    EXPECT_EQ(Lengths(lowest), (std::vector<int>{256, 256}));

    PhraseNoteList highest = ChordThenD();
    EXPECT_EQ(highest.MakeMonophonic(1, -256, nullptr), 2);
    EXPECT_EQ(Rendered(highest), (std::vector<int>{67, 62}));
    EXPECT_EQ(Lengths(highest), (std::vector<int>{256, 256}));

    // A note without a playable pitch never counts as lower than one with.
    PhraseNoteList unplayable = MakeList(1024, {{0, 100, 60}, {0, 100, 50}});
    unplayable.events.ItemAt(1).renderedNote = kRenderedNoteNone;
    unplayable.MakeMonophonic(0, -1, nullptr);
    EXPECT_EQ(Rendered(unplayable), (std::vector<int>{60}));
}

TEST(PhraseNoteListMonophonic, RandomPickRepeatsAndSkipsUnplayableTail)
{
    for (uint64_t seed = 1; seed <= 12; seed++)
    {
        SCOPED_TRACE(seed);
        rnd_context a = {seed * 0x9e3779b97f4a7c15ULL, seed};
        rnd_context b = a;
        PhraseNoteList x = ChordThenD();
        PhraseNoteList y = ChordThenD();
        x.MakeMonophonic(2, -1, &a);
        y.MakeMonophonic(2, -1, &b);
        EXPECT_EQ(Rendered(x), Rendered(y));
        ASSERT_EQ(x.CountEvents(), 2);
        const int kept = x.events.ItemAt(0).renderedNote;
        EXPECT_TRUE(kept == 60 || kept == 64 || kept == 67);
        // One draw for the chord, none for the single D.
        rnd_context c = {seed * 0x9e3779b97f4a7c15ULL, seed};
        c.GetUInt64();
        EXPECT_EQ(a.s0, c.s0);

        // Only the notes up to the last playable one can be picked; the
        // group still makes its one draw.
        PhraseNoteList tail = ChordThenD();
        tail.events.ItemAt(1).renderedNote = kRenderedNoteNone;
        tail.events.ItemAt(2).renderedNote = kRenderedNoteCut;
        tail.MakeMonophonic(5, -1, &a);
        EXPECT_EQ(Rendered(tail), (std::vector<int>{60, 62}));
        c.GetUInt64();
        EXPECT_EQ(a.s0, c.s0);
    }

    // The first draws of seeds 1, 2 and 3 are 0.2361, 0.4721 and 0.7082:
    // trunc(3 x) picks the first, second and third note of the chord.
    const int picks[] = {60, 64, 67};
    for (uint64_t seed = 1; seed <= 3; seed++)
    {
        SCOPED_TRACE(seed);
        rnd_context ctx = {seed * 0x9e3779b97f4a7c15ULL, seed};
        PhraseNoteList list = ChordThenD();
        list.MakeMonophonic(2, -1, &ctx);
        EXPECT_EQ(Rendered(list), (std::vector<int>{picks[seed - 1], 62}));
    }
}

TEST(PhraseNoteListMonophonic, LimitCutsAndDrops)
{
    // A limit of 300: the note at 256 is cut to end at 300 and everything
    // from 512 on goes, except a note parked at the very end of time.
    PhraseNoteList list = MakeList(
        1024, {{0, 512, 60}, {256, 512, 62}, {512, 128, 64}, {600, 10, 65}, {0x7fffff00, 10, 66}});
    EXPECT_EQ(list.MakeMonophonic(0, 300, nullptr), 3);
    EXPECT_EQ(Starts(list), (std::vector<int>{0, 256, 0x7fffff00}));
    EXPECT_EQ(Lengths(list), (std::vector<int>{256, 44, 10}));

    // The limit also ends the last kept note when nothing lies past it.
    PhraseNoteList lastOnly = MakeList(1024, {{0, 100, 60}, {50, 900, 62}});
    lastOnly.MakeMonophonic(1, 700, nullptr);
    EXPECT_EQ(Lengths(lastOnly), (std::vector<int>{50, 650}));

    // A limit at the first start leaves nothing.
    PhraseNoteList none = ChordThenD();
    EXPECT_EQ(none.MakeMonophonic(0, 0, nullptr), 0);

    PhraseNoteList empty(1024);
    EXPECT_EQ(empty.MakeMonophonic(2, 100, nullptr), 0);
}

// ---- Note-value compaction ----

TEST(PhraseNoteListCompaction, ClosesGapsBetweenValues)
{
    struct Row
    {
        const char* name;
        std::vector<int> values, expected;
    };
    const Row rows[] = {
        {"upward", {60, 62, 64}, {60, 61, 62}},
        {"run only partly closed", {60, 64}, {60, 62}},
        {"downward", {64, 60}, {64, 62}},
        {"both ways", {62, 65, 59, 62}, {62, 64, 60, 62}},
        {"no gaps", {60, 61, 59}, {60, 61, 59}},
        {"single note", {70}, {70}},
        // A negative value takes no part in the extremes but still moves.
        {"negative value", {5, -3, 3}, {5, -1, 4}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PhraseNoteList list(1024);
        for (size_t i = 0; i < row.values.size(); i++)
        {
            PhraseNoteEvent note;
            note.Init(static_cast<int>(i) * 64, 64);
            note.flags = kNoteScale | kNoteLocked;
            note.noteValue = static_cast<signed char>(row.values[i]);
            list.AddEvent(note);
        }
        list.ConvertToScaleNotesByDetectingAndRemovingUnusedNotes();
        EXPECT_EQ(NoteValues(list), row.expected);
        for (const PhraseNoteEvent& note : list.events)
            EXPECT_EQ(note.flags, kNoteScale | kNoteLocked);
    }
}

// ---- Dump ----

TEST(PhraseNoteListDump, HeaderWarningAndNotes)
{
    PhraseNoteList list = MakeList(0x400, {{0, 256, 60}, {256, 128, 62}});
    char header[128];
    std::snprintf(header, sizeof header, "PhraseNoteList(%p) : len=0x400, 2 events:\n",
                  static_cast<void*>(&list));
    const std::string expected = std::string(header) +
                                 "    [0]: " + list.events.ItemAt(0).Dump().String() +
                                 "    [1]: " + list.events.ItemAt(1).Dump().String();
    EXPECT_EQ(std::string(list.Dump().String()), expected);

    list.phraseLength = 0;
    const std::string zero = list.Dump().String();
    EXPECT_NE(zero.find(" : len=0x0, 2 events:\n!!! LENGTH IS 0 "
                        "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n    [0]: "),
              std::string::npos);

    PhraseNoteList empty;
    const std::string emptyText = empty.Dump().String();
    EXPECT_EQ(emptyText.find("LENGTH IS 0"), std::string::npos);
    EXPECT_NE(emptyText.find(" : len=0x0, 0 events:\n"), std::string::npos);
}

// Random transforms of a phrase note list. The notes a seed gives are checked
// against an independent Python model (data/random_transforms_ref.py) built
// on the generator reference of UtilityKit; the rest checks the bounds the
// transforms promise whatever the draws.
#include "ByteSupport.h"
#include "PhraseNoteList.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using cantivo_test::RunPython;

namespace
{

// Test-side flag bits. MakeList translates them into kNoteSelected and kNoteLocked, while Token
// hands the raw numbers to the Python model, so a change here has to be made in the model too.
constexpr int kSel = 1;
constexpr int kLock = 2;

// One note in a brace-initialised table. The rows depend on the field order, so moving a field
// silently changes their meaning.
struct NoteRow
{
    int start;
    int length;
    int value;
    int level;
    int flags; // kSel, kLock
};

// Builds a list of absolute notes from the rows, in row order. The tables list their notes by
// ascending start, and the test that makes random rows sorts them first.
PhraseNoteList MakeList(int phraseLength, const std::vector<NoteRow>& notes)
{
    PhraseNoteList list(phraseLength);
    for (const NoteRow& n : notes)
    {
        PhraseNoteEvent event;
        // The casts narrow: a level has to fit in a signed char, so rows can use -128 to 127.
        event.InitAsAbsoluteNote(n.start, n.length, static_cast<short>(n.value),
                                 static_cast<signed char>(n.level));
        // The flags are added with |= after the initialisation, so that bits set by
        // InitAsAbsoluteNote, such as kNoteAbsolute, are kept.
        if (n.flags & kSel)
            event.flags |= kNoteSelected;
        if (n.flags & kLock)
            event.flags |= kNoteLocked;
        list.AddEvent(event);
    }
    return list;
}

// Writes the two state words directly, with no mixing. That lets a test compare the state after a
// call with these same numbers, or with a copy advanced by hand.
rnd_context Seed(uint64_t s0, uint64_t s1)
{
    rnd_context ctx;
    ctx.s0 = s0;
    ctx.s1 = s1;
    return ctx;
}

// A state whose next float draw is exactly 1.0, and one whose next is 0.
rnd_context DrawsOne()
{
    // A float draw is bits 32 to 62 of the output over 2^31, and with the second word 0 the first
    // output is this word. The bits hold 2147483647, which a float rounds up to 2^31, so the
    // quotient is exactly 1.0.
    return Seed(0x7FFFFFFF00000000ull, 0);
}
rnd_context DrawsZero()
{
    return Seed(0, 0);
}

// A state whose first float draw lies well inside (0, 1).
rnd_context Mixed()
{
    // The words add up, modulo 2^64, to 0x6FECC3EC50DD6918. Bits 32 to 62 are 0x6FECC3EC, and over
    // 2^31 that is 0.8744, the f worked through in RandomNoteLengths.
    return Seed(0x9E3779B97F4A7C15ull, 0xD1B54A32D192ED03ull);
}

using cantivo_test::FloatBits;

// Writes one line per note and a last line with the generator state. The reference test compares
// this text with the model's output as a whole, so columns, spacing and line ends must match what
// the script prints. The expression goes out as its bit pattern, which makes the comparison exact
// instead of rounded to some decimals. Flags and phrase length are not part of the text.
std::string Describe(const PhraseNoteList& list, const rnd_context& ctx)
{
    std::string out;
    // Large enough for both formats: five ints of up to 11 characters, eight hex digits and the
    // separators come to 69, and the state line takes 40.
    char line[128];
    for (const PhraseNoteEvent& n : list.events)
    {
        std::snprintf(line, sizeof line, "%d %d %d %d %d %08x\n", n.start, n.length, n.noteValue,
                      n.renderedNote, n.velocityLevel, FloatBits(n.expression));
        out += line;
    }
    // The casts are needed because uint64_t may be unsigned long, which does not match %llx on
    // every platform. With the state in the text, a transform that gives the right notes but draws
    // too often or too rarely still fails.
    std::snprintf(line, sizeof line, "state %016llx %016llx\n",
                  static_cast<unsigned long long>(ctx.s0), static_cast<unsigned long long>(ctx.s1));
    return out + line;
}

// Compares through Describe with one dummy state on both sides, so the state lines cancel out. The
// phrase length is compared separately because Describe does not print it. A difference in flags
// alone goes unseen.
bool SameNotes(const PhraseNoteList& a, const PhraseNoteList& b)
{
    rnd_context none = Seed(0, 0);
    return a.phraseLength == b.phraseLength && Describe(a, none) == Describe(b, none);
}

using Transform = std::function<void(PhraseNoteList&, rnd_context*)>;

// One case for the Python cross-check: the arguments after the operation
// name are the model's; apply runs the same call on our list.
struct ReferenceCase
{
    const char* name;
    int phraseLength;
    std::vector<NoteRow> notes;
    // Operation name first, then its parameters as text. They repeat by hand the constants in
    // apply; change both together, or the model computes a different case.
    std::vector<std::string> opArgs;
    Transform apply;
    // Set for transforms that take no context. The test then installs the seeded state as the
    // global generator around the call.
    bool usesGlobal = false;
};

// The cases share three note tables. With the last argument 10, the starts in chords fall into the
// groups 0, 4, 8, then 512, 514, then 1024, 1030, then 1536. In repeats the notes of a chord start
// together, so 0 is enough there.
std::vector<ReferenceCase> ReferenceCases()
{
    const std::vector<NoteRow> spread = {{0, 200, 60, 100, 0},
                                         {512, 256, 62, -2, kSel},
                                         {1024, 300, 64, 90, kLock},
                                         {1536, 256, 65, -1, kSel},
                                         {1800, 200, 67, -3, 0}};
    // Groups of up to three notes: the second has no selected note (it still
    // draws), the third holds a locked note (it draws nothing).
    const std::vector<NoteRow> chords = {{0, 256, 60, 100, kSel}, {4, 256, 64, 80, 0},
                                         {8, 256, 67, 60, kSel},  {512, 256, 72, -1, 0},
                                         {514, 256, 76, 40, 0},   {1024, 256, 79, 90, kLock},
                                         {1030, 256, 83, -2, 0},  {1536, 200, 86, 70, kSel}};
    // The same triad repeated; group 2 is locked and group 4 differs.
    const std::vector<NoteRow> repeats = {
        {0, 128, 60, 100, kSel},   {0, 128, 64, 100, 0},       {256, 128, 60, 100, 0},
        {256, 128, 64, 100, kSel}, {512, 128, 60, 100, kLock}, {512, 128, 64, 100, 0},
        {768, 128, 60, 100, 0},    {768, 128, 64, 100, 0},     {1024, 128, 61, 100, 0},
        {1024, 128, 64, 100, 0},   {1280, 128, 61, 100, 0},    {1280, 128, 64, 100, 0}};
    // The pitch masks are bit sets: 0x25 has bits 0, 2 and 5, and 0x380 has bits 7, 8 and 9, which
    // mode 0 ignores. In the last case a phrase of 1000 puts the starts 1024, 1536 and 1800 past
    // the end.
    return {
        {"positions mode 0",
         2048,
         spread,
         {"positions", "0", "0", "150"},
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomPositions(false, 0, 150, c); }},
        {"positions mode 2, only selected",
         2048,
         spread,
         {"positions", "1", "2", "90.5"},
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomPositions(true, 2, 90.5f, c); }},
        {"positions mode 7 counts as 0",
         2048,
         spread,
         {"positions", "0", "7", "100"},
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomPositions(false, 7, 100, c); }},
        {"event positions mode 1",
         2048,
         chords,
         {"eventpositions", "0", "1", "120", "10"},
         [](PhraseNoteList& l, rnd_context* c)
         { l.ApplyRandomEventPositions(false, 1, 120, 10, c); }},
        {"event positions mode 2, only selected",
         2048,
         chords,
         {"eventpositions", "1", "2", "100", "10"},
         [](PhraseNoteList& l, rnd_context* c)
         { l.ApplyRandomEventPositions(true, 2, 100, 10, c); }},
        {"velocities",
         2048,
         spread,
         {"velocities", "0", "0.6"},
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomVelocities(false, 0.6f, c); }},
        {"event velocities, only selected",
         2048,
         chords,
         {"eventvelocities", "1", "0.4", "10"},
         [](PhraseNoteList& l, rnd_context* c)
         { l.ApplyRandomEventVelocities(true, 0.4f, 10, c); }},
        {"remove",
         2048,
         spread,
         {"remove"},
         [](PhraseNoteList& l, rnd_context* c) { l.RemoveRandomNote(c); }},
        {"add to an empty phrase",
         1024,
         {},
         {"add"},
         [](PhraseNoteList& l, rnd_context* c) { l.AddRandomNote(c); }},
        {"add between notes",
         4096,
         {{300, 100, 60, 90, 0},
          {700, 900, 62, 80, 0},
          {1300, 100, 64, 70, 0},
          {2200, 500, 65, 60, 0},
          {3100, 1200, 67, 50, 0}},
         {"add"},
         [](PhraseNoteList& l, rnd_context* c) { l.AddRandomNote(c); }},
        {"add before the first note",
         2048,
         {{1100, 100, 60, 90, 0}, {1600, 100, 62, 80, 0}},
         {"add"},
         [](PhraseNoteList& l, rnd_context* c) { l.AddRandomNote(c); }},
        {"add into gaps of 100",
         300,
         {{0, 50, 60, 90, 0}, {100, 50, 62, 80, 0}, {200, 50, 64, 70, 0}},
         {"add"},
         [](PhraseNoteList& l, rnd_context* c) { l.AddRandomNote(c); }},
        {"new chords",
         1536,
         repeats,
         {"chords", "0", "3", "0"},
         [](PhraseNoteList& l, rnd_context*) { l.FormNewChords(false, 3, 0); },
         true},
        {"new chords, only selected",
         1536,
         repeats,
         {"chords", "1", "5", "0"},
         [](PhraseNoteList& l, rnd_context*) { l.FormNewChords(true, 5, 0); },
         true},
        {"pitch offsets mode 0",
         2048,
         spread,
         {"pitch", "0", "0", "0", "0x25", "0x42"},
         [](PhraseNoteList& l, rnd_context* c)
         { l.ApplyRandomPitchOffset(false, 0, 0, 0x25, 0x42, c); }},
        {"pitch offsets mode 1, two notes",
         2048,
         spread,
         {"pitch", "0", "2", "1", "0x801", "0x880"},
         [](PhraseNoteList& l, rnd_context* c)
         { l.ApplyRandomPitchOffset(false, 2, 1, 0x801, 0x880, c); }},
        {"pitch offsets, masks the mode ignores",
         2048,
         spread,
         {"pitch", "0", "2", "0", "0x380", "0"},
         [](PhraseNoteList& l, rnd_context* c)
         { l.ApplyRandomPitchOffset(false, 2, 0, 0x380, 0, c); }},
        {"random lengths",
         2048,
         spread,
         {"lengths", "64"},
         [](PhraseNoteList& l, rnd_context* c) { l.SetRandomNoteLengths(64, c); }},
        {"random lengths, the last note past the end",
         1000,
         spread,
         {"lengths", "64"},
         [](PhraseNoteList& l, rnd_context* c) { l.SetRandomNoteLengths(64, c); }},
    };
}

// Formats a note for the model's command line. The value appears twice because the model takes
// note value and rendered note separately, and an absolute note from MakeList starts with both
// equal. For example {512, 256, 62, -2, kSel} becomes "512,256,62,62,-2,1".
std::string Token(const NoteRow& n)
{
    char text[96];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d,%d", n.start, n.length, n.value, n.value,
                  n.level, n.flags);
    return text;
}

} // namespace

// Runs each case with each seed through the script and through our list, then compares notes and
// final generator state in one string.
TEST(PhraseNoteListRandom, MatchesTheReferenceModel)
{
    const uint64_t seeds[][2] = {{0x0123456789ABCDEFull, 0x0FEDCBA987654321ull},
                                 {0x9E3779B97F4A7C15ull, 0x2545F4914F6CDD1Dull},
                                 {42, 0xDEADBEEFull}};
    for (const ReferenceCase& c : ReferenceCases())
    {
        for (const auto& seed : seeds)
        {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed[0]));
            std::vector<std::string> args = {std::to_string(seed[0]), std::to_string(seed[1]),
                                             std::to_string(c.phraseLength)};
            args.insert(args.end(), c.opArgs.begin(), c.opArgs.end());
            // The number of operation arguments differs from case to case, so this marks where the
            // notes begin. For an empty phrase it is the last argument.
            args.push_back("--");
            for (const NoteRow& n : c.notes)
                args.push_back(Token(n));
            const auto expected =
                RunPython("BaseClasses/Notes/data/random_transforms_ref.py", args);
            // A script that cannot run ends the whole test here and shows its output, instead of
            // reporting a misleading text difference for every case.
            ASSERT_EQ(expected.exitCode, 0) << expected.output;

            PhraseNoteList list = MakeList(c.phraseLength, c.notes);
            rnd_context ctx = Seed(seed[0], seed[1]);
            // The global generator is shared by the whole test process. Its state is kept here and
            // put back after the call, so that other tests do not depend on this one.
            rnd_context savedGlobal;
            rnd_getseed_global(&savedGlobal);
            if (c.usesGlobal)
                rnd_setseed_global(&ctx);
            // Cases on the global generator receive the context too, but their lambdas ignore it.
            c.apply(list, &ctx);
            if (c.usesGlobal)
            {
                // The advanced state must be fetched before the old one is restored; Describe
                // prints it below, and the draws would otherwise not be compared.
                rnd_getseed_global(&ctx);
                rnd_setseed_global(&savedGlobal);
            }
            EXPECT_EQ(Describe(list, ctx), expected.output);
        }
    }
}

// Every transform, run twice from one seed, gives the same notes; with an
// amount of 0 (or empty masks) it changes nothing and draws nothing.
TEST(PhraseNoteListRandom, RepeatsFromASeedAndAmountZeroDrawsNothing)
{
    // The chord 60, 64 occurs at 0 and again at 512. FormNewChords at the end of the test needs
    // such a repeat, as it changes nothing in a list without one.
    const PhraseNoteList source = MakeList(2048, {{0, 256, 60, 100, kSel},
                                                  {0, 256, 64, 90, 0},
                                                  {512, 256, 60, 80, 0},
                                                  {512, 256, 64, -1, kSel},
                                                  {1024, 256, 67, 70, 0},
                                                  {1536, 300, 62, -2, kSel}});
    // Both calls of a row run on copies of the same source. The idle call must leave the notes and
    // both state words as they were.
    struct Row
    {
        const char* name;
        Transform active;
        Transform idle; // amount 0 or nothing to do
    };
    const std::vector<Row> rows = {
        {"positions",
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomPositions(false, 2, 200, c); },
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomPositions(false, 2, 0, c); }},
        {"event positions",
         [](PhraseNoteList& l, rnd_context* c)
         { l.ApplyRandomEventPositions(false, 2, 200, 8, c); },
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomEventPositions(false, 2, 0, 8, c); }},
        {"velocities",
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomVelocities(false, 0.5f, c); },
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomVelocities(false, 0, c); }},
        {"event velocities",
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomEventVelocities(false, 0.5f, 8, c); },
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomEventVelocities(false, 0, 8, c); }},
        {"pitch offsets",
         [](PhraseNoteList& l, rnd_context* c)
         { l.ApplyRandomPitchOffset(false, 3, 1, 0xFFF, 0xFFF, c); },
         [](PhraseNoteList& l, rnd_context* c) { l.ApplyRandomPitchOffset(false, 3, 1, 0, 0, c); }},
        {"lengths", [](PhraseNoteList& l, rnd_context* c) { l.SetRandomNoteLengths(32, c); },
         [](PhraseNoteList& l, rnd_context* c) { l.SetRandomNoteLengths(0, c); }},
        {"remove and add",
         [](PhraseNoteList& l, rnd_context* c)
         {
             // If both calls take effect the list is back at its old number of notes, so only a
             // difference in the notes themselves shows the change. The second call draws from the
             // state the first one left. This pair has no amount to set to 0, so its row uses the
             // idle slot for a negative length unit.
             l.RemoveRandomNote(c);
             l.AddRandomNote(c);
         },
         [](PhraseNoteList& l, rnd_context* c) { l.SetRandomNoteLengths(-64, c); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PhraseNoteList a = source;
        PhraseNoteList b = source;
        rnd_context ca = Seed(77, 1234567);
        rnd_context cb = ca;
        row.active(a, &ca);
        row.active(b, &cb);
        EXPECT_TRUE(SameNotes(a, b));
        EXPECT_EQ(ca.s0, cb.s0);
        // This guards against a transform that passes the repeat check by doing nothing. It holds
        // for this seed and these amounts; when changing them, make sure the draws still move
        // something.
        EXPECT_FALSE(SameNotes(a, source)) << "the draws should have changed something";

        PhraseNoteList idle = source;
        rnd_context ci = Seed(77, 1234567);
        row.idle(idle, &ci);
        EXPECT_TRUE(SameNotes(idle, source));
        // Both words still hold the seed, which shows that the call returned before its first draw
        // and not merely that the draws had no effect.
        EXPECT_EQ(ci.s0, 77u);
        EXPECT_EQ(ci.s1, 1234567u);
    }

    // FormNewChords draws from the global generator: seeding it repeats it.
    rnd_context saved;
    rnd_getseed_global(&saved);
    PhraseNoteList a = source;
    PhraseNoteList b = source;
    rnd_context seed = Seed(5, 6);
    rnd_setseed_global(&seed);
    a.FormNewChords(false, 2, 8);
    // The first call advanced the global state, so the seed is set again. Without this, b would
    // continue where a stopped and get other picks.
    rnd_setseed_global(&seed);
    b.FormNewChords(false, 2, 8);
    rnd_setseed_global(&saved);
    EXPECT_TRUE(SameNotes(a, b));
    EXPECT_FALSE(SameNotes(a, source));
}

// Two of the three groups are unlocked, so a call advances the generator by four steps whatever
// the mode. The third group is here for its two draws; the positions checked are those of group 1.
TEST(PhraseNoteListRandom, EventPositionsDrawTwicePerUnlockedGroupInEveryMode)
{
    // Group 0 is locked: it makes no draw, so group 1 takes the first two.
    const PhraseNoteList source = MakeList(4096, {{0, 256, 60, 100, kLock},
                                                  {0, 256, 64, 100, 0},
                                                  {1024, 256, 62, 100, 0},
                                                  {1024, 256, 65, 100, 0},
                                                  {2048, 256, 67, 100, 0}});
    // Mode 0 moves the start by the first draw, mode 1 changes the length by the first draw, and
    // mode 2 uses the first for the start and the second for the length. Mode 3 behaves like mode
    // 0.
    for (int16_t mode : {0, 1, 2, 3})
    {
        SCOPED_TRACE(mode);
        PhraseNoteList list = source;
        rnd_context ctx = Seed(3, 99);
        rnd_context expected = ctx;
        // The expected offsets come from a copy of the context with the same bounds. Each of these
        // calls takes one generator step, as GetUInt64 does, so the two calls below stand for the
        // draws of group 2.
        const float d1 = expected.GetRandomValueBetween(-300.0f, 300.0f);
        const float d2 = expected.GetRandomValueBetween(-300.0f, 300.0f);
        expected.GetUInt64();
        expected.GetUInt64();
        list.ApplyRandomEventPositions(false, mode, 300, 0, &ctx);
        EXPECT_EQ(ctx.s0, expected.s0);
        EXPECT_EQ(ctx.s1, expected.s1);
        // The locked group is untouched.
        EXPECT_EQ(list.events.ItemAt(0).start, 0);
        EXPECT_EQ(list.events.ItemAt(1).start, 0);
        EXPECT_EQ(list.events.ItemAt(0).length, 256);
        int moved = 0;
        for (const PhraseNoteEvent& n : list.events)
        {
            if (n.noteValue == 62 || n.noteValue == 65)
            {
                moved++;
                const bool movesStart = mode != 1;
                // The cast truncates toward zero: a draw of -12.7 moves the start by -12. Both
                // notes of the group get the same offset. The start needs no floor, since 1024 -
                // 300 is still positive.
                EXPECT_EQ(n.start, movesStart ? 1024 + static_cast<int>(d1) : 1024);
                const int lengthDelta = mode == 1   ? static_cast<int>(d1)
                                        : mode == 2 ? static_cast<int>(d2)
                                                    : 0;
                // Here the floor can matter: a draw near -300 would give 256 - 300 = -44, and the
                // length becomes 32.
                EXPECT_EQ(n.length, std::max(32, 256 + lengthDelta));
            }
        }
        // Without this count the checks in the loop would also pass if the two notes had
        // disappeared or changed their value.
        EXPECT_EQ(moved, 2);
    }
}

// Starts stop at 0 and lengths at 32, whatever the draw.
TEST(PhraseNoteListRandom, PositionsFloorStartsAndLengths)
{
    for (uint64_t s = 1; s < 40; s++)
    {
        SCOPED_TRACE(s);
        // An amount of 5000 is far larger than the start of 10 and the lengths of 40 and 20, so
        // many draws would go below the limits. The second length is already under 32 and has to
        // be raised even by a small draw.
        PhraseNoteList list = MakeList(100000, {{10, 40, 60, 100, 0}, {30000, 20, 62, 100, 0}});
        rnd_context ctx = Seed(s, s * 7919);
        list.ApplyRandomPositions(false, 2, 5000, &ctx);
        for (const PhraseNoteEvent& n : list.events)
        {
            EXPECT_GE(n.start, 0);
            EXPECT_GE(n.length, 32);
        }
        PhraseNoteList grouped = MakeList(100000, {{10, 40, 60, 100, 0}, {30000, 20, 62, 100, 0}});
        // The same state again, so the grouped version is tried on the same draws as the
        // single-note version.
        ctx = Seed(s, s * 7919);
        grouped.ApplyRandomEventPositions(false, 2, 5000, 0, &ctx);
        for (const PhraseNoteEvent& n : grouped.events)
        {
            EXPECT_GE(n.start, 0);
            EXPECT_GE(n.length, 32);
        }
    }
    // A draw of exactly -amount: a start of 10 moved by -500 is 0, a length
    // of 20 shortened is 32.
    PhraseNoteList list = MakeList(4096, {{10, 20, 60, 100, 0}});
    rnd_context ctx = DrawsZero();
    list.ApplyRandomPositions(false, 2, 500, &ctx);
    ASSERT_EQ(list.CountEvents(), 1);
    EXPECT_EQ(list.events.ItemAt(0).start, 0);
    EXPECT_EQ(list.events.ItemAt(0).length, 32);
}

// An amount of 5.0 is well outside the 0 to 1 range of an expression, so the results have to be
// clamped. The rows start at both ends of the level range and at two negative levels.
TEST(PhraseNoteListRandom, VelocitiesStayInTheMidiRange)
{
    for (uint64_t s = 1; s < 30; s++)
    {
        PhraseNoteList list = MakeList(2048, {{0, 256, 60, 127, 0},
                                              {256, 256, 62, 0, 0},
                                              {512, 256, 64, -1, 0},
                                              {768, 256, 65, -9, 0}});
        rnd_context ctx = Seed(s, ~s);
        list.ApplyRandomVelocities(false, 5.0f, &ctx);
        // Runs on the output of the call above and goes on with the same context, so it starts
        // from levels that were already clamped.
        list.ApplyRandomEventVelocities(false, 5.0f, 0, &ctx);
        for (const PhraseNoteEvent& n : list.events)
        {
            // The negative levels of the last two rows must have been replaced by levels of 0 or
            // more.
            EXPECT_GE(n.velocityLevel, 0);
            EXPECT_LE(n.expression, 1.0f);
            EXPECT_GE(n.expression, 0.0f);
        }
    }
}

TEST(PhraseNoteListRandom, RemoveRandomNote)
{
    PhraseNoteList empty(1024);
    rnd_context ctx = Seed(1, 2);
    empty.RemoveRandomNote(&ctx);
    EXPECT_EQ(ctx.s0, 1u); // no draw for an empty list

    PhraseNoteList one = MakeList(1024, {{0, 256, 60, 100, 0}});
    ctx = Seed(11, 12);
    one.RemoveRandomNote(&ctx);
    EXPECT_EQ(one.CountEvents(), 0);

    one = MakeList(1024, {{0, 256, 60, 100, 0}});
    // A draw of 1.0 scaled by the count of 1 gives 1, one past the last index. It is not folded
    // back to the last note, unlike the pick in PickAboveTheBoundTakesTheLastItem.
    ctx = DrawsOne();
    one.RemoveRandomNote(&ctx);
    EXPECT_EQ(one.CountEvents(), 1) << "a draw of exactly 1.0 removes nothing";
}

// In a phrase of 1024 the new note starts on one of four steps of 256 and runs to the phrase end.
// The set shows that each step can be reached and no other start occurs.
TEST(PhraseNoteListRandom, AddRandomNoteToAnEmptyPhrase)
{
    std::set<int> starts;
    for (uint64_t s = 1; s < 60; s++)
    {
        PhraseNoteList list(1024);
        // The multiplication spreads the small s over the upper bits. A float draw reads bits 32
        // to 62, which would stay 0 for plain seeds this small.
        rnd_context ctx = Seed(s * 0x9E3779B97F4A7C15ull, s);
        list.AddRandomNote(&ctx);
        ASSERT_EQ(list.CountEvents(), 1);
        const PhraseNoteEvent& n = list.events.ItemAt(0);
        starts.insert(n.start);
        EXPECT_EQ(n.length, 1024 - n.start);
        EXPECT_EQ(n.renderedNote, 60);
        EXPECT_EQ(n.velocityLevel, -1);
        EXPECT_NE(n.flags & kNoteAbsolute, 0u);
    }
    EXPECT_EQ(starts, (std::set<int>{0, 256, 512, 768}));

    // A draw of exactly 1.0 would start at the phrase end: nothing is added.
    PhraseNoteList list(1024);
    rnd_context ctx = DrawsOne();
    list.AddRandomNote(&ctx);
    EXPECT_EQ(list.CountEvents(), 0);

    // A phrase without length has no room.
    for (int length : {0, -100, 30})
    {
        SCOPED_TRACE(length);
        PhraseNoteList none(length);
        ctx = Seed(5, 5);
        none.AddRandomNote(&ctx);
        // The loop accepts a list that stayed empty as well as a note that fits. For lengths 0 and
        // -100, a note starting at 0 or later would fail the first check.
        for (const PhraseNoteEvent& n : none.events)
        {
            EXPECT_LT(n.start, length);
            EXPECT_GT(n.length, 0);
        }
    }
}

// The new note copies value and length from the note before it: 60 with length 100 at 256, or 67
// with length 120 at 768. Choosing between the two takes a single draw.
TEST(PhraseNoteListRandom, AddRandomNoteCopiesTheCandidateWithOneDraw)
{
    std::set<std::pair<int, int>> seen; // start, note
    for (uint64_t s = 1; s < 40; s++)
    {
        PhraseNoteList list = MakeList(1024, {{0, 100, 60, 90, 0}, {512, 120, 67, 80, 0}});
        rnd_context ctx = Seed(s * 0x9E3779B97F4A7C15ull, s * 0xD1B54A32D192ED03ull);
        rnd_context oneDraw = ctx;
        oneDraw.GetUInt64();
        list.AddRandomNote(&ctx);
        EXPECT_EQ(ctx.s0, oneDraw.s0);
        ASSERT_EQ(list.CountEvents(), 3);
        // The new note has to be inserted in start order, not appended.
        for (int i = 0; i + 1 < 3; i++)
            EXPECT_LE(list.events.ItemAt(i).start, list.events.ItemAt(i + 1).start);
        for (const PhraseNoteEvent& n : list.events)
        {
            if (n.start == 256 || n.start == 768)
            {
                seen.insert({n.start, n.noteValue});
                EXPECT_EQ(n.length, n.start == 256 ? 100 : 120);
            }
        }
    }
    // Over the 39 seeds both candidates must turn up, each with the note it was copied from.
    EXPECT_EQ(seen, (std::set<std::pair<int, int>>{{256, 60}, {768, 67}}));

    // A copy that would reach past the end is cut there.
    PhraseNoteList longNote = MakeList(1024, {{0, 900, 60, 90, 0}});
    rnd_context ctx = Seed(8, 9);
    longNote.AddRandomNote(&ctx);
    ASSERT_EQ(longNote.CountEvents(), 2);
    // Only 1024 - 900 = 124 ticks are free of an overrun, so a copy that starts later is
    // shortened: from 512 it would reach 1412 and keeps 512 of its 900 ticks. The copy is item 1
    // because the original starts at 0.
    EXPECT_EQ(longNote.events.ItemAt(1).End(), 1024);
}

// Whatever the gaps and draws, an added note starts inside the phrase and
// has a positive length.
TEST(PhraseNoteListRandom, AddedNotesStayInsideThePhrase)
{
    // The layouts come from a generator of their own with a fixed seed. They stay the same on
    // every run and do not depend on how many draws AddRandomNote makes.
    rnd_context layout = Seed(123, 456);
    for (int round = 0; round < 400; round++)
    {
        // Phrases are 16 to 3015 ticks long, with 0 to 5 notes. Starts lie inside the phrase, but
        // lengths of 1 to 500 may overlap the next note or run past the end.
        const int phraseLength = 16 + static_cast<int>(layout.GetUInt32() % 3000);
        const int count = static_cast<int>(layout.GetUInt32() % 6);
        std::vector<NoteRow> notes;
        for (int i = 0; i < count; i++)
            notes.push_back({static_cast<int>(layout.GetUInt32() % phraseLength),
                             1 + static_cast<int>(layout.GetUInt32() % 500), 60 + i, 100, 0});
        std::sort(notes.begin(), notes.end(),
                  [](const NoteRow& a, const NoteRow& b) { return a.start < b.start; });
        PhraseNoteList list = MakeList(phraseLength, notes);
        // Every tenth round uses the draw of exactly 1.0, which can lead to no note being added.
        // That is why the count may stay the same below.
        rnd_context ctx = round % 10 == 0 ? DrawsOne() : Seed(round + 1, round * 77 + 3);
        list.AddRandomNote(&ctx);
        SCOPED_TRACE(round);
        ASSERT_GE(list.CountEvents(), count);
        ASSERT_LE(list.CountEvents(), count + 1);
        for (const PhraseNoteEvent& n : list.events)
        {
            EXPECT_LT(n.start, phraseLength);
            EXPECT_GE(n.start, 0);
            EXPECT_GT(n.length, 0);
        }
    }
}

TEST(PhraseNoteListRandom, FormNewChordsLeavesLockedGroupsAlone)
{
    rnd_context saved;
    rnd_getseed_global(&saved);
    // Groups 0 (C E) and 1 (C E, locked): only group 0 may change, and it
    // does with one pick.
    for (uint64_t s = 1; s < 30; s++)
    {
        SCOPED_TRACE(s);
        rnd_context seed = Seed(s, s + 1000);
        rnd_setseed_global(&seed);
        PhraseNoteList list = MakeList(1024, {{0, 128, 60, 100, 0},
                                              {0, 128, 64, 100, 0},
                                              {256, 128, 60, 100, kLock},
                                              {256, 128, 64, 100, 0},
                                              {512, 128, 60, 100, kLock},
                                              {512, 128, 64, 100, 0}});
        list.FormNewChords(false, 4, 0);
        // The pick may not leave the chord as it was, and both notes must move by the same
        // interval, so the chord is transposed and keeps its shape.
        EXPECT_NE(list.events.ItemAt(0).noteValue, 60);
        EXPECT_EQ(list.events.ItemAt(0).noteValue - 60, list.events.ItemAt(1).noteValue - 64);
        // Groups 1 and 2 each hold one locked note, and that protects the unlocked 64 beside it as
        // well. Even items are the 60s and odd items the 64s.
        for (int i = 2; i < 6; i++)
            EXPECT_EQ(list.events.ItemAt(i).noteValue, i % 2 == 0 ? 60 : 64);
    }
    // No repeats: nothing changes and nothing is drawn.
    rnd_context seed = Seed(1, 2);
    rnd_setseed_global(&seed);
    PhraseNoteList distinct = MakeList(1024, {{0, 128, 60, 100, 0}, {256, 128, 62, 100, 0}});
    const PhraseNoteList before = distinct;
    distinct.FormNewChords(false, 4, 0);
    rnd_context after;
    // Read before the saved state goes back; afterwards the global state would no longer tell
    // whether the call drew.
    rnd_getseed_global(&after);
    rnd_setseed_global(&saved);
    EXPECT_TRUE(SameNotes(distinct, before));
    EXPECT_EQ(after.s0, 1u);
}

TEST(PhraseNoteListRandom, PitchOffsetChangesAtMostTheMaximum)
{
    for (uint64_t s = 1; s < 30; s++)
    {
        SCOPED_TRACE(s);
        PhraseNoteList list = MakeList(2048, {{0, 100, 60, 100, 0},
                                              {200, 100, 62, 100, 0},
                                              {400, 100, 64, 100, 0},
                                              {600, 100, 65, 100, 0},
                                              {800, 100, 67, 100, 0},
                                              {1000, 100, 69, 100, kLock}});
        rnd_context ctx = Seed(s, s << 20);
        // One upward semitone only: each changed note is one higher.
        list.ApplyRandomPitchOffset(false, 2, 1, 1, 0, &ctx);
        int changed = 0;
        const int values[] = {60, 62, 64, 65, 67, 69};
        for (int i = 0; i < 6; i++)
        {
            const PhraseNoteEvent& n = list.events.ItemAt(i);
            if (n.noteValue != values[i])
            {
                changed++;
                EXPECT_EQ(n.noteValue, values[i] + 1);
                // Mode 1 moves the rendered note along with the note value; the mode 0 call at the
                // end of this test changes the value alone.
                EXPECT_EQ(n.renderedNote, values[i] + 1);
            }
        }
        EXPECT_EQ(changed, 2);
        EXPECT_EQ(list.events.ItemAt(5).noteValue, 69) << "locked";
    }
    // Without a context the global generator is used, and a mode 0 offset
    // leaves the rendered note alone.
    rnd_context saved;
    rnd_getseed_global(&saved);
    PhraseNoteList list = MakeList(1024, {{0, 100, 60, 100, 0}});
    // A maximum of 0 sets no limit, so the single note is changed. The down mask 0x4 has only bit
    // 2 set, which stands for three steps down: 60 becomes 57.
    list.ApplyRandomPitchOffset(false, 0, 0, 0, 0x4, nullptr);
    rnd_context after;
    rnd_getseed_global(&after);
    EXPECT_NE(after.s0, saved.s0);
    EXPECT_EQ(list.events.ItemAt(0).noteValue, 57);
    EXPECT_EQ(list.events.ItemAt(0).renderedNote, 60);
}

// Masks that set only bits the mode ignores give no offsets: the notes stay,
// but the drops and the picks draw as they would with offsets.
TEST(PhraseNoteListRandom, PitchOffsetWithoutOffsetsStillDraws)
{
    const PhraseNoteList source = MakeList(2048, {{0, 100, 60, 100, kSel},
                                                  {200, 100, 62, 100, 0},
                                                  {400, 100, 64, 100, kSel},
                                                  {600, 100, 65, 100, kSel | kLock},
                                                  {800, 100, 67, 100, kSel}});
    struct Row
    {
        const char* name;
        bool onlySelected;
        int16_t maximum;
        int16_t mode;
        uint16_t up;
        uint16_t down;
        // One draw per note dropped to reach the maximum plus one per note left. Four unlocked
        // notes with a maximum of 3 give one drop and three picks. A drop replaces a pick, so the
        // total equals the number of eligible notes; a maximum of 0 drops none.
        int draws;
    };
    const Row rows[] = {
        // Four unlocked notes, each picks once.
        {"mode 0, bits 7 and up", false, 0, 0, 0xF80, 0xF80, 4},
        // Three selected unlocked notes: one drop, then two picks.
        {"mode 0, only selected, two notes", true, 2, 0, 0x80, 0, 3},
        {"mode 1, bits 12 and up", false, 3, 1, 0xF000, 0x8000, 4},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PhraseNoteList list = source;
        rnd_context ctx = Seed(77, 1234567);
        rnd_context expected = ctx;
        // A pick or a drop costs one generator step, the same as GetUInt64, so the expected state
        // can be reached without knowing the ranges drawn from.
        for (int i = 0; i < row.draws; i++)
            expected.GetUInt64();
        list.ApplyRandomPitchOffset(row.onlySelected, row.maximum, row.mode, row.up, row.down,
                                    &ctx);
        EXPECT_TRUE(SameNotes(list, source));
        EXPECT_EQ(ctx.s0, expected.s0);
        EXPECT_EQ(ctx.s1, expected.s1);
    }
}

// A pick of x = 0.99900001 (the float nearest 0.999) lies above 0.999 and
// takes the last item; trunc(x * 1001) would take item 999.
TEST(PhraseNoteListRandom, PickAboveTheBoundTakesTheLastItem)
{
    std::vector<NoteRow> notes;
    // Notes of length 1 at every second tick do not overlap, and the last one, at 2000, is well
    // inside the phrase.
    for (int i = 0; i < 1001; i++)
        notes.push_back({i * 2, 1, 60, 100, 0});
    PhraseNoteList list = MakeList(4096, notes);
    // Bits 32 to 62 of the first output are 2145336192: 2145336192 / 2^31
    // is that float exactly.
    rnd_context ctx = Seed(uint64_t{2145336192} << 32, 0);
    // One note to drop, then one upward step for each of the other 1000.
    list.ApplyRandomPitchOffset(false, 1000, 1, 1, 0, &ctx);
    ASSERT_EQ(list.CountEvents(), 1001);
    // The dropped note keeps its 60 and shows which item the first draw took. The later draws do
    // not matter, as each picks from one offset. With plain truncation item 999 would have stayed
    // at 60 instead.
    EXPECT_EQ(list.events.ItemAt(1000).noteValue, 60);
    EXPECT_EQ(list.events.ItemAt(999).noteValue, 61);
    EXPECT_EQ(list.events.ItemAt(0).noteValue, 61);
}

// The gap of 256 holds n = 256 / 64 = 4 units and the length is trunc(1 + f * (n - 1)) units. For
// f below 1 that is 1, 2 or 3, so 256 is missing from the set; it needs the draw of exactly 1.0 in
// the first row below.
TEST(PhraseNoteListRandom, RandomNoteLengths)
{
    std::set<int> lengths;
    for (uint64_t s = 1; s < 60; s++)
    {
        PhraseNoteList list = MakeList(256, {{0, 10, 60, 100, 0}});
        rnd_context ctx = Seed(s * 0x2545F4914F6CDD1Dull, s);
        list.SetRandomNoteLengths(64, &ctx);
        lengths.insert(list.events.ItemAt(0).length);
    }
    EXPECT_EQ(lengths, (std::set<int>{64, 128, 192}));

    struct Row
    {
        const char* name;
        int phraseLength;
        int start;
        rnd_context ctx;
        int length;
    };
    // Past the end: gap 100 - 300 = -200, n = -200 / 64 = -3, and the draw
    // 1 + f * (-4) truncates toward zero: f = 0.8744 (Mixed) gives -2, which
    // would be -128 ticks; a length never goes below 0.
    const Row rows[] = {
        {"the whole gap on a draw of 1.0", 256, 0, DrawsOne(), 256},
        {"a gap below one unit", 40, 0, Mixed(), 0},
        {"one unit on a draw of 0", 40, 0, DrawsZero(), 64},
        {"a note past the phrase end", 100, 300, Mixed(), 0},
        {"past the end on a draw of 1.0", 100, 300, DrawsOne(), 0},
        {"past the end on a draw of 0", 100, 300, DrawsZero(), 64},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PhraseNoteList list = MakeList(row.phraseLength, {{row.start, 10, 60, 100, 0}});
        // The rows are const and the call advances the state, so it works on a copy.
        rnd_context ctx = row.ctx;
        list.SetRandomNoteLengths(64, &ctx);
        EXPECT_EQ(list.events.ItemAt(0).length, row.length);
    }
}

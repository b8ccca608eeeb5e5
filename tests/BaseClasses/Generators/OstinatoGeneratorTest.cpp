// "Ostinato Generator": its rows, the figure laid over the first pattern
// length and repeated, the changed notes and added roots, the random
// placement of marks, hostile input, and an independent Python reference.
#include "OstinatoGenerator.h"

#include "../Phrases/RegisteredGenerators.h"
#include "GeneratedRhythm.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmPhraseFixture.h"
#include "TestSupport.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

constexpr const char* kReference = "BaseClasses/Generators/data/ostinato_ref.py";

// The values are row positions and must stay in the order in which the set-up test lists the rows.
// The reference test also relies on it when it fills rows 0 to 5 from a plain array.
enum Row
{
    kPattern,
    kRepeat,
    kQuarters,
    kRoot,
    kChanges,
    kIntervals
};

struct Phrase : rhythm_fixture::NotePhrase
{
    explicit Phrase(int length = 4096) : NotePhrase(InitializeOstinatoGenerator, length)
    {
        rhythmLevel = -3;
        Seed(0x9E3779B97F4A7C15ull, 0x1234567u);
    }
    // The notes that are not added roots.
    std::vector<const PhraseNoteEvent*> Figure()
    {
        // Added roots sit at octave -1 and all other notes at octave 0, so the octave alone
        // separates them. The pointers lead into the phrase's own note list and are good only
        // until that list changes, for example on another Run.
        std::vector<const PhraseNoteEvent*> out;
        for (const PhraseNoteEvent& n : Notes().events)
            if (n.octave == 0)
                out.push_back(&n);
        return out;
    }
};

// Writes one line per note, with the flags in hexadecimal. The reference test compares this text
// directly with the script's output, so field order, spacing and the newline have to match the
// script exactly.
std::string Describe(const PhraseNoteList& list)
{
    std::string out;
    for (const PhraseNoteEvent& n : list.events)
    {
        // The longest line fits: seven decimal fields of up to 11 characters, 8 hexadecimal
        // digits, 7 spaces, the newline and the terminator make 94 bytes.
        char line[96];
        std::snprintf(line, sizeof line, "%d %d %x %d %d %d %d %d\n", n.start, n.length, n.flags,
                      n.noteValue, n.scaleSteps, n.semitoneOffset, n.octave, n.velocityLevel);
        out += line;
    }
    return out;
}

TEST(OstinatoGenerator, SetUpNamesTheControllerAndItsSixRows)
{
    PhraseDef def;
    InitializeOstinatoGenerator(&def);
    PhraseController* c = def.controller;
    EXPECT_STREQ(c->name.String(), "Ostinato Generator");
    EXPECT_EQ(c->flags, 0x40u);
    EXPECT_EQ(c->work, &ostinato_generator_function);
    // The pattern menu names 19 figures, values 0 to 18, yet its maximum is 19, a value
    // PatternValuesBeyondTheTable plays. The intervals row is a bit mask in menu order, so 16383
    // sets all 14 bits. The default 1927 is 1024 + 512 + 256 + 128 + 4 + 2 + 1, which picks +1 to
    // +3 and -1 to -4.
    rhythm_fixture::ExpectRows(
        c, {{"pattern",
             "Pattern|1-3-5|5-3-1|1-3-5-3|5-3-1-3|1-5-3-5|5-1-3-1|1-3-1-5|5-3-5-1|1-3-5-1-5-3-1-5|"
             "1-3-5-3-1-5-3-1-3-5|3-1|3-1-1-1|1-3-5-6|1-2-1-3-1-4-1-5|5-1-4-1-3-1-2-1|1-3-4-5-4-3|"
             "1-3-4-5-4-3-1-3|5-1-4-1 V|5-1-5-1 V",
             16, 0, 19, 2, 0x3900000001ull},
            {"repeat", "Repeat Notes", 0, 1, 4, 1, 0x104000001ull},
            {"retrigger", "Pattern Length (Retrigger)", 0, 1, 32, 8, 0x104000001ull},
            {"chdbase", "Insert Chord Root Note Every", 0, 0, 32, 8, 0x104000001ull},
            {"numvaria", "Changed Notes Count", 0, 0, 32, 4, 0x104000001ull},
            {"allowedmotion",
             "Possible Intervals|+1 Scale Step|+2 Scale Steps|+3 Scale Steps|+4 Scale Steps|+5 "
             "Scale Steps|+6 Scale Steps|+7 Scale Steps| -1 Scale Step| -2 Scale Steps| -3 Scale "
             "Steps| -4 Scale Steps| -5 Scale Steps| -6 Scale Steps| -7 Scale Steps",
             6, 0, 16383, 1927, 0x3900000001ull}});
    // Covers the four numeric rows only; the pattern and interval rows carry their choices in the
    // label. The row field is the position in the controller, the same as in the Row enum.
    const struct
    {
        int row;
        const char* format;
        const char* low;
        const char* high;
    } texts[] = {{1, "%.0fx", "1x", "4x"},
                 {2, "%.0f/4", "1/4", "32/4"},
                 {3, "%.0f", "OFF", "32"},
                 {4, "%.0f", "NONE", "32"}};
    for (const auto& t : texts)
    {
        const phrase_control& row = c->rows.ItemAt(t.row);
        EXPECT_STREQ(row.format.String(), t.format);
        EXPECT_STREQ(row.low_text.String(), t.low);
        EXPECT_STREQ(row.high_text.String(), t.high);
    }
}

TEST(OstinatoGenerator, RepeatedFigureOverEighths)
{
    Phrase p(2048);
    p.SetEven(16, 128);
    p.Set(kRepeat, 2);
    p.Set(kChanges, 0);
    p.Set(kRoot, 0);
    p.Run();
    // The pattern row keeps its default 2, the figure 1-3-5-3, which gives note values 0, 1, 2, 1.
    // Repeat 2 plays each of them twice, so the figure takes 8 notes and fits twice into the 16
    // hits.
    const std::vector<int> expected = {0, 0, 1, 1, 2, 2, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1};
    ASSERT_EQ(p.Notes().CountEvents(), 16);
    for (int i = 0; i < 16; i++)
    {
        const PhraseNoteEvent& n = p.Notes().EventAt(i);
        EXPECT_EQ(n.noteValue, expected[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(n.scaleSteps, 0);
        EXPECT_EQ(n.flags, 0x841u);
        EXPECT_EQ(n.velocityLevel, -1);
        EXPECT_EQ(n.start, i * 128);
    }
}

// Only the first pattern length of the rhythm plays, again every Q quarters.
TEST(OstinatoGenerator, PatternLengthRepeatsTheFirstBars)
{
    Phrase p(16 * 1024);
    std::vector<std::pair<int, int>> rhythm;
    // The pattern length stays at its default of 8 quarters, which is 8 * 256 = 2048 ticks. These
    // eight hits are the part that should play, and their alternating lengths of 192 and 256 show
    // whether lengths are repeated along with the starts.
    for (int at = 0; at < 2048; at += 256)
        rhythm.push_back({at, at % 512 == 0 ? 192 : 256});
    // Dense 64-tick hits fill the rest of the phrase. If the generator read the rhythm past the
    // pattern length, they would show up as starts off the 256 grid and as a much higher note
    // count.
    for (int at = 2048; at < 16 * 1024; at += 64)
        rhythm.push_back({at, 64});
    p.SetRhythm(rhythm);
    p.Set(kChanges, 0);
    p.Set(kRoot, 0);
    p.Run();
    // Eight hits per pattern, and 16384 / 2048 = 8 patterns, give 64 notes. Changes and roots are
    // off, so nothing else adds to the count.
    ASSERT_EQ(p.Notes().CountEvents(), 64);
    for (const PhraseNoteEvent& n : p.Notes().events)
    {
        EXPECT_EQ(n.start % 256, 0);
        EXPECT_EQ(n.length, n.start % 512 == 0 ? 192 : 256);
    }
}

TEST(OstinatoGenerator, ChangedNotesCount)
{
    struct Case
    {
        const char* why;
        int quarters;
        int count;
        int step;
        int changes;
        int expectedChanged;
    };
    // In each case count times step is 1024, which equals both the phrase and the pattern of 4
    // quarters. The figure is therefore laid once, and a changed note is not counted again in a
    // repeat. In the last case only the fourth note lies beyond the first three, and no change at
    // all is expected.
    const std::vector<Case> cases = {
        {"none asked", 4, 16, 64, 0, 0},
        // Sixteen sixteenths a bar: 13 may change (not the first three, not
        // the bar start).
        {"more asked than changeable", 4, 16, 64, 32, 13},
        {"some", 4, 16, 64, 5, 5},
        {"too few changeable notes", 4, 4, 256, 32, 0},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.why);
        Phrase p(1024);
        p.SetEven(t.count, t.step);
        p.Set(kQuarters, static_cast<float>(t.quarters));
        p.Set(kChanges, static_cast<float>(t.changes));
        p.Set(kIntervals, 64); // +7 only: a changed note shows 7 steps
        p.Set(kRoot, 0);
        // The figure 1-3-5 has no scale steps of its own, so a step of 7 can come only from a
        // change. Some figures do carry steps, as the last one in the table shows.
        p.Set(kPattern, 0);
        p.Run();
        int changed = 0;
        for (int i = 0; i < p.Notes().CountEvents(); i++)
        {
            const int steps = p.Notes().EventAt(i).scaleSteps;
            EXPECT_TRUE(steps == 0 || steps == 7);
            if (steps == 7)
            {
                changed++;
                EXPECT_GE(i, 3);
            }
        }
        EXPECT_EQ(changed, t.expectedChanged);
    }
}

TEST(OstinatoGenerator, RootAnOctaveBelowEveryNthNote)
{
    // With 3 the roots are expected on notes 0, 3, 6 and so on up to 30, which shows that the
    // interval need not divide the bar. The value 0 turns the roots off.
    for (int every : {0, 8, 3})
    {
        SCOPED_TRACE(every);
        Phrase p(2048);
        p.SetEven(32, 64);
        p.Set(kRoot, static_cast<float>(every));
        p.Set(kChanges, 0);
        p.Run();
        std::vector<int> rootsAt;
        for (const PhraseNoteEvent& n : p.Notes().events)
        {
            if (n.octave == -1)
            {
                EXPECT_EQ(n.noteValue, 0);
                EXPECT_EQ(n.scaleSteps, 0);
                // Hits are 64 ticks apart, so dividing the start by 64 gives back the index of the
                // note the root was added to.
                rootsAt.push_back(n.start / 64);
            }
        }
        std::vector<int> expected;
        // The test for every > 0 also ends the loop: with a step of 0, k would stay at 0 and the
        // vector would grow without end.
        for (int k = 0; every > 0 && k < 32; k += every)
            expected.push_back(k);
        EXPECT_EQ(rootsAt, expected);
    }
}

TEST(OstinatoGenerator, PatternValuesBeyondTheTable)
{
    // 19 is in the menu but past the table: it plays the last pattern, as
    // values outside the menu play the nearest end.
    const int last[] = {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0};
    // These steps belong to the figure itself, since changes are off. The figure is 16 notes long:
    // its first half is plain, then notes 8 and 10 are raised by one step and note 12 is lowered
    // by one.
    const int lastSteps[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0};
    for (float value : {18.0f, 19.0f, 250.0f})
    {
        SCOPED_TRACE(value);
        Phrase p(1024);
        p.SetEven(16, 64);
        p.Set(kPattern, value);
        p.Set(kChanges, 0);
        p.Set(kRoot, 0);
        p.Run();
        ASSERT_EQ(p.Notes().CountEvents(), 16);
        for (int i = 0; i < 16; i++)
        {
            EXPECT_EQ(p.Notes().EventAt(i).noteValue, last[i]);
            EXPECT_EQ(p.Notes().EventAt(i).scaleSteps, lastSteps[i]);
        }
    }
    Phrase low(1024);
    low.SetEven(3, 64);
    low.Set(kPattern, -5);
    // The changes row is left at its default of 4. That cannot disturb the check, because the
    // rhythm has only three hits and the first three notes are not changed.
    low.Set(kRoot, 0);
    low.Run();
    ASSERT_EQ(low.Notes().CountEvents(), 3);
    EXPECT_EQ(low.Notes().EventAt(1).noteValue, 1); // 1-3-5
}

TEST(OstinatoGenerator, ZeroLengthGivesNoNotes)
{
    Phrase p(1024);
    p.SetEven(8, 128);
    // The rhythm is laid while the phrase still has its length, and only then are both length
    // fields cleared. The generator thus meets real hits with no room to place them.
    p.inst->length = 0;
    p.inst->def.length = 0;
    p.Run();
    EXPECT_EQ(p.Notes().CountEvents(), 0);
}

// Placing 0 or 8 marks in 8 cells leaves no choice, so the random state must stay at 77 and 99.
// This matters to callers that go on with the same state: the interval shuffle follows the
// placement, and an extra draw would change its order.
TEST(OstinatoGenerator, RandomPlacementAtTheEndsDoesNotDraw)
{
    for (int n : {0, 8, 3, 6})
    {
        SCOPED_TRACE(n);
        TArray<signed char> marks;
        marks.SetSize(8);
        rnd_context rnd{77, 99};
        marks.RandomPlacement(n, 1, 0, &rnd);
        int ones = 0;
        // The cells hold only the placed value 1 or the filler 0, so their sum is the number of
        // marks.
        for (signed char m : marks)
            ones += m;
        EXPECT_EQ(ones, n);
        if (n == 0 || n == 8)
        {
            EXPECT_EQ(rnd.s0, 77u);
            EXPECT_EQ(rnd.s1, 99u);
        }
    }
}

TEST(OstinatoGenerator, HostileValuesAndRhythmsStayBounded)
{
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    for (int row = 0; row < 6; row++)
        for (float v : bad)
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message() << "row " << row << " value " << v << envelope);
                Phrase p(4096);
                p.SetEven(64, 64);
                phrase_control& r = p.c->rows.ItemAt(row);
                // A row can supply its value in two ways, and both get the bad number. Without
                // ROW_CONSTANT the value comes from the envelope, which is emptied first so that
                // the one point at time 0 decides it.
                if (envelope)
                {
                    r.flags &= ~ROW_CONSTANT;
                    r.envelope.Clear();
                    p.c->AddControlPoint(row, 0, v);
                }
                else
                {
                    r.value = v;
                }
                p.Run();
                // There are 64 hits, and each can bring at most its own note and one added root,
                // hence 128.
                EXPECT_LE(p.Notes().CountEvents(), 128);
                cantivo_test::ExpectBounded(p.Notes(), 4096);
            }
    controller_parameters oddBag;
    // A numerator of 0 makes the bar length 1024 / 3 * 0 = 0. A test for bar starts that takes the
    // remainder by the bar length must not divide by it.
    oddBag.signature = Signature(0, 3);
    for (int count : {0, 1, 5000})
    {
        SCOPED_TRACE(count);
        Phrase p(count * 16);
        p.SetEven(count, 16);
        p.Set(kQuarters, 32);
        p.Set(kChanges, 32);
        p.Run(&oddBag);
        // Counts the notes without the roots, since the root row keeps its default of 8. With 5000
        // hits the phrase is 80000 ticks and the pattern 32 * 256 = 8192, so 512 hits are repeated
        // until 5000 notes are reached.
        EXPECT_EQ(p.Figure().size(), static_cast<size_t>(count));
        cantivo_test::ExpectBounded(p.Notes(), count * 16);
    }
}

TEST(OstinatoGenerator, MatchesTheIndependentReference)
{
    struct Config
    {
        int pattern, repeat, quarters, root, changes, mask, length, num, den, step;
    };
    // The configurations differ in metre, repeat count, root spacing and mask. The mask 0x82 has
    // bits 1 and 7 set, which allows only +2 and -1.
    const std::vector<Config> configs = {
        {2, 1, 4, 8, 4, 1927, 4096, 4, 4, 64},
        {13, 2, 8, 3, 32, 16383, 8192, 3, 4, 128},
        {17, 1, 6, 0, 6, 0x82, 6144, 7, 8, 64},
    };
    const std::vector<std::pair<uint64_t, uint64_t>> seeds = {
        {0x9E3779B97F4A7C15ull, 0x1234567u}, {1, 2}, {0xDEADBEEFCAFEull, 0x0123456789ABull}};
    for (const auto& [s0, s1] : seeds)
        for (const Config& k : configs)
        {
            SCOPED_TRACE(testing::Message() << s0 << " pattern " << k.pattern);
            // An uneven rhythm: every fifth note dotted.
            std::vector<std::pair<int, int>> rhythm;
            std::string rhythmArg;
            for (int at = 0, i = 0; at < k.length; i++)
            {
                // With step 64 five notes take 4 * 64 + 96 = 352 ticks, so starts drift against
                // the beat. The last note may run past the phrase: at length 4096 it starts at
                // 4064 and ends at 4128.
                const int len = i % 5 == 4 ? k.step * 3 / 2 : k.step;
                rhythm.push_back({at, len});
                // Builds the script's rhythm argument as start:length pairs joined by commas, for
                // example "0:64,64:64". It is filled in the same loop as the vector, so both sides
                // get the same rhythm.
                rhythmArg += (i ? "," : "") + std::to_string(at) + ":" + std::to_string(len);
                at += len;
            }
            Phrase p(k.length);
            p.Seed(s0, s1);
            p.SetRhythm(rhythm);
            const int values[] = {k.pattern, k.repeat, k.quarters, k.root, k.changes, k.mask};
            for (int r = 0; r < 6; r++)
                p.Set(r, static_cast<float>(values[r]));
            controller_parameters bag;
            bag.signature = Signature(static_cast<uint8_t>(k.num), static_cast<uint8_t>(k.den));
            p.Run(&bag);
            const auto ref = cantivo_test::RunPython(
                kReference,
                {std::to_string(s0), std::to_string(s1), std::to_string(k.pattern),
                 std::to_string(k.repeat), std::to_string(k.quarters), std::to_string(k.root),
                 std::to_string(k.changes), std::to_string(k.mask), std::to_string(k.length),
                 std::to_string(k.num), std::to_string(k.den), rhythmArg});
            ASSERT_EQ(ref.exitCode, 0) << ref.output;
            const std::string& out = ref.output;
            // The notes are the block between the line containing "shuffled" and the one starting
            // with "state ". Cutting exactly there lets the block be compared as plain text with
            // Describe.
            const size_t notesAt = out.find('\n', out.find("shuffled")) + 1;
            const size_t stateAt = out.find("state ");
            ASSERT_NE(stateAt, std::string::npos);
            EXPECT_EQ(Describe(p.Notes()), out.substr(notesAt, stateAt - notesAt));
            // Keeps the comparison above from passing on two nearly empty lists.
            EXPECT_GT(p.Notes().CountEvents(), 20);

            // The marks and the shuffle draw first: the same two steps on a
            // copy of the seed end on the reference's words.
            int marksPlaced = 0;
            int intervalsCount = 0;
            {
                const size_t m = out.find("marks ");
                const std::string line = out.substr(m, out.find('\n', m) - m);
                int zeros = 0, ones = 0;
                for (char ch : line.substr(6))
                {
                    zeros += ch == '0';
                    ones += ch == '1';
                }
                // The marks line holds one digit per hit of the pattern. A line with a single
                // digit is read as no marks, and the placement step below is then skipped.
                marksPlaced = zeros + ones == 1 ? 0 : zeros + ones;
                const size_t iv = out.find("intervals ");
                const std::string il = out.substr(iv, out.find('\n', iv) - iv);
                // A space stands before each value on the line, so the number of spaces is the
                // number of allowed intervals.
                for (char ch : il)
                    intervalsCount += ch == ' ';
            }
            rnd_context rnd{s0, s1};
            if (marksPlaced > 0)
            {
                // Placed marks: the count minus the three leading zeros and
                // the bar starts after them.
                const int bar = 1024 / k.den * k.num;
                int barStarts = 0;
                // Starts at 3 because the first three hits are already left out, and stops at the
                // pattern length. In the 3/4 configuration the bar is 1024 / 4 * 3 = 768 ticks,
                // and of the hits before 2048 only the one at 1536 falls on a bar start, so one
                // more cell is left out.
                for (size_t i = 3; i < rhythm.size() && rhythm[i].first < k.quarters * 256; i++)
                    barStarts += rhythm[i].first % bar == 0;
                TArray<signed char> marks;
                marks.SetSize(marksPlaced - 3 - barStarts);
                marks.RandomPlacement(k.changes, 1, 0, &rnd);
            }
            TArray<signed char> shuffle;
            shuffle.SetSize(intervalsCount);
            // Must follow the placement on the same random state. The shuffled contents are not
            // looked at; only the state afterwards is, and the number of draws depends on the
            // array's size.
            shuffle.Permute(&rnd);
            EXPECT_NE(out.find("shuffled " + std::to_string(rnd.s0) + " " + std::to_string(rnd.s1)),
                      std::string::npos);
        }
}

TEST(OstinatoGenerator, GeneratesOnItsAttachedRhythmFromTheDatabase)
{
    cantivo_test::RegisteredGenerators registered;
    PhraseDef def;
    ASSERT_EQ(phrase_database->FindPhrase("Ostinato Generator", "Generators", &def), 0);
    ASSERT_NE(def.rhythmGenerator, nullptr);
    // The length has to be set before the instance is built from the definition.
    def.length = 4096;
    PhraseInstance inst(&def);
    controller_parameters bag;
    bag.SetupAsDefault();
    inst.Generate(&bag);
    // No rhythm is supplied here, so these hits can come only from the attached rhythm generator,
    // which Generate has to run before the notes are made.
    EXPECT_GT(inst.def.rhythmList.CountEvents(), 0);
    EXPECT_GT(inst.def.noteList.CountEvents(), 0);
    for (const PhraseNoteEvent& n : inst.def.noteList.events)
    {
        EXPECT_EQ(n.flags, 0x841u);
        EXPECT_LT(n.start, 4096);
    }
}

} // namespace

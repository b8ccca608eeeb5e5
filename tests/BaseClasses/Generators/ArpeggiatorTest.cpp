// "Arpeggiator": its rows, the fifteen shapes, the walk, retrigger, octave
// shifts, fill between notes, hostile row values and rhythm sizes, and an
// independent Python reference for the two random shapes.
#include "Arpeggiator.h"
#include "../Phrases/RegisteredGenerators.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TestSupport.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{

constexpr const char* kReference = "BaseClasses/Generators/data/arpeggiator_ref.py";

// Positions of the rows in the controller, in the order the setup test lists them. SetValue and
// rows.ItemAt take these numbers, so a row inserted or moved in the generator has to be moved here
// too.
enum Row
{
    kNotes,
    kShape,
    kKeyRange,
    kRetrigger,
    kFill,
    kFillVelocity
};

// An "Arpeggiator" phrase over a rhythm set by the test; every row seeded.
struct Phrase
{
    explicit Phrase(int length = 4096, uint64_t seed = 0x9E3779B97F4A7C15ull)
    {
        PhraseDef def;
        InitializeArpeggioGenerator(&def);
        def.length = length;
        // The controller is taken from the instance's definition, not from the local def, because
        // Run works on the instance. Rows start out with a zero s0, which counts as unseeded, so
        // each one gets fixed words here; otherwise the random shapes would differ from one test
        // run to the next.
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        for (int i = 0; i < c->CountRows(); i++)
            c->rows.ItemAt(i).rnd = rnd_context{seed + i, 0x1234567u};
    }
    // count notes every step ticks, each lasting length ticks.
    void SetEvenRhythm(int count, int step, int length)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        // The list is emptied before events are added, so a test may set a second rhythm on the
        // same phrase. Events are not cut to the phrase: SetEvenRhythm(12, 256, 200) puts starts
        // at 0, 256 and so on up to 2816.
        r.MakeEmpty(inst->Length());
        for (int i = 0; i < count; i++)
            r.AddEvent(PhraseNoteEvent(i * step, length, 60, -2));
    }
    void SetStarts(const std::vector<int>& starts, int length)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        r.MakeEmpty(inst->Length());
        for (int s : starts)
            r.AddEvent(PhraseNoteEvent(s, length, 60, -2));
    }
    void Run() { c->Apply2(inst.get(), nullptr); }
    // Per note: chord index plus 10 x octave, so index 1 an octave up is 11.
    std::vector<int> Played()
    {
        // Every call runs the generator again, so comparing two calls compares two runs. The sum
        // stays readable while noteValue is below 10, which holds for "#1" to "#7" with their
        // values 0 to 6.
        Run();
        std::vector<int> out;
        for (const PhraseNoteEvent& n : inst->def.noteList.events)
            out.push_back(n.noteValue + 10 * n.octave);
        return out;
    }
    PhraseNoteList& Notes() { return inst->def.noteList; }
    std::unique_ptr<PhraseInstance> inst;
    // Borrowed from inst's definition, so it is valid only as long as inst lives.
    PhraseController* c = nullptr;
};

void ExpectSorted(const PhraseNoteList& list)
{
    // Equal starts pass, since several pitches may begin on one tick. Lists of no or one event
    // pass without a comparison.
    for (int i = 1; i < list.CountEvents(); i++)
        EXPECT_LE(list.EventAt(i - 1).start, list.EventAt(i).start);
}

std::vector<int> PatternOf(const arpeggio_pattern& p)
{
    return std::vector<int>(p.index, p.index + p.length);
}

TEST(ArpeggiatorSetup, RowsAsTheGeneratorStatesThem)
{
    PhraseDef def;
    InitializeArpeggioGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->name == "Arpeggiator");
    EXPECT_EQ(c->flags, 0x40u);
    EXPECT_EQ(c->work, &arpeggio_generator_function);
    struct Expected
    {
        const char* key;
        const char* label;
        const char* format;
        int kind;
        float min, max, value;
        uint64_t flags;
        const char* low;
        const char* high;
        bool tooltip;
    };
    // The shape label holds its title and then fifteen names split by bars, so the menu values run
    // from 0 to 14, with Random at 13 and Random Neighbor at 14. Adding a shape changes the label,
    // the maximum and the numbers used throughout these tests.
    const Expected rows[] = {
        {"notesel", "Notes to use:", "#1,#2,#3,#4,#5,#6,#7", 32, 0, 15, 0, 0x3900000001ull, "", "",
         true},
        {"shape",
         "Shape|Up|Down|Up-Down|Up&Down|Down-Up|Down&Up|Converge|Diverge|Con&Diverge|Pinky "
         "Up|Pinky Up-Down|Thumb Up|Thumb Up-Down|Random|Random Neighbor",
         "", 16, 0, 14, 0, 0x3900000001ull, "", "", true},
        {"keyrange", "Key Range", "%.0f", 0, 1, 16, 3, 0x104000001ull, "1", "16", true},
        {"retrigger", "Retrigger", "%.0f", 0, 0, 32, 4, 0x104000001ull, "OFF", "32", true},
        {"fill", "Fill Between Notes", "%.0f", 2, 0, 1, 0, 0x3900000001ull, "", "", false},
        {"fillvelo", "Velocity For Filled Notes", "%.0f", 0, 0, 127, 100, 0x104000001ull, "0",
         "127", true},
    };
    ASSERT_EQ(c->CountRows(), 6);
    for (int i = 0; i < 6; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& r = c->rows.ItemAt(i);
        EXPECT_TRUE(r.key == rows[i].key);
        EXPECT_TRUE(r.label == rows[i].label);
        EXPECT_TRUE(r.format == rows[i].format);
        EXPECT_EQ(r.kind, rows[i].kind);
        EXPECT_EQ(r.min, rows[i].min);
        EXPECT_EQ(r.max, rows[i].max);
        EXPECT_EQ(r.value, rows[i].value);
        EXPECT_EQ(r.flags, rows[i].flags);
        EXPECT_TRUE(r.low_text == rows[i].low);
        EXPECT_TRUE(r.high_text == rows[i].high);
        EXPECT_EQ(r.tooltip.Length() > 0, rows[i].tooltip);
        // Setup leaves a row without a seed and without envelope points; the seed comes with the
        // first run that needs it, as the seed test further down shows.
        EXPECT_EQ(r.rnd.s0, 0u);
        EXPECT_EQ(r.envelope.CountPoints(), 0);
    }
    EXPECT_TRUE(c->rows.ItemAt(1).tooltip ==
                "Specify ARP shape. 'Up&Down' and 'Down&Up' shapes repeat the top and bottom "
                "note.");
}

// The thirteen fixed shapes for key ranges 2, 4 and 5, with their walks.
TEST(ArpeggiatorPattern, FixedShapesForTwoFourAndFiveNotes)
{
    // n2, n4 and n5 are the index lists for those key ranges. When cyclic is false the list holds
    // one direction only and the walk turns round at its ends; endsTwice then makes it play the
    // end notes two times. From the same list 0 1 2 3, shape 2 plays 0 1 2 3 2 1 0 and shape 3
    // plays 0 1 2 3 3 2 1 0.
    struct Case
    {
        int shape;
        std::vector<int> n2, n4, n5;
        bool cyclic;
        bool endsTwice;
    };
    // Shapes 8, 10 and 12 write their way back into the list and leave out what would double at
    // the turn or the wrap. Shape 8 over four notes is 0 3 1 2 followed by 1 3, after which the
    // cycle starts at 0 again. Shapes 10 and 12 have 4n - 6 entries from two notes up: 2 for n =
    // 2, 10 for n = 4 and 14 for n = 5.
    const Case cases[] = {
        {0, {0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, true, false},
        {1, {1, 0}, {3, 2, 1, 0}, {4, 3, 2, 1, 0}, true, false},
        {2, {0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, false, false},
        {3, {0, 1}, {0, 1, 2, 3}, {0, 1, 2, 3, 4}, false, true},
        {4, {1, 0}, {3, 2, 1, 0}, {4, 3, 2, 1, 0}, false, false},
        {5, {1, 0}, {3, 2, 1, 0}, {4, 3, 2, 1, 0}, false, true},
        {6, {0, 1}, {0, 3, 1, 2}, {0, 4, 1, 3, 2}, true, false},
        {7, {1, 0}, {2, 1, 3, 0}, {2, 3, 1, 4, 0}, true, false},
        {8, {0, 1}, {0, 3, 1, 2, 1, 3}, {0, 4, 1, 3, 2, 3, 1, 4}, true, false},
        {9, {0, 1}, {0, 3, 1, 3, 2, 3}, {0, 4, 1, 4, 2, 4, 3, 4}, true, false},
        {10,
         {0, 1},
         {0, 3, 1, 3, 2, 3, 2, 3, 1, 3},
         {0, 4, 1, 4, 2, 4, 3, 4, 3, 4, 2, 4, 1, 4},
         true,
         false},
        {11, {0, 1}, {0, 1, 0, 2, 0, 3}, {0, 1, 0, 2, 0, 3, 0, 4}, true, false},
        {12,
         {0, 1},
         {0, 1, 0, 2, 0, 3, 0, 2, 0, 1},
         {0, 1, 0, 2, 0, 3, 0, 4, 0, 3, 0, 2, 0, 1},
         true,
         false},
    };
    for (const Case& k : cases)
    {
        const std::vector<int>* expected[] = {&k.n2, &k.n4, &k.n5};
        const int sizes[] = {2, 4, 5};
        for (int j = 0; j < 3; j++)
        {
            SCOPED_TRACE(testing::Message() << "shape " << k.shape << " n " << sizes[j]);
            arpeggio_pattern p;
            // Known words, so that an unchanged s0 after the call shows that nothing was drawn.
            rnd_context rnd{1, 2};
            BuildArpeggioPattern(p, k.shape, sizes[j], &rnd);
            EXPECT_EQ(PatternOf(p), *expected[j]);
            EXPECT_EQ(p.cyclic, k.cyclic);
            EXPECT_EQ(p.ends_twice, k.endsTwice);
            // Only the random shapes draw.
            EXPECT_EQ(rnd.s0, 1u);
        }
    }
    // Key range 1, shapes outside the menu and key ranges past the tables.
    for (int shape : {-1, 0, 7, 14, 15, 1000})
    {
        // A key range of 1 leaves only index 0, whatever the shape. The generator pointer may then
        // be null even for shape 14, because there is nothing to draw.
        arpeggio_pattern p;
        BuildArpeggioPattern(p, shape, 1, nullptr);
        EXPECT_EQ(PatternOf(p), std::vector<int>{0});
    }
    // 15 is one past the menu and falls back to Up, which gives 0 1 2 for three notes.
    arpeggio_pattern outside;
    BuildArpeggioPattern(outside, 15, 3, nullptr);
    EXPECT_EQ(PatternOf(outside), (std::vector<int>{0, 1, 2}));
    arpeggio_pattern pinky;
    // A key range of 1000 is held at 16, so the list has 58 entries. Its second entry is the top
    // note: 15, where an unheld range would give 999.
    BuildArpeggioPattern(pinky, 10, 1000, nullptr);
    EXPECT_EQ(pinky.length, 4 * 16 - 6);
    EXPECT_EQ(pinky.index[1], 15);
}

TEST(ArpeggiatorPattern, RandomShapesStayInsideTheirNotes)
{
    for (int n = 2; n <= 16; n++)
    {
        for (uint64_t seed : {1ull, 0x5555ull, 0xDEADBEEFull})
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed);
            rnd_context rnd{seed, seed * 3 + 1};
            arpeggio_pattern random;
            BuildArpeggioPattern(random, 13, n, &rnd);
            ASSERT_EQ(random.length, n);
            // Counts how often each index appears. All ones means a permutation: no note is
            // missing and none comes twice.
            std::vector<int> seen(n, 0);
            for (int i = 0; i < n; i++)
                seen[random.index[i]]++;
            EXPECT_EQ(seen, std::vector<int>(n, 1));

            arpeggio_pattern neighbor;
            // Continues with the words the first pattern left in rnd. The result has 1023 entries
            // whatever n is, and each differs from the one before by exactly one step; with n = 2
            // that leaves plain alternation between 0 and 1.
            BuildArpeggioPattern(neighbor, 14, n, &rnd);
            ASSERT_EQ(neighbor.length, 1023);
            EXPECT_TRUE(neighbor.cyclic);
            for (int i = 0; i < neighbor.length; i++)
            {
                ASSERT_GE(neighbor.index[i], 0);
                ASSERT_LT(neighbor.index[i], n);
                if (i > 0)
                {
                    ASSERT_NE(neighbor.index[i], neighbor.index[i - 1]);
                    ASSERT_EQ(std::abs(neighbor.index[i] - neighbor.index[i - 1]), 1);
                }
            }
        }
    }
}

// The played order, walked over twelve quarter notes without restarts.
TEST(ArpeggiatorWork, PingPongWalks)
{
    struct Case
    {
        int shape;
        int n;
        std::vector<int> played;
    };
    const Case cases[] = {
        {2, 4, {0, 1, 2, 3, 2, 1, 0, 1, 2, 3, 2, 1}}, {3, 4, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3}},
        {4, 4, {3, 2, 1, 0, 1, 2, 3, 2, 1, 0, 1, 2}}, {5, 4, {3, 2, 1, 0, 0, 1, 2, 3, 3, 2, 1, 0}},
        {2, 2, {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}}, {3, 2, {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0}},
        {0, 3, {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "shape " << k.shape << " n " << k.n);
        Phrase p;
        p.SetEvenRhythm(12, 256, 200);
        p.c->SetValue(kShape, static_cast<float>(k.shape));
        p.c->SetValue(kKeyRange, static_cast<float>(k.n));
        // The row's default of 4 would restart the pattern every 1024 ticks, which is every fourth
        // note here, and hide the turn at the ends.
        p.c->SetValue(kRetrigger, 0);
        EXPECT_EQ(p.Played(), k.played);
    }
}

TEST(ArpeggiatorWork, NotesCopyTheRhythmAndTakeTheAllowedNote)
{
    Phrase p(1024);
    PhraseNoteList& r = p.inst->def.rhythmList;
    r.MakeEmpty(1024);
    PhraseNoteEvent source(100, 900, 60, -3);
    source.startOffset = 7;
    source.articulation = 0x1234;
    r.AddEvent(source);
    // The selection is read from the row's format text, not from its value. With a single entry,
    // pattern index 0 is the third degree one octave up, hence noteValue 2 and octave 1 below.
    p.c->rows.ItemAt(kNotes).format = "III+1oct";
    p.Run();
    ASSERT_EQ(p.Notes().CountEvents(), 1);
    const PhraseNoteEvent& n = p.Notes().EventAt(0);
    EXPECT_EQ(n.start, 100);
    EXPECT_EQ(n.startOffset, 7);
    // Not cut at the phrase length.
    EXPECT_EQ(n.length, 900);
    EXPECT_EQ(n.velocityLevel, -3);
    EXPECT_EQ(n.articulation, 0x1234);
    EXPECT_EQ(n.flags, 0x2u | 0x800u);
    EXPECT_EQ(n.noteValue, 2);
    EXPECT_EQ(n.octave, 1);
    EXPECT_EQ(p.Notes().phraseLength, 1024);
}

// Pattern indexes past the allowed notes play the notes again octaves up;
// key ranges past 16 are held at 16.
TEST(ArpeggiatorWork, OctaveShiftsPastTheAllowedNotes)
{
    Phrase p;
    p.SetEvenRhythm(6, 256, 256);
    p.c->rows.ItemAt(kNotes).format = "#1,#2,#3";
    p.c->SetValue(kKeyRange, 5);
    p.c->SetValue(kRetrigger, 0);
    // The index divided by the number of allowed notes gives the octave and the remainder gives
    // the note. Over three notes index 3 becomes 10 and index 4 becomes 11; the sixth event starts
    // the five-note pattern again.
    EXPECT_EQ(p.Played(), (std::vector<int>{0, 1, 2, 10, 11, 0}));

    // 16 is the limit, 17 lies just past it and 1e9 far past it, and all three have to play alike.
    // If 17 were taken as it is, the last note checked would be index 16, which is 22, and not 0.
    for (float range : {16.0f, 17.0f, 1e9f})
    {
        SCOPED_TRACE(range);
        Phrase q(8192);
        q.SetEvenRhythm(17, 256, 256);
        q.c->SetValue(kKeyRange, range);
        q.c->SetValue(kRetrigger, 0);
        const std::vector<int> played = q.Played();
        // 7 allowed notes: index 15 is #2 two octaves up; the 17th starts again.
        EXPECT_EQ(played[14], 20);
        EXPECT_EQ(played[15], 21);
        EXPECT_EQ(played[16], 0);
    }
}

TEST(ArpeggiatorWork, RetriggerRestartsEveryFewQuarters)
{
    Phrase p;
    p.SetEvenRhythm(12, 256, 256);
    p.c->SetValue(kShape, 0);
    p.c->SetValue(kKeyRange, 3);
    p.c->SetValue(kRetrigger, 4);
    // Four quarters are 1024 ticks, or four of these events. The pattern has three entries, so the
    // fourth event wraps to 0 by itself and the fifth is forced back to 0. With retrigger off, the
    // fifth event goes on to 1.
    EXPECT_EQ(p.Played(), (std::vector<int>{0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0}));
    p.c->SetValue(kRetrigger, 0);
    EXPECT_EQ(p.Played(), (std::vector<int>{0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2}));

    // After a long gap the restart point grows once per note, so every note
    // until it has caught up restarts the pattern.
    Phrase gap(8192);
    // The restart point steps by 1024. The note at 5000 moves it from 1024 to 2048, and those at
    // 5100, 5200 and 5300 move it to 3072, 4096 and 5120. Each of them still finds the point
    // behind it and plays index 0.
    gap.SetStarts({0, 256, 512, 5000, 5100, 5200, 5300}, 64);
    gap.c->SetValue(kKeyRange, 3);
    gap.c->SetValue(kRetrigger, 4);
    EXPECT_EQ(gap.Played(), (std::vector<int>{0, 1, 2, 0, 0, 0, 0}));
}

// Per pitch: the covered ticks of its notes after the fill.
std::map<std::tuple<int, int>, std::vector<std::pair<int, int>>> ByPitch(const PhraseNoteList& l)
{
    // Note value and octave together form the key, because the same note in two octaves sounds as
    // two pitches and is filled separately. Spans keep the order of the list, so a caller that
    // checks them one after another relies on sorted starts.
    std::map<std::tuple<int, int>, std::vector<std::pair<int, int>>> out;
    for (const PhraseNoteEvent& n : l.events)
        out[{n.noteValue, n.octave}].push_back({n.start, n.start + n.length});
    return out;
}

TEST(ArpeggiatorWork, FillBetweenNotes)
{
    // One pitch used twice with a gap: before, between and after get a fill.
    Phrase p(2048);
    p.SetStarts({256, 768}, 256);
    p.inst->def.rhythmList.EventAt(1).velocityLevel = -1;
    // With one index every event has the same pitch, so the gaps are simply 0 to 256, 512 to 768
    // and 1024 to the phrase end at 2048.
    p.c->SetValue(kKeyRange, 1);
    p.c->SetValue(kFill, 1);
    p.c->SetValue(kFillVelocity, 0);
    p.Run();
    struct Expected
    {
        int start, length, level;
    };
    // With a fill velocity of 0, a fill takes its level from the note that follows it: -2 for the
    // first and -1 for the middle one. The last fill has no following note and takes the -1 of the
    // note before it.
    const Expected expected[] = {
        {0, 256, -2}, {256, 256, -2}, {512, 256, -1}, {768, 256, -1}, {1024, 1024, -1}};
    ASSERT_EQ(p.Notes().CountEvents(), 5);
    for (int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& n = p.Notes().EventAt(i);
        EXPECT_EQ(n.start, expected[i].start);
        EXPECT_EQ(n.length, expected[i].length);
        EXPECT_EQ(n.velocityLevel, expected[i].level);
        EXPECT_EQ(n.noteValue, 0);
    }
    p.c->SetValue(kFillVelocity, 90);
    p.Run();
    // Still five events: the second run replaces the notes of the first and does not fill around
    // them again. A fill velocity above 0 goes to the fills alone, while the played notes keep
    // their rhythm level.
    ASSERT_EQ(p.Notes().CountEvents(), 5);
    EXPECT_EQ(p.Notes().EventAt(0).velocityLevel, 90);
    EXPECT_EQ(p.Notes().EventAt(1).velocityLevel, -2);
    EXPECT_EQ(p.Notes().EventAt(4).velocityLevel, 90);

    // An arpeggio of sixteenths: each of its pitches sounds from start to end.
    Phrase arp(4096);
    // 64 events of 64 ticks span the whole phrase, and a length of 48 leaves 16 ticks open even
    // where shape 3 plays an end note twice in a row.
    arp.SetEvenRhythm(64, 64, 48);
    arp.c->SetValue(kShape, 3);
    arp.c->SetValue(kKeyRange, 5);
    arp.c->SetValue(kFill, 1);
    arp.Run();
    const auto pitches = ByPitch(arp.Notes());
    EXPECT_EQ(pitches.size(), 5u);
    for (const auto& [pitch, spans] : pitches)
    {
        int covered = 0;
        for (const auto& [from, to] : spans)
        {
            // Each span has to begin where the previous one ended, which rules out both a gap and
            // an overlap within one pitch.
            EXPECT_EQ(from, covered);
            covered = to;
        }
        EXPECT_EQ(covered, 4096);
    }
    ExpectSorted(arp.Notes());
}

TEST(ArpeggiatorWork, SameSeedSameArpeggioAndTheSeedStays)
{
    Phrase p;
    p.SetEvenRhythm(32, 128, 100);
    p.c->SetValue(kShape, 14);
    p.c->SetValue(kKeyRange, 6);
    // A run has to work on a copy of the row's words. If it wrote the advanced words back, the
    // same phrase would play differently each time it is generated.
    const rnd_context before = p.c->rows.ItemAt(kShape).rnd;
    const std::vector<int> first = p.Played();
    EXPECT_EQ(p.Played(), first);
    EXPECT_EQ(p.c->rows.ItemAt(kShape).rnd.s0, before.s0);
    EXPECT_EQ(p.c->rows.ItemAt(kShape).rnd.s1, before.s1);
    p.c->rows.ItemAt(kShape).rnd = rnd_context{0xABCDEFull, 0x13579ull};
    EXPECT_NE(p.Played(), first);

    // An unseeded row is seeded once and then repeats.
    p.c->rows.ItemAt(kShape).rnd = rnd_context{0, 0};
    const std::vector<int> seeded = p.Played();
    EXPECT_NE(p.c->rows.ItemAt(kShape).rnd.s0, 0u);
    EXPECT_EQ(p.Played(), seeded);
}

// Every row through hostile constants and envelopes, and rhythms of 0, 1
// and 5,000 events: bounded output, no reads past the pattern.
TEST(ArpeggiatorWork, HostileRowValuesAndRhythmSizes)
{
    // NaN fails every ordered comparison, so a limit made of plain "less than" and "greater than"
    // tests lets it through. It needs its own case next to the two huge values.
    const float bad[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    for (int row = 0; row < 6; row++)
    {
        for (float v : bad)
        {
            for (bool envelope : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << "row " << row << " value " << v << (envelope ? " envelope" : ""));
                Phrase p(2048);
                p.SetEvenRhythm(24, 64, 60);
                // Random Neighbor and the fill are switched on first, so that a bad value in one
                // of the other rows also passes through the longest pattern and the fill.
                p.c->SetValue(kShape, 14);
                p.c->SetValue(kFill, 1);
                phrase_control& r = p.c->rows.ItemAt(row);
                if (envelope)
                {
                    // Without the constant flag the row is read from its envelope. One point at
                    // time 0 then brings in the same bad value by the other route.
                    r.flags &= ~ROW_CONSTANT;
                    r.envelope.Clear();
                    p.c->AddControlPoint(row, 0, v);
                }
                else
                {
                    r.value = v;
                }
                p.Run();
                EXPECT_GE(p.Notes().CountEvents(), 24);
                // A pitch with k notes has at most k + 1 gaps: one before, one after and k - 1
                // between. Summed over all pitches this is at most 24 + 24 fills, which together
                // with the 24 played notes makes 72.
                EXPECT_LE(p.Notes().CountEvents(), 24 * 3);
                for (const PhraseNoteEvent& n : p.Notes().events)
                {
                    EXPECT_GE(n.octave, 0);
                    // The highest index is 15, and over a single allowed note that is fifteen
                    // octaves up.
                    EXPECT_LE(n.octave, 15);
                }
                ExpectSorted(p.Notes());
            }
        }
    }

    for (int count : {0, 1, 5000})
    {
        SCOPED_TRACE(count);
        // The extra 16 ticks keep the phrase length above zero when there are no events and leave
        // a tail to fill otherwise. The 5,000 events go round the 58 entries of shape 10 many
        // times.
        Phrase p(count * 16 + 16);
        p.SetEvenRhythm(count, 16, 16);
        p.c->SetValue(kShape, 10);
        p.c->SetValue(kKeyRange, 16);
        p.c->SetValue(kFill, 1);
        p.Run();
        EXPECT_EQ(p.Notes().CountEvents() >= count, true);
        EXPECT_EQ(p.Notes().phraseLength, count * 16 + 16);
    }

    // Note selections that read to nothing or to odd entries.
    for (const char* text : {"", "   ", "zzz,,,", "#1,#-1,#99,B,C4,V+2oct"})
    {
        SCOPED_TRACE(text);
        Phrase p;
        p.SetEvenRhythm(8, 256, 256);
        p.c->rows.ItemAt(kNotes).format = text;
        p.c->SetValue(kKeyRange, 16);
        p.Run();
        // An unreadable selection must not swallow the rhythm: eight events still give eight
        // notes.
        EXPECT_EQ(p.Notes().CountEvents(), 8);
    }

    // A controller with fewer rows plays Up over one note.
    Phrase few;
    few.SetEvenRhythm(4, 256, 256);
    while (few.c->CountRows() > 1)
        few.c->rows.RemoveLast();
    EXPECT_EQ(few.Played(), (std::vector<int>{0, 0, 0, 0}));
}

// The registered definition generates on its attached rhythm: one note per
// rhythm event, each an allowed chord note.
TEST(ArpeggiatorWork, FromThePhraseDatabaseOnItsRhythmGenerator)
{
    cantivo_test::RegisteredGenerators registered;
    PhraseDef def;
    ASSERT_EQ(phrase_database->FindPhrase("Arpeggiator", "Generators", &def), 0);
    ASSERT_NE(def.rhythmGenerator, nullptr);
    def.length = 4096;
    PhraseInstance inst(&def);
    controller_parameters bag;
    bag.SetupAsDefault();
    // Generate first lets the attached generator write the rhythm and then makes the notes from
    // it, whereas Phrase::Run works on a rhythm the test wrote itself.
    inst.Generate(&bag);
    const int events = inst.def.rhythmList.CountEvents();
    EXPECT_GT(events, 0);
    EXPECT_EQ(inst.def.noteList.CountEvents(), events);
    for (const PhraseNoteEvent& n : inst.def.noteList.events)
    {
        EXPECT_EQ(n.flags, 0xa01u);
        EXPECT_GE(n.noteValue, 0);
        // The default key range of 3 uses only the first three allowed notes, and the fill is off
        // by default, so the event counts agree as well.
        EXPECT_LE(n.noteValue, 2);
    }
}

std::string Describe(const PhraseNoteList& list)
{
    std::string out;
    for (const PhraseNoteEvent& n : list.events)
    {
        // Seven decimal numbers of up to 11 characters, one hex number of up to 8, the separators
        // and the closing zero come to 94 characters. The field order and the hex flags have to
        // match what the script prints, since the texts are compared whole.
        char line[96];
        std::snprintf(line, sizeof line, "%d %d %d %x %d %d %d %d\n", n.start, n.length,
                      n.velocityLevel, n.flags, n.noteValue, n.scaleSteps, n.semitoneOffset,
                      n.octave);
        out += line;
    }
    return out;
}

// The Random and Random Neighbor shapes against a reference written from the
// generator's description, three seeds each: the notes, then the generator's
// words after the pattern's draws.
TEST(ArpeggiatorReference, RandomShapesMatchPythonForThreeSeeds)
{
    struct Case
    {
        int shape;
        uint64_t s0, s1;
        int keyRange;
        int retrigger;
        const char* notes;
    };
    // The rows cover key ranges equal to the number of notes (7 of 7, 2 of 2) and larger ones (16
    // over 5, 5 over 3, 12 over 4), where octave shifts come in as well.
    const Case cases[] = {
        {13, 0x0123456789ABCDEFull, 0x0FEDCBA987654321ull, 7, 4, "#1,#2,#3,#4,#5,#6,#7"},
        {13, 0x1ull, 0x2ull, 16, 0, "#1,#2,#3,#4,#5"},
        {13, 0xDEADBEEFCAFEF00Dull, 0x1234ull, 5, 3, "#1,#2,#3"},
        {14, 0x0123456789ABCDEFull, 0x0FEDCBA987654321ull, 7, 0, "#1,#2,#3,#4,#5,#6,#7"},
        {14, 0x1ull, 0x2ull, 2, 0, "#1,#3"},
        {14, 0xDEADBEEFCAFEF00Dull, 0x1234ull, 12, 5, "#1,#2,#3,#4"},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "shape " << k.shape << " seed " << k.s0);
        Phrase p(64 * 96);
        // Uneven starts so retrigger points fall between notes.
        std::vector<int> starts;
        // Every third start is 16 ticks late: 16, 96, 192, 304. With a retrigger of 4, the point
        // at 1024 falls between the events at 960 and 1056.
        for (int i = 0; i < 64; i++)
            starts.push_back(i * 96 + (i % 3 == 0 ? 16 : 0));
        p.SetStarts(starts, 80);
        p.c->rows.ItemAt(kShape).rnd = rnd_context{k.s0, k.s1};
        p.c->SetValue(kShape, static_cast<float>(k.shape));
        p.c->SetValue(kKeyRange, static_cast<float>(k.keyRange));
        p.c->SetValue(kRetrigger, static_cast<float>(k.retrigger));
        p.c->rows.ItemAt(kNotes).format = k.notes;
        p.Run();
        std::string ours = Describe(p.Notes());

        // The pattern's draws alone leave the generator in the reported state.
        rnd_context rnd{k.s0, k.s1};
        arpeggio_pattern pattern;
        BuildArpeggioPattern(pattern, k.shape, k.keyRange, &rnd);
        char state[64];
        std::snprintf(state, sizeof state, "state %016llx %016llx\n",
                      static_cast<unsigned long long>(rnd.s0),
                      static_cast<unsigned long long>(rnd.s1));
        ours += state;

        std::string startsArg;
        for (int s : starts)
            startsArg += (startsArg.empty() ? "" : ",") + std::to_string(s);
        char s0[32], s1[32];
        std::snprintf(s0, sizeof s0, "0x%llx", static_cast<unsigned long long>(k.s0));
        std::snprintf(s1, sizeof s1, "0x%llx", static_cast<unsigned long long>(k.s1));
        // The script receives the same input as the phrase, including the note length of 80 given
        // to SetStarts. Changing one of the two without the other breaks the comparison.
        const auto expected = cantivo_test::RunPython(
            kReference, {s0, s1, std::to_string(k.shape), std::to_string(k.keyRange),
                         std::to_string(k.retrigger), k.notes, startsArg, "80"});
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        EXPECT_EQ(p.Notes().CountEvents(), 64);
        EXPECT_EQ(ours, expected.output);
    }
}

} // namespace

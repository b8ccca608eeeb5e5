// "Piano Run Generator" and "Dyads Run Generator": their rows, the step
// tables and phases of the piano run, the dyads' voices, and row values no
// menu holds.
#include "RunGenerators.h"
#include "BasicChord.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// Checks two generators that turn rhythm onsets into notes. Phrase owns an instance of 4096 ticks:
// Set and SetRhythm prepare its rows and rhythmList, and Run then fills its noteList through the
// controller. Chordals reduces the result to start, chord index and octave, while Expect builds
// the same form from tables of steps, so a whole run compares in one go. BagWithChord supplies a
// chord of a chosen size; a run without a bag falls back to a triad.
struct Phrase
{
    explicit Phrase(void (*init)(PhraseDef*))
    {
        PhraseDef def;
        init(&def);
        // Long enough for the largest rhythm used here, 200 onsets of 16 ticks, which ends at
        // 3200.
        def.length = 4096;
        inst = std::make_unique<PhraseInstance>(&def);
        // The controller is taken from the instance's definition because the local def is gone
        // once the constructor returns. The pointer is good only as long as inst lives.
        c = inst->def.controller;
    }
    // count rhythm notes, one every step ticks (a second note at the same
    // start with stacked).
    void SetRhythm(int count, int step = 64, bool stacked = false)
    {
        PhraseNoteList& r = inst->def.rhythmList;
        // Emptying first makes a second call replace the rhythm instead of adding to it.
        r.MakeEmpty(inst->Length());
        for (int i = 0; i < count; i++)
        {
            r.AddEvent(PhraseNoteEvent(i * step, step, 60, -1));
            if (stacked)
                r.AddEvent(PhraseNoteEvent(i * step, step, 64, -1));
        }
    }
    void Set(int row, float v) { c->rows.ItemAt(row).value = v; }
    void Run(controller_parameters* bag = nullptr) { c->Apply2(inst.get(), bag); }
    PhraseNoteList& Notes() { return inst->def.noteList; }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

// (start, chord index, octave) of every note.
struct Chordal
{
    int start;
    int index;
    int octave;
    // Compares all three fields; EXPECT_EQ on vectors of Chordal needs it.
    bool operator==(const Chordal&) const = default;
};

// Keeps list order, so a comparison also fails when the notes of one step come out in a different
// order.
std::vector<Chordal> Chordals(const PhraseNoteList& list)
{
    std::vector<Chordal> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.noteValue, n.octave});
    return out;
}

// Steps as (chord index, octave) per rhythm note at 64-tick spacing.
std::vector<Chordal> Expect(const std::vector<std::vector<std::pair<int, int>>>& steps)
{
    std::vector<Chordal> out;
    // The outer index alone sets the start: step 3 lands on 192, and pairs within one step sound
    // together. This holds only for rhythms set with the default step of 64.
    for (size_t i = 0; i < steps.size(); i++)
        for (auto [index, octave] : steps[i])
            out.push_back({static_cast<int>(i) * 64, index, octave});
    return out;
}

// Fills the caller's bag and returns its address so the call can sit inside Run. The caller has to
// keep the bag alive for that run.
controller_parameters* BagWithChord(controller_parameters& bag, int notes)
{
    bag.SetupAsDefault();
    auto* chord = new BasicChord();
    // The first three notes are always used; notes above 3 adds the 10 and above 4 the 14. Slots
    // without a note are passed as 255.
    const int n[5] = {0, 4, 7, 10, 14};
    chord->SetTo("test", n[0], n[1], n[2], notes > 3 ? n[3] : 255, notes > 4 ? n[4] : 255, 255,
                 255);
    // Leaves the test chord as the only one in the bag, whatever the default setup put there.
    bag.chords.MakeEmpty();
    bag.AddChord(chord);
    return &bag;
}

TEST(RunGeneratorSetup, RowsAsStated)
{
    struct Row
    {
        const char* key;
        int kind;
        float min, max, value;
        uint64_t flags;
    };
    // Rows are listed by index, and the tests below address them by that index: for the piano run
    // 0 is technique, 1 motion, 2 rising steps and 3 falling steps.
    const std::pair<void (*)(PhraseDef*), std::vector<Row>> cases[] = {
        {InitializePianoRunGenerator,
         {{"tech", 16, 0, 5, 5, 0x3900000001ull},
          {"direction", 15, 0, 3, 2, 0x3900000001ull},
          {"upmotion", 0, 1, 40, 19, 0x104000001ull},
          {"dnmotion", 0, 1, 40, 22, 0x104000001ull}}},
        {InitializeDyadsRunGenerator,
         {{"direction", 15, 0, 1, 1, 0x3900000001ull},
          {"interval", 15, 0, 5, 0, 0x3900000001ull},
          {"poly", 0, 2, 12, 2, 0x104000001ull}}},
    };
    for (const auto& [init, rows] : cases)
    {
        PhraseDef def;
        init(&def);
        PhraseController* c = def.controller;
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->flags, 0xC0u);
        // Has to be an ASSERT, since the loop below indexes both lists up to the expected size.
        ASSERT_EQ(c->CountRows(), static_cast<int>(rows.size()));
        for (size_t i = 0; i < rows.size(); i++)
        {
            const phrase_control& r = c->rows.ItemAt(static_cast<int>(i));
            SCOPED_TRACE(rows[i].key);
            EXPECT_TRUE(r.key == rows[i].key);
            EXPECT_EQ(r.kind, rows[i].kind);
            EXPECT_EQ(r.min, rows[i].min);
            EXPECT_EQ(r.max, rows[i].max);
            EXPECT_EQ(r.value, rows[i].value);
            EXPECT_EQ(r.flags, rows[i].flags);
        }
    }
    PhraseDef def;
    InitializePianoRunGenerator(&def);
    // The first entry of the label is the row's title, so value 0 means Straddle and value 4
    // Waterfall.
    EXPECT_TRUE(def.controller->rows.ItemAt(0).label ==
                "Technique|Straddle|Straddle Without Middle Note|2-1 Breakup|3-1 "
                "Breakup|Waterfall|Waterfall Using Inversions");
    EXPECT_TRUE(def.controller->rows.ItemAt(1).label ==
                "Motion|Upwards|Downwards|Up-Down|Down-Up|Up-Down-Up-Down...|Down-Up-Down-Up...");
}

// Rows (technique, motion, steps, falling steps) and the rhythm's onsets,
// each run without a chord (a triad).
TEST(PianoRun, RunsByTechniqueAndMotion)
{
    struct Case
    {
        const char* what;
        // Pairs of row index and value; a row not listed keeps its initial value.
        std::vector<std::pair<int, float>> rows;
        int onsets;
        std::vector<std::vector<std::pair<int, int>>> expected;
    };
    // The step rows decide how many onsets are used. Up-Down with 2 rising and 4 falling steps
    // fills 6 of its 10 onsets and stops, while the repeating motion with 4 and 2 goes through two
    // cycles of 6 and fills all 12.
    const Case cases[] = {
        {"upwards straddle stops after its steps",
         {{0, 0}, {1, 0}, {2, 3}},
         8,
         {{{0, 0}, {2, 0}}, {{1, 0}}, {{1, 0}, {3, 0}}}},
        // Waterfall on a triad, up 4 and down 2: every rising phase wraps
        // once, no falling phase does, so the run climbs an octave per cycle.
        {"alternating phases drift by their wraps",
         {{0, 4}, {1, 4}, {2, 4}, {3, 2}},
         12,
         {{{0, 0}}, {{1, 0}}, {{2, 0}}, {{0, 1}}, {{2, 1}}, {{1, 1}},
          {{0, 1}}, {{1, 1}}, {{2, 1}}, {{0, 2}}, {{2, 2}}, {{1, 2}}}},
        // Straddle Without Middle Note
        {"up-down stops after the falling phase",
         {{0, 1}, {1, 2}, {2, 2}, {3, 4}},
         10,
         {{{0, 0}, {2, 0}},
          {{1, 0}, {3, 0}},
          {{0, 0}, {2, 0}},
          {{1, 0}, {2, -1}},
          {{3, -1}, {1, -1}},
          {{0, -1}, {2, -1}}}},
        // The falling phase does not restart the table; its wraps return to
        // the step at which it began (step 2).
        {"a technique outside the menu keeps walking the rising straddle",
         {{0, 9}, {1, 2}, {2, 2}, {3, 6}},
         10,
         {{{0, 0}, {2, 0}},
          {{1, 0}},
          {{1, 0}, {3, 0}},
          {{2, 0}},
          {{2, 0}, {1, 1}},
          {{3, 0}},
          {{1, 1}, {3, 1}},
          {{2, 1}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Phrase p(InitializePianoRunGenerator);
        for (const auto& [row, value] : c.rows)
            p.Set(row, value);
        p.SetRhythm(c.onsets);
        p.Run();
        // Comparing whole lists also checks that nothing is written on onsets after the run has
        // stopped.
        EXPECT_EQ(Chordals(p.Notes()), Expect(c.expected));
        // Chord-relative sixteenths at the default level.
        for (const PhraseNoteEvent& n : p.Notes().events)
        {
            EXPECT_EQ(n.flags, 0x841u);
            EXPECT_EQ(n.velocityLevel, -1);
            EXPECT_EQ(n.length, 64);
        }
    }
}

TEST(PianoRun, WaterfallFollowsTheChordSize)
{
    // Upwards over seven notes: the table wraps an octave higher.
    const std::pair<int, std::vector<std::vector<std::pair<int, int>>>> cases[] = {
        {3, {{{0, 0}}, {{1, 0}}, {{2, 0}}, {{0, 1}}, {{1, 1}}, {{2, 1}}, {{0, 2}}}},
        {4, {{{0, 0}}, {{1, 0}}, {{2, 0}}, {{3, 0}}, {{0, 1}}, {{1, 1}}, {{2, 1}}}},
        // A ninth chord counts as four notes.
        {5, {{{0, 0}}, {{1, 0}}, {{2, 0}}, {{3, 0}}, {{0, 1}}, {{1, 1}}, {{2, 1}}}},
    };
    // Step 6 shows the difference: a triad gives 6 % 3 = 0 in octave 6 / 3 = 2, four notes give 6
    // % 4 = 2 in octave 1.
    for (const auto& [chordNotes, expected] : cases)
    {
        SCOPED_TRACE(chordNotes);
        Phrase p(InitializePianoRunGenerator);
        // Waterfall, upwards, with as many steps as there are onsets, so the run does not stop
        // early.
        p.Set(0, 4);
        p.Set(1, 0);
        p.Set(2, 7);
        p.SetRhythm(7);
        controller_parameters bag;
        p.Run(BagWithChord(bag, chordNotes));
        EXPECT_EQ(Chordals(p.Notes()), Expect(expected));
    }
}

TEST(DyadsRun, VoicesPerOnsetFollowThePolyphony)
{
    // 40 lies above the row's maximum of 12 and has to give the same notes as 12.
    for (int poly : {2, 3, 4, 12, 40})
    {
        SCOPED_TRACE(poly);
        Phrase p(InitializeDyadsRunGenerator);
        p.Set(0, 0);
        p.Set(1, 1); // Fourth: 3 degrees above
        p.Set(2, static_cast<float>(poly));
        // Two rhythm notes share each start, yet they count as one onset: six events give three
        // groups of voices.
        p.SetRhythm(3, 256, true);
        controller_parameters bag;
        bag.SetupAsDefault();
        p.Run(&bag);
        const int voices = poly > 12 ? 12 : poly;
        ASSERT_EQ(p.Notes().CountEvents(), 3 * voices);
        // The first onset, sorted: base, its doubles and their octaves.
        std::vector<std::pair<int, int>> firstOnset;
        for (const PhraseNoteEvent& n : p.Notes().events)
        {
            EXPECT_EQ(n.flags, 0x12u);
            if (n.start == 0)
                firstOnset.push_back({n.noteValue, n.octave});
        }
        std::vector<std::pair<int, int>> expected = {{0, 0}, {3, 0}};
        // Indexed by voice - 3. Odd voices double the upper note and even ones the base, each pair
        // an octave lower: voice 3 is (3, -1), voice 4 is (0, -1) and voice 12 is (0, -5).
        const int octaves[10] = {-1, -1, -2, -2, -3, -3, -4, -4, -5, -5};
        for (int v = 3; v <= voices; v++)
            expected.push_back({v % 2 == 1 ? 3 : 0, octaves[v - 3]});
        // Sorting both sides leaves the order of the voices within an onset open.
        std::sort(firstOnset.begin(), firstOnset.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(firstOnset, expected);
    }
}

TEST(DyadsRun, DownwardsRunsIntoNegativeDegrees)
{
    // The rows keep their initial values: direction 1, interval 0 and two voices, so the base
    // falls one degree per onset.
    Phrase p(InitializeDyadsRunGenerator);
    p.SetRhythm(4, 256);
    controller_parameters bag;
    bag.SetupAsDefault();
    p.Run(&bag);
    // The base of each onset is its lower note.
    std::vector<int> base(4, 1000);
    // The start divided by 256 gives the onset, so 768 belongs to onset 3. The 1000 it starts from
    // lies above any degree expected here, so the first note replaces it.
    for (const PhraseNoteEvent& n : p.Notes().events)
        base[n.start / 256] = std::min(base[n.start / 256], static_cast<int>(n.noteValue));
    EXPECT_EQ(base, (std::vector<int>{0, -1, -2, -3}));
    // Two notes per onset, the upper one a third above.
    ASSERT_EQ(p.Notes().CountEvents(), 8);
    // Relies on the first onset's two notes coming first in the list, the lower one before the
    // upper.
    EXPECT_EQ(p.Notes().EventAt(1).noteValue - p.Notes().EventAt(0).noteValue, 2);
}

TEST(RunGenerators, RepeatableAndBoundedOnAnyRowValue)
{
    // NaN is included because every ordered comparison with it is false, so a limit written with
    // plain less-than tests would let it through.
    const float values[] = {-1e9f, 1e9f, std::numeric_limits<float>::quiet_NaN(), -1.0f, 0.0f};
    for (void (*init)(PhraseDef*) : {InitializePianoRunGenerator, InitializeDyadsRunGenerator})
    {
        for (float v : values)
        {
            Phrase p(init);
            // All rows take the bad value at once, so the limits have to hold in combination too.
            for (int row = 0; row < p.c->CountRows(); row++)
                p.Set(row, v);
            p.SetRhythm(200, 16);
            controller_parameters bag;
            bag.SetupAsDefault();
            p.Run(&bag);
            // 12 is the highest polyphony the dyads row allows, which caps the output at 2400
            // notes.
            EXPECT_LE(p.Notes().CountEvents(), 200 * 12);
        }
        // A fresh phrase, so the repeat check runs on the initial row values and not on the bad
        // ones.
        Phrase p(init);
        p.SetRhythm(16);
        p.Run();
        // Copied after the first run, so that the second run can be checked for leaving the seed
        // as it was.
        const rnd_context seed = p.c->rows.ItemAt(1).rnd;
        EXPECT_NE(seed.s0, 0u) << "the unused row is seeded";
        const std::vector<Chordal> first = Chordals(p.Notes());
        p.Run();
        // The second run starts with the first one's notes still in the list; equal results show
        // that they are replaced, not added to.
        EXPECT_EQ(Chordals(p.Notes()), first);
        EXPECT_EQ(p.c->rows.ItemAt(1).rnd.s0, seed.s0);
    }
}

} // namespace

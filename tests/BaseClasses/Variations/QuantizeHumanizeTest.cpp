// Quantize and Humanize: grids and tuplet groups, the amount, curve
// remapping and restoring, track ranges, and seeded humanizing.
#include "QuantizeHumanize.h"

#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "PitchQuantizeFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace pitch_quantize_test;

namespace
{
// Collects the starts in list order, so a comparison with a plain vector checks count, order and
// ticks at once.
std::vector<int> Starts(const PhraseInstance& instance)
{
    std::vector<int> out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
        out.push_back(instance.renderedNotes.EventAt(i).start);
    return out;
}

// The defaulted comparison lets whole phrases be compared as vectors. Pitch is left out, so a
// change of pitch alone would go unnoticed.
struct NoteState
{
    int start;
    int length;
    int velocity;
    bool operator==(const NoteState&) const = default;
};

std::vector<NoteState> States(const PhraseInstance& instance)
{
    std::vector<NoteState> out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
    {
        const PhraseNoteEvent& n = instance.renderedNotes.EventAt(i);
        out.push_back({n.start, n.length, n.velocityLevel});
    }
    return out;
}

// Gives all notes the same length of 128 ticks and the absolute pitch 60, so a test varies nothing
// but position and starts. Starts count from the instance's position, not from the start of the
// song.
std::unique_ptr<PhraseInstance> Phrase(int position, std::vector<int> starts)
{
    std::vector<NoteSpec> notes;
    for (int s : starts)
        notes.push_back({s, 128, 60, kNoteAbsolute, 60});
    return MakeInstance(position, notes);
}

// A curve of the instance's definition with one point at tick.
MIDICCCurve* AddCurvePoint(PhraseInstance* instance, int tick)
{
    // The list has to exist before AddCC is called through it. The returned curve stays in that
    // list, so a test can read its points again after a run.
    instance->def.ccCurves = new MIDICCCurveList();
    MIDICCCurve* curve = instance->def.ccCurves->AddCC(7, 255, false, -1);
    curve->AddPoint(tick, 0.5f, 1.0f, 0, false);
    return curve;
}
} // namespace

TEST(QuantizeHumanize, SetUpFillsNameFlagsCategoryAndRows)
{
    auto q = Make(InitializeQuantize);
    EXPECT_STREQ(q->name.String(), "Quantize");
    EXPECT_STREQ(q->help.String(), "Snaps the notes to the nearest division.");
    EXPECT_EQ(q->flags, 0x1u);
    EXPECT_EQ(q->category, 2);
    EXPECT_EQ(q->work, quantize_phrase_function);
    ASSERT_EQ(q->CountRows(), 3);
    const phrase_control& selection = q->rows.ItemAt(0);
    EXPECT_STREQ(selection.key.String(), "selection");
    EXPECT_EQ(selection.kind, 3);
    EXPECT_EQ(selection.value, 4.0f);
    // Grid indexes run from 0 to 13; the test of the moved starts relies on this upper end when it
    // passes 99.
    EXPECT_EQ(selection.max, 13.0f);
    EXPECT_EQ(selection.flags, 0x101000001ull);
    EXPECT_EQ(selection.user_int, 100);
    const phrase_control& amount = q->rows.ItemAt(1);
    EXPECT_STREQ(amount.label.String(), "Q Amount");
    EXPECT_STREQ(amount.low_text.String(), "NONE");
    EXPECT_STREQ(amount.high_text.String(), "FULL");
    EXPECT_EQ(amount.mid_text.Length(), 0);
    EXPECT_EQ(amount.value, 100.0f);
    EXPECT_EQ(amount.user_int, 48);
    EXPECT_EQ(amount.flags, 0x301000001ull);
    EXPECT_STREQ(q->rows.ItemAt(2).key.String(), "qccs");
    EXPECT_EQ(q->rows.ItemAt(2).kind, 2);

    auto h = Make(InitializeHumanize);
    EXPECT_STREQ(h->name.String(), "Humanize");
    EXPECT_EQ(h->flags, 0x20000u);
    EXPECT_EQ(h->category, 2);
    EXPECT_EQ(h->work, humanize_phrase_function);
    ASSERT_EQ(h->CountRows(), 3);
    const char* keys[] = {"amount", "len", "velo"};
    const char* highs[] = {"±1/32", "100%", "100%"};
    for (int i = 0; i < 3; i++)
    {
        const phrase_control& row = h->rows.ItemAt(i);
        EXPECT_STREQ(row.key.String(), keys[i]);
        EXPECT_STREQ(row.high_text.String(), highs[i]);
        EXPECT_STREQ(row.low_text.String(), "0");
        EXPECT_STREQ(row.format.String(), "%.0f %%");
        EXPECT_EQ(row.value, 0.0f);
        EXPECT_EQ(row.user_int, 48);
        EXPECT_EQ(row.flags, 0x301000001ull);
    }
}

TEST(QuantizeHumanize, QuantizeMovesStartsTowardTheGrid)
{
    const float nan = std::nanf("");
    struct Case
    {
        float selection;
        float amount;
        int position;
        int start;
        int expected;
    };
    // Index 2 is a grid of 64 ticks: 100 lies past the middle 96 between 64 and 128, so it goes to
    // 128, and at 50 percent it covers 14 of those 28 ticks. Index 6 has divisions of 170 ticks in
    // groups of 512: 600 is 88 into its group, more than half of 170, so it goes to 512 + 170 =
    // 682, while 597 is exactly 85 in and falls back.
    const Case cases[] = {
        {2, 100, 0, 100, 128},   // 1/16
        {2, 100, 0, 95, 64},     //
        {2, 100, 0, 96, 128},    // an exact half goes up
        {2, 50, 0, 100, 114},    // halfway, truncated
        {2, 0, 0, 100, 100},     //
        {6, 100, 0, 600, 682},   // triplets from the group at 512
        {6, 100, 0, 597, 512},   // a half division goes back
        {6, 100, 512, 88, 170},  // the group counts in song ticks
        {6, 100, 597, 0, 0},     // pulled before the instance: clamped
        {13, 100, 0, 200, 219},  // septuplets 7:6
        {99, 100, 0, 200, 219},  // clamped to the last division
        {-5, 100, 0, 200, 256},  // clamped to 1/4
        {nan, 100, 0, 200, 256}, //
        {4, nan, 0, 200, 200},   //
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(std::to_string(k.selection) + " " + std::to_string(k.start));
        auto c = Make(InitializeQuantize);
        c->SetValue(0, k.selection);
        c->SetValue(1, k.amount);
        // A run moves the notes in place, so each case gets a phrase of its own.
        auto instance = Phrase(k.position, {k.start});
        RunOn(c.get(), instance.get());
        EXPECT_EQ(Starts(*instance), (std::vector<int>{k.expected}));
    }
}

TEST(QuantizeHumanize, CurvesFollowTheRecordedStartsAndComeBackWhenOff)
{
    auto c = Make(InitializeQuantize);
    c->SetValue(0, 6.0f); // triplets
    c->SetValue(2, 1.0f);
    // Song ticks 597 and 897 go to -85 (recorded unclamped) and 255.
    auto instance = Phrase(597, {0, 300});
    MIDICCCurve* curve = AddCurvePoint(instance.get(), 150);
    RunOn(c.get(), instance.get());
    EXPECT_EQ(Starts(*instance), (std::vector<int>{0, 255}));
    ASSERT_EQ(curve->CountPoints(), 1);
    // Tick 150 is halfway between the old starts 0 and 300, so the point lands halfway between the
    // recorded -85 and 255: -85 + 340 / 2 = 85. With the clamped start 0 in place of -85 it would
    // land near 127.
    EXPECT_EQ(curve->PointAt(0).time, -85 + 170);

    // The second run has the curve row off, while the notes stay where the first run left them.
    // The point must return to the tick it had before the first run.
    c->SetValue(2, 0.0f);
    RunOn(c.get(), instance.get());
    EXPECT_EQ(curve->PointAt(0).time, 150);

    // An empty list still restores.
    c->SetValue(2, 1.0f);
    auto empty = Phrase(0, {});
    MIDICCCurve* kept = AddCurvePoint(empty.get(), 300);
    RunOn(c.get(), empty.get());
    EXPECT_EQ(kept->PointAt(0).time, 300);
}

TEST(QuantizeHumanize, QuantizeOnRangeReadsAmountPerNote)
{
    auto c = Make(InitializeQuantize);
    c->SetValue(0, 2.0f);
    // The amount drops from 100 to 0 between ticks 1023 and 1024, so the first two phrases get
    // opposite results.
    SetEnvelope(c.get(), 1, {{0, 100.0f}, {1023, 100.0f}, {1024, 0.0f}, {8192, 0.0f}});
    auto first = Phrase(0, {100, 900});
    auto second = Phrase(1024, {76});
    auto empty = Phrase(2048, {});
    auto after = Phrase(4096, {100});
    RunRange(c.get(), {first.get(), second.get(), empty.get(), after.get()}, 0, 4096);
    EXPECT_EQ(Starts(*first), (std::vector<int>{128, 896}));
    // Start 76 in the phrase at 1024 is tick 1100 of the range, where the amount is 0. Read at
    // tick 76, the amount would be 100 and pull the note to 64.
    EXPECT_EQ(Starts(*second), (std::vector<int>{76}));
    EXPECT_EQ(Starts(*after), (std::vector<int>{100}));
}

TEST(QuantizeHumanize, HumanizeRepeatsFromOneSeedAndNeverAdvancesIt)
{
    auto h = Make(InitializeHumanize);
    std::vector<int> starts;
    for (int i = 0; i < 16; i++)
        starts.push_back(i * 256);
    auto untouched = Phrase(0, starts);
    const auto original = States(*untouched);
    RunOn(h.get(), untouched.get());
    EXPECT_EQ(States(*untouched), original);

    for (int n = 0; n < 3; n++)
        h->SetValue(n, 100.0f);
    auto first = Phrase(0, starts);
    RunOn(h.get(), first.get());
    // Copied by value after the first run, so a later change to the state kept in the row shows up
    // against it.
    const rnd_context seed = h->rows.ItemAt(0).rnd;
    EXPECT_NE(seed.s0, 0u);
    auto second = Phrase(0, starts);
    RunOn(h.get(), second.get());
    EXPECT_EQ(States(*first), States(*second));
    // Two runs that did nothing would also be equal, so the result must differ from the input too.
    EXPECT_NE(States(*first), original);
    EXPECT_EQ(h->rows.ItemAt(0).rnd.s0, seed.s0);
    EXPECT_EQ(h->rows.ItemAt(0).rnd.s1, seed.s1);

    // A renewed seed gives other offsets.
    h->rows.ItemAt(0).rnd = rnd_context{seed.s0 ^ 0x5555, seed.s1 + 77};
    auto third = Phrase(0, starts);
    RunOn(h.get(), third.get());
    EXPECT_NE(States(*third), States(*first));
}

TEST(QuantizeHumanize, HostileRowValuesStayInBounds)
{
    for (auto init : {InitializeQuantize, InitializeHumanize})
    {
        for (float v : HostileValues())
        {
            for (bool envelope : {false, true})
            {
                auto c = Make(init);
                for (int n = 0; n < c->CountRows(); n++)
                {
                    if (envelope)
                        SetEnvelope(c.get(), n, {{0, v}, {512, v}});
                    else
                        c->SetValue(n, v);
                }
                auto single = Phrase(0, {100});
                // Position 1024 plus start 2147483000 is 2147484024, past the largest 32-bit int
                // 2147483647, so song ticks summed in 32 bits would wrap.
                auto many = Phrase(1024, {0, 1, 1000, 2147483000});
                auto empty = Phrase(2048, {});
                AddCurvePoint(many.get(), 50);
                RunOn(c.get(), single.get());
                RunOn(c.get(), many.get());
                RunOn(c.get(), empty.get());
                // The range run gets the notes as the single runs left them. Its end, 2^30, lies
                // far beyond all three positions.
                RunRange(c.get(), {single.get(), many.get(), empty.get()}, 0, 1 << 30);
                for (int s : Starts(*many))
                    EXPECT_GE(s, 0) << c->name.String() << " " << v;
                EXPECT_EQ(single->renderedNotes.CountEvents(), 1);
                EXPECT_EQ(empty->renderedNotes.CountEvents(), 0);
            }
        }
    }
}

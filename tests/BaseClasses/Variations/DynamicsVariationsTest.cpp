// "Velocity", "Velocity Range" and "Accents 4ths/8ths/16ths": their rows,
// what they write on a phrase and on a track range, the note classes of
// the velocity range (checked against an independent reference for three
// seeds), and row values no slider holds.
#include "DynamicsVariations.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "TestSupport.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The seeded comparison runs this script through RunPython and depends on both its argument order
// and its output layout.
constexpr const char* kReference = "BaseClasses/Variations/data/velocity_range_ref.py";

std::unique_ptr<PhraseController> Make(void (*init)(PhraseController*))
{
    auto c = std::make_unique<PhraseController>();
    init(c.get());
    return c;
}

// A phrase at position whose working notes start at the given ticks with
// one velocity level.
std::unique_ptr<PhraseInstance> Phrase(const std::vector<int>& starts, signed char level,
                                       int position = 0)
{
    // Starts are relative to position, so a note at start s lies at song tick position + s. The
    // notes go straight into the working list, which is the one work changes.
    auto inst = std::make_unique<PhraseInstance>(nullptr);
    inst->SetPosition(position);
    inst->renderedNotes.MakeEmpty(4096);
    for (int s : starts)
        inst->renderedNotes.AddEvent(PhraseNoteEvent(s, 16, 60, level));
    return inst;
}

// The result follows list order, which is the order the starts were passed in. The bar cases rely
// on this: they give 1000 before 64 and compare entry by entry.
std::vector<int> Levels(const PhraseInstance& inst)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& n : inst.renderedNotes.events)
        out.push_back(n.velocityLevel);
    return out;
}

// The bag carries the signature and its start tick. Many cases leave it null, so work has to cope
// without one.
void Apply(PhraseController* c, PhraseInstance* inst, controller_parameters* bag = nullptr)
{
    c->work(c, inst, bag);
}

TEST(DynamicsVariations, SetUpAsCatalogued)
{
    struct Entry
    {
        void (*init)(PhraseController*);
        const char* name;
        int rows;
        std::vector<std::string> keys;
    };
    const Entry entries[] = {
        {InitVelocitySetter, "Velocity", 1, {"velo"}},
        {InitVelocityRangeController,
         "Velocity Range",
         10,
         {"downvelo", "downrnd", "onvelo", "onrnd", "offvelo", "offrnd", "eighthvelo", "eighthrnd",
          "sixteenthvelo", "sixteenthrnd"}},
        {InitDrumAccentsController,
         "Accents 4ths/8ths/16ths",
         3,
         {"accent1p4", "accent1p8", "accent1p16"}},
    };
    for (const Entry& e : entries)
    {
        SCOPED_TRACE(e.name);
        auto c = Make(e.init);
        EXPECT_TRUE(c->name == e.name);
        EXPECT_EQ(c->flags, 0x400001u);
        EXPECT_EQ(c->category, 3);
        EXPECT_GT(c->help.Length(), 0);
        ASSERT_EQ(c->CountRows(), e.rows);
        for (int i = 0; i < e.rows; i++)
        {
            const phrase_control& r = c->rows.ItemAt(i);
            EXPECT_TRUE(r.key == e.keys[i].c_str());
            EXPECT_EQ(r.flags, 0x1f09000001ull);
            EXPECT_EQ(r.user_int, 48);
        }
    }
    auto range = Make(InitVelocityRangeController);
    // Rows come in pairs, a minimum on the even row and a random span on the odd one, for
    // downbeat, on-beat, off-beat, eighth and sixteenth in that order. The downbeat pair 100 and
    // 27 reaches at most 127, the top of the scale.
    const float defaults[10] = {100, 27, 80, 30, 60, 30, 50, 30, 50, 30};
    for (int i = 0; i < 10; i++)
    {
        EXPECT_EQ(range->rows.ItemAt(i).value, defaults[i]);
        EXPECT_TRUE(range->rows.ItemAt(i).low_text == (i % 2 == 0 ? "0" : "+0"));
    }
    EXPECT_TRUE(range->rows.ItemAt(8).tooltip ==
                "Minimum velocity value from 0 to 127 for 16th notes.\n");
    auto accents = Make(InitDrumAccentsController);
    EXPECT_EQ(accents->rows.ItemAt(0).kind, 21);
    EXPECT_EQ(accents->rows.ItemAt(2).kind, 0);
    EXPECT_EQ(accents->rows.ItemAt(0).min, -100.0f);
}

TEST(VelocitySetter, LevelOnAPhraseFactorOnARange)
{
    auto c = Make(InitVelocitySetter);
    c->rows.ItemAt(0).value = 200.0f;
    auto inst = Phrase({0, 256}, -1);
    // The phrase form must put this back to 1 when it writes the level, or the old factor of 0.3
    // would remain beside the new velocity.
    inst->renderedNotes.EventAt(0).expression = 0.3f;
    Apply(c.get(), inst.get());
    // 200 is past the top of the scale and is clamped to 127.
    EXPECT_EQ(Levels(*inst), (std::vector<int>{127, 127}));
    EXPECT_EQ(inst->renderedNotes.EventAt(0).expression, 1.0f);

    // On a track range: the factor, the level staying; a phrase after the
    // range is not touched.
    c->rows.ItemAt(0).value = 63.5f;
    auto a = Phrase({0}, -2, 0);
    auto b = Phrase({0}, -2, 4096);
    b->renderedNotes.EventAt(0).expression = 0.25f;
    TList<PhraseInstance*> phrases;
    phrases.AddItem(a.get());
    phrases.AddItem(b.get());
    track_range range{&phrases, nullptr, 0, 2048};
    // This flag tells work that its instance argument is really a track_range. It has to be set
    // before the call, since the pointer type alone no longer shows the difference.
    c->flags |= PCF_TRACK_CALL;
    Apply(c.get(), AsInstanceArgument(&range));
    EXPECT_EQ(a->renderedNotes.EventAt(0).velocityLevel, -2);
    // 63.5 / 127 = 0.5.
    EXPECT_FLOAT_EQ(a->renderedNotes.EventAt(0).expression, 0.5f);
    EXPECT_EQ(b->renderedNotes.EventAt(0).expression, 0.25f);
    c->rows.ItemAt(0).value = 1000.0f;
    Apply(c.get(), AsInstanceArgument(&range));
    // 1000 / 127 is well above 1, so the factor is clamped.
    EXPECT_EQ(a->renderedNotes.EventAt(0).expression, 1.0f);
}

// Constant velocities per class: downbeat 10, on-beat 20, off-beat 30,
// eighth 40, sixteenth 50.
std::unique_ptr<PhraseController> ClassMarker()
{
    auto c = Make(InitVelocityRangeController);
    // A random span of 0 makes each pair a constant, so the written level names the class. For k =
    // 2, row 4 gets 30 and row 5 gets 0, which marks off-beats.
    for (int k = 0; k < 5; k++)
    {
        c->rows.ItemAt(2 * k).value = static_cast<float>(10 * (k + 1));
        c->rows.ItemAt(2 * k + 1).value = 0.0f;
    }
    return c;
}

TEST(VelocityRange, ClassesByPlaceInTheBar)
{
    struct Case
    {
        Signature signature;
        std::vector<int> ticks;
        std::vector<int> classes;
    };
    // A quarter note is 256 ticks. In 4/4 the bar is 1024 long and 1000, 24 ticks early, already
    // counts as the next downbeat; 740 does the same before 768 in 3/4. Tick 512 is an on-beat in
    // 4/4 but an off-beat in 3/4, and 100 counts as the eighth at 128.
    const Case cases[] = {
        {Signature(4, 4), {0, 1000, 1024, 512, 256, 128, 64}, {10, 10, 10, 20, 30, 40, 50}},
        {Signature(3, 4), {0, 512, 740, 768}, {10, 30, 10, 10}},
        // An invalid denominator keeps the origin as the bar start: from 224
        // on every note not on an eighth or sixteenth is a downbeat.
        {Signature(3, 3), {0, 100, 230, 2048}, {10, 40, 10, 10}},
        {Signature(0, 4), {0, 100, 230}, {10, 40, 10}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(static_cast<int>(k.signature.numerator));
        auto c = ClassMarker();
        auto inst = Phrase(k.ticks, -1);
        controller_parameters bag;
        bag.signature = k.signature;
        Apply(c.get(), inst.get(), &bag);
        EXPECT_EQ(Levels(*inst), k.classes);
    }
}

TEST(VelocityRange, RepeatsFromItsSeed)
{
    auto c = Make(InitVelocityRangeController);
    // Row 0 holds the random state for the controller; the other rows' states are left alone here
    // and in the reference comparison.
    c->rows.ItemAt(0).rnd = rnd_context{0x1234, 0x5678};
    std::vector<int> ticks;
    for (int t = 0; t < 4096; t += 64)
        ticks.push_back(t);
    auto first = Phrase(ticks, -1);
    auto second = Phrase(ticks, -1);
    Apply(c.get(), first.get());
    Apply(c.get(), second.get());
    EXPECT_EQ(Levels(*first), Levels(*second));
    // The stored state is the same after two runs, so work draws from a copy. If it advanced the
    // state in the row, the second phrase would get different velocities.
    EXPECT_EQ(c->rows.ItemAt(0).rnd.s0, 0x1234u);
}

TEST(VelocityRange, MatchesTheReferenceForThreeSeeds)
{
    struct Setting
    {
        Signature signature;
        int origin;
    };
    // Each setting goes with the seed pair of the same index; they are not crossed. The first note
    // falls at song tick 20, so the origins 100 and 50 also cover notes before the signature
    // start.
    const Setting settings[] = {{Signature(4, 4), 0}, {Signature(7, 8), 100}, {Signature(5, 3), 50}};
    const uint64_t seeds[3][2] = {{1, 2}, {0x9E3779B97F4A7C15ull, 0x1234567}, {77, 0xABCDEF}};
    std::vector<int> ticks;
    // 37 shares no factor with the 64-tick grid, so the 83 notes drift across it and land at
    // varied distances from the beats.
    for (int t = -40; t < 3000; t += 37)
        ticks.push_back(t);
    for (int s = 0; s < 3; s++)
    {
        const Setting& setting = settings[s];
        auto c = Make(InitVelocityRangeController);
        c->rows.ItemAt(0).rnd = rnd_context{seeds[s][0], seeds[s][1]};
        // A fractional span for on-beats makes any difference in rounding between the two
        // implementations visible.
        c->rows.ItemAt(3).value = 47.5f;
        // Ticks relative to a phrase at 20, so song ticks are tick + 20.
        std::vector<int> starts;
        for (int t : ticks)
            starts.push_back(t + 40);
        auto inst = Phrase(starts, -1, 20);
        controller_parameters bag;
        bag.signature = setting.signature;
        bag.signature_start = setting.origin;
        Apply(c.get(), inst.get(), &bag);

        // The arguments are positional: two seed words, numerator, denominator, signature start,
        // the ten row values, then one song tick per note. A change of order or row count here
        // needs the same change in the script.
        std::vector<std::string> args = {std::to_string(seeds[s][0]), std::to_string(seeds[s][1]),
                                         std::to_string(setting.signature.numerator),
                                         std::to_string(setting.signature.denominator),
                                         std::to_string(setting.origin)};
        for (int i = 0; i < 10; i++)
        {
            std::ostringstream v;
            // Nine significant digits are enough to restore any float exactly, so the script
            // computes from the same row values.
            v.precision(9);
            v << c->rows.ItemAt(i).value;
            args.push_back(v.str());
        }
        // The script takes song ticks, so the phrase position 20 is added; start 0 is passed as
        // 20. This number must stay equal to the position given to Phrase.
        for (int t : starts)
            args.push_back(std::to_string(t + 20));
        const auto expected = cantivo_test::RunPython(kReference, args);
        ASSERT_EQ(expected.exitCode, 0) << expected.output;
        std::string ours;
        for (int level : Levels(*inst))
            ours += std::to_string(level) + "\n";
        // The script prints one level per line and then text beginning with "state", which is cut
        // off here. If that word is absent, find returns npos and the whole output is compared.
        EXPECT_EQ(ours, expected.output.substr(0, expected.output.find("state")));
    }
}

TEST(DrumAccents, ShiftsByPlaceInTheBeat)
{
    auto c = Make(InitDrumAccentsController);
    c->rows.ItemAt(0).value = 20.0f;
    auto inst = Phrase({0, 128, 64}, 80);
    Apply(c.get(), inst.get());
    // The first row adds its value on quarters and subtracts it on eighths: 80 + 20 = 100 at tick
    // 0 and 80 - 20 = 60 at 128. The sixteenth at 64 stays at 80.
    EXPECT_EQ(Levels(*inst), (std::vector<int>{100, 60, 80}));
    // The second row moves eighths up and the rest down; clamped at 0..127.
    c->rows.ItemAt(0).value = 0.0f;
    c->rows.ItemAt(1).value = 100.0f;
    auto more = Phrase({0, 128, 64}, 80);
    Apply(c.get(), more.get());
    // At 128, 80 + 100 = 180 is clamped to 127; at 64, 80 - 100 = -20 is clamped to 0. The quarter
    // at tick 0 is not moved by this row.
    EXPECT_EQ(Levels(*more), (std::vector<int>{80, 127, 0}));
}

TEST(DynamicsVariations, BoundedOnAnyRowValue)
{
    const float values[] = {std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), -1e9f, 1e9f};
    for (void (*init)(PhraseController*) :
         {InitVelocitySetter, InitVelocityRangeController, InitDrumAccentsController})
    {
        for (float v : values)
        {
            auto c = Make(init);
            for (int i = 0; i < c->CountRows(); i++)
                c->rows.ItemAt(i).value = v;
            for (const std::vector<int>& starts : {std::vector<int>{}, std::vector<int>{0, 96, 1000}})
            {
                // The starting level of -3 would fail the check below, so each controller must
                // have replaced it with a level of its own.
                auto inst = Phrase(starts, -3);
                Apply(c.get(), inst.get());
                for (const PhraseNoteEvent& n : inst->renderedNotes.events)
                {
                    EXPECT_GE(n.velocityLevel, 0);
                    // A NaN fails both comparisons, so these two lines also catch a NaN row value
                    // carried through to the factor.
                    EXPECT_GE(n.expression, 0.0f);
                    EXPECT_LE(n.expression, 1.0f);
                }
            }
        }
    }
}

} // namespace

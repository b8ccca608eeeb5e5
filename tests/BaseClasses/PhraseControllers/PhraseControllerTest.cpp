/*
 * Checks how a PhraseController stores its parameters in rows, runs its work function and renews
 * its random seeds. A row yields either a constant or the value of its envelope at a tick, and the
 * row tests pin which index errors are clamped and which are rejected. The apply tests install a
 * work function that records its calls in a shared vector, which they clear before counting. The
 * randomize tests fix the global generator through a scoped guard, so that draws can be compared
 * between controllers.
 */
#include "PhraseController.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"
#include "rnd_context.h"

namespace
{

// A controller with rows keyed as given, each constant with value 0.
PhraseController WithRows(std::initializer_list<const char*> keys)
{
    PhraseController c;
    for (const char* key : keys)
    {
        // Index -1 appends, so the order of the keys becomes the row index the tests use.
        phrase_control* row = c.rows.AddItemDirect(-1);
        row->key = key;
        // Makes FindValue return the row's value; without this flag it would read the envelope,
        // which is still empty.
        row->flags = ROW_CONSTANT;
    }
    return c;
}

// Calls of the recording work function: controller, second argument.
std::vector<std::pair<PhraseController*, PhraseInstance*>> g_calls;

// Leaves the parameters unread, which is why the tests can pass nullptr for them to Apply2.
void RecordingWork(PhraseController* c, PhraseInstance* instance, controller_parameters*)
{
    g_calls.emplace_back(c, instance);
}

// Sets the global generator for the test and restores it afterwards.
class GlobalSeed
{
public:
    explicit GlobalSeed(rnd_context seed)
    {
        // Saving has to come before seeding, or the destructor would put the test's own seed back.
        rnd_getseed_global(&m_saved);
        rnd_setseed_global(&seed);
    }
    // Being a destructor, it also restores the generator when a failed ASSERT leaves the test
    // early.
    ~GlobalSeed() { rnd_setseed_global(&m_saved); }

private:
    rnd_context m_saved{0, 0};
};

} // namespace

TEST(PhraseControllerRows, IndexesClampAndKeysMatchExactly)
{
    PhraseController c = WithRows({"steps", "division", "mode"});
    EXPECT_EQ(c.FindParameter("steps"), 0);
    EXPECT_EQ(c.FindParameter("mode"), 2);
    EXPECT_EQ(c.FindParameter("Steps"), -1);
    EXPECT_EQ(c.FindParameter(""), -1);

    // Indexes outside the three rows go to the nearest one: 7 and 99 reach row 2, and -3 and -1
    // reach row 0.
    c.SetValue(7, 5.0f);
    EXPECT_EQ(c.rows.ItemAt(2).value, 5.0f);
    c.SetValue(-3, 4.0f);
    EXPECT_EQ(c.GetValue(-1), 4.0f);
    c.SetValue2(99, 2.5f);
    c.SetValue3(-1, 3.5f);
    EXPECT_EQ(c.GetValue2(2), 2.5f);
    EXPECT_EQ(c.GetValue3(0), 3.5f);

    c.SetValue("division", 9.0f);
    c.SetValue2("division", 10.0f);
    c.SetValue("Division", 11.0f); // no such key: nothing changes
    EXPECT_EQ(c.GetValue(1), 9.0f);
    EXPECT_EQ(c.GetValue2(1), 10.0f);

    // value2 and value3 follow value.
    float* p = c.GetValuePtr(1);
    ASSERT_NE(p, nullptr);
    // Reads value2 by stepping one float past value, so the fields must stay adjacent and in this
    // order in the row.
    EXPECT_EQ(p[1], 10.0f);
}

// With no rows there is nothing to clamp an index to, so getters give 0, pointers are null and
// adding a point reports -1.
TEST(PhraseControllerRows, ControllerWithoutRowsAnswersZeroAndChangesNothing)
{
    PhraseController c;
    c.SetValue(0, 1.0f);
    c.SetValue("x", 1.0f);
    EXPECT_EQ(c.GetValue(0), 0.0f);
    EXPECT_EQ(c.GetValue3(5), 0.0f);
    EXPECT_EQ(c.GetValuePtr(0), nullptr);
    EXPECT_EQ(c.AddControlPoint(0, 0, 1.0f), -1);
    EXPECT_EQ(c.CountEnvelopePoints(0), 0);
    EXPECT_EQ(c.EnvelopeValueAt(0, 0), nullptr);
    // Starts as true so that a stray write of false would be noticed.
    bool flag = true;
    EXPECT_EQ(c.FindValue(0, 0, &flag), 0.0f);
    EXPECT_TRUE(flag);
}

TEST(PhraseControllerRows, FindValueReadsConstantOrEnvelope)
{
    PhraseController c = WithRows({"a", "b"});
    c.SetValue(0, 7.0f);
    phrase_control& b = c.rows.ItemAt(1);
    // Dropping ROW_CONSTANT makes this row read its envelope. The 99 stored as its value lies
    // outside the curve's points of 0 and 1, so it would stand out if it were returned.
    b.flags = 0;
    b.value = 99.0f;
    b.envelope.AddPoint(0, 0.0f, 1.0f, 0, false);
    b.envelope.AddPoint(100, 1.0f, 1.0f, 0, false);

    bool enveloped = true;
    EXPECT_EQ(c.FindValue(0, 50, &enveloped), 7.0f);
    EXPECT_FALSE(enveloped);
    // Compares with the curve's own answer, so the test doesn't depend on how the curve
    // interpolates between its points.
    EXPECT_FLOAT_EQ(c.FindValue(1, 50, &enveloped), b.envelope.GetValue(50));
    EXPECT_TRUE(enveloped);
    // The flag pointer is optional; null is accepted.
    EXPECT_NE(c.FindValue(1, 50, nullptr), 99.0f);

    // Out of range: 0 and the flag untouched.
    for (int n : {-1, 2})
    {
        // Unlike the getters, FindValue rejects a bad index instead of clamping it, and a caller
        // that reuses the flag sees its old content.
        bool untouched = false;
        EXPECT_EQ(c.FindValue(n, 50, &untouched), 0.0f) << n;
        EXPECT_FALSE(untouched) << n;
    }
}

TEST(PhraseControllerRows, EnableEnvelopeSwitchesAndSeedsOnePoint)
{
    phrase_control row;
    row.flags = ROW_CONSTANT;
    row.value = 64.0f;
    // The row has no points yet, so one is created at the given tick 0 with the constant value 64.
    // An envelope without points would otherwise lose the current setting.
    row.EnableEnvelope(true, 0);
    EXPECT_EQ(row.flags & ROW_CONSTANT, 0u);
    ASSERT_EQ(row.CountEnvelopePoints(), 1);
    EXPECT_EQ(row.EnvelopeValueAt(0)->time, 0);
    EXPECT_EQ(row.EnvelopeValueAt(0)->value, 64.0f);
    // The row's ROW_CONSTANT and the curve's kConstant are switched together, so both are checked
    // after each change.
    EXPECT_EQ(row.envelope.StateFlags() & MIDICCCurve::kConstant, 0);

    // Already an envelope: nothing happens.
    row.EnableEnvelope(true, 0);
    EXPECT_EQ(row.CountEnvelopePoints(), 1);

    // Off keeps the points and marks the envelope disabled.
    row.EnableEnvelope(false, 0);
    EXPECT_NE(row.flags & ROW_CONSTANT, 0u);
    EXPECT_EQ(row.CountEnvelopePoints(), 1);
    EXPECT_NE(row.envelope.StateFlags() & MIDICCCurve::kConstant, 0);

    // On again with points present adds none.
    row.envelope.AddPoint(500, 3.0f, 1.0f, 0, false);
    // Changed from 64 so that a point newly seeded from the value would be visible as 1.
    row.value = 1.0f;
    row.EnableEnvelope(true, 0);
    EXPECT_EQ(row.CountEnvelopePoints(), 2);
    EXPECT_EQ(row.EnvelopeValueAt(0)->value, 64.0f);

    PhraseController c = WithRows({"x"});
    c.rows.ItemAt(0) = row;
    c.rows.ItemAt(0).EnableEnvelope(false, 0);
    // The copied row still has its two points, yet the constant 12 must be returned while the
    // envelope is off.
    c.SetValue(0, 12.0f);
    EXPECT_EQ(c.FindValue(0, 500, nullptr), 12.0f);
}

TEST(PhraseControllerRows, EnvelopePointAccessClamps)
{
    PhraseController c = WithRows({"x", "y"});
    // The return value is the index the point ends up at. Tick 200 is first in an empty envelope,
    // tick 100 is then sorted in before it and also gets 0, and tick 300 goes to the end as 2.
    EXPECT_EQ(c.AddControlPoint(0, 200, 2.0f), 0);
    EXPECT_EQ(c.AddControlPoint(0, 100, 1.0f), 0); // in time order
    EXPECT_EQ(c.AddControlPoint(0, 300, 3.0f), 2);
    EXPECT_EQ(c.CountEnvelopePoints(0), 3);
    // Point indexes are clamped like row indexes: -5 gives the first point and 99 the last. Only
    // an envelope without points gives null.
    EXPECT_EQ(c.EnvelopeValueAt(0, -5)->time, 100);
    EXPECT_EQ(c.EnvelopeValueAt(0, 99)->time, 300);
    EXPECT_EQ(c.EnvelopeValueAt(1, 0), nullptr);

    int tick = -1;
    float v = -1.0f;
    EXPECT_EQ(c.ControlPointAt(0, 1, &tick, &v), 0);
    EXPECT_EQ(tick, 200);
    EXPECT_EQ(v, 2.0f);
    // ControlPointAt doesn't clamp. It returns -1 for index 3 of three points and sets both
    // outputs to 0, so callers must check the result before using them.
    EXPECT_EQ(c.ControlPointAt(0, 3, &tick, &v), -1);
    EXPECT_EQ(tick, 0);
    EXPECT_EQ(v, 0.0f);

    // Appended as last without sorting.
    EXPECT_EQ(c.AddControlPointAsLast(1, 50, 0.5f, 0), 0);
    // Tick 10 stays behind tick 50, so a caller that appends this way has to supply the points in
    // time order itself.
    EXPECT_EQ(c.AddControlPointAsLast(1, 10, 0.25f, 0), 1);
    EXPECT_EQ(c.EnvelopeValueAt(1, 1)->time, 10);
    EXPECT_EQ(c.EnvelopeValueAt(1, 1)->shape, 0.0f);

    // Past the last row: nothing; a negative index clears row 0.
    c.ClearControlPoints(2);
    // Index 2 is past the last row and isn't pulled back to row 1, so clearing clamps at the low
    // end only.
    EXPECT_EQ(c.CountEnvelopePoints(1), 2);
    c.ClearControlPoints(-1);
    EXPECT_EQ(c.CountEnvelopePoints(0), 0);
}

TEST(PhraseControllerRows, EnvelopeTimeEditsReachTheRowsCurve)
{
    PhraseController c = WithRows({"x"});
    c.AddControlPoint(0, 0, 0.0f);
    c.AddControlPoint(0, 256, 1.0f);
    // Inserts 64 ticks at tick 100 of row 0, which moves the later point from 256 to 320. Removing
    // the same span brings it back to 256.
    c.AddTime(0, 100, 64);
    EXPECT_EQ(c.EnvelopeValueAt(0, 1)->time, 320);
    c.RemoveTime(0, 100, 64);
    EXPECT_EQ(c.EnvelopeValueAt(0, 1)->time, 256);
}

TEST(PhraseControllerRows, CopiedRowKeepsSeedCallbackAndLinksButOwnsItsEnvelope)
{
    int calls = 0;
    phrase_control row;
    row.key = "steps";
    row.rnd = {0x1111, 0x2222};
    row.widget = &calls;
    row.widget2 = &row;
    // Captures the counter by reference, so a call through the copied callback counts in the same
    // variable.
    row.on_change = [&calls](PhraseController*, int) { calls++; };
    row.envelope.AddPoint(0, 1.0f, 1.0f, 0, false);
    row.ui = AsCheckbox("Label:", -2.0f, "tip");

    phrase_control copy(row);
    EXPECT_EQ(copy.rnd.s0, 0x1111u);
    EXPECT_EQ(copy.rnd.s1, 0x2222u);
    // The widget links are plain pointers: the copy refers to the same objects, in contrast to the
    // envelope, which is duplicated.
    EXPECT_EQ(copy.widget, &calls);
    EXPECT_EQ(copy.widget2, &row);
    EXPECT_EQ(copy.ui.label, "Label:");
    ASSERT_TRUE(copy.on_change);
    copy.on_change(nullptr, 0);
    EXPECT_EQ(calls, 1);

    copy.envelope.AddPoint(100, 0.5f, 1.0f, 0, false);
    EXPECT_EQ(row.CountEnvelopePoints(), 1);
    EXPECT_EQ(copy.CountEnvelopePoints(), 2);

    phrase_control assigned;
    // Assignment to an existing row is checked separately from the copy constructor used above.
    assigned = copy;
    EXPECT_EQ(assigned.key, "steps");
    EXPECT_EQ(assigned.CountEnvelopePoints(), 2);
}

TEST(PhraseControllerTest, FreshControllerHasTheDefaults)
{
    PhraseController c;
    EXPECT_EQ(c.CountRows(), 0);
    EXPECT_GE(c.rows.Capacity(), 16);
    EXPECT_EQ(c.color, 0xffddddddu);
    EXPECT_EQ(c.repeat_sequence, 33u);
    EXPECT_EQ(c.work, nullptr);
    EXPECT_FALSE(c.rhythm || c.subphrase_defs || c.subphrase_instances || c.percussion ||
                 c.source_def || c.melody || c.markov || c.super_rhythm);
    // True if either word is non-zero. A new controller already has a rhythm seed, while a new
    // row's seed is 0, which SetControllerSeedValue treats as unset.
    EXPECT_NE(c.rhythm_rnd.s0 | c.rhythm_rnd.s1, 0u);
    for (int32_t state : c.last_list_state)
        EXPECT_EQ(state, -1);
    phrase_control row;
    EXPECT_EQ(row.user_int, 100);
    EXPECT_EQ(row.max, 1.0f);
    EXPECT_EQ(row.rnd.s0, 0u);
    EXPECT_EQ(row.envelope.Controller(), 253);
}

TEST(PhraseControllerTest, CopyIsDeepAndIndependent)
{
    PhraseController c = WithRows({"a"});
    c.name = "Gen";
    c.flags = PCF_CHORD_DEPENDENT | PCF_MUTED;
    c.work = RecordingWork;
    c.rhythm = std::make_unique<PhraseNoteList>(512);
    c.percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    // Handed to the list and not deleted by the test, which keeps the pointer just to compare it
    // with the copy.
    auto* drum = new PercussionTrackInfo();
    drum->note = 36;
    drum->seed_locked = true;
    drum->controller->name = "Euclid";
    c.percussion->AddItem(drum);

    PhraseController copy(c);
    EXPECT_EQ(copy.name, "Gen");
    EXPECT_EQ(copy.flags, c.flags);
    EXPECT_EQ(copy.work, RecordingWork);
    ASSERT_TRUE(copy.rhythm);
    EXPECT_NE(copy.rhythm.get(), c.rhythm.get());
    EXPECT_EQ(copy.rhythm->phraseLength, 512);
    ASSERT_TRUE(copy.percussion);
    ASSERT_EQ(copy.percussion->CountItems(), 1);
    PercussionTrackInfo* copied = copy.percussion->ItemAt(0);
    EXPECT_NE(copied, drum);
    EXPECT_EQ(copied->note, 36);
    EXPECT_TRUE(copied->seed_locked);
    // The copy must reach down to the percussion row's own controller; sharing it would let edits
    // in one copy show up in the other.
    EXPECT_NE(copied->controller.get(), drum->controller.get());
    EXPECT_EQ(copied->controller->name, "Euclid");
    EXPECT_FALSE(copy.subphrase_defs || copy.subphrase_instances);

    // Sub-phrase lists come as a pair of independent copies.
    PhraseController container;
    container.subphrase_defs = std::make_unique<TObjectList<PhraseDef*>>();
    container.subphrase_instances = std::make_unique<TObjectList<PhraseInstance*>>();
    auto* def = new PhraseDef();
    def->length = 768;
    container.subphrase_defs->AddItem(def);
    // The instance refers to the definition added just before it, which is why the two lists are
    // filled and copied together.
    container.subphrase_instances->AddItem(new PhraseInstance(def));
    PhraseController containerCopy(container);
    ASSERT_TRUE(containerCopy.subphrase_defs && containerCopy.subphrase_instances);
    ASSERT_EQ(containerCopy.subphrase_defs->CountItems(), 1);
    EXPECT_NE(containerCopy.subphrase_defs->ItemAt(0), def);
    EXPECT_EQ(containerCopy.subphrase_defs->ItemAt(0)->length, 768);
    ASSERT_EQ(containerCopy.subphrase_instances->CountItems(), 1);
    EXPECT_NE(containerCopy.subphrase_instances->ItemAt(0),
              container.subphrase_instances->ItemAt(0));

    copy.rows.ItemAt(0).value = 5.0f;
    EXPECT_EQ(c.rows.ItemAt(0).value, 0.0f);

    // Assignment frees the target's parts; a source without them leaves none.
    PhraseController empty;
    // The source has no parts, so the target's old rhythm and percussion must disappear rather
    // than be left over.
    copy = empty;
    EXPECT_FALSE(copy.rhythm || copy.percussion);
    // Self-assignment must not free the data it is about to read. The controller was emptied just
    // before, so 0 rows is the correct count.
    copy = copy;
    EXPECT_EQ(copy.CountRows(), 0);
}

TEST(PhraseControllerApply, MutedOrWithoutWorkFunctionDoesNothing)
{
    PhraseInstance instance(nullptr);
    PhraseController none;
    // The vector is global and keeps calls from earlier tests.
    g_calls.clear();
    none.Apply2(&instance, nullptr);
    PhraseController muted;
    muted.work = RecordingWork;
    muted.flags = PCF_MUTED;
    muted.Apply2(&instance, nullptr);
    EXPECT_TRUE(g_calls.empty());

    // The same controller now runs, which shows that the mute flag alone had held it back.
    muted.flags = 0;
    muted.Apply2(&instance, nullptr);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].second, &instance);
}

TEST(PhraseControllerApply, TrackCallRunsOncePerPhraseReachingIntoTheRange)
{
    // Positions and lengths: [0, 1024), [1024, 2048), [2048, 3072), [3072, ...).
    std::vector<std::unique_ptr<PhraseInstance>> phrases;
    TList<PhraseInstance*> list;
    for (int i = 0; i < 4; i++)
    {
        auto p = std::make_unique<PhraseInstance>(nullptr);
        p->position = i * 1024;
        p->length = 1024;
        p->temporaryLength = 1024;
        // The list gets a plain pointer while the vector takes ownership below. Moving the
        // unique_ptr leaves the instance at its address, so the listed pointer stays valid.
        list.AddItem(p.get());
        phrases.push_back(std::move(p));
    }
    // The first ends exactly at the start: included. The walk stops at the
    // phrase starting at the end.
    track_range range{&list, nullptr, 1024, 3072};

    PhraseController c;
    c.work = RecordingWork;
    c.flags = PCF_TRACK_CALL;
    g_calls.clear();
    c.Apply2(AsInstanceArgument(&range), nullptr);
    // With the range 1024..3072, the phrase ending at 1024 still counts, those starting at 1024
    // and 2048 lie inside, and the one starting at 3072 stops the walk.
    ASSERT_EQ(g_calls.size(), 3u);
    EXPECT_EQ(g_calls[0].second, phrases[0].get());
    EXPECT_EQ(g_calls[1].second, phrases[1].get());
    EXPECT_EQ(g_calls[2].second, phrases[2].get());
    // The work function receives single phrases here, so the flag is dropped, and a caller must
    // set it again before the next track call.
    EXPECT_EQ(c.flags & PCF_TRACK_CALL, 0u);

    // A track-capable controller gets the range itself and keeps the flag.
    c.flags = PCF_TRACK_CALL | PCF_TRACK_CAPABLE;
    g_calls.clear();
    c.Apply2(AsInstanceArgument(&range), nullptr);
    ASSERT_EQ(g_calls.size(), 1u);
    // The range arrives disguised as an instance pointer, and the retained flag tells the work
    // function to convert it back.
    EXPECT_EQ(AsTrackRange(g_calls[0].second), &range);
    EXPECT_NE(c.flags & PCF_TRACK_CALL, 0u);
}

TEST(PhraseControllerSeeds, ResetRandomSeedRenewsRowsAndUnlockedPercussionOnly)
{
    PhraseController c = WithRows({"a", "b"});
    c.rows.ItemAt(0).rnd = {1, 2};
    c.rows.ItemAt(1).rnd = {3, 4};
    c.rhythm_rnd = {5, 6};
    c.last_list_seed = {7, 8};
    c.percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    // The locked row is added first, so index 0 must keep its seed and index 1 must get a new one.
    for (bool locked : {true, false})
    {
        auto* row = new PercussionTrackInfo();
        row->seed_locked = locked;
        row->controller->rows.AddItemDirect(-1)->rnd = {9, 10};
        c.percussion->AddItem(row);
    }

    c.ResetRandomSeed();
    EXPECT_NE(c.rows.ItemAt(0).rnd.s0, 1u);
    EXPECT_NE(c.rows.ItemAt(1).rnd.s0, 3u);
    // The rhythm seed and the last list seed aren't part of this reset and keep their values.
    EXPECT_EQ(c.rhythm_rnd.s0, 5u);
    EXPECT_EQ(c.last_list_seed.s1, 8u);
    EXPECT_EQ(c.percussion->ItemAt(0)->controller->rows.ItemAt(0).rnd.s0, 9u);
    EXPECT_NE(c.percussion->ItemAt(1)->controller->rows.ItemAt(0).rnd.s0, 9u);
}

TEST(PhraseControllerSeeds, ResetRandomSeedOfOneRowIsTwo48BitWords)
{
    PhraseController c = WithRows({"a", "b"});
    c.ResetRandomSeed(5); // clamped to row 1
    const rnd_context& seed = c.rows.ItemAt(1).rnd;
    EXPECT_NE(seed.s0, 0u);
    // Shifting right by 48 leaves 0 only if the word is below 2^48.
    EXPECT_EQ(seed.s0 >> 48, 0u);
    EXPECT_EQ(seed.s1 >> 48, 0u);
    EXPECT_EQ(c.rows.ItemAt(0).rnd.s0, 0u);
}

TEST(PhraseControllerSeeds, SetControllerSeedValueSeedsOnlyAnUnsetFirstWord)
{
    PhraseController c = WithRows({"a", "b"});
    // Only the first word decides. Row 0 is seeded although its second word is 77, and row 1 is
    // left alone although its second word is 0.
    c.rows.ItemAt(0).rnd = {0, 77};
    c.rows.ItemAt(1).rnd = {55, 0};
    // -4 is clamped to row 0, and 9 in the next call to row 1.
    SetControllerSeedValue(&c, -4);
    SetControllerSeedValue(&c, 9);
    EXPECT_NE(c.rows.ItemAt(0).rnd.s0, 0u);
    EXPECT_EQ(c.rows.ItemAt(1).rnd.s0, 55u);
    EXPECT_EQ(c.rows.ItemAt(1).rnd.s1, 0u);
    SetControllerSeedValue(nullptr, 0);
}

namespace
{

// Marks a row the randomizer hasn't written. A draw of exactly this number would pass as
// unchanged, so it must stay outside the values that can be drawn.
constexpr float kUntouched = 99.0f;

// RandomizeParameters picks its behavior by the controller's name, so the exact text matters. Row
// 0 holds the pattern bits, and 18 rows are needed because index 17 is written too.
PhraseController PianoPattern(int pattern)
{
    PhraseController c;
    c.name = "Piano Chord Pattern Generator";
    for (int i = 0; i < 18; i++)
        c.rows.AddItemDirect(-1)->value = kUntouched;
    c.SetValue(0, static_cast<float>(pattern));
    return c;
}

std::set<int> ChangedRows(const PhraseController& c)
{
    std::set<int> changed;
    // Starts at 1 because row 0 holds the pattern given as input.
    for (int i = 1; i < c.CountRows(); i++)
    {
        if (c.GetValue(i) != kUntouched)
            changed.insert(i);
    }
    return changed;
}

// The accepted numbers run from -3 to 4 without 1.
bool IsExtension(float v)
{
    return v == 0 || v == -1 || v == -2 || v == -3 || v == 2 || v == 3 || v == 4;
}

} // namespace

// Bit 256 selects the chord rows and bit 128 the bass row 11; 384 is both together. From one seed
// the combined run must repeat the chord picks, then draw the bass from the generator state the
// chord run ended with.
TEST(PhraseControllerRandomize, PianoPatternChangesTheRowsItsBitsSelect)
{
    const rnd_context seed = {0x0123456789abcdefull, 0x0fedcba987654321ull};
    PhraseController chords = PianoPattern(256);
    PhraseController bass = PianoPattern(128);
    PhraseController both = PianoPattern(384);
    rnd_context afterChords{0, 0};
    {
        GlobalSeed s(seed);
        chords.RandomizeParameters();
        // Read inside the scope, before the guard restores the earlier generator state.
        rnd_getseed_global(&afterChords);
    }
    {
        GlobalSeed s(seed);
        both.RandomizeParameters();
    }
    {
        // Row 11 is drawn last: from where the chord picks left the generator.
        GlobalSeed s(afterChords);
        bass.RandomizeParameters();
    }
    EXPECT_EQ(ChangedRows(chords), (std::set<int>{1, 2, 3, 5, 7, 9, 17}));
    EXPECT_EQ(chords.GetValue(17), 0.0f);
    EXPECT_EQ(ChangedRows(bass), (std::set<int>{11}));
    EXPECT_EQ(ChangedRows(both), (std::set<int>{1, 2, 3, 5, 7, 9, 11, 17}));
    for (int row : {1, 2, 3, 5, 7, 9})
        EXPECT_EQ(both.GetValue(row), chords.GetValue(row)) << row;
    EXPECT_EQ(both.GetValue(11), bass.GetValue(11));

    EXPECT_GE(chords.GetValue(1), 0.0f);
    EXPECT_LE(chords.GetValue(1), 3.0f);
    EXPECT_LE(chords.GetValue(2), 29.0f);
    for (int row : {5, 7, 9})
        EXPECT_TRUE(IsExtension(chords.GetValue(row))) << row;
    // A mode above 13 in row 2 forces row 3 to 0; otherwise row 3 is drawn from the extensions.
    if (chords.GetValue(2) > 13.0f)
    {
        EXPECT_EQ(chords.GetValue(3), 0.0f);
    }
    else
    {
        EXPECT_TRUE(IsExtension(chords.GetValue(3)));
    }
}

TEST(PhraseControllerRandomize, PianoPatternPicksCoverTheirLists)
{
    // Over many draws: the seventh row is 0 whenever the mode is above 13,
    // never 1, and every listed bass value turns up.
    std::set<float> bassValues;
    // One fixed seed for the whole loop: the draws differ between rounds because the generator
    // runs on, yet the test repeats exactly.
    GlobalSeed s({0x1234, 0x5678});
    for (int i = 0; i < 600; i++)
    {
        PhraseController c = PianoPattern(384);
        c.RandomizeParameters();
        if (c.GetValue(2) > 13.0f)
        {
            EXPECT_EQ(c.GetValue(3), 0.0f);
        }
        EXPECT_NE(c.GetValue(3), 1.0f);
        bassValues.insert(c.GetValue(11));
    }
    EXPECT_EQ(bassValues.size(), 25u); // 1 is replaced by 2, 3 or 4
    EXPECT_EQ(bassValues.count(1.0f), 0u);
    EXPECT_EQ(bassValues.count(-27.0f), 1u);
}

// A point's tick encodes a field number and its content, with fields five bits apart: tick 3 is
// field 0 and tick 1 << 5 is field 1. The mask starts as 30 set bits, and each used field clears
// its five, so 0x3fffffff without the low ten bits is 0x3ffffc00.
TEST(PhraseControllerRandomize, StrumPatternKeepsAMaskOfUnusedFields)
{
    PhraseController c = WithRows({"strumpattern"});
    c.name = "Strum Pattern Generator";
    c.rows.ItemAt(0).rnd = {1, 1};
    // Field 0 holds 3, field 1 holds 1 (tick bits 5..7).
    c.AddControlPoint(0, 3, 1.0f);
    c.AddControlPoint(0, 1 << 5, 1.0f);
    c.RandomizeParameters();
    EXPECT_EQ(c.rows.ItemAt(0).user_int, 0x3ffffc00);
    EXPECT_EQ(c.CountEnvelopePoints(0), 0);
    EXPECT_NE(c.rows.ItemAt(0).rnd.s0, 1u);

    // The first call removed the points, so no field counts as used now and the full mask of 30
    // bits returns.
    c.RandomizeParameters();
    EXPECT_EQ(c.rows.ItemAt(0).user_int, 0x3fffffff);

    // Any other name: nothing.
    PhraseController other = PianoPattern(384);
    // Lacks only the last word of the expected name, so a comparison by prefix would wrongly
    // match.
    other.name = "Piano Chord Pattern";
    other.RandomizeParameters();
    EXPECT_TRUE(ChangedRows(other).empty());
}

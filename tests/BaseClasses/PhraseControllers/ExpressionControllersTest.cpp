// The "Expression" and "Audio Gain" variations tracks make for themselves,
// and the controller-free mapping of velocity levels to expression factors.
#include "ExpressionControllers.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct NoteSpec
{
    int start;
    // Values from 0 up are velocities; -1, -2 and -3 are the strong, medium and weak accents. The
    // tests expect expression 0 for the other negative codes they try.
    signed char level;
    // Ticks by which start lies past the nominal position: start 300 with offset 44 is judged as
    // 256.
    int startOffset = 0;
};

// Fills either the editing or the rendered list, one note per spec, and leaves the other list
// alone. Results are read back by index, so the tests list their specs by rising start.
std::unique_ptr<PhraseInstance> MakeInstance(int position, const std::vector<NoteSpec>& notes,
                                             bool editing = false)
{
    auto instance = std::make_unique<PhraseInstance>(nullptr);
    instance->position = position;
    PhraseNoteList& list = editing ? instance->editingNotes : instance->renderedNotes;
    for (const NoteSpec& wanted : notes)
    {
        PhraseNoteEvent note(wanted.start, 64, 60, wanted.level);
        note.startOffset = wanted.startOffset;
        note.expression = -5.0f; // a value no path writes
        list.AddEvent(note);
    }
    return instance;
}

float ExpressionOf(PhraseInstance& instance, int i, bool editing = false)
{
    return (editing ? instance.editingNotes : instance.renderedNotes).EventAt(i).expression;
}

// Goes through Apply2 rather than calling the work function directly, so the handling of the
// controller's flags is exercised too.
void ApplyTo(PhraseController* c, PhraseInstance* instance)
{
    controller_parameters params;
    c->Apply2(instance, &params);
}
} // namespace

TEST(ExpressionControllers, ExpressionControllerRows)
{
    std::unique_ptr<PhraseController> c(CreateExpressionController());
    EXPECT_STREQ(c->name.String(), "Expression");
    EXPECT_STREQ(c->help.String(), "Set strong/medium/weak accent note on velocities.");
    EXPECT_EQ(c->flags, 0x400005u);
    EXPECT_EQ(c->category, 3);
    EXPECT_EQ(c->color, PhraseController::kDefaultColor);
    EXPECT_EQ(c->work, &expression_function);

    struct RowSpec
    {
        const char* key;
        const char* label;
        const char* format;
        float max;
        float value;
        uint64_t flags;
        const char* low;
        const char* high;
    };
    // In row order, which matters beyond this test: the envelope test addresses the expression row
    // as index 0.
    const RowSpec rows[] = {
        {"expression", "Expression", "%.0f %%", 200, 100, 0x1f01000003ull, "0", "200%"},
        {"strong", "Strong Accent", "%.0f %%", 100, 100, 0x1f01000001ull, "0", "100%"},
        {"middle", "Medium Accent", "%.0f %%", 100, 80, 0x1f01000001ull, "0", "100%"},
        {"weak", "Weak Accent", "%.0f %%", 100, 60, 0x1f01000001ull, "0", "100%"},
        {"offbeat", "Backbeat Emphasis", "%.0f", 50, 0, 0x1f01000001ull, "MIN", "MAX"},
    };
    ASSERT_EQ(c->CountRows(), 5);
    for (int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(rows[i].key);
        const phrase_control& row = c->rows.ItemAt(i);
        EXPECT_STREQ(row.key.String(), rows[i].key);
        EXPECT_STREQ(row.label.String(), rows[i].label);
        EXPECT_STREQ(row.format.String(), rows[i].format);
        EXPECT_EQ(row.kind, 0);
        EXPECT_EQ(row.min, 0.0f);
        EXPECT_EQ(row.max, rows[i].max);
        EXPECT_EQ(row.value, rows[i].value);
        EXPECT_EQ(row.flags, rows[i].flags);
        EXPECT_EQ(row.user_int, 48);
        EXPECT_STREQ(row.low_text.String(), rows[i].low);
        EXPECT_STREQ(row.mid_text.String(), "");
        EXPECT_STREQ(row.high_text.String(), rows[i].high);
        EXPECT_GT(row.tooltip.Length(), 0);
    }
    // The loop accepts any non-empty tooltip, so one text is pinned in full here. Index 2 is the
    // row keyed "middle", whose visible texts say medium.
    EXPECT_STREQ(c->rows.ItemAt(2).tooltip.String(),
                 "Expression used for medium accent notes.\nThe rhythm generators create "
                 "strong/medium/weak\naccent notes.");
}

TEST(ExpressionControllers, AudioGainControllerRowAndNoEffect)
{
    std::unique_ptr<PhraseController> c(CreateAudioVolumeController());
    EXPECT_STREQ(c->name.String(), "Audio Gain");
    EXPECT_STREQ(c->help.String(), "Set audio gain.");
    EXPECT_EQ(c->flags, 0x14u);
    EXPECT_EQ(c->category, 0);
    EXPECT_EQ(c->color, 0xFFFFFFFFu);
    ASSERT_EQ(c->CountRows(), 1);
    const phrase_control& row = c->rows.ItemAt(0);
    EXPECT_STREQ(row.key.String(), "gain");
    EXPECT_STREQ(row.format.String(), "%.2f");
    EXPECT_EQ(row.max, 4.0f);
    EXPECT_EQ(row.value, 1.0f);
    EXPECT_EQ(row.flags, 0x1f00000001ull);
    EXPECT_STREQ(row.low_text.String(), "0");
    EXPECT_STREQ(row.mid_text.String(), "2x");
    EXPECT_STREQ(row.high_text.String(), "4x");

    // One accent code and one plain velocity, so an effect on either kind of level would show as a
    // change from -5.
    auto instance = MakeInstance(0, {{0, -1}, {256, 100}});
    ApplyTo(c.get(), instance.get());
    EXPECT_EQ(ExpressionOf(*instance, 0), -5.0f);
    EXPECT_EQ(ExpressionOf(*instance, 1), -5.0f);
}

// The factor is a base times expression / 100, cut at 1. The base is the accent row's value / 100,
// or velocity / 127. At 50 a medium accent gives 0.8 * 0.5 = 0.4; at 200 a weak one gives 0.6 * 2
// = 1.2, cut to 1, and velocity 64 gives about 1.008, also cut to 1.
TEST(ExpressionControllers, ExpressionScalesAccentsAndVelocities)
{
    struct Case
    {
        float expression;
        std::vector<float> expected; // strong, medium, weak, 127, 64, other code -4
    };
    const Case cases[] = {
        {100, {1.0f, 0.8f, 0.6f, 1.0f, 64.0f / 127.0f, 0.0f}},
        {50, {0.5f, 0.4f, 0.3f, 0.5f, 0.5f * 64.0f / 127.0f, 0.0f}},
        // Above 100 % only notes below full strength get louder.
        {200, {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f}},
        {0, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.expression);
        std::unique_ptr<PhraseController> c(CreateExpressionController());
        c->SetValue("expression", test.expression);
        // The different starts have no influence, because the offbeat row keeps its default of 0.
        auto instance =
            MakeInstance(0, {{0, -1}, {128, -2}, {384, -3}, {640, 127}, {900, 64}, {1000, -4}});
        ApplyTo(c.get(), instance.get());
        for (int i = 0; i < 6; i++)
            EXPECT_FLOAT_EQ(ExpressionOf(*instance, i), test.expected[i]) << "note " << i;
    }
}

// Emphasis 20 adds 0.2 on a backbeat and takes 0.2 away elsewhere, then the result is held within
// 0..1. In a bar of 1024 ticks, 256 and 768 are backbeats while 0 and 512 are not. The tick judged
// is instance position + start - start offset, so a phrase that begins inside a bar still follows
// the song.
TEST(ExpressionControllers, BackbeatEmphasisFollowsTheSongGrid)
{
    std::unique_ptr<PhraseController> c(CreateExpressionController());
    c->SetValue("offbeat", 20);
    const float g = 100.0f / 127.0f;
    struct Case
    {
        int position;
        NoteSpec note;
        float expected;
    };
    // The last three cases use other levels: a weak accent off the backbeat gives 0.6 - 0.2 = 0.4,
    // a strong one on it gives 1.2 cut to 1, and velocity 10 gives 0.079 - 0.2, raised to 0.
    const Case cases[] = {
        {0, {256, 100}, std::min(g + 0.2f, 1.0f)},
        {0, {512, 100}, g - 0.2f},
        {0, {768, 100}, std::min(g + 0.2f, 1.0f)},
        {2048, {256, 100}, std::min(g + 0.2f, 1.0f)}, // song tick 2304: a backbeat
        {256, {0, 100}, std::min(g + 0.2f, 1.0f)},
        // The grid position is the nominal start: 300 sounds 44 late.
        {0, {300, 100, 44}, std::min(g + 0.2f, 1.0f)},
        // Before the song start nothing is a backbeat (-768 is 256 modulo a bar).
        {0, {256, 100, 1024}, g - 0.2f},
        {0, {0, -3}, 0.4f},
        {0, {256, -1}, 1.0f},
        {0, {0, 10}, 0.0f},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << test.position << "+" << test.note.start);
        auto instance = MakeInstance(test.position, {test.note});
        ApplyTo(c.get(), instance.get());
        EXPECT_FLOAT_EQ(ExpressionOf(*instance, 0), test.expected);
    }
}

TEST(ExpressionControllers, ExpressionEnvelopeIsReadAtTheSongTick)
{
    std::unique_ptr<PhraseController> c(CreateExpressionController());
    // Switching to an envelope seeds a point from the row's constant value. The points are
    // therefore cleared afterwards, so that just the three added below shape the curve.
    c->rows.ItemAt(0).EnableEnvelope(true);
    c->ClearControlPoints(0);
    c->AddControlPoint(0, 0, 100);
    c->AddControlPoint(0, 4096, 50);
    c->AddControlPoint(0, 8192, 50);
    // The same note, once early in the song and once late.
    auto early = MakeInstance(0, {{0, 127}});
    // Velocity 127 has base factor 1, so the results are the envelope's percentages at ticks 0 and
    // 4096. Reading the envelope at the note's local start, 0 in both instances, would give 1.0
    // twice.
    auto late = MakeInstance(4096, {{0, 127}});
    ApplyTo(c.get(), early.get());
    ApplyTo(c.get(), late.get());
    EXPECT_FLOAT_EQ(ExpressionOf(*early, 0), 1.0f);
    EXPECT_FLOAT_EQ(ExpressionOf(*late, 0), 0.5f);
}

TEST(ExpressionControllers, TrackRangeWalksOnlyInstancesReachingIntoIt)
{
    std::unique_ptr<PhraseController> c(CreateExpressionController());
    c->SetValue("expression", 50);
    auto before = MakeInstance(0, {{0, 127}});    // ends at 1024
    auto inside = MakeInstance(2048, {{0, 127}}); // 2048..3072
    auto after = MakeInstance(8192, {{0, 127}});  // starts at the range end
    TList<PhraseInstance*> phrases;
    phrases.AddItem(before.get());
    phrases.AddItem(inside.get());
    phrases.AddItem(after.get());
    track_range range;
    range.phrases = &phrases;
    // 1500 lies between the end of the first instance and the start of the second. The range end
    // equals the third one's start, which shows that the end is exclusive.
    range.start = 1500;
    range.end = 8192;

    // With this flag Apply2 takes its first argument as a track_range passed through the instance
    // parameter, so the flag and the kind of argument must agree.
    c->flags |= PCF_TRACK_CALL;
    controller_parameters params;
    c->Apply2(AsInstanceArgument(&range), &params);
    EXPECT_EQ(ExpressionOf(*before, 0), -5.0f);
    EXPECT_FLOAT_EQ(ExpressionOf(*inside, 0), 0.5f);
    EXPECT_EQ(ExpressionOf(*after, 0), -5.0f);

    // An empty range list and empty instances change nothing.
    TList<PhraseInstance*> none;
    range.phrases = &none;
    c->Apply2(AsInstanceArgument(&range), &params);
    auto empty = MakeInstance(0, {});
    // Cleared before a plain instance is passed, which would otherwise be read as a track_range.
    c->flags &= ~PCF_TRACK_CALL;
    ApplyTo(c.get(), empty.get());
    EXPECT_EQ(empty->renderedNotes.CountEvents(), 0);
}

// No controller rows are involved here: the three accents have the fixed factors 1.0, 0.8 and 0.6,
// and velocities map to level / 127. The codes -4 and -128, the two ends of the remaining negative
// range, give 0.
TEST(ExpressionControllers, ApplyExpressionForPhraseMapsLevels)
{
    const std::vector<NoteSpec> notes = {{0, -3}, {1, -2},  {2, -1}, {3, 0},
                                         {4, 64}, {5, 127}, {6, -4}, {7, -128}};
    const float expected[] = {0.6f, 0.8f, 1.0f, 0.0f, 64.0f / 127.0f, 1.0f, 0.0f, 0.0f};
    for (bool editing : {false, true})
    {
        SCOPED_TRACE(editing ? "editing list" : "working list");
        auto instance = MakeInstance(0, notes, editing);
        // A note in the other list stays untouched.
        PhraseNoteEvent other(0, 10, 60, 127);
        other.expression = -5.0f;
        (editing ? instance->renderedNotes : instance->editingNotes).AddEvent(other);
        // The flag selects the list to write. If it were ignored, one of the two passes would
        // leave the listed notes at -5 and change the note in the other list.
        apply_expression_for_phrase(instance.get(), editing);
        for (int i = 0; i < static_cast<int>(notes.size()); i++)
            EXPECT_FLOAT_EQ(ExpressionOf(*instance, i, editing), expected[i]) << "note " << i;
        EXPECT_EQ(ExpressionOf(*instance, 0, !editing), -5.0f);
    }
    // A null instance must be ignored; returning from this call is the whole check.
    apply_expression_for_phrase(nullptr, false);
}

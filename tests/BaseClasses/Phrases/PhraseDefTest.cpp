#include "PhraseDef.h"

#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "MelodyEditorSettings.h"
#include "PBuffer.h"
#include "PhraseController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{

// A controller with one seeded row, enough to see copies and seed renewals.
PhraseController* MakeController(const char* name, uint64_t seed)
{
    PhraseController* c = new PhraseController();
    c->name = name;
    c->rows.AddItem(phrase_control());
    c->rows.ItemAt(0).key = "steps";
    c->rows.ItemAt(0).rnd = {seed, seed + 1};
    return c;
}

// A generated definition with a rhythm generator, curves and audio caches.
void FillGenerated(PhraseDef& def)
{
    def.length = 2048;
    def.name = "Bass Generator";
    def.group = "Generators";
    def.tagsText = "style=rock";
    def.flags = kPDefGenerated | kPDefWithRhythmGenerator;
    def.controller = MakeController("Bass Generator", 11);
    def.rhythmGenerator = MakeController("Subdivision", 21);
    def.noteList.phraseLength = 2048;
    def.noteList.events.AddItem(PhraseNoteEvent(0, 256, 60, -1));
    def.rhythmList.events.AddItem(PhraseNoteEvent(0, 128, 60, -2));
    def.ccCurves = new MIDICCCurveList();
    def.ccCurves->AddCC(7, CCEditingTool(0), false, -1)
        ->AddPoint(0, 0.5f, 1.0f, CurveType(0), false);
    def.audioTempo = 90.0f;
    def.audioChannelCount = 2;
    def.audioValuesPerChannel = 3;
    def.audioDisplayCache = new float[6]{1, 2, 3, 4, 5, 6};
    def.audioSampleCount = 4;
    def.audioSampleCache = new int32_t[6]{7, 8, 9, 10, 0, 0};
    def.rhythmProcessing.swing_division = 128;
}

} // namespace

TEST(PhraseDef, NewDefinitionIsEmpty)
{
    PhraseDef def;
    EXPECT_EQ(def.length, 0);
    EXPECT_STREQ(def.name.String(), "");
    EXPECT_EQ(def.flags, 0u);
    EXPECT_EQ(def.controller, nullptr);
    EXPECT_EQ(def.rhythmGenerator, nullptr);
    EXPECT_EQ(def.ccCurves, nullptr);
    EXPECT_EQ(def.noteList.CountEvents(), 0);
    EXPECT_EQ(def.audioTempo, 120.0f);
    const NewRhythmProcessing defaults;
    EXPECT_EQ(def.rhythmProcessing.swing_division, defaults.swing_division);
    EXPECT_EQ(def.rhythmProcessing.rg_accent_4th_value, defaults.rg_accent_4th_value);
}

TEST(PhraseDef, SetToCopiesControllersDeeplyAndLeavesTempoTagsAndVelocityCurve)
{
    PhraseDef source;
    FillGenerated(source);
    PhraseDef copy;
    copy.tagsText = "own";
    copy.audioTempo = 140.0f;
    copy.SetTo(&source, true);

    EXPECT_EQ(copy.length, 2048);
    EXPECT_STREQ(copy.name.String(), "Bass Generator");
    EXPECT_STREQ(copy.group.String(), "Generators");
    EXPECT_EQ(copy.flags, source.flags);
    ASSERT_NE(copy.controller, nullptr);
    ASSERT_NE(copy.rhythmGenerator, nullptr);
    EXPECT_NE(copy.controller, source.controller);
    EXPECT_NE(copy.rhythmGenerator, source.rhythmGenerator);
    EXPECT_STREQ(copy.rhythmGenerator->name.String(), "Subdivision");
    EXPECT_EQ(copy.controller->rows.ItemAt(0).rnd.s0, 11u);
    EXPECT_EQ(copy.noteList.CountEvents(), 1);
    EXPECT_EQ(copy.rhythmList.CountEvents(), 1);
    EXPECT_EQ(copy.rhythmProcessing.swing_division, 128);
    // Not carried by SetTo.
    EXPECT_STREQ(copy.tagsText.String(), "own");
    EXPECT_EQ(copy.audioTempo, 140.0f);
    // Fresh curve list and audio buffers holding the source's values.
    ASSERT_NE(copy.ccCurves, nullptr);
    EXPECT_NE(copy.ccCurves, source.ccCurves);
    EXPECT_FALSE(copy.ccCurves->IsEmpty());
    ASSERT_NE(copy.audioDisplayCache, nullptr);
    EXPECT_NE(copy.audioDisplayCache, source.audioDisplayCache);
    EXPECT_EQ(std::memcmp(copy.audioDisplayCache, source.audioDisplayCache, 6 * sizeof(float)), 0);
    ASSERT_NE(copy.audioSampleCache, nullptr);
    EXPECT_EQ(copy.audioSampleCache[3], 10);

    // Changing the copy's controller leaves the source's alone.
    copy.controller->name = "changed";
    EXPECT_STREQ(source.controller->name.String(), "Bass Generator");
}

TEST(PhraseDef, SetToWithoutControllersDropsOwnControllersAndEmptyCurveList)
{
    PhraseDef source;
    FillGenerated(source);
    // A list whose curves hold no points counts as empty.
    source.ccCurves->FindCC(7, CCEditingTool(0), false)->Clear();
    PhraseDef target;
    target.controller = MakeController("old", 1);
    target.ccCurves = new MIDICCCurveList();
    target.ccCurves->AddCC(1, CCEditingTool(0), false, -1);
    target.SetTo(&source, false);
    EXPECT_EQ(target.controller, nullptr);
    EXPECT_EQ(target.rhythmGenerator, nullptr);
    // An empty curve list is not copied and the old one is gone.
    EXPECT_EQ(target.ccCurves, nullptr);

    // Null source and self: nothing happens.
    target.SetTo(nullptr, true);
    target.SetTo(&target, true);
    EXPECT_EQ(target.length, 2048);
}

TEST(PhraseDef, AssignmentAndCopyConstructionCopyControllers)
{
    PhraseDef source;
    FillGenerated(source);
    PhraseDef assigned;
    assigned = source;
    ASSERT_NE(assigned.controller, nullptr);
    EXPECT_NE(assigned.controller, source.controller);
    const PhraseDef constructed(source);
    ASSERT_NE(constructed.rhythmGenerator, nullptr);
    EXPECT_NE(constructed.rhythmGenerator, source.rhythmGenerator);
}

TEST(PhraseDef, ForceRegenerationRenewsOnlyTheSeedsAsked)
{
    struct Case
    {
        bool rhythmSeed, seed;
        uint32_t flags;
        bool generatorRenewed, rhythmRenewed;
    };
    const Case cases[] = {
        {false, false, kPDefWithRhythmGenerator, false, false},
        {false, true, kPDefWithRhythmGenerator, true, false},
        {true, false, kPDefWithRhythmGenerator, false, true},
        // Without 0x40 the rhythm generator keeps its seed.
        {true, true, 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rhythmSeed << c.seed << " flags " << c.flags);
        PhraseDef def;
        def.flags = c.flags;
        def.controller = MakeController("Bass Generator", 11);
        def.rhythmGenerator = MakeController("Subdivision", 21);
        def.ForceRegeneration2(c.rhythmSeed, c.seed, false);
        EXPECT_NE(def.flags & kPDefRegenerate, 0u);
        EXPECT_EQ(def.controller->rows.ItemAt(0).rnd.s0 != 11u, c.generatorRenewed);
        EXPECT_EQ(def.rhythmGenerator->rows.ItemAt(0).rnd.s0 != 21u, c.rhythmRenewed);
    }

    // A definition without controllers is only marked.
    PhraseDef plain;
    plain.ForceRegeneration2(true, true, true);
    EXPECT_EQ(plain.flags, kPDefRegenerate);
}

TEST(PhraseDef, MotiveGeneratorRegenerationDrawsANewMelodyOfTheLength)
{
    PhraseDef def;
    def.length = 2048;
    def.controller = MakeController("Motive Generator", 5);
    def.controller->melody = std::make_unique<MelodyEditorSettings>();
    def.controller->melody->signature = Signature(4, 4);
    def.ForceRegeneration2(false, false, false);
    EXPECT_EQ(def.controller->melody->GetLength(), 2048);
    EXPECT_GT(def.controller->melody->CountSections(), 0);

    // Another generator's melody model is left alone.
    PhraseDef other;
    other.length = 2048;
    other.controller = MakeController("Bass Generator", 5);
    other.controller->melody = std::make_unique<MelodyEditorSettings>();
    other.ForceRegeneration2(false, false, false);
    EXPECT_EQ(other.controller->melody->CountSections(), 0);
}

TEST(PhraseDef, RhythmPostProcessingWithDefaultsTurnsLevelsIntoVelocities)
{
    PhraseDef def;
    def.rhythmList.phraseLength = 1024;
    def.rhythmList.events.AddItem(PhraseNoteEvent(0, 256, 60, -2));
    def.rhythmList.events.AddItem(PhraseNoteEvent(256, 256, 60, 90));
    def.ApplyRhythmPostProcessing();
    ASSERT_EQ(def.rhythmList.CountEvents(), 2);
    EXPECT_EQ(def.rhythmList.events.ItemAt(0).velocityLevel, 100);
    EXPECT_EQ(def.rhythmList.events.ItemAt(0).start, 0);
    EXPECT_EQ(def.rhythmList.events.ItemAt(1).velocityLevel, 90);
    EXPECT_EQ(def.rhythmList.events.ItemAt(1).start, 256);
    // The note list is not touched.
    EXPECT_EQ(def.noteList.CountEvents(), 0);
}

TEST(PhraseDef, RecordsAreRefusedUntilTheyExist)
{
    PhraseDef def;
    FillGenerated(def);
    PBuffer buffer;
    EXPECT_EQ(def.FlattenBinary(&buffer), -1);
    EXPECT_EQ(buffer.WrittenSize(), 0);
    EXPECT_EQ(def.UnflattenBinary(&buffer), -1);
    EXPECT_EQ(def.length, 2048);
}

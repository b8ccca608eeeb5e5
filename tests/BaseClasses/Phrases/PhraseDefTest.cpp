/*
 * Exercises a phrase definition in memory, without records or a phrase database. Each test builds
 * its own definitions, mostly through two helpers that make a seeded controller and a fully filled
 * generated phrase, so the tests share no state and can run in any order. They cover how
 * definitions are copied and emptied, what a request for regeneration changes, and how notes and
 * rhythms are turned into velocities, curves, note lists and repeated or locked notes. Known seeds
 * and pointer comparisons show whether a part was copied, shared or renewed.
 */
#include "PhraseDef.h"

#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "MelodyEditorSettings.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "quantize_note_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// A controller with one seeded row, enough to see copies and seed renewals.
PhraseController* MakeController(const char* name, uint64_t seed)
{
    // The first seed word is the number passed in, so a test can tell from s0 whether a seed was
    // copied or renewed. The caller takes over the new controller, normally by storing it in a
    // definition.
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
    // The counts have to fit the arrays, which carry no size of their own: 3 frames of 2 channels
    // make 6 samples, and the 2 peaks go with 4 floats.
    def.audioChannels = 2;
    def.audioFrames = 3;
    def.audioSamples = new float[6]{1, 2, 3, 4, 5, 6};
    def.audioPeakCount = 2;
    def.audioPeaks = new float[4]{7, 8, 9, 10};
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
    // The rhythm settings are compared with a freshly built object rather than with numbers, so a
    // changed default does not break this test.
    const NewRhythmProcessing defaults;
    EXPECT_EQ(def.rhythmProcessing.swing_division, defaults.swing_division);
    EXPECT_EQ(def.rhythmProcessing.rg_accent_4th_value, defaults.rg_accent_4th_value);
}

TEST(PhraseDef, SetToCopiesControllersDeeplyAndLeavesTempoTagsAndVelocityCurve)
{
    PhraseDef source;
    FillGenerated(source);
    PhraseDef copy;
    // The target gets values unlike the source's, 140 against 90 for the tempo, so that keeping
    // them can be told from copying them.
    copy.tagsText = "own";
    copy.audioTempo = 140.0f;
    copy.SetTo(&source, true);

    EXPECT_EQ(copy.length, 2048);
    EXPECT_STREQ(copy.name.String(), "Bass Generator");
    EXPECT_STREQ(copy.group.String(), "Generators");
    EXPECT_EQ(copy.flags, source.flags);
    ASSERT_NE(copy.controller, nullptr);
    ASSERT_NE(copy.rhythmGenerator, nullptr);
    // Different addresses with equal contents are what make a deep copy; a shared controller would
    // be changed through both definitions.
    EXPECT_NE(copy.controller, source.controller);
    EXPECT_NE(copy.rhythmGenerator, source.rhythmGenerator);
    EXPECT_STREQ(copy.rhythmGenerator->name.String(), "Subdivision");
    // A copy keeps the seed as it is, so copying alone does not ask for different random values.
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
    ASSERT_NE(copy.audioSamples, nullptr);
    EXPECT_NE(copy.audioSamples, source.audioSamples);
    // The sizes repeat the literals of FillGenerated, 6 samples and 4 peak values, and must change
    // together with them.
    EXPECT_EQ(std::memcmp(copy.audioSamples, source.audioSamples, 6 * sizeof(float)), 0);
    ASSERT_NE(copy.audioPeaks, nullptr);
    EXPECT_NE(copy.audioPeaks, source.audioPeaks);
    EXPECT_EQ(std::memcmp(copy.audioPeaks, source.audioPeaks, 4 * sizeof(float)), 0);
    EXPECT_EQ(copy.audioFrames, 3);
    EXPECT_EQ(copy.audioPeakCount, 2);

    // Changing the copy's controller leaves the source's alone.
    copy.controller->name = "changed";
    EXPECT_STREQ(source.controller->name.String(), "Bass Generator");
}

// Passing false is more than leaving the source's controllers out: the target's own are removed as
// well, so the result has none.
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
    // Copying a definition onto itself must return early, since otherwise it would release the
    // very parts it is about to copy.
    target.SetTo(&target, true);
    EXPECT_EQ(target.length, 2048);
}

// Neither form has a parameter for the controllers, so both must behave like SetTo with true and
// not share pointers that two definitions would own.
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

// The two switches are independent of each other, while the regeneration mark is set in every
// case, even in the first one, where no seed is asked for.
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
        // Renewal is recognised by the first seed word no longer being 11 or 21, the values given
        // to MakeController.
        EXPECT_EQ(def.controller->rows.ItemAt(0).rnd.s0 != 11u, c.generatorRenewed);
        EXPECT_EQ(def.rhythmGenerator->rows.ItemAt(0).rnd.s0 != 21u, c.rhythmRenewed);
    }

    // A definition without controllers is only marked.
    PhraseDef plain;
    plain.ForceRegeneration2(true, true, true);
    // The whole flag word is compared, so no other bit may be set along with the mark.
    EXPECT_EQ(plain.flags, kPDefRegenerate);
}

// The controller's name decides whether a melody is drawn: "Motive Generator" gets sections
// filling the definition's length, and the same setup under another name stays without any.
TEST(PhraseDef, MotiveGeneratorRegenerationDrawsANewMelodyOfTheLength)
{
    PhraseDef def;
    def.length = 2048;
    def.controller = MakeController("Motive Generator", 5);
    def.controller->melody = std::make_unique<MelodyEditorSettings>();
    def.controller->melody->signature = Signature(4, 4);
    // No seed is renewed here, which shows that the new melody does not depend on the seed
    // switches.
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

// With default settings the timing is left as it is and only levels change: step -2 becomes
// velocity 100, while 90 already is a velocity and stays.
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

TEST(PhraseDef, VelocityCurveFollowsTheLevels)
{
    PhraseDef def;
    def.length = 1024;
    // The steps -1, -2 and -3 stand for 127, 100 and 76. The step -4 gives 100 just as -2 does,
    // and 64 is taken as it is; all are divided by 127 for the curve.
    const signed char levels[] = {-1, -2, -3, -4, 64};
    for (int i = 0; i < 5; i++)
        def.noteList.AddEvent(PhraseNoteEvent(i * 128, 64, 60, levels[i]));
    // Selecting the third note alone lets the loop below check that the selection goes to the
    // point at index 2 and to no other.
    def.noteList.EventAt(2).flags |= kNoteSelected;
    def.GenerateNoteOnVelocityCurve(false, nullptr, CCEditingTool(3));
    ASSERT_NE(def.velocityCurve, nullptr);
    EXPECT_EQ(def.velocityCurve->Controller(), 129);
    EXPECT_EQ(def.velocityCurve->Density(), 192);
    EXPECT_EQ(def.velocityCurve->EditingTool(), 3);
    const float expected[] = {127.0f / 127, 100.0f / 127, 76.0f / 127, 100.0f / 127, 64.0f / 127};
    ASSERT_EQ(def.velocityCurve->CountPoints(), 5);
    for (int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        const CurvePoint& point = def.velocityCurve->PointAt(i);
        EXPECT_EQ(point.time, i * 128);
        EXPECT_FLOAT_EQ(point.value, expected[i]);
        EXPECT_EQ(point.IsSelected(), i == 2);
        // The address is compared, so a point refers to the note inside the definition's list and
        // not to a copy of it.
        EXPECT_EQ(point.note, &def.noteList.EventAt(i));
    }

    // Merging: a second note at 0 raises nothing (127 is the top), a louder
    // note at 128 raises that point; a new start adds an unbound point.
    PhraseNoteList more(1024);
    more.AddEvent(PhraseNoteEvent(128, 64, 62, 120));
    more.AddEvent(PhraseNoteEvent(896, 64, 62, 10));
    def.GenerateNoteOnVelocityCurve(true, &more, CCEditingTool(0));
    // Two points are expected now instead of the earlier five. The first has the value 120/127 of
    // the louder note in the passed list, and the second is bound to no note.
    ASSERT_EQ(def.velocityCurve->CountPoints(), 2);
    EXPECT_FLOAT_EQ(def.velocityCurve->PointAt(0).value, 120.0f / 127);
    EXPECT_EQ(def.velocityCurve->PointAt(1).note, nullptr);

    // A generated definition gets an empty curve.
    def.flags |= kPDefGenerated;
    def.GenerateNoteOnVelocityCurve(false, nullptr, CCEditingTool(0));
    // The notes are still in the list, so it is the flag alone that empties the curve; the curve
    // object itself remains.
    EXPECT_EQ(def.velocityCurve->CountPoints(), 0);
}

// A move is dropped if it lies less than 128 ticks from the last kept one, before or after
// quantizing. In the first case 100 is too close to 0 and goes. 200 is measured from 0, not from
// the dropped 100, and stays. 300 is only 100 past 200, and 40 past 260 afterwards, so it goes.
TEST(PhraseDef, QuantizeMovesThinBeforeRemapping)
{
    struct Case
    {
        std::vector<std::pair<int, int>> moves;
        std::vector<std::pair<int, int>> kept;
    };
    const Case cases[] = {
        {{{0, 0}, {100, 100}, {200, 260}, {300, 300}}, {{0, 0}, {200, 260}}},
        // Within 128 ticks in one position is enough to go.
        {{{0, 0}, {200, 120}, {400, 400}}, {{0, 0}, {400, 400}}},
        {{}, {}},
    };
    for (const Case& c : cases)
    {
        PhraseDef def;
        def.ccCurves = new MIDICCCurveList();
        // At least one curve is needed here, because thinning is skipped when there is nothing to
        // remap, as the last part of the test shows.
        def.ccCurves->AddCC(7, CCEditingTool(0), false, -1)
            ->AddPoint(100, 0.5f, 1.0f, CurveType(0), false);
        TArray<quantize_note_info> moves;
        for (const auto& [before, after] : c.moves)
            moves.AddItem(quantize_note_info{before, after, 0});
        def.RemapCCsAfterQuantize(moves);
        // The array passed in is thinned in place, so the caller sees the shortened list.
        ASSERT_EQ(moves.CountItems(), static_cast<int>(c.kept.size()));
        for (int i = 0; i < moves.CountItems(); i++)
        {
            EXPECT_EQ(moves.ItemAt(i).startBefore, c.kept[i].first);
            EXPECT_EQ(moves.ItemAt(i).startAfter, c.kept[i].second);
        }
    }

    // Without curves nothing is thinned.
    PhraseDef bare;
    TArray<quantize_note_info> moves;
    moves.AddItem(quantize_note_info{0, 0, 0});
    // The two moves are just 10 ticks apart and would be thinned if the definition had curves.
    moves.AddItem(quantize_note_info{10, 10, 0});
    bare.RemapCCsAfterQuantize(moves);
    EXPECT_EQ(moves.CountItems(), 2);
}

// Controller 129 is the one GenerateNoteOnVelocityCurve uses for velocities, so a curve under that
// number is left in place while others follow the notes.
TEST(PhraseDef, QuantizeRemapMovesCurvesButNotVelocityAndRestores)
{
    PhraseDef def;
    def.ccCurves = new MIDICCCurveList();
    def.ccCurves->AddCC(7, CCEditingTool(0), false, -1)
        ->AddPoint(300, 0.5f, 1.0f, CurveType(0), false);
    def.ccCurves->AddCC(129, CCEditingTool(0), false, -1)
        ->AddPoint(300, 0.5f, 1.0f, CurveType(0), false);
    TArray<quantize_note_info> moves;
    // The moves are at least 256 ticks apart on both sides, so all three survive the thinning and
    // the point at 300 goes exactly to 256.
    moves.AddItem(quantize_note_info{0, 0, 0});
    moves.AddItem(quantize_note_info{300, 256, 0});
    moves.AddItem(quantize_note_info{600, 512, 0});
    def.RemapCCsAfterQuantize(moves);
    // The curves were added with editing tool 0 and are found here with 255.
    EXPECT_EQ(def.ccCurves->FindCC(7, 255, false)->PointAt(0).time, 256);
    EXPECT_EQ(def.ccCurves->FindCC(129, 255, false)->PointAt(0).time, 300);
    def.RestoreOriginalCCsWhenQuantize();
    // The point returns to 300, so the positions from before the remap must have been kept by the
    // definition rather than worked out backwards from the moves.
    EXPECT_EQ(def.ccCurves->FindCC(7, 255, false)->PointAt(0).time, 300);
}

TEST(PhraseDef, ConversionsToAPlainDefinition)
{
    PhraseDef def;
    FillGenerated(def);
    // Only the last of these flags says nothing about generating or rendering, and it is the only
    // one left after the conversion.
    def.flags |= kPDefRenderLast | kPDefRenderLastCompanion | kPDefAutoScale;
    def.noteList.EventAt(0).flags |= kNoteGenerated | kNoteExtendedChord;
    PhraseNoteList list(768);
    list.AddEvent(PhraseNoteEvent(0, 96, 48, -1));
    list.AddEvent(PhraseNoteEvent(96, 96, 50, -1));
    list.EventAt(1).flags |= kNoteGenerated;
    // With true the definition becomes a plain phrase: both controllers, the rhythm notes and the
    // related flags go, and the copied notes lose their generated mark.
    def.SetTo(&list, true);
    EXPECT_EQ(def.length, 768);
    EXPECT_EQ(def.noteList.CountEvents(), 2);
    EXPECT_EQ(def.flags, kPDefAutoScale);
    EXPECT_EQ(def.controller, nullptr);
    EXPECT_EQ(def.rhythmGenerator, nullptr);
    EXPECT_EQ(def.rhythmList.CountEvents(), 0);
    EXPECT_EQ(def.noteList.EventAt(1).flags & kNoteGenerated, 0u);

    // Without the flag only notes and length change; a null list nothing.
    PhraseDef kept;
    FillGenerated(kept);
    kept.SetTo(&list, false);
    EXPECT_EQ(kept.length, 768);
    EXPECT_NE(kept.controller, nullptr);
    // The cast chooses the overload for note lists, as SetTo also accepts a definition.
    kept.SetTo(static_cast<const PhraseNoteList*>(nullptr), true);
    EXPECT_NE(kept.controller, nullptr);

    kept.noteList.EventAt(0).flags |= kNoteGenerated | kNoteExtendedChord | kNoteSelected;
    // Despite its name the method clears two flags, the generated and the extended chord mark. The
    // selected flag is set as well to prove that other bits are not touched.
    kept.RemoveIgnoreNoteFlagFromAllNotes();
    EXPECT_EQ(kept.noteList.EventAt(0).flags & (kNoteGenerated | kNoteExtendedChord), 0u);
    EXPECT_NE(kept.noteList.EventAt(0).flags & kNoteSelected, 0u);
}

// Each definition has a single part set and is otherwise new, so a part that the check overlooks
// could not hide behind another one. A flag alone is enough to count as content.
TEST(PhraseDef, IsEmptyLooksAtEveryPart)
{
    PhraseDef def;
    EXPECT_TRUE(def.IsEmpty());
    def.rhythmGenerator = MakeController("Subdivision", 1);
    EXPECT_FALSE(def.IsEmpty());
    PhraseDef flagged;
    flagged.flags = kPDefRegenerate;
    EXPECT_FALSE(flagged.IsEmpty());
    PhraseDef withNotes;
    withNotes.noteList.AddEvent(PhraseNoteEvent(0, 1, 60, -1));
    EXPECT_FALSE(withNotes.IsEmpty());
}

// Unlike SetTo, this copy keeps an empty list as a list. A null source is not ignored either, but
// removes the curves the definition has.
TEST(PhraseDef, CurveListCopiesAndClears)
{
    PhraseDef source;
    source.ccCurves = new MIDICCCurveList(); // empty, but copied all the same
    PhraseDef def;
    def.CopyMIDICCsFrom(&source);
    ASSERT_NE(def.ccCurves, nullptr);
    EXPECT_NE(def.ccCurves, source.ccCurves);
    def.CopyMIDICCsFrom(nullptr);
    EXPECT_EQ(def.ccCurves, nullptr);
    def.CopyMIDICCsFrom(&source);
    def.ClearMIDICCs();
    EXPECT_EQ(def.ccCurves, nullptr);
}

TEST(PhraseDef, OverridingCurvesOfTheNotes)
{
    PhraseDef def;
    for (int start : {0, 256, 512})
    {
        PhraseNoteEvent note(start, 128, 60, -1);
        // The middle note gets no curves, so the search must also cope with notes that have none.
        if (start != 256)
        {
            auto* curves = new MIDICCCurveList();
            curves->AddCC(1, CCEditingTool(0), false, -1)
                ->AddPoint(0, 0.5f, 1.0f, CurveType(0), false);
            note.SetCurves(curves);
        }
        def.noteList.AddEvent(note);
    }
    TList<MIDICCCurve*> out;
    // The output starts with a stale entry; a count of 1 afterwards shows that the list is emptied
    // before it is filled.
    out.AddItem(nullptr);
    def.CollectOverridingCurves(nullptr, 1, out, &def.noteList.EventAt(0));
    ASSERT_EQ(out.CountItems(), 1);
    // The note at 0 is passed as the one to leave out, so the note at 512 remains. The entry is
    // that note's own curve and not a copy, so it is valid only as long as the note keeps it.
    EXPECT_EQ(out.ItemAt(0), def.noteList.EventAt(2).Curves()->CurveAt(0));
    // A note's curve counts time from the start of the note, its point being at 0 here, so the
    // offset 512 places it in the phrase.
    EXPECT_EQ(out.ItemAt(0)->EditingOffset(), 512);
    def.CollectOverridingCurves(nullptr, 2, out, nullptr);
    EXPECT_EQ(out.CountItems(), 0);
}

// The two lengths differ on purpose: 2048 from the definition wins over 1024 from its note list.
TEST(PhraseDef, AsNoteListTakesTheDefinitionsLength)
{
    PhraseDef def;
    def.length = 2048;
    def.noteList.phraseLength = 1024;
    def.noteList.AddEvent(PhraseNoteEvent(0, 96, 60, -3));
    def.noteList.AddEvent(PhraseNoteEvent(96, 96, 62, 50));
    def.noteList.EventAt(1).flags |= kNoteSelected | kNoteLocked;
    const NoteList list = def.AsNoteList();
    EXPECT_EQ(list.length, 2048);
    ASSERT_EQ(list.notes.CountItems(), 2);
    // Steps are turned into velocities on the way, -3 into 76/127. The id below is the note's
    // index, and the flags are translated into those of BasicNote instead of being copied as bits.
    EXPECT_FLOAT_EQ(list.notes.ItemAt(0).velocity, 76.0f / 127);
    EXPECT_EQ(list.notes.ItemAt(1).id, 1);
    EXPECT_EQ(list.notes.ItemAt(1).flags, BasicNote::kSelected | BasicNote::kLocked);
}

// The limits apply to the pitch, here 55 to 70. An absolute note inside them is only marked as
// fixed, while a relative one is replaced by its remembered original note.
TEST(PhraseDef, LockNotesInRangeFixesAbsoluteAndRestoresOriginalNotes)
{
    PhraseDef def;
    def.noteList.AddEvent(PhraseNoteEvent(0, 96, 60, -1));  // absolute, in range
    def.noteList.AddEvent(PhraseNoteEvent(96, 96, 80, -1)); // absolute, outside
    PhraseNoteEvent relative;
    relative.InitAsScaleNote(192, 96, 2, 1, 1);
    relative.flags |= kNoteOriginalKept;
    // 64 lies inside the range. The other fields are given values unlike their defaults, so that
    // each reset can be seen below.
    relative.originalNote = 64;
    relative.expression = 0.5f;
    relative.startOffset = 7;
    relative.articulation = 0x1234;
    auto* curves = new MIDICCCurveList();
    curves->AddCC(1, CCEditingTool(0), false, -1);
    relative.SetCurves(curves);
    def.noteList.AddEvent(relative);
    PhraseNoteEvent plain;
    plain.InitAsScaleNote(288, 96, 2, 0, 0); // no original note: left alone
    def.noteList.AddEvent(plain);

    def.LockNotesInRange(55, 70);
    EXPECT_NE(def.noteList.EventAt(0).flags & kNoteFixedPitch, 0u);
    EXPECT_EQ(def.noteList.EventAt(1).flags & kNoteFixedPitch, 0u);
    const PhraseNoteEvent& fixed = def.noteList.EventAt(2);
    // The whole flag word is compared, so a bit left over from the relative note would fail the
    // test.
    EXPECT_EQ(fixed.flags, 0x8c000u);
    // The pitch now comes from the original note alone, which is why the octave and semitone
    // offsets must be 0: left in place, they could shift it again.
    EXPECT_EQ(fixed.noteValue, 64);
    EXPECT_EQ(fixed.renderedNote, 64);
    EXPECT_EQ(fixed.semitoneOffset, 0);
    EXPECT_EQ(fixed.octave, 0);
    EXPECT_EQ(fixed.startOffset, 0);
    EXPECT_EQ(fixed.expression, 1.0f);
    EXPECT_EQ(fixed.articulation, -1);
    // The curve list is dropped together with the expression, offset and articulation, so the
    // locked note keeps none of its former shaping.
    EXPECT_EQ(fixed.Curves(), nullptr);
    EXPECT_EQ(def.noteList.EventAt(3).flags, kNoteScale);
}

// The pattern of 512 ticks is repeated to fill 1024: the notes at 0 and 256 appear again, the
// first of them at 512, with their levels unchanged.
TEST(PhraseDef, RhythmRepetitionFillsANewLengthFromTheBeginning)
{
    PhraseDef def;
    def.rhythmList.phraseLength = 512;
    def.rhythmList.AddEvent(PhraseNoteEvent(0, 128, 60, -1));
    def.rhythmList.AddEvent(PhraseNoteEvent(256, 128, 60, -2));
    def.ApplyRhythmRepetition(1024);
    EXPECT_EQ(def.rhythmList.phraseLength, 1024);
    ASSERT_EQ(def.rhythmList.CountEvents(), 4);
    EXPECT_EQ(def.rhythmList.EventAt(2).start, 512);
    EXPECT_EQ(def.rhythmList.EventAt(3).velocityLevel, -2);
    // The same length changes nothing.
    def.ApplyRhythmRepetition(1024);
    EXPECT_EQ(def.rhythmList.CountEvents(), 4);
}

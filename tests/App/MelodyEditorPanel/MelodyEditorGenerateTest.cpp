// The Melody Editor's generation, mutation and regeneration through a real
// context and model with a recording panel port; the mutation's random picks
// are checked against an independent Python reference of the generator.
#include "MelodyEditorContext.h"

#include "Context.h"
#include "MelodyEditorPanelPort.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "ScaleDB.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Section = MelodyEditorContext::Section;

// Stands in for the panel: the base class records the calls, while these overrides answer the
// context's questions from public fields that a test sets directly. The overrides for the timeline
// and current region record nothing, so a test can demand an empty call list even after the
// context has asked for the current section.
class GeneratePort : public RecordingPort
{
public:
    bool HasTimeline() override { return true; }
    bool LockAndDisableUpdates() override
    {
        // The base call keeps the lock in the record, where the tests balance it against the
        // unlocks. The result is true whatever the base returns.
        RecordingPort::LockAndDisableUpdates();
        return true;
    }
    void* CurrentRegionSection() override { return currentSection; }
    int CurrentRegionIndex() override { return currentIndex; }
    const Scale* SelectedScale() override { return selected.get(); }
    void SetSelectedScale(const Scale& scale) override
    {
        RecordingPort::SetSelectedScale(scale);
        // Keeps a copy, since the reference need not outlive the call. From then on
        // SelectedScale() returns this copy; before the first call it returns null.
        selected = std::make_unique<Scale>(scale);
    }

    // Untyped, as the port's interface has it, and not owned. The tests store Section pointers
    // here, including one to a section that belongs to no model.
    void* currentSection = nullptr;
    // An index into the model's sections, counted from 0; -1 means that no section is under the
    // pointer.
    int currentIndex = -1;
    std::unique_ptr<Scale> selected;
};

// The notes of every letter, to see which ones an operation touched.
std::vector<NoteList> Letters(MelodyEditorSettings* model)
{
    // Operations change the model's letters in place, so the snapshot holds copies. Letters are
    // numbered from 1, so entry i of the result is letter i + 1.
    std::vector<NoteList> out;
    for (int n = 1; n <= model->CountLetters(); ++n)
        out.push_back(*model->GetLetter(n));
    return out;
}

// Two lists with equal positions have the same rhythm, whatever their pitches. The list is taken
// by value, so extracting the rhythm cannot alter the caller's snapshot.
std::vector<int> Positions(NoteList list)
{
    std::vector<int> out;
    for (const BasicNote& note : list.ExtractRhythm(8).notes)
        out.push_back(note.position);
    return out;
}

class MelodyEditorGenerateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The random state is global to the process, so it is saved here and put back in TearDown.
        // The fixed seed makes each test generate the same melodies on every run, which checks
        // such as "the new rhythm differs from the old one" rely on.
        savedRandom = global_rnd_context;
        global_rnd_context = {0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
    }
    void TearDown() override
    {
        // The context goes first, while the port, the root and the players it was given pointers
        // to still exist, and before the random state returns to what other tests expect.
        context.reset();
        global_rnd_context = savedRandom;
    }

    // A new melody of beats with the given numbers of motives and rhythms.
    MelodyEditorSettings* Generate(int beats, int motives, int rhythms)
    {
        // Generation takes its input from these three fields, and it may write corrected values
        // back to them. The recorded calls are cleared afterwards, so a test that starts with
        // Generate() counts only what its own operation causes.
        context->melodyLength = beats;
        context->melodyVariety = motives;
        context->rhythmVariety = rhythms;
        context->GenerateNewMelody();
        port.Clear();
        return context->Model();
    }

    // The context holds pointers to the three members declared before it. Members are destroyed in
    // reverse order, so it would go before them even without the reset in TearDown.
    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    GeneratePort port;
    std::unique_ptr<MelodyEditorContext> context;
    rnd_context savedRandom{};
};

TEST_F(MelodyEditorGenerateTest, GenerateAsksForTheLengthAndRefreshesOnce)
{
    struct Row
    {
        int32_t beats;
        int32_t zoomOutAuto;
        int expectedTicks;
        // One beat is 256 ticks, so 8 beats expect 8 * 256 = 2048. The zoom follows the bit of
        // value 8 in zoomOutAuto: 15 and 8 have it and expect one zoom, 7 has only the lower bits
        // and expects none.
        size_t zooms;
    } rows[] = {{8, 15, 2048, 1}, {128, 8, 32768, 1}, {16, 7, 4096, 0}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.beats);
        context->zoomOutAuto = row.zoomOutAuto;
        context->rhythmStyle = 1;
        // All rows share one context, so its history grows from row to row. Only the difference
        // from this count is checked, and the recorded calls are cleared for the same reason.
        const int history = context->HistoryCount();
        port.Clear();
        context->melodyLength = row.beats;
        context->melodyVariety = 3;
        context->rhythmVariety = 2;
        context->GenerateNewMelody();

        MelodyEditorSettings* model = context->Model();
        EXPECT_EQ(model->GetLength(), row.expectedTicks);
        EXPECT_EQ(context->MelodyPhrase()->length, row.expectedTicks);
        // The field is written back from the length reached; for these rows that equals the
        // request, for example 2048 / 256 = 8.
        EXPECT_EQ(context->melodyLength, row.expectedTicks / 256);
        EXPECT_EQ(model->rhythm_style, 1);
        // Three motives with two rhythms need three letters: the count follows the larger of the
        // two numbers here, and both requested numbers stay as they were.
        EXPECT_EQ(model->CountLetters(), 3);
        EXPECT_EQ(context->melodyVariety, 3);
        EXPECT_EQ(context->rhythmVariety, 2);
        EXPECT_EQ(context->HistoryCount(), history + 1);
        EXPECT_EQ(port.Regions().size(), static_cast<size_t>(model->CountSections()));
        EXPECT_EQ(port.CallsNamed("RebuildSectionHeaders").size(), 1u);

        const auto zooms = port.CallsNamed("ZoomOutAll");
        ASSERT_EQ(zooms.size(), row.zooms);
        if (!zooms.empty())
        {
            EXPECT_EQ(zooms[0].a, 1); // animated
        }
        // Whole operation under the window lock, released as often as taken.
        EXPECT_GE(port.CallsNamed("LockAndDisableUpdates").size(), 1u);
        EXPECT_EQ(port.CallsNamed("LockAndDisableUpdates").size(),
                  port.CallsNamed("UnlockAndEnableUpdates").size());
    }
}

TEST_F(MelodyEditorGenerateTest, SignatureAndScaleToRestore)
{
    // The new empty melody's default 0/0 became 4/4.
    EXPECT_TRUE(context->Model()->signature == Signature(4, 4));

    // Generation keeps a valid signature other than 4/4: 8 beats in 3/4 are
    // whole three-beat items plus the rest of the length.
    context->Model()->signature = Signature(3, 4);
    MelodyEditorSettings* model = Generate(8, 2, 2);
    EXPECT_TRUE(model->signature == Signature(3, 4));
    // Three beats are 768 ticks, which do not divide 2048: two times 768 is 1536, and 512 ticks
    // remain. The total must still be the requested length, not one rounded to whole bars.
    EXPECT_EQ(model->GetLength(), 2048);

    // The scale read from a state record applies with the next generation,
    // once.
    const Scale minor("Minor", 0, nullptr);
    context->scaleToRestore = minor;
    context->restoreScale = 1;
    context->GenerateNewMelody();
    context->GenerateNewMelody();
    // Two generations but a single call shows that the first one used up the stored scale.
    // Generate() cleared the record before, so the count starts from zero.
    EXPECT_EQ(port.CallsNamed("SetSelectedScale").size(), 1u);
    EXPECT_STREQ(context->CurrentScale().name.String(), "Minor");
    EXPECT_FALSE(context->scaleToRestore.IsValid());
}

TEST_F(MelodyEditorGenerateTest, BadMelodyLengthsEndCleanly)
{
    // INT_MIN is here because turning it into ticks, times 256, would leave the int range, while
    // -5 only gives a negative length. All three must end as an empty melody with the length field
    // set to 0.
    for (int32_t beats : {0, -5, INT_MIN})
    {
        SCOPED_TRACE(beats);
        context->melodyLength = beats;
        context->GenerateNewMelody();
        EXPECT_EQ(context->Model()->CountSections(), 0);
        EXPECT_EQ(context->melodyLength, 0);
        EXPECT_TRUE(context->MelodyInstance()->renderedNotes.IsEmpty());
    }
    // A fresh generation afterwards works again.
    EXPECT_EQ(Generate(16, 2, 2)->GetLength(), 4096);
}

TEST_F(MelodyEditorGenerateTest, HugeMelodyLengthAsksForTheMostItCan)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Eight million beats take minutes under a sanitizer; the plain build
    // checks the clamp.
    GTEST_SKIP() << "too slow under a sanitizer";
#endif
    // A length whose ticks pass the int range asks for the most it can.
    context->melodyLength = 0x7fff0000;
    context->GenerateNewMelody();
    // INT_MAX / 256 rounds down to 8388607 whole beats. Multiplied back that is 2147483392 ticks,
    // 255 below INT_MAX, so the largest length is still a whole number of beats and fits an int.
    EXPECT_EQ(context->melodyLength, INT_MAX / 256);
    EXPECT_EQ(context->Model()->GetLength(), INT_MAX / 256 * 256);
    EXPECT_EQ(Generate(16, 2, 2)->GetLength(), 4096);
}

// The refresh draws what the host plays, whatever section is under the
// pointer (the refresh clears the sections, so none stays current); only a
// note edit, which keeps its section current, draws that section as its
// plain motive.
TEST_F(MelodyEditorGenerateTest, RefreshDrawsWhatPlaysANoteEditItsSectionsPlainMotive)
{
    MelodyEditorSettings* model = Generate(16, 2, 2);
    // Stops the test here if there are fewer sections, because the items at indexes 2 and 3 are
    // dereferenced next.
    ASSERT_GE(model->CountSections(), 4);
    Section* third = model->sections.ItemAt(2);
    Section* fourth = model->sections.ItemAt(3);
    // Drops whatever variations the generation chose and leaves a single transposing one, so the
    // section's notes with and without variations are sure to have different pitches.
    third->variations = TArray<MelodyEditorSettings::MelodyVariation>();
    third->AddNewVariation(MelodyEditorSettings::kTransposeNotes, 3, 0, 2, 0.0f, 0.0f);
    const int from = model->SegmentPosition(third);
    const int to = from + third->length;

    // Collects start and pitch of the notes that begin inside the third section; the end is
    // exclusive, so the fourth section's first note is not counted. The instance is fetched on
    // each call, so the result reflects the latest refresh.
    auto notesOfThird = [&]()
    {
        std::vector<std::pair<int, int>> out;
        const PhraseNoteList& rendered = context->MelodyInstance()->renderedNotes;
        for (int i = 0; i < rendered.CountEvents(); ++i)
        {
            const PhraseNoteEvent& e = rendered.EventAt(i);
            if (e.start >= from && e.start < to)
                out.emplace_back(e.start, e.renderedNote);
        }
        return out;
    };

    port.currentIndex = -1;
    context->UpdateUIForNewMelody(false, false);
    const auto withVariations = notesOfThird();
    ASSERT_FALSE(withVariations.empty());

    // Index 2 is the third section, now under the pointer. The drawing must equal the one made
    // with no current section.
    port.currentIndex = 2;
    context->UpdateUIForNewMelody(false, false);
    EXPECT_EQ(notesOfThird(), withVariations);

    // The third argument names the edited section. This is the only one of the four refreshes that
    // passes it, and so the only one that may draw the third section plain while its variation is
    // still on.
    context->UpdateUIForNewMelody(false, false, 2);
    const auto edited = notesOfThird();
    EXPECT_NE(edited, withVariations);

    // The plain motive: the third's variations and the fourth's lead-in
    // notes into it switched off.
    third->DisableAllVariations();
    fourth->DisableAllVariations();
    // The same kind of refresh as the first one. With the variations off in the model itself, it
    // must give exactly the notes that the edit refresh showed.
    port.currentIndex = -1;
    context->UpdateUIForNewMelody(false, false);
    EXPECT_EQ(notesOfThird(), edited);
}

// The scopes' picks against the Python reference: every letter or section
// in the kept set changes, every other stays.
TEST_F(MelodyEditorGenerateTest, MutationScopesPickAsTheReference)
{
    // The member pointer selects which of the three mutation words a row sets. The scope word and
    // the seeds go to the Python script, and kept is the expected number of picks. For "some" that
    // is half the entries rounded up: 5 - 5 / 2 = 3, and 1 of 1. A kept of 0 means that the count
    // depends on the number of sections and is worked out in the test.
    struct Row
    {
        const char* name;
        int32_t MelodyEditorSettings::*word;
        int32_t value;
        int motives;
        const char* scope;
        uint64_t s0;
        uint64_t s1;
        size_t kept;
    } rows[] = {
        {"rhythm some of five", &MelodyEditorSettings::rhythm_mutation, 0x101, 5, "some", 1, 2, 3},
        {"rhythm some again", &MelodyEditorSettings::rhythm_mutation, 0x101, 5, "some",
         0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull, 3},
        {"rhythm one of five", &MelodyEditorSettings::rhythm_mutation, 0x102, 5, "one", 7, 11, 1},
        {"rhythm all of four", &MelodyEditorSettings::rhythm_mutation, 0x100, 4, "all", 3, 5, 4},
        {"rhythm some of one", &MelodyEditorSettings::rhythm_mutation, 0x101, 1, "some", 3, 5, 1},
        {"motive some of four", &MelodyEditorSettings::motive_mutation, 0x101, 4, "some", 13, 17,
         2},
        {"sections some", &MelodyEditorSettings::variation_mutation, 0x111, 5, "some", 19, 23, 0},
        {"sections one", &MelodyEditorSettings::variation_mutation, 0x11F, 5, "one", 29, 31, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        MelodyEditorSettings* model = Generate(32, row.motives, row.motives);
        // All three words are cleared before one is set, so that only the mutation under test runs
        // and draws random numbers. A second one would shift the draws and change other entries.
        model->rhythm_mutation = 0;
        model->motive_mutation = 0;
        model->variation_mutation = 0;
        model->*row.word = row.value;
        const bool sections = row.word == &MelodyEditorSettings::variation_mutation;

        // The entries in the order the mutation lists them.
        std::vector<int> entries;
        // The script returns indexes into this list, so its order must match the mutation's own:
        // section indexes as they are, or each letter once at its first appearance. Sections with
        // the letters 2, 0, 1, 2 give the entries 2 and 1; the 0 is a muted section and is
        // skipped.
        for (int i = 0; i < model->CountSections(); ++i)
        {
            Section* s = model->sections.ItemAt(i);
            const int letter =
                row.word == &MelodyEditorSettings::rhythm_mutation ? s->rhythm : s->motive;
            if (sections)
                entries.push_back(i);
            else if (letter >= 1 &&
                     std::find(entries.begin(), entries.end(), letter) == entries.end())
                entries.push_back(letter);
            // Replaced variations reset the contour; this one marks the untouched.
            s->contour = 7.0f;
        }
        const std::vector<NoteList> before = Letters(model);

        // Seeded after Generate(), which draws from the same state, and directly before the
        // mutation, so that both start from the row's seeds. The script is a separate process and
        // does not move this state.
        global_rnd_context = {row.s0, row.s1};
        const int history = context->HistoryCount();
        const auto result =
            cantivo_test::RunPython("App/MelodyEditorPanel/data/melody_generate_picks.py",
                                    {std::to_string(row.s0), std::to_string(row.s1),
                                     std::to_string(entries.size()), row.scope});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        const auto lines = cantivo_test::SplitLines(result.output);
        ASSERT_EQ(lines.size(), 2u);
        std::vector<int> kept;
        // Reads the picks from the first line. stoul reports how many characters the number took,
        // and one more is skipped for the separator: with "0 2 4" the position goes 0, 2, 4, 6 and
        // the loop ends. An index outside the entries makes at() throw, which fails the test.
        for (size_t at = 0; at < lines[0].size();)
        {
            size_t used = 0;
            kept.push_back(entries.at(std::stoul(lines[0].substr(at), &used)));
            at += used + 1;
        }
        // Here 0 stands for "not fixed": nine sections would expect 9 - 9 / 2 = 5 picks.
        if (row.kept != 0)
            EXPECT_EQ(kept.size(), row.kept);
        else
            EXPECT_EQ(kept.size(), entries.size() - entries.size() / 2);

        context->MutateExistingMelody();
        EXPECT_EQ(context->HistoryCount(), history + 1);

        std::vector<int> changed;
        if (sections)
        {
            // An untouched section still has exactly the 7 stored above, a value a float holds
            // without rounding, so the plain comparison is reliable.
            for (int i = 0; i < model->CountSections(); ++i)
                if (model->sections.ItemAt(i)->contour != 7.0f)
                    changed.push_back(i);
        }
        else
        {
            std::vector<NoteList> after = Letters(model);
            for (size_t i = 0; i < after.size(); ++i)
                if (after[i] != const_cast<NoteList&>(before[i]))
                    changed.push_back(static_cast<int>(i) + 1);
        }
        // The picks arrive in the script's order, the changes in ascending order, hence the sort.
        // Equality checks both directions: each picked entry changed, and no other one did.
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(changed, kept);
    }
}

TEST_F(MelodyEditorGenerateTest, MutationOffOrWithoutLettersStillRefreshes)
{
    MelodyEditorSettings* model = Generate(16, 3, 3);
    // In the rows of the test above the bit 0x100 is set in each value. Here 0x001 and 0x010 lack
    // it, so no letter may change although a scope is given.
    model->rhythm_mutation = 0x001; // scope without the switch
    model->motive_mutation = 0;
    model->variation_mutation = 0x010;
    const std::vector<NoteList> before = Letters(model);
    // Taken before the first mutation and compared only after the second, so one check shows that
    // neither of them moved s0.
    const rnd_context random = global_rnd_context;
    context->MutateExistingMelody();
    std::vector<NoteList> after = Letters(model);
    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_TRUE(after[i] == const_cast<NoteList&>(before[i]));
    EXPECT_EQ(port.CallsNamed("RebuildSectionHeaders").size(), 1u);

    // Only muted sections: no letter to pick, no draw, the refresh follows.
    for (int i = 0; i < model->CountSections(); ++i)
        model->sections.ItemAt(i)->motive = model->sections.ItemAt(i)->rhythm = 0;
    // Both words are now switched on, unlike before, so it is the empty list of letters that must
    // prevent a draw. The history still gains a step.
    model->rhythm_mutation = 0x102;
    model->motive_mutation = 0x101;
    const int history = context->HistoryCount();
    context->MutateExistingMelody();
    EXPECT_EQ(global_rnd_context.s0, random.s0);
    EXPECT_EQ(context->HistoryCount(), history + 1);
}

// The letter behind one section: what each row renews and what it keeps.
TEST_F(MelodyEditorGenerateTest, SectionRegenerationRows)
{
    using Op = void (MelodyEditorContext::*)(Section*);
    // Each row names an operation and what must survive it: the positions of the notes, their
    // number, or neither. The flag rhythmLetter tells which of the section's two letters has to
    // change.
    struct Row
    {
        const char* name;
        Op op;
        bool rhythmLetter; // works on the section's rhythm letter
        bool keepsRhythm;
        bool keepsEventCount;
        bool marksGenerated;
    } rows[] = {
        {"shape and rhythm", &MelodyEditorContext::RegenerateShapeAndRhythm, false, false, false,
         true},
        {"shape", &MelodyEditorContext::RegenerateShapeOnly, false, true, true, false},
        {"shape by formula", &MelodyEditorContext::RegenerateShapeOnlyUsingFormula, false, true,
         true, false},
        {"rhythm", &MelodyEditorContext::RegenerateRhythmOnlyForSegment, true, false, false, true},
        {"rhythm, same count",
         &MelodyEditorContext::RegenerateRhythmOnlyForSegment_ForceUsingSameNoteCount, true, false,
         true, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        MelodyEditorSettings* model = Generate(16, 3, 3);
        ASSERT_EQ(model->CountLetters(), 3);
        Section* section = model->sections.ItemAt(1);
        // Motive and rhythm get different letters, so an operation that works on the wrong one is
        // noticed. Letter 1 belongs to neither and must never change.
        section->motive = 2;
        section->rhythm = 3;
        const int target = row.rhythmLetter ? 3 : 2;
        NoteListWithOptions* letter = model->GetOptions(target);
        // Cleared first, so that a true value afterwards can only come from the operation. The
        // rows that keep the rhythm or the note count must leave it false.
        letter->generated = false;
        // The formula rises; flat notes show that it was applied.
        letter->melody_options.formula = "UUUUUUUUUUUUUUUU";
        for (BasicNote& note : letter->notes->notes)
            note.note = 0;
        const std::vector<NoteList> before = Letters(model);
        const int history = context->HistoryCount();

        (context.get()->*row.op)(section);

        std::vector<NoteList> after = Letters(model);
        for (int n = 1; n <= 3; ++n)
        {
            SCOPED_TRACE(n);
            NoteList& old = const_cast<NoteList&>(before[n - 1]);
            // One comparison covers both cases: for the target letter equality must be false, for
            // the other two it must be true.
            EXPECT_EQ(after[n - 1] == old, n != target);
        }
        NoteList& old = const_cast<NoteList&>(before[target - 1]);
        NoteList& now = after[target - 1];
        EXPECT_EQ(now.length, old.length);
        if (row.keepsRhythm)
        {
            EXPECT_EQ(Positions(now), Positions(old));
        }
        if (row.keepsEventCount)
        {
            EXPECT_EQ(now.CountEvents(), old.CountEvents());
        }
        EXPECT_EQ(letter->generated, row.marksGenerated);
        EXPECT_EQ(context->HistoryCount(), history + 1);
        // Regenerating a letter redraws one region per section but does not rebuild the headers,
        // unlike generation and mutation.
        EXPECT_TRUE(port.CallsNamed("RebuildSectionHeaders").empty());
        EXPECT_EQ(port.Regions().size(), static_cast<size_t>(model->CountSections()));
    }

    // Shape and rhythm take the section's length for the letter.
    MelodyEditorSettings* model = Generate(16, 2, 2);
    Section* section = model->sections.ItemAt(0);
    section->length = 2048;
    context->RegenerateShapeAndRhythm(section);
    EXPECT_EQ(model->GetLetter(section->motive)->length, 2048);
}

TEST_F(MelodyEditorGenerateTest, SectionRegenerationRefusals)
{
    using Op = void (MelodyEditorContext::*)(Section*);
    const Op ops[] = {&MelodyEditorContext::RegenerateShapeAndRhythm,
                      &MelodyEditorContext::RegenerateShapeOnly,
                      &MelodyEditorContext::RegenerateShapeOnlyUsingFormula,
                      &MelodyEditorContext::RegenerateRhythmOnlyForSegment,
                      &MelodyEditorContext::RegenerateRhythmOnlyForSegment_ForceUsingSameNoteCount};
    MelodyEditorSettings* model = Generate(16, 2, 2);
    // A section that is in no model. It is offered both as the current region and as a direct
    // argument, and must be refused both ways.
    Section stray;
    for (Op op : ops)
    {
        Section* first = model->sections.ItemAt(0);
        // Taken anew for each operation, because the accepted call at the end of the previous
        // round has changed a letter.
        const std::vector<NoteList> before = Letters(model);
        const int history = context->HistoryCount();

        // No argument and no current region; a section of no model; a
        // muted section; a letter that does not exist.
        port.currentSection = nullptr;
        (context.get()->*op)(nullptr);
        port.currentSection = &stray;
        (context.get()->*op)(nullptr);
        (context.get()->*op)(&stray);
        // 0 is a muted section, 9 is beyond the two letters and -1 is below the range; none of
        // them may be used as a letter number.
        for (int32_t letter : {0, 9, -1})
        {
            first->motive = first->rhythm = letter;
            (context.get()->*op)(first);
        }
        // Puts valid letters back, so that only the refused calls above had bad ones and the next
        // operation starts from a usable section.
        first->motive = first->rhythm = 1;
        EXPECT_EQ(context->HistoryCount(), history);
        // A refusal must come before any effect: no history step, and not even a window lock,
        // which the port would have recorded.
        EXPECT_TRUE(port.Calls().empty());
        std::vector<NoteList> after = Letters(model);
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_TRUE(after[i] == const_cast<NoteList&>(before[i]));

        // Without an argument the section under the mouse is used.
        port.currentSection = model->sections.ItemAt(1);
        (context.get()->*op)(nullptr);
        // The null argument that was refused before now works, because the port reports a section
        // of the model.
        EXPECT_EQ(context->HistoryCount(), history + 1);
        port.currentSection = nullptr;
        port.Clear();
    }

    // Empty letters and sections of no length (or a damaged negative one)
    // end cleanly.
    for (int32_t length : {0, -256})
    {
        SCOPED_TRACE(length);
        Section* first = model->sections.ItemAt(0);
        first->motive = first->rhythm = 1;
        first->length = length;
        for (Op op : ops)
        {
            // Repeated for every operation, since the one before may have put notes into the
            // letter or changed its length.
            model->GetLetter(1)->Reset();
            model->GetLetter(1)->length = length;
            const int history = context->HistoryCount();
            (context.get()->*op)(first);
            // Unlike a refused section, one with a valid letter but no length still counts as an
            // operation and adds its history step.
            EXPECT_EQ(context->HistoryCount(), history + 1);
        }
        // Nothing is compared after these three calls. They pass by returning, with the empty
        // letter and the damaged length still in the model.
        context->RegenerateAllShapesAndRhythms();
        context->RegenerateAllShapes();
        context->RegenerateAllRhythms();
    }
}

TEST_F(MelodyEditorGenerateTest, RegenerationOfEveryLetter)
{
    MelodyEditorSettings* model = Generate(32, 4, 4);
    ASSERT_EQ(model->CountLetters(), 4);

    // Shapes: every letter keeps its rhythm and length.
    std::vector<NoteList> before = Letters(model);
    int history = context->HistoryCount();
    context->RegenerateAllShapes();
    std::vector<NoteList> after = Letters(model);
    for (size_t i = 0; i < after.size(); ++i)
    {
        SCOPED_TRACE(i);
        // The lists differ while the positions and the length match, so the change must lie in
        // something other than the rhythm, such as the pitches.
        EXPECT_FALSE(after[i] == before[i]);
        EXPECT_EQ(Positions(after[i]), Positions(before[i]));
        EXPECT_EQ(after[i].length, before[i].length);
    }
    // One step for the whole operation, not one for each of the four letters, so a single undo
    // step covers it.
    EXPECT_EQ(context->HistoryCount(), history + 1);

    // Rhythms: every letter keeps its number of events and length.
    before = Letters(model);
    context->RegenerateAllRhythms();
    after = Letters(model);
    for (size_t i = 0; i < after.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NE(Positions(after[i]), Positions(before[i]));
        EXPECT_EQ(after[i].CountEvents(), before[i].CountEvents());
        EXPECT_EQ(after[i].length, before[i].length);
    }

    // Shapes and rhythms: new rhythms of the letter's own length, marked as
    // generated.
    for (int n = 1; n <= 4; ++n)
        model->GetOptions(n)->generated = false;
    before = Letters(model);
    history = context->HistoryCount();
    context->RegenerateAllShapesAndRhythms();
    after = Letters(model);
    for (size_t i = 0; i < after.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(after[i] == before[i]);
        EXPECT_EQ(after[i].length, before[i].length);
        EXPECT_TRUE(model->GetOptions(static_cast<int>(i) + 1)->generated);
    }
    EXPECT_EQ(context->HistoryCount(), history + 1);
    // Holds for all three operations above, as the record was last cleared in Generate().
    EXPECT_TRUE(port.CallsNamed("RebuildSectionHeaders").empty());
}

// Replaces the global scale database with a small one of three records in a temporary directory,
// so that the expected lists depend only on the scales added here.
class PossibleScalesTest : public MelodyEditorGenerateTest
{
protected:
    void SetUp() override
    {
        MelodyEditorGenerateTest::SetUp();
        saved = scale_database;
        database = std::make_unique<ScaleDB>(dir.Path().c_str());
        database->AddScale(new Scale("Major", 0, nullptr), "Test", true);
        // This scale holds C and E on root 0, yet no expected list below names it, so the tests
        // also show that the search leaves it out.
        database->AddScale(new Scale("Pentatonic", 5, std::vector<short>{0, 2, 4, 7, 9}.data()),
                           "Test", true);
        database->AddScale(new Scale("Minor", 0, nullptr), "Test", true);
        scale_database = database.get();
    }
    void TearDown() override
    {
        // The global pointer is restored before the database is destroyed, so it never points to a
        // deleted object. The last test leaves it null, which this undoes as well.
        scale_database = saved;
        database.reset();
        MelodyEditorGenerateTest::TearDown();
    }

    // Builds a phrase from pairs of pitch and length laid end to end: {60, 100}, {64, 400} start
    // at 0 and 100. Each event is constructed with the same 60 and differs only in renderedNote,
    // so a search that read another pitch would give wrong scales.
    static PhraseNoteList Notes(std::vector<std::pair<short, int>> notes)
    {
        PhraseNoteList list(4096);
        int start = 0;
        for (const auto& [pitch, length] : notes)
        {
            PhraseNoteEvent note(start, length, 60, 100);
            note.renderedNote = pitch;
            list.AddEvent(note);
            start += length;
        }
        return list;
    }
    // Gives each scale as name and root, such as "Major@7". The argument skips scales that an
    // earlier call has added.
    std::vector<std::string> Found(int from = 0)
    {
        std::vector<std::string> out;
        for (int i = from; i < context->possibleScales.CountItems(); ++i)
        {
            const Scale& s = context->possibleScales.ItemAt(i);
            out.push_back(std::string(s.name.String()) + "@" + std::to_string(s.BaseNote()));
        }
        return out;
    }

    cantivo_test::TempDir dir;
    std::unique_ptr<ScaleDB> database;
    ScaleDB* saved = nullptr;
};

TEST_F(PossibleScalesTest, FittingScalesAppendInOrderOrRootedOnTheLoudestClassFirst)
{
    // C and E (E longer): six scales fit, fewer than ten, so the database's
    // order stays (records, then roots).
    PhraseNoteList few = Notes({{60, 100}, {64, 400}});
    context->UpdatePossibleScales(&few);
    // E is the heaviest class, 400 against 100, so Minor@4 would lead if the list were reordered.
    // It stays fifth, because six scales are below the limit of ten.
    const std::vector<std::string> six = {"Major@0", "Major@5", "Major@7",
                                          "Minor@2", "Minor@4", "Minor@9"};
    EXPECT_EQ(Found(), six);

    // G and C (G longer): twelve fit; the two rooted on G come first, the
    // others keep their order. The earlier import stays.
    PhraseNoteList many = Notes({{67, 300}, {48, 200}});
    context->UpdatePossibleScales(&many);
    const std::vector<std::string> twelve = {"Major@7", "Minor@7", "Major@0",  "Major@3",
                                             "Major@5", "Major@8", "Major@10", "Minor@0",
                                             "Minor@2", "Minor@4", "Minor@5",  "Minor@9"};
    // 67 leaves 7 and 48 leaves 0 when divided by 12, so the class 7 weighs 300 against 200, and
    // the scales on root 7 move to the front. The first six entries are those of the previous
    // call, since the search appends.
    EXPECT_EQ(Found(6), twelve);
    EXPECT_EQ(Found(0).size(), 18u);

    // A negative note's remainder (0 or below) counts as C: C outweighs G.
    context->possibleScales.MakeEmpty();
    PhraseNoteList negative = Notes({{-5, 500}, {67, 100}});
    context->UpdatePossibleScales(&negative);
    // Twelve also shows that two classes were seen. With both notes taken as G there would be one
    // class, which seven major and seven minor scales contain.
    ASSERT_EQ(Found().size(), 12u);
    EXPECT_EQ(Found()[0], "Major@0");
    EXPECT_EQ(Found()[1], "Minor@0");

    // Nothing to look at, or nowhere to look: nothing added.
    context->possibleScales.MakeEmpty();
    // The null phrase is tried while the database is still set, and the missing database with a
    // phrase that found six scales before, so each condition is tested by itself.
    context->UpdatePossibleScales(nullptr);
    scale_database = nullptr;
    context->UpdatePossibleScales(&few);
    EXPECT_EQ(context->possibleScales.CountItems(), 0);
}

} // namespace

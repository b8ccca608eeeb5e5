// "Percussion Generator": its set-up, the rows' pitches, muting, fitting a
// row's rhythm to the phrase, offsets, and hostile note codes, offsets and
// rhythm sizes.
#include "PercussionGenerator.h"

#include "../Phrases/RegisteredGenerators.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "SmallGenerators.h"
#include "TList.h"
#include "controller_parameters.h"

#include "GeneratedRhythm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// Builds an instance around the generator and gives its controller an empty list of percussion
// rows. The definition in the constructor is only a local, so tests must work through c, the
// controller held by the instance.
struct Phrase
{
    explicit Phrase(int length = 4096)
    {
        PhraseDef def;
        InitializePercussionGenerator(&def);
        def.length = length;
        inst = std::make_unique<PhraseInstance>(&def);
        c = inst->def.controller;
        c->percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    }
    // A row playing a hand-made rhythm of rhythmLength ticks.
    PercussionTrackInfo* AddRow(int16_t note, const std::vector<std::pair<int, int>>& hits,
                                int rhythmLength)
    {
        PhraseNoteList rhythm(rhythmLength);
        for (const auto& h : hits)
            rhythm.AddEvent(PhraseNoteEvent(h.first, h.second, 60, -2));
        // The row is returned after it has been added, so a test can still set muted, offset or
        // the fitting fields before Run. The rhythm length is stored on the row's controller
        // separately from the hits, which lets a test give a length that does not match them.
        auto* row = new PercussionTrackInfo();
        row->note = note;
        InitializeManualRhythmGenerator(row->controller.get(), &rhythm);
        row->controller->rhythm_length = rhythmLength;
        c->percussion->AddItem(row);
        return row;
    }
    void Run(controller_parameters* bag = nullptr) { c->Apply2(inst.get(), bag); }
    PhraseNoteList& Notes() { return inst->def.noteList; }
    std::vector<std::pair<int, int>> Times()
    {
        std::vector<std::pair<int, int>> out;
        for (const PhraseNoteEvent& n : Notes().events)
            out.push_back({n.start, n.length});
        return out;
    }
    std::unique_ptr<PhraseInstance> inst;
    PhraseController* c = nullptr;
};

const std::vector<std::pair<int, int>> kQuarters = {{0, 256}, {256, 256}, {512, 256}, {768, 256}};

// The controller has a single parameter row for the panel. The drum rows are not parameter rows:
// they live in the controller's percussion list, which the tests fill themselves.
TEST(PercussionGenerator, SetUpNamesTheControllerAndItsPanelRow)
{
    PhraseDef def;
    InitializePercussionGenerator(&def);
    PhraseController* c = def.controller;
    EXPECT_STREQ(c->name.String(), "Percussion Generator");
    EXPECT_EQ(c->flags, 0x1020000u);
    EXPECT_EQ(c->work, &percussion_generator_function);
    ASSERT_EQ(c->CountRows(), 1);
    const phrase_control& row = c->rows.ItemAt(0);
    EXPECT_STREQ(row.key.String(), "complexui");
    EXPECT_STREQ(row.label.String(), "UI");
    EXPECT_EQ(row.tooltip.Length(), 0);
    EXPECT_EQ(row.kind, 23);
    EXPECT_EQ(row.min, 1.0f);
    EXPECT_EQ(row.max, 100.0f);
    EXPECT_EQ(row.value, 1.0f);
    EXPECT_EQ(row.flags, 0x3900000001ull);
}

// A missing list and an empty one differ. Without a list the generator leaves the existing note
// alone; with an empty list it clears the notes and still sets the phrase length.
TEST(PercussionGenerator, WithoutRowsTheNotesStayOrEmpty)
{
    Phrase p(1024);
    p.c->percussion.reset();
    p.Notes().AddEvent(PhraseNoteEvent(0, 100, 40, -1));
    p.Run();
    EXPECT_EQ(p.Notes().CountEvents(), 1);
    p.c->percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    p.Run();
    EXPECT_EQ(p.Notes().CountEvents(), 0);
    EXPECT_EQ(p.Notes().phraseLength, 1024);
}

TEST(PercussionGenerator, NoteCodesChooseTheKindOfPitch)
{
    struct Case
    {
        int16_t code;
        uint32_t flags;
        int noteValue;
        int octave;
    };
    // Codes from -1 to -9 become note value -code - 1, so -3 gives 2. From -10 down they become an
    // octave of code + 9, so -12 gives -3, held at -128 for the lowest code. Codes from 0 up are
    // used as the note value and held at 127. The pairs -9 and -10, and -1 and 0, pin the borders
    // between the kinds.
    const std::vector<Case> cases = {
        {-1, 0x801, 0, 0},   {-3, 0x801, 2, 0},        {-9, 0x801, 8, 0},
        {-10, 0x880, 0, -1}, {-12, 0x880, 0, -3},      {36, 0x4800, 36, 0},
        {0, 0x4800, 0, 0},   {-32768, 0x880, 0, -128}, {32767, 0x4800, 127, 0},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(t.code);
        Phrase p(1024);
        p.AddRow(t.code, kQuarters, 1024);
        p.Run();
        ASSERT_EQ(p.Notes().CountEvents(), 4);
        for (const PhraseNoteEvent& n : p.Notes().events)
        {
            EXPECT_EQ(n.flags, t.flags);
            EXPECT_EQ(n.noteValue, t.noteValue);
            EXPECT_EQ(n.octave, t.octave);
            // The row's code is kept unaltered, even where the note value or the octave had to be
            // limited: 32767 plays as 127 but is still stored as 32767.
            EXPECT_EQ(n.renderedNote, t.code);
            EXPECT_EQ(n.scaleSteps, 0);
            EXPECT_EQ(n.semitoneOffset, 0);
            EXPECT_EQ(n.velocityLevel, -2);
        }
    }
}

TEST(PercussionGenerator, MutedRowsPlayNothingAndRowsMergeInTime)
{
    Phrase p(1024);
    p.AddRow(36, kQuarters, 1024);
    p.AddRow(38, {{128, 64}, {640, 64}}, 1024);
    // This hit shares tick 0 with the first row, so if muting failed it would appear as an extra
    // note 42.
    p.AddRow(42, {{0, 32}}, 1024)->muted = true;
    p.Run();
    std::vector<std::pair<int, int>> drums;
    for (const PhraseNoteEvent& n : p.Notes().events)
        drums.push_back({n.start, n.noteValue});
    // The second row's hits fall between those of the first, so appending row after row would fail
    // here: the notes must come out ordered by start.
    EXPECT_EQ(drums, (std::vector<std::pair<int, int>>{
                         {0, 36}, {128, 38}, {256, 36}, {512, 36}, {640, 38}, {768, 36}}));
}

TEST(PercussionGenerator, ShortRhythmsRepeatOrStretch)
{
    const std::vector<std::pair<int, int>> bar = {{0, 128}, {256, 128}, {512, 128}, {768, 128}};
    Phrase repeat(4096);
    repeat.AddRow(36, bar, 1024);
    repeat.Run();
    ASSERT_EQ(repeat.Notes().CountEvents(), 16);
    // The 1024-tick rhythm fits 4096 / 1024 = 4 times. Its hits are 256 apart, so the copies join
    // into one even series.
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(repeat.Times()[static_cast<size_t>(i)], std::make_pair(i * 256, 128));

    Phrase stretch(4096);
    // With scale_to_fit the rhythm is stretched by 4 instead of repeated: starts 256 apart become
    // 1024 apart, and lengths of 128 become 512.
    stretch.AddRow(36, bar, 1024)->controller->scale_to_fit = true;
    stretch.Run();
    EXPECT_EQ(stretch.Times(),
              (std::vector<std::pair<int, int>>{{0, 512}, {1024, 512}, {2048, 512}, {3072, 512}}));

    // A rhythm longer than the phrase is cut to it.
    Phrase cut(512);
    cut.AddRow(36, kQuarters, 1024);
    cut.Run();
    EXPECT_EQ(cut.Times(), (std::vector<std::pair<int, int>>{{0, 256}, {256, 256}}));
}

TEST(PercussionGenerator, OffsetDelaysAndSplitsAtThePhraseEnd)
{
    Phrase p(1024);
    // The last hit moves from 768 to 896, where only 128 of its 256 ticks are left before the
    // phrase end. The remainder does not come back at tick 0, and nothing fills the first 128
    // ticks.
    p.AddRow(36, kQuarters, 1024)->offset = 128;
    p.Run();
    EXPECT_EQ(p.Times(),
              (std::vector<std::pair<int, int>>{{128, 256}, {384, 256}, {640, 256}, {896, 128}}));
}

TEST(PercussionGenerator, HostileOffsetsAndRhythmSizesStayBounded)
{
    // Two of these offsets are negative when read as signed 32-bit numbers, and 0x7FFFFF00 passes
    // the signed maximum once 256 is added. A sum that wrapped round would give a start below 1024
    // and fail the check.
    for (uint32_t offset : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFF00u})
    {
        SCOPED_TRACE(offset);
        Phrase p(1024);
        p.AddRow(36, kQuarters, 1024)->offset = offset;
        p.Run();
        // Moved past the phrase: they stay for the instance to drop.
        for (const PhraseNoteEvent& n : p.Notes().events)
            EXPECT_GE(n.start, 1024);
    }
    for (int count : {0, 1, 5000})
    {
        SCOPED_TRACE(count);
        std::vector<std::pair<int, int>> hits;
        for (int i = 0; i < count; i++)
            hits.push_back({i * 16, 16});
        Phrase p(count * 16 + 1024);
        p.AddRow(-10, hits, count * 16 + 1024);
        // Here the stored length of 256 is far shorter than the hits, which reach tick 80000 for a
        // count of 5000. The row must cope with hits beyond its own length while it is repeated
        // over the phrase.
        p.AddRow(36, hits, 256)->offset = 100;
        p.Run();
        cantivo_test::ExpectBounded(p.Notes(), count * 16 + 1024 + 1);
    }
    // Rows without a usable rhythm length or with hostile fitting fields.
    Phrase odd(2048);
    // A length of 0 gives repetition no step to move forward by, so a loop over copies has to
    // treat it as a special case.
    odd.AddRow(36, kQuarters, 0);
    PercussionTrackInfo* row = odd.AddRow(36, kQuarters, 512);
    row->controller->repeat_variation = 0xFFFFFFFFu;
    row->controller->repeat_sequence = 0xFFFFFFFFu;
    odd.Run();
    cantivo_test::ExpectBounded(odd.Notes(), 2048);
}

TEST(PercussionGenerator, RowsRunRegisteredRhythmGeneratorsFromTheDatabase)
{
    cantivo_test::RegisteredGenerators registered;
    PhraseDef def;
    ASSERT_EQ(phrase_database->FindPhrase("Percussion Generator", "Generators", &def), 0);
    def.length = 4096;
    PhraseInstance inst(&def);
    PhraseController* c = inst.def.controller;
    c->percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    auto* row = new PercussionTrackInfo();
    row->note = 36;
    // Replaces the row's controller with a generator looked up by name, which needs the
    // registration above to be in place. Unlike the fixture's fixed hits, this rhythm is made
    // while the phrase is generated.
    row->controller.reset(PhraseController::CreateRhythmGenerator("Subdivision"));
    c->percussion->AddItem(row);
    controller_parameters bag;
    bag.SetupAsDefault();
    inst.Generate(&bag);
    EXPECT_GT(inst.def.noteList.CountEvents(), 0);
    for (const PhraseNoteEvent& n : inst.def.noteList.events)
    {
        EXPECT_EQ(n.flags, 0x4800u);
        EXPECT_EQ(n.noteValue, 36);
        EXPECT_LT(n.start, 4096);
    }
}

} // namespace

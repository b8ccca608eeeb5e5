// "Rhythm Lab" and "Follow Track": the two rhythm generators that take
// their rhythm from the controller's combined rhythm and from another track.
#include "RhythmLab.h"
#include "../Phrases/TrackRenderSupport.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "SuperRhythm.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using track_render_test::RenderSong;

namespace
{

// Checks two generators that write a rhythm list. In each test an initialiser fills a PhraseDef, a
// PhraseInstance is built from it, and Apply2 on the instance's own controller writes the
// instance's rhythmList. Starts reduces that list to its start ticks in list order, so comparisons
// cover order as well as position. Row values and lengths have to be in place before Apply2, and
// later runs in a test reuse the state left by the earlier ones.
std::vector<int> Starts(const PhraseNoteList& list)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back(n.start);
    return out;
}

TEST(RhythmLab, SetUpRowAndCombinedRhythm)
{
    PhraseDef def;
    InitializeSuperRhythmGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Rhythm Lab");
    EXPECT_EQ(c->flags, 0x20000u);
    EXPECT_EQ(c->work, &super_rhythm_generator_function);
    ASSERT_EQ(c->CountRows(), 1);
    const phrase_control& row = c->rows.ItemAt(0);
    EXPECT_STREQ(row.key.String(), "SRUI");
    EXPECT_STREQ(row.label.String(), "UI");
    EXPECT_STREQ(row.tooltip.String(), "Rhythm Lab UI");
    EXPECT_STREQ(row.format.String(), "%0F");
    EXPECT_EQ(row.flags, 0x3b00000001ull);
    EXPECT_EQ(row.kind, 35);
    EXPECT_EQ(row.min, 0.0f);
    EXPECT_EQ(row.max, 1.0f);
    EXPECT_EQ(row.value, 1.0f);
    ASSERT_TRUE(c->super_rhythm);
    EXPECT_EQ(c->super_rhythm->length, 1024);
    EXPECT_EQ(c->super_rhythm->baseRhythms[0].CountEvents(), 8);
}

TEST(RhythmLab, RunsTheCombinedRhythmOverTheRhythmLength)
{
    PhraseDef def;
    InitializeSuperRhythmGenerator(&def);
    // The length has to be set before the instance is built from def; the first run below takes
    // its 2048 ticks from here.
    def.length = 2048;
    PhraseInstance inst(&def);
    PhraseController* c = inst.def.controller;
    // Known seed values let the check after the run tell whether the generator put its random
    // state back.
    c->super_rhythm->rnd = rnd_context{7, 9};
    c->super_rhythm->SetupRhythmFromPreset(0, "1/4", 0);
    c->Apply2(&inst, nullptr);
    const PhraseNoteList& rhythm = inst.def.rhythmList;
    EXPECT_EQ(rhythm.phraseLength, 2048);
    // Quarter notes lie 256 ticks apart, so 2048 ticks hold 2048 / 256 = 8 onsets.
    EXPECT_EQ(Starts(rhythm), (std::vector<int>{0, 256, 512, 768, 1024, 1280, 1536, 1792}));
    // Setup left this length at 1024, so the run itself has to bring it to the rhythm length.
    EXPECT_EQ(c->super_rhythm->length, 2048);
    // The seed stays, so the run repeats.
    EXPECT_EQ(c->super_rhythm->rnd.s0, 7u);

    // Two bars of rhythm length on a longer phrase.
    c->rhythm_length = 512;
    // A rhythm_length that is set wins over the phrase's 2048 ticks: 512 / 256 leaves two onsets.
    c->Apply2(&inst, nullptr);
    EXPECT_EQ(Starts(inst.def.rhythmList), (std::vector<int>{0, 256}));

    // A controller that lost its combined rhythm leaves an empty rhythm.
    c->super_rhythm.reset();
    // The list still holds two notes from the previous run, so a count of 0 shows that it is
    // cleared even without a combined rhythm.
    c->Apply2(&inst, nullptr);
    EXPECT_EQ(inst.def.rhythmList.CountEvents(), 0);
    EXPECT_EQ(inst.def.rhythmList.phraseLength, 512);
}

TEST(FollowTrack, SetUpRow)
{
    PhraseDef def;
    InitializeCopyTrackRhythmGenerator(&def);
    PhraseController* c = def.controller;
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->name.String(), "Follow Track");
    EXPECT_EQ(c->flags, PCF_FOLLOWS_TRACK);
    EXPECT_EQ(c->work, &copy_track_rhythm_generator_function);
    ASSERT_EQ(c->CountRows(), 1);
    const phrase_control& row = c->rows.ItemAt(0);
    EXPECT_STREQ(row.key.String(), "trackid");
    EXPECT_STREQ(row.label.String(), "Track");
    EXPECT_STREQ(row.tooltip.String(), "Specify track to copy rhythm from");
    EXPECT_STREQ(row.format.String(), "");
    EXPECT_EQ(row.flags, 0x1ull);
    EXPECT_EQ(row.kind, 9);
    EXPECT_EQ(row.max, 255.0f);
    EXPECT_EQ(row.value, 0.0f);
}

TEST(FollowTrack, CopiesTheOtherTracksOnsetsOrStaysEmpty)
{
    RenderSong s;
    Track* source = s.AddTrack();
    Track* own = s.AddTrack();
    // The numbers are triples of start, length and note, giving onsets at 0, 512 and 1536.
    RenderSong::AddPlainPhrase(source, 0, 2048, {0, 256, 60, 512, 256, 62, 1536, 512, 64});

    PhraseDef def;
    InitializeCopyTrackRhythmGenerator(&def);
    def.length = 1024;
    auto* inst = new PhraseInstance(&def);
    ASSERT_TRUE(own->AddPhrase(inst, 1024));
    PhraseController* c = inst->def.controller;
    ASSERT_NE(c, nullptr);

    struct Case
    {
        const char* what;
        int trackId;
        std::vector<int> starts;
    };
    // The phrase covers song ticks 1024 to 2048. Of the source's onsets only 1536 falls inside,
    // and it becomes 1536 - 1024 = 512 relative to the phrase.
    const Case cases[] = {
        {"the other track, from the phrase's start", source->ID(), {512}},
        {"a track the song lacks", 99, {}},
        {"its own track", own->ID(), {}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // The track ID is read from the row's user_int, not from its float value.
        c->rows.ItemAt(0).user_int = k.trackId;
        // A stray note at tick 5 goes in before each run, so the empty cases prove that old notes
        // are removed.
        inst->def.rhythmList.AddEvent(PhraseNoteEvent(5, 5, 60, 100));
        c->Apply2(inst, nullptr);
        EXPECT_EQ(Starts(inst->def.rhythmList), k.starts);
        EXPECT_EQ(inst->def.rhythmList.phraseLength, 1024);
    }

    // The followed track changed: the next run gives its new rhythm.
    c->rows.ItemAt(0).user_int = source->ID();
    RenderSong::AddPlainPhrase(source, 2048, 1024, {128, 128, 60});
    // Moving the phrase to 2048 lines it up with the new source phrase, so the onset at song tick
    // 2176 reads as 128.
    inst->SetPosition(2048);
    c->Apply2(inst, nullptr);
    EXPECT_EQ(Starts(inst->def.rhythmList), (std::vector<int>{128}));

    // Without a track the rhythm is empty with its length.
    PhraseInstance loose(&def);
    loose.def.controller->rows.ItemAt(0).user_int = source->ID();
    // The ID names a real track, but this instance was never added to one; the length of 1024
    // comes from def.
    loose.def.controller->Apply2(&loose, nullptr);
    EXPECT_EQ(loose.def.rhythmList.CountEvents(), 0);
    EXPECT_EQ(loose.def.rhythmList.phraseLength, 1024);
}

} // namespace

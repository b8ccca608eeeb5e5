#include "PhraseInstance.h"

#include "PhraseController.h"

#include <gtest/gtest.h>

namespace
{

PhraseDef MakeDef(const char* name, int length, uint32_t flags, const char* generator)
{
    PhraseDef def;
    def.name = name;
    def.length = length;
    def.flags = flags;
    if (generator != nullptr)
    {
        def.controller = new PhraseController();
        def.controller->name = generator;
    }
    return def;
}

// Switches the process-wide option for one test and back.
class LockToScaleOption
{
public:
    explicit LockToScaleOption(bool on) : m_saved(enable_lock_to_scale_for_all_phrases)
    {
        enable_lock_to_scale_for_all_phrases = on;
    }
    ~LockToScaleOption() { enable_lock_to_scale_for_all_phrases = m_saved; }

private:
    bool m_saved;
};

} // namespace

TEST(PhraseInstance, ConstructionDefaultsAndDefinitionCopy)
{
    PhraseInstance empty(nullptr);
    EXPECT_EQ(empty.length, 1024);
    EXPECT_EQ(empty.Length(), 1024);
    EXPECT_EQ(empty.relativeMode, 3);
    EXPECT_EQ(empty.transposeMode, 2);
    EXPECT_EQ(empty.voicingMode, 2);
    EXPECT_EQ(empty.articulation, -1);
    EXPECT_EQ(empty.editingHighestNote, 0);
    EXPECT_EQ(empty.editingLowestNote, 256);
    EXPECT_EQ(empty.GetTrack(), nullptr);
    EXPECT_EQ(empty.def.controller, nullptr);

    PhraseDef def = MakeDef("Bass Generator", 3072, kPDefGenerated, "Bass Generator");
    PhraseInstance placed(&def);
    EXPECT_EQ(placed.length, 3072);
    ASSERT_NE(placed.def.controller, nullptr);
    EXPECT_NE(placed.def.controller, def.controller);
}

TEST(PhraseInstance, LockToScaleModeOfANewInstance)
{
    PhraseDef absolute = MakeDef("Played", 1024, 0, nullptr);
    PhraseNoteEvent note(0, 256, 64, 100);
    note.flags |= kNoteAbsolute;
    absolute.noteList.events.AddItem(note);
    struct Case
    {
        bool option;
        PhraseDef def;
        int mode;
    };
    const Case cases[] = {
        {false,
         MakeDef("Piano Chord Pattern Generator", 1024, kPDefGenerated,
                 "Piano Chord Pattern Generator"),
         1},
        {false, MakeDef("Bass Generator", 1024, kPDefGenerated, "Bass Generator"), 0},
        {false, MakeDef("Played", 1024, 0, nullptr), 0},
        {true, MakeDef("Bass Generator", 1024, kPDefGenerated, "Bass Generator"), 1},
        {true, MakeDef("Percussion Generator", 1024, kPDefGenerated, "Percussion Generator"), 0},
        {true, MakeDef("Played", 1024, 0, nullptr), 1},
        {true, absolute, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.def.name.String() << " option " << c.option);
        LockToScaleOption option(c.option);
        PhraseDef def = c.def;
        PhraseInstance instance(&def);
        EXPECT_EQ(instance.lockToScaleMode, c.mode);
    }
}

TEST(PhraseInstance, RhythmMapperKeepsTheDefinitionNotesAsSource)
{
    PhraseDef def = MakeDef("Rhythm Mapper", 1024, kPDefGenerated, "Rhythm Mapper");
    def.noteList.events.AddItem(PhraseNoteEvent(0, 128, 60, -1));
    def.noteList.events.AddItem(PhraseNoteEvent(512, 128, 62, -1));
    PhraseInstance instance(&def);
    EXPECT_EQ(instance.mapperSourceNotes.CountEvents(), 2);

    PhraseDef other = MakeDef("Bass Generator", 1024, kPDefGenerated, "Bass Generator");
    other.noteList.events.AddItem(PhraseNoteEvent(0, 128, 60, -1));
    EXPECT_EQ(PhraseInstance(&other).mapperSourceNotes.CountEvents(), 0);
}

TEST(PhraseInstance, CopyTakesPlacementAndVariationsButNotIdFlagsOrTemporaryLength)
{
    PhraseDef def = MakeDef("Bass Generator", 2048, kPDefGenerated, "Bass Generator");
    PhraseInstance original(&def);
    original.id = 17;
    original.flags = 0x80;
    original.position = 4096;
    original.transposition = 5;
    original.voicingText = "Open";
    original.temporaryLength = 3000;
    original.temporaryPositionOffset = -20;
    PhraseController* variation = new PhraseController();
    variation->name = "Swing";
    original.variations.AddItem(variation);

    PhraseInstance copy(&original, false);
    EXPECT_EQ(copy.id, 0);
    EXPECT_EQ(copy.flags, 0u);
    EXPECT_EQ(copy.temporaryLength, 0);
    EXPECT_EQ(copy.TemporaryPositionOffset(), 0);
    EXPECT_EQ(copy.position, 4096);
    EXPECT_EQ(copy.Length(), 2048);
    EXPECT_EQ(copy.transposition, 5);
    EXPECT_STREQ(copy.voicingText.String(), "Open");
    ASSERT_EQ(copy.CountVariations(), 1);
    EXPECT_NE(copy.VariationAt(0), variation);
    EXPECT_STREQ(copy.VariationAt(0)->name.String(), "Swing");
    EXPECT_EQ(copy.VariationAt(1), nullptr);
    ASSERT_NE(copy.def.controller, nullptr);
    EXPECT_NE(copy.def.controller, original.def.controller);
}

TEST(PhraseInstance, LengthFollowsTheGhostChainAndCachesTheDefinitionLength)
{
    PhraseDef def = MakeDef("Played", 1536, 0, nullptr);
    PhraseInstance source(&def);
    source.length = 0;
    PhraseInstance middle(nullptr);
    middle.ghostSource = &source;
    PhraseInstance ghost(nullptr);
    ghost.ghostSource = &middle;
    ghost.length = 512;
    EXPECT_EQ(ghost.Length(), 1536);
    EXPECT_EQ(source.length, 1536);
    EXPECT_EQ(ghost.length, 512);

    // A cycle from a damaged song ends the walk at the asking instance.
    PhraseInstance a(nullptr);
    PhraseInstance b(nullptr);
    a.ghostSource = &b;
    b.ghostSource = &a;
    a.length = 700;
    EXPECT_EQ(a.Length(), 700);
}

TEST(PhraseInstance, SetLengthAndTemporaryLength)
{
    PhraseInstance instance(nullptr);
    instance.temporaryLength = 5000;
    instance.SetLength(2048);
    EXPECT_EQ(instance.length, 2048);
    EXPECT_EQ(instance.def.length, 2048);
    EXPECT_EQ(instance.editingNotes.phraseLength, 2048);
    EXPECT_EQ(instance.temporaryLength, 0);
    // Not computed: Length(), then cached.
    EXPECT_EQ(instance.TemporaryLength(), 2048);
    EXPECT_EQ(instance.temporaryLength, 2048);

    instance.SetPosition(1024);
    EXPECT_EQ(instance.Position(), 1024);
}

TEST(PhraseInstance, CalculateTemporaryLengthFromRenderedNotes)
{
    struct Case
    {
        int firstStart, lastEnd;
        int temporaryLength, offset;
    };
    const Case cases[] = {
        {0, 1024, 2048, 0},     // inside the phrase
        {-64, 2300, 2300, -64}, // sounding before the position and past the end
        {128, 512, 2048, 0},    // a positive first start is no offset
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.firstStart << ".." << c.lastEnd);
        PhraseInstance instance(nullptr);
        instance.SetLength(2048);
        PhraseNoteEvent first(c.firstStart, 128, 60, 100);
        first.renderedNote = 60;
        PhraseNoteEvent last(c.lastEnd - 100, 100, 62, 100);
        last.renderedNote = 62;
        instance.renderedNotes.events.AddItem(first);
        instance.renderedNotes.events.AddItem(last);
        instance.CalculateTemporaryLength();
        EXPECT_EQ(instance.TemporaryLength(), c.temporaryLength);
        EXPECT_EQ(instance.TemporaryPositionOffset(), c.offset);
    }

    // No rendered notes: the nominal length, no offset.
    PhraseInstance silent(nullptr);
    silent.CalculateTemporaryLength();
    EXPECT_EQ(silent.TemporaryLength(), 1024);
    EXPECT_EQ(silent.TemporaryPositionOffset(), 0);
}

TEST(PhraseInstance, RecordsAreRefusedUntilTheyExist)
{
    PhraseInstance instance(nullptr);
    EXPECT_EQ(instance.FlattenBinary(nullptr), -1);
    EXPECT_EQ(instance.UnflattenBinary(nullptr), -1);
}

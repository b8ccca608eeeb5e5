/*
 * Exercises PhraseInstance, a phrase definition placed at a position: how one is constructed,
 * copied, assigned, measured, resized, moved and turned into tokens. Most tests build a PhraseDef
 * with MakeDef, construct an instance from it and then check the instance's own def, because
 * construction copies the definition. Tests that differ only in their numbers run a local table of
 * cases, with a fresh instance per row and a SCOPED_TRACE that identifies the failing one. The
 * lock-to-scale option is process-wide state, so it is changed only through LockToScaleOption. The
 * history test adds a second thread and depends on historyLock, and the last test builds a small
 * song because chord tokens need a track and its song.
 */
#include "PhraseInstance.h"

#include "PhraseController.h"
#include "Song.h"
#include "SongFragment.h"
#include "TokenHandler.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace
{

// The definition's name and its controller's name are separate arguments, so a test can make them
// differ. A null generator leaves def.controller as PhraseDef's constructor set it, which stands
// for a phrase that was played rather than generated.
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
    // The old value is saved in the initializer list, before the body overwrites the global.
    explicit LockToScaleOption(bool on) : m_saved(enable_lock_to_scale_for_all_phrases)
    {
        enable_lock_to_scale_for_all_phrases = on;
    }
    // Restoring in the destructor also covers a test that returns early from a failed ASSERT, so
    // later tests don't inherit the changed option.
    ~LockToScaleOption() { enable_lock_to_scale_for_all_phrases = m_saved; }

private:
    bool m_saved;
};

} // namespace

TEST(PhraseInstance, ConstructionDefaultsAndDefinitionCopy)
{
    // A null definition is allowed and gives a usable instance with a length of 1024.
    PhraseInstance empty(nullptr);
    EXPECT_EQ(empty.length, 1024);
    EXPECT_EQ(empty.Length(), 1024);
    EXPECT_EQ(empty.relativeMode, 3);
    EXPECT_EQ(empty.transposeMode, 2);
    EXPECT_EQ(empty.voicingMode, 2);
    EXPECT_EQ(empty.articulation, -1);
    // The editing range starts at 0 and 256 here, while ResetHighestLowestNote(true) sets it to
    // -256 and 256, so a new instance is not in the same state as a reset one.
    EXPECT_EQ(empty.editingHighestNote, 0);
    EXPECT_EQ(empty.editingLowestNote, 256);
    EXPECT_EQ(empty.GetTrack(), nullptr);
    EXPECT_EQ(empty.def.controller, nullptr);

    PhraseDef def = MakeDef("Bass Generator", 3072, kPDefGenerated, "Bass Generator");
    PhraseInstance placed(&def);
    EXPECT_EQ(placed.length, 3072);
    ASSERT_NE(placed.def.controller, nullptr);
    // Different pointers show that the controller is duplicated with the definition, so changing
    // one placement's controller doesn't reach the definition it came from.
    EXPECT_NE(placed.def.controller, def.controller);
}

TEST(PhraseInstance, LockToScaleModeOfANewInstance)
{
    // Same as the plain "Played" rows except for one note flagged kNoteAbsolute, so the change of
    // mode in the last row comes from that flag alone.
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
    // With the option off, only the piano chord pattern generator gets mode 1. With it on, mode 1
    // becomes the default, and the percussion generator and the phrase with an absolute note are
    // the exceptions that stay at 0.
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
        // Must come before the instance, because the mode is settled during construction. The
        // scope ends with the loop pass, so each row starts from the original option value.
        LockToScaleOption option(c.option);
        // The table is const, so a local copy supplies a definition that can be passed by
        // non-const pointer.
        PhraseDef def = c.def;
        PhraseInstance instance(&def);
        EXPECT_EQ(instance.lockToScaleMode, c.mode);
    }
}

// Both definitions carry notes, but only the rhythm mapper's are copied to mapperSourceNotes. For
// another generator the list stays empty.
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
    // Given nonzero values so that the zeros expected in the copy prove a reset, not a field that
    // was never set.
    original.temporaryLength = 3000;
    original.temporaryPositionOffset = -20;
    PhraseController* variation = new PhraseController();
    variation->name = "Swing";
    original.variations.AddItem(variation);

    PhraseInstance copy(&original, false);
    EXPECT_EQ(copy.id, 0);
    EXPECT_EQ(copy.flags, 0u);
    // Read from the field on purpose: TemporaryLength() would replace the 0 with the computed
    // length and hide whether the copy had cleared it.
    EXPECT_EQ(copy.temporaryLength, 0);
    EXPECT_EQ(copy.TemporaryPositionOffset(), 0);
    EXPECT_EQ(copy.position, 4096);
    EXPECT_EQ(copy.Length(), 2048);
    EXPECT_EQ(copy.transposition, 5);
    EXPECT_STREQ(copy.voicingText.String(), "Open");
    ASSERT_EQ(copy.CountVariations(), 1);
    EXPECT_NE(copy.VariationAt(0), variation);
    EXPECT_STREQ(copy.VariationAt(0)->name.String(), "Swing");
    // An index past the last variation yields null instead of reading out of range.
    EXPECT_EQ(copy.VariationAt(1), nullptr);
    ASSERT_NE(copy.def.controller, nullptr);
    EXPECT_NE(copy.def.controller, original.def.controller);
}

TEST(PhraseInstance, LengthFollowsTheGhostChainAndCachesTheDefinitionLength)
{
    PhraseDef def = MakeDef("Played", 1536, 0, nullptr);
    PhraseInstance source(&def);
    // Zero means that no length is set, so Length() falls back to the definition's 1536 and stores
    // it in source.length.
    source.length = 0;
    PhraseInstance middle(nullptr);
    middle.ghostSource = &source;
    PhraseInstance ghost(nullptr);
    ghost.ghostSource = &middle;
    // Ignored while the instance has a ghost source: the walk goes from ghost to middle to source
    // and returns 1536, and the ghost's own 512 is left unchanged.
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

// SetLength keeps three lengths in step, those of the instance, its definition and its editing
// notes. It also zeroes temporaryLength, because a value measured for the old length no longer
// applies.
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
    // The temporary length is the larger of the phrase length and the last note's end, counted
    // from the position. In the second row the last note starts at 2200 and lasts 100, so it ends
    // at 2300, past 2048. The 64 ticks before the position are reported only as the offset and are
    // not added to the length.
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

// The flag of the copy constructor decides only about the history list; historyIndex is copied
// either way. A copy made without history therefore has index 1 and an empty list, so check the
// count before using the index.
TEST(PhraseInstance, CopyWithHistoryAndAssignment)
{
    PhraseDef def = MakeDef("Bass Generator", 1024, kPDefGenerated, "Bass Generator");
    PhraseInstance original(&def);
    original.localHistory.AddItem(new PhraseDef(def));
    original.localHistory.AddItem(new PhraseDef(def));
    original.historyIndex = 1;
    original.editingNotes.events.AddItem(PhraseNoteEvent(0, 128, 60, 100));
    original.useOwnChord = 1;
    original.furtherValue1 = 9;
    original.routingSourceTrackId = 4;

    PhraseInstance without(&original, false);
    EXPECT_EQ(without.CountHistoryEntries(), 0);
    EXPECT_EQ(without.historyIndex, 1);
    PhraseInstance with(&original, true);
    ASSERT_EQ(with.CountHistoryEntries(), 2);
    // The entries are cloned, not shared, so either instance can drop its history without
    // affecting the other.
    EXPECT_NE(with.localHistory.ItemAt(0), original.localHistory.ItemAt(0));
    EXPECT_EQ(with.editingNotes.CountEvents(), 1);
    EXPECT_EQ(with.useOwnChord, 1);
    EXPECT_EQ(with.furtherValue1, 9);
    // The routing source is left behind by a copy, unlike useOwnChord and furtherValue1.
    EXPECT_EQ(with.routingSourceTrackId, 0);

    // Assignment: editing notes stay, history and variations are replaced.
    PhraseInstance target(nullptr);
    // Two notes against the original's one, so the count afterwards tells whose editing notes
    // survived.
    target.editingNotes.events.AddItem(PhraseNoteEvent(0, 64, 50, 100));
    target.editingNotes.events.AddItem(PhraseNoteEvent(64, 64, 52, 100));
    target.localHistory.AddItem(new PhraseDef());
    target.AddVariation(original.def.controller, -1);
    target.flags = 0x80;
    target.id = 3;
    // Assignment differs from copying in what it keeps: the target's flags and editing notes stay,
    // while its id drops from 3 to 0.
    target = original;
    EXPECT_EQ(target.editingNotes.CountEvents(), 2);
    EXPECT_EQ(target.CountHistoryEntries(), 2);
    EXPECT_EQ(target.CountVariations(), 0);
    EXPECT_EQ(target.flags, 0x80u);
    EXPECT_EQ(target.id, 0);
    EXPECT_STREQ(target.def.name.String(), "Bass Generator");
}

// A length of 0 counts as unset, and whichever side has a length gives it to the other: the
// definition's 2048 goes to the instance, or the instance's 768 goes to its definition.
TEST(PhraseInstance, SetPhraseReconcilesLengths)
{
    PhraseDef sized = MakeDef("Played", 2048, 0, nullptr);
    PhraseDef open = MakeDef("Played", 0, 0, nullptr);

    PhraseInstance takesDefinitionLength(nullptr);
    takesDefinitionLength.length = 0;
    takesDefinitionLength.SetPhrase(&sized);
    EXPECT_EQ(takesDefinitionLength.length, 2048);

    PhraseInstance givesItsLength(nullptr);
    givesItsLength.length = 768;
    givesItsLength.SetPhrase(&open);
    EXPECT_EQ(givesItsLength.def.length, 768);
    EXPECT_EQ(givesItsLength.length, 768);
}

TEST(PhraseInstance, ResizeDestructively)
{
    // Four notes of 128 ticks every 256 ticks in 1024.
    auto notes = []()
    {
        PhraseNoteList list(1024);
        for (int start = 0; start < 1024; start += 256)
            list.events.AddItem(PhraseNoteEvent(start, 128, 60, 100));
        return list;
    };
    // The second note and the count together tell the modes apart. Doubling 1024 to 2048 by
    // stretching moves that note from 256 to 512 and its length from 128 to 256, with four notes
    // still. Repeating leaves it at 256 with length 128 and gives eight notes.
    struct Case
    {
        uint32_t flags;
        V5ResizeMode mode;
        int secondStart, secondLength, count;
        bool regenerate;
    };
    // Regeneration applies only to generated phrases, which get kPDefRegenerate and keep their
    // notes until then. A plain phrase has nothing to regenerate from, so the same mode falls back
    // to stretching.
    const Case cases[] = {
        {0, kResizeRegenerate, 512, 256, 4, false}, // a plain phrase stretches
        {0, kResizeStretch, 512, 256, 4, false},
        {0, kResizeRepeatOrCut, 256, 128, 8, false},
        {kPDefGenerated, kResizeRegenerate, 256, 128, 4, true}, // notes untouched
        {kPDefGenerated, kResizeStretch, 512, 256, 4, false},
        {kPDefGenerated, kResizeRepeatOrCut, 256, 128, 8, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " mode " << c.mode);
        PhraseDef def = MakeDef("Played", 1024, c.flags, nullptr);
        def.noteList = notes();
        PhraseInstance instance(&def);
        instance.temporaryLength = 1500;
        instance.ResizeDestructively(2048, c.mode, false);
        EXPECT_EQ(instance.length, 2048);
        EXPECT_EQ(instance.def.length, 2048);
        EXPECT_EQ(instance.temporaryLength, 0);
        EXPECT_EQ((instance.def.flags & kPDefRegenerate) != 0, c.regenerate);
        // Fatal on a mismatch, because the lines below index into the list.
        ASSERT_EQ(instance.def.noteList.CountEvents(), c.count);
        EXPECT_EQ(instance.def.noteList.EventAt(1).start, c.secondStart);
        EXPECT_EQ(instance.def.noteList.EventAt(1).length, c.secondLength);
    }

    // A rhythm generator learns whether to repeat or stretch next time.
    PhraseDef generated =
        MakeDef("Bass Generator", 1024, kPDefGenerated | kPDefWithRhythmGenerator, "Bass");
    generated.noteList = notes();
    generated.rhythmGenerator = PhraseController::CreateManualRhythmGenerator(nullptr);
    // Starts at 0 so that the first resize has to fill it in: it becomes 1024, the length before
    // the resize and not the new 512.
    generated.rhythmGenerator->rhythm_length = 0;
    PhraseInstance instance(&generated);
    instance.ResizeDestructively(512, kResizeStretch, false);
    EXPECT_TRUE(instance.def.rhythmGenerator->scale_to_fit);
    EXPECT_EQ(instance.def.rhythmGenerator->rhythm_length, 1024);
    instance.ResizeDestructively(1024, kResizeRepeatOrCut, false);
    EXPECT_FALSE(instance.def.rhythmGenerator->scale_to_fit);
}

// With the last argument true, only the editing notes are cut. The editing note at 256 ends at 384
// and fits into 512. The definition's note at 512 lies at the new end, yet it stays, which shows
// that def.noteList was not touched.
TEST(PhraseInstance, FromEditingResizesTheEditingNotes)
{
    PhraseDef def = MakeDef("Played", 1024, 0, nullptr);
    def.noteList.phraseLength = 1024;
    def.noteList.events.AddItem(PhraseNoteEvent(512, 128, 60, 100));
    PhraseInstance instance(&def);
    instance.editingNotes.phraseLength = 1024;
    instance.editingNotes.events.AddItem(PhraseNoteEvent(256, 128, 60, 100));
    instance.ResizeDestructively(512, kResizeRepeatOrCut, true);
    EXPECT_EQ(instance.editingNotes.CountEvents(), 1);
    EXPECT_EQ(instance.def.noteList.EventAt(0).start, 512);
    EXPECT_EQ(instance.Length(), 512);
}

// The argument extends the reset to the editing range; the playback range is reset in the first
// call without it. The result is an inverted range, highest below lowest, which no real note could
// produce.
TEST(PhraseInstance, NoteExtremesReset)
{
    PhraseInstance instance(nullptr);
    instance.ResetHighestLowestNote(false);
    EXPECT_EQ(instance.playbackHighestNote, -256);
    EXPECT_EQ(instance.playbackLowestNote, 256);
    EXPECT_EQ(instance.editingHighestNote, 0);
    instance.ResetHighestLowestNote(true);
    EXPECT_EQ(instance.editingHighestNote, -256);
    EXPECT_EQ(instance.editingLowestNote, 256);
}

TEST(PhraseInstance, TokensWithoutTrackAndDump)
{
    PhraseDef def = MakeDef("Walking Bass", 1000, 0, nullptr);
    PhraseInstance instance(&def);
    TokenHandler tokens;
    instance.UpdateTokens(&tokens);
    ASSERT_NE(tokens.FindToken("name"), nullptr);
    EXPECT_STREQ(tokens.FindToken("name"), "Walking Bass");
    // The token is not the raw tick count: a length of 1000 is reported as 3.
    EXPECT_STREQ(tokens.FindToken("length"), "3");
    // Chords and lines come from the song, which is reached through the track, so without a track
    // these tokens are left out, not set to empty text.
    EXPECT_EQ(tokens.FindToken("chords"), nullptr);
    EXPECT_EQ(tokens.FindToken("line"), nullptr);

    instance.id = 12;
    instance.position = 0x400;
    const PString dump = instance.Dump();
    char expected[256];
    // The expected text is built at run time because it contains the instance's address. The
    // "(nil)" is how glibc prints a null pointer with %p. Both lengths are 0x3E8, which is 1000,
    // since no temporary length differs from the nominal one.
    std::snprintf(expected, sizeof expected,
                  "PhraseInstance[%p] : ID=12  track=(nil) (id=0)   ghostof=(nil)\n   pos=0x400  "
                  "len=0x3E8  resizedlen=0x3E8\n",
                  static_cast<void*>(&instance));
    EXPECT_STREQ(dump.String(), expected);
}

TEST(PhraseInstance, MovingMarksRhythmFollowersForRegeneration)
{
    PhraseDef def =
        MakeDef("Bass Generator", 1024, kPDefGenerated | kPDefWithRhythmGenerator, "Bass");
    def.rhythmGenerator = PhraseController::CreateManualRhythmGenerator(nullptr);
    // Set before the instance is constructed, so that the instance's own rhythm generator starts
    // out with the flag.
    def.rhythmGenerator->flags |= PCF_FOLLOWS_TRACK;
    PhraseInstance follower(&def);
    follower.SetPosition(0);
    EXPECT_EQ(follower.def.rhythmGenerator->flags & PCF_DIRTY, 0u);
    // The earlier call with 0 left the generator clean; this change of position is what sets
    // PCF_DIRTY.
    follower.SetPosition(2048);
    EXPECT_NE(follower.def.rhythmGenerator->flags & PCF_DIRTY, 0u);
    EXPECT_EQ(follower.Position(), 2048);

    // A following variation marks the rhythm generator as well.
    def.rhythmGenerator->flags &= ~PCF_FOLLOWS_TRACK;
    PhraseInstance withVariation(&def);
    PhraseController follows;
    follows.name = "Apply Rhythm";
    follows.flags = PCF_FOLLOWS_TRACK;
    // The rhythm generator itself no longer follows the track, so the mark checked below can only
    // be caused by this variation.
    withVariation.AddVariation(&follows, -1);
    withVariation.SetPosition(512);
    EXPECT_NE(withVariation.def.rhythmGenerator->flags & PCF_DIRTY, 0u);
}

// Copies take the source's history under its lock while another thread
// replaces it: without the lock the copy reads freed definitions.
TEST(PhraseInstance, HistoryCopiesWhileAnotherThreadReplacesIt)
{
    PhraseDef def = MakeDef("Bass Generator", 1024, kPDefGenerated, "Bass Generator");
    PhraseInstance source(&def);
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]()
        {
            for (int round = 0; round < 300; round++)
            {
                // Done before the guard is taken, so a copy may find the list empty in between.
                // The refill holds the lock for all four entries. std::mutex is not recursive, so
                // a thread must not call anything that locks historyLock while already holding it.
                source.ResetLocalHistory();
                std::lock_guard<std::mutex> guard(source.historyLock);
                for (int i = 0; i < 4; i++)
                    source.localHistory.AddItem(new PhraseDef());
            }
            stop = true;
        });
    int copies = 0;
    // The second condition forces at least one copy even if the writer finishes before this loop
    // starts.
    while (!stop || copies == 0)
    {
        PhraseInstance copy(&source, true);
        // Keep checks in this loop non-fatal. An ASSERT would return before the join, and
        // destroying a joinable std::thread ends the process.
        EXPECT_LE(copy.CountHistoryEntries(), 4);
        copies++;
    }
    writer.join();
    EXPECT_GT(copies, 0);
}

TEST(PhraseInstance, TokensFromTheSongStructure)
{
    // A part "Verse" with one line of two chords of 1024 ticks.
    Song song;
    SongFragment* part = new SongFragment();
    part->SetName("Verse");
    song.TopFragment()->AddChild(part);
    SongFragment* line = new SongFragment();
    part->AddChild(line);
    for (bool minor : {false, true})
    {
        SongFragment* chord = new SongFragment();
        chord->length = 1024;
        chord->chord.SetTo(minor ? 9 : 0, minor);
        line->AddChild(chord);
    }
    // Needs the finished tree, since the lengths of the line and the part follow from the chords
    // below them. The second chord then starts at 1024.
    song.CalculateFragmentLengths(nullptr);
    Track track(kTrackInstrument, 1, nullptr, &song, false);

    struct Case
    {
        int position, length;
        int chords;
    };
    // The count is the number of chords the phrase overlaps. A phrase at 512 with length 1024 runs
    // to 1536 and crosses the chord change at 1024, so it gets two. One that ends exactly at 1024
    // does not include the second chord.
    const Case cases[] = {
        {0, 1024, 1},   // the first chord only
        {512, 1024, 2}, // inside the first, the second starts inside
        {1024, 512, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        PhraseDef def = MakeDef("Pad", c.length, 0, nullptr);
        PhraseInstance instance(&def);
        instance.position = c.position;
        instance.track = &track;
        TokenHandler tokens;
        instance.UpdateTokens(&tokens);
        ASSERT_NE(tokens.FindToken("part"), nullptr);
        EXPECT_STREQ(tokens.FindToken("part"), "Verse");
        EXPECT_NE(tokens.FindToken("line"), nullptr);
        for (const char* token : {"chords", "chordsr", "chordst"})
        {
            ASSERT_NE(tokens.FindToken(token), nullptr);
            const std::string text = tokens.FindToken(token);
            EXPECT_FALSE(text.empty());
            // The separator appears only between chords, so its presence must match the two-chord
            // case and its absence the single-chord ones.
            EXPECT_EQ(text.find(" - ") != std::string::npos, c.chords == 2) << text;
        }
    }
}

// Tracks stored in song files and copied through their records: a song
// written and read keeps every kind of track, its ghost and folder links
// and its routing targets, also with a plug-in context block after it; a
// duplicated, ghost-duplicated or pasted track is a working copy.
#include "../Phrases/TrackRecordFixtures.h"
#include "InstrumentManager.h"
#include "PBuffer.h"
#include "Song.h"
#include "SongCoreFixtures.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <string>

using trackrecord_test::Bytes;
using trackrecord_test::Catalogues;
using trackrecord_test::Difference;
using trackrecord_test::Flat;

namespace
{
class SongTrackFile : public ::testing::Test
{
protected:
    Track* AddTrack(Song& target, TrackType type, const char* name)
    {
        auto* track = new Track(type, 0, nullptr, &target, false);
        track->SetInstrumentButDontInstantiate(
            catalogues.Instruments().FindInstrumentInGroup("GeneralMIDI", "Acoustic Piano"));
        track->SetName(name);
        target.AddTrack(track);
        return track;
    }

    // Piano (two phrases, a rule forwarding to the drums, inside the
    // folder), Drums (a drum map), Folder, Audio and a ghost of the piano.
    void BuildSong(Song& target)
    {
        songcore_test::BuildLine(target, {1024, 1024, 1024, 1024});
        piano = AddTrack(target, kTrackInstrument, "Piano");
        // A read definition's note list takes the definition's length.
        songcore_test::AddPhrase(piano, 0, {{0, 256, 60}, {256, 256, 64}})
            ->def.noteList.phraseLength = 1024;
        songcore_test::AddPhrase(piano, 2048, {{0, 512, 67}})->def.noteList.phraseLength = 1024;
        drums = AddTrack(target, kTrackDrum, "Drums");
        drums->drumMap.SetName("Kit");
        drums->drumMap.AddEntry("Kick", 36, 1);
        folder = AddTrack(target, kTrackFolder, "Folder");
        piano->folderID = folder->ID();
        AddTrack(target, kTrackAudio, "Audio");
        ghost = AddTrack(target, kTrackInstrument, "Echo");
        ghost->ghostSource = piano;
        routing_condition rule;
        rule.type = routing_condition::kForwardAbove;
        rule.value1 = 62;
        rule.targetTrackID = drums->ID();
        piano->routingConditions.AddItem(rule);
    }

    static Track* Named(Song& target, const char* name)
    {
        for (int i = 0; i < target.CountTracks(); ++i)
            if (std::string(target.TrackAt(i)->NameOriginal()->String()) == name)
                return target.TrackAt(i);
        return nullptr;
    }

    // Every track of read matches the one of written in order, record for
    // record, and the links point into read.
    void ExpectSameTracks(Song& written, Song& read)
    {
        ASSERT_EQ(written.CountTracks(), read.CountTracks());
        for (int i = 0; i < written.CountTracks(); ++i)
        {
            SCOPED_TRACE(written.TrackAt(i)->NameOriginal()->String());
            EXPECT_EQ("", Difference(Flat(*written.TrackAt(i)), Flat(*read.TrackAt(i))));
            EXPECT_EQ(&read, read.TrackAt(i)->GetSong());
        }
        Track* readPiano = Named(read, "Piano");
        ASSERT_NE(nullptr, readPiano);
        ASSERT_EQ(2, readPiano->CountPhrases());
        EXPECT_EQ(2, readPiano->PhraseAt(0)->def.noteList.CountEvents());
        EXPECT_EQ(2048, readPiano->PhraseAt(1)->position);
        EXPECT_EQ(Named(read, "Folder")->ID(), readPiano->folderID);
        EXPECT_EQ(readPiano, Named(read, "Echo")->ghostSource);
        ASSERT_EQ(1, readPiano->routingConditions.CountItems());
        EXPECT_EQ(Named(read, "Drums"), readPiano->routingConditions.ItemAt(0).targetTrack);
        EXPECT_EQ(1, Named(read, "Drums")->drumMap.entries.CountItems());
    }

    Catalogues catalogues;
    Track* piano = nullptr;
    Track* drums = nullptr;
    Track* folder = nullptr;
    Track* ghost = nullptr;
};
} // namespace

TEST_F(SongTrackFile, TracksSurviveTheSongFile)
{
    Song song;
    BuildSong(song);
    cantivo_test::TempDir dir;
    const std::string path = dir / "tracks.sng";
    ASSERT_EQ(0, song.Write(path.c_str()));

    Song read;
    ASSERT_EQ(0, read.SetTo(path.c_str()));
    ExpectSameTracks(song, read);
}

// A song record followed by the plug-in registry's context block, as the
// standalone program stores it: the tracks are read and so is the block.
TEST_F(SongTrackFile, TracksBeforeAPluginContextBlock)
{
    Song song;
    BuildSong(song);
    PBuffer record;
    ASSERT_EQ(0, song.FlattenBinary(record));
    record += static_cast<int32_t>(-1);
    record += static_cast<int32_t>(InstrumentManager::kContextTag);
    record += static_cast<uint8_t>(1);
    record += static_cast<int32_t>(1);
    record += static_cast<uint64_t>(7); // context key
    record += static_cast<int32_t>(1);  // references
    record += static_cast<int32_t>(InstrumentManager::kInstanceTag);
    record += static_cast<uint8_t>(1);
    record += static_cast<uint32_t>(0x10002A00u); // instance number 42
    record.AddString("/plug/in.vst3");
    record += static_cast<int32_t>(0); // empty state
    record += static_cast<uint8_t>(0); // no effect queue
    const Bytes bytes(record.Data(), record.Data() + record.WrittenSize());

    Song read;
    PBuffer in(bytes.data(), static_cast<int>(bytes.size()));
    ASSERT_EQ(0, read.UnflattenBinary(in));
    ExpectSameTracks(song, read);
    EXPECT_EQ(static_cast<int>(bytes.size()), in.Cursor());
    EXPECT_GE(InstrumentManager::Default()->NextInstanceNumber(), 43);
}

TEST_F(SongTrackFile, DuplicateTrackIsAWorkingCopyBelowTheOriginal)
{
    Song song;
    BuildSong(song);
    const int count = song.CountTracks();
    Track* copy = song.DuplicateTrack(piano, false);
    ASSERT_NE(nullptr, copy);
    ASSERT_EQ(count + 1, song.CountTracks());
    EXPECT_EQ(copy, song.TrackAt(song.tracks.IndexOf(piano) + 1));
    EXPECT_NE(piano->ID(), copy->ID());
    EXPECT_EQ(&song, copy->GetSong());
    EXPECT_TRUE(copy->IsSelected());
    EXPECT_FALSE(piano->IsSelected());
    EXPECT_STREQ("Piano", copy->NameOriginal()->String());
    ASSERT_EQ(2, copy->CountPhrases());
    EXPECT_NE(piano->PhraseAt(0), copy->PhraseAt(0));
    EXPECT_EQ(copy, copy->PhraseAt(0)->GetTrack());
    EXPECT_EQ(2, copy->PhraseAt(0)->def.noteList.CountEvents());
    ASSERT_EQ(1, copy->routingConditions.CountItems());
    EXPECT_EQ(drums->ID(), copy->routingConditions.ItemAt(0).targetTrackID);
}

TEST_F(SongTrackFile, DuplicateTrackAsGhostMirrorsTheOriginal)
{
    Song song;
    BuildSong(song);
    Track* echo = song.DuplicateTrackAsGhost(piano, false);
    ASSERT_NE(nullptr, echo);
    EXPECT_EQ(echo, song.TrackAt(song.tracks.IndexOf(piano) + 1));
    EXPECT_EQ(piano, echo->ghostSource);
    EXPECT_EQ(0, echo->CountPhrases());
    EXPECT_EQ(2, piano->CountPhrases());
    EXPECT_STREQ("['ghst'] Piano", echo->Name());
    for (int i = 0; i < echo->CountVariations(); ++i)
    {
        PhraseController* variation = echo->variations.ItemAt(i);
        EXPECT_EQ(variation->Name() != "Expression", (variation->flags & PCF_MUTED) != 0);
    }
}

TEST_F(SongTrackFile, PasteTrackReadsTheClipboardAgainAndAgain)
{
    Song song;
    BuildSong(song);
    song.CopyTrack(piano);
    Track* first = song.PasteTrack(nullptr);
    ASSERT_NE(nullptr, first);
    Track* second = song.PasteTrack(first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first->ID(), second->ID());
    EXPECT_EQ(second, song.TrackAt(song.CountTracks() - 1));
    for (Track* pasted : {first, second})
    {
        EXPECT_EQ(&song, pasted->GetSong());
        EXPECT_EQ(2, pasted->CountPhrases());
        // Pasting links the stored rule to the song's track.
        ASSERT_EQ(1, pasted->routingConditions.CountItems());
        EXPECT_EQ(drums, pasted->routingConditions.ItemAt(0).targetTrack);
    }

    // A pasted ghost finds its source again by ID.
    song.CopyTrack(ghost);
    Track* pastedGhost = song.PasteTrack(nullptr);
    ASSERT_NE(nullptr, pastedGhost);
    EXPECT_EQ(piano, pastedGhost->ghostSource);
    EXPECT_EQ(0, pastedGhost->CountPhrases());
}

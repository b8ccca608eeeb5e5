// Songs whose tracks go through their records: a song record read and
// written again is the same bytes, cut and pasted tracks take fresh IDs, a
// ghost duplicate finds its original again after reading, and an absolute
// phrase is converted over a temporary one-chord song.
#include "../Phrases/TrackRecordFixtures.h"
#include "PBuffer.h"
#include "PhraseDef.h"
#include "Song.h"
#include "SongCoreFixtures.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

using trackrecord_test::Bytes;
using trackrecord_test::Catalogues;
using trackrecord_test::Difference;

namespace
{
void FixedClock(struct tm* out)
{
    out->tm_year = 2026 - 1900;
    out->tm_mon = 11;
    out->tm_mday = 15;
    out->tm_hour = 8;
}

Bytes Record(Song& song)
{
    PBuffer out;
    if (song.FlattenBinary(out) != 0)
        return {};
    return Bytes(out.Data(), out.Data() + out.WrittenSize());
}

class SongTrackRecord : public ::testing::Test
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

    // Piano with two phrases, Bass with one, a drum track and an audio
    // track, over four bars.
    void BuildSong(Song& target)
    {
        target.saveDateClock = FixedClock;
        songcore_test::BuildLine(target, {1024, 1024, 1024, 1024});
        piano = AddTrack(target, kTrackInstrument, "Piano");
        songcore_test::AddPhrase(piano, 0, {{0, 256, 60}, {256, 256, 64}})
            ->def.noteList.phraseLength = 1024;
        songcore_test::AddPhrase(piano, 2048, {{0, 512, 67}})->def.noteList.phraseLength = 1024;
        Track* bass = AddTrack(target, kTrackInstrument, "Bass");
        songcore_test::AddPhrase(bass, 1024, {{0, 1024, 36}})->def.noteList.phraseLength = 1024;
        AddTrack(target, kTrackDrum, "Drums")->drumMap.AddEntry("Kick", 36, 1);
        AddTrack(target, kTrackAudio, "Audio");
    }

    Catalogues catalogues;
    Track* piano = nullptr;
};
} // namespace

TEST_F(SongTrackRecord, SongWithTracksReadAndWrittenAgainIsTheSameBytes)
{
    Song song;
    BuildSong(song);
    const Bytes first = Record(song);
    ASSERT_FALSE(first.empty());

    Song read;
    read.saveDateClock = FixedClock;
    PBuffer in(first.data(), static_cast<int>(first.size()));
    ASSERT_EQ(0, read.UnflattenBinary(in));
    ASSERT_EQ(song.CountTracks(), read.CountTracks());
    EXPECT_EQ("", Difference(first, Record(read)));

    // The same through a file on disk.
    cantivo_test::TempDir dir;
    const std::string path = dir / "tracks.sng";
    ASSERT_EQ(0, read.Write(path.c_str()));
    Song again;
    again.saveDateClock = FixedClock;
    ASSERT_EQ(0, again.SetTo(path.c_str()));
    EXPECT_EQ("", Difference(first, Record(again)));
}

TEST_F(SongTrackRecord, CutTrackThenTwoPastesGiveTwoNewIDs)
{
    Song song;
    BuildSong(song);
    std::set<int> used;
    for (int i = 0; i < song.CountTracks(); ++i)
        used.insert(song.TrackAt(i)->ID());
    const int count = song.CountTracks();

    song.CutTrack(piano);
    EXPECT_EQ(count - 1, song.CountTracks());
    EXPECT_EQ(nullptr, song.FindTrack(*used.begin()));
    Track* first = song.PasteTrack(nullptr);
    ASSERT_NE(nullptr, first);
    Track* second = song.PasteTrack(first);
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(count + 1, song.CountTracks());
    for (Track* pasted : {first, second})
    {
        EXPECT_GT(pasted->ID(), 0);
        EXPECT_EQ(0u, used.count(pasted->ID())) << pasted->ID();
        EXPECT_STREQ("Piano", pasted->NameOriginal()->String());
        EXPECT_EQ(2, pasted->CountPhrases());
        EXPECT_EQ(&song, pasted->GetSong());
    }
    EXPECT_NE(first->ID(), second->ID());
    EXPECT_EQ(second, song.TrackAt(song.tracks.IndexOf(first) + 1));
}

// The duplicate and the ghost both come right below the piano and share its
// name; after a round trip through the file the ghost follows the original
// by ID, not the duplicate.
TEST_F(SongTrackRecord, DuplicatesAndTheGhostAfterReading)
{
    Song song;
    BuildSong(song);
    Track* ghost = song.DuplicateTrackAsGhost(piano, false);
    ASSERT_NE(nullptr, ghost);
    Track* copy = song.DuplicateTrack(piano, false);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(copy, song.TrackAt(1));
    EXPECT_EQ(ghost, song.TrackAt(2));
    EXPECT_EQ(piano, ghost->ghostSource);
    EXPECT_EQ(2, copy->CountPhrases());
    EXPECT_NE(piano->ID(), copy->ID());

    cantivo_test::TempDir dir;
    const std::string path = dir / "ghost.sng";
    ASSERT_EQ(0, song.Write(path.c_str()));
    Song read;
    read.saveDateClock = FixedClock;
    ASSERT_EQ(0, read.SetTo(path.c_str()));
    ASSERT_EQ(song.CountTracks(), read.CountTracks());
    Track* readPiano = read.TrackAt(0);
    Track* readCopy = read.TrackAt(1);
    Track* readGhost = read.TrackAt(2);
    EXPECT_EQ(piano->ID(), readPiano->ID());
    EXPECT_EQ(copy->ID(), readCopy->ID());
    EXPECT_EQ(readPiano, readGhost->ghostSource);
    EXPECT_EQ(nullptr, readCopy->ghostSource);
    EXPECT_EQ(0, readGhost->CountPhrases());
    EXPECT_EQ(2, readCopy->CountPhrases());
    EXPECT_TRUE(read.IsAGhostOriginal(readPiano));
    EXPECT_FALSE(read.IsAGhostOriginal(readCopy));
    // The ghost is stored by its original's ID, so the record comes back
    // byte for byte.
    EXPECT_EQ(Record(song), Record(read));
}

TEST_F(SongTrackRecord, ConvertAbsolutePhraseToRelative)
{
    PhraseDef source;
    source.name = "Riff";
    source.length = 512;
    source.noteList.AddEvent(PhraseNoteEvent(0, 128, 60, 100));
    source.noteList.AddEvent(PhraseNoteEvent(256, 128, 67, 90));
    source.noteList.phraseLength = 512;

    // Null pointers and a source without length leave the target alone.
    PhraseDef target;
    target.name = "Kept";
    Song::ConvertAbsolutePhraseToRelative(nullptr, &target, true);
    Song::ConvertAbsolutePhraseToRelative(&source, nullptr, false);
    PhraseDef empty;
    Song::ConvertAbsolutePhraseToRelative(&empty, &target, true);
    EXPECT_STREQ("Kept", target.name.String());
    EXPECT_EQ(0, target.noteList.CountEvents());

    for (bool flag : {false, true})
    {
        SCOPED_TRACE(flag);
        PhraseDef converted;
        Song::ConvertAbsolutePhraseToRelative(&source, &converted, flag);
        EXPECT_STREQ("Riff", converted.name.String());
        EXPECT_EQ(512, converted.length);
        ASSERT_EQ(2, converted.noteList.CountEvents());
        EXPECT_EQ(256, converted.noteList.EventAt(1).start);
        // The source itself is not touched.
        EXPECT_EQ(2, source.noteList.CountEvents());
        EXPECT_EQ(67, source.noteList.EventAt(1).originalNote);
    }
    // Converting a definition into itself works on a copy.
    Song::ConvertAbsolutePhraseToRelative(&source, &source, true);
    EXPECT_EQ(2, source.noteList.CountEvents());
    EXPECT_EQ(512, source.length);
}

// A song exported with ExportMIDI (96 ticks per quarter) and imported again
// with the quick import in mode 0 gives back its notes: places, lengths and
// pitches survive the ticks x 3/8 and back.
#include "ImportFiles.h"
#include "PMIDIFileInfo.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Song.h"
#include "Track.h"
#include "midifile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

using namespace smf_test;
using namespace import_test;

namespace
{

// (channel, absolute start, length, MIDI note) of every note of the song.
using SongNote = std::tuple<int, int, int, int>;
std::vector<SongNote> SongNotes(Song* song)
{
    std::vector<SongNote> out;
    for (int t = 0; t < song->CountTracks(); ++t)
    {
        Track* track = song->TrackAt(t);
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* phrase = track->PhraseAt(p);
            const PhraseNoteList& list = phrase->def.noteList;
            for (int n = 0; n < list.CountEvents(); ++n)
            {
                const PhraseNoteEvent& e = list.EventAt(n);
                out.emplace_back(track->MIDIChannel(), phrase->Position() + e.start, e.length,
                                 e.noteValue);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(MidiExportRoundTrip, ExportedSongImportsWithItsNotes)
{
    cantivo_test::TempDir dir;
    // Two parts with rests between notes; every time a multiple of 3 file
    // ticks, so that 256 per quarter is exact.
    Bytes melody, bass;
    Note(melody, 0, 96, 0, 72);
    Note(melody, 0, 48, 0, 74);
    Note(melody, 48, 144, 0, 76);
    Note(melody, 0, 96, 0, 79);
    Note(bass, 0, 192, 1, 36);
    Note(bass, 0, 192, 1, 43);
    // The export ends its notes by the range's last tick: the last note
    // stops short of the song's end.
    Note(bass, 96, 93, 1, 41);
    const std::string source = dir / "source.mid";
    ASSERT_TRUE(
        cantivo_test::WriteFileBytes(source, Cat({Header(1, 2, 96), Trk(melody), Trk(bass)})));
    PMIDIFileInfo info(source.c_str());
    ASSERT_TRUE(info.IsValid());
    std::unique_ptr<Song> song(info.CreateSongFast(0));
    ASSERT_NE(song, nullptr);
    const std::vector<SongNote> expected = SongNotes(song.get());
    ASSERT_EQ(expected.size(), 7u);

    const std::string exported = dir / "exported.mid";
    ASSERT_EQ(song->ExportMIDI(exported.c_str(), 0, 0, true, true), 0);

    MidiImportContext context(nullptr);
    PString warnings;
    ASSERT_STREQ("", context.LoadMIDIFile(exported.c_str(), warnings).String());
    std::unique_ptr<Song> imported(context.ImportMIDIToSong(0));
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(SongNotes(imported.get()), expected);
}

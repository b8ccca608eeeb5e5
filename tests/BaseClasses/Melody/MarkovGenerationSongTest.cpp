// "MIDI Transformer" end to end: the phrase database's record, its model
// taught a reel converted from ABC by abc2midi, on a track of a real song
// (4/4, 8 bars), exported with ExportMIDI and read back by mido; the song
// saved and read again keeps the model and, from the same random state,
// generates the same notes.
#include "../Phrases/RegisteredGenerators.h"
#include "../Phrases/TrackRecordFixtures.h"
#include "../Song/SongCoreFixtures.h"
#include "MarkovState.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace
{

std::vector<std::tuple<int, int, int, int>> Notes(const PhraseNoteList& list)
{
    std::vector<std::tuple<int, int, int, int>> notes;
    for (const PhraseNoteEvent& e : list.events)
        notes.emplace_back(e.start, e.length, e.renderedNote, e.velocityLevel);
    return notes;
}

} // namespace

TEST(MarkovTransformerSong, TheReelTaughtModelExportsAndRegeneratesAfterSaving)
{
    cantivo_test::TempHome home;
    cantivo_test::TempDir dir;
    cantivo_test::RegisteredGenerators generators;
    // The instrument and variation catalogues a song file needs to read its tracks.
    trackrecord_test::Catalogues catalogues;

    const std::string mid = dir / "reel.mid";
    const auto converted = cantivo_test::RunProgram(
        "abc2midi",
        {cantivo_test::DataPath("BaseClasses/Melody/data/tunes/lantern_reel.abc"), "-o", mid});
    ASSERT_EQ(converted.exitCode, 0) << converted.output;

    PhraseDef record;
    ASSERT_EQ(phrase_database->FindPhrase("MIDI Transformer", "Generators", &record), 0);
    ASSERT_NE(record.controller, nullptr);
    ASSERT_NE(record.controller->markov, nullptr);
    MarkovState& taught = *record.controller->markov;
    taught.SetTo(mid.c_str(), 0);
    ASSERT_EQ(taught.source_status, 0);
    ASSERT_GT(taught.notes.CountItems(), 20);
    const rnd_context seed = {0x9E3779B97F4A7C15u, 0xBF58476D1CE4E5B9u};
    taught.rnd = seed;

    Song song;
    songcore_test::BuildLine(song, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024});
    auto* lead = new Track(kTrackInstrument, 0, nullptr, &song, false);
    lead->SetInstrumentButDontInstantiate(
        catalogues.Instruments().FindInstrumentInGroup("GeneralMIDI", "Acoustic Piano"));
    lead->SetName("Lead");
    song.AddTrack(lead);
    auto* instance = new PhraseInstance(&record);
    instance->SetLength(8192);
    instance->def.flags |= kPDefRegenerate;
    lead->AddPhrase(instance, 0);

    const std::string exported = dir / "song.mid";
    ASSERT_EQ(song.ExportMIDI(exported.c_str(), 0, -1, false, false), 0);
    const MarkovState& model = *instance->def.controller->markov;
    ASSERT_GT(model.decisions.CountItems(), 16) << "the export did not generate";
    const auto generated = Notes(instance->def.noteList);

    const auto read = cantivo_test::RunPython("BaseClasses/MIDIFiles/data/smf_mido.py", {exported});
    if (read.exitCode == 77)
        GTEST_SKIP() << "mido is not installed";
    ASSERT_EQ(read.exitCode, 0) << read.output;
    std::set<int> classes;
    for (int16_t d : model.scale)
        classes.insert((d + model.base_note) % 12);
    int pitches = 0;
    for (const std::string& line : cantivo_test::SplitLines(read.output))
    {
        const size_t at = line.find("note_on ");
        if (at == std::string::npos)
            continue;
        const size_t note = line.find("note=", at);
        const size_t velocity = line.find("velocity=", at);
        ASSERT_NE(note, std::string::npos) << line;
        if (velocity != std::string::npos && std::stoi(line.substr(velocity + 9)) == 0)
            continue; // a note-off written as a note-on
        const int pitch = std::stoi(line.substr(note + 5));
        EXPECT_EQ(classes.count(pitch % 12), 1u) << line;
        EXPECT_GE(pitch, model.lowest_note) << line;
        EXPECT_LE(pitch, model.highest_note) << line;
        pitches++;
    }
    EXPECT_EQ(pitches, static_cast<int>(generated.size()));

    // Saved and read again: the model travels in the controller's record.
    const std::string path = dir / "song.sng";
    ASSERT_EQ(song.Write(path.c_str()), 0);
    Song back;
    ASSERT_EQ(back.SetTo(path.c_str()), 0);
    Track* readTrack = nullptr;
    for (int i = 0; i < back.CountTracks(); i++)
    {
        if (back.TrackAt(i)->CountPhrases() > 0)
            readTrack = back.TrackAt(i);
    }
    ASSERT_NE(readTrack, nullptr);
    PhraseInstance* again = readTrack->PhraseAt(0);
    ASSERT_NE(again->def.controller, nullptr);
    ASSERT_NE(again->def.controller->markov, nullptr);
    MarkovState& stored = *again->def.controller->markov;
    ASSERT_EQ(stored.notes.CountItems(), model.notes.CountItems());
    EXPECT_EQ(stored.scale.CountItems(), model.scale.CountItems());
    EXPECT_EQ(stored.base_note, model.base_note);
    EXPECT_EQ(stored.first_choice, model.first_choice);
    EXPECT_EQ(stored.start_rnd.s0, model.start_rnd.s0);
    EXPECT_EQ(stored.start_rnd.s1, model.start_rnd.s1);
    stored.rnd = seed;
    again->def.flags |= kPDefRegenerate;
    again->Generate(nullptr);
    EXPECT_EQ(Notes(again->def.noteList), generated);
}

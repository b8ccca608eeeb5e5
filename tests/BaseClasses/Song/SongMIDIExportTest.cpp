// Song exports as Standard MIDI Files, every file read back by mido (a second,
// widely used reader), the raw bytes where mido hides them, and the text
// listing of the rendered events.
#include "SongCoreFixtures.h"

#include "InstrumentDB.h"
#include "MIDI.h"
#include "PhraseDB.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace songcore_test;
using cantivo_test::ProcessResult;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;

namespace
{

const char* kMido = "BaseClasses/MIDIFiles/data/smf_mido.py";

// The data of every track chunk, in file order.
std::vector<std::vector<unsigned char>> TrackChunks(const std::vector<unsigned char>& bytes)
{
    std::vector<std::vector<unsigned char>> chunks;
    size_t at = 14; // the header chunk
    while (at + 8 <= bytes.size())
    {
        const size_t length = (size_t(bytes[at + 4]) << 24) | (size_t(bytes[at + 5]) << 16) |
                              (size_t(bytes[at + 6]) << 8) | bytes[at + 7];
        if (at + 8 + length > bytes.size())
            break;
        chunks.emplace_back(bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
        at += 8 + length;
    }
    return chunks;
}

std::string Msg(const char* kind, int delta, int channel, int note, int velocity)
{
    return std::to_string(delta) + " " + kind + " channel=" + std::to_string(channel) +
           " note=" + std::to_string(note) + " velocity=" + std::to_string(velocity);
}

std::string Tempo(int microseconds)
{
    return "0 MetaMessage('set_tempo', tempo=" + std::to_string(microseconds) + ", time=0)";
}

std::string Signature44()
{
    return "0 MetaMessage('time_signature', numerator=4, denominator=4, clocks_per_click=24, "
           "notated_32nd_notes_per_beat=8, time=0)";
}

// The dump of the file, or a skipped test when mido is missing.
#define READ_WITH_MIDO(dump, path)                                                                 \
    std::string dump;                                                                              \
    {                                                                                              \
        ProcessResult read = RunPython(kMido, {path});                                             \
        if (read.exitCode == 77)                                                                   \
            GTEST_SKIP() << "mido is not installed";                                               \
        ASSERT_EQ(read.exitCode, 0) << read.output;                                                \
        dump = read.output;                                                                        \
    }

// Two chord fragments of 1024 ticks (4/4, 120) titled "Demo", and a MIDI
// track "Lead" on channel 2 with one note from 256 to 512.
class SongMIDIExport : public ::testing::Test
{
protected:
    SongMIDIExport()
    {
        BuildLine(song, {1024, 1024});
        song.SetTitle("Demo");
        lead = AddKindTrack(song, kInstrumentMIDI);
        lead->SetName("Lead");
        lead->SetMIDIChannel(2);
        AddPhrase(lead, 0, {{256, 256, 60}});
    }

    Song song;
    Track* lead;
    TempDir dir;
};

class VSTMode
{
public:
    VSTMode() { vst_mode = true; }
    ~VSTMode() { vst_mode = false; }
};

} // namespace

// The editor's drag-out call: the whole song, the header, the tempo track's
// start and a note at its place converted to 96 ticks per quarter.
TEST_F(SongMIDIExport, WholeSongAsTheEditorExportsIt)
{
    const std::string path = dir / "song.mid";
    ASSERT_EQ(song.ExportMIDI(path.c_str(), 0, -1, false, false), 0);
    EXPECT_EQ(song.exportStart, 0);
    EXPECT_EQ(song.exportEnd, 2048);
    EXPECT_EQ(song.exportTrackID, -1);

    READ_WITH_MIDO(dump, path);
    const std::vector<std::string> lines = cantivo_test::SplitLines(dump);
    ASSERT_GE(lines.size(), 2u) << dump;
    EXPECT_EQ(lines[0], "type=1 ticks=96 tracks=2");
    EXPECT_EQ(lines[1], "track 0 name=Demo");
    // Both chord fragments keep the root's tempo and signature: no changes.
    EXPECT_EQ(cantivo_test::MidoTrackLines(dump, 0),
              (std::vector<std::string>{Signature44(), Tempo(500000)}))
        << dump;
    EXPECT_NE(dump.find("track 1 name=Lead"), std::string::npos) << dump;
    const std::vector<std::string> want = {Msg("note_on", 96, 2, 60, 99),
                                           Msg("note_off", 96, 2, 60, 99)};
    EXPECT_EQ(cantivo_test::MidoTrackLines(dump, 1), want) << dump;

    // Every chunk ends with End of Track right after its last event.
    for (const auto& chunk : TrackChunks(ReadFileBytes(path)))
    {
        ASSERT_GE(chunk.size(), 4u);
        EXPECT_EQ(std::vector<unsigned char>(chunk.end() - 4, chunk.end()),
                  (std::vector<unsigned char>{0x00, 0xFF, 0x2F, 0x00}));
    }
}

// Ranges: the start shifts every event ((t - start) x 3 / 8), events outside
// are left out, notes sounding at the end are closed on the range's last
// tick, and out-of-range ticks stay clean.
TEST_F(SongMIDIExport, RangesShiftCutAndCloseNotes)
{
    AddPhrase(lead, 1024, {{100, 256, 64}});
    struct Case
    {
        int start, end;
        std::vector<std::string> events;
    } cases[] = {
        // (256 - 100) x 3 / 8 = 58; the note at 1124 lies past the end.
        {100, 1000, {Msg("note_on", 58, 2, 60, 99), Msg("note_off", 96, 2, 60, 99)}},
        // 1124 - 868 = 256 ticks = 96 file ticks; the note at 256 lies before.
        {868, 2048, {Msg("note_on", 96, 2, 64, 99), Msg("note_off", 96, 2, 64, 99)}},
        // Cut inside the note: (300 - 1) x 3 / 8 = 112.
        {0, 300, {Msg("note_on", 96, 2, 60, 99), Msg("note_off", 16, 2, 60, 0)}},
        {1124, 2048, {Msg("note_on", 0, 2, 64, 99), Msg("note_off", 96, 2, 64, 99)}},
        // Bad ticks: the range is clipped to what tracks can hold.
        {-500,
         0x7fff0000,
         {Msg("note_on", 96, 2, 60, 99), Msg("note_off", 96, 2, 60, 99),
          Msg("note_on", 229, 2, 64, 99), Msg("note_off", 96, 2, 64, 99)}},
        {INT_MIN,
         INT_MAX,
         {Msg("note_on", 96, 2, 60, 99), Msg("note_off", 96, 2, 60, 99),
          Msg("note_on", 229, 2, 64, 99), Msg("note_off", 96, 2, 64, 99)}},
        {0x7fff0000, 0x7fff0001, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        const std::string path = dir / "range.mid";
        ASSERT_EQ(song.ExportMIDITrack(path.c_str(), lead->ID(), c.start, c.end, false), 0);
        READ_WITH_MIDO(dump, path);
        EXPECT_EQ(cantivo_test::SplitLines(dump)[1], "track 0 name=Lead") << dump;
        EXPECT_EQ(cantivo_test::MidoTrackLines(dump, 1), c.events) << dump;
    }

    // A track ID that matches nothing: the song's title and an empty chunk.
    const std::string path = dir / "none.mid";
    ASSERT_EQ(song.ExportMIDITrack(path.c_str(), 999, 0, 0, false), 0);
    READ_WITH_MIDO(dump, path);
    EXPECT_EQ(cantivo_test::SplitLines(dump)[0], "type=1 ticks=96 tracks=2");
    EXPECT_EQ(cantivo_test::SplitLines(dump)[1], "track 0 name=Demo");
    const auto chunks = TrackChunks(ReadFileBytes(path));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1], (std::vector<unsigned char>{0x00, 0xFF, 0x2F, 0x00}));
}

// The root's signature and tempo start the tempo track; a signature the
// file cannot state is written as 4/4, and a tempo below 1 as 1 (which the
// tempo event holds as its largest value).
TEST_F(SongMIDIExport, RootSignatureAndTempo)
{
    struct Case
    {
        int numerator, denominator;
        float tempo;
        long wholeTempo;
        const char* signature;
        int microseconds;
    } cases[] = {
        {6, 8, 120.0f, 120, "numerator=6, denominator=8,", 500000},
        {3, 2, 99.7f, 99, "numerator=3, denominator=2,", 606060},
        {5, 3, 60.0f, 60, "numerator=4, denominator=4,", 1000000},
        {17, 4, 0.5f, 1, "numerator=4, denominator=4,", 0xFFFFFF},
        {0, 16, 0.01f, 1, "numerator=4, denominator=4,", 0xFFFFFF},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.tempo);
        song.TopFragment()->signature =
            Signature(static_cast<uint8_t>(c.numerator), static_cast<uint8_t>(c.denominator));
        song.TopFragment()->tempo = c.tempo;
        song.MakeTempoDirty();
        const std::string path = dir / "root.mid";
        ASSERT_EQ(song.ExportMIDI(path.c_str(), 0, 0, false, false), 0);
        EXPECT_EQ(global_midi_tempo, c.wholeTempo);
        READ_WITH_MIDO(dump, path);
        const std::vector<std::string> conductor = cantivo_test::MidoTrackLines(dump, 0);
        ASSERT_GE(conductor.size(), 2u) << dump;
        EXPECT_EQ(
            conductor[0].rfind(std::string("0 MetaMessage('time_signature', ") + c.signature, 0),
            0u)
            << dump;
        EXPECT_EQ(conductor[1], Tempo(c.microseconds)) << dump;
    }
}

// The tempo track's changes stand where the chord fragments begin, measured
// from the range start: the root's tempo twice at 99.7 (whole beats, then
// exact), a change of tempo and signature at the second fragment, and with
// the setting on a marker per fragment.
TEST_F(SongMIDIExport, TempoTrackChangesFollowTheRange)
{
    song.TopFragment()->tempo = 99.7f;
    SongFragment* second = song.TopFragment()->ChildAt(0)->ChildAt(0)->ChildAt(1);
    ASSERT_NE(second, nullptr);
    second->tempo = 90.0f;
    second->signature = Signature(3, 4);
    song.MakeTempoDirty();
    const std::string path = dir / "changes.mid";
    {
        ASSERT_EQ(song.ExportMIDI(path.c_str(), 0, 0, false, false), 0);
        READ_WITH_MIDO(dump, path);
        const std::vector<std::string> want = {
            Signature44(), Tempo(606060), Tempo(601805),
            // (1024 x 3) / 8 = 384
            "384 MetaMessage('set_tempo', tempo=666666, time=0)",
            "0 MetaMessage('time_signature', numerator=3, denominator=4, clocks_per_click=24, "
            "notated_32nd_notes_per_beat=8, time=0)"};
        EXPECT_EQ(cantivo_test::MidoTrackLines(dump, 0), want) << dump;
    }

    pref_export_chords_as_midi_markers = true;
    const int result = song.ExportMIDI(path.c_str(), 512, 2048, false, false);
    pref_export_chords_as_midi_markers = false;
    ASSERT_EQ(result, 0);
    READ_WITH_MIDO(dump, path);
    const std::vector<std::string> conductor = cantivo_test::MidoTrackLines(dump, 0);
    ASSERT_EQ(conductor.size(), 7u) << dump;
    EXPECT_EQ(conductor[2], Tempo(601805)) << dump;
    EXPECT_EQ(conductor[3].rfind("0 MetaMessage('marker', text='C", 0), 0u) << dump;
    EXPECT_EQ(conductor[4], "192 MetaMessage('set_tempo', tempo=666666, time=0)") << dump;
    EXPECT_EQ(conductor[6].rfind("0 MetaMessage('marker', text='C", 0), 0u) << dump;
    // The note at 256 lies before the range.
    EXPECT_TRUE(cantivo_test::MidoTrackLines(dump, 1).empty()) << dump;
}

// Which tracks ExportMIDI writes: instrument, drum and rhythm tracks, not
// audio or metronome tracks, muted ones only on request (and then empty).
TEST_F(SongMIDIExport, TrackSelection)
{
    Track* muted = AddKindTrack(song, kInstrumentMIDI);
    muted->SetName("Muted");
    AddPhrase(muted, 0, {{0, 256, 62}});
    muted->Mute(true);
    AddKindTrack(song, kInstrumentMIDI, kTrackAudio)->SetName("Audio");
    Instrument plain;
    auto* metronome = new Track(kTrackInstrument, Track::kMetronomeID, &plain, &song, false);
    metronome->SetName("Click");
    song.AddTrack(metronome);
    AddKindTrack(song, kInstrumentMIDI, kTrackDrum)->SetName("Drums");
    AddKindTrack(song, kInstrumentMIDI, kTrackRhythm)->SetName("Rhythm");

    const std::string path = dir / "tracks.mid";
    ASSERT_EQ(song.ExportMIDI(path.c_str(), 0, -1, false, false), 0);
    {
        READ_WITH_MIDO(dump, path);
        EXPECT_EQ(cantivo_test::SplitLines(dump)[0], "type=1 ticks=96 tracks=4") << dump;
        EXPECT_NE(dump.find("track 1 name=Lead"), std::string::npos) << dump;
        EXPECT_NE(dump.find("track 2 name=Drums"), std::string::npos) << dump;
        EXPECT_NE(dump.find("track 3 name=Rhythm"), std::string::npos) << dump;
    }

    ASSERT_EQ(song.ExportMIDI(path.c_str(), 0, -1, false, true), 0);
    READ_WITH_MIDO(dump, path);
    EXPECT_EQ(cantivo_test::SplitLines(dump)[0], "type=1 ticks=96 tracks=5") << dump;
    const auto chunks = TrackChunks(ReadFileBytes(path));
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[2], (std::vector<unsigned char>{0x00, 0xFF, 0x2F, 0x00}));
}

// Bank and program events lead a track only outside plug-in mode, when asked
// for, for MIDI instruments off the drum channel; a SoundFont drum track
// plays on channel 10.
TEST_F(SongMIDIExport, ProgramChanges)
{
    Instrument* instrument = lead->GetInstrument();
    const std::vector<std::string> notes = {Msg("note_on", 96, 2, 60, 99),
                                            Msg("note_off", 96, 2, 60, 99)};
    const std::vector<std::string> all = {"0 control_change channel=2 control=0 value=1",
                                          "0 control_change channel=2 control=32 value=2",
                                          "0 program_change channel=2 program=5"};
    struct Case
    {
        const char* what;
        int bank, bankLSB, program, channel;
        bool ask, plugin;
        std::vector<std::string> leading;
    } cases[] = {
        {"all three", 1, 2, 5, 2, true, false, all},
        {"banks out of range", -1, 128, 5, 2, true, false, {all[2]}},
        {"no program", 1, -1, -1, 2, true, false, {all[0]}},
        {"not asked", 1, 2, 5, 2, false, false, {}},
        {"plug-in mode", 1, 2, 5, 2, true, true, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        instrument->bank = c.bank;
        instrument->bankLSB = c.bankLSB;
        instrument->program = c.program;
        const std::string path = dir / "program.mid";
        {
            std::unique_ptr<VSTMode> plugin(c.plugin ? new VSTMode : nullptr);
            ASSERT_EQ(song.ExportMIDITrack(path.c_str(), lead->ID(), 0, 0, c.ask), 0);
        }
        READ_WITH_MIDO(dump, path);
        std::vector<std::string> want = c.leading;
        want.insert(want.end(), notes.begin(), notes.end());
        EXPECT_EQ(cantivo_test::MidoTrackLines(dump, 1), want) << dump;
    }

    // The General MIDI drum channel takes no program.
    lead->SetMIDIChannel(9);
    const std::string path = dir / "drums.mid";
    ASSERT_EQ(song.ExportMIDITrack(path.c_str(), lead->ID(), 0, 0, true), 0);
    {
        READ_WITH_MIDO(dump, path);
        EXPECT_EQ(cantivo_test::MidoTrackLines(dump, 1),
                  (std::vector<std::string>{Msg("note_on", 96, 9, 60, 99),
                                            Msg("note_off", 96, 9, 60, 99)}))
            << dump;
    }

    // A SoundFont drum track moves to channel 10 (9 from 0) with program
    // changes on; without a SoundFont of 128 presets no program is written.
    Track* drums = AddKindTrack(song, kInstrumentSF2, kTrackDrum);
    drums->SetMIDIChannel(3);
    AddPhrase(drums, 0, {{0, 256, 36}});
    ASSERT_EQ(song.ExportMIDITrack(path.c_str(), drums->ID(), 0, 0, true), 0);
    READ_WITH_MIDO(dump, path);
    EXPECT_EQ(
        cantivo_test::MidoTrackLines(dump, 1),
        (std::vector<std::string>{Msg("note_on", 0, 9, 36, 99), Msg("note_off", 96, 9, 36, 99)}))
        << dump;
}

// Notes of overlapping phrases: a second note-on at the tick the note began
// and the note-off left without its note are dropped; a later note-on ends
// the sounding note first.
TEST_F(SongMIDIExport, NotePairing)
{
    Track* track = AddKindTrack(song, kInstrumentMIDI);
    track->SetMIDIChannel(4);
    AddPhrase(track, 0, {{0, 512, 67}});
    AddPhrase(track, 0, {{0, 256, 67}});   // same tick: dropped
    AddPhrase(track, 0, {{128, 768, 72}}); // sounds across the next
    AddPhrase(track, 0, {{384, 128, 72}}); // later note-on: off, then on
    const std::string path = dir / "pairs.mid";
    ASSERT_EQ(song.ExportMIDITrack(path.c_str(), track->ID(), 0, 0, false), 0);
    READ_WITH_MIDO(dump, path);
    const std::vector<std::string> want = {
        Msg("note_on", 0, 4, 67, 99),   // 0
        Msg("note_on", 48, 4, 72, 99),  // 128
        Msg("note_off", 48, 4, 67, 99), // 256: the earlier note's end closes 67
        Msg("note_off", 48, 4, 72, 99), // 384: 72 ended by the second note-on
        Msg("note_on", 0, 4, 72, 99),
        // 512: ends the second 72
        Msg("note_off", 48, 4, 72, 99),
        // 67's note-off at 512 and 72's at 896 find no sounding note.
    };
    EXPECT_EQ(cantivo_test::MidoTrackLines(dump, 1), want) << dump;

    // The unnamed track titles the file: both chunks open with an empty name.
    const auto chunks = TrackChunks(ReadFileBytes(path));
    ASSERT_EQ(chunks.size(), 2u);
    for (const auto& chunk : chunks)
    {
        ASSERT_GE(chunk.size(), 4u);
        EXPECT_EQ(std::vector<unsigned char>(chunk.begin(), chunk.begin() + 4),
                  (std::vector<unsigned char>{0x00, 0xFF, 0x03, 0x00}));
    }
}

// The selected phrases of a track: their span, named after the first.
TEST_F(SongMIDIExport, SelectedPhrases)
{
    lead->PhraseAt(0)->def.name = "Intro";
    PhraseInstance* verse = AddPhrase(lead, 1024, {{0, 256, 64}});
    verse->def.name = "Verse";
    verse->selected = true;

    const std::string path = dir / "phrases.mid";
    ASSERT_EQ(song.ExportMIDIPhrases(path.c_str(), lead, false), 0);
    EXPECT_EQ(song.exportStart, 1024);
    EXPECT_EQ(song.exportEnd, 2048);
    EXPECT_EQ(song.exportNameOverride.Length(), 0); // used by the track
    {
        READ_WITH_MIDO(dump, path);
        EXPECT_EQ(cantivo_test::SplitLines(dump)[1], "track 0 name=Verse") << dump;
        EXPECT_NE(dump.find("track 1 name=Verse"), std::string::npos) << dump;
        EXPECT_EQ(cantivo_test::MidoTrackLines(dump, 1),
                  (std::vector<std::string>{Msg("note_on", 0, 2, 64, 99),
                                            Msg("note_off", 96, 2, 64, 99)}))
            << dump;
    }

    // Nothing selected: the song's title, the track's name, no events.
    verse->selected = false;
    ASSERT_EQ(song.ExportMIDIPhrases(path.c_str(), lead, false), 0);
    EXPECT_EQ(song.exportStart, 0x7FFFFF00);
    EXPECT_EQ(song.exportEnd, 0);
    READ_WITH_MIDO(dump, path);
    EXPECT_EQ(cantivo_test::SplitLines(dump)[1], "track 0 name=Demo") << dump;
    EXPECT_NE(dump.find("track 1 name=Lead"), std::string::npos) << dump;
    EXPECT_TRUE(cantivo_test::MidoTrackLines(dump, 1).empty()) << dump;
    EXPECT_EQ(song.ExportMIDIPhrases(path.c_str(), nullptr, false), -1);
}

// One file per phrase, named after it: equal names made unique, separators
// kept inside the folder, "." and ".." refused.
TEST_F(SongMIDIExport, TrackPhrasesToFiles)
{
    lead->PhraseAt(0)->def.name = "Riff";
    AddPhrase(lead, 1024, {{0, 128, 64}}, 512)->def.name = "Riff";
    AddPhrase(lead, 1536, {{0, 128, 65}})->def.name = "../up\\x";
    TempDir out;
    ASSERT_EQ(song.SaveTrackPhrasesAsMIDI(lead, (out / "").c_str()), 0);

    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out / ""))
        names.insert(entry.path().filename().string());
    const std::string lookAlike = "..\xE2\x88\x95up\xE2\xA7\xB5x.mid";
    EXPECT_EQ(names, (std::set<std::string>{"Riff.mid", "Riff(1).mid", lookAlike}));

    struct Case
    {
        std::string file, name;
        std::vector<std::string> events;
    } cases[] = {
        {"Riff.mid", "Riff", {Msg("note_on", 96, 2, 60, 99), Msg("note_off", 96, 2, 60, 99)}},
        {"Riff(1).mid", "Riff", {Msg("note_on", 0, 2, 64, 99), Msg("note_off", 48, 2, 64, 99)}},
        {lookAlike, "../up\\x", {Msg("note_on", 0, 2, 65, 99), Msg("note_off", 48, 2, 65, 99)}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        READ_WITH_MIDO(dump, out / c.file);
        EXPECT_EQ(cantivo_test::SplitLines(dump)[1], "track 0 name=" + c.name) << dump;
        EXPECT_NE(dump.find("track 1 name=" + c.name), std::string::npos) << dump;
        EXPECT_EQ(cantivo_test::MidoTrackLines(dump, 1), c.events) << dump;
    }

    // Refused names write nothing but leave the other phrases written.
    Track* other = AddKindTrack(song, kInstrumentMIDI);
    AddPhrase(other, 0, {{0, 128, 60}})->def.name = "..";
    AddPhrase(other, 512, {{0, 128, 60}})->def.name = "Fine";
    TempDir second;
    EXPECT_EQ(song.SaveTrackPhrasesAsMIDI(other, (second / "").c_str()), -1);
    names.clear();
    for (const auto& entry : std::filesystem::directory_iterator(second / ""))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Fine.mid"}));

    EXPECT_EQ(song.SaveTrackPhrasesAsMIDI(nullptr, (out / "").c_str()), 0);
    EXPECT_EQ(song.SaveTrackPhrasesAsMIDI(lead, (out / "missing").c_str()), -1);
    EXPECT_EQ(song.SaveTrackPhrasesAsMIDI(lead, ""), -1);
}

// The chords go out through a temporary track, filled by the built-in chord
// generator, that the song no longer has afterwards.
TEST_F(SongMIDIExport, ChordsLeaveTheTrackListAsItWas)
{
    TempDir phrases;
    PhraseDB database(phrases.Path().c_str(), "Phrases.taPHRS");
    struct Installed
    {
        PhraseDB* saved;
        ~Installed() { phrase_database = saved; }
    } installed{phrase_database};
    phrase_database = &database;
    auto ids = [this]
    {
        std::vector<int> out;
        for (int i = 0; i < song.CountTracks(); i++)
            out.push_back(song.TrackAt(i)->ID());
        return out;
    };
    const std::vector<int> before = ids();
    const std::string path = dir / "chords.mid";
    for (bool forEditing : {false, true})
    {
        SCOPED_TRACE(forEditing);
        ASSERT_EQ(song.ExportChordsAsMIDI(path.c_str(), 0, 0, false, forEditing), 0);
        EXPECT_EQ(ids(), before);
        READ_WITH_MIDO(dump, path);
        EXPECT_EQ(cantivo_test::SplitLines(dump)[0], "type=1 ticks=96 tracks=2") << dump;
        EXPECT_EQ(cantivo_test::SplitLines(dump)[1], "track 0 name=Chords") << dump;
        EXPECT_NE(dump.find("track 1 name=Chords"), std::string::npos) << dump;
        // The chord notes play on the track's channel 1 (0-based).
        EXPECT_NE(dump.find("note_on channel=1 "), std::string::npos) << dump;
    }
    EXPECT_EQ(song.ExportChordsAsMIDI((dir / "missing/c.mid").c_str(), 0, 0, false, false), -1);
    EXPECT_EQ(ids(), before);
}

TEST_F(SongMIDIExport, TextListing)
{
    lead->GetInstrument()->program = 5;
    Track* drums = AddKindTrack(song, kInstrumentMIDI, kTrackDrum);
    drums->SetMIDIChannel(9);
    AddPhrase(drums, 128, {{0, 256, 36}});
    const std::string path = dir / "events.txt";
    ASSERT_EQ(song.ExportMIDIText(path.c_str()), 0);
    const std::vector<unsigned char> bytes = ReadFileBytes(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "Track 0: midi_channel=2  length=2048 (8 beats)\n"
              "0: PRGCHG  ch2  data[0]=5\n"
              "96: note on  ch2  data[0]=60  data[1]=99\n"
              "96: note off  ch2  data[0]=60  data[1]=99\n"
              "Track 1: midi_channel=9  length=2048 (8 beats)\n"
              "48: note on  ch9  data[0]=36  data[1]=99\n"
              "96: note off  ch9  data[0]=36  data[1]=99\n");
    EXPECT_EQ(song.ExportMIDIText((dir / "missing/events.txt").c_str()), -1);
}

// Folders that cannot take the file, and a song reserved to another thread.
TEST_F(SongMIDIExport, FailuresEndCleanly)
{
    const std::string missing = dir / "missing/x.mid";
    EXPECT_EQ(song.ExportMIDI(missing.c_str(), 0, 0, false, false), -1);
    EXPECT_EQ(song.ExportMIDITrack(missing.c_str(), lead->ID(), 0, 0, false), -1);
    lead->PhraseAt(0)->selected = true;
    lead->PhraseAt(0)->def.name = "Stale";
    EXPECT_EQ(song.ExportMIDIPhrases(missing.c_str(), lead, false), -1);
    EXPECT_EQ(song.exportNameOverride.Length(), 0); // not left for the next export
    EXPECT_EQ(song.ExportMIDI(nullptr, 0, 0, false, false), -1);
    // A file where the folder should be.
    const std::string plain = dir / "plain";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(plain, {1, 2, 3}));
    EXPECT_EQ(song.ExportMIDI((plain + "/x.mid").c_str(), 0, 0, false, false), -1);
    EXPECT_EQ(song.SaveTrackPhrasesAsMIDI(lead, plain.c_str()), -1);
    EXPECT_EQ(song.ExportMIDIText((plain + "/x.txt").c_str()), -1);
    EXPECT_EQ(ReadFileBytes(plain), (std::vector<unsigned char>{1, 2, 3}));

    if (geteuid() != 0) // root writes into read-only folders
    {
        const std::string locked = dir / "locked";
        ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
        EXPECT_EQ(song.ExportMIDI((locked + "/x.mid").c_str(), 0, 0, false, false), -1);
        EXPECT_EQ(song.SaveTrackPhrasesAsMIDI(lead, locked.c_str()), -1);
        chmod(locked.c_str(), 0700);
    }

    const std::string path = dir / "reserved.mid";
    std::thread owner([] {});
    song.Locker()->AllowLockingForOneThread(owner.native_handle());
    EXPECT_EQ(song.ExportMIDI(path.c_str(), 0, 0, false, false), 0);
    EXPECT_EQ(song.ExportMIDITrack(path.c_str(), lead->ID(), 0, 0, false), 0);
    EXPECT_EQ(song.ExportMIDIPhrases(path.c_str(), lead, false), 0);
    EXPECT_EQ(song.SaveTrackPhrasesAsMIDI(lead, (dir / "").c_str()), 0);
    EXPECT_EQ(song.ExportChordsAsMIDI(path.c_str(), 0, 0, false, false), -1);
    EXPECT_EQ(song.ExportMIDIText(path.c_str()), -1);
    song.Locker()->AllowLockingForOneThread(0);
    owner.join();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir / "Stale.mid"));
    EXPECT_EQ(song.CountTracks(), 1);
}

// The structured import: parts and lines from the time signatures, tempo
// limits, rule sets, the channel-10 options, phrase cutting and detection,
// merging and the song's owner.
#include "ImportFiles.h"

#include "InstrumentDB.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace import_test;
using smf_test::Cat;
using smf_test::Header;

namespace
{
constexpr int kDivision = 96;

// A time signature meta event (numerator, denominator power).
void TimeSignature(Bytes& out, uint32_t delta, int numerator, int power)
{
    Event(out, delta,
          {0xFF, 0x58, 0x04, static_cast<unsigned char>(numerator),
           static_cast<unsigned char>(power), 24, 8});
}

void Tempo(Bytes& out, uint32_t delta, uint32_t microseconds)
{
    Event(out, delta,
          {0xFF, 0x51, 0x03, static_cast<unsigned char>(microseconds >> 16),
           static_cast<unsigned char>(microseconds >> 8),
           static_cast<unsigned char>(microseconds)});
}

// A format-1 file: a conductor track and one note track per event list.
Bytes File(const Bytes& conductor, std::initializer_list<Bytes> tracks)
{
    Bytes out = Cat({Header(1, static_cast<int>(tracks.size()) + 1, kDivision), Trk(conductor)});
    for (const Bytes& events : tracks)
        out = Cat({out, Trk(events)});
    return out;
}

// One note at the start and one ending at `bars` bars of `beats` quarters.
Bytes NotesSpanning(int bars, int beats, int channel = 0)
{
    Bytes events;
    Note(events, 0, kDivision, channel, 60);
    const uint32_t lastStart = static_cast<uint32_t>((bars * beats - 1) * kDivision);
    Note(events, lastStart - kDivision, kDivision, channel, 64);
    return events;
}

struct Structured
{
    cantivo_test::TempDir dir;
    MidiImportContext context{nullptr};
    std::unique_ptr<Song> song;

    // Loads, analyses and detects as an import panel does before the
    // structured import; prepare may then change the context.
    void Prepare(const Bytes& bytes, bool detect = true)
    {
        EXPECT_STREQ("", Load(context, dir, bytes, "piece.mid").result.String());
        context.file_info.PreAnalyze();
        if (detect)
            context.RunScaleAndChordDetection();
    }

    Song* Import()
    {
        Song* out = nullptr;
        context.ImportMIDI(false, &out);
        song.reset(out);
        return out;
    }

    Song* Run(const Bytes& bytes)
    {
        Prepare(bytes);
        return Import();
    }
};

struct PartShape
{
    Signature signature;
    std::vector<int> lines; // chord-fragment lengths, one per line
    bool operator==(const PartShape& other) const
    {
        return signature == other.signature && lines == other.lines;
    }
};

std::ostream& operator<<(std::ostream& out, const PartShape& part)
{
    out << int(part.signature.numerator) << "/" << int(part.signature.denominator) << " [";
    for (int length : part.lines)
        out << length << " ";
    return out << "]";
}

std::vector<PartShape> Shape(Song* song)
{
    std::vector<PartShape> out;
    SongFragment* root = song->TopFragment();
    for (int p = 0; p < root->CountChildren(); p++)
    {
        SongFragment* part = root->ChildAt(p);
        PartShape shape{part->signature, {}};
        for (int l = 0; l < part->CountChildren(); l++)
        {
            SongFragment* line = part->ChildAt(l);
            int length = 0;
            for (int c = 0; c < line->CountChildren(); c++)
                length += line->ChildAt(c)->length;
            shape.lines.push_back(length);
        }
        out.push_back(shape);
    }
    return out;
}

std::vector<int> Positions(Track* track)
{
    std::vector<int> out;
    for (int i = 0; i < track->CountPhrases(); i++)
        out.push_back(track->PhraseAt(i)->position);
    return out;
}

std::vector<short> Pitches(Track* track)
{
    std::vector<short> out;
    for (int i = 0; i < track->CountPhrases(); i++)
    {
        const PhraseNoteList& notes = track->PhraseAt(i)->def.noteList;
        for (int n = 0; n < notes.CountEvents(); n++)
            out.push_back(notes.EventAt(n).originalNote);
    }
    return out;
}

} // namespace

TEST(StructuredImport, PartsAndLinesFollowTheTimeSignatures)
{
    const Signature none(0, 0);
    struct Case
    {
        const char* what;
        Bytes conductor;
        Bytes notes;
        int barsPerLine;
        std::vector<PartShape> expected;
    };
    Bytes fourFour;
    TimeSignature(fourFour, 0, 4, 2);
    Bytes threeThenFour;
    TimeSignature(threeThenFour, 0, 3, 2);
    TimeSignature(threeThenFour, 6 * 3 * kDivision, 4, 2);
    Bytes mixedNotes;
    Note(mixedNotes, 0, kDivision, 0, 60);
    Note(mixedNotes, (6 * 3 + 8 * 4 - 1) * kDivision - kDivision, kDivision, 0, 64);
    const Case cases[] = {
        // 40 bars in lines of 4 bars, 4 lines a part: 16 + 16 + 8 bars; only
        // the first part carries the signature.
        {"40 bars of 4/4",
         fourFour,
         NotesSpanning(40, 4),
         4,
         {{Signature(4, 4), {4096, 4096, 4096, 4096}},
          {none, {4096, 4096, 4096, 4096}},
          {none, {4096, 4096}}}},
        // 6 bars of 3/4 then 8 bars of 4/4 in lines of 2 bars.
        {"3/4 then 4/4",
         threeThenFour,
         mixedNotes,
         2,
         {{Signature(3, 4), {1536, 1536, 1536}}, {Signature(4, 4), {2048, 2048, 2048, 2048}}}},
        // 5 bars in lines of 2: the last line holds the one bar left.
        {"short last line",
         fourFour,
         NotesSpanning(5, 4),
         2,
         {{Signature(4, 4), {2048, 2048, 1024}}}},
        // Without time signatures the lines follow the song's 4/4, so the
        // phrases have a line to lie on.
        {"no signature", Bytes{}, NotesSpanning(3, 4), 2, {{none, {2048, 1024}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Structured import;
        import.context.bars_per_line = c.barsPerLine;
        Song* song = import.Run(File(c.conductor, {c.notes}));
        ASSERT_NE(nullptr, song);
        EXPECT_EQ(c.expected, Shape(song));
        ASSERT_EQ(1, song->CountTracks());
        // Every note survives the phrase detection.
        EXPECT_EQ(2u, Pitches(song->TrackAt(0)).size());
    }
}

TEST(StructuredImport, TempoLimitsAndRuleSetByScaleName)
{
    struct Case
    {
        uint32_t microseconds;
        float tempo;
    };
    const Case tempos[] = {{240000, 250.0f}, {150000, 120.0f}, {6000000, 10.0f}, {7000000, 120.0f}};
    for (const Case& c : tempos)
    {
        SCOPED_TRACE(c.microseconds);
        Bytes conductor;
        TimeSignature(conductor, 0, 4, 2);
        Tempo(conductor, 0, c.microseconds);
        Structured import;
        Song* song = import.Run(File(conductor, {NotesSpanning(2, 4)}));
        EXPECT_FLOAT_EQ(c.tempo, song->TopFragment()->tempo);
        // No detected scale: C major and the major rule set.
        EXPECT_STREQ("Default Major Scale Rules", song->TopFragment()->chordRules.String());
    }

    const short harmonicMinor[] = {0, 2, 3, 5, 7, 8, 11};
    Structured import;
    Bytes conductor;
    TimeSignature(conductor, 0, 4, 2);
    import.Prepare(File(conductor, {NotesSpanning(2, 4)}));
    import.context.scales.MakeEmpty();
    import.context.scales.AddItem(new Scale("Dorian", 7, harmonicMinor));
    import.context.scales.AddItem(new Scale("Harmonic Minor", 7, harmonicMinor));
    import.context.selected_scale = 1;
    Song* song = import.Import();
    EXPECT_STREQ("Harmonic Minor", song->TopFragment()->scale.name.String());
    EXPECT_STREQ("Default Minor Scale Rules", song->TopFragment()->chordRules.String());
}

TEST(StructuredImport, ChannelTenOptions)
{
    // Kick, snare, kick, hat on channel 10 in one group, a tom in a second.
    Bytes drums;
    Event(drums, 0, {0xFF, 0x03, 0x05, 'K', 'i', 't', ' ', 'A'});
    Note(drums, 0, 48, 9, 36);
    Note(drums, 48, 48, 9, 38);
    Note(drums, 48, 48, 9, 36);
    Note(drums, 48, 48, 9, 42);
    Bytes toms;
    Event(toms, 0, {0xFF, 0x03, 0x05, 'K', 'i', 't', ' ', 'B'});
    Note(toms, 24, 48, 9, 45);
    Bytes conductor;
    TimeSignature(conductor, 0, 4, 2);
    const Bytes file = File(conductor, {drums, toms});

    {
        SCOPED_TRACE("one track per drum note");
        Structured import;
        import.context.channel_10_option = 1;
        import.context.auto_detect_phrases = 0;
        Song* song = import.Run(file);
        ASSERT_EQ(4, song->CountTracks());
        EXPECT_EQ((std::vector<short>{36, 36}), Pitches(song->TrackAt(0)));
        EXPECT_EQ((std::vector<short>{38}), Pitches(song->TrackAt(1)));
        EXPECT_EQ((std::vector<short>{42}), Pitches(song->TrackAt(2)));
        EXPECT_EQ((std::vector<short>{45}), Pitches(song->TrackAt(3)));
        for (int t = 0; t < 4; t++)
            EXPECT_EQ(kTrackDrum, song->TrackAt(t)->GetTrackType());
        // The taken marks are gone again.
        for (int g = 0; g < import.context.file_info.CountTracks(); g++)
            for (const midi_event& n : import.context.file_info.TrackAt(g)->notes)
                EXPECT_EQ(0x90, n.status);
    }
    {
        SCOPED_TRACE("all drums on one track");
        Structured import;
        import.context.channel_10_option = 2;
        import.context.auto_detect_phrases = 0;
        Song* song = import.Run(file);
        ASSERT_EQ(1, song->CountTracks());
        Track* track = song->TrackAt(0);
        EXPECT_STREQ("GM Drums", track->Name());
        EXPECT_EQ(9, track->MIDIChannel());
        EXPECT_EQ((std::vector<short>{36, 45, 38, 36, 42}), Pitches(track));
    }
    {
        SCOPED_TRACE("one track per group");
        Structured import;
        Song* song = import.Run(file);
        ASSERT_EQ(2, song->CountTracks());
        EXPECT_STREQ("Kit A", song->TrackAt(0)->Name());
        EXPECT_EQ(4u, Pitches(song->TrackAt(0)).size());
        EXPECT_EQ(1u, Pitches(song->TrackAt(1)).size());
    }
}

TEST(StructuredImport, PhrasesCutIntoLinesOrDetectedPerPart)
{
    // 12 bars of 4/4, a quarter on every beat.
    Bytes conductor;
    TimeSignature(conductor, 0, 4, 2);
    Bytes melody;
    Event(melody, 0, {0xFF, 0x03, 0x04, 'L', 'e', 'a', 'd'});
    for (int beat = 0; beat < 48; beat++)
        Note(melody, 0, kDivision, 0, 60 + beat % 12);
    const Bytes file = File(conductor, {melody});

    {
        SCOPED_TRACE("cut into lines of 4 bars");
        Structured import;
        import.context.auto_detect_phrases = 0;
        Song* song = import.Run(file);
        ASSERT_EQ(1, song->CountTracks());
        EXPECT_EQ((std::vector<int>{0, 4096, 8192}), Positions(song->TrackAt(0)));
        EXPECT_EQ(48u, Pitches(song->TrackAt(0)).size());
    }
    {
        SCOPED_TRACE("detected per part");
        // Parts of one 4-bar line each: bar-long phrases named after the
        // track, none crossing a part start.
        Structured import;
        import.context.lines_per_part = 1;
        Song* song = import.Run(file);
        ASSERT_EQ(3, song->TopFragment()->CountChildren());
        Track* track = song->TrackAt(0);
        std::vector<int> expected;
        for (int bar = 0; bar < 12; bar++)
            expected.push_back(bar * 1024);
        EXPECT_EQ(expected, Positions(track));
        EXPECT_EQ(48u, Pitches(track).size());
        EXPECT_STREQ("Lead 1", track->PhraseAt(0)->def.name.String());
        EXPECT_EQ("piece.mid", std::string(import.context.imported_file_name.String()));
    }
}

TEST(StructuredImport, MergingAddsTracksWithNewIdsAndOwnerlessSongGoes)
{
    Bytes conductor;
    TimeSignature(conductor, 0, 4, 2);
    const Bytes file = File(conductor, {NotesSpanning(2, 4, 0), NotesSpanning(2, 4, 1)});

    Song destination;
    Track* existing = new Track(kTrackInstrument, 0, nullptr, &destination, false);
    destination.AddTrack(existing);
    Song* target = &destination;

    Structured import;
    import.Prepare(file);
    // Merging without a destination builds nothing.
    import.context.ImportMIDI(true, nullptr);
    EXPECT_EQ(1, destination.CountTracks());

    import.context.destination_song = &target;
    import.context.ImportMIDI(true, nullptr);
    ASSERT_EQ(3, destination.CountTracks());
    std::vector<int> ids;
    for (int t = 0; t < destination.CountTracks(); t++)
    {
        ids.push_back(destination.TrackAt(t)->ID());
        EXPECT_EQ(&destination, destination.TrackAt(t)->GetSong());
    }
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[0], ids[2]);
    EXPECT_EQ(destination.TrackAt(1), import.context.file_info.TrackAt(0)->track);

    // Neither merging nor a caller to take the song: it is deleted and the
    // groups keep no pointer into it (ASan reports a leak or a stale use).
    import.context.destination_song = nullptr;
    import.context.ImportMIDI(false, nullptr);
    EXPECT_EQ(nullptr, import.context.file_info.TrackAt(0)->track);
}

TEST(StructuredImport, DivisionZeroIsNoDivisor)
{
    Bytes conductor;
    TimeSignature(conductor, 0, 4, 2);
    Bytes notes;
    Note(notes, 0, 96, 0, 60);
    Note(notes, 96, 96, 0, 62);
    Bytes file = Cat({Header(1, 2, 0), Trk(conductor), Trk(notes)});
    Structured import;
    import.Prepare(file);
    Song* out = nullptr;
    import.context.ImportMIDI(false, &out);
    std::unique_ptr<Song> song(out);
    ASSERT_NE(nullptr, song);
    EXPECT_EQ(1, song->CountTracks());
}

TEST(StructuredImport, HostileFilesEndWithABoundedStructure)
{
    // A note after a delta of 2^28 - 1 ticks at division 1: the song would
    // run for millions of lines.
    Bytes conductor;
    TimeSignature(conductor, 0, 4, 2);
    Bytes far;
    Note(far, 0, 1, 0, 60);
    Note(far, 0x0FFFFFFF, 1, 0, 62);
    Bytes bad;
    TimeSignature(bad, 0, 0, 255); // 0/0 with a denominator power of 255
    Note(bad, 0, 96, 0, 60);
    struct Case
    {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"far note", Cat({Header(1, 2, 1), Trk(conductor), Trk(far)})},
        {"signature 0/2^255", Cat({Header(0, 1, 96), Trk(bad)})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int option = 0; option < 2; option++)
        {
            Structured import;
            import.context.bars_per_line = 1;
            import.context.auto_detect_phrases = option;
            // Without the detection, whose own cost is not measured here.
            import.Prepare(c.file, false);
            Song* song = import.Import();
            ASSERT_NE(nullptr, song);
            int lines = 0;
            for (int p = 0; p < song->TopFragment()->CountChildren(); p++)
                lines += song->TopFragment()->ChildAt(p)->CountChildren();
            EXPECT_LE(lines, 4096);
            EXPECT_GE(lines, 1);
        }
    }
}

// What fuzzing found: a note after an eleven-byte delta, which added up to
// the largest time and overflowed the import. The format's quantities take
// at most four bytes, so the load reports a damaged file and no caller
// imports it.
TEST(StructuredImport, OverlongDeltaIsADamagedFile)
{
    cantivo_test::TempDir dir;
    MidiImportContext context(nullptr);
    const Loaded loaded = Load(
        context, dir,
        cantivo_test::ReadFileBytes(cantivo_test::DataPath(
            "BaseClasses/MIDIFiles/data/outside-bytes/ub-StructuredImport-79-overlong-delta.mid")));
    EXPECT_STREQ("corrupted MIDI file?\n", loaded.result.String());
}

// File times far beyond a song (a stored record may bring any) are
// converted without overflowing: a wrapped time would place the far note
// before the song's start.
TEST(StructuredImport, FarTimesDoNotWrap)
{
    Bytes conductor;
    TimeSignature(conductor, 0, 4, 2);
    Bytes notes;
    Note(notes, 0, 96, 0, 60);
    Note(notes, 0, 96, 0, 64);
    Structured import;
    import.Prepare(File(conductor, {notes}), false);
    MIDITrackInfo* group = nullptr;
    for (int i = 0; i < import.context.file_info.CountTracks() && group == nullptr; i++)
        if (import.context.file_info.TrackAt(i)->notes.CountItems() == 2)
            group = import.context.file_info.TrackAt(i);
    ASSERT_NE(nullptr, group);
    group->notes.ItemAt(1).time = INT64_MAX / 4;
    Song* song = import.Import();
    ASSERT_NE(nullptr, song);
    int placed = 0;
    for (int t = 0; t < song->CountTracks(); t++)
        for (int p = 0; p < song->TrackAt(t)->CountPhrases(); p++)
        {
            const PhraseInstance* phrase = song->TrackAt(t)->PhraseAt(p);
            for (int n = 0; n < phrase->def.noteList.CountEvents(); n++)
            {
                const int64_t at =
                    int64_t{phrase->position} + phrase->def.noteList.EventAt(n).start;
                EXPECT_GE(at, 0);
                EXPECT_LE(at, song->TopFragment()->length);
                placed++;
            }
        }
    EXPECT_GE(placed, 1);
}

TEST(StructuredImport, UnanalysedFileIsAnalysedFirst)
{
    // Straight after the load, as no panel ran the pre-analysis: the song
    // still gets its length, lines and notes.
    Bytes conductor;
    TimeSignature(conductor, 0, 4, 2);
    Structured import;
    EXPECT_STREQ(
        "",
        Load(import.context, import.dir, File(conductor, {NotesSpanning(2, 4)})).result.String());
    Song* song = import.Import();
    ASSERT_NE(nullptr, song);
    EXPECT_EQ((std::vector<PartShape>{{Signature(4, 4), {2048}}}), Shape(song));
    ASSERT_EQ(1, song->CountTracks());
    EXPECT_EQ(2u, Pitches(song->TrackAt(0)).size());
}

TEST(StructuredImport, PluginModeTakesTheHostOutputWhereTheQuickImportWouldNot)
{
    cantivo_test::TempDir dbDir;
    const auto write = [&](const char* name, const char* text)
    { std::ofstream(dbDir / name) << text; };
    write("GeneralMIDI.taINST", "name=\"Acoustic Piano\"; _program=0;\n"
                                "name=\"Electric Piano 2\"; _program=5;\n"
                                "name=\"No Patch Change\";\n");
    write("VST Output.taINST", "name=\"Output 1\";\nname=\"Output 2\";\n");
    InstrumentDB db(dbDir.Path().c_str());
    for (const char* name : {"GeneralMIDI", "VST Output"})
        ASSERT_EQ(0, db.LoadInstrument((dbDir / (std::string(name) + ".taINST")).c_str())) << name;
    InstrumentDB* saved = instrument_database;
    instrument_database = &db;
    const bool savedMode = vst_mode.load();

    MIDITrackInfo melodic;
    melodic.program = 5;
    MIDITrackInfo drums;
    drums.channel = 9;
    Instrument* host = db.GetVSTOutputInstrument(true);
    ASSERT_NE(nullptr, host);
    EXPECT_STREQ("Output 1", host->name.String());
    Instrument* piano = db.GetGMInstrumentByProgram(5);
    Instrument* noPatch = db.FindInstrumentInGroup("GeneralMIDI", "No Patch Change");
    ASSERT_NE(host, piano);

    MidiImportContext context(nullptr);
    struct Case
    {
        int option;
        bool plugin;
        Instrument* melodic;
        Instrument* drums;
    };
    const Case cases[] = {
        {3, true, host, host},
        {2, true, host, host},
        {3, false, piano, noPatch},
        {2, false, piano, noPatch},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.option << " plug-in " << c.plugin);
        vst_mode = c.plugin;
        context.use_instrument = c.option;
        EXPECT_EQ(c.melodic, context.ChooseStructuredInstrument(&melodic, false));
        EXPECT_EQ(c.drums, context.ChooseStructuredInstrument(&drums, true));
    }
    vst_mode = savedMode;
    instrument_database = saved;
}

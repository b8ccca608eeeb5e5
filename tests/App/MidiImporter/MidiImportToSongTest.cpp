// The quick import: positions, trimming, tempo, signature, lengths, curves,
// relative conversion, percussion and the instrument choice.
#include "ImportFiles.h"

#include "InstrumentDB.h"
#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "MIDIController.h"
#include "PMessage.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "UIMenuField.h"
#include "UIPopUp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

using namespace import_test;
using smf_test::Cat;
using smf_test::Header;

namespace
{

// Imports small files with ImportMIDIToSong and checks the song it builds. Import::Run loads the
// bytes into the context, imports them in the given mode and keeps the song, so options such as
// trim_silence must be set on the context before Run. The tests then mostly look at the first
// phrase of a track through FirstPhrase. Song times count 256 units a quarter, whatever the
// division of the file. The instrument test calls ChooseInstrument directly as well, with the
// global database and the plug-in mode switched for the time of the test.
struct Import
{
    cantivo_test::TempDir dir;
    MidiImportContext context{nullptr};
    std::unique_ptr<Song> song;

    // Loads the file and imports it; the song is kept.
    Song* Run(const Bytes& bytes, int mode, const std::string& name = "tune.mid")
    {
        // Fatal assertions need a function returning void, so a failed load is only recorded here
        // and the import still runs on whatever the context holds.
        EXPECT_STREQ("", Load(context, dir, bytes, name).result.String());
        // Replaces and deletes the song of an earlier Run. The returned pointer is borrowed and
        // ends with the next Run or with the Import.
        song.reset(context.ImportMIDIToSong(mode));
        return song.get();
    }
};

PhraseInstance* FirstPhrase(Song* song, int track)
{
    // Checked from left to right, so the track is looked up only when the song exists and the
    // index is below its track count. A track without phrases gives null too, and callers have to
    // test for it.
    if (song == nullptr || track >= song->CountTracks() ||
        song->TrackAt(track)->CountPhrases() == 0)
        return nullptr;
    return song->TrackAt(track)->PhraseAt(0);
}

// Sets vst_mode for one scope.
class PluginMode
{
public:
    explicit PluginMode(bool on) : m_old(vst_mode.load()) { vst_mode = on; }
    // Puts the old value back on every way out of the scope, including the early return of a
    // failed assertion.
    ~PluginMode() { vst_mode = m_old; }

private:
    bool m_old;
};

} // namespace

TEST(ImportMIDIToSong, PositionsAndTrimming)
{
    struct Case
    {
        uint32_t firstTick; // at division 480
        int trim;
        int noteStart;
    };
    // Ticks * 256 / 480 gives the units: 960 becomes 512, half a bar, and 3840 becomes 2048,
    // exactly two bars. Trimming removes whole bars only, so 512 stays and 2048 goes down to 0.
    const Case cases[] = {
        {960, 0, 512}, // two quarters in, kept
        {960, 1, 512}, // trimming rounds down to the bar: nothing moves
        {3840, 1, 0},  // bar 3 moves to 0
        {3840, 0, 2048},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.firstTick << " trim " << c.trim);
        Import im;
        im.context.trim_silence = c.trim;
        Bytes ev;
        Note(ev, c.firstTick, 480, 0, 60);
        Note(ev, 0, 480, 0, 62);
        Song* song = im.Run(Cat({Header(0, 1, 480), Trk(ev)}), 0);
        PhraseInstance* phrase = FirstPhrase(song, 0);
        ASSERT_NE(nullptr, phrase);
        // The phrase starts at 0 even when the silence is kept. The gap then lies inside the
        // phrase, as the start of its first note.
        EXPECT_EQ(0, phrase->position);
        ASSERT_EQ(2, phrase->def.noteList.CountEvents());
        EXPECT_EQ(c.noteStart, phrase->def.noteList.EventAt(0).start);
        EXPECT_EQ(c.noteStart + 256, phrase->def.noteList.EventAt(1).start);
        EXPECT_EQ(256, phrase->def.noteList.EventAt(0).length);
        EXPECT_EQ(60, phrase->def.noteList.EventAt(0).noteValue);
        EXPECT_STREQ("tune.mid", phrase->def.name.String());
        EXPECT_STREQ("tune.mid", song->Title());
    }
}

TEST(ImportMIDIToSong, TempoAndSignatureLimits)
{
    struct Case
    {
        std::vector<unsigned char> tempo;     // 24-bit microseconds
        std::vector<unsigned char> signature; // numerator, power
        float bpm;
        int numerator;
        int denominator;
    };
    // BPM is 60,000,000 divided by the microseconds, and a tempo out of range becomes 120. The
    // second signature byte is a power of two, so 3 means 8. Numerator and denominator are limited
    // separately: 0/1 loses only its numerator, 5/512 only its denominator.
    const Case cases[] = {
        {{0x04, 0x93, 0xE0}, {3, 2}, 200.0f, 3, 4},  // 300,000 us; 3/4
        {{0x00, 0x9C, 0x40}, {6, 3}, 120.0f, 6, 8},  // 40,000 us = 1500 BPM
        {{0xFF, 0xFF, 0xFF}, {0, 0}, 120.0f, 4, 1},  // 3.6 BPM; 0/1 gives 4/1
        {{0x07, 0xA1, 0x20}, {17, 2}, 120.0f, 4, 4}, // numerator 17: 4/4
        {{0x07, 0xA1, 0x20}, {5, 9}, 120.0f, 5, 4},  // 5/512: denominator 4
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bpm << " " << c.numerator);
        Import im;
        Bytes ev = {0x00, 0xFF, 0x51, 0x03,           c.tempo[0],     c.tempo[1], c.tempo[2], 0x00,
                    0xFF, 0x58, 0x04, c.signature[0], c.signature[1], 24,         8};
        Note(ev, 0, 96, 0, 60);
        Song* song = im.Run(Cat({Header(0, 1, 96), Trk(ev)}), 0);
        SongFragment* root = song->TopFragment();
        EXPECT_FLOAT_EQ(c.bpm, root->tempo);
        EXPECT_EQ(c.numerator, root->signature.numerator);
        EXPECT_EQ(c.denominator, root->signature.denominator);
    }
}

TEST(ImportMIDIToSong, ZeroLengthNotesAndTheFirstGroupsLength)
{
    Import im;
    // Group 1 (channel 1) ends at bar 2; it holds a note without note-off.
    Bytes first;
    // Eight quarters, 768 ticks or 2048 units, and the unclosed note below starts on that very
    // tick.
    Note(first, 0, 96 * 8, 0, 60);
    Event(first, 0, {0x90, 64, 100});
    // Group 2 (channel 10) ends at bar 8 with an unclosed drum note.
    Bytes second;
    Event(second, 96, {0x99, 36, 100});
    // Runs from tick 96 for 30 quarters and ends after 31, at 7936 units, far beyond the first
    // group.
    Note(second, 0, 96 * 30, 9, 38);
    Song* song = im.Run(Cat({Header(1, 2, 96), Trk(first), Trk(second)}), 0);
    ASSERT_EQ(2, song->CountTracks());
    PhraseInstance* melodic = FirstPhrase(song, 0);
    PhraseInstance* drums = FirstPhrase(song, 1);
    ASSERT_NE(nullptr, melodic);
    ASSERT_NE(nullptr, drums);
    EXPECT_EQ(2048, melodic->Length());
    // The first group sets the length for the whole song: the drum phrase gets 2048 as well,
    // although its notes run on to 7936.
    EXPECT_EQ(2048, drums->Length());
    EXPECT_EQ(2048, melodic->def.noteList.phraseLength);
    SongFragment* line = song->TopFragment()->ChildAt(0)->ChildAt(0);
    EXPECT_EQ(2048, line->length);
    ASSERT_EQ(2, melodic->def.noteList.CountEvents());
    // The melodic note without a note-off is given 16 units so that it has a length at all, while
    // the drum hit below keeps 0.
    EXPECT_EQ(16, melodic->def.noteList.EventAt(1).length);
    EXPECT_EQ(0, drums->def.noteList.EventAt(0).length);
    EXPECT_EQ(kTrackDrum, song->TrackAt(1)->GetTrackType());
    EXPECT_STREQ("perc", drums->def.name.String());
    // The drum phrase starts at the quarter of its first note.
    EXPECT_EQ(256, drums->position);
    EXPECT_EQ(0, drums->def.noteList.EventAt(0).start);
}

// Channel-10 notes of several chunks form one group in chunk order; the
// phrase still starts at the quarter of the earliest hit and holds every
// hit at or after its start. The second file is what fuzzing found.
TEST(ImportMIDIToSong, DrumHitsOfLaterChunksBeforeEarlierOnesStayInThePhrase)
{
    // A later chunk of the same name adds its channel-10 notes to the
    // first chunk's group once one of its own channels has a group.
    Bytes late = smf_test::TextMeta(3, "Band");
    Note(late, 96 * 8, 48, 9, 38); // bar 3
    Bytes early = smf_test::TextMeta(3, "Band");
    Note(early, 0, 48, 0, 60);
    // The melody note ends at 48 and the hit comes 48 later, at tick 96 or unit 256. It is earlier
    // than the hit of the other chunk, which comes first in the file.
    Note(early, 48, 48, 9, 36); // quarter 2
    const Bytes made = Cat({Header(1, 2, 96), Trk(late), Trk(early)});
    const Bytes found = cantivo_test::ReadFileBytes(
        cantivo_test::DataPath("App/MidiImporter/data/fuzz/drums-in-two-chunks.mid"));
    ASSERT_FALSE(found.empty());
    for (const Bytes* file : {&made, &found})
    {
        SCOPED_TRACE(file == &made ? "made" : "found");
        Import im;
        Song* song = im.Run(*file, 0);
        ASSERT_NE(nullptr, song);
        PhraseInstance* drums = nullptr;
        // The track is found by its type, since its index need not be the same in both files.
        for (int t = 0; t < song->CountTracks(); ++t)
            if (song->TrackAt(t)->GetTrackType() == kTrackDrum)
                drums = FirstPhrase(song, t);
        ASSERT_NE(nullptr, drums);
        const PhraseNoteList& notes = drums->def.noteList;
        ASSERT_EQ(2, notes.CountEvents());
        EXPECT_GE(notes.EventAt(0).start, 0);
        EXPECT_GT(notes.EventAt(1).start, notes.EventAt(0).start);
        // Exact places are known for the built file only, and for the other one the order of the
        // hits is all that is checked. The hits are at 256 and 768 * 256 / 96 = 2048, so counted
        // from the phrase start they are at 0 and 2048 - 256 = 7 * 256.
        if (file == &made)
        {
            EXPECT_EQ(256, drums->position);
            EXPECT_EQ(0, notes.EventAt(0).start);
            EXPECT_EQ(36, notes.EventAt(0).renderedNote);
            EXPECT_EQ(7 * 256, notes.EventAt(1).start);
        }
    }
}

TEST(ImportMIDIToSong, ControllerCurves)
{
    Import im;
    Bytes ev = {0x00, 0xB0, 7,    100, 0x00, 0xB0, 7, 100, // twice at 0: one point
                0x00, 0xE0, 0x00, 0x40};                   // pitch bend at the centre
    Note(ev, 0, 96, 0, 60);
    Event(ev, 0, {0xB0, 7, 50});      // at 96 (a quarter): a second point
    Event(ev, 0, {0xB0, 7, 50});      // redundant
    Event(ev, 0, {0xE0, 0x00, 0x40}); // pitch bends are never redundant
    Song* song = im.Run(Cat({Header(0, 1, 96), Trk(ev)}), 0);
    PhraseInstance* phrase = FirstPhrase(song, 0);
    ASSERT_NE(nullptr, phrase);
    ASSERT_NE(nullptr, phrase->def.ccCurves);
    MIDICCCurve* volume = phrase->def.ccCurves->FindCC(7, 255, false);
    ASSERT_NE(nullptr, volume);
    // Four volume events leave two points, because an event that repeats the value before it adds
    // none.
    ASSERT_EQ(2, volume->CountPoints());
    EXPECT_EQ(0, volume->PointAt(0).time);
    EXPECT_FLOAT_EQ(100.0f / 127, volume->PointAt(0).value);
    EXPECT_EQ(256, volume->PointAt(1).time);
    EXPECT_FLOAT_EQ(50.0f / 127, volume->PointAt(1).value);
    EXPECT_EQ(2, volume->EditingTool()); // a point after 0 was added
    EXPECT_EQ(kDensityEvents, volume->Density());
    MIDICCCurve* bend = phrase->def.ccCurves->FindCC(kCCPitchBend, 255, false);
    ASSERT_NE(nullptr, bend);
    // Both bends have the same value and still give two points, unlike the volume events.
    ASSERT_EQ(2, bend->CountPoints());
    // The two data bytes hold seven bits each, the low one first: 0x40 * 128 + 0 = 8192, out of a
    // maximum of 16383.
    EXPECT_FLOAT_EQ(8192.0f / 16383, bend->PointAt(0).value);
}

TEST(ImportMIDIToSong, ModesConvertMelodiesAndLeaveDrumsAbsolute)
{
    for (int mode : {0, 1, 2, -1})
    {
        SCOPED_TRACE(mode);
        Import im;
        Bytes melody;
        for (int note : {60, 64, 67, 72})
            Note(melody, 0, 96, 0, note);
        Bytes drums;
        Note(drums, 0, 48, 9, 36);
        Song* song = im.Run(Cat({Header(1, 2, 96), Trk(melody), Trk(drums)}), mode);
        ASSERT_EQ(2, song->CountTracks());
        const PhraseNoteEvent& note = FirstPhrase(song, 0)->def.noteList.EventAt(0);
        const PhraseNoteEvent& drum = FirstPhrase(song, 1)->def.noteList.EventAt(0);
        // Holds in each of the four modes: drum notes name a sound and not a pitch to be fitted to
        // a chord.
        EXPECT_NE(0u, drum.flags & kNoteAbsolute);
        // Modes 1 and 2 turn the melody into relative notes. Mode 0 and the negative mode leave it
        // absolute.
        if (mode > 0)
        {
            EXPECT_EQ(0u, note.flags & kNoteAbsolute);
        }
        else
        {
            EXPECT_NE(0u, note.flags & kNoteAbsolute);
        }
        // Mode 2 also marks the note as belonging to the scale. Nothing is said here about that
        // flag in the other modes.
        if (mode == 2)
        {
            EXPECT_NE(0u, note.flags & kNoteScale);
        }
    }
}

TEST(ImportMIDIToSong, EmptyContextGivesStructureWithoutTracks)
{
    // No file is loaded, so the import runs on a context in its initial state and still has to
    // return a song.
    MidiImportContext context(nullptr);
    std::unique_ptr<Song> song(context.ImportMIDIToSong(0));
    ASSERT_NE(nullptr, song);
    EXPECT_EQ(0, song->CountTracks());
    // Consolidation may drop the empty line; what stays is empty.
    SongFragment* part = song->TopFragment()->ChildAt(0);
    if (part != nullptr && part->ChildAt(0) != nullptr)
    {
        EXPECT_EQ(0, part->ChildAt(0)->length);
    }
    // Twice: two independent songs.
    std::unique_ptr<Song> again(context.ImportMIDIToSong(1));
    EXPECT_NE(song.get(), again.get());
}

TEST(ImportMIDIToSong, InstrumentChoice)
{
    cantivo_test::TempDir dbDir;
    auto write = [&](const char* name, const char* text) { std::ofstream(dbDir / name) << text; };
    write("GeneralMIDI.taINST", "name=\"Acoustic Piano\"; _program=0;\n"
                                "name=\"Electric Piano 2\"; _program=5;\n"
                                "name=\"No Patch Change\";\n");
    write("RODeror.uv2.taINST", "name=\"Strings\";\nname=\"Piano\"; _program=7;\n");
    // Bank 128 holds the drum preset with the same program 0 as "Grand", so only the bank tells
    // the two apart.
    write("Kit.sf2.taINST",
          "name=\"Grand\"; kind=SF2; _file=\"Kit.sf2\"; _program=0; _bank=0;\n"
          "name=\"Organ\"; kind=SF2; _file=\"Kit.sf2\"; _program=5; _bank=0;\n"
          "name=\"Drums\"; kind=SF2; _file=\"Kit.sf2\"; _program=0; _bank=128;\n");
    InstrumentDB db(dbDir.Path().c_str());
    for (const char* name : {"GeneralMIDI", "RODeror.uv2", "Kit.sf2"})
        ASSERT_EQ(0, db.LoadInstrument((dbDir / (std::string(name) + ".taINST")).c_str())) << name;
    // The global is pointed at the local database here, and the last line of the test puts the
    // saved one back.
    InstrumentDB* saved = instrument_database;
    instrument_database = &db;

    MIDITrackInfo melodic;
    melodic.program = 5;
    MIDITrackInfo drums;
    // Channels count from 0, so 9 is the percussion channel that MIDI users call 10.
    drums.channel = 9;
    auto name = [](const Instrument* instrument)
    { return std::string(instrument != nullptr ? instrument->name.String() : "(null)"); };

    MidiImportContext context(nullptr);
    struct Case
    {
        int option;
        bool plugin;
        const char* melodic;
        const char* drums;
    };
    // With option 0 a track of program 5 gets "Piano", whose own program is 7, so the program
    // number does not decide there. Option 1 gives "No Patch Change" to both tracks. In plug-in
    // mode these two options give "Host", which none of the three files contains. Options 2 and 3
    // pick by program for the melody and give the drums "No Patch Change".
    const Case cases[] = {
        {0, false, "Piano", "Piano"},
        {0, true, "Host", "Host"},
        {1, false, "No Patch Change", "No Patch Change"},
        {1, true, "Host", "Host"},
        {3, true, "Electric Piano 2", "No Patch Change"},
        {2, false, "Electric Piano 2", "No Patch Change"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.option << " plug-in " << c.plugin);
        PluginMode mode(c.plugin);
        context.use_instrument = c.option;
        EXPECT_EQ(c.melodic, name(context.ChooseInstrument(&melodic, false)));
        EXPECT_EQ(c.drums, name(context.ChooseInstrument(&drums, true)));
    }

    // Option 3 with a menu: its marked item's SoundFont group.
    UIMenuField menu(nullptr, 0);
    PMessage first;
    first.AddString("group", "Nothing.sf2");
    PMessage second;
    second.AddString("group", "Kit.sf2");
    menu.Menu()->AddItem(new UIMenuItem("first", &first));
    UIMenuItem* kit = menu.Menu()->AddItem(new UIMenuItem("kit", &second));
    // Only the second item is marked. The first names a group that is not in the database, so
    // taking the first item instead of the marked one would not find "Organ".
    kit->SetMarked(true);
    context.instrument_menu = &menu;
    context.use_instrument = 3;
    // Program 5 is looked up within the chosen group now, which gives "Organ" in place of
    // "Electric Piano 2", and the drums come from bank 128.
    EXPECT_EQ("Organ", name(context.ChooseInstrument(&melodic, false)));
    EXPECT_EQ("Drums", name(context.ChooseInstrument(&drums, true)));
    // The menu is a local of this test. Clearing the pointer also lets the import below run
    // without one.
    context.instrument_menu = nullptr;

    // Through a whole import: the track's instrument and name.
    {
        PluginMode off(false);
        context.use_instrument = 0;
        cantivo_test::TempDir dir;
        Bytes ev = {0x00, 0xC0, 0x05};
        Note(ev, 0, 96, 0, 60);
        ASSERT_STREQ("", Load(context, dir, Cat({Header(0, 1, 96), Trk(ev)})).result.String());
        std::unique_ptr<Song> song(context.ImportMIDIToSong(0));
        ASSERT_EQ(1, song->CountTracks());
        EXPECT_EQ("Piano", name(song->TrackAt(0)->GetInstrument()));
        EXPECT_STREQ("{preset}", song->TrackAt(0)->NameOriginal()->String());
        // The import records in the file info which song track each group became.
        EXPECT_EQ(song->TrackAt(0), context.file_info.TrackAt(0)->track);
    }
    instrument_database = saved;
}

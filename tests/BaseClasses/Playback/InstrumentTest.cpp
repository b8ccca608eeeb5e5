// Track instrument slots, the SoundFont roster they hold SoundFonts in, the
// MIDI engine token, the current instrument of live input and the display
// metrics tracks are sized with.
#include "Instrument.h"
#include "DisplayMetrics.h"
#include "InstrumentDB.h"
#include "RTMidiEngine.h"
#include "SF2Roster.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using cantivo_test::TempDir;

namespace
{
// A file the roster takes for a SoundFont: a RIFF header of form "sfbk".
std::string MakeSoundFont(const TempDir& dir, const std::string& name)
{
    const std::string path = dir / name;
    std::vector<unsigned char> bytes = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 's', 'f', 'b', 'k'};
    EXPECT_TRUE(cantivo_test::WriteFileBytes(path, bytes));
    return path;
}

void MakeSF2Preset(Instrument& preset, const std::string& file, int program, int bank)
{
    preset.kind = kInstrumentSF2;
    preset.name = "Preset";
    preset.file = file.c_str();
    preset.soundFontFileName = "x.sf2";
    preset.program = program;
    preset.bank = bank;
    preset.function = kFunctionHarmony;
}

uint64_t Key(int64_t signedKey)
{
    return static_cast<uint64_t>(signedKey);
}

// Makes a database the process-wide one for one scope.
class ScopedInstrumentDB
{
public:
    explicit ScopedInstrumentDB(const char* folder) : m_old(instrument_database), m_db(folder)
    {
        instrument_database = &m_db;
    }
    ~ScopedInstrumentDB() { instrument_database = m_old; }
    InstrumentDB& DB() { return m_db; }

private:
    InstrumentDB* m_old;
    InstrumentDB m_db;
};
} // namespace

TEST(Instrument, DefaultsAndFunctions)
{
    Instrument slot;
    EXPECT_EQ(slot.instrumentId, 0u);
    EXPECT_EQ(slot.record, nullptr);
    EXPECT_EQ(slot.program, -1);
    EXPECT_EQ(slot.bank, -1);
    EXPECT_EQ(slot.bankLSB, -1);
    EXPECT_EQ(slot.kind, kInstrumentMIDI);
    EXPECT_EQ(slot.soundFontId, -1);
    EXPECT_FALSE(slot.bankSelectGiven);
    EXPECT_EQ(slot.channel, &channel_1_by_default);
    EXPECT_EQ(*slot.channel, 0);
    EXPECT_EQ(*slot.port, -1);
    EXPECT_EQ(slot.VSTi(), nullptr);

    const std::pair<InstrumentKind, bool> kinds[] = {{-2, false}, {0, false}, {1, true}, {2, false},
                                                     {3, false},  {4, true},  {5, true}};
    for (auto [kind, plugin] : kinds)
    {
        slot.kind = kind;
        EXPECT_EQ(slot.IsPlugin(), plugin) << kind;
    }

    const char* names[] = {"Solo", "Harmony", "Bass", "Percussion", "Arpeggiated", "Sound FX"};
    for (int n = 0; n < 6; n++)
    {
        int bit = 0;
        EXPECT_STREQ(GetNthFunction(n, &bit), names[n]);
        EXPECT_EQ(bit, 1 << n);
        EXPECT_STREQ(GetNthFunction(n, nullptr), names[n]);
    }
    for (int n : {6, -1, 1000})
    {
        int bit = 77;
        EXPECT_EQ(GetNthFunction(n, &bit), nullptr);
        EXPECT_EQ(bit, 77);
    }
}

TEST(Instrument, SoundFontSlotHoldsOneReference)
{
    TempDir dir;
    const std::string file = MakeSoundFont(dir, "a.sf2");
    SF2Roster* roster = SF2Roster::Default();
    Instrument preset;
    MakeSF2Preset(preset, file, 5, 3);

    int32_t ownChannel = 4;
    int32_t ownPort = 2;
    int id = -1;
    {
        Instrument slot;
        slot.channel = &ownChannel;
        slot.port = &ownPort;
        PString error;
        slot.ReplaceWithV5(&preset, 0, error);
        EXPECT_STREQ(error.String(), "");
        id = slot.soundFontId;
        ASSERT_GE(id, 0);
        EXPECT_EQ(roster->ReferenceCount(id), 1);
        EXPECT_EQ(slot.channel, &ownChannel);
        EXPECT_EQ(slot.port, &ownPort);
        EXPECT_STREQ(slot.name.String(), "Preset");
        EXPECT_EQ(slot.function, kFunctionHarmony);
        EXPECT_EQ(roster->ChannelSoundFont(4), id);
        EXPECT_EQ(roster->ChannelProgram(4), 5);
        EXPECT_EQ(roster->ChannelBank(4), 3);
        // The preset itself loaded nothing.
        EXPECT_EQ(preset.soundFontId, -1);

        // Another preset of the same SoundFont: the reference moves over and
        // the SoundFont keeps its id.
        Instrument second;
        MakeSF2Preset(second, file, 7, 0);
        slot.ReplaceWithV5(&second, 0, error);
        EXPECT_EQ(slot.soundFontId, id);
        EXPECT_EQ(roster->ReferenceCount(id), 1);
        EXPECT_EQ(roster->ChannelProgram(4), 7);

        // Replacing by itself changes nothing.
        slot.ReplaceWithV5(&slot, 0, error);
        EXPECT_EQ(roster->ReferenceCount(id), 1);

        // Without a load: copied, still one reference.
        slot.ReplaceWithDontInstantiateV5(&preset, 0);
        EXPECT_EQ(slot.soundFontId, id);
        EXPECT_EQ(roster->ReferenceCount(id), 1);
        EXPECT_EQ(roster->ChannelProgram(4), 5);
    }
    // The slot's destruction gave it back.
    EXPECT_EQ(roster->ReferenceCount(id), 0);

    Instrument slot;
    PString error;
    slot.ReplaceWithV5(&preset, 0, error);
    ASSERT_GE(slot.soundFontId, 0);
    const int held = slot.soundFontId;
    slot.Unload();
    EXPECT_EQ(slot.soundFontId, -1);
    EXPECT_EQ(roster->ReferenceCount(held), 0);
    slot.Unload();

    // A MIDI preset over a SoundFont slot returns the SoundFont.
    slot.ReplaceWithV5(&preset, 0, error);
    const int again = slot.soundFontId;
    ASSERT_GE(again, 0);
    Instrument midi;
    midi.name = "GM";
    midi.program = 12;
    slot.ReplaceWithV5(&midi, 0, error);
    EXPECT_EQ(slot.kind, kInstrumentMIDI);
    EXPECT_EQ(slot.soundFontId, -1);
    EXPECT_EQ(roster->ReferenceCount(again), 0);
}

TEST(Instrument, SoundFontThatCannotLoadKeepsTheCopy)
{
    TempDir dir;
    const std::string notSoundFont = dir / "text.sf2";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(notSoundFont,
                                             {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}));
    for (const std::string& file : {notSoundFont, dir / "missing.sf2", std::string()})
    {
        SCOPED_TRACE(file);
        Instrument preset;
        MakeSF2Preset(preset, file, 9, 0);
        int32_t ownChannel = 11;
        Instrument slot;
        slot.channel = &ownChannel;
        PString error;
        slot.ReplaceWithV5(&preset, 0, error);
        EXPECT_STREQ(error.String(), "");
        EXPECT_EQ(slot.soundFontId, -1);
        EXPECT_EQ(slot.kind, kInstrumentSF2);
        EXPECT_EQ(slot.program, 9);
        EXPECT_EQ(SF2Roster::Default()->ChannelProgram(11), 0);
    }
}

TEST(Instrument, PreviewKeysSelectPreviewChannels)
{
    TempDir dir;
    const std::string file = MakeSoundFont(dir, "p.sf2");
    Instrument preset;
    MakeSF2Preset(preset, file, 21, 0);
    struct Case
    {
        int64_t key;
        int32_t* channel; // null: the owner's channel stays
    };
    int32_t ownChannel = 5;
    const Case cases[] = {
        {-61439, &sf2_chord_preview_channel},
        {-61438, &sf2_scale_preview_channel},
        {-61437, &sf2_rhythm_preview_channel},
        {-61436, &sf2_bass_preview_channel},
        {-61435, &sf2_metronome_preview_channel},
        {-61434, &sf2_pe_metronome_preview_channel},
        {-61433, &sf2_guitar_preview_channel},
        {-61432, nullptr},
        {-61440, nullptr},
        {0, nullptr},
        {61439, nullptr},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.key);
        Instrument slot;
        slot.channel = &ownChannel;
        PString error;
        slot.ReplaceWithV5(&preset, Key(test.key), error);
        EXPECT_EQ(slot.channel, test.channel != nullptr ? test.channel : &ownChannel);
        ASSERT_GE(slot.soundFontId, 0);
        EXPECT_EQ(SF2Roster::Default()->ChannelProgram(*slot.channel), 21);
    }
    EXPECT_EQ(sf2_chord_preview_channel, 63);
    EXPECT_EQ(sf2_guitar_preview_channel, 57);
}

TEST(Instrument, ReplaceCopiesEverySettingButTheOwners)
{
    Instrument source;
    source.instrumentId = 0;
    source.name = "Lead";
    source.function = kFunctionSolo | kFunctionArpeggiated;
    source.program = 80;
    source.bank = 2;
    source.bankLSB = 1;
    source.bankSelectGiven = true;
    source.stateFile = "state.bin";
    source.stateChannel = 3;
    int32_t sourceChannel = 7;
    source.channel = &sourceChannel;

    int32_t ownChannel = 2;
    int32_t ownPort = 1;
    Instrument slot;
    slot.channel = &ownChannel;
    slot.port = &ownPort;
    PString error;
    slot.ReplaceWithV5(&source, 0, error);
    EXPECT_STREQ(error.String(), "");
    EXPECT_STREQ(slot.name.String(), "Lead");
    EXPECT_EQ(slot.function, kFunctionSolo | kFunctionArpeggiated);
    EXPECT_EQ(slot.program, 80);
    EXPECT_EQ(slot.bank, 2);
    EXPECT_EQ(slot.bankLSB, 1);
    EXPECT_TRUE(slot.bankSelectGiven);
    EXPECT_STREQ(slot.stateFile.String(), "state.bin");
    EXPECT_EQ(slot.stateChannel, 3);
    EXPECT_EQ(slot.channel, &ownChannel);
    EXPECT_EQ(slot.port, &ownPort);

    // A MIDI preset in a preview context makes the MIDI engine token exist.
    slot.ReplaceWithV5(&source, Key(-61439), error);
    EXPECT_NE(RTMidiEngine::Default(), nullptr);
    EXPECT_EQ(slot.channel, &ownChannel);

    // No source: only the names are cleared.
    slot.ReplaceWithV5(nullptr, 0, error);
    EXPECT_STREQ(slot.name.String(), "");
    EXPECT_STREQ(slot.soundFontFileName.String(), "");
    EXPECT_EQ(slot.program, 80);
    slot.name = "Again";
    slot.ReplaceWithDontInstantiateV5(nullptr, 0);
    EXPECT_STREQ(slot.name.String(), "");

    // The read-only view takes the other slot's pointers as well.
    Instrument view;
    view.CopyAllSettings(source);
    EXPECT_EQ(view.channel, &sourceChannel);
    EXPECT_STREQ(view.name.String(), "Lead");
}

TEST(Instrument, PluginsCannotBeHosted)
{
    TempDir dir;
    ScopedInstrumentDB scoped(dir.Path().c_str());
    const std::string library = dir / "Synth.vst3.taINST";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(
        library,
        std::vector<unsigned char>{'n', 'a', 'm', 'e', '=', '"', 'S', 'y', 'n', '"', ';', ' ',
                                   '_', 'p', 'r', 'o', 'g', 'r', 'a', 'm', '=', '4', ';', '\n'}));
    ASSERT_EQ(scoped.DB().LoadInstrument(library.c_str()), 0);

    // Loading a plug-in preset reports it and leaves the slot as it was.
    Instrument plugin;
    plugin.kind = kInstrumentVST3;
    plugin.name = "Big Synth";
    plugin.file = "/plugins/Big.vst3";
    Instrument slot;
    slot.name = "Before";
    PString error;
    slot.ReplaceWithV5(&plugin, 0, error);
    EXPECT_GT(error.Length(), 0);
    EXPECT_TRUE(error.Contains("/plugins/Big.vst3"));
    EXPECT_STREQ(slot.name.String(), "Before");
    EXPECT_EQ(slot.kind, kInstrumentMIDI);

    // The copy without an instance takes the settings.
    slot.ReplaceWithDontInstantiateV5(&plugin, 0);
    EXPECT_STREQ(slot.name.String(), "Big Synth");
    EXPECT_TRUE(slot.IsPlugin());
    EXPECT_EQ(slot.VSTi(), nullptr);

    struct Case
    {
        const char* file;
        const char* error;
        const char* name; // slot name afterwards
    };
    const Case cases[] = {
        {nullptr, "", ""},
        {"", "Empty file name for instrument?", "Kept"},
        {"/p/Unknown.vst3", "Instrument not found for file name: /p/Unknown.vst3", "Kept"},
        {"/p/Synth.vst3", "Plug-ins cannot be hosted on this system: /p/Synth.vst3", "Syn"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.file != nullptr ? test.file : "null");
        Instrument target;
        target.name = "Kept";
        int32_t ownChannel = 6;
        target.channel = &ownChannel;
        PString text;
        target.ReplaceWithNewInstanceV5(test.file, 0, text);
        EXPECT_STREQ(text.String(), test.error);
        EXPECT_STREQ(target.name.String(), test.name);
    }
    Instrument found;
    int32_t ownChannel = 6;
    found.channel = &ownChannel;
    PString text;
    found.ReplaceWithNewInstanceV5("/p/Synth.vst3", 0, text);
    EXPECT_EQ(found.program, 4);
    EXPECT_EQ(found.channel, &channel_1_by_default);
    EXPECT_EQ(found.instrumentId, 0u);

    Instrument existing;
    existing.ReplaceWithExistingInstanceV5(0x2A05, 0, text);
    EXPECT_STREQ(text.String(), "Path not found for existing instrument id 2A05");
}

TEST(Instrument, GuessGMInstrument)
{
    struct Case
    {
        InstrumentKind kind;
        const char* name;
        const char* hint;
        int expected;
    };
    const Case cases[] = {
        {kInstrumentVST3, "Harpsichord", "", 6},      {kInstrumentVST3, "Bassoon", "", 70},
        {kInstrumentVST3, "Steel Drums", "", 114},    {kInstrumentVST3, "Electric Piano", "", 4},
        {kInstrumentVST3, "Grand", "drum loop", 255}, {kInstrumentVST3, "Nothing", "", 0},
        {kInstrumentVST3, "Nothing", nullptr, 0},     {kInstrumentVSTi, "Synth Drum", "", 118},
        {kInstrumentVSTi, "Fretless", "bass", 35},    {kInstrumentVSTi, "Double Bass", "", 43},
        {kInstrumentVSTi, "Bass and Lead", "", 87},   {kInstrumentVSTi, "Bass", "", 32},
        {kInstrumentVSTi, "Church Organ", "", 19},    {kInstrumentVSTi, "Guitar", "distorted", 30},
        {kInstrumentVSTi, "Guitar", "", 25},          {kInstrumentVSTi, "Alto Sax", "", 65},
        {kInstrumentVSTi, "French Horn", "", 60},     {kInstrumentVSTi, "Pan Flute", "", 75},
        {kInstrumentVSTi, "Lead", "saw", 81},         {kInstrumentVSTi, "Warm Pad", "", 89},
        {kInstrumentVSTi, "FX", "goblins", 101},      {kInstrumentVSTi, "Muted Trumpet", "", 59},
        {kInstrumentVSTi, "Tremolo Strings", "", 44}, {kInstrumentVSTi, "Violin", "", 40},
        {kInstrumentVSTi, "Gunshot", "", 127},        {kInstrumentVSTi, "Sci-Fi", "", 103},
        {kInstrumentAudio, "Marimba", "", 12},        {kInstrumentRhythm, "Anything", "", 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Instrument slot;
        slot.kind = test.kind;
        slot.name = test.name;
        EXPECT_EQ(slot.GuessGMInstrument(test.hint), test.expected);
    }

    Instrument midi;
    int32_t channel = 9;
    midi.channel = &channel;
    midi.program = 24;
    EXPECT_EQ(midi.GuessGMInstrument(""), 255);
    channel = 0;
    EXPECT_EQ(midi.GuessGMInstrument(""), 24);
    midi.program = -1;
    EXPECT_EQ(midi.GuessGMInstrument(""), 255);
    midi.channel = nullptr;
    midi.program = 3;
    EXPECT_EQ(midi.GuessGMInstrument(""), 3);
    midi.channel = &channel_1_by_default;

    // SoundFont presets: drum banks, else the name unless the SoundFont is a
    // full General MIDI set.
    Instrument sf;
    sf.kind = kInstrumentSF2;
    sf.name = "Upright Piano";
    sf.program = 40;
    sf.bank = 120;
    EXPECT_EQ(sf.GuessGMInstrument(""), 255);
    sf.bank = 0;
    EXPECT_EQ(sf.GuessGMInstrument(""), 0);
}

TEST(Instrument, FullSoundFontKeepsItsProgramNumbers)
{
    TempDir dir;
    ScopedInstrumentDB scoped(dir.Path().c_str());
    std::string text;
    for (int i = 0; i < 128; i++)
        text += "name=\"P" + std::to_string(i) +
                "\"; kind=SF2; _file=\"/sf/GM.sf2\"; _program=" + std::to_string(i) +
                "; _bank=0;\n";
    const std::string library = dir / "GM.sf2.taINST";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(library,
                                             std::vector<unsigned char>(text.begin(), text.end())));
    ASSERT_EQ(scoped.DB().LoadInstrument(library.c_str()), 0);
    Instrument* preset = scoped.DB().FindInstrumentInGroup("GM.sf2", "P40");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(scoped.DB().CountSoundFontPresets(preset), 128);
    Instrument slot;
    slot.ReplaceWithDontInstantiateV5(preset, 0);
    slot.name = "Piano";
    EXPECT_EQ(slot.GuessGMInstrument(""), 40);
}

TEST(SF2Roster, ReferencesAndChannelValues)
{
    TempDir dir;
    const std::string file = MakeSoundFont(dir, "r.sf2");
    SF2Roster* roster = SF2Roster::Default();
    EXPECT_EQ(SF2Roster::Default(44100.0f, 64, 512, nullptr, 1), roster);

    const int loadedBefore = roster->CountLoaded();
    const int id = roster->Load(file.c_str());
    ASSERT_GE(id, 0);
    EXPECT_EQ(roster->Load(file.c_str()), id);
    EXPECT_EQ(roster->ReferenceCount(id), 2);
    EXPECT_EQ(roster->CountLoaded(), loadedBefore + 1);
    roster->SetProgram(id, 3, 0, 30);
    roster->Unload(id);
    EXPECT_EQ(roster->ReferenceCount(id), 1);
    EXPECT_EQ(roster->ChannelSoundFont(30), id);
    roster->Unload(id);
    EXPECT_EQ(roster->ReferenceCount(id), 0);
    EXPECT_EQ(roster->ChannelSoundFont(30), -1);
    EXPECT_EQ(roster->CountLoaded(), loadedBefore);
    roster->Unload(id);
    roster->Unload(-1);
    roster->Unload(1 << 20);
    EXPECT_EQ(roster->Load(nullptr), -1);
    EXPECT_EQ(roster->Load(""), -1);
    EXPECT_EQ(roster->Load((dir / "none.sf2").c_str()), -1);

    roster->SetChannelGain(40, 0.5f);
    roster->SetPitchBendRange(-1, 40, 12);
    EXPECT_EQ(roster->ChannelGain(40), 0.5f);
    EXPECT_EQ(roster->PitchBendRange(40), 12);
    EXPECT_EQ(roster->OutputLevelLeft(40), 0.0f);
    EXPECT_EQ(roster->OutputLevelRight(40), 0.0f);
    // Channels outside 0..63 are ignored.
    for (int channel : {-1, 64, 1000})
    {
        roster->SetChannelGain(channel, 3.0f);
        roster->SetPitchBendRange(0, channel, 24);
        roster->SetProgram(0, 1, 1, channel);
        EXPECT_EQ(roster->ChannelGain(channel), 1.0f);
        EXPECT_EQ(roster->PitchBendRange(channel), SF2Roster::kDefaultPitchBendRange);
        EXPECT_EQ(roster->ChannelSoundFont(channel), -1);
    }
    roster->SetChannelGain(40, 1.0f);
    roster->SetPitchBendRange(-1, 40, SF2Roster::kDefaultPitchBendRange);
}

TEST(RTMidiEngine, DefaultTokenAndCurrentInstrument)
{
    RTMidiEngine* engine = RTMidiEngine::Default();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(RTMidiEngine::Default(), engine);

    Instrument preview;
    SetCurrentInstrument(nullptr, nullptr, &preview);
    signed char channel = 42;
    EXPECT_EQ(GetCurrentInstrument(&channel), &preview);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(GetCurrentInstrument(nullptr), &preview);
    EXPECT_EQ(GetCurrentInstrumentPort(), -1);
    // A later call without a preview keeps the one set.
    SetCurrentInstrument(nullptr, nullptr, nullptr);
    EXPECT_EQ(GetCurrentInstrument(nullptr), &preview);
    SetCurrentInstrumentChannel(0x105);
    EXPECT_EQ(GetCurrentInstrument(&channel), &preview);
    EXPECT_EQ(channel, 0);

    // A track's slot plays on the track's channel and port.
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetMIDIChannel(5);
    track.midiPort = 2;
    SetCurrentInstrument(&track, nullptr, nullptr);
    EXPECT_EQ(GetCurrentInstrument(&channel), track.GetInstrument());
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(GetCurrentInstrumentPort(), 2);
    SetCurrentInstrumentChannel(0x10B);
    GetCurrentInstrument(&channel);
    EXPECT_EQ(channel, 11);
    SetCurrentInstrument(nullptr, nullptr, nullptr);
    EXPECT_EQ(GetCurrentInstrument(&channel), &preview);
    EXPECT_EQ(GetCurrentInstrumentPort(), -1);
}

TEST(DisplayMetrics, UnitAndTextHeight)
{
    DisplayMetrics::ResetToDefaults();
    EXPECT_EQ(DisplayMetrics::Unit(10), 120.0f);
    EXPECT_EQ(DisplayMetrics::Unit(1.3f), 16.0f);
    EXPECT_EQ(DisplayMetrics::StandardTextHeight(), 15.0f);
    DisplayMetrics::SetUnit(14.0f);
    DisplayMetrics::SetStandardTextHeight(17.0f);
    EXPECT_EQ(DisplayMetrics::Unit(10), 140.0f);
    EXPECT_EQ(DisplayMetrics::StandardTextHeight(), 17.0f);
    for (float bad : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()})
    {
        DisplayMetrics::SetUnit(bad);
        DisplayMetrics::SetStandardTextHeight(bad);
    }
    EXPECT_EQ(DisplayMetrics::Unit(10), 140.0f);
    EXPECT_EQ(DisplayMetrics::StandardTextHeight(), 17.0f);
    DisplayMetrics::ResetToDefaults();
    EXPECT_EQ(DisplayMetrics::Unit(10), 120.0f);
}

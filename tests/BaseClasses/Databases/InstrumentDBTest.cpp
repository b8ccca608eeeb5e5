// The instrument database: the built-in "Host" preset, reading instrument
// library files, top-level groups and the preset look-ups tracks use.
#include "InstrumentDB.h"
#include "Instrument.h"
#include "Record2.h"
#include "TagList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cantivo_test::TempDir;

namespace
{
void WriteText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(
        cantivo_test::WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end())));
}

const char* const kGeneralMIDI =
    "name=\"Acoustic Piano\"; kind=MIDI; _program=0; function=3;\n"
    "name=\"Bright Piano\"; _program=1; function=3; color=red;\n"
    "name=\"Fretless Bass\"; kind=VST3; _program=35; _midibankmsb=5; _midibanklsb=2; "
    "function=4;\n"
    "name=\"Drums\"; _program=0; _bank=9; function=-3;\n";

// Sets vst_mode for one scope.
class PluginMode
{
public:
    explicit PluginMode(bool on) : m_old(vst_mode.load()) { vst_mode = on; }
    ~PluginMode() { vst_mode = m_old; }

private:
    bool m_old;
};

std::string NameOf(const Instrument* instrument)
{
    return instrument != nullptr ? instrument->name.String() : "(null)";
}
} // namespace

TEST(InstrumentDB, BuiltInHostFormsThePluginHostGroup)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    ASSERT_EQ(db.CountPhysicalRecords(), 1);
    Record2* record = db.PhysicalRecordAt(0);
    EXPECT_TRUE(record->IsBuiltIn());
    EXPECT_EQ(record->position, 0);
    EXPECT_EQ(record->phgrp, -1);
    EXPECT_STREQ(db.TopLevelGroupName(record).String(), "Plug-in Host");
    EXPECT_STREQ(db.TopLevelGroupName(nullptr).String(), "");

    Instrument* host = db.FindInstrumentInGroup("Plug-in Host", nullptr);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->name.String(), "Host");
    EXPECT_EQ(host->kind, kInstrumentMIDI);
    EXPECT_EQ(host->program, -1);
    EXPECT_EQ(host->bank, -1);
    EXPECT_EQ(host->bankLSB, -1);
    EXPECT_EQ(host->function, 0);
    EXPECT_EQ(host->soundFontId, -1);
    EXPECT_EQ(host->record, record);
    EXPECT_EQ(db.GetRecordObject(record), host);
    // With nothing else loaded the first record is the default, in either mode.
    EXPECT_EQ(db.GetDefaultInstrument(), host);
    EXPECT_STREQ(db.InstrumentPath(), dir.Path().c_str());

    // A record of another database gets the shared empty instrument.
    Record2 stranger;
    Instrument* empty = db.GetRecordObject(&stranger);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->name.String(), "");
    EXPECT_EQ(db.GetRecordObject(nullptr), empty);
}

TEST(InstrumentDB, ReadsPresetKeys)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    WriteText(dir / "GeneralMIDI.taINST", kGeneralMIDI);
    ASSERT_EQ(db.LoadInstrument((dir / "GeneralMIDI.taINST").c_str()), 0);
    ASSERT_EQ(db.CountPhysicalRecords(), 5);

    Instrument* piano = db.FindInstrumentInGroup("GeneralMIDI", "Acoustic Piano");
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->kind, kInstrumentMIDI);
    EXPECT_EQ(piano->program, 0);
    EXPECT_EQ(piano->function, 3);
    EXPECT_EQ(piano->bank, -1);
    EXPECT_FALSE(piano->bankSelectGiven);
    EXPECT_STREQ(db.TopLevelGroupName(piano->record).String(), "GeneralMIDI");
    EXPECT_STREQ(piano->record->name.String(), "Acoustic Piano");

    // A kind this reader does not know gives a MIDI preset; bank-select keys
    // mark the preset.
    Instrument* bass = db.FindInstrumentInGroup("GeneralMIDI", "Fretless Bass");
    ASSERT_NE(bass, nullptr);
    EXPECT_EQ(bass->kind, kInstrumentMIDI);
    EXPECT_EQ(bass->bank, 5);
    EXPECT_EQ(bass->bankLSB, 2);
    EXPECT_TRUE(bass->bankSelectGiven);
    EXPECT_STREQ(bass->file.String(), "");

    // "_bank" sets the bank without the flag; a negative function is 0 and
    // says so in the tags.
    Instrument* drums = db.FindInstrumentInGroup("GeneralMIDI", "Drums");
    ASSERT_NE(drums, nullptr);
    EXPECT_EQ(drums->bank, 9);
    EXPECT_FALSE(drums->bankSelectGiven);
    EXPECT_EQ(drums->function, 0);
    ASSERT_NE(drums->record->tags, nullptr);
    EXPECT_STREQ(drums->record->tags->TagValue("function").String(), "0");

    // Keys of no meaning here stay in the tags.
    Instrument* bright = db.FindInstrumentInGroup("GeneralMIDI", "Bright Piano");
    ASSERT_NE(bright, nullptr);
    EXPECT_STREQ(bright->record->tags->TagValue("color").String(), "red");

    // Outside plug-in mode the General MIDI piano is the default.
    PluginMode off(false);
    EXPECT_EQ(db.GetDefaultInstrument(), piano);
}

TEST(InstrumentDB, SoundFontPresetsAndReadingStops)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    const std::string library = dir / "General GS.sf2.taINST";
    WriteText(library,
              // A bare file name: the SoundFont lies beside the library file.
              "name=\"Piano 1\"; kind=SF2; _file=\"General GS.sf2\"; _program=0; _bank=0;\n"
              "name=\"Strings\"; kind=SF2; _file=\"/opt/sf/Other.sf2\"; _program=48; _bank=0;\n"
              "name=\"Pad\"; kind=SF2; _file=\"C:\\sf\\Win.sf2\"; _program=88;\n"
              // A SoundFont preset without a file is skipped.
              "name=\"Lost\"; kind=SF2; _program=3;\n"
              // A hosted plug-in's settings line is no preset.
              "vstiplugin=\"/x/Synth.vst\"; a=1;\n"
              "name=\"Organ\"; kind=SF2; _file=\"General GS.sf2\"; _program=16;\n"
              // Hosted VST presets end the file.
              "name=\"Plug\"; kind=VSTI; _program=1;\n"
              "name=\"Never\"; kind=SF2; _file=\"General GS.sf2\";\n");
    EXPECT_EQ(db.LoadInstrument(library.c_str()), -1);
    ASSERT_EQ(db.CountPhysicalRecords(), 5);

    Instrument* piano = db.FindInstrumentInGroup("General GS.sf2", "Piano 1");
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->kind, kInstrumentSF2);
    EXPECT_EQ(piano->file, PString((dir / "General GS.sf2").c_str()));
    EXPECT_STREQ(piano->soundFontFileName.String(), "General GS.sf2");
    EXPECT_EQ(piano->soundFontId, -1);

    Instrument* strings = db.FindInstrumentInGroup("General GS.sf2", "Strings");
    ASSERT_NE(strings, nullptr);
    EXPECT_STREQ(strings->file.String(), "/opt/sf/Other.sf2");
    EXPECT_STREQ(strings->soundFontFileName.String(), "Other.sf2");
    Instrument* pad = db.FindInstrumentInGroup("General GS.sf2", "Pad");
    ASSERT_NE(pad, nullptr);
    EXPECT_STREQ(pad->soundFontFileName.String(), "Win.sf2");

    EXPECT_EQ(db.FindInstrumentInGroup("General GS.sf2", "Lost"), nullptr);
    EXPECT_EQ(db.FindInstrumentInGroup(nullptr, "Never"), nullptr);
    EXPECT_EQ(db.FindInstrumentInGroup(nullptr, "Plug"), nullptr);
    EXPECT_EQ(db.CountSoundFontPresets(piano), 4);
    EXPECT_EQ(db.CountSoundFontPresets(db.FindInstrumentInGroup("Plug-in Host", "Host")), 1);
    Instrument outside;
    EXPECT_EQ(db.CountSoundFontPresets(&outside), 0);

    // A line without a name ends the file as well.
    WriteText(dir / "Broken.taINST", "name=\"A\";\n_program=3;\nname=\"B\";\n");
    EXPECT_EQ(db.LoadInstrument((dir / "Broken.taINST").c_str()), -1);
    EXPECT_NE(db.FindInstrumentInGroup("Broken", "A"), nullptr);
    EXPECT_EQ(db.FindInstrumentInGroup("Broken", "B"), nullptr);
    EXPECT_EQ(db.LoadInstrument((dir / "Missing.taINST").c_str()), -1);
}

TEST(InstrumentDB, FindInstrumentInGroupCases)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    WriteText(dir / "GeneralMIDI.taINST", kGeneralMIDI);
    WriteText(dir / "Extra.taINST",
              "name=\"Bright Piano\"; _program=1;\nname=\"Solo\"; _program=2;\n"
              "name=\"Last\"; _program=3;\n");
    ASSERT_EQ(db.LoadInstrument((dir / "GeneralMIDI.taINST").c_str()), 0);
    ASSERT_EQ(db.LoadInstrument((dir / "Extra.taINST").c_str()), 0);

    struct Case
    {
        const char* group;
        const char* name;
        std::string expected;
        std::string expectedGroup;
    };
    const Case cases[] = {
        {"GeneralMIDI", "Bright Piano", "Bright Piano", "GeneralMIDI"},
        {"Extra", "Bright Piano", "Bright Piano", "Extra"},
        {"Extra", nullptr, "Bright Piano", "Extra"},
        {nullptr, "Bright Piano", "Bright Piano", "GeneralMIDI"},
        {nullptr, "Solo", "Solo", "Extra"},
        {nullptr, nullptr, "Host", "Plug-in Host"},
        {"GeneralMIDI", "Solo", "(null)", ""},
        {"Nowhere", nullptr, "(null)", ""},
        {"Extra", "bright piano", "(null)", ""}, // names compare exactly in the scan
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(testing::Message() << (test.group ? test.group : "null") << "/"
                                        << (test.name ? test.name : "null"));
        Instrument* found = db.FindInstrumentInGroup(test.group, test.name);
        EXPECT_EQ(NameOf(found), test.expected);
        if (found != nullptr)
            EXPECT_EQ(std::string(db.TopLevelGroupName(found->record).String()),
                      test.expectedGroup);
    }

    // A group's first preset that names a plug-in state file is passed over;
    // when all do, the group's last one is taken.
    Instrument* first = db.FindInstrumentInGroup("Extra", "Bright Piano");
    Instrument* second = db.FindInstrumentInGroup("Extra", "Solo");
    Instrument* last = db.FindInstrumentInGroup("Extra", "Last");
    first->stateFile = "a.chunk";
    EXPECT_EQ(db.FindInstrumentInGroup("Extra", nullptr), second);
    second->stateFile = "b.chunk";
    last->stateFile = "c.chunk";
    EXPECT_EQ(db.FindInstrumentInGroup("Extra", nullptr), last);
}

TEST(InstrumentDB, DefaultInstrumentOrder)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    WriteText(dir / "GeneralMIDI.taINST", kGeneralMIDI);
    WriteText(dir / "RODeror.uv2.taINST", "name=\"Strings\";\nname=\"Piano\"; _program=7;\n");
    ASSERT_EQ(db.LoadInstrument((dir / "GeneralMIDI.taINST").c_str()), 0);
    {
        PluginMode off(false);
        EXPECT_EQ(NameOf(db.GetDefaultInstrument()), "Acoustic Piano");
    }
    ASSERT_EQ(db.LoadInstrument((dir / "RODeror.uv2.taINST").c_str()), 0);
    {
        PluginMode off(false);
        Instrument* piano = db.GetDefaultInstrument();
        EXPECT_EQ(NameOf(piano), "Piano");
        EXPECT_EQ(piano->program, 7);
    }
    {
        // In plug-in mode the host output wins even over the loaded piano.
        PluginMode on(true);
        EXPECT_EQ(NameOf(db.GetDefaultInstrument()), "Host");
    }
}

TEST(InstrumentDB, FileNameOfPaths)
{
    EXPECT_STREQ(GetFileNamePtr("/a/b/c.vst3"), "c.vst3");
    EXPECT_STREQ(GetFileNamePtr("C:\\x\\y.dll"), "y.dll");
    EXPECT_STREQ(GetFileNamePtr("plain"), "plain");
    EXPECT_EQ(GetFileNamePtr(nullptr), nullptr);
}

// Every truncation and many byte changes of a library file: the reader never
// reads outside the text, and every record it keeps is whole.
TEST(InstrumentDB, DamagedLibraryFiles)
{
    TempDir dir;
    const std::string good = std::string(kGeneralMIDI) +
                             "name=\"Piano 1\"; kind=SF2; _file=\"General GS.sf2\"; _bank=0;\n"
                             "vstiplugin=\"/x/S.vst\";\n"
                             "name=\"Last\"; kind=SF2; _file=\"/a/b.sf2\"; _program=9;";
    const std::string path = dir / "General GS.sf2.taINST";

    auto check = [&](const std::string& text)
    {
        WriteText(path, text);
        InstrumentDB db(dir.Path().c_str());
        db.LoadInstrument(path.c_str());
        ASSERT_GE(db.CountPhysicalRecords(), 1);
        for (int i = 0; i < db.CountPhysicalRecords(); i++)
        {
            Record2* record = db.PhysicalRecordAt(i);
            Instrument* instrument = static_cast<Instrument*>(record->object);
            ASSERT_NE(instrument, nullptr);
            EXPECT_EQ(instrument->record, record);
            EXPECT_EQ(instrument->name, record->name);
            EXPECT_TRUE(instrument->kind == kInstrumentMIDI || instrument->kind == kInstrumentSF2);
            if (instrument->kind == kInstrumentSF2)
                EXPECT_GT(instrument->file.Length(), 0);
            EXPECT_GE(instrument->function, 0);
            db.TopLevelGroupName(record);
        }
        EXPECT_NE(db.GetDefaultInstrument(), nullptr);
        db.FindInstrumentInGroup("General GS.sf2", nullptr);
    };

    for (size_t n = 0; n <= good.size(); n++)
    {
        SCOPED_TRACE(testing::Message() << "truncated to " << n);
        check(good.substr(0, n));
        if (testing::Test::HasFatalFailure())
            return;
    }
    const char replacements[] = {'\0', '"', ';', '=', '\\', '/', '\n', static_cast<char>(0xFF)};
    for (size_t at = 0; at < good.size(); at++)
    {
        for (char c : replacements)
        {
            std::string text = good;
            if (text[at] == c)
                continue;
            text[at] = c;
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(c));
            check(text);
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

// The instrument database: the built-in "Host" preset, reading instrument
// library files, top-level groups and the preset look-ups tracks use.
#include "InstrumentDB.h"
#include "Instrument.h"
#include "PropertyList.h"
#include "Record2.h"
#include "Song.h"
#include "TagList.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cantivo_test::TempDir;

namespace
{
// The ASSERT below returns from this helper only, so the calling test goes on after a failed
// write. It has to stay a void function for ASSERT_TRUE to compile.
void WriteText(const std::string& path, const std::string& text)
{
    // The bytes are copied by iterator range, so a '\0' inside the text reaches the file instead
    // of ending it. DamagedLibraryFiles depends on this when it overwrites bytes with zero.
    ASSERT_TRUE(
        cantivo_test::WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end())));
}

// Four presets, one to a line, so a database that loads this text holds five records with its
// built-in one. The lines differ on purpose: an unused key (color), a kind that is not kept as
// given, both bank-select keys, and "_bank" with a negative function. Changing a value here
// affects several tests below.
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
    // The member initialiser runs before the body, so m_old holds the value from before this
    // scope. The destructor puts it back on every way out, including the early return of a failed
    // ASSERT.
    explicit PluginMode(bool on) : m_old(vst_mode.load()) { vst_mode = on; }
    ~PluginMode() { vst_mode = m_old; }

private:
    bool m_old;
};

// Turning null into "(null)" lets a failed look-up show up as a readable mismatch, and lets table
// rows expect "no result" with an ordinary string compare.
std::string NameOf(const Instrument* instrument)
{
    return instrument != nullptr ? instrument->name.String() : "(null)";
}
} // namespace

TEST(InstrumentDB, BuiltInHostFormsThePluginHostGroup)
{
    // Declared before the database so that it is destroyed after it: locals go in reverse order,
    // and the folder is there for the database's whole life.
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    ASSERT_EQ(db.CountPhysicalRecords(), 1);
    Record2* record = db.PhysicalRecordAt(0);
    EXPECT_TRUE(record->IsBuiltIn());
    EXPECT_EQ(record->position, 0);
    EXPECT_EQ(record->phgrp, -1);
    EXPECT_STREQ(db.TopLevelGroupName(record).String(), "Plug-in Host");
    EXPECT_STREQ(db.TopLevelGroupName(nullptr).String(), "");

    // A null name asks for the group's own choice of preset; the group holds just this one.
    Instrument* host = db.FindInstrumentInGroup("Plug-in Host", nullptr);
    ASSERT_NE(host, nullptr);
    EXPECT_STREQ(host->name.String(), "Host");
    EXPECT_EQ(host->kind, kInstrumentMIDI);
    EXPECT_EQ(host->program, -1);
    EXPECT_EQ(host->bank, -1);
    EXPECT_EQ(host->bankLSB, -1);
    EXPECT_EQ(host->function, 0);
    EXPECT_EQ(host->soundFontId, -1);
    // Record and instrument point at each other. Both directions are checked because the tests
    // reach a group through instrument->record and a preset through record->object.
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
    // The same address comes back for the foreign record and for null, so whatever a caller writes
    // into this instrument shows up in later answers too. Treat it as read-only.
    EXPECT_EQ(db.GetRecordObject(nullptr), empty);
}

TEST(InstrumentDB, ReadsPresetKeys)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    WriteText(dir / "GeneralMIDI.taINST", kGeneralMIDI);
    ASSERT_EQ(db.LoadInstrument((dir / "GeneralMIDI.taINST").c_str()), 0);
    // The built-in Host plus the four lines of kGeneralMIDI.
    ASSERT_EQ(db.CountPhysicalRecords(), 5);

    // The group is the library's file name without ".taINST"; nothing inside the file names it.
    Instrument* piano = db.FindInstrumentInGroup("GeneralMIDI", "Acoustic Piano");
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->kind, kInstrumentMIDI);
    EXPECT_EQ(piano->program, 0);
    EXPECT_EQ(piano->function, 3);
    // This line has no bank key, and -1 marks a bank that was not given, as distinct from bank 0.
    EXPECT_EQ(piano->bank, -1);
    EXPECT_FALSE(piano->bankSelectGiven);
    EXPECT_STREQ(db.TopLevelGroupName(piano->record).String(), "GeneralMIDI");
    EXPECT_STREQ(piano->record->name.String(), "Acoustic Piano");

    // A kind this reader does not know gives a MIDI preset; bank-select keys
    // mark the preset.
    Instrument* bass = db.FindInstrumentInGroup("GeneralMIDI", "Fretless Bass");
    ASSERT_NE(bass, nullptr);
    EXPECT_EQ(bass->kind, kInstrumentMIDI);
    // "_midibankmsb=5" lands in bank and "_midibanklsb=2" in bankLSB. The bank field is thus
    // shared with the "_bank" key, and bankSelectGiven tells the two sources apart.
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
    // The file says -3. Both the field and the tag read 0 afterwards, so code that looks at either
    // one gets the same answer.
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
    // Just the final ".taINST" is dropped for the group name, so this library becomes the group
    // "General GS.sf2", with the SoundFont's extension kept.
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
    // A result of -1 does not mean that nothing was loaded: presets read before the stopping line
    // stay in the database, as the count below shows.
    EXPECT_EQ(db.LoadInstrument(library.c_str()), -1);
    // Host, Piano 1, Strings, Pad and Organ. Lost is skipped and reading goes on, the vstiplugin
    // line adds no record, and Plug stops the reader before Never.
    ASSERT_EQ(db.CountPhysicalRecords(), 5);

    Instrument* piano = db.FindInstrumentInGroup("General GS.sf2", "Piano 1");
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->kind, kInstrumentSF2);
    // The file gives a bare "General GS.sf2"; the reader stores it with the library's folder in
    // front. The absolute path of Strings is left as written.
    EXPECT_EQ(piano->file, PString((dir / "General GS.sf2").c_str()));
    EXPECT_STREQ(piano->soundFontFileName.String(), "General GS.sf2");
    // Reading the preset list does not assign a SoundFont id; it stays at -1.
    EXPECT_EQ(piano->soundFontId, -1);

    Instrument* strings = db.FindInstrumentInGroup("General GS.sf2", "Strings");
    ASSERT_NE(strings, nullptr);
    EXPECT_STREQ(strings->file.String(), "/opt/sf/Other.sf2");
    EXPECT_STREQ(strings->soundFontFileName.String(), "Other.sf2");
    Instrument* pad = db.FindInstrumentInGroup("General GS.sf2", "Pad");
    ASSERT_NE(pad, nullptr);
    // The C++ escapes put single backslashes in the file, so this path is C:\sf\Win.sf2. The file
    // name is cut after the last backslash just as it is after a slash.
    EXPECT_STREQ(pad->soundFontFileName.String(), "Win.sf2");

    EXPECT_EQ(db.FindInstrumentInGroup("General GS.sf2", "Lost"), nullptr);
    // A null group searches all groups, so null here proves that the preset is nowhere in the
    // database, not merely missing from one group.
    EXPECT_EQ(db.FindInstrumentInGroup(nullptr, "Never"), nullptr);
    EXPECT_EQ(db.FindInstrumentInGroup(nullptr, "Plug"), nullptr);
    // Piano 1, Strings, Pad and Organ name three different SoundFont files yet count together:
    // they come from the same library file.
    EXPECT_EQ(db.CountSoundFontPresets(piano), 4);
    EXPECT_EQ(db.CountSoundFontPresets(db.FindInstrumentInGroup("Plug-in Host", "Host")), 1);
    Instrument outside;
    // An instrument that belongs to no record of the database counts as 0, whereas Host, which is
    // no SoundFont preset, counted as 1.
    EXPECT_EQ(db.CountSoundFontPresets(&outside), 0);

    // A line without a name ends the file as well.
    WriteText(dir / "Broken.taINST", "name=\"A\";\n_program=3;\nname=\"B\";\n");
    // The second line has a program but no name. A is kept from before it and B after it is not
    // reached. A file that does not exist gives the same -1, so the result alone does not tell the
    // two cases apart.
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
    // "Bright Piano" is also in GeneralMIDI. The duplicate shows whether the group is respected
    // and, without a group, that the library loaded first wins.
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
    // A null group means any group and a null name means the group's first suitable preset. With
    // both null the search ends at the first record, Host. A given group that does not hold the
    // name yields null, with no fallback to other groups: Solo exists in Extra but is not found
    // through GeneralMIDI.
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
        // The rows that expect "(null)" have no record to take a group from, so their empty
        // expectedGroup goes unused.
        if (found != nullptr)
        {
            EXPECT_EQ(std::string(db.TopLevelGroupName(found->record).String()),
                      test.expectedGroup);
        }
    }

    // A group's first preset that names a plug-in state file is passed over;
    // when all do, the group's last one is taken.
    Instrument* first = db.FindInstrumentInGroup("Extra", "Bright Piano");
    Instrument* second = db.FindInstrumentInGroup("Extra", "Solo");
    Instrument* last = db.FindInstrumentInGroup("Extra", "Last");
    // The look-ups hand out the database's own instruments, not copies, so setting stateFile here
    // changes what the next search sees.
    first->stateFile = "a.chunk";
    // Bright Piano now has a state file, so the search moves on to Solo, whose stateFile is still
    // empty.
    EXPECT_EQ(db.FindInstrumentInGroup("Extra", nullptr), second);
    second->stateFile = "b.chunk";
    last->stateFile = "c.chunk";
    // With all three marked, the answer is Last rather than null: a group that has presets still
    // yields one.
    EXPECT_EQ(db.FindInstrumentInGroup("Extra", nullptr), last);
}

// The order shown here is Host in plug-in mode, otherwise Piano from "RODeror.uv2", otherwise
// Acoustic Piano from GeneralMIDI. BuiltInHostFormsThePluginHostGroup covers the last resort, the
// first record.
TEST(InstrumentDB, DefaultInstrumentOrder)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    WriteText(dir / "GeneralMIDI.taINST", kGeneralMIDI);
    // Strings stands first so that picking simply the group's first preset would fail; Piano has
    // to be chosen by name. Program 7 tells it from the General MIDI piano, which has program 0.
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

// Slash and backslash both separate folders whatever the platform, a path without either is
// returned whole, and null passes through as null.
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
    // The text mixes the General MIDI lines, a SoundFont preset with a bare file name, a settings
    // line and a last line without a newline, so cuts and byte changes hit each kind of line and
    // the unterminated end.
    const std::string good = std::string(kGeneralMIDI) +
                             "name=\"Piano 1\"; kind=SF2; _file=\"General GS.sf2\"; _bank=0;\n"
                             "vstiplugin=\"/x/S.vst\";\n"
                             "name=\"Last\"; kind=SF2; _file=\"/a/b.sf2\"; _program=9;";
    const std::string path = dir / "General GS.sf2.taINST";

    // The ASSERTs in this lambda return from the lambda only. That is why both loops below ask
    // HasFatalFailure after each call and stop there.
    auto check = [&](const std::string& text)
    {
        WriteText(path, text);
        // A fresh database for each text, so records from an earlier variant cannot hide a fault
        // in this one.
        InstrumentDB db(dir.Path().c_str());
        // The result is ignored on purpose: a damaged text may read to its end or stop early, and
        // either is allowed. What counts is the state of the records that remain.
        db.LoadInstrument(path.c_str());
        // The built-in Host is there even when the file yields nothing, for instance when it is
        // cut to 0 bytes.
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
            {
                // The reader skips SoundFont presets without a file, so a kept one must have a
                // path however the text was damaged.
                EXPECT_GT(instrument->file.Length(), 0);
            }
            // Negative functions are stored as 0, so damage to a number must not let one through
            // either.
            EXPECT_GE(instrument->function, 0);
            // Called for its effect on a damaged name alone; no particular answer is expected,
            // just as with the group search after the loop.
            db.TopLevelGroupName(record);
        }
        EXPECT_NE(db.GetDefaultInstrument(), nullptr);
        db.FindInstrumentInGroup("General GS.sf2", nullptr);
    };

    // The bound is inclusive: n = 0 tests the empty file and n = good.size() the undamaged text.
    for (size_t n = 0; n <= good.size(); n++)
    {
        SCOPED_TRACE(testing::Message() << "truncated to " << n);
        check(good.substr(0, n));
        if (testing::Test::HasFatalFailure())
            return;
    }
    // The bytes are ones that carry structure in this format (quote, semicolon, equals,
    // separators, line end), plus zero and 0xFF, which is negative where char is signed.
    const char replacements[] = {'\0', '"', ';', '=', '\\', '/', '\n', static_cast<char>(0xFF)};
    for (size_t at = 0; at < good.size(); at++)
    {
        for (char c : replacements)
        {
            std::string text = good;
            // Replacing a byte with itself would only test the undamaged text again.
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

namespace
{
// count lines of format, each "%d" replaced by the line's number.
std::string Lines(int count, const std::string& format)
{
    std::string text;
    for (int i = 0; i < count; i++)
    {
        std::string line = format;
        // Each search starts from the front of the line again. That ends because the inserted
        // digits never form a new "%d". Lines(3, "name=\"b%d\";") gives b0, b1 and b2, numbered
        // from 0.
        for (size_t at = line.find("%d"); at != std::string::npos; at = line.find("%d"))
            line.replace(at, 2, std::to_string(i));
        text += line + "\n";
    }
    return text;
}

// The text of a library file as the database wrote it (written files are
// packed).
std::string WrittenText(const std::string& path)
{
    PropertyList list(path.c_str(), false);
    // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value and do not compile
    // in a function that returns a string. The null check on the next line therefore has to cope
    // with a failed read.
    EXPECT_EQ(list.InitCheck(), 0) << path;
    return list.Text() != nullptr ? list.Text() : "";
}

// Builds a preset and its record by hand, as if it had been read from the library. For these kinds
// soundFontFileName carries the plug-in's file name. Nothing here frees the two objects once the
// database has been given the record.
Instrument* AddPluginPreset(InstrumentDB& db, const char* library, const char* name,
                            InstrumentKind kind, const char* fileName, const char* chunk)
{
    auto* instrument = new Instrument();
    instrument->name = name;
    instrument->kind = kind;
    instrument->soundFontFileName = fileName;
    instrument->stateFile = chunk;
    instrument->stateChannel = 2;
    instrument->program = 4;
    instrument->bank = 1;
    instrument->bankLSB = 7;
    instrument->bankSelectGiven = true;
    auto* record = new Record2();
    record->name = name;
    record->object = instrument;
    record->fil = db.AddFileOrFolder(library);
    // Positions count from 0 within a file, so the number already there is the next free one. It
    // must be taken before AddRecord, or the new record would count itself. In the test below two
    // presets are loaded, so Lead gets 2.
    record->position = static_cast<int16_t>(db.CountRecordsInTheSameFile(library));
    // The back link completes the pair: record->object was set above, and look-ups from an
    // instrument to its group go through this pointer.
    instrument->record = record;
    db.AddRecord(record);
    db.ChangeRecord(record);
    return instrument;
}
} // namespace

// Kinds and keys written back: "VST3" read as MIDI writes "MIDI", plug-in
// kinds take their chunk keys, and one settings line per file goes before
// the first plug-in preset. Of two settings lines of one plug-in file name
// the first is kept.
TEST(InstrumentDB, WritesKindsKeysAndOneSettingsLinePerFile)
{
    TempDir dir;
    const std::string library = dir / "Mixed.taINST";
    // The two settings lines name the same plug-in file in different letter case and folders, so
    // the test can tell which was kept by its path and by its preset number.
    WriteText(library, "vstiplugin=\"/opt/a/Synth.so\"; preset=1;\n"
                       "name=\"Keys\"; kind=VST3; _program=5; color=red; group=Pads;\n"
                       "vstiplugin=\"/opt/b/SYNTH.so\"; preset=2;\n"
                       "name=\"Font\"; kind=SF2; _file=\"/sf/x.sf2\"; _program=3; _bank=128;\n");
    {
        InstrumentDB db(dir.Path().c_str());
        ASSERT_EQ(db.LoadInstrument(library.c_str()), 0);
        // The key is the file name without its folder, and letter case is ignored: "synth.so",
        // "Synth.so" and "SYNTH.SO" all reach the line for /opt/a.
        EXPECT_STREQ(db.GetVSTiFullPath("synth.so"), "/opt/a/Synth.so");
        EXPECT_STREQ(db.GetVSTitaINST("Synth.so"), library.c_str());
        ASSERT_NE(db.GetVSTiInfo("SYNTH.SO"), nullptr);
        int preset = 0;
        EXPECT_EQ(db.GetVSTiInfo("Synth.so")->GetInt32("preset", &preset), 0);
        EXPECT_EQ(preset, 1);
        EXPECT_EQ(db.GetVSTiInfo("Other.so"), nullptr);
        EXPECT_EQ(db.GetVSTiFullPath("Other.so"), nullptr);
        EXPECT_EQ(db.GetVSTitaINST(nullptr), nullptr);

        // The three presets cover the kind names to be written: VSTi with a state file becomes
        // VSTICHUNK, VSTi without one stays VSTI, and VST3 with one becomes VST3CHUNK.
        AddPluginPreset(db, library.c_str(), "Lead", kInstrumentVSTi, "synth.so", "lead.chunk");
        AddPluginPreset(db, library.c_str(), "Pad", kInstrumentVSTi, "Synth.so", "");
        AddPluginPreset(db, library.c_str(), "Three", kInstrumentVST3, "Synth.so", "s.vst3chunk");
        ASSERT_EQ(db.WriteDatabase(), 0);
    }
    const std::string text = WrittenText(library);
    // The settings line stood first in the source but is written just before Lead, and the /opt/b
    // one is gone. Bank 1 and bankLSB 7 appear as the two bank-select keys for Lead and Pad, not
    // for Three, though all three had the same fields set. "group" comes back as "group2", color
    // is carried along unquoted, and lines end in "\r\n".
    const std::string expected =
        "#Instrument Presets\r\n"
        "#format: _name=<name>; kind=<MIDI|VSTI|VST3|SF2>; _program=<prg>; category=<cat>; "
        "function=<fn>;\r\n"
        "name=\"Keys\"; kind=\"MIDI\"; _program=5; function=0; group2=\"Pads\"; color=red; "
        "\r\n"
        "name=\"Font\"; _file=\"/sf/x.sf2\"; kind=\"SF2\"; _program=3; _bank=128; function=0; "
        "\r\n"
        "vstiplugin=\"/opt/a/Synth.so\"; preset=1;\r\n"
        "name=\"Lead\"; kind=\"VSTICHUNK\"; _chunk=\"lead.chunk\"; _chunkchn=2; _program=4; "
        "_midibankmsb=1; _midibanklsb=7; function=0; \r\n"
        "name=\"Pad\"; kind=\"VSTI\"; _program=4; _midibankmsb=1; _midibanklsb=7; function=0; "
        "\r\n"
        "name=\"Three\"; kind=\"VST3CHUNK\"; _chunk=\"s.vst3chunk\"; _chunkchn=2; _program=4; "
        "function=0; \r\n";
    EXPECT_EQ(text, expected);

    // Read back, the hosted VST preset ends the file.
    InstrumentDB again(dir.Path().c_str());
    EXPECT_EQ(again.LoadInstrument(library.c_str()), -1);
    // Keys and Font stand before Lead in the written file, so they survive the early stop.
    EXPECT_EQ(again.CountPresets("Mixed"), 2);
    Instrument* keys = again.FindInstrumentInGroup("Mixed", "Keys");
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(keys->kind, kInstrumentMIDI);
    // The group was written under "group2"; getting "Pads" back shows that the reader accepts that
    // key as well as "group".
    EXPECT_STREQ(again.RecordPhysicalOrVirtualGroup(keys->record), "Pads");
}

TEST(InstrumentDB, InternalTagsAndKindToken)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    WriteText(dir / "Lib.taINST",
              "name=\"A\"; kind=SF2; _file=\"/s/a.sf2\"; _program=2; _bank=3; _note=40; "
              "category=Keys; _wave=1; color=red; function=5;\n");
    ASSERT_EQ(db.LoadInstrument((dir / "Lib.taINST").c_str()), 0);
    Instrument* a = db.FindInstrumentInGroup("Lib", "A");
    ASSERT_NE(a, nullptr);
    TagList* tags = a->record->tags;
    ASSERT_NE(tags, nullptr);
    // Removes the tags the database manages itself and leaves the rest, here color. A negative
    // index from FindExactTagIndex means that the tag is absent.
    db.RemoveInternalTags(tags);
    for (const char* key :
         {"name", "kind", "_file", "_program", "_bank", "_note", "category", "_wave", "function"})
        EXPECT_LT(tags->FindExactTagIndex(key), 0) << key;
    EXPECT_STREQ(tags->TagValue("color").String(), "red");

    a->program = 9;
    // The tags are rebuilt from the instrument's fields, not from the text that was read: the file
    // said _program=2, and the tag must now say 9. Changing a field without this call leaves the
    // tags behind.
    db.UpdateInternalTags(a->record);
    EXPECT_STREQ(tags->TagValue("name").String(), "A");
    EXPECT_STREQ(tags->TagValue("kind").String(), "SF2");
    EXPECT_STREQ(tags->TagValue("_file").String(), "/s/a.sf2");
    EXPECT_STREQ(tags->TagValue("_program").String(), "9");
    EXPECT_STREQ(tags->TagValue("_bank").String(), "3");
    EXPECT_STREQ(tags->TagValue("function").String(), "5");
    EXPECT_STREQ(tags->TagValue("color").String(), "red");

    const struct
    {
        InstrumentKind kind;
        const char* token;
    } kinds[] = {{kInstrumentMIDI, "1"},  {kInstrumentVSTi, "4"}, {kInstrumentSF2, "2"},
                 {kInstrumentAudio, "8"}, {kInstrumentVST3, "0"}, {kInstrumentRhythm, "0"}};
    for (const auto& row : kinds)
    {
        SCOPED_TRACE(row.kind);
        a->kind = row.kind;
        // Filled with "x" so that a call which returns true without writing anything fails the
        // comparison below.
        char out[16] = "x";
        EXPECT_TRUE(db.SynthesizeToken(a->record, "instkind", out, sizeof(out)));
        EXPECT_STREQ(out, row.token);
    }
    char out[16] = "x";
    // "kind" is a tag name, not a token this function makes; the token is "instkind". A record
    // without an instrument gets false for that one too.
    EXPECT_FALSE(db.SynthesizeToken(a->record, "kind", out, sizeof(out)));
    Record2 bare;
    EXPECT_FALSE(db.SynthesizeToken(&bare, "instkind", out, sizeof(out)));
}

TEST(InstrumentDB, TopLevelGroupsAndCounts)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    // The built-in preset counts as a group of its own, so the count starts at 1 before anything
    // is loaded.
    EXPECT_EQ(db.CountTopLevelGroups(), 1);
    EXPECT_STREQ(db.TopLevelGroupName(0).String(), "Plug-in Host");
    WriteText(dir / "GeneralMIDI.taINST", kGeneralMIDI);
    WriteText(dir / "General GS.sf2.taINST", "name=\"P\"; kind=SF2; _file=\"General GS.sf2\";\n");
    ASSERT_EQ(db.LoadInstrument((dir / "GeneralMIDI.taINST").c_str()), 0);
    // The cache follows the record count.
    EXPECT_EQ(db.CountTopLevelGroups(), 2);
    ASSERT_EQ(db.LoadInstrument((dir / "General GS.sf2.taINST").c_str()), 0);
    EXPECT_EQ(db.CountTopLevelGroups(), 3);

    // Three groups exist, so the valid indices are 0 to 2. Larger ones give the last group instead
    // of an empty name; a negative one gives the empty name.
    const struct
    {
        int index;
        const char* name;
    } rows[] = {{0, "Plug-in Host"},   {1, "GeneralMIDI"},       {2, "General GS.sf2"},
                {3, "General GS.sf2"}, {1000, "General GS.sf2"}, {-1, ""}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.index);
        EXPECT_STREQ(db.TopLevelGroupName(row.index).String(), row.name);
    }
    EXPECT_EQ(db.CountPresets("GeneralMIDI"), 4);
    EXPECT_EQ(db.CountPresets("General GS.sf2"), 1);
    // Group names must match whole: "General GS" is only the start of "General GS.sf2" and counts
    // nothing.
    EXPECT_EQ(db.CountPresets("General GS"), 0);
    EXPECT_EQ(db.CountPresets(nullptr), 0);

    db.RemoveAllRecords();
    // RemoveAllRecords takes the built-in record too, so index 0 no longer has a last group to
    // fall back on.
    EXPECT_EQ(db.CountTopLevelGroups(), 0);
    EXPECT_STREQ(db.TopLevelGroupName(0).String(), "");
}

// n = 0, 1, 2 ... walks a group in record order and then gives null; the
// resume memory never answers for another database or a changed one.
TEST(InstrumentDB, FindInstrumentInGroupByIndex)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    WriteText(dir / "A.sf2.taINST", "name=\"a0\"; kind=SF2; _file=\"/s/A.sf2\";\n");
    WriteText(dir / "B.sf2.taINST", Lines(3, "name=\"b%d\"; kind=SF2; _file=\"/s/B.sf2\";"));
    ASSERT_EQ(db.LoadInstrument((dir / "A.sf2.taINST").c_str()), 0);
    ASSERT_EQ(db.LoadInstrument((dir / "B.sf2.taINST").c_str()), 0);
    WriteText(dir / "A2.taINST", "name=\"a1\";\n");
    // The order is now Host, a0, b0, b1, b2, a1: six records, with the wanted group in the middle,
    // so a walk has others to pass on both sides.
    ASSERT_EQ(db.LoadInstrument((dir / "A2.taINST").c_str()), 0);

    for (int n = 0; n < 3; n++)
    {
        Record2* record = nullptr;
        Instrument* found = db.FindInstrumentInGroup("B.sf2", n, &record);
        ASSERT_NE(found, nullptr) << n;
        EXPECT_EQ(found->name, PString(("b" + std::to_string(n)).c_str()));
        EXPECT_EQ(record, found->record);
    }
    // Starts out non-null so that the null checked afterwards must have been written by the call.
    Record2* record = db.PhysicalRecordAt(0);
    EXPECT_EQ(db.FindInstrumentInGroup("B.sf2", 3, &record), nullptr);
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(db.FindInstrumentInGroup(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(NameOf(db.FindInstrumentInGroup("B.sf2", 1, nullptr)), "b1"); // no resume: full scan

    // A record removed before the remembered one: the count changed, so the
    // next call scans from the start.
    EXPECT_EQ(NameOf(db.FindInstrumentInGroup("B.sf2", 0, nullptr)), "b0");
    // The return value is the number of records left, not the number removed. With a0 gone, b0
    // moves to index 1 and b1 to 2, so resuming at index 3 would wrongly give b2.
    EXPECT_EQ(db.RemoveSoundfont("/s/A.sf2"), 5);
    EXPECT_EQ(NameOf(db.FindInstrumentInGroup("B.sf2", 1, nullptr)), "b1");

    // Another database with as many records but the group further on.
    InstrumentDB other(dir.Path().c_str());
    WriteText(dir / "C.taINST", "name=\"c\";\n");
    ASSERT_EQ(other.LoadInstrument((dir / "C.taINST").c_str()), 0);
    ASSERT_EQ(other.LoadInstrument((dir / "B.sf2.taINST").c_str()), 0);
    // The counts have to be equal, five each, or the count check alone would reset the memory and
    // the case would prove nothing. In this database b0 lies at index 2, in the first one at 1;
    // resuming at 2 here would give b0 again instead of b1.
    ASSERT_EQ(other.CountPhysicalRecords(), db.CountPhysicalRecords());
    EXPECT_EQ(NameOf(db.FindInstrumentInGroup("B.sf2", 0, nullptr)), "b0");
    EXPECT_EQ(NameOf(other.FindInstrumentInGroup("B.sf2", 1, nullptr)), "b1");
}

TEST(InstrumentDB, ProgramLookupsAndFallbacks)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    // Without presets every look-up falls back to the first record.
    EXPECT_EQ(NameOf(db.GetGMInstrumentByProgram(5)), "Host");
    EXPECT_EQ(NameOf(db.GetGMPercussionInstrumentByNote(36)), "Host");
    EXPECT_EQ(NameOf(db.GetVSTOutputInstrument(true)), "Host");

    // A hand-made General MIDI list and a SoundFont with a drum kit.
    WriteText(dir / "GeneralMIDI.taINST",
              "name=\"Acoustic Piano\"; _program=0;\nname=\"Electric Piano 2\"; _program=5;\n");
    WriteText(dir / "GeneralMIDIPercussion.taINST",
              "name=\"Kick\"; _program=0; _note=36;\nname=\"Side Stick\"; _program=0; _note=37;\n");
    WriteText(dir / "VST Output.taINST", "name=\"Out 1\";\nname=\"Out 2\";\n");
    // Layer and Drums share bank 128 and program 0 and differ in "_midibanklsb". Layer comes
    // first, so taking the first match on bank and program would pick the wrong one.
    WriteText(dir / "Kit.sf2.taINST",
              "name=\"Grand\"; kind=SF2; _file=\"Kit.sf2\"; _program=0; _bank=0;\n"
              "name=\"Organ\"; kind=SF2; _file=\"Kit.sf2\"; _program=16; _bank=0;\n"
              "name=\"Layer\"; kind=SF2; _file=\"Kit.sf2\"; _program=0; _bank=128; "
              "_midibanklsb=1;\n"
              "name=\"Drums\"; kind=SF2; _file=\"Kit.sf2\"; _program=0; _bank=128;\n");
    WriteText(dir / "Tone.sf2.taINST", "name=\"Tone\"; kind=SF2; _file=\"Tone.sf2\"; _bank=0;\n");
    for (const char* name :
         {"GeneralMIDI", "GeneralMIDIPercussion", "VST Output", "Kit.sf2", "Tone.sf2"})
        ASSERT_EQ(db.LoadInstrument((dir / (std::string(name) + ".taINST")).c_str()), 0) << name;

    EXPECT_EQ(NameOf(db.GetGMInstrumentByProgram(5)), "Electric Piano 2");
    EXPECT_EQ(NameOf(db.GetGMInstrumentByProgram(77)), "Acoustic Piano");
    EXPECT_EQ(NameOf(db.GetGMPercussionInstrumentByNote(36)), "Side Stick");
    EXPECT_EQ(NameOf(db.GetSF2InstrumentByProgram(16, "Kit.sf2")), "Organ");
    // No preset has program 99, so the answer stays within the named SoundFont and is Grand. Only
    // when the group itself is unknown does the look-up go back to the first record.
    EXPECT_EQ(NameOf(db.GetSF2InstrumentByProgram(99, "Kit.sf2")), "Grand");
    EXPECT_EQ(NameOf(db.GetSF2InstrumentByProgram(99, "Nothing.sf2")), "Host");
    EXPECT_EQ(NameOf(db.GetSF2PercussionInstrumentByProgram("Kit.sf2")), "Drums");
    // Tone.sf2 has no preset in bank 128, so the answer comes from the GeneralMIDIPercussion group
    // instead.
    EXPECT_EQ(NameOf(db.GetSF2PercussionInstrumentByProgram("Tone.sf2")), "Side Stick");
    EXPECT_EQ(NameOf(db.GetVSTOutputInstrument(false)), "Out 1");

    Instrument slot;
    slot.kind = kInstrumentSF2;
    slot.bank = 3;
    slot.bankLSB = 4;
    slot.function = kFunctionBass;
    // Fills the caller's instrument rather than returning one of the database's. The loaded
    // GeneralMIDI list has no program 35, so the name comes from the fixed name table. Kind,
    // program, banks and name are overwritten; function is left alone.
    db.GetGMInstrumentByProgramFast(35, &slot);
    EXPECT_EQ(slot.kind, kInstrumentMIDI);
    EXPECT_EQ(slot.program, 35);
    EXPECT_EQ(slot.bank, -1);
    EXPECT_EQ(slot.bankLSB, -1);
    EXPECT_STREQ(slot.name.String(), "Fretless Bass");
    EXPECT_EQ(slot.function, kFunctionBass);
    db.GetGMInstrumentByProgramFast(200, &slot);
    // Valid programs are 0 to 127; 200 gets the placeholder name and no error.
    EXPECT_STREQ(slot.name.String(), "No PRG");

    {
        PluginMode off(false);
        Instrument copy;
        db.SetupAsDefaultInstrument(&copy);
        EXPECT_STREQ(copy.name.String(), "Acoustic Piano");
        // The copy points at the default preset's own record, so both share that record and its
        // tags.
        EXPECT_EQ(copy.record, db.GetDefaultInstrument()->record);
        // Null must be accepted without a crash; there is nothing to check afterwards.
        db.SetupAsDefaultInstrument(nullptr);
    }

    // An empty database answers null.
    db.RemoveAllRecords();
    // The fallback to the first record needs a record to exist. After RemoveAllRecords even Host
    // is gone, so callers must be ready for null.
    EXPECT_EQ(db.GetGMInstrumentByProgram(0), nullptr);
    EXPECT_EQ(db.GetSF2PercussionInstrumentByProgram("Kit.sf2"), nullptr);
    EXPECT_EQ(db.GetDefaultInstrument(), nullptr);
    EXPECT_EQ(db.FindInstrumentInGroup(nullptr, nullptr), nullptr);
}

TEST(InstrumentDB, GeneralMIDINames)
{
    const struct
    {
        int program;
        const char* name;
    } rows[] = {{0, "Acoustic Piano"},
                {19, "Church organ"},
                {35, "Fretless Bass"},
                {81, "Lead 2 (sawtooth)"},
                {87, "Lead 8 (bass + lead)"},
                {104, "Sitar"},
                {127, "Gunshot"},
                {128, "No PRG"},
                {-1, "No PRG"}};
    for (const auto& row : rows)
        EXPECT_STREQ(GetGMInstrumentName(row.program), row.name) << row.program;
    EXPECT_STREQ(GetFileNamePtrOrNULLIfRelativePath("/a/b.sf2"), "b.sf2");
    EXPECT_STREQ(GetFileNamePtrOrNULLIfRelativePath("C:\\b.dll"), "b.dll");
    // Unlike GetFileNamePtr, which returns such a name whole, this one answers null when the path
    // holds no folder.
    EXPECT_EQ(GetFileNamePtrOrNULLIfRelativePath("b.sf2"), nullptr);
    EXPECT_EQ(GetFileNamePtrOrNULLIfRelativePath(nullptr), nullptr);
}

// A SoundFont's preset list is found beside it or in the database's folder;
// a missing SoundFont or list changes nothing. Removing takes exactly the
// presets of that SoundFont path.
TEST(InstrumentDB, LoadingAndRemovingSoundFonts)
{
    TempDir dir;
    // A second folder, so that a list found beside the SoundFont can be told from one found in the
    // database's folder.
    TempDir fonts;
    InstrumentDB db(dir.Path().c_str());
    const std::string beside = fonts / "Beside.sf2";
    const std::string listed = fonts / "Listed.sf2";
    // Four bytes are enough here: the presets come from the list file, and the SoundFont has to be
    // present but not readable as one.
    WriteText(beside, "RIFF");
    WriteText(listed, "RIFF");
    WriteText(beside + ".taINST", Lines(3, "name=\"Beside %d\"; kind=SF2; _file=\"Beside.sf2\"; "
                                           "_program=%d; _bank=0;"));
    WriteText(dir / "Listed.sf2.taINST",
              Lines(2, "name=\"Listed %d\"; kind=SF2; _file=\"" + listed + "\"; _program=%d;"));

    EXPECT_FALSE(db.LoadSoundfont((fonts / "Missing.sf2").c_str(), true));
    WriteText(fonts / "NoList.sf2", "RIFF");
    EXPECT_FALSE(db.LoadSoundfont((fonts / "NoList.sf2").c_str(), false));
    EXPECT_FALSE(db.HasValidInstrumentFile((fonts / "NoList.sf2").c_str()));
    EXPECT_FALSE(db.LoadSoundfont(nullptr, false));
    // None of the failed loads above left a record behind; the one counted is Host.
    EXPECT_EQ(db.CountPhysicalRecords(), 1);

    EXPECT_TRUE(db.HasValidInstrumentFile(beside.c_str()));
    EXPECT_TRUE(db.HasValidInstrumentFile(listed.c_str()));
    ASSERT_TRUE(db.LoadSoundfont(beside.c_str(), true));
    ASSERT_TRUE(db.LoadSoundfont(listed.c_str(), false));
    // Loading a list again adds no second copy of its presets.
    ASSERT_TRUE(db.LoadSoundfont(beside.c_str(), false));
    // Host, three from Beside and two from Listed. The repeated load of Beside would have made
    // nine.
    ASSERT_EQ(db.CountPhysicalRecords(), 6);
    for (int n = 0; n < 3; n++)
    {
        Instrument* preset = db.FindInstrumentInGroup("Beside.sf2", n, nullptr);
        ASSERT_NE(preset, nullptr);
        EXPECT_EQ(preset->name, PString(("Beside " + std::to_string(n)).c_str()));
        // The list says just "Beside.sf2"; the stored path has the list's folder in front.
        // RemoveSoundfont below is given this full path.
        EXPECT_EQ(preset->file, PString(beside.c_str()));
        EXPECT_EQ(preset->program, n);
        EXPECT_EQ(db.CountSoundFontPresets(preset), 3);
    }
    EXPECT_EQ(NameOf(db.FindInstrumentInGroup("Listed.sf2", 1, nullptr)), "Listed 1");
    EXPECT_EQ(db.FindInstrumentInGroup("Listed.sf2", 1, nullptr)->file, PString(listed.c_str()));

    // No preset uses this path, so all six records remain. Removing Beside then takes three and
    // leaves Host and the two Listed presets.
    EXPECT_EQ(db.RemoveSoundfont((fonts / "Other.sf2").c_str()), 6);
    EXPECT_EQ(db.RemoveSoundfont(beside.c_str()), 3);
    EXPECT_EQ(db.CountPresets("Beside.sf2"), 0);
    EXPECT_EQ(db.CountPresets("Listed.sf2"), 2);
}

TEST(InstrumentDB, SuggestsAGeneralMIDISoundFont)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    EXPECT_STREQ(db.SuggestGMSoundfont().String(), "");
    // 127 presets are not enough; 128 are.
    WriteText(dir / "Small.sf2.taINST",
              Lines(127, "name=\"s%d\"; kind=SF2; _file=\"Small.sf2\"; _program=%d;"));
    WriteText(dir / "Full.sf2.taINST",
              Lines(130, "name=\"f%d\"; kind=SF2; _file=\"Full.sf2\"; _program=%d;"));
    // Enough presets, but of MIDI kind, so this library must not be suggested however many it has.
    WriteText(dir / "Midi.taINST", Lines(130, "name=\"m%d\"; _program=%d;"));
    ASSERT_EQ(db.LoadInstrument((dir / "Midi.taINST").c_str()), 0);
    ASSERT_EQ(db.LoadInstrument((dir / "Small.sf2.taINST").c_str()), 0);
    EXPECT_STREQ(db.SuggestGMSoundfont().String(), "");
    ASSERT_EQ(db.LoadInstrument((dir / "Full.sf2.taINST").c_str()), 0);
    EXPECT_STREQ(db.SuggestGMSoundfont().String(), "Full.sf2");
    // All 130 lines are kept as presets, including those with programs 128 and 129, which lie
    // beyond the General MIDI range.
    EXPECT_EQ(db.CountSoundFontPresets(db.FindInstrumentInGroup("Full.sf2", nullptr)), 130);

    WriteText(dir / "General GS.sf2.taINST",
              "name=\"Piano\"; kind=SF2; _file=\"General GS.sf2\";\n");
    ASSERT_EQ(db.LoadInstrument((dir / "General GS.sf2.taINST").c_str()), 0);
    // One preset is enough here: "General GS.sf2" is preferred by name, without the 128-preset
    // rule, and wins although Full.sf2 was loaded before it.
    EXPECT_STREQ(db.SuggestGMSoundfont().String(), "General GS.sf2");
}

// New tracks without an instrument take the default: in plug-in mode the
// host output, even with the "RODeror.uv2" piano loaded.
TEST(InstrumentDB, NewSongTrackTakesTheDefaultInstrument)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    InstrumentDB* previous = instrument_database;
    // A Song is not handed a database, so the default reaches its tracks through this global. It
    // has to point at db before a track is added.
    instrument_database = &db;
    WriteText(dir / "RODeror.uv2.taINST", "name=\"Piano\"; _program=7;\n");
    ASSERT_EQ(db.LoadInstrument((dir / "RODeror.uv2.taINST").c_str()), 0);
    {
        PluginMode on(true);
        Song song;
        // The cast gives the null its type, which selects the AddTrack overload that takes an
        // Instrument pointer.
        Track* track = song.AddTrack(static_cast<Instrument*>(nullptr), true);
        ASSERT_NE(track, nullptr);
        EXPECT_STREQ(track->GetInstrument()->name.String(), "Host");
        // The track keeps the placeholder "{preset}" as its own name, while the preset's name is
        // read from the instrument.
        EXPECT_STREQ(track->NameOriginal()->String(), "{preset}");
    }
    {
        PluginMode off(false);
        Song song;
        Track* track = song.AddTrack(static_cast<Instrument*>(nullptr), true);
        ASSERT_NE(track, nullptr);
        EXPECT_STREQ(track->GetInstrument()->name.String(), "Piano");
        EXPECT_EQ(track->GetInstrument()->program, 7);
    }
    instrument_database = previous;
}

// Values and names longer than the old fixed buffers come through whole.
TEST(InstrumentDB, LongValuesAreKeptWhole)
{
    TempDir dir;
    InstrumentDB db(dir.Path().c_str());
    // The path is 2010 characters long and the group name below 204, with a kind of 40 characters
    // in the file, so a fixed-size copy on any of these ways would show as a shortened string.
    const std::string longPath = "/" + std::string(2000, 'p') + "/Long.sf2";
    const std::string group = std::string(200, 'g') + ".sf2";
    WriteText(dir / (group + ".taINST"), "name=\"A\"; kind=SF2; _file=\"" + longPath +
                                             "\";\n"
                                             "name=\"B\"; kind=\"" +
                                             std::string(40, 'K') +
                                             "\"; _program=3;\n"
                                             "vstiplugin=\"" +
                                             longPath + ".so\";\n");
    ASSERT_EQ(db.LoadInstrument((dir / (group + ".taINST")).c_str()), 0);
    Instrument* a = db.FindInstrumentInGroup(group.c_str(), "A");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a->file.String()), longPath);
    Instrument* b = db.FindInstrumentInGroup(group.c_str(), "B");
    ASSERT_NE(b, nullptr);
    // The long kind is unknown and is read as MIDI, like any other unknown one; it neither stops
    // the file nor drops the preset.
    EXPECT_EQ(b->kind, kInstrumentMIDI);
    // Index 0 is the plug-in host group, so the library just loaded is at index 1.
    EXPECT_EQ(std::string(db.TopLevelGroupName(1).String()), group);
    // The settings line is found by the last part of its long path, which must be cut correctly
    // even after 2000 characters of folder name.
    ASSERT_NE(db.GetVSTiFullPath("Long.sf2.so"), nullptr);
    EXPECT_EQ(std::string(db.GetVSTiFullPath("Long.sf2.so")), longPath + ".so");
}

// SoundFont instrument files and the known list on real folders: the preset
// keyword table, where instrument files go, the file for TimGM6mb against an
// independent Python writer and read back by the instrument database, write
// failures, folder scans, registering and LoadUsedSoundfonts. HOME points at
// a temporary folder and the database at a folder inside it.
#include "Instrument.h"
#include "InstrumentDB.h"
#include "PApplication.h"
#include "PFile.h"
#include "PMessage.h"
#include "SF2Roster.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempHome;
using cantivo_test::WriteFileBytes;

namespace
{
// The preset counts, program numbers and names expected below belong to this SoundFont. It must be
// installed at this system path, because the helpers link to it or read it in place.
const char* kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const char* kGenerator = "BaseClasses/Playback/sf2_instrument_file.py";

std::string ReadText(const std::string& path)
{
    const std::vector<unsigned char> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The ASSERT leaves only this helper when it fails. The test is marked as failed, but the calling
// code runs on without the file.
void WriteText(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end())));
}

using Feedbacks = std::vector<std::pair<std::string, std::string>>;

// Receives its target through the user pointer, which SetUp sets to the fixture's feedback list.
// Title and text are copied into std::string, so the entries do not depend on the caller's PString
// objects.
void Collect(const PString& title, const PString& text, const PString&, void* user)
{
    static_cast<Feedbacks*>(user)->emplace_back(title.String(), text.String());
}

// A temporary HOME with Data/Instruments as the instrument database's folder,
// a fresh roster with an application that records the feedback.
class SF2FilesTest : public testing::Test
{
protected:
    // The folders come first, so that the database finds its folder. The roster is reset before
    // Default is called, so no known list from an earlier test leaks in, and the application is
    // attached last, to the fresh roster.
    void SetUp() override
    {
        data = home.Path() + "/Data";
        instruments = data + "/Instruments";
        ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(instruments.c_str(), 0755), 0);
        database = std::make_unique<InstrumentDB>(instruments.c_str());
        saved = instrument_database;
        instrument_database = database.get();
        SF2Roster::Reset();
        roster = SF2Roster::Default();
        application = std::make_unique<PApplication>(PApplication::kSignature, false);
        application->SetFeedbackFunction(Collect, &feedback);
        roster->SetApplication(application.get());
    }
    // The database and the application are fixture members and are destroyed only after this runs.
    // The roster and the global pointer must let go of them here, or they would point at dead
    // objects in the next test.
    void TearDown() override
    {
        roster->SetApplication(nullptr);
        instrument_database = saved;
        SF2Roster::Reset();
    }
    // Creates a single level, so parents must be made first: "scan/1" before "scan/1/2". A failure
    // is only an EXPECT, and the path is returned all the same.
    std::string Folder(const std::string& relative)
    {
        const std::string path = home.Path() + "/" + relative;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }
    // A link gives the same SoundFont another name or folder without copying it. symlink does not
    // check its target, so a missing SoundFont shows up only when something loads the link.
    std::string LinkTimGM6mb(const std::string& path)
    {
        EXPECT_EQ(symlink(kTimGM6mb, path.c_str()), 0) << path;
        return path;
    }
    // soundFont is the file the script reads and given is the path it writes into the records. The
    // two differ when a test registers a link but lets the script read the real file. The output
    // lies outside the instrument folder, so it never mixes with the files under test.
    std::string Python(const std::string& soundFont, const std::string& given)
    {
        const std::string out = home.Path() + "/python.taINST";
        const cantivo_test::ProcessResult result = RunPython(kGenerator, {soundFont, given, out});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return ReadText(out);
    }
    // Filters by kind, so records of other kinds in the database do not disturb the expected
    // counts.
    int CountSF2Records() const
    {
        int count = 0;
        for (int i = 0; i < database->CountPhysicalRecords(); ++i)
            if (database->GetRecordObject(database->PhysicalRecordAt(i))->kind == kInstrumentSF2)
                ++count;
        return count;
    }

    // Declared first and therefore destroyed last: the database and the application go away while
    // their folder is still there.
    TempHome home;
    std::string data, instruments;
    std::unique_ptr<InstrumentDB> database;
    // The global's value from before SetUp, kept to be put back. Not owned.
    InstrumentDB* saved = nullptr;
    // Not owned, and stale after SF2Roster::Reset. A test that resets must fetch it again and
    // attach the application again.
    SF2Roster* roster = nullptr;
    std::unique_ptr<PApplication> application;
    Feedbacks feedback;
};

// Serves both as an expected row and as a result. In the tables category points at a literal; in a
// result it points into a buffer that GuessOf reuses.
struct Guess
{
    std::string name;
    int function, chord;
    const char* category;
};

// The outputs start with values that no test expects, so a name without a match passes only if the
// function itself writes 0, 0 and an empty category. The category buffer starts without a
// terminator for the same reason.
Guess GuessOf(const std::string& name)
{
    int function = -1, chord = -1;
    char category[32];
    std::memset(category, 'x', sizeof(category));
    GuessFunctionAndCategoryFromPresetName(name.c_str(), nullptr, &function, category, &chord);
    // Static so that the returned category pointer outlives the call. The next call overwrites it,
    // so a result must be checked before another name is guessed.
    static std::string kept;
    kept = category;
    return Guess{name, function, chord, kept.c_str()};
}
} // namespace

// The order of the keywords matters where one contains another. "violins" has to be tried before
// "violin", or it would give 17 instead of 19, and "contrabass" before "bass", or it would give 4
// instead of 17. Moving a row in the real table can therefore change results for names that look
// unrelated.
TEST(SF2PresetCategories, EveryKeywordInTableOrderWithFirstMatchAndTheEpRule)
{
    // All 108 entries in order; each found as a keyword, in any case, inside
    // other words.
    const Guess table[] = {
        {"piano", 19, 0, "Piano"},
        {"rhode", 19, 0, "Piano"},
        {"clavi", 19, 0, "Piano"},
        {"celesta", 19, 0, "Chromatic Percussion"},
        {"glocken", 19, 0, "Chromatic Percussion"},
        {"box", 19, 0, "Chromatic Percussion"},
        {"vibraph", 19, 0, "Chromatic Percussion"},
        {"xyloph", 19, 0, "Chromatic Percussion"},
        {"marimba", 19, 0, "Chromatic Percussion"},
        {"tubular", 19, 0, "Chromatic Percussion"},
        {"dulcimer", 19, 0, "Chromatic Percussion"},
        {"clave", 19, 0, "Chromatic Percussion"},
        {"organ", 19, 0, "Organ"},
        {"hammond", 19, 0, "Organ"},
        {"accordion", 19, 0, "Organ"},
        {"harmonica", 19, 0, "Organ"},
        {"overdrive", 19, 2, "Guitar"},
        {"distort", 19, 2, "Guitar"},
        {"guitar", 19, 1, "Guitar"},
        {"violins", 19, 0, "Strings"},
        {"violin", 17, 0, "Strings"},
        {"violas", 19, 0, "Strings"},
        {"viola", 17, 0, "Strings"},
        {"celli", 19, 0, "Strings"},
        {"cello", 17, 0, "Strings"},
        {"marcato", 19, 0, "Strings"},
        {"arco", 19, 0, "Strings"},
        {"contrabass", 17, 0, "Strings"},
        {"harp", 19, 0, "Strings"},
        {"timpani", 8, 0, "Ensemble"},
        {"ensemble", 2, 0, "Ensemble"},
        {"ooh", 19, 0, "Ensemble"},
        {"choir", 2, 0, "Ensemble"},
        {"aah", 19, 0, "Ensemble"},
        {"voice", 19, 0, "Ensemble"},
        {"hit", 32, 0, "Ensemble"},
        {"orchestr", 2, 0, "Ensemble"},
        {"pizz", 2, 0, "Ensemble"},
        {"quartet", 19, 0, "Ensemble"},
        {"brass", 19, 0, "Brass"},
        {"trombone", 19, 0, "Brass"},
        {"tuba", 17, 0, "Brass"},
        {"horns", 19, 0, "Brass"},
        {"horn", 19, 0, "Brass"},
        {"trumpets", 19, 0, "Brass"},
        {"trumpet", 17, 0, "Brass"},
        {"sax", 1, 0, "Reed"},
        {"oboe", 1, 0, "Reed"},
        {"bassoon", 1, 0, "Reed"},
        {"clarinet", 1, 0, "Reed"},
        {"piccolo", 1, 0, "Pipe"},
        {"flute", 1, 0, "Pipe"},
        {"recorder", 1, 0, "Pipe"},
        {"blow", 1, 0, "Pipe"},
        {"ocarina", 1, 0, "Pipe"},
        {"shakuh", 1, 0, "Pipe"},
        {"whistle", 1, 0, "Pipe"},
        {"bell", 33, 0, "Percussive"},
        {"drum", 8, 0, "Percussive"},
        {"agogo", 8, 0, "Percussive"},
        {"woodbloc", 8, 0, "Percussive"},
        {"cymbal", 8, 0, "Percussive"},
        {"blocks", 8, 0, "Percussive"},
        {"snare", 8, 0, "Percussive"},
        {"rim", 8, 0, "Percussive"},
        {"kick", 8, 0, "Percussive"},
        {"tom", 8, 0, "Percussive"},
        {"cabasa", 8, 0, "Percussive"},
        {"bongo", 8, 0, "Percussive"},
        {"timbale", 8, 0, "Percussive"},
        {"wood bloc", 8, 0, "Percussive"},
        {"guiro", 8, 0, "Percussive"},
        {"conga", 8, 0, "Percussive"},
        {"cuica", 8, 0, "Percussive"},
        {"maracas", 8, 0, "Percussive"},
        {"triangle", 8, 0, "Percussive"},
        {"hi-hat", 8, 0, "Percussive"},
        {"hihat", 8, 0, "Percussive"},
        {"stick", 8, 0, "Percussive"},
        {"tambourin", 8, 0, "Percussive"},
        {"telepho", 32, 0, "Sound Effects"},
        {"noise", 32, 0, "Sound Effects"},
        {"breath", 32, 0, "Sound Effects"},
        {"explosi", 32, 0, "Sound Effects"},
        {"seashore", 32, 0, "Sound Effects"},
        {"bird", 32, 0, "Sound Effects"},
        {"tweet", 32, 0, "Sound Effects"},
        {"helicopter", 32, 0, "Sound Effects"},
        {"applaus", 32, 0, "Sound Effects"},
        {"gunshot", 32, 0, "Sound Effects"},
        {"horror", 32, 0, "Sound Effects"},
        {"wah", 32, 0, "Sound Effects"},
        {"gun", 32, 0, "Sound Effects"},
        {"atmos", 32, 0, "Sound Effects"},
        {"clap", 32, 0, "Sound Effects"},
        {"crash", 32, 0, "Sound Effects"},
        {"crowd", 32, 0, "Sound Effects"},
        {"scratch", 32, 0, "Sound Effects"},
        {"sci-fi", 32, 0, "Sound Effects"},
        {"scifi", 32, 0, "Sound Effects"},
        {"bass", 4, 0, "Guitar"},
        {"fretless", 4, 0, "Guitar"},
        {"lead", 17, 0, "Synth Lead"},
        {"pad", 2, 0, "Synth Pad"},
        {"crystal", 2, 0, "Synth Pad"},
        {"dream", 3, 0, "Synth Pad"},
        {"fx", 32, 0, "Sound Effects"},
        {"string", 2, 0, "Ensemble"},
    };
    // Catches a row that is lost or added by accident, which the loop below would not notice.
    ASSERT_EQ(sizeof(table) / sizeof(table[0]), 108u);
    for (const Guess& want : table)
    {
        std::string upper = want.name;
        // toupper is undefined for negative char values, hence the detour through unsigned char.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // For "piano" this tries "piano" and "My PIANO 2", which covers a keyword that is the
        // whole name and one in capitals between other words.
        for (const std::string& name : {want.name, "My " + upper + " 2"})
        {
            const Guess got = GuessOf(name);
            EXPECT_EQ(got.function, want.function) << name;
            EXPECT_EQ(got.chord, want.chord) << name;
            EXPECT_STREQ(got.category, want.category) << name;
        }
    }

    // The first match decides; "ep" only as a word of its own, first
    // occurrence only.
    const Guess cases[] = {
        {"Grand Piano", 19, 0, "Piano"},
        {"Overdrive Gt", 19, 2, "Guitar"},
        {"Distortion Gt", 19, 2, "Guitar"},
        {"Fingered Bass", 4, 0, "Guitar"},
        {"Bass Guitar", 19, 1, "Guitar"},
        {"String Ensemble", 2, 0, "Ensemble"},
        {"Strings", 2, 0, "Ensemble"},
        {"Violins", 19, 0, "Strings"},
        {"Violin", 17, 0, "Strings"},
        {"Orchestra Hit", 32, 0, "Ensemble"},
        {"Breath Noise", 32, 0, "Sound Effects"},
        {"EP", 19, 0, "Piano"},
        {"DX EP", 19, 0, "Piano"},
        {"ep 2", 19, 0, "Piano"},
        {"EP\x01", 19, 0, "Piano"},
        {"EP\xC3\xA9", 19, 0, "Piano"},
        {"EP1", 0, 0, ""},
        {"Sleepy EP", 0, 0, ""},
        {"DEEP", 0, 0, ""},
        {"Preset #5", 0, 0, ""},
        {"", 0, 0, ""},
    };
    // Table order decides, not the position in the name: "Bass Guitar" is a guitar with chord 1
    // because "guitar" comes before "bass" in the table, and "Orchestra Hit" gives 32 because
    // "hit" comes before "orchestr". In "Sleepy EP" the first "ep" sits inside a word, and the
    // later one is not tried. In "EP1" the digit continues the word, while a control character or
    // a non-ASCII byte ends it.
    for (const Guess& want : cases)
    {
        const Guess got = GuessOf(want.name);
        EXPECT_EQ(got.function, want.function) << want.name;
        EXPECT_EQ(got.chord, want.chord) << want.name;
        EXPECT_STREQ(got.category, want.category) << want.name;
    }
    // Only the first 255 bytes are searched.
    EXPECT_EQ(GuessOf(std::string(255, 'x') + "piano").function, 0);
    // 250 filler bytes and the five letters of "piano" end exactly at byte 255, the last place
    // where the keyword still fits whole.
    EXPECT_EQ(GuessOf(std::string(250, 'x') + "piano").function, 19);
}

// What counts is the folder directly above the file. Its name must end in "Soundfonts" with that
// capital, so "MySoundfonts" qualifies, while "soundfonts" and a subfolder of Soundfonts do not.
// Both slash and backslash separate folders.
TEST_F(SF2FilesTest, InstrumentFileLiesBesideSoundfontsFoldersElseInTheInstrumentFolder)
{
    // None of the SoundFonts in the table exist. The path is worked out from the text alone, and
    // the suffix is added to the full file name, so ".SF2" keeps its case.
    const std::string inFolder = instruments + "/x.sf2.taINST";
    const std::pair<std::string, std::string> cases[] = {
        {"/a/Soundfonts/x.sf2", "/a/Soundfonts/x.sf2.taINST"},
        {"/a/MySoundfonts/x.sf2", "/a/MySoundfonts/x.sf2.taINST"},
        {"Soundfonts/x.sf2", "Soundfonts/x.sf2.taINST"},
        {"C:\\Music\\Soundfonts\\x.sf2", "C:\\Music\\Soundfonts\\x.sf2.taINST"},
        {"/a/soundfonts/x.sf2", inFolder},
        {"/a/Soundfonts/b/x.sf2", inFolder},
        {"oundfonts/x.sf2", inFolder}, // too short for the folder name
        {"/x.sf2", inFolder},
        {"x.sf2", inFolder},
        {"/a/Other/x.SF2", instruments + "/x.SF2.taINST"},
        {"/a/Soundfonts/" + std::string(1010, 'n'), ""},
        {"/a/b/" + std::string(1024 - instruments.size() - 8, 'n'), ""},
    };
    // The last two cases are about length. The first would give 14 + 1010 + 7 = 1031 characters
    // and the second exactly 1024. Both must come back empty rather than cut short, since a cut
    // path would name some other file.
    for (const auto& [path, want] : cases)
        EXPECT_EQ(SF2Roster::InstrumentFilePath(path.c_str()), want) << path;
}

// Without an instrument database (or with one without a folder) only a
// SoundFont in a Soundfonts folder has an instrument file; no file is ever
// put at the root of the file system.
TEST_F(SF2FilesTest, NoInstrumentFolderGivesNoPathAndWritesNothing)
{
    const std::string beside = Folder("Soundfonts");
    const std::string elsewhere = Folder("elsewhere");
    InstrumentDB bare("");
    int round = 0;
    // The cast gives both list elements one type, without which the loop's list could not be
    // deduced.
    for (InstrumentDB* db : {static_cast<InstrumentDB*>(nullptr), &bare})
    {
        SCOPED_TRACE(db == nullptr ? "no database" : "no folder");
        instrument_database = db;
        // The round number goes into the file names. With the same names the second round would
        // meet SoundFonts that are already known, for which AddNewSoundfont returns 0, and an
        // instrument file left by the first.
        const std::string n = std::to_string(++round);
        EXPECT_EQ(SF2Roster::InstrumentFilePath("/x.sf2"), "");
        EXPECT_EQ(SF2Roster::InstrumentFilePath("x.sf2"), "");
        EXPECT_EQ(SF2Roster::InstrumentFilePath((beside + "/x.sf2").c_str()), beside + "/x.sf2.taINST");

        const std::string path = LinkTimGM6mb(elsewhere + "/t" + n + ".sf2");
        const int id = roster->Load(path.c_str());
        ASSERT_GT(id, 0);
        roster->GenerateInstrumentFile(id, path.c_str());
        roster->Unload(id);
        EXPECT_FALSE(PFile::FileExists(("/t" + n + ".sf2.taINST").c_str()));
        EXPECT_FALSE(PFile::FileExists((path + ".taINST").c_str()));
        // Having nowhere to write is not reported as an error. This has to be checked before
        // AddNewSoundfont, which sends messages of its own. The streamed front() is evaluated only
        // when the check fails, so it never touches an empty list.
        EXPECT_TRUE(feedback.empty()) << feedback.front().second;
        // Registering still works, and a SoundFont in a Soundfonts folder
        // still gets its file beside it.
        EXPECT_EQ(roster->AddNewSoundfont(path.c_str()), 136);
        EXPECT_FALSE(PFile::FileExists(("/t" + n + ".sf2.taINST").c_str()));
        const std::string inBeside = LinkTimGM6mb(beside + "/b" + n + ".sf2");
        EXPECT_EQ(roster->AddNewSoundfont(inBeside.c_str()), 136);
        EXPECT_TRUE(PFile::FileExists((inBeside + ".taINST").c_str()));
        unlink(("/t" + n + ".sf2.taINST").c_str()); // what a failure left behind
        feedback.clear();
    }
    // The local database dies at the end of the test body, before TearDown runs, so the global
    // must not still point at it.
    instrument_database = database.get();
}

TEST_F(SF2FilesTest, TimGM6mbFileMatchesTheIndependentWriterAndReadsBack)
{
    const int id = roster->Load(kTimGM6mb);
    ASSERT_GT(id, 0);
    roster->GenerateInstrumentFile(id, kTimGM6mb);
    const std::string file = instruments + "/TimGM6mb.sf2.taINST";
    const std::string text = ReadText(file);
    // Compares the whole text, so a difference in order, spacing or line ends fails as well as a
    // wrong value.
    EXPECT_EQ(text, Python(kTimGM6mb, kTimGM6mb));
    // Both line formats occur: ending with a blank, and with _chord.
    EXPECT_NE(text.find("category=\"Piano\"; function=19; \r\n"), std::string::npos);
    // The chord is 2 because "overdrive" comes before "guitar" in the keyword table; "guitar"
    // alone would give 1. A record with a chord ends right after the number, without the closing
    // semicolon and blank of the other format.
    EXPECT_NE(text.find("name=\"Overdrive Guitar\"; _file=\"" + std::string(kTimGM6mb) +
                        "\"; kind=SF2; _program=29; _bank=0; category=\"Guitar\"; function=19; "
                        "_chord=2\r\n"),
              std::string::npos);

    // Takes the path of the SoundFont, not of the instrument file. The 136 records come from the
    // file written above into the instrument folder.
    ASSERT_TRUE(database->LoadSoundfont(kTimGM6mb, false));
    EXPECT_EQ(CountSF2Records(), 136);
    const Instrument* piano = nullptr;
    for (int i = 0; i < database->CountPhysicalRecords() && piano == nullptr; ++i)
    {
        const Instrument* instrument = database->GetRecordObject(database->PhysicalRecordAt(i));
        if (instrument->kind == kInstrumentSF2)
            piano = instrument;
    }
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(piano->name, "Piano 1");
    EXPECT_EQ(piano->file, kTimGM6mb);
    EXPECT_EQ(piano->program, 0);
    EXPECT_EQ(piano->bank, 0);
    EXPECT_EQ(piano->function, 19);

    // An existing file is never replaced.
    WriteText(file, "#mine\r\n");
    // The id is still loaded, so only the existing file can stop the write. Changes made to an
    // instrument file by hand survive because of this rule.
    roster->GenerateInstrumentFile(id, kTimGM6mb);
    EXPECT_EQ(ReadText(file), "#mine\r\n");
    // An id that is not loaded gives the two comment lines.
    roster->GenerateInstrumentFile(id + 50, (home.Path() + "/none.sf2").c_str());
    EXPECT_EQ(cantivo_test::SplitLines(ReadText(instruments + "/none.sf2.taINST")).size(), 2u);
    roster->Unload(id);
    // A successful GenerateInstrumentFile is silent, and so is one for an id that is not loaded.
    // The "Done." message appears only when AddNewSoundfont does the work.
    EXPECT_TRUE(feedback.empty());
}

TEST_F(SF2FilesTest, QuotesNamelessPresetsAndTextPast256KiB)
{
    // Preset 0:5 loses its name, 0:6 gets quotes, 0:7 ends in a backslash
    // and 0:8 holds a line break; the SoundFont lies 2,400 bytes deep, so
    // its records need more than 256 KiB.
    std::vector<unsigned char> bytes = ReadFileBytes(kTimGM6mb);
    size_t phdr = 0;
    // Searches backwards because the preset headers lie near the end of a SoundFont, after the
    // sample data, where the same four bytes could turn up by chance. The 8 skips the chunk's id
    // and its size field.
    for (size_t i = bytes.size() - 4; i > 0 && phdr == 0; --i)
        if (std::memcmp(bytes.data() + i, "phdr", 4) == 0)
            phdr = i + 8;
    ASSERT_GT(phdr, 0u);
    // A preset header takes 38 bytes: the name in the first 20, the program number at 20 and the
    // bank at 22, both little-endian. The loop covers the 136 presets and leaves the terminating
    // record after them alone. Only bank 0 is changed, since program numbers repeat in other
    // banks.
    for (size_t r = phdr; r < phdr + 38 * 136; r += 38)
    {
        if (bytes[r + 22] != 0 || bytes[r + 23] != 0)
            continue;
        if (bytes[r + 20] == 5)
            std::memset(bytes.data() + r, 0, 20);
        // The counts passed to memcpy include the terminating zero, here 12 characters plus one.
        // Without it, remains of the old name would follow the new one.
        if (bytes[r + 20] == 6)
            std::memcpy(bytes.data() + r, "Say \"Hi\" \\\"x", 13);
        if (bytes[r + 20] == 7)
            std::memcpy(bytes.data() + r, "Piano\\", 7);
        if (bytes[r + 20] == 8)
            std::memcpy(bytes.data() + r, "Two\r\nLines", 11);
    }
    std::string folder = home.Path();
    // Ten names of 240 characters, each with a separator, make 2,410 characters. Written into 136
    // records, that is 327,760 bytes for the folders alone, above the 262,144 of 256 KiB. Each
    // name stays below the usual limit of 255 bytes.
    for (int i = 0; i < 10; ++i)
    {
        folder += "/" + std::string(240, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const std::string path = folder + "/deep.sf2";
    ASSERT_TRUE(WriteFileBytes(path, bytes));
    const int id = roster->Load(path.c_str());
    ASSERT_GT(id, 0);
    roster->GenerateInstrumentFile(id, path.c_str());
    roster->Unload(id);
    const std::string text = ReadText(instruments + "/deep.sf2.taINST");
    // Makes sure that the text really passes 256 KiB; otherwise the comparison below would no
    // longer cover long output.
    EXPECT_GT(text.size(), 262144u);
    // (compared as a truth value: the text is too long to print)
    EXPECT_TRUE(text == Python(path, path));
    // A preset without a name gets one built from its bank and program number.
    EXPECT_NE(text.find("name=\"Bank #0/Preset #5\";"), std::string::npos);
    // Double quotes turn into single ones, because a double quote ends the value in the file. The
    // backslash in the middle stays as it is.
    EXPECT_NE(text.find("name=\"Say 'Hi' \\'x\";"), std::string::npos);
    // The added blank keeps a final backslash from standing directly before the closing quote.
    EXPECT_NE(text.find("name=\"Piano\\ \";"), std::string::npos);
    // Carriage return and line feed each become a blank, hence two of them. Left in, they would
    // split the record over two lines.
    EXPECT_NE(text.find("name=\"Two  Lines\";"), std::string::npos);
    // Every record reads back whole, the ones after those names included.
    database->LoadInstrument((instruments + "/deep.sf2.taINST").c_str(), false);
    EXPECT_EQ(CountSF2Records(), 136);
    // Keyed by program, which is enough because only bank 0 is collected.
    std::map<int, std::string> names;
    for (int i = 0; i < database->CountPhysicalRecords(); ++i)
    {
        const Instrument* instrument = database->GetRecordObject(database->PhysicalRecordAt(i));
        if (instrument->kind == kInstrumentSF2 && instrument->bank == 0)
        {
            names[instrument->program] = instrument->name.String();
            EXPECT_EQ(instrument->file, path) << instrument->program;
        }
    }
    EXPECT_EQ(names[7], "Piano\\ ");
    EXPECT_EQ(names[8], "Two  Lines");
    // Program 9 was not altered. Its name shows that the odd names just before it did not swallow
    // the record that follows.
    EXPECT_EQ(names[9], "Glockenspiel");
}

TEST_F(SF2FilesTest, WriteErrorsLeaveNoFileAndAreReported)
{
    const int id = roster->Load(kTimGM6mb);
    ASSERT_GT(id, 0);
    // A file size limit makes the write itself fail part-way.
    struct rlimit old = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default, SIGXFSZ ends the process when a write passes the size limit. Ignored, the write
    // just fails with an error, which is the case wanted here.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered, so the old one can be set again without special rights. 136
    // records need far more than 4,096 bytes, so the write breaks off after it has begun.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    roster->GenerateInstrumentFile(id, kTimGM6mb);
    // The limit applies to any file this process writes, so it is lifted right after the call. The
    // signal handler comes back second, once the limit can no longer be hit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    // A missing folder.
    const std::string missing = data + "/gone/Soundfonts/x.sf2";
    // The parent folder is named Soundfonts, so the file belongs beside the SoundFont, in a folder
    // that does not exist. It is neither created nor replaced by the instrument folder.
    roster->GenerateInstrumentFile(id, missing.c_str());
    roster->Unload(id);

    // Lists the whole instrument folder instead of asking for one name, so a part-written file
    // would be noticed under any name that the listing shows.
    std::vector<std::string> left;
    PFile listing(instruments.c_str(), O_RDONLY);
    char name[PFile::kMaxListedName];
    bool isFolder = false;
    for (int32_t r = listing.FindFirst(name, "*", &isFolder); r == 0;
         r = listing.FindNext(name, &isFolder))
        left.emplace_back(name);
    EXPECT_TRUE(left.empty()) << left.front();
    const Feedbacks want = {{"Generating SF2 Presets", "Write error."},
                            {"Generating SF2 Presets", "Write error."}};
    EXPECT_EQ(feedback, want);
}

TEST_F(SF2FilesTest, ScanFindsTheThreeSpellingsThreeLevelsDownAndSkipsTheRest)
{
    const std::string top = Folder("scan");
    LinkTimGM6mb(top + "/a.sf2");
    LinkTimGM6mb(top + "/b.SF2");
    LinkTimGM6mb(top + "/c.Sf2");
    LinkTimGM6mb(top + "/d.sF2"); // not one of the spellings
    // Has the right ending and even starts with RIFF, yet is missing from the expected list: the
    // scan checks the content as well as the name.
    WriteText(top + "/e.sf2", "RIFF, but not a SoundFont");
    // Opening a pipe for reading normally blocks until somebody writes to it, so a scan that
    // simply opened this entry would hang the test.
    ASSERT_EQ(mkfifo((top + "/fifo.sf2").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((top + "/folder.sf2").c_str(), 0755), 0);
    Folder("scan/.hidden");
    LinkTimGM6mb(top + "/.hidden/f.sf2");
    Folder("scan/1");
    Folder("scan/1/2");
    Folder("scan/1/2/3");
    Folder("scan/1/2/3/4");
    // The depth of 3 counts the folders below the top one: 1/2/3 is still searched, and the folder
    // 4 inside it is not.
    LinkTimGM6mb(top + "/1/2/3/g.sf2");
    LinkTimGM6mb(top + "/1/2/3/4/h.sf2");
    // A link back up and a folder nobody may read.
    ASSERT_EQ(symlink(top.c_str(), (top + "/1/loop").c_str()), 0);
    Folder("scan/1/closed");
    LinkTimGM6mb(top + "/1/closed/i.sf2");
    // The folder is closed only after the link has been put into it, which would otherwise fail.
    ASSERT_EQ(chmod((top + "/1/closed").c_str(), 0), 0);

    std::vector<std::string> found;
    SF2Roster::ScanSoundfontsFromDir(&found, top.c_str(), 3);
    // Opened again so that the temporary folder can be cleared away afterwards.
    chmod((top + "/1/closed").c_str(), 0755);
    // The order is part of the check: what lies in subfolders comes before the folder's own files,
    // and those follow by name.
    std::vector<std::string> want = {top + "/1/2/3/g.sf2"};
    // Root reads any folder.
    if (geteuid() == 0)
        want.push_back(top + "/1/closed/i.sf2");
    for (const char* name : {"/a.sf2", "/b.SF2", "/c.Sf2"})
        want.push_back(top + name);
    EXPECT_EQ(found, want);

    // Many files: only the SoundFonts are kept.
    const std::string many = Folder("many");
    // Even numbers get the .sf2 ending, so 5,000 files have the right name but the wrong content
    // and must be turned away one by one.
    for (int i = 0; i < 10000; ++i)
        WriteText(many + "/" + std::to_string(i) + (i % 2 ? ".txt" : ".sf2"), "x");
    LinkTimGM6mb(many + "/z.sf2");
    found.clear();
    SF2Roster::ScanSoundfontsFromDir(&found, many.c_str(), 3);
    EXPECT_EQ(found, std::vector<std::string>{many + "/z.sf2"});
    // A missing folder is no error and leaves the list alone, so the entry from the scan before is
    // still there.
    SF2Roster::ScanSoundfontsFromDir(&found, (home.Path() + "/missing").c_str(), 3);
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(SF2FilesTest, AddNewSoundfontRegistersOncePerFileNameAndWritesTheFile)
{
    const std::string first = Folder("first");
    const std::string second = Folder("second");
    const std::string path = LinkTimGM6mb(first + "/Tim.sf2");
    EXPECT_EQ(roster->AddNewSoundfont(path.c_str()), 136);
    ASSERT_EQ(roster->CountKnown(), 1);
    EXPECT_EQ(roster->KnownPath(0), path);
    EXPECT_EQ(roster->KnownName(0), "Tim.sf2");
    EXPECT_EQ(roster->KnownInfo(0), "136 presets in " + path);
    EXPECT_EQ(roster->CountLoaded(), 0); // released again
    const Feedbacks want = {{"Generating SF2 Presets", "Tim.sf2"},
                            {"Generating SF2 Presets", "Done."}};
    EXPECT_EQ(feedback, want);
    const std::string file = instruments + "/Tim.sf2.taINST";
    // The script reads the real file while the records must name the link, the path under which
    // the SoundFont was registered.
    EXPECT_EQ(ReadText(file), Python(kTimGM6mb, path));

    // Known already: nothing changes.
    feedback.clear();
    // 0 stands both for a SoundFont already known and, further down, for one that does not load.
    // Only the feedback tells the two apart.
    EXPECT_EQ(roster->AddNewSoundfont(path.c_str()), 0);
    EXPECT_EQ(roster->CountKnown(), 1);
    EXPECT_TRUE(feedback.empty());

    // The same file name elsewhere replaces the entry; the instrument file
    // in the instrument folder exists, so it is kept.
    WriteText(file, "#kept\r\n");
    // The list is keyed by file name, so the entry moves to the new path. The instrument file's
    // name also depends only on the file name here, so the old file already occupies that place
    // and is not rewritten.
    const std::string moved = LinkTimGM6mb(second + "/Tim.sf2");
    EXPECT_EQ(roster->AddNewSoundfont(moved.c_str()), 136);
    ASSERT_EQ(roster->CountKnown(), 1);
    EXPECT_EQ(roster->KnownPath(0), moved);
    EXPECT_EQ(ReadText(file), "#kept\r\n");

    // A file that does not load: reported, the list untouched.
    feedback.clear();
    WriteText(second + "/bad.sf2", "not a SoundFont");
    EXPECT_EQ(roster->AddNewSoundfont((second + "/bad.sf2").c_str()), 0);
    EXPECT_EQ(roster->CountKnown(), 1);
    const Feedbacks bad = {{"Generating SF2 Presets", "bad.sf2"},
                           {"Generating SF2 Presets", "Load error."}};
    EXPECT_EQ(feedback, bad);
    EXPECT_FALSE(PFile::FileExists((instruments + "/bad.sf2.taINST").c_str()));

    // Without an application nothing is reported, and nothing breaks.
    roster->SetApplication(nullptr);
    // The messages about the bad file are still in the list and would hide whether the next call
    // stays silent.
    feedback.clear();
    const std::string beside = Folder("Soundfonts");
    const std::string third = LinkTimGM6mb(beside + "/Other.sf2");
    EXPECT_EQ(roster->AddNewSoundfont(third.c_str()), 136);
    EXPECT_TRUE(feedback.empty());
    EXPECT_TRUE(PFile::FileExists((third + ".taINST").c_str()));
}

TEST_F(SF2FilesTest, ScanAndAddReportsRunningTotals)
{
    const std::string top = Folder("fonts");
    Folder("fonts/sub");
    LinkTimGM6mb(top + "/a.sf2");
    LinkTimGM6mb(top + "/sub/b.sf2");
    // Sorted out during the scan already, so the file total reported below is 2 and not 3.
    WriteText(top + "/c.sf2", "no");
    std::vector<std::pair<int, int>> calls;
    std::vector<std::string> added;
    // A lambda without captures converts to the plain function pointer, which is why the list
    // travels through the user argument.
    roster->ScanAndAddSoundfonts(
        top.c_str(), &added,
        [](int files, int presets, void* user)
        { static_cast<std::vector<std::pair<int, int>>*>(user)->emplace_back(files, presets); },
        &calls);
    // The first call comes after the scan, with the number of files and no presets yet. One more
    // follows each SoundFont with the running sum: 136, then 272.
    const std::vector<std::pair<int, int>> want = {{2, 0}, {2, 136}, {2, 272}};
    EXPECT_EQ(calls, want);
    // The folder's own file is added before the one in the subfolder, the reverse of the order
    // that ScanSoundfontsFromDir gives in the test above.
    EXPECT_EQ(added, (std::vector<std::string>{top + "/a.sf2", top + "/sub/b.sf2"}));
    EXPECT_EQ(roster->CountKnown(), 2);
    // Without callback or list.
    roster->ScanAndAddSoundfonts(top.c_str(), nullptr, nullptr, nullptr);
    // Both files are known from the first run, so the second adds nothing.
    EXPECT_EQ(roster->CountKnown(), 2);
}

TEST_F(SF2FilesTest, LoadUsedSoundfontsRegistersTheFolderBesideAndPrunes)
{
    // Known before: a bundled one, a vanished one, one elsewhere with its
    // instrument file, one elsewhere without.
    const std::string other = Folder("other");
    const std::string kept = LinkTimGM6mb(other + "/kept.sf2");
    const std::string lost = LinkTimGM6mb(other + "/nofile.sf2");
    // Written by hand with a single record, so that this SoundFont can be told apart in the record
    // count below.
    WriteText(kept + ".taINST",
              "#Instruments\r\nname=\"Kept\"; _file=\"" + kept +
                  "\"; kind=SF2; _program=3; _bank=0; category=\"\"; function=0; \r\n");
    PMessage known;
    for (const std::string& path :
         {std::string("/opt/Tonarc/Soundfonts/TAbasic.sf2"), home.Path() + "/gone.sf2", kept, lost})
        known.AddString("path", path.c_str());
    SF2Roster::Reset();
    // The roster starts again with the paths from the message. They are taken over unchecked: the
    // vanished file still counts among the four below.
    roster = SF2Roster::Default(0.0f, 0, 0, &known, 0);
    roster->SetApplication(application.get());
    ASSERT_EQ(roster->CountKnown(), 4);

    // Lies next to Data/Instruments, which is where LoadUsedSoundfonts looks for the folder to
    // scan.
    const std::string fonts = Folder("Data/Soundfonts");
    const std::string found = LinkTimGM6mb(fonts + "/found.sf2");
    roster->LoadUsedSoundfonts();

    // Of the four old entries only the one with an instrument file stays, and the newly found one
    // is added after it. The SoundFont without an instrument file exists and could be loaded, but
    // that alone does not keep it.
    ASSERT_EQ(roster->CountKnown(), 2);
    EXPECT_EQ(roster->KnownPath(0), kept);
    EXPECT_EQ(roster->KnownPath(1), found);
    EXPECT_TRUE(PFile::FileExists((found + ".taINST").c_str()));
    // 136 records from the SoundFont that was found and the one written by hand for the kept one.
    EXPECT_EQ(CountSF2Records(), 137);
    // Every entry handed on is announced.
    int announced = 0;
    // The feedback also collects messages with other titles, so only those titled "-" are counted.
    for (const auto& [title, text] : feedback)
        announced += title == "-";
    EXPECT_EQ(announced, 4);

    // An instrument folder path without a separator scans nothing.
    InstrumentDB bare("Instruments");
    // With no separator in the path there is no parent folder to look in. Both entries stay known,
    // since their instrument files lie beside the SoundFonts.
    instrument_database = &bare;
    roster->LoadUsedSoundfonts();
    instrument_database = database.get();
    EXPECT_EQ(roster->CountKnown(), 2);
}

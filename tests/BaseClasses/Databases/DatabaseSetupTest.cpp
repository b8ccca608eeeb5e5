#include "DatabaseSetup.h"

#include "ChordDB.h"
#include "ChordProgressionRuleDB.h"
#include "ChordVoicingDB.h"
#include "CurvePresetDB.h"
#include "InstrumentDB.h"
#include "PBuffer.h"
#include "PFile.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "RhythmDB.h"
#include "RhythmGeneratorList.h"
#include "Scale.h"
#include "ScaleDB.h"
#include "TestSupport.h"
#include "VariationDB.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// "file:name" of every scale a fresh scale database reads from folder.
std::vector<std::string> StoredScales(const std::string& folder)
{
    ScaleDB db(folder.c_str());
    std::vector<std::string> out;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        const Record2* record = db.PhysicalRecordAt(i);
        const std::string path = db.GetRecordPathAndFilename(record).String();
        out.push_back(path.substr(path.rfind('/') + 1) + ":" + record->name.String());
    }
    return out;
}

// A library file of one definition: the record marker, then the record.
bool WritePhraseFile(const std::string& path, const PhraseDef& def)
{
    PBuffer buffer;
    for (char c : std::string("TABN"))
        buffer += c;
    return def.FlattenBinary(&buffer) == 0 &&
           PFile::SaveFile(path.c_str(), buffer.Data(), buffer.WrittenSize()) == 0;
}

int g_statusCalls = 0;
void CountStatus(const char*, int)
{
    g_statusCalls++;
}

// Every test starts as a fresh process does: all pointers null and no rhythm
// generator list. What the test's start-up made is torn down afterwards and
// the process's own pointers come back, so other tests are not disturbed.
class DatabaseSetup : public testing::Test
{
protected:
    void SetUp() override
    {
        Swap();
        g_statusCalls = 0;
        mkdir((m_dir / "DB").c_str(), 0700);
    }

    // The clean-up alone frees what the start-up made: the leak check of
    // the sanitizer build sees anything it leaves.
    void TearDown() override
    {
        KELDCleanup();
        Swap();
    }

    std::string Folder() const { return m_dir.Path(); }
    std::string DB(const std::string& name) const { return m_dir.Path() + "/DB/" + name; }

private:
    // Exchanges every pointer with the saved one (null the first time).
    void Swap()
    {
        std::swap(m_chord, chord_database);
        std::swap(m_scale, scale_database);
        std::swap(m_instrument, instrument_database);
        std::swap(m_phrase, phrase_database);
        std::swap(m_variation, variation_database);
        std::swap(m_list, rhythm_generator_list);
        std::swap(m_curve, curve_database);
        std::swap(m_rules, chord_progression_rule_database);
        std::swap(m_rhythm, rhythm_database);
        std::swap(m_voicing, chord_voicing_database);
        std::swap(m_drumMap, drummap_database);
    }

    cantivo_test::TempDir m_dir;
    ChordDB* m_chord = nullptr;
    ScaleDB* m_scale = nullptr;
    InstrumentDB* m_instrument = nullptr;
    PhraseDB* m_phrase = nullptr;
    VariationDB* m_variation = nullptr;
    TList<PhraseDef*>* m_list = nullptr;
    CurvePresetDB* m_curve = nullptr;
    ChordProgressionRuleDB* m_rules = nullptr;
    RhythmDB* m_rhythm = nullptr;
    ChordVoicingDB* m_voicing = nullptr;
    DrumMapDB* m_drumMap = nullptr;
};

const char* const kRhythmGenerators[] = {
    "Rhythm Lab",
    "Clave Rhythm",
    "Schillinger's Interference",
    "Subdivision",
    "Polyrhythm",
    "Generic Rhythm",
    "Probabilistic Rhythm",
    "Euclidean Rhythm",
    "Smooth Rhythm",
    "Modern Rhythm",
    "Modern Random Rhythm",
    "Modern Irregular Rhythm",
    "Modern Rhythm Patterns",
    "Retro Rhythm",
    "Simple Divisions",
    "Toggle Divisions",
    "Follow Track",
};

} // namespace

TEST_F(DatabaseSetup, CreatesTheSharedDatabasesOnTheDataFolder)
{
    WriteText(DB("Test.taCHRD"), "name=\"Old Major\"; shortname=\"om\"; notes=0,4,7; \r\n");
    WriteText(DB("Test.taSCAL"), "name=\"Blues\"; notes=0,3,5,6,7,10; \r\n");
    // A phrase file in a folder below DB: the factory scan reads it.
    mkdir(DB("Pads").c_str(), 0700);
    PhraseDef intro;
    intro.name = "Intro";
    intro.length = 384;
    ASSERT_TRUE(WritePhraseFile(DB("Pads/Intro.taPHRS"), intro));
    // Pointers the start-up never creates; the voicing and drum-map pointers
    // are not its business and keep whatever they hold.
    auto* voicing = reinterpret_cast<ChordVoicingDB*>(0x10);
    auto* drumMap = reinterpret_cast<DrumMapDB*>(0x20);
    chord_voicing_database = voicing;
    drummap_database = drumMap;

    KELDInitialize(Folder().c_str(), CountStatus);
    EXPECT_EQ(g_statusCalls, 0);
    EXPECT_EQ(chord_voicing_database, voicing);
    EXPECT_EQ(drummap_database, drumMap);
    chord_voicing_database = nullptr;
    drummap_database = nullptr;

    ASSERT_NE(chord_database, nullptr);
    EXPECT_EQ(chord_database->FindChord("Old Major", nullptr), 0);
    ASSERT_NE(scale_database, nullptr);
    EXPECT_EQ(scale_database->FindScale("Blues", static_cast<Scale*>(nullptr)), 0);
    ASSERT_NE(instrument_database, nullptr);
    EXPECT_EQ(std::string(instrument_database->InstrumentPath()), Folder() + "/DB");
    ASSERT_NE(phrase_database, nullptr);
    EXPECT_EQ(std::string(phrase_database->DefaultBasePathForNewRecords()), Folder() + "/DB");
    EXPECT_EQ(phrase_database->FindPhrase("Intro", "Pads", nullptr), 0);
    EXPECT_EQ(phrase_database->FindPhrase("Generic Generator", "Generators", nullptr), 0);
    ASSERT_NE(variation_database, nullptr);
    EXPECT_EQ(std::string(variation_database->TemplatePath()), Folder());
    EXPECT_GT(variation_database->CountPhysicalRecords(), 0);

    EXPECT_EQ(chord_progression_database, nullptr);
    EXPECT_EQ(curve_database, nullptr);
    EXPECT_EQ(rhythm_database, nullptr);
    EXPECT_EQ(song_template_database, nullptr);
    EXPECT_EQ(idea_database, nullptr);
    EXPECT_EQ(articulation_database, nullptr);
    EXPECT_EQ(chord_progression_rule_database, nullptr);
    EXPECT_EQ(track_template_database, nullptr);

    // The phrase database's constructor filled the list, in registration
    // order and once.
    ASSERT_NE(rhythm_generator_list, nullptr);
    ASSERT_EQ(rhythm_generator_list->CountItems(), 17);
    for (int i = 0; i < 17; i++)
        EXPECT_STREQ(rhythm_generator_list->ItemAt(i)->name.String(), kRhythmGenerators[i]);
}

// Major and Minor go to the user scale file, in that order, only when the
// library lacks them; a library that has them is left as it is.
TEST_F(DatabaseSetup, MajorAndMinorAreAddedOnlyWhenMissing)
{
    WriteText(DB("Test.taSCAL"), "name=\"Blues\"; notes=0,3,5,6,7,10; \r\n");
    KELDInitialize(Folder().c_str(), nullptr);
    ASSERT_EQ(scale_database->CountPhysicalRecords(), 3);
    EXPECT_STREQ(scale_database->PhysicalRecordAt(1)->name.String(), "Major");
    EXPECT_STREQ(scale_database->PhysicalRecordAt(2)->name.String(), "Minor");
    EXPECT_EQ(StoredScales(DB("")),
              (std::vector<std::string>{"Test.taSCAL:Blues", "UserScales.taSCAL:Major",
                                        "UserScales.taSCAL:Minor"}));
    Scale found;
    ASSERT_EQ(scale_database->FindScale("Minor", &found), 0);
    EXPECT_EQ(found.noteCount, 7);

    KELDCleanup();
    // Both present now (one of them in another case): nothing is added or
    // written.
    std::remove(DB("UserScales.taSCAL").c_str());
    WriteText(DB("Test.taSCAL"), "name=\"major\"; notes=0,2,4; \r\n"
                                 "name=\"Minor\"; notes=0,2,3; \r\n");
    KELDInitialize(Folder().c_str(), nullptr);
    EXPECT_EQ(scale_database->CountPhysicalRecords(), 2);
    EXPECT_FALSE(PFile::FileExists(DB("UserScales.taSCAL").c_str()));
    ASSERT_EQ(scale_database->FindScale("Minor", &found), 0);
    EXPECT_EQ(found.noteCount, 3);
}

TEST_F(DatabaseSetup, RhythmGeneratorLookUps)
{
    KELDInitialize(Folder().c_str(), nullptr);
    PhraseDef* lab = FindRhythmGeneratorDef("rhythm lab");
    ASSERT_NE(lab, nullptr);
    EXPECT_STREQ(lab->name.String(), "Rhythm Lab");
    EXPECT_EQ(FindRhythmGeneratorDef("Manual Editing"), nullptr);

    EXPECT_TRUE(FindRhythmGeneratorDef("Subdivision", nullptr));
    PhraseDef out;
    out.name = "kept";
    EXPECT_FALSE(FindRhythmGeneratorDef("Manual Editing", &out));
    EXPECT_STREQ(out.name.String(), "kept");
    EXPECT_TRUE(FindRhythmGeneratorDef("SUBDIVISION", &out));
    EXPECT_STREQ(out.name.String(), "Subdivision");

    // The registered controller itself: what it holds is what later copies
    // of the generator start from.
    PhraseController* euclid = FindRhythmGenerator("Euclidean Rhythm");
    ASSERT_NE(euclid, nullptr);
    EXPECT_EQ(euclid, FindRhythmGeneratorDef("Euclidean Rhythm")->controller);
    const int32_t saved = euclid->rhythm_length;
    euclid->rhythm_length = 3 * 1024;
    std::unique_ptr<PhraseController> copy(
        PhraseController::CreateRhythmGenerator("euclidean rhythm"));
    euclid->rhythm_length = saved;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), euclid);
    EXPECT_EQ(copy->rhythm_length, 3 * 1024);
}

// Another plug-in instance's start-up must not replace the databases the
// first one uses.
TEST_F(DatabaseSetup, ASecondStartUpKeepsTheDatabases)
{
    KELDInitialize(Folder().c_str(), nullptr);
    ChordDB* chords = chord_database;
    ScaleDB* scales = scale_database;
    InstrumentDB* instruments = instrument_database;
    PhraseDB* phrases = phrase_database;
    VariationDB* variations = variation_database;
    TList<PhraseDef*>* list = rhythm_generator_list;
    const int phraseCount = phrases->CountPhysicalRecords();

    cantivo_test::TempDir other;
    KELDInitialize(other.Path().c_str(), CountStatus);
    EXPECT_EQ(chord_database, chords);
    EXPECT_EQ(scale_database, scales);
    EXPECT_EQ(instrument_database, instruments);
    EXPECT_EQ(phrase_database, phrases);
    EXPECT_EQ(variation_database, variations);
    EXPECT_EQ(rhythm_generator_list, list);
    EXPECT_EQ(list->CountItems(), 17);
    EXPECT_EQ(phrases->CountPhysicalRecords(), phraseCount);
    EXPECT_FALSE(PFile::FileExists((other / "DB/UserScales.taSCAL").c_str()));

    // The clean-up (the module's last exit) frees all of it; the next
    // start-up (a new load of the module) builds a whole set again, with
    // the rhythm generators registered once.
    KELDCleanup();
    EXPECT_EQ(chord_database, nullptr);
    EXPECT_EQ(scale_database, nullptr);
    EXPECT_EQ(instrument_database, nullptr);
    EXPECT_EQ(phrase_database, nullptr);
    EXPECT_EQ(variation_database, nullptr);
    EXPECT_EQ(rhythm_generator_list, nullptr);
    KELDInitialize(other.Path().c_str(), nullptr);
    ASSERT_NE(scale_database, nullptr);
    ASSERT_NE(phrase_database, nullptr);
    EXPECT_NE(variation_database, nullptr);
    ASSERT_NE(rhythm_generator_list, nullptr);
    EXPECT_EQ(rhythm_generator_list->CountItems(), 17);
    EXPECT_EQ(phrase_database->CountPhysicalRecords(), phraseCount);
    EXPECT_NE(FindRhythmGenerator("Euclidean Rhythm"), nullptr);
    EXPECT_TRUE(PFile::FileExists((other / "DB/UserScales.taSCAL").c_str()));
}

// The clean-up destroys the scale, instrument and chord databases once, each
// writing its changed records first; the save writes without destroying.
TEST_F(DatabaseSetup, SaveAndCleanUpWriteChangedRecords)
{
    WriteText(DB("Test.taSCAL"), "name=\"Blues\"; notes=0,3,5,6,7,10; \r\n");
    KELDInitialize(Folder().c_str(), nullptr);
    Record2* blues = scale_database->FindRecordByNameAndGroup("Blues", nullptr, nullptr);
    ASSERT_NE(blues, nullptr);

    const std::vector<std::string> stored = StoredScales(DB(""));
    blues->flags |= kRecordChanged;
    std::remove(DB("Test.taSCAL").c_str());
    KELDSaveAllDatabases();
    EXPECT_EQ(StoredScales(DB("")), stored);
    EXPECT_FALSE(blues->IsChanged());

    blues->flags |= kRecordChanged;
    std::remove(DB("Test.taSCAL").c_str());
    KELDCleanup();
    EXPECT_EQ(StoredScales(DB("")), stored);
    EXPECT_EQ(scale_database, nullptr);
    EXPECT_EQ(chord_database, nullptr);
    EXPECT_EQ(instrument_database, nullptr);
    KELDCleanup();
    KELDSaveAllDatabases(); // nothing to save: no database, no crash
}

// The data folder follows the desktop's Documents folder.
TEST(DatabaseSetupFolder, DataFolderIsCantivoInTheDocumentsFolder)
{
    cantivo_test::TempHome home;
    EXPECT_EQ(std::string(KELDDataFolder().String()), home.Path() + "/Documents/Cantivo");
    mkdir((home.Path() + "/.config").c_str(), 0700);
    WriteText(home.Path() + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    EXPECT_EQ(std::string(KELDDataFolder().String()), home.Path() + "/Papers/Cantivo");
}

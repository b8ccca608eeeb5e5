#include "DatabaseSetup.h"

#include "ChordDB.h"
#include "ChordProgressionRuleDB.h"
#include "CurvePresetDB.h"
#include "InstrumentDB.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "PlatformFolders.h"
#include "RhythmGeneratorList.h"
#include "Scale.h"
#include "ScaleDB.h"
#include "VariationDB.h"

#include <new>

ChordProgressionDB* chord_progression_database = nullptr;
SongTemplateDB* song_template_database = nullptr;
IdeaDB* idea_database = nullptr;
ArticulationDB* articulation_database = nullptr;
TrackTemplateDB* track_template_database = nullptr;
DrumMapDB* drummap_database = nullptr;

namespace
{
constexpr const char* kDBFolderName = "DB";
constexpr const char* kPhraseFileName = "Phrases.taPHRS";
constexpr const char* kDataFolderName = "Cantivo";

// Whether a start-up has run in this process: only the first one clears the
// pointers of the databases it never creates.
bool g_startedUp = false;

// The built-in scale of that name goes to the user scale file unless a
// record of the name exists.
void AddScaleWhenMissing(ScaleDB* db, const char* name)
{
    Scale found;
    if (db->FindScale(name, &found) == 0)
        return;
    auto* scale = new (std::nothrow) Scale(name, 0, nullptr);
    if (scale != nullptr)
        db->AddScale(scale, nullptr, false);
}
} // namespace

void KELDInitialize(const char* dataFolder, KELDStatusFunction /*status*/)
{
    if (dataFolder == nullptr)
        dataFolder = "";
    // The folder is joined as text: the caller decides about a trailing '/'.
    PString dbFolder(dataFolder);
    dbFolder += "/";
    dbFolder += kDBFolderName;

    if (!g_startedUp)
    {
        chord_progression_database = nullptr;
        rhythm_database = nullptr;
        song_template_database = nullptr;
        idea_database = nullptr;
        articulation_database = nullptr;
        chord_progression_rule_database = nullptr;
        track_template_database = nullptr;
        curve_database = nullptr;
        g_startedUp = true;
    }

    // Another plug-in instance may be using what an earlier start-up made:
    // each database is created only when its pointer is empty.
    if (chord_database == nullptr)
        chord_database = new ChordDB(dbFolder.String());
    if (scale_database == nullptr)
    {
        scale_database = new ScaleDB(dbFolder.String());
        AddScaleWhenMissing(scale_database, "Major");
        AddScaleWhenMissing(scale_database, "Minor");
    }
    if (instrument_database == nullptr)
        instrument_database = new InstrumentDB(dbFolder.String());
    // The phrase database's constructor fills the list and looks rhythm
    // generators up in it, so it must exist first.
    CreateRhythmGeneratorList();
    if (phrase_database == nullptr)
    {
        phrase_database = new PhraseDB(dbFolder.String(), kPhraseFileName);
        phrase_database->LoadFactoryPhrases(dbFolder.String());
    }
    if (variation_database == nullptr)
        variation_database = new VariationDB(dataFolder);
}

void KELDCleanup()
{
    // Each destructor writes its database's changed records first.
    delete scale_database;
    scale_database = nullptr;
    delete instrument_database;
    instrument_database = nullptr;
    delete chord_database;
    chord_database = nullptr;
    // The rest of what the start-up made: the phrase database's generator
    // records copy from the rhythm generators, so the list goes last.
    delete phrase_database;
    phrase_database = nullptr;
    delete variation_database;
    variation_database = nullptr;
    if (rhythm_generator_list != nullptr)
    {
        // The list does not own its definitions; nothing else does either.
        for (PhraseDef* def : *rhythm_generator_list)
            delete def;
        delete rhythm_generator_list;
        rhythm_generator_list = nullptr;
    }
}

void KELDSaveAllDatabases()
{
    if (scale_database != nullptr)
        scale_database->WriteDatabase();
    if (instrument_database != nullptr)
        instrument_database->WriteDatabase();
}

PString KELDDataFolder()
{
    const std::string documents = PlatformDocumentsFolder();
    if (documents.empty())
        return PString();
    return PString((documents + "/" + kDataFolderName).c_str());
}

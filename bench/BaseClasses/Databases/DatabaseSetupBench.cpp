// The start-up of the shared databases on a data folder whose DB folder holds
// a packed library of 2,000 phrases, against the bare scan of the same files
// by a phrase database made beforehand. The difference is the set-up's own
// work (the chord, scale, instrument and variation databases, the generator
// registry), which must stay below one 16 ms frame; "own_ms" reports the
// difference of the two means.
#include "ChordDB.h"
#include "DatabaseSetup.h"
#include "InstrumentDB.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "RhythmGeneratorList.h"
#include "ScaleDB.h"
#include "VariationDB.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

constexpr int kPhrases = 2000;

// A data folder with DB/Phrases.taPHRS: one 'TACD' file of kPhrases
// two-note phrases, written by the phrase database itself.
class DataFolder
{
public:
    DataFolder()
    {
        m_path = (fs::temp_directory_path() / ("cantivo-setup-bench-" + std::to_string(getpid())))
                     .string();
        fs::create_directories(m_path + "/DB");
        TList<PhraseDef*>* saved = rhythm_generator_list;
        rhythm_generator_list = nullptr;
        {
            PhraseDB db(DBFolder().c_str(), "Phrases.taPHRS");
            db.SetDefaultBasePathForNewRecords((DBFolder() + "/Phrases.taPHRS").c_str(), true);
            for (int i = 0; i < kPhrases; i++)
            {
                auto* def = new PhraseDef();
                def->name = ("Phrase " + std::to_string(i)).c_str();
                def->length = 1024;
                def->noteList.phraseLength = 1024;
                def->noteList.AddEvent(PhraseNoteEvent(0, 256, 60, -1));
                def->noteList.AddEvent(PhraseNoteEvent(512, 256, 64, -1));
                db.AddPhrase(false, def, "", false);
            }
            db.WriteDatabase();
        }
        ForgetRhythmGenerators();
        rhythm_generator_list = saved;
    }
    ~DataFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }

    const std::string& Path() const { return m_path; }
    std::string DBFolder() const { return m_path + "/DB"; }

    static void ForgetRhythmGenerators()
    {
        if (rhythm_generator_list == nullptr)
            return;
        for (PhraseDef* def : *rhythm_generator_list)
            delete def;
        delete rhythm_generator_list;
        rhythm_generator_list = nullptr;
    }

private:
    std::string m_path;
};

DataFolder& Folder()
{
    static DataFolder folder;
    return folder;
}

// Everything a start-up made goes, so the next one starts as a fresh
// process does.
void TearDownStartUp()
{
    KELDCleanup();
    delete phrase_database;
    delete variation_database;
    DataFolder::ForgetRhythmGenerators();
}

// Totals of the measured runs, for the mean difference.
double g_initSeconds = 0;
int g_initRuns = 0;
double g_scanSeconds = 0;
int g_scanRuns = 0;

void BM_KELDInitialize(benchmark::State& state)
{
    DataFolder& folder = Folder();
    // The first start-up writes Major and Minor to the user scale file;
    // measured start-ups find them.
    KELDInitialize(folder.Path().c_str(), nullptr);
    TearDownStartUp();
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        KELDInitialize(folder.Path().c_str(), nullptr);
        g_initSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_initRuns++;
        benchmark::DoNotOptimize(phrase_database);
        state.PauseTiming();
        if (phrase_database->CountPhysicalRecords() < kPhrases)
            state.SkipWithError("the library was not read");
        TearDownStartUp();
        state.ResumeTiming();
    }
    state.counters["phrases"] = kPhrases;
}
BENCHMARK(BM_KELDInitialize)->Unit(benchmark::kMillisecond);

void BM_BarePhraseScan(benchmark::State& state)
{
    DataFolder& folder = Folder();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto* db = new PhraseDB(folder.DBFolder().c_str(), "Phrases.taPHRS");
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        db->LoadFactoryPhrases(folder.DBFolder().c_str());
        g_scanSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        g_scanRuns++;
        state.PauseTiming();
        if (db->CountPhysicalRecords() < kPhrases)
            state.SkipWithError("the library was not read");
        delete db;
        DataFolder::ForgetRhythmGenerators();
        state.ResumeTiming();
    }
    // Runs after BM_KELDInitialize, so both means are known here.
    if (g_initRuns > 0 && g_scanRuns > 0)
        state.counters["own_ms"] =
            (g_initSeconds / g_initRuns - g_scanSeconds / g_scanRuns) * 1000.0;
}
BENCHMARK(BM_BarePhraseScan)->Unit(benchmark::kMillisecond);

} // namespace

// Walking a group preset by preset: FindInstrumentInGroup(group, n) for
// n = 0 .. 999 over a SoundFont of 1,000 presets, which resumes where the
// call for n - 1 stopped, against the same 1,000 look-ups each scanning from
// the first record.
#include "Instrument.h"
#include "InstrumentDB.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

constexpr int kPresets = 1000;
constexpr const char* kGroup = "Big.sf2";

// A database holding the built-in record, a small General MIDI list and
// the 1,000 presets of one SoundFont, read from a temporary folder.
class Fixture
{
public:
    Fixture()
    {
        char pattern[] = "/tmp/instrumentdb-bench-XXXXXX";
        m_folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        WriteLibrary("GeneralMIDI.taINST", 16, "name=\"GM %d\"; _program=%d;");
        WriteLibrary("Big.sf2.taINST", kPresets,
                     "name=\"Preset %d\"; kind=SF2; _file=\"Big.sf2\"; _program=%d; _bank=0;");
        m_db = new InstrumentDB(m_folder.c_str());
        m_db->LoadInstrument((m_folder + "/GeneralMIDI.taINST").c_str());
        m_db->LoadInstrument((m_folder + "/Big.sf2.taINST").c_str());
    }
    ~Fixture()
    {
        delete m_db;
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    InstrumentDB& DB() { return *m_db; }

private:
    void WriteLibrary(const char* name, int count, const char* format)
    {
        FILE* file = std::fopen((m_folder + "/" + name).c_str(), "w");
        if (file == nullptr)
            return;
        for (int i = 0; i < count; i++)
        {
            std::fprintf(file, format, i, i % 128);
            std::fputc('\n', file);
        }
        std::fclose(file);
    }

    std::string m_folder;
    InstrumentDB* m_db = nullptr;
};

void BM_FindInstrumentInGroupResumed(benchmark::State& state)
{
    Fixture fixture;
    InstrumentDB& db = fixture.DB();
    if (db.CountPresets(kGroup) != kPresets)
    {
        state.SkipWithError("presets not read");
        return;
    }
    for (auto _ : state)
    {
        for (int n = 0; n < kPresets; n++)
            benchmark::DoNotOptimize(db.FindInstrumentInGroup(kGroup, n, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * kPresets);
}
BENCHMARK(BM_FindInstrumentInGroupResumed)->Unit(benchmark::kMicrosecond);

void BM_FindInstrumentInGroupFullScans(benchmark::State& state)
{
    Fixture fixture;
    InstrumentDB& db = fixture.DB();
    if (db.CountPresets(kGroup) != kPresets)
    {
        state.SkipWithError("presets not read");
        return;
    }
    for (auto _ : state)
    {
        // The same 1,000 look-ups from the last down: no call follows the
        // call for n - 1, so each one scans from the first record.
        for (int n = kPresets - 1; n >= 0; n--)
            benchmark::DoNotOptimize(db.FindInstrumentInGroup(kGroup, n, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * kPresets);
}
BENCHMARK(BM_FindInstrumentInGroupFullScans)->Unit(benchmark::kMicrosecond);

} // namespace

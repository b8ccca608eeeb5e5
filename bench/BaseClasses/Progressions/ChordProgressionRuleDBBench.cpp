// Creating the rule-set database on an empty folder: the thirteen built-in
// sets are built, balanced, stored and written to their files, their lists
// and the records sorted. Must stay within one 16 ms frame. Each iteration
// gets a fresh empty folder; emptying it and destroying the database are not
// timed.
#include "ChordProgressionRuleDB.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;

void BM_RuleDBCreateOnEmptyFolder(benchmark::State& state)
{
    const fs::path folder =
        fs::temp_directory_path() / ("cantivo-ruledb-bench-" + std::to_string(getpid()));
    std::error_code error;
    for (auto _ : state)
    {
        state.PauseTiming();
        fs::remove_all(folder, error);
        fs::create_directories(folder, error);
        state.ResumeTiming();
        auto* db = new ChordProgressionRuleDB(folder.string().c_str());
        benchmark::DoNotOptimize(db);
        state.PauseTiming();
        if (db->CountRules() != 13)
            state.SkipWithError("the built-in sets are missing");
        delete db;
        state.ResumeTiming();
    }
    fs::remove_all(folder, error);
}
BENCHMARK(BM_RuleDBCreateOnEmptyFolder)->Unit(benchmark::kMillisecond);

} // namespace

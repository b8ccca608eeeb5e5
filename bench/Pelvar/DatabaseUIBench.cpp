// The database list panel over 5,000 records in 300 groups (two levels):
// rebuilding the list in a window, one keystroke of the name filter (filter
// and rebuild) and sorting the records with the default sort template.
#include "Database2.h"
#include "DatabaseUI.h"
#include "UIHeadlessBackend.h"
#include "UIList.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

constexpr int kRecords = 5000;
constexpr int kGroups = 300;

class PlainDB : public Database2
{
public:
    PlainDB() : Database2(0)
    {
        for (int i = 0; i < kRecords; i++)
        {
            const int g = (i * 7919) % kGroups;
            const std::string group = "Family " + std::to_string(g / 20) + "\\Group " +
                                      std::to_string(g);
            auto* record = new Record2();
            record->name = ("Pattern " + std::to_string((i * 31) % kRecords) + " 7th").c_str();
            record->phgrp = AddPhysicalOrVirtualGroup(group.c_str());
            AddRecord(record);
        }
    }
    ~PlainDB() override { RemoveAllRecords(); }
};

struct Fixture
{
    Fixture()
    {
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 400, 600), "bench", "Bench", 1, 0, nullptr,
                                    nullptr, backend);
        panel = new DatabaseUI(&db, 0);
        window->SetRootElement(panel->Panel(), false, false, false);
        panel->GroupBy2(nullptr, true);
        panel->ExpandAll();
        panel->RegenerateList();
    }
    ~Fixture()
    {
        delete panel; // the window deletes the list with its tree
        delete window;
    }
    PlainDB db;
    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    DatabaseUI* panel;
};

void BM_DatabaseUIRegenerateList5000In300Groups(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
    {
        f.panel->RegenerateList();
        benchmark::DoNotOptimize(f.panel->List()->CountItems());
    }
    state.counters["rows"] = f.panel->List()->CountItems();
}
BENCHMARK(BM_DatabaseUIRegenerateList5000In300Groups)->Unit(benchmark::kMillisecond);

// One keystroke: "Pattern 1" narrows to about a tenth, then back.
void BM_DatabaseUIFilterKeystroke(benchmark::State& state)
{
    Fixture f;
    bool narrow = true;
    for (auto _ : state)
    {
        f.panel->FilterBy2(narrow ? "Pattern 1" : "Pattern ", nullptr);
        f.panel->RegenerateList();
        narrow = !narrow;
    }
}
BENCHMARK(BM_DatabaseUIFilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_DatabaseUISortBy2(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state)
        f.panel->SortBy2("{group}/{name}", false);
}
BENCHMARK(BM_DatabaseUISortBy2)->Unit(benchmark::kMillisecond);

} // namespace

// Filtering the records of a database list with an expression. The list panel
// evaluates the filter for every record on each keystroke in its filter field,
// so one pass over 10,000 records has to stay far below a frame (16 ms).
#include "TokenTemplate.h"

#include "Database2.h"
#include "Record2.h"
#include "TagList.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace
{

constexpr int kRecordCount = 10000;

class FilterBenchDB : public Database2
{
public:
    FilterBenchDB() : Database2(0)
    {
        const char* moods[] = {"dark", "bright", "warm", "cold"};
        const char* groups[] = {"Pads\\Warm", "Leads", "Bass\\Synth", "Keys"};
        for (int i = 0; i < kRecordCount; i++)
        {
            auto* record = new Record2;
            record->name = ("Sound " + std::to_string(i) + (i % 3 == 0 ? " Pad" : " Lead")).c_str();
            record->phgrp = AddPhysicalOrVirtualGroup(groups[i % 4]);
            record->fil = AddFileOrFolder("/home/user/Documents/Cantivo/DB/Library.taPHRS");
            record->position = static_cast<int16_t>(i % 1000);
            record->tags = new TagList;
            record->tags->AddTag("@mood", moods[i % 4]);
            record->tags->AddTag("@rating", std::to_string(i % 6).c_str());
            record->tags->AddTag("author", "someone");
            AddRecord(record);
        }
    }

    // A database token, as the concrete databases add them.
    bool SynthesizeToken(Record2* record, const char* token, char* out, int outSize) override
    {
        if (std::strcmp(token, "notecount") != 0 || outSize < 2)
            return false;
        out[0] = static_cast<char>('0' + record->name.Length() % 10);
        out[1] = 0;
        return true;
    }
};

FilterBenchDB& Database()
{
    static FilterBenchDB db;
    return db;
}

// One filter pass over all records; items are records.
void FilterPass(benchmark::State& state, const char* expression)
{
    FilterBenchDB& db = Database();
    char out[kTemplateBufferSize];
    for (auto _ : state)
    {
        int kept = 0;
        for (int i = 0; i < db.CountPhysicalRecords(); i++)
        {
            EvaluateToken(&db, db.PhysicalRecordAt(i), expression, out, true, 0, sizeof(out));
            kept += out[0] != '0';
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * db.CountPhysicalRecords());
}

void BM_FilterByName(benchmark::State& state)
{
    FilterPass(state, "{name}$pad");
}
BENCHMARK(BM_FilterByName)->Unit(benchmark::kMillisecond);

void BM_FilterByTagsAndNumbers(benchmark::State& state)
{
    FilterPass(state, "({mood}=dark)&({rating}>=3)&({notecount}<>5)");
}
BENCHMARK(BM_FilterByTagsAndNumbers)->Unit(benchmark::kMillisecond);

// Display texts and sort keys of the list: no evaluation, the sort key on its
// fast path.
void BM_DisplayTemplate(benchmark::State& state)
{
    FilterBenchDB& db = Database();
    char out[kTemplateBufferSize];
    const char* tmpl = state.range(0) == 0 ? "{name} ({position})" : "{group}/{name}";
    for (auto _ : state)
    {
        for (int i = 0; i < db.CountPhysicalRecords(); i++)
        {
            EvaluateToken(&db, db.PhysicalRecordAt(i), tmpl, out, false, 0, sizeof(out));
            benchmark::DoNotOptimize(out[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * db.CountPhysicalRecords());
}
BENCHMARK(BM_DisplayTemplate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

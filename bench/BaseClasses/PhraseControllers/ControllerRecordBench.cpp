// The 'ctrl' record of a controller with 16 rows, as songs store every
// generator and variation: writing it, reading it over its prototype, and a
// memcpy of the same bytes as the floor to compare with.
#include "PBuffer.h"
#include "PhraseController.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

// 16 rows as the generator set-ups fill them: key, texts, a constant value,
// and on every fourth row an envelope of four points.
PhraseController SixteenRows()
{
    PhraseController c;
    c.name = "Benchmark Generator";
    for (int i = 0; i < 16; i++)
    {
        phrase_control* row = c.rows.AddItemDirect(-1);
        row->key = PString("row") + PString(std::to_string(i).c_str());
        row->label = "Division|1/4|1/8|1/16|1/4T|1/8T|1/16T";
        row->format = "%.0f";
        row->flags = 0x3900000001ull;
        row->max = 5.0f;
        row->value = static_cast<float>(i % 6);
        row->rnd = {0x1234u + static_cast<uint64_t>(i), 0x5678u};
        if (i % 4 == 0)
        {
            row->EnableEnvelope(true, 0);
            for (int k = 1; k < 4; k++)
                row->envelope.AddPoint(k * 256, 0.25f * static_cast<float>(k), 1.0f, 0, false);
        }
    }
    return c;
}

void BM_ControllerWrite(benchmark::State& state)
{
    const PhraseController c = SixteenRows();
    PBuffer buffer;
    for (auto _ : state)
    {
        buffer.SetCursor(0);
        c.FlattenBinary(&buffer);
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetBytesProcessed(state.iterations() * buffer.WrittenSize());
    state.counters["bytes"] = buffer.WrittenSize();
}

void BM_ControllerRead(benchmark::State& state)
{
    PhraseController c = SixteenRows();
    PBuffer record;
    c.FlattenBinary(&record);
    const int size = record.WrittenSize();
    for (auto _ : state)
    {
        PBuffer in(record.Data(), size);
        benchmark::DoNotOptimize(c.UnflattenBinary(&in));
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_MemcpySameBytes(benchmark::State& state)
{
    PBuffer record;
    SixteenRows().FlattenBinary(&record);
    const int size = record.WrittenSize();
    std::vector<unsigned char> target(static_cast<size_t>(size));
    for (auto _ : state)
    {
        std::memcpy(target.data(), record.Data(), static_cast<size_t>(size));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

} // namespace

BENCHMARK(BM_ControllerWrite);
BENCHMARK(BM_ControllerRead);
BENCHMARK(BM_MemcpySameBytes);

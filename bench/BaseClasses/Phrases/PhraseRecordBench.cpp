// The phrase instance record 'phrs' of a generated 64-note phrase, written
// and read, against memcpy of the same number of bytes (about 11 KB).
//
// Read the ratios off one run. On the development machine writing takes
// about 170 times and reading about 270 times a memcpy of the bytes, some
// 25 and 40 microseconds: almost all of it is PBuffer's append and read of
// one value at a time inside the 64 note records. A phrase record that
// costs more than 300 times its memcpy has picked up work of its own.
#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "SmallGenerators.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

// A generated "Dummy" phrase (readable without a phrase database) after a
// manual rhythm generator, generated once: 64 notes in 4096 ticks.
PhraseInstance* GeneratedPhrase()
{
    PhraseDef def;
    def.name = "Dummy";
    def.length = 4096;
    def.flags = kPDefGenerated | kPDefWithRhythmGenerator | kPDefRegenerate;
    def.controller = new PhraseController();
    InitializeDummyGenerator(def.controller);
    PhraseNoteList rhythm(4096, 64);
    def.rhythmGenerator = PhraseController::CreateManualRhythmGenerator(&rhythm);
    def.rhythmGenerator->rhythm_length = 4096;
    auto* instance = new PhraseInstance(&def);
    instance->Generate(nullptr);
    return instance;
}

std::vector<unsigned char> Record(const PhraseInstance& instance)
{
    PBuffer out;
    instance.FlattenBinary(&out);
    return std::vector<unsigned char>(out.Data(), out.Data() + out.WrittenSize());
}

void BM_PhraseRecordWrite(benchmark::State& state)
{
    PhraseInstance* instance = GeneratedPhrase();
    const size_t size = Record(*instance).size();
    PBuffer out(static_cast<int>(size) + 1024);
    for (auto _ : state)
    {
        out.SetCursor(0);
        instance->FlattenBinary(&out);
        benchmark::DoNotOptimize(out.Data());
    }
    state.counters["notes"] = instance->def.noteList.CountEvents();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    delete instance;
}
BENCHMARK(BM_PhraseRecordWrite);

void BM_PhraseRecordRead(benchmark::State& state)
{
    PhraseInstance* instance = GeneratedPhrase();
    const std::vector<unsigned char> bytes = Record(*instance);
    PhraseInstance target(nullptr);
    for (auto _ : state)
    {
        PBuffer in(bytes.data(), static_cast<int>(bytes.size()));
        // The read appends variations and replaces everything else; there
        // are none, so each pass reads the same record over the same target.
        const int result = target.UnflattenBinary(&in);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
    delete instance;
}
BENCHMARK(BM_PhraseRecordRead);

void BM_MemcpyOfTheRecordSize(benchmark::State& state)
{
    PhraseInstance* instance = GeneratedPhrase();
    const std::vector<unsigned char> bytes = Record(*instance);
    std::vector<unsigned char> target(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(target.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(bytes.size()));
    delete instance;
}
BENCHMARK(BM_MemcpyOfTheRecordSize);

} // namespace

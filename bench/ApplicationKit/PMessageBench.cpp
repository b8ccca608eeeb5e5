// Throughput of the flattened message form against a plain memcpy of the
// same bytes, and finding an item by name in a typical 16-item message.
// Flatten writes the block in one pass plus a size pass; Unflatten checks
// every word and allocates one item array and the heap payloads, so it is
// expected to be several times slower than memcpy, never orders of
// magnitude. Compare BM_PMessageFlatten and BM_PMessageUnflatten with
// BM_MemcpyBlock at the same item count (bytes/second are reported).
#include "PMessage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// A settings-like message: numbers, short and long texts, rectangles and a
// nested message, in the proportions the settings file has.
PMessage SampleMessage(int items)
{
    PMessage nested(p_fourcc("nest"));
    nested.AddInt32("inner", 1, -1).AddString("label", "nested text", -1);
    PMessage m(p_fourcc("PREF"));
    for (int i = 0; i < items; i++)
    {
        const std::string name = "setting_" + std::to_string(i);
        switch (i % 6)
        {
        case 0:
            m.AddInt32(name.c_str(), i, -1);
            break;
        case 1:
            m.AddFloat(name.c_str(), static_cast<float>(i) * 0.5f, -1);
            break;
        case 2:
            m.AddString(name.c_str(), "short", -1);
            break;
        case 3:
            m.AddString(name.c_str(), "a longer text that lives on the heap", -1);
            break;
        case 4:
            m.AddRect(name.c_str(), PRect(0, 0, 100, 50), -1);
            break;
        default:
            m.AddMessage(name.c_str(), &nested, -1);
            break;
        }
    }
    return m;
}

void BM_PMessageFlatten(benchmark::State& state)
{
    const PMessage m = SampleMessage(static_cast<int>(state.range(0)));
    std::vector<unsigned char> block(m.FlattenedSize());
    for (auto _ : state)
    {
        const unsigned int size = m.FlattenedSize();
        benchmark::DoNotOptimize(m.Flatten(block.data(), size));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_PMessageFlatten)->Arg(16)->Arg(256);

void BM_PMessageUnflatten(benchmark::State& state)
{
    const PMessage m = SampleMessage(static_cast<int>(state.range(0)));
    std::vector<unsigned char> block(m.FlattenedSize());
    m.Flatten(block.data(), static_cast<unsigned int>(block.size()));
    PMessage target;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(
            target.Unflatten(block.data(), static_cast<unsigned int>(block.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_PMessageUnflatten)->Arg(16)->Arg(256);

// The floor: copying the same number of bytes.
void BM_MemcpyBlock(benchmark::State& state)
{
    const PMessage m = SampleMessage(static_cast<int>(state.range(0)));
    std::vector<unsigned char> block(m.FlattenedSize());
    m.Flatten(block.data(), static_cast<unsigned int>(block.size()));
    std::vector<unsigned char> copy(block.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), block.data(), block.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(block.size()));
}
BENCHMARK(BM_MemcpyBlock)->Arg(16)->Arg(256);

// Looking up each of the 16 items by name in turn, as a looper handler reads
// the fields of an event.
void BM_PMessageFindByName16(benchmark::State& state)
{
    PMessage m(p_fourcc("EVNT"));
    std::vector<std::string> names;
    for (int i = 0; i < 16; i++)
    {
        names.push_back("field_" + std::to_string(i));
        m.AddInt32(names.back().c_str(), i, -1);
    }
    for (auto _ : state)
    {
        int sum = 0;
        for (const std::string& name : names)
            sum += m.FindInt32(name.c_str(), 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 16);
}
BENCHMARK(BM_PMessageFindByName16);

} // namespace

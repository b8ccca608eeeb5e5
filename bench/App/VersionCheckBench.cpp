// The update server's reply: compare_version_in_buffer over a 64 KiB reply
// with the marker at its end, against memmem over the same bytes (target:
// within 2 x).
#include "PString.h"
#include "VersionCheck.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace
{

std::string Reply()
{
    const std::string tail = "Latest version: 1.7.2";
    // Filler that keeps starting the marker ("atest") without finishing it.
    std::string reply;
    while (reply.size() + tail.size() < 64 * 1024)
        reply += "a latest versio ";
    reply.resize(64 * 1024 - tail.size(), ' ');
    return reply + tail;
}

void BM_CompareVersionInBuffer(benchmark::State& state)
{
    const std::string reply = Reply();
    for (auto _ : state)
    {
        PString newer;
        benchmark::DoNotOptimize(compare_version_in_buffer(reply.data(), static_cast<int>(reply.size()), newer));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}
BENCHMARK(BM_CompareVersionInBuffer);

void BM_MemmemSameBytes(benchmark::State& state)
{
    const std::string reply = Reply();
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(reply.data(), reply.size(), "atest version: ", 15));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.size()));
}
BENCHMARK(BM_MemmemSameBytes);

} // namespace

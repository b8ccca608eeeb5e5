// AVAudioFIFO: a copy-in plus a copy-out of 512 stereo float frames (4 KiB
// each way, through the mutex) against two memcpy calls of the same bytes.
// Goal: BM_AudioFIFOCopyInOut at least 0.5× BM_MemcpyInOut's throughput.
#include "AudioFIFO.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

constexpr int kFrames = 512;
constexpr int kFrameSize = 8;

void BM_AudioFIFOCopyInOut(benchmark::State& state)
{
    AVAudioFIFO fifo(4 * kFrames, 0, kFrameSize);
    std::vector<float> in(2 * kFrames, 0.25f), out(2 * kFrames);
    int got = 0;
    // Keep a block stored so that copies wrap around the buffer's end.
    fifo.CopyIn(in.data(), kFrames / 3);
    for (auto _ : state)
    {
        fifo.CopyIn(in.data(), kFrames);
        fifo.CopyOut(out.data(), kFrames, &got);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 2 * kFrames * kFrameSize);
}
BENCHMARK(BM_AudioFIFOCopyInOut);

void BM_MemcpyInOut(benchmark::State& state)
{
    std::vector<float> in(2 * kFrames, 0.25f), ring(8 * kFrames), out(2 * kFrames);
    for (auto _ : state)
    {
        std::memcpy(ring.data(), in.data(), kFrames * kFrameSize);
        benchmark::ClobberMemory();
        std::memcpy(out.data(), ring.data(), kFrames * kFrameSize);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 2 * kFrames * kFrameSize);
}
BENCHMARK(BM_MemcpyInOut);

} // namespace

// Reading a 60 s 16-bit stereo 48 kHz WAV file from the page cache:
// WAVFile::ReadFrames against libsndfile's sf_readf_short on the same file,
// in blocks of 4096 frames. Goal: BM_WAVFileReadFrames within 1.0× of
// BM_SndfileReadShort (both move the file's bytes into a caller's buffer;
// ours with one pread a block, no conversion).
#include "WAVFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sndfile.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kRate = 48000;
constexpr int kFrames = 60 * kRate;
constexpr int kBlock = 4096;

// Written once per run with our writer; removed at exit.
const std::string& SampleFile()
{
    static std::string path = []
    {
        char folder[] = "/tmp/cantivo-wavbench-XXXXXX";
        std::string made = mkdtemp(folder) != nullptr ? folder : "/tmp";
        std::string file = made + "/sixty.wav";
        WAVFile out(file.c_str(), WAVFile::kModeWrite);
        AudioFormat format{kAudioKindPCM, 2, 16, kRate};
        out.Init(&format);
        std::vector<short> block(2 * kBlock);
        for (int done = 0; done < kFrames; done += kBlock)
        {
            for (int i = 0; i < 2 * kBlock; i++)
                block[size_t(i)] = short((done + i) * 7);
            out.WriteFrames(block.data(), std::min(kBlock, kFrames - done));
        }
        static std::string cleanup;
        cleanup = made;
        std::atexit(
            []
            {
                std::remove((cleanup + "/sixty.wav").c_str());
                rmdir(cleanup.c_str());
            });
        return file;
    }();
    return path;
}

void BM_WAVFileReadFrames(benchmark::State& state)
{
    const std::string& path = SampleFile();
    std::vector<short> buffer(2 * kBlock);
    for (auto _ : state)
    {
        WAVFile file(path.c_str(), WAVFile::kModeRead);
        int64_t total = 0;
        int count = kBlock;
        while (file.ReadFrames(buffer.data(), &count) == 0)
        {
            total += count;
            count = kBlock;
        }
        benchmark::DoNotOptimize(buffer.data());
        if (total != kFrames)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFrames) * 4);
}
BENCHMARK(BM_WAVFileReadFrames)->Unit(benchmark::kMillisecond);

void BM_SndfileReadShort(benchmark::State& state)
{
    const std::string& path = SampleFile();
    std::vector<short> buffer(2 * kBlock);
    for (auto _ : state)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        int64_t total = 0;
        sf_count_t got;
        while ((got = sf_readf_short(file, buffer.data(), kBlock)) > 0)
            total += got;
        sf_close(file);
        benchmark::DoNotOptimize(buffer.data());
        if (total != kFrames)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kFrames) * 4);
}
BENCHMARK(BM_SndfileReadShort)->Unit(benchmark::kMillisecond);

} // namespace

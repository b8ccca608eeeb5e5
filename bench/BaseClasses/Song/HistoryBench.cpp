// The version history against the plain operations it builds on: recording
// a 1 MB song against a memcpy of it, saving 50 versions of 1 MB against
// writing the same bytes with write(), and loading a 10,000-version index
// against reading the file.
#include "HistoryHandler.h"
#include "PBuffer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kSongBytes = 1024 * 1024;

// One fixed local time: no automatic save beyond the first.
void FixedClock(struct tm* out)
{
    out->tm_year = 126;
    out->tm_mon = 11;
    out->tm_mday = 16;
    out->tm_hour = 12;
}

PBuffer SongBytes()
{
    std::vector<unsigned char> bytes(kSongBytes);
    for (int i = 0; i < kSongBytes; i++)
        bytes[i] = static_cast<unsigned char>(i * 31 + 7);
    PBuffer buffer;
    buffer.SetTo(bytes.data(), kSongBytes, kSongBytes);
    return buffer;
}

std::string TempFolder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path =
        std::string(tmp != nullptr ? tmp : "/tmp") + "/cantivo-history-bench-" + name;
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
}

void BM_HistoryDo1MB(benchmark::State& state)
{
    HistoryHandler history;
    history.SetClock(FixedClock);
    history.LoadHistory(nullptr, true);
    PBuffer song = SongBytes();
    history.Do("first", song, false);
    for (auto _ : state)
    {
        // Each change discards the one undone before it, so two versions live.
        history.Do("change", song, false);
        state.PauseTiming();
        history.Undo();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kSongBytes);
}
BENCHMARK(BM_HistoryDo1MB);

void BM_Memcpy1MBIntoNewBlock(benchmark::State& state)
{
    PBuffer song = SongBytes();
    for (auto _ : state)
    {
        auto* block = static_cast<unsigned char*>(std::malloc(kSongBytes));
        std::memcpy(block, song.Data(), kSongBytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(state.iterations() * kSongBytes);
}
BENCHMARK(BM_Memcpy1MBIntoNewBlock);

void BM_SaveEverything50x1MB(benchmark::State& state)
{
    const std::string folder = TempFolder("save");
    const std::string song = folder + "/song.taCOMP";
    PBuffer data = SongBytes();
    HistoryHandler history;
    history.SetClock(FixedClock);
    for (auto _ : state)
    {
        state.PauseTiming();
        history.UnloadHistory();
        std::filesystem::remove_all(song + ".history");
        history.LoadHistory(song.c_str(), false);
        // The first change saves at once; the 50 timed ones stay in memory.
        history.Do("start", data, false);
        for (int i = 0; i < 50; i++)
            history.Do("change", data, false);
        state.ResumeTiming();
        history.SaveEverything(false);
    }
    history.UnloadHistory();
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(state.iterations() * 50LL * kSongBytes);
}
BENCHMARK(BM_SaveEverything50x1MB)->Unit(benchmark::kMillisecond);

// The versions' bytes live in 50 separate blocks, as the handler holds
// them; the baseline writes from 50 such blocks too. Writing one hot block 50
// times is far cheaper on some virtual machines (the first kernel read of
// fresh user pages costs a fault each) and would not be the same work.
void BM_Write50x1MB(benchmark::State& state)
{
    const std::string folder = TempFolder("write");
    PBuffer data = SongBytes();
    std::vector<std::vector<unsigned char>> versions;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::filesystem::remove_all(folder + "/h");
        std::filesystem::create_directories(folder + "/h");
        versions.clear();
        for (int i = 0; i < 50; i++)
            versions.emplace_back(data.Data(), data.Data() + kSongBytes);
        state.ResumeTiming();
        for (int i = 0; i < 50; i++)
        {
            const std::string path = folder + "/h/" + std::to_string(i + 2);
            const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
            benchmark::DoNotOptimize(write(fd, versions[i].data(), kSongBytes));
            close(fd);
        }
    }
    std::filesystem::remove_all(folder);
    state.SetBytesProcessed(state.iterations() * 50LL * kSongBytes);
}
BENCHMARK(BM_Write50x1MB)->Unit(benchmark::kMillisecond);

// An index of 10,000 versions on one line, written by the handler itself
// with pruning held off.
std::string TenThousandVersions()
{
    const std::string folder = TempFolder("load");
    const std::string song = folder + "/song.taCOMP";
    const int32_t keep = history_keep_last_N_entries;
    history_keep_last_N_entries = 1 << 30;
    {
        HistoryHandler writer;
        writer.SetClock(FixedClock);
        writer.LoadHistory(nullptr, true);
        PBuffer data;
        data += "v";
        for (int i = 0; i < 10000; i++)
            writer.Do("change", data, false);
        writer.SetHistoryFilename(song.c_str());
    }
    history_keep_last_N_entries = keep;
    return song;
}

void BM_LoadHistory10000(benchmark::State& state)
{
    const std::string song = TenThousandVersions();
    HistoryHandler history;
    for (auto _ : state)
    {
        history.LoadHistory(song.c_str(), false);
        benchmark::DoNotOptimize(history.CountVersions());
        history.UnloadHistory();
    }
}
BENCHMARK(BM_LoadHistory10000)->Unit(benchmark::kMicrosecond);

void BM_ReadIndexFile10000(benchmark::State& state)
{
    const std::string index = TenThousandVersions() + ".history/index";
    std::vector<unsigned char> bytes(10001 * 96);
    for (auto _ : state)
    {
        const int fd = open(index.c_str(), O_RDONLY);
        benchmark::DoNotOptimize(read(fd, bytes.data(), bytes.size()));
        close(fd);
    }
}
BENCHMARK(BM_ReadIndexFile10000)->Unit(benchmark::kMicrosecond);

} // namespace

// The reader on a 1 MB format-1 file: 16 chunks of notes and controllers
// under running status. The floor is a plain pass of Mf_getc over the bytes
// (one indirect call per byte); mfread with no callbacks and PMIDIFileInfo
// reading the file from the page cache are measured against it, then the
// pre-analysis and the songs built from the file.
#include "PMIDIFileInfo.h"
#include "SMF1MB.h"
#include "Song.h"
#include "midifile.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace
{

using smf1mb::Bytes;
using smf1mb::FileBytes;
using smf1mb::FilePath;

const unsigned char* g_at = nullptr;
const unsigned char* g_end = nullptr;

int MemoryGetc()
{
    return g_at < g_end ? *g_at++ : -1;
}
long MemorySize()
{
    return static_cast<long>(FileBytes().size());
}

void BM_MfGetcFloor(benchmark::State& state)
{
    const Bytes& file = FileBytes();
    int (*volatile getc)() = MemoryGetc;
    for (auto _ : state)
    {
        g_at = file.data();
        g_end = file.data() + file.size();
        long sum = 0;
        for (int c; (c = getc()) >= 0;)
            sum += c;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_MfGetcFloor)->Unit(benchmark::kMillisecond);

int g_events = 0;

void BM_MfreadCountingNotes(benchmark::State& state)
{
    const Bytes& file = FileBytes();
    MfReaderLock lock;
    for (auto _ : state)
    {
        g_at = file.data();
        g_end = file.data() + file.size();
        g_events = 0;
        Mf_getc = MemoryGetc;
        Mf_getfilesize = MemorySize;
        Mf_error = nullptr;
        Mf_noteon = [](int, int, int) { return ++g_events, 0; };
        Mf_parameter = [](int, int, int) { return ++g_events, 0; };
        mfread();
        if (g_events != 16 * smf1mb::kSteps * 4)
            state.SkipWithError("events lost");
    }
    Mf_getc = nullptr;
    Mf_noteon = nullptr;
    Mf_parameter = nullptr;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_MfreadCountingNotes)->Unit(benchmark::kMillisecond);

void BM_MIDIFileInfoRead1MB(benchmark::State& state)
{
    const std::string& path = FilePath();
    for (auto _ : state)
    {
        PMIDIFileInfo info(path.c_str());
        if (!info.IsValid() || info.CountTracks() != 16)
            state.SkipWithError("the file did not read");
        benchmark::DoNotOptimize(info.tracks.FirstItem());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(FileBytes().size()));
}
BENCHMARK(BM_MIDIFileInfoRead1MB)->Unit(benchmark::kMillisecond);

void BM_MIDIFileInfoPreAnalyze1MB(benchmark::State& state)
{
    PMIDIFileInfo info(FilePath().c_str());
    for (auto _ : state)
    {
        info.end_time = 0;
        info.PreAnalyze();
        benchmark::DoNotOptimize(info.end_time);
    }
}
BENCHMARK(BM_MIDIFileInfoPreAnalyze1MB)->Unit(benchmark::kMillisecond);

// Without databases: the song's structure, tracks and phrases, no detection
// results to speak of (the chord database is not loaded).
void BM_MIDIFileInfoCreateSong1MB(benchmark::State& state)
{
    PMIDIFileInfo info(FilePath().c_str());
    info.PreAnalyze();
    for (auto _ : state)
    {
        std::unique_ptr<Song> song(info.CreateSong(0, 0));
        benchmark::DoNotOptimize(song.get());
    }
}
BENCHMARK(BM_MIDIFileInfoCreateSong1MB)->Unit(benchmark::kMillisecond);

// Goal: within a 16 ms frame.
void BM_MIDIFileInfoCreateSongFast1MB(benchmark::State& state)
{
    PMIDIFileInfo info(FilePath().c_str());
    info.PreAnalyze();
    for (auto _ : state)
    {
        std::unique_ptr<Song> song(info.CreateSongFast(0));
        benchmark::DoNotOptimize(song.get());
    }
}
BENCHMARK(BM_MIDIFileInfoCreateSongFast1MB)->Unit(benchmark::kMillisecond);

} // namespace

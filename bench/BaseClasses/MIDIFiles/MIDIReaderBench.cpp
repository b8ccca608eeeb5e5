// The reader on a 1 MB format-1 file: 16 chunks of notes and controllers
// under running status. The floor is a plain pass of Mf_getc over the bytes
// (one indirect call per byte); mfread with no callbacks and PMIDIFileInfo
// reading the file from the page cache are measured against it, then the
// pre-analysis and the songs built from the file.
#include "PMIDIFileInfo.h"
#include "Song.h"
#include "midifile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

void Put32(Bytes& out, uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<unsigned char>(v >> shift));
}

// Notes with a modulation sweep between them, all under one running status
// per kind.
Bytes Track(int channel, int events)
{
    Bytes body = {
        0x00, 0xFF, 0x03, 0x05, 'P', 'a', 'r', 't', static_cast<unsigned char>('A' + channel)};
    body.insert(body.end(), {0x00, static_cast<unsigned char>(0xC0 | channel), 5});
    for (int i = 0; i < events; ++i)
    {
        const auto pitch = static_cast<unsigned char>(36 + (i * 5 + channel) % 60);
        body.insert(body.end(), {0x00, static_cast<unsigned char>(0x90 | channel), pitch, 90});
        body.insert(body.end(), {0x10, static_cast<unsigned char>(0xB0 | channel), 1,
                                 static_cast<unsigned char>(i & 0x7F)});
        body.insert(body.end(), {0x10, 1, static_cast<unsigned char>((i + 1) & 0x7F)}); // running
        body.insert(body.end(), {0x40, static_cast<unsigned char>(0x90 | channel), pitch, 0});
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes chunk = {'M', 'T', 'r', 'k'};
    Put32(chunk, static_cast<uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

const Bytes& FileBytes()
{
    static Bytes file;
    if (file.empty())
    {
        file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 16, 0x01, 0xE0};
        for (int channel = 0; channel < 16; ++channel)
        {
            const Bytes t = Track(channel, 4400); // 15 bytes an event: about 1 MB in all
            file.insert(file.end(), t.begin(), t.end());
        }
    }
    return file;
}

// Written once into a folder of this process, removed at exit.
const std::string& FilePath()
{
    static std::string path;
    if (!path.empty())
        return path;
    static std::string folder = "/tmp/cantivo-midireadbench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    path = folder + "/1mb.mid";
    const Bytes& file = FileBytes();
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(file.data(), 1, file.size(), f) != file.size())
        std::abort();
    fclose(f);
    std::atexit(
        []
        {
            unlink(path.c_str());
            rmdir(folder.c_str());
        });
    return path;
}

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
        if (g_events != 16 * 4400 * 4)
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

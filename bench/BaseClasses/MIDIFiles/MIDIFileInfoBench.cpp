// PMIDIFileInfo on a format-1 file of 100,000 notes (four chunks of 25,000
// notes, running status, note-offs as note-ons of velocity 0, as most
// sequencers write them): reading the file, and its pre-analysis.
#include "PMIDIFileInfo.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Chunk lengths are big-endian in a MIDI file, so the highest byte goes first: 175013 is written
// as 00 02 AB A5.
void Put32(Bytes& out, uint32_t v)
{
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<unsigned char>(v >> shift));
}

Bytes Track(int channel, int notes)
{
    Bytes body = {0x00, 0xFF, 0x03, 0x04, 'L', 'i', 'n', 'e'};
    // The only status byte for notes in the chunk; every later event leaves it out. The 0x00
    // before it is already the first note's delta time, which is why the loop skips the 0x20 for
    // that note.
    body.insert(body.end(), {0x00, static_cast<unsigned char>(0x90 | channel)});
    bool first = true;
    for (int i = 0; i < notes; ++i)
    {
        const auto pitch = static_cast<unsigned char>(48 + (i * 7) % 36);
        if (!first)
            body.push_back(0x20); // 32 ticks after the last note-off
        first = false;
        // 0x81 0x40 is a variable-length delta: 1 * 128 + 64 = 192. The repeated pitch with
        // velocity 0 ends the note without a new status byte, which keeps the running status
        // intact.
        body.insert(body.end(), {pitch, 90, 0x81, 0x40, pitch, 0}); // 192 ticks long
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    Bytes chunk = {'M', 'T', 'r', 'k'};
    // The length counts the body alone, without the eight bytes of chunk header, so the body must
    // be complete by now.
    Put32(chunk, static_cast<uint32_t>(body.size()));
    chunk.insert(chunk.end(), body.begin(), body.end());
    return chunk;
}

// Written once into a folder of this process, removed at exit.
const std::string& FilePath()
{
    static std::string path;
    if (!path.empty())
        return path;
    // mkdtemp replaces the X's in place, so the string has to be writable and keeps the real
    // folder name for the cleanup.
    static std::string folder = "/tmp/cantivo-midibench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr)
        std::abort();
    path = folder + "/100k.mid";
    // Format 1, four chunks, and 0x01E0 = 480 ticks a quarter.
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 4, 0x01, 0xE0};
    for (int channel = 0; channel < 4; ++channel)
    {
        Bytes t = Track(channel, 25000);
        file.insert(file.end(), t.begin(), t.end());
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(file.data(), 1, file.size(), f) != file.size())
        std::abort();
    fclose(f);
    // atexit takes a plain function pointer, so the lambda captures nothing and reads the two
    // statics. The file goes first because rmdir removes only an empty folder.
    std::atexit(
        []
        {
            unlink(path.c_str());
            rmdir(folder.c_str());
        });
    return path;
}

void BM_MIDIFileInfoRead100k(benchmark::State& state)
{
    // Fetched before the loop, so creating the file is not timed.
    const std::string& path = FilePath();
    for (auto _ : state)
    {
        PMIDIFileInfo info(path.c_str());
        if (!info.IsValid() || info.TrackAt(3)->notes.CountItems() != 25000)
            state.SkipWithError("the file did not read");
        benchmark::DoNotOptimize(info.tracks.FirstItem());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_MIDIFileInfoRead100k)->Unit(benchmark::kMillisecond);

void BM_MIDIFileInfoPreAnalyze100k(benchmark::State& state)
{
    PMIDIFileInfo info(FilePath().c_str());
    for (auto _ : state)
    {
        // Cleared so that each pass starts from zero and not from the previous pass's result.
        info.end_time = 0;
        info.PreAnalyze();
        benchmark::DoNotOptimize(info.end_time);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_MIDIFileInfoPreAnalyze100k)->Unit(benchmark::kMillisecond);

} // namespace

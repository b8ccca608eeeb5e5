// The quick import with detection (mode 1) of a 64-bar, 4-track file:
// melody, bass, chords and drums at 480 ticks per quarter, with the factory
// chord and scale libraries. Goal: under 50 ms per import. The plain load is
// reported beside it, and the load of the reader benchmarks' 1 MB file from
// the page cache, which bench/tools/mido_load_1mb.py times mido on (goal: at
// least 100 times faster than mido).
//
// The two far-reaching files of the regression fixtures (a note at 0 and one
// 2^24 quarters on; a C major triad held 2^21 quarters) go through the three
// paths that detect chords on import: the quick import of a dropped file,
// the import panel's analysis and structured import, and a progression taken
// from the file. fresh_pages: pages first touched per run; peak_rss_mb: the
// process's peak resident size.
#include "../BaseClasses/MIDIFiles/SMF1MB.h"
#include "../FreshPages.h"
#include "ChordDB.h"
#include "ChordProgression.h"
#include "MIDIBatchConversion.h"
#include "MidiImportContext.h"
#include "ScaleDB.h"
#include "Song.h"
#include "SongFragment.h"
#include "midifile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

void Delta(Bytes& out, uint32_t ticks)
{
    unsigned char bytes[5];
    int n = 0;
    bytes[n++] = ticks & 0x7F;
    while ((ticks >>= 7) != 0)
        bytes[n++] = static_cast<unsigned char>(0x80 | (ticks & 0x7F));
    while (n > 0)
        out.push_back(bytes[--n]);
}

void Chunk(Bytes& out, const char* tag, const Bytes& body)
{
    out.insert(out.end(), tag, tag + 4);
    const auto n = static_cast<uint32_t>(body.size());
    for (int shift : {24, 16, 8, 0})
        out.push_back(static_cast<unsigned char>(n >> shift));
    out.insert(out.end(), body.begin(), body.end());
}

// Notes of `step` ticks, `count` per bar, for 64 bars; each chord of
// `voices` notes from the bar's triad (C, Am, F, G in turn).
Bytes Track(int channel, int step, int voices, int octave)
{
    static const int kRoots[4] = {0, 9, 5, 7};
    static const int kThirds[4] = {4, 3, 4, 4};
    Bytes out;
    const auto on = static_cast<unsigned char>(0x90 | channel);
    const auto off = static_cast<unsigned char>(0x80 | channel);
    for (int bar = 0; bar < 64; ++bar)
    {
        const int root = kRoots[bar % 4] + octave;
        const int notes[3] = {root, root + kThirds[bar % 4], root + 7};
        for (int t = 0; t < 1920; t += step)
        {
            for (int v = 0; v < voices; ++v)
            {
                Delta(out, 0);
                const int n = channel == 9 ? 36 + (t / step) % 3 : notes[(v + t / step) % 3];
                out.insert(out.end(), {on, static_cast<unsigned char>(n), 90});
            }
            for (int v = 0; v < voices; ++v)
            {
                Delta(out, v == 0 ? static_cast<uint32_t>(step) : 0);
                const int n = channel == 9 ? 36 + (t / step) % 3 : notes[(v + t / step) % 3];
                out.insert(out.end(), {off, static_cast<unsigned char>(n), 0});
            }
        }
    }
    out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
    return out;
}

std::string WriteFile()
{
    char folder[] = "/tmp/cantivo-midibench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return "";
    const std::string path = std::string(folder) + "/song.mid";
    Bytes file;
    Chunk(file, "MThd", {0, 1, 0, 4, 0x01, 0xE0});
    Chunk(file, "MTrk", Track(0, 240, 1, 72));
    Chunk(file, "MTrk", Track(1, 480, 1, 36));
    Chunk(file, "MTrk", Track(2, 960, 3, 60));
    Chunk(file, "MTrk", Track(9, 240, 1, 0));
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return "";
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    return path;
}

struct Libraries
{
    Libraries()
        : chords(CANTIVO_SOURCE_DIR "/App/Resources/DB"),
          scales(CANTIVO_SOURCE_DIR "/App/Resources/DB")
    {
        chord_database = &chords;
        scale_database = &scales;
    }
    ~Libraries()
    {
        chord_database = nullptr;
        scale_database = nullptr;
    }
    ChordDB chords;
    ScaleDB scales;
};

void BM_LoadMIDIFile64Bars(benchmark::State& state)
{
    const std::string path = WriteFile();
    for (auto _ : state)
    {
        MidiImportContext context(nullptr);
        PString warnings;
        benchmark::DoNotOptimize(context.LoadMIDIFile(path.c_str(), warnings));
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_LoadMIDIFile64Bars)->Unit(benchmark::kMillisecond);

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// 16 groups of 4,400 notes; the first read brings the file into the page
// cache. page_faults: fresh pages first touched per load (mostly the 3.4 MB
// of event records, which the allocator gives back when a context goes).
void BM_LoadMIDIFile1MB(benchmark::State& state)
{
    const std::string& path = smf1mb::FilePath();
    const long faults = MinorFaults();
    for (auto _ : state)
    {
        MidiImportContext context(nullptr);
        PString warnings;
        if (context.LoadMIDIFile(path.c_str(), warnings).Length() > 0 ||
            context.file_info.CountTracks() != 16 ||
            context.file_info.TrackAt(15)->notes.CountItems() != smf1mb::kSteps)
            state.SkipWithError("the file did not load whole");
    }
    state.counters["page_faults"] = benchmark::Counter(
        static_cast<double>(MinorFaults() - faults), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(smf1mb::FileBytes().size()));
}
BENCHMARK(BM_LoadMIDIFile1MB)->Unit(benchmark::kMillisecond);

void BM_ImportMIDIToSongMode1(benchmark::State& state)
{
    Libraries libraries;
    const std::string path = WriteFile();
    MidiImportContext context(nullptr);
    PString warnings;
    if (context.LoadMIDIFile(path.c_str(), warnings).Length() > 0)
    {
        state.SkipWithError("the file did not load");
        return;
    }
    for (auto _ : state)
    {
        std::unique_ptr<Song> song(context.ImportMIDIToSong(1));
        benchmark::DoNotOptimize(song.get());
    }
    state.counters["chords"] = context.chords.CountItems();
    std::remove(path.c_str());
}
BENCHMARK(BM_ImportMIDIToSongMode1)->Unit(benchmark::kMillisecond);

const char* const kFarFixtures[] = {"chord-detection-far-note.mid",
                                    "chord-detection-long-triad.mid"};

std::string FixturePath(const benchmark::State& state)
{
    return std::string(CANTIVO_SOURCE_DIR "/tests/BaseClasses/MIDIFiles/data/fuzz/") +
           kFarFixtures[state.range(0)];
}

// One import of a far fixture per iteration, with the fresh pages and the
// chords kept; step returns the chords, or -1 after it stopped the run.
template <class Step>
void RunFarFixture(benchmark::State& state, Step step)
{
    Libraries libraries;
    const std::string path = FixturePath(state);
    state.SetLabel(kFarFixtures[state.range(0)]);
    int chords = 0;
    const long faults = bench_pages::MinorFaults();
    for (auto _ : state)
    {
        chords = step(state, path);
        if (chords < 0)
            return;
    }
    bench_pages::Report(state, bench_pages::MinorFaults() - faults);
    state.counters["chords"] = chords;
    // The process's peak resident size: run one benchmark per process
    // (--benchmark_filter) for the peak of that import alone.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

bool LoadFixture(benchmark::State& state, MidiImportContext& context, const std::string& path)
{
    PString warnings;
    if (context.LoadMIDIFile(path.c_str(), warnings).Length() == 0)
        return true;
    state.SkipWithError("the file did not load");
    return false;
}

// What a drop of the file builds (MIDIDragState): load, then the quick
// import with detection.
void BM_FarFixtureQuickImport(benchmark::State& state)
{
    RunFarFixture(state, [](benchmark::State& s, const std::string& path) {
        MidiImportContext context(nullptr);
        if (!LoadFixture(s, context, path))
            return -1;
        std::unique_ptr<Song> song(context.ImportMIDIToSong(1));
        benchmark::DoNotOptimize(song.get());
        return context.chords.CountItems();
    });
}
BENCHMARK(BM_FarFixtureQuickImport)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The import panel: load, the analysis it shows, then the structured import.
// sections: the song's structure nodes, of section_bytes each (their inline
// size), which make most of the peak.
void BM_FarFixtureImportPanel(benchmark::State& state)
{
    int sections = 0;
    RunFarFixture(state, [&sections](benchmark::State& s, const std::string& path) {
        MidiImportContext context(nullptr);
        if (!LoadFixture(s, context, path))
            return -1;
        context.RunScaleAndChordDetection();
        const int chords = context.chords.CountItems();
        Song* song = nullptr;
        context.ImportMIDI(false, &song);
        benchmark::DoNotOptimize(song);
        sections = 0;
        if (song != nullptr && song->TopFragment() != nullptr)
            song->TopFragment()->ForEach([&sections](SongFragment*) { ++sections; });
        delete song;
        return chords;
    });
    state.counters["sections"] = sections;
    state.counters["section_bytes"] = static_cast<double>(sizeof(SongFragment));
}
BENCHMARK(BM_FarFixtureImportPanel)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A progression taken from the file (CreateSong, then the song's chords).
void BM_FarFixtureProgression(benchmark::State& state)
{
    RunFarFixture(state, [](benchmark::State& s, const std::string& path) {
        ChordProgression progression;
        if (ConvertMIDIFileToProgression(path.c_str(), 1, 1, &progression) != 1)
        {
            s.SkipWithError("no progression");
            return -1;
        }
        return static_cast<int>(progression.CountChords());
    });
}
BENCHMARK(BM_FarFixtureProgression)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

} // namespace

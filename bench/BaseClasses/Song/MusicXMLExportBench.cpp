// The MusicXML tablature document of a 10,000-note track against a plain
// buffered write of the same bytes. The track is rendered and fingered once
// before timing; each document then renders nothing (the track is clean).
// The warm loops reuse memory the previous iteration freed; the "Once"
// cases time one export (or one write) in a child forked for it, so that
// every page it touches is counted as the first export of a session meets
// it (fresh_pages: minor page faults of that one export).
#include "MusicXMLExport.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "../../FreshPages.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

constexpr int kNotes = 10000;

struct TabSong
{
    TabSong()
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        root->signature = Signature(4, 4);
        auto* part = new SongFragment();
        root->AddChild(part);
        auto* line = new SongFragment();
        part->AddChild(line);
        // Eighth notes with a held chord note every bar: 2,500 bars.
        const int length = kNotes / 4 * 1024;
        auto* chord = new SongFragment();
        chord->length = length;
        chord->chord.SetTo("Major", 0, 4, 7);
        line->AddChild(chord);
        song.MakeStructureDirty();
        song.Consolidate();
        track = new Track(kTrackGuitar, 1, nullptr, &song, false);
        song.AddTrack(track);
        auto* phrase = new PhraseInstance(nullptr);
        phrase->length = length;
        phrase->def.length = length;
        const short melody[] = {64, 67, 69, 71, 72, 71, 69, 67};
        for (int i = 0; i < kNotes; i++)
        {
            if (i % 4 == 0)
                phrase->def.noteList.AddEvent(PhraseNoteEvent(i / 4 * 1024, 1024, 45, 90));
            else
                phrase->def.noteList.AddEvent(PhraseNoteEvent(i * 256, 128, melody[i % 8], 100));
        }
        track->AddPhrase(phrase, 0);
        track->RenderPhrases();
    }

    Song song;
    Track* track = nullptr;
};

TabSong& Shared()
{
    static TabSong* tab = new TabSong();
    return *tab;
}

void BM_TabDocument(benchmark::State& state)
{
    TabSong& tab = Shared();
    size_t bytes = 0;
    for (auto _ : state)
    {
        const PString document = ConvertGuitarTrackToMusicXML(tab.track);
        bytes = static_cast<size_t>(document.Length());
        benchmark::DoNotOptimize(document.String());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TabDocument)->Unit(benchmark::kMillisecond);

// The same bytes through stdio into a file, as a floor for the export.
void BM_PlainBufferedWrite(benchmark::State& state)
{
    const std::string document = ConvertGuitarTrackToMusicXML(Shared().track).String();
    char path[] = "/tmp/cantivo-musicxml-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    for (auto _ : state)
    {
        FILE* file = std::fopen(path, "wb");
        if (file == nullptr)
        {
            state.SkipWithError("cannot write a temporary file");
            break;
        }
        std::fwrite(document.data(), 1, document.size(), file);
        std::fclose(file);
    }
    unlink(path);
}
BENCHMARK(BM_PlainBufferedWrite)->Unit(benchmark::kMillisecond);

struct OnceCost
{
    int64_t nanoseconds = 0;
    int64_t faults = 0;
    int64_t ok = 0;
};

int64_t Nanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs work once in a forked child and returns its time and fresh pages.
template <typename Work>
OnceCost RunOnceInChild(Work work)
{
    OnceCost cost;
    int fds[2];
    if (pipe(fds) != 0)
        return cost;
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        OnceCost mine;
        const int64_t faults = bench_pages::MinorFaults();
        const int64_t start = Nanoseconds();
        mine.ok = work() ? 1 : 0;
        mine.nanoseconds = Nanoseconds() - start;
        mine.faults = bench_pages::MinorFaults() - faults;
        const bool sent = write(fds[1], &mine, sizeof(mine)) == static_cast<ssize_t>(sizeof(mine));
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    if (pid > 0 && read(fds[0], &cost, sizeof(cost)) != static_cast<ssize_t>(sizeof(cost)))
        cost = OnceCost();
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    return cost;
}

template <typename Work>
void TimeOnce(benchmark::State& state, Work work)
{
    double faults = 0.0, runs = 0.0;
    for (auto _ : state)
    {
        const OnceCost cost = RunOnceInChild(work);
        if (cost.ok == 0)
        {
            state.SkipWithError("the child did not finish its work");
            return;
        }
        state.SetIterationTime(static_cast<double>(cost.nanoseconds) * 1e-9);
        faults += static_cast<double>(cost.faults);
        runs += 1.0;
    }
    if (runs > 0.0)
        state.counters["fresh_pages"] = faults / runs;
}

std::string BenchFile()
{
    char path[] = "/tmp/cantivo-musicxml-bench-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    return path;
}

// One document as text, the first in its process.
void BM_TabDocumentOnce(benchmark::State& state)
{
    Track* track = Shared().track;
    TimeOnce(state, [track] { return ConvertGuitarTrackToMusicXML(track).Length() > 0; });
}
BENCHMARK(BM_TabDocumentOnce)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// One export to a file (written, flushed and moved into place), the first
// in its process.
void BM_TabExportOnce(benchmark::State& state)
{
    TabSong& tab = Shared();
    const std::string path = BenchFile();
    TimeOnce(state, [&tab, &path] { return tab.song.ExportGuitarTabAsMusicXML(path.c_str(), tab.track) == 0; });
    unlink(path.c_str());
}
BENCHMARK(BM_TabExportOnce)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The floor for one export: the same bytes (made before the child starts)
// through stdio into a file, then fsync, once in a fresh child.
void BM_PlainWriteFsyncOnce(benchmark::State& state)
{
    const std::string document = ConvertGuitarTrackToMusicXML(Shared().track).String();
    const std::string path = BenchFile();
    TimeOnce(state,
             [&document, &path]
             {
                 FILE* file = std::fopen(path.c_str(), "wb");
                 if (file == nullptr)
                     return false;
                 const bool written = std::fwrite(document.data(), 1, document.size(), file) == document.size();
                 const bool flushed = std::fflush(file) == 0 && fsync(fileno(file)) == 0;
                 return std::fclose(file) == 0 && written && flushed;
             });
    unlink(path.c_str());
}
BENCHMARK(BM_PlainWriteFsyncOnce)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

} // namespace

// Learning the Markov model from a file of 100,000 notes: a melody of
// eighths where every fourth note is a rolled three-note chord and every
// eighth is led by a grace note, so that a third of the notes fold into
// groups. Learning reads the file through the file analysis and must stay
// within twice the time of that read alone (the second case).
#include "MarkovState.h"
#include "PMIDIFileInfo.h"

#include "../../../tests/BaseClasses/MIDIFiles/SMFBytes.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kNotes = 100000;

void Delta(std::vector<unsigned char>& out, uint32_t ticks)
{
    smf_test::AppendDelta(out, ticks);
}

std::vector<unsigned char> ChordalFile()
{
    std::vector<unsigned char> track;
    const int scale[7] = {0, 2, 4, 5, 7, 9, 11};
    int written = 0;
    for (int k = 0; written < kNotes; k++)
    {
        const int pitch = 60 + scale[k % 7] + 12 * ((k / 7) % 2);
        std::vector<int> notes;
        if (k % 8 == 7)
            notes = {pitch + 2}; // grace note, 8 ticks before
        if (k % 4 == 3)
            notes.insert(notes.end(), {pitch - 7, pitch - 3, pitch});
        else
            notes.push_back(pitch);
        // Note-ons 4 ticks apart (a rolled chord), then the note-offs.
        uint32_t used = 0;
        for (size_t i = 0; i < notes.size() && written < kNotes; i++, written++)
        {
            const uint32_t step = i == 0 ? 0 : 4;
            Delta(track, step);
            used += step;
            track.insert(track.end(), {0x90, static_cast<unsigned char>(notes[i]), 90});
        }
        for (size_t i = 0; i < notes.size(); i++)
        {
            Delta(track, i == 0 ? 200 - used : 0);
            track.insert(track.end(), {0x80, static_cast<unsigned char>(notes[i]), 0});
        }
        Delta(track, 40);
        track.insert(track.end(), {0xFF, 0x01, 0x00}); // an empty text closes the gap
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    std::vector<unsigned char> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
    const auto n = static_cast<uint32_t>(track.size());
    file.insert(file.end(), {'M', 'T', 'r', 'k', static_cast<unsigned char>(n >> 24),
                             static_cast<unsigned char>(n >> 16),
                             static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// The file, written once into the temporary folder and removed at exit.
const std::string& FilePath()
{
    static const std::string path = []
    {
        std::error_code ec;
        const std::string p = (std::filesystem::temp_directory_path(ec) /
                               ("cantivo-markov-bench-" + std::to_string(getpid()) + ".mid"))
                                  .string();
        const std::vector<unsigned char> bytes = ChordalFile();
        if (FILE* f = std::fopen(p.c_str(), "wb"))
        {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        static const std::string removeAtExit = p;
        std::atexit([] { std::remove(removeAtExit.c_str()); });
        return p;
    }();
    return path;
}

void BM_MarkovLearn100k(benchmark::State& state)
{
    const std::string& path = FilePath();
    int learnt = 0;
    for (auto _ : state)
    {
        MarkovState model;
        model.scale_option = 1;
        model.SetTo(path.c_str(), 1);
        learnt = model.notes.CountItems();
        benchmark::DoNotOptimize(model.notes.Items());
    }
    state.counters["learnt"] = learnt;
}
BENCHMARK(BM_MarkovLearn100k)->Unit(benchmark::kMillisecond);

// The file analysis alone, as learning uses it: read and pre-analyse.
void BM_MarkovLearn100kFileReadOnly(benchmark::State& state)
{
    const std::string& path = FilePath();
    for (auto _ : state)
    {
        PMIDIFileInfo info(path.c_str());
        info.PreAnalyze();
        benchmark::DoNotOptimize(info.end_time);
    }
}
BENCHMARK(BM_MarkovLearn100kFileReadOnly)->Unit(benchmark::kMillisecond);

} // namespace

// RenderAllRenderersMIDI per host block, the whole MIDI pass of one block:
// a prepared 16-track song (each track 32 bars of sixteenths and one volume
// curve) at player 0 following the host, and a looping preview player on a
// second song. The host plays through and jumps back at the song's end.
//
// Counters per block: mean_us, p99_us and worst_us (wall clock), the same as
// a share of the block's duration (mean_pct, p99_pct, worst_pct; goal: mean
// under 1 % at 128 frames and 48 kHz), worst_cpu_us (the thread's CPU time
// of the worst block, which leaves out preemption on a loaded machine),
// worst_block (its index: a structural cause repeats at the same place), and
// allocs_per_block (operator new and malloc on any thread, counted by
// ChordBench.cpp's replacements; should read 0).
#include "PlaybackSongs.h"
#include "AudioEngine.h"
#include "InstrumentDB.h"
#include "MIDICCCurveList.h"
#include "PhraseInstance.h"
#include "RTSequencer.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "SongFragment.h"
#include "TAMIDIEventList.h"
#include "Track.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

extern std::atomic<long long> chord_bench_allocations;

namespace
{
double ThreadCPUMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void PrepareSixteenths(Song& song, int tracks, int bars, int rate)
{
    cantivo_test::BuildSixteenthsSong(song, tracks, bars, 120.0f);
    for (int t = 0; t < song.CountTracks(); ++t)
    {
        song.TrackAt(t)->eventLists[0].Reserve(1024);
        song.TrackAt(t)->eventLists[1].Reserve(1024);
    }
    song.RenderPhrases();
    song.CalculateTempoMapSamples(nullptr, rate);
}

void BM_RenderAllRenderersMIDI(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    const int rate = static_cast<int>(state.range(1));
    const bool oldMode = vst_mode.load();
    vst_mode = true;
    {
        Song song;
        PrepareSixteenths(song, 16, 32, rate);
        Song previewSong;
        PrepareSixteenths(previewSong, 2, 1, rate);
        RTAudioEngine engine;
        engine.sampleRate = rate;
        auto handler = std::make_unique<RTSongRendererHandler>();
        handler->Sequencer()->SetVSTMode(true);
        handler->SetAudioEngine(&engine);
        handler->AddSongRenderer(new RTSongRenderer(&song, false, false, false), &song);
        auto* preview = new RTSongRenderer(&previewSong, false, false, false);
        handler->AddSongRenderer(preview, &previewSong);
        preview->Start(0, 0, 1024, true);

        std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
        std::vector<double> durations;
        durations.reserve(1 << 21);
        const int64_t end = song.SampleAt(32 * 1024);
        int64_t position = 0;
        long long events_sent = 0;
        double worstCPU = 0.0;
        long long block = 0;
        long long worstBlock = 0;
        const long long allocationsBefore = chord_bench_allocations.load();
        for (auto _ : state)
        {
            int count = 0;
            const double cpuStart = ThreadCPUMicroseconds();
            const auto start = std::chrono::steady_clock::now();
            handler->RenderAllRenderersMIDI(true, position, 0, frames, &count, events.data());
            const auto stop = std::chrono::steady_clock::now();
            const double cpu = ThreadCPUMicroseconds() - cpuStart;
            if (cpu > worstCPU)
            {
                worstCPU = cpu;
                worstBlock = block;
            }
            ++block;
            if (durations.size() < durations.capacity())
                durations.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
            events_sent += count;
            position += frames;
            if (position >= end)
                position = 0;
        }
        const long long allocations = chord_bench_allocations.load() - allocationsBefore;
        std::sort(durations.begin(), durations.end());
        double sum = 0.0;
        for (double d : durations)
            sum += d;
        const double n = static_cast<double>(durations.size());
        const double blockUs = 1e6 * frames / rate;
        const double mean = n > 0 ? sum / n : 0.0;
        const double p99 =
            n > 0 ? durations[std::min(durations.size() - 1, static_cast<size_t>(n * 0.99))] : 0.0;
        const double worst = n > 0 ? durations.back() : 0.0;
        state.counters["mean_us"] = mean;
        state.counters["p99_us"] = p99;
        state.counters["worst_us"] = worst;
        state.counters["mean_pct"] = 100.0 * mean / blockUs;
        state.counters["p99_pct"] = 100.0 * p99 / blockUs;
        state.counters["worst_pct"] = 100.0 * worst / blockUs;
        state.counters["worst_cpu_us"] = worstCPU;
        state.counters["worst_block"] = static_cast<double>(worstBlock);
        state.counters["allocs_per_block"] =
            static_cast<double>(allocations) / static_cast<double>(state.iterations());
        state.counters["events_per_block"] =
            static_cast<double>(events_sent) / static_cast<double>(state.iterations());
        handler.reset(); // players before the songs they play
    }
    vst_mode = oldMode;
}
BENCHMARK(BM_RenderAllRenderersMIDI)
    ->ArgNames({"frames", "rate"})
    ->Args({128, 48000})
    ->ArgsProduct({{32, 64, 128, 256, 512, 1024, 2048}, {44100, 96000}});
} // namespace

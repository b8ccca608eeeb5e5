// RenderAllRenderersAudio per host block of 128 frames at 48 kHz: one
// looping player over a song with 8 audio-clip tracks (each a 10 s stereo
// clip, every other one under an "Audio Gain" envelope), the roster's
// silent output, master gain 0.8.
//
// Counters per block: mean_pct and p99_pct (wall clock as a share of the
// 2.67 ms block; goal: under 2 %), mean_us, p99_us and allocs_per_block
// (operator new and malloc on any thread, counted by ChordBench.cpp's
// replacements; should read 0).
#include "../../../tests/BaseClasses/Phrases/TrackRenderSupport.h"
#include "AudioEngine.h"
#include "ExpressionControllers.h"
#include "InstrumentDB.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "Track.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

extern std::atomic<long long> chord_bench_allocations;

namespace
{
void BM_RenderAllRenderersAudio(benchmark::State& state)
{
    const int frames = static_cast<int>(state.range(0));
    constexpr int kRate = 48000;
    constexpr int kTracks = 8;
    const bool oldMode = vst_mode.load();
    vst_mode = true;
    {
        track_render_test::RenderSong s(8, 1); // 8192 ticks, 16 s
        RTAudioEngine engine;
        engine.SetMasterGain(0.8f);
        std::vector<float> clip(static_cast<size_t>(10 * kRate) * 2);
        for (size_t i = 0; i < clip.size(); ++i)
            clip[i] = static_cast<float>(i % 211) / 211.0f - 0.5f;
        for (int t = 0; t < kTracks; ++t)
        {
            Track* track = s.AddTrack(kTrackAudio);
            auto* phrase = new PhraseInstance(nullptr);
            phrase->def.CacheAudioFromExternalBuffer(clip.data(), 10 * kRate, 120.0f);
            phrase->SetLength(phrase->def.length);
            track->AddPhrase(phrase, t * 256);
            if (t % 2 == 1)
            {
                PhraseController* gain = CreateAudioVolumeController();
                gain->rows.ItemAt(0).EnableEnvelope(true);
                gain->AddControlPoint(0, 0, 0.5f);
                gain->AddControlPoint(0, 4096, 1.5f);
                track->AddVariation(gain, 0);
            }
        }
        auto handler = std::make_unique<RTSongRendererHandler>();
        handler->SetAudioEngine(&engine);
        auto* player = new RTSongRenderer(&s.song, false, false, false);
        handler->AddSongRenderer(player, &s);
        player->Start(0, 0, 6144, true); // loops every 12 s

        std::vector<float> left(static_cast<size_t>(frames));
        std::vector<float> right(static_cast<size_t>(frames));
        std::vector<double> durations;
        durations.reserve(1 << 21);
        int64_t position = 0;
        const long long allocationsBefore = chord_bench_allocations.load();
        for (auto _ : state)
        {
            const auto start = std::chrono::steady_clock::now();
            handler->RenderAllRenderersAudio(true, position, 0, frames, left.data(), right.data());
            const auto stop = std::chrono::steady_clock::now();
            if (durations.size() < durations.capacity())
                durations.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
            position += frames;
        }
        const long long allocations = chord_bench_allocations.load() - allocationsBefore;
        std::sort(durations.begin(), durations.end());
        double sum = 0.0;
        for (double d : durations)
            sum += d;
        const double n = static_cast<double>(durations.size());
        const double blockUs = 1e6 * frames / kRate;
        const double mean = n > 0 ? sum / n : 0.0;
        const double p99 =
            n > 0 ? durations[std::min(durations.size() - 1, static_cast<size_t>(n * 0.99))] : 0.0;
        state.counters["mean_us"] = mean;
        state.counters["p99_us"] = p99;
        state.counters["mean_pct"] = 100.0 * mean / blockUs;
        state.counters["p99_pct"] = 100.0 * p99 / blockUs;
        state.counters["allocs_per_block"] =
            static_cast<double>(allocations) / static_cast<double>(state.iterations());
        handler.reset(); // the player before the song it plays
    }
    vst_mode = oldMode;
}
BENCHMARK(BM_RenderAllRenderersAudio)->ArgName("frames")->Arg(128)->Arg(512);
} // namespace

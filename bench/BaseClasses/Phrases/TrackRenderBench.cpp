// Rendering tracks for host blocks: 16 tracks of 64 one-bar phrases, each
// phrase 16 notes and 2 controller curves, at 48 kHz, 128 frames and
// 120 bpm, so one block is 2.67 ms and 1.37 ticks long.
//
// Bounds (read them off one run):
// - BM_CleanBlock: RenderMIDI of all 16 clean tracks for one block, as the
//   song does on the audio thread; p50, p99 and max (counters, in
//   microseconds and in percent of the block) stay under 5 % of the block.
//   It allocates nothing (CurveRenderAllocationTests proves that part).
// - BM_FirstDirtyBlock_OneTrack / _AllTracks: the first block after one
//   track, or every track, became dirty over the whole song: the phrases are
//   rendered again inside that block. Reported apart; control-side cost
//   that the song would rather prepare off the audio thread.
#include "../../../tests/BaseClasses/Phrases/TrackRenderSupport.h"
#include "MIDICCCurveList.h"
#include "TAMIDIEventList.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace
{
using track_render_test::RenderSong;

constexpr int kTracks = 16;
constexpr int kPhrases = 64;
constexpr int kNotes = 16;
constexpr double kSampleRate = 48000.0;
constexpr int kFrames = 128;
constexpr double kTicksPerSecond = 120.0 / 60.0 * 256.0;
constexpr double kBlockMicros = kFrames / kSampleRate * 1e6;

std::unique_ptr<RenderSong> MakeSong()
{
    // Two lines of 32 bars: 65536 ticks.
    auto s = std::make_unique<RenderSong>(32, 2);
    for (int t = 0; t < kTracks; ++t)
    {
        Track* track = s->AddTrack();
        for (int p = 0; p < kPhrases; ++p)
        {
            PhraseInstance* phrase = RenderSong::AddPlainPhrase(track, p * 1024, 1024);
            for (int n = 0; n < kNotes; ++n)
                phrase->def.noteList.AddEvent(
                    PhraseNoteEvent(n * 64, 48, static_cast<short>(48 + (n + t) % 24), 100));
            phrase->def.ccCurves = new MIDICCCurveList();
            for (midicc cc : {midicc(1), midicc(11)})
            {
                MIDICCCurve* curve = phrase->def.ccCurves->AddCC(cc, 1, false, -1);
                curve->AddPoint(0, 0.1f, 1.0f, kCurveExponential, false);
                curve->AddPoint(1000, 0.9f, 1.0f, kCurveExponential, false);
            }
        }
        track->eventLists[0].Reserve(4096);
        track->eventLists[1].Reserve(4096);
        RenderSong::Settle(track);
        track->RenderMIDI(0, 65536, &track->eventLists[0], true); // fills the curve caches
    }
    return s;
}

// Tick range of block b.
void BlockRange(long long block, int& from, int& to)
{
    const double ticksPerSample = kTicksPerSecond / kSampleRate;
    const long long start = block * kFrames;
    from = static_cast<int>(static_cast<double>(start) * ticksPerSample);
    to = static_cast<int>(static_cast<double>(start + kFrames) * ticksPerSample);
    from %= 65536;
    to = from + std::max(1, to - static_cast<int>(static_cast<double>(start) * ticksPerSample));
}

void RenderBlock(RenderSong& s, long long block)
{
    int from = 0;
    int to = 0;
    BlockRange(block, from, to);
    for (int t = 0; t < s.song.CountTracks(); ++t)
    {
        Track* track = s.song.TrackAt(t);
        track->RenderMIDI(from, to, &track->eventLists[block & 1], true);
    }
}

void Report(benchmark::State& state, std::vector<double>& micros)
{
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q)
    { return micros[std::min(micros.size() - 1, static_cast<size_t>(q * micros.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
    state.counters["p99_pct_block"] = at(0.99) / kBlockMicros * 100.0;
    state.counters["max_pct_block"] = micros.back() / kBlockMicros * 100.0;
}

void BM_CleanBlock(benchmark::State& state)
{
    auto s = MakeSong();
    std::vector<double> micros;
    micros.reserve(1 << 20);
    long long block = 0;
    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        RenderBlock(*s, block++);
        const auto end = std::chrono::steady_clock::now();
        if (micros.size() < micros.capacity())
            micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    }
    Report(state, micros);
}
BENCHMARK(BM_CleanBlock)->Iterations(200000);

void FirstDirtyBlock(benchmark::State& state, int dirtyTracks)
{
    auto s = MakeSong();
    std::vector<double> micros;
    long long block = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int t = 0; t < dirtyTracks; ++t)
            s->song.TrackAt(t)->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        RenderBlock(*s, block++);
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    }
    Report(state, micros);
}

void BM_FirstDirtyBlock_OneTrack(benchmark::State& state)
{
    FirstDirtyBlock(state, 1);
}
BENCHMARK(BM_FirstDirtyBlock_OneTrack)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstDirtyBlock_AllTracks(benchmark::State& state)
{
    FirstDirtyBlock(state, kTracks);
}
BENCHMARK(BM_FirstDirtyBlock_AllTracks)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

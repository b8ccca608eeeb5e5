// Automatic transposition of a run of phrases towards the line between the
// highest notes of its ends. Every amount tried renders the whole song, so a
// phrase costs up to 49 song renders; the cost grows with the song.
//
// The song: 16 bars of C major, 8 tracks of 16 one-bar phrases of 16 notes.
// The transposed track's inner phrases sit at 60 and aim at 61 .. 74, so the
// k-th inner phrase tries k amounts (BM_AutoTranspose_Line); in
// BM_AutoTranspose_GivesUp they are empty and try all 48 amounts.
//
// Read off one run (reported, no bound): ms per call, and renders_per_call /
// us_per_render (counters) for the cost of one song render in that song.
// Control side only: the editor calls it, never the audio thread.
#include "../../../tests/BaseClasses/Song/SongCoreFixtures.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
constexpr int kTracks = 8;
constexpr int kPhrases = 16;
constexpr int kNotes = 16;

struct TransposeSong
{
    explicit TransposeSong(bool emptyInner)
    {
        songcore_test::BuildLine(song, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024,
                                        1024, 1024, 1024, 1024, 1024, 1024});
        for (int t = 0; t < kTracks; ++t)
        {
            Track* track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
            for (int p = 0; p < kPhrases; ++p)
            {
                const bool inner = t == 0 && p > 0 && p < kPhrases - 1;
                PhraseInstance* phrase = songcore_test::AddPhrase(track, p * 1024, {});
                if (inner && emptyInner)
                    continue;
                // The transposed track ends at 60 and 75; everything else tops at 60.
                const short top = t == 0 && p == kPhrases - 1 ? 75 : 60;
                for (int n = 0; n < kNotes; ++n)
                {
                    const short pitch = n == 0 ? top : static_cast<short>(40 + (n * 7 + t) % 19);
                    phrase->def.noteList.AddEvent(PhraseNoteEvent(n * 64, 48, pitch, 100));
                }
            }
        }
        song.RenderPhrases();
        transposed = song.TrackAt(0);
    }

    Song song;
    Track* transposed = nullptr;
};

void Run(benchmark::State& state, bool emptyInner, double rendersPerCall)
{
    auto s = std::make_unique<TransposeSong>(emptyInner);
    double micros = 0.0;
    for (auto _ : state)
    {
        const auto begin = std::chrono::steady_clock::now();
        s->transposed->AutoTranspose(0, kPhrases - 1, kTransposeSorted);
        micros +=
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
                .count();
    }
    state.counters["renders_per_call"] = rendersPerCall;
    if (state.iterations() > 0)
        state.counters["us_per_render"] =
            micros / (rendersPerCall * static_cast<double>(state.iterations()));
}

// One render at the start; per inner phrase k (1 .. 14): one render at 0 and
// k amounts tried.
void BM_AutoTranspose_Line(benchmark::State& state)
{
    double renders = 1;
    for (int k = 1; k < kPhrases - 1; ++k)
        renders += 1 + k;
    Run(state, false, renders);
}
BENCHMARK(BM_AutoTranspose_Line)->Unit(benchmark::kMillisecond);

// Nothing to reach: 1 + 14 x 49 renders.
void BM_AutoTranspose_GivesUp(benchmark::State& state)
{
    Run(state, true, 1 + (kPhrases - 2) * 49.0);
}
BENCHMARK(BM_AutoTranspose_GivesUp)->Unit(benchmark::kMillisecond);
} // namespace

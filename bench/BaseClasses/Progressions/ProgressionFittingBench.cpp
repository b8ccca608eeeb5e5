// SetProgressionInLine of 16 chords on a 64-beat 4/4 line, per call: the
// beats are distributed (spreading with 4, extra beats by harmony) and the
// line's 16 chord fragments are rebuilt. Runs once per playback start of the
// Melody Editor, so it has to stay far below a 16 ms frame.
#include "ChordProgression.h"
#include "ProgressionFitting.h"
#include "SongFragment.h"

#include <benchmark/benchmark.h>

namespace
{

void BM_SetProgressionInLine16On64(benchmark::State& state)
{
    SongFragment root;
    root.signature = Signature(4, 4);
    auto* part = new SongFragment();
    root.AddChild(part);
    auto* line = new SongFragment();
    line->length = 64 * 256;
    part->AddChild(line);

    ChordProgression progression;
    for (int i = 0; i < 16; i++)
    {
        BasicChord chord;
        chord.SetTo(static_cast<short>((i * 7) % 12), (i % 3) == 1);
        progression.AddChord(&chord, -1);
    }
    for (auto _ : state)
    {
        SetProgressionInLine(&progression, line, 0, 1, 8, true);
        benchmark::DoNotOptimize(line->CountChildren());
    }
}
BENCHMARK(BM_SetProgressionInLine16On64)->Unit(benchmark::kMicrosecond);

} // namespace

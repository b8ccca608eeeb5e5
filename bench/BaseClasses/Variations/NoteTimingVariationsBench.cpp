// Staccato-Legato, Swing and Strumming on a 1,000-note phrase and the two
// track-capable ones on a range of 256 phrases x 16 notes; each run far
// below a 16 ms frame.
#include "NoteTimingVariations.h"
#include "TimingEchoBenchKit.h"

#include <memory>

using namespace timing_echo_bench;

namespace
{
// The create function returns a raw pointer, and the unique_ptr takes over deleting it, as in the
// two helpers below.
std::unique_ptr<PhraseController> Legato()
{
    std::unique_ptr<PhraseController> c(CreateStaccatoLegatoPortamentoController());
    c->SetValue(0, 100.0f);
    return c;
}

std::unique_ptr<PhraseController> Swing()
{
    std::unique_ptr<PhraseController> c(CreateSwingController());
    c->SetValue(0, 2.0f);
    c->SetValue(1, 60.0f);
    return c;
}

// Sets values 0, 1, 2 and 4; value 3 keeps what the create function gave it.
std::unique_ptr<PhraseController> Strum()
{
    std::unique_ptr<PhraseController> c(CreateStrummingController());
    c->SetValue(0, 4.0f);
    c->SetValue(1, 30.0f);
    c->SetValue(2, -5.0f);
    c->SetValue(4, 70.0f);
    return c;
}

void BM_StaccatoLegatoPhrase(benchmark::State& state)
{
    // The temporary unique_ptr lives until the end of the full expression, so the raw pointer
    // stays valid for the whole timed run.
    RunOnPhrase(state, Legato().get(), 1);
}
BENCHMARK(BM_StaccatoLegatoPhrase)->Unit(benchmark::kMicrosecond);

void BM_StaccatoLegatoRange(benchmark::State& state)
{
    RunOnRange(state, Legato().get(), 1);
}
BENCHMARK(BM_StaccatoLegatoRange)->Unit(benchmark::kMicrosecond);

void BM_SwingPhrase(benchmark::State& state)
{
    RunOnPhrase(state, Swing().get(), 1);
}
BENCHMARK(BM_SwingPhrase)->Unit(benchmark::kMicrosecond);

void BM_SwingRange(benchmark::State& state)
{
    RunOnRange(state, Swing().get(), 1);
}
BENCHMARK(BM_SwingRange)->Unit(benchmark::kMicrosecond);

// 250 four-note chords.
void BM_StrummingPhrase(benchmark::State& state)
{
    // A chord size of 4 puts notes 0 to 3 on tick 0 and notes 4 to 7 on 4 * kStep, each ending 16
    // ticks before the next chord.
    RunOnPhrase(state, Strum().get(), 4);
}
BENCHMARK(BM_StrummingPhrase)->Unit(benchmark::kMicrosecond);
} // namespace

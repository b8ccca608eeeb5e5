// MIDI Echo with its defaults (1/8, four repetitions) and at sixteen
// repetitions on a 1,000-note phrase, at sixteen also on 4,000 notes (the
// time should grow about four-fold, not with the square), and with its
// defaults on a range of 256 phrases x 16 notes; each run far below a 16 ms
// frame.
#include "MIDIEcho.h"
#include "TimingEchoBenchKit.h"

#include <memory>

using namespace timing_echo_bench;

namespace
{
std::unique_ptr<PhraseController> Echo(float reps)
{
    auto c = std::make_unique<PhraseController>();
    InitMIDIEcho(c.get());
    c->SetValue(2, reps);
    c->SetValue(4, 30.0f);
    return c;
}

// Arguments: repetitions, notes.
void BM_MIDIEchoPhrase(benchmark::State& state)
{
    RunOnPhrase(state, Echo(static_cast<float>(state.range(0))).get(), 1,
                static_cast<int>(state.range(1)));
}
BENCHMARK(BM_MIDIEchoPhrase)
    ->Args({4, 1000})
    ->Args({16, 1000})
    ->Args({16, 4000})
    ->Unit(benchmark::kMicrosecond);

void BM_MIDIEchoRange(benchmark::State& state)
{
    RunOnRange(state, Echo(4.0f).get(), 1);
}
BENCHMARK(BM_MIDIEchoRange)->Unit(benchmark::kMicrosecond);
} // namespace

// "Velocity Generator" on a 1,000-note phrase and on a track range of 256
// phrases of 16 notes, and its one-time curve redraw over 2,048 bars; each
// should stay far below a 16 ms editor frame.
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "VelocityGenerator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

std::unique_ptr<PhraseInstance> Phrase(int notes, int position)
{
    auto inst = std::make_unique<PhraseInstance>(nullptr);
    inst->SetPosition(position);
    inst->length = notes * 64;
    inst->renderedNotes.MakeEmpty(notes * 64);
    for (int i = 0; i < notes; i++)
        inst->renderedNotes.AddEvent(PhraseNoteEvent(i * 64, 64, 60, -2));
    return inst;
}

void BM_VelocityGeneratorOnPhrase(benchmark::State& state)
{
    PhraseController c;
    InitVelocityGenerator(&c);
    auto inst = Phrase(1000, 0);
    for (auto _ : state)
    {
        c.work(&c, inst.get(), nullptr);
        benchmark::DoNotOptimize(inst->renderedNotes.events.Items());
    }
}
BENCHMARK(BM_VelocityGeneratorOnPhrase)->Unit(benchmark::kMicrosecond);

void BM_VelocityGeneratorOnTrackRange(benchmark::State& state)
{
    PhraseController c;
    InitVelocityGenerator(&c);
    c.flags |= PCF_TRACK_CALL;
    std::vector<std::unique_ptr<PhraseInstance>> owned;
    TList<PhraseInstance*> phrases;
    for (int p = 0; p < 256; p++)
    {
        owned.push_back(Phrase(16, p * 1024));
        phrases.AddItem(owned.back().get());
    }
    track_range range{&phrases, nullptr, 0, 256 * 1024};
    for (auto _ : state)
    {
        c.work(&c, AsInstanceArgument(&range), nullptr);
        benchmark::DoNotOptimize(owned.front()->renderedNotes.events.Items());
    }
}
BENCHMARK(BM_VelocityGeneratorOnTrackRange)->Unit(benchmark::kMicrosecond);

// The redraw of the curve row over 2,048 bars (65,536 points).
void BM_VelocityGeneratorRedraw(benchmark::State& state)
{
    auto inst = Phrase(0, 0);
    inst->length = 2048 * 1024;
    for (auto _ : state)
    {
        PhraseController c;
        InitVelocityGenerator(&c);
        c.work(&c, inst.get(), nullptr);
        benchmark::DoNotOptimize(c.rows.ItemAt(1).envelope.CountPoints());
    }
}
BENCHMARK(BM_VelocityGeneratorRedraw)->Unit(benchmark::kMillisecond);

} // namespace

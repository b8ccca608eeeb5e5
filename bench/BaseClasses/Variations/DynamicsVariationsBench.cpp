// "Velocity", "Velocity Range" and "Accents 4ths/8ths/16ths" on a
// 1,000-note phrase and on a track range of 256 phrases of 16 notes; each
// should stay far below a 16 ms editor frame.
#include "DynamicsVariations.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "controller_parameters.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

// The benchmark argument indexes this table: 0 is the velocity setter, 1 the velocity range, 2 the
// accents. Both DenseRange(0, 2) calls below must match its size.
void (*const kInits[3])(PhraseController*) = {InitVelocitySetter, InitVelocityRangeController,
                                              InitDrumAccentsController};

// Fills renderedNotes directly with back-to-back notes of 64 ticks, so 16 notes take exactly 1,024
// ticks, the spacing used between phrases in the range benchmark.
std::unique_ptr<PhraseInstance> Phrase(int notes, int position)
{
    auto inst = std::make_unique<PhraseInstance>(nullptr);
    inst->SetPosition(position);
    inst->renderedNotes.MakeEmpty(notes * 64);
    for (int i = 0; i < notes; i++)
        inst->renderedNotes.AddEvent(PhraseNoteEvent(i * 64, 64, 60, -2));
    return inst;
}

void BM_DynamicsOnPhrase(benchmark::State& state)
{
    PhraseController c;
    kInits[state.range(0)](&c);
    auto inst = Phrase(1000, 0);
    controller_parameters bag;
    bag.SetupAsDefault();
    for (auto _ : state)
    {
        c.work(&c, inst.get(), &bag);
        benchmark::DoNotOptimize(inst->renderedNotes.events.Items());
    }
}
BENCHMARK(BM_DynamicsOnPhrase)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_DynamicsOnTrackRange(benchmark::State& state)
{
    PhraseController c;
    kInits[state.range(0)](&c);
    // With this flag the work function is handed a track_range in place of its phrase argument,
    // which is why the call below goes through AsInstanceArgument.
    c.flags |= PCF_TRACK_CALL;
    // Owns the phrases for the whole run; the TList beside it only holds raw pointers to them.
    std::vector<std::unique_ptr<PhraseInstance>> owned;
    TList<PhraseInstance*> phrases;
    for (int p = 0; p < 256; p++)
    {
        owned.push_back(Phrase(16, p * 1024));
        phrases.AddItem(owned.back().get());
    }
    // Ends at tick 262,144, where the last phrase (position 255 * 1024, 1,024 ticks of notes) ends
    // too.
    track_range range{&phrases, nullptr, 0, 256 * 1024};
    controller_parameters bag;
    bag.SetupAsDefault();
    for (auto _ : state)
    {
        c.work(&c, AsInstanceArgument(&range), &bag);
        benchmark::DoNotOptimize(owned.front()->renderedNotes.events.Items());
    }
}
BENCHMARK(BM_DynamicsOnTrackRange)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

} // namespace

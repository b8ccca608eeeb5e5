// The Melody Editor's context on melodies of 8 and 32 bars (4/4), without a
// panel: a new random melody with its refresh (the button's pauses are not
// part of the operation), one step of a section's length drag, the host
// player's song rebuilt from the melody, 32
// undo-history entries of a 32-bar melody, and the 'MelX' state record
// written and read. Each editor step must stay well under one 16 ms frame.
#include "Context.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorPanelPort.h"
#include "MelodyEditorSettings.h"
#include "PBuffer.h"
#include "RTSongRendererHandler.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr int kBeatsPerBar = 4;
constexpr int kHistoryEntries = 32;

struct Editor
{
    explicit Editor(int bars)
    {
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->melodyLength = bars * kBeatsPerBar;
        context->melodyVariety = 4;
        context->rhythmVariety = 4;
        context->GenerateNewMelody();
    }

    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    std::unique_ptr<MelodyEditorContext> context;
};

// Heap bytes one history entry (a whole copy of the model) holds, roughly:
// the model, its letters with their notes and its sections with their
// variations.
double ModelBytes(const MelodyEditorSettings& model)
{
    double bytes = sizeof(MelodyEditorSettings);
    for (const NoteListWithOptions* letter : model.letters)
    {
        bytes += sizeof(NoteListWithOptions) + sizeof(NoteList);
        if (letter != nullptr && letter->notes != nullptr)
            bytes += static_cast<double>(letter->notes->notes.CountItems()) * sizeof(BasicNote);
    }
    for (const MelodyEditorSettings::MelodySegment* section : model.sections)
    {
        bytes += sizeof(MelodyEditorSettings::MelodySegment);
        if (section != nullptr)
            bytes += static_cast<double>(section->variations.CountItems()) *
                     sizeof(MelodyEditorSettings::MelodyVariation);
    }
    return bytes;
}

void GenerateNewMelody(benchmark::State& state)
{
    Editor editor(static_cast<int>(state.range(0)));
    for (auto _ : state)
        editor.context->GenerateNewMelody();
    state.counters["sections"] = editor.context->Model()->CountSections();
}
BENCHMARK(GenerateNewMelody)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// A panel whose phrase editor shows one beat in 40 points.
class DragPort : public MelodyEditorPanelPort
{
public:
    float BeatWidth() override { return 40.0f; }
};

// One mouse move of a length drag: the section's new length and the refresh
// without headers or history; the drag goes one beat out and back.
void LengthDragStep(benchmark::State& state)
{
    Editor editor(32);
    DragPort port;
    editor.context->SetPanelPort(&port);
    MelodyEditorContext::Section* section = editor.context->Model()->sections.ItemAt(0);
    const int startLength = section->length;
    float dx = 0.0f;
    for (auto _ : state)
    {
        dx = dx == 0.0f ? 40.0f : 0.0f;
        editor.context->SegmentResized(section, dx, startLength);
    }
    editor.context->SetPanelPort(nullptr);
}
BENCHMARK(LengthDragStep)->Unit(benchmark::kMillisecond);

void UpdateMelodySong(benchmark::State& state)
{
    Editor editor(32);
    for (auto _ : state)
        editor.context->UpdateMelodySong();
}
BENCHMARK(UpdateMelodySong)->Unit(benchmark::kMillisecond);

// 32 stored changes of a 32-bar melody; the bytes counter is the heap the
// filled history holds.
void HistoryOf32Entries(benchmark::State& state)
{
    Editor editor(32);
    for (auto _ : state)
    {
        state.PauseTiming();
        editor.context->ResetHistory();
        state.ResumeTiming();
        for (int i = 0; i < kHistoryEntries; ++i)
            editor.context->StoreCurrentChangeInHistory();
    }
    state.counters["entries"] = editor.context->HistoryCount();
    state.counters["bytes"] = ModelBytes(*editor.context->Model()) * kHistoryEntries;
}
BENCHMARK(HistoryOf32Entries)->Unit(benchmark::kMillisecond);

void FlattenMelody(benchmark::State& state)
{
    Editor editor(32);
    int size = 0;
    for (auto _ : state)
    {
        PBuffer buffer;
        editor.context->FlattenMelody(buffer);
        size = buffer.WrittenSize();
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.counters["bytes"] = size;
}
BENCHMARK(FlattenMelody)->Unit(benchmark::kMicrosecond);

void UnflattenMelody(benchmark::State& state)
{
    Editor editor(32);
    PBuffer written;
    editor.context->FlattenMelody(written);
    PBuffer record(written.Data(), written.WrittenSize());
    int result = 0;
    for (auto _ : state)
    {
        record.SetCursor(0);
        result = editor.context->UnflattenMelody(record);
    }
    state.counters["result"] = result;
}
BENCHMARK(UnflattenMelody)->Unit(benchmark::kMicrosecond);

} // namespace

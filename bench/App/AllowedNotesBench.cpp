// The allowed-notes control: its note editor built for an absolute note
// (the typed-name and widest-label scans over the 128 note names; goal:
// under 3 ms), the control built on a generator's default list, and a
// commit's sort and relabel.
#include <benchmark/benchmark.h>

#include "PFontEngine.h"
#include "UIAllowedNotesController.h"

namespace
{

struct TextEngine
{
    TextEngine()
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    }
    ~TextEngine() { PFontEngine::Release(); }
};

void BM_AllowedNotesEditorBuild(benchmark::State& state)
{
    TextEngine engine;
    UIAllowedNotesController control(PString("C4,#1,V+1oct"), nullptr);
    for (auto _ : state)
    {
        UIElement* editor = control.CreateNoteEditorUI(control.EntryAt(0));
        benchmark::DoNotOptimize(editor);
        delete editor;
    }
}
BENCHMARK(BM_AllowedNotesEditorBuild)->Unit(benchmark::kMicrosecond);

void BM_AllowedNotesTypedName(benchmark::State& state)
{
    const PString typed("b9");
    for (auto _ : state)
        benchmark::DoNotOptimize(AllowedNoteFromText(typed));
}
BENCHMARK(BM_AllowedNotesTypedName)->Unit(benchmark::kMicrosecond);

void BM_AllowedNotesControlBuild(benchmark::State& state)
{
    TextEngine engine;
    for (auto _ : state)
    {
        UIAllowedNotesController control(PString("#1,#2,#3,(#4),(#5),(#6),(#7)"), nullptr);
        benchmark::DoNotOptimize(&control);
    }
}
BENCHMARK(BM_AllowedNotesControlBuild)->Unit(benchmark::kMicrosecond);

} // namespace

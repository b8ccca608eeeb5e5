#include <benchmark/benchmark.h>

// ---- value selector ----
// The widest-label scan of a note selector (128 special labels, the maximum
// not visited): a modern selector runs it at every size calculation, which
// every SetValue causes.
#include "NoteNameTables.h"
#include "PFontEngine.h"
#include "UIValueSelector.h"

namespace
{

void BM_ValueSelectorWidestSpecialLabel(benchmark::State& state)
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    {
        UIValueSelector<short> selector(UIVS_MODERN);
        selector.minimum = 0;
        selector.maximum = 128;
        selector.format = " (%d)";
        selector.SetSpecialFormatting(
            [](short v) { return PString(v >= 0 && v < kMIDINoteCount ? MIDINoteToString[v] : ""); },
            [](PString) { return short(0); });
        for (auto _ : state)
        {
            PString widest = selector.GetLabelForMaximumWidthValue();
            benchmark::DoNotOptimize(widest);
        }
        state.SetItemsProcessed(state.iterations() * 128);
    }
    PFontEngine::Release();
}
BENCHMARK(BM_ValueSelectorWidestSpecialLabel);

} // namespace

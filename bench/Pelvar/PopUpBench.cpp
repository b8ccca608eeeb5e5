// A pop-up of 500 entries as a generator or drum menu gives it: the pop-up
// made over the engine's model, its items built as the first opening does,
// then the menu level laid out and drawn as its window first shows it. The
// goal is under 16 ms, one frame.
#include "MenuModel.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PString.h"
#include "UIPopUp.h"
#include "UIX11Menus.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

void FillModel(MenuModel* model)
{
    for (int i = 0; i < 500; i++)
    {
        if (i % 50 == 49)
        {
            model->AddSeparatorItem();
            continue;
        }
        const std::string label = "Generator entry " + std::to_string(i);
        MenuEntry* entry = model->AddItem(new MenuEntry(label.c_str(), DataItem(i)));
        entry->SetMarked(i == 250);
    }
}

void BM_PopUp500BuiltAndFirstDrawn(benchmark::State& state)
{
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    for (auto _ : state)
    {
        MenuModel model;
        FillModel(&model);
        UIPopUp popUp(&model);
        InsertMenuItems(&popUp);
        PBufferWindow bitmap;
        const bool drawn = UIX11DrawMenu(&popUp, 1.0f, 1600, 1200, &bitmap);
        benchmark::DoNotOptimize(drawn);
        benchmark::DoNotOptimize(bitmap.pixels);
    }
    PFontEngine::Release();
}
BENCHMARK(BM_PopUp500BuiltAndFirstDrawn)->Unit(benchmark::kMillisecond);

} // namespace

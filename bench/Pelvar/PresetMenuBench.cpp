// The preset menu panel of a folder of 500 presets: reading the panel's
// presets, building the panel (a scrolling list of 500 rows), opening it as
// the centred modal bubble and the first render of the window with it. The
// panel must open within one 16 ms frame.
#include "GenericPresetDB.h"
#include "PFontEngine.h"
#include "PresetMenuPanel.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

constexpr int kPresets = 500;
constexpr double kFrameMilliseconds = 16.0;

// Makes a new panel from the database at each call, so a caller timing this also pays for reading
// the presets and building the rows, not just for showing the layer. The caller takes a returned
// id of 0 as a failed opening.
layer_id OpenPanel(UIWindowBase* window, GenericPresetDB& db)
{
    UIElement* panel = db.BuildPresetMenu(
        "", "Melody Presets", [](const PString&, const PString&) { return true; },
        [](const PString&, PBuffer&) {});
    return window->OpenStandardModalLayer2(panel, nullptr, UIWindowBase::MODAL_BUTTON_NONE, 0,
                                           nullptr, true, false, false, false);
}

void BM_BuildAndDrawPresetMenuOf500(benchmark::State& state)
{
    // mkdtemp writes the folder's real name over the six X characters, so this has to be a
    // writable array and not a pointer to a literal.
    char folder[] = "/tmp/presetbenchXXXXXX";
    if (mkdtemp(folder) == nullptr)
    {
        state.SkipWithError("no temporary folder");
        return;
    }
    for (int i = 0; i < kPresets; i++)
    {
        char name[64];
        // The number is padded to three digits, so 7 gives "Preset 007.taCNTV" and text order
        // equals number order. The extension has to match the one handed to GenericPresetDB below.
        std::snprintf(name, sizeof name, "%s/Preset %03d.taCNTV", folder, i);
        if (FILE* file = std::fopen(name, "wb"))
        {
            std::fputs("melody bytes", file);
            std::fclose(file);
        }
    }
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    InstallPresetMenuPanel();
    GenericPresetDB db(folder, "taCNTV", false);
    auto* backend = new UIHeadlessBackend;
    auto* window = new UIWindowVisage(PRect(0, 0, 1000, 600), "bench", "Bench", 1, 0, nullptr,
                                      nullptr, backend);
    window->SetRootElement(
        new UIElement(PRect(0, 0, 1000, 600), "root", UI_WILL_DRAW, 0, 64000, 0, 64000, 1, 0),
        false, true, false);
    backend->PumpAndDraw();
    // One opening beforehand fills the glyph cache.
    window->RemoveLayer(OpenPanel(window, db), true, false);
    backend->PumpAndDraw();

    double total = 0;
    long opened = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const layer_id id = OpenPanel(window, db);
        const bool drawn = backend->PumpAndDraw();
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
        opened++;
        // Closing the panel and redrawing the bare window stay outside the measured time, and
        // every opening starts from a window without layers.
        state.PauseTiming();
        if (id == 0 || !drawn)
        {
            state.SkipWithError("the panel was not opened and drawn");
            break;
        }
        window->RemoveAllLayers();
        backend->PumpAndDraw();
        state.ResumeTiming();
    }
    // A run that ends before its first opening reports 0 instead of dividing by zero. With 50
    // openings the limit is reached at a total of 800 ms.
    state.counters["mean_ms"] = opened > 0 ? total / double(opened) : 0;
    state.counters["frame_budget_ms"] = kFrameMilliseconds;
    if (opened > 0 && total / double(opened) > kFrameMilliseconds)
        state.SkipWithError("the preset panel takes longer than one 16 ms frame");
    // The window and its elements go before the font engine is released.
    delete window;
    PFontEngine::Release();
    std::filesystem::remove_all(folder);
}

} // namespace

// The fixed count makes the mean cover the same 50 openings in every run.
BENCHMARK(BM_BuildAndDrawPresetMenuOf500)->Iterations(50)->Unit(benchmark::kMillisecond);

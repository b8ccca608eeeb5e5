// The Generation Options panel from build to its first frame in a headless
// window (each of the four tabs selected in turn, laid out and drawn), and
// one letter's melody rows for a 12-note scale; each under one 16 ms frame.
#include "Context.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorSettings.h"
#include "PFontEngine.h"
#include "PString.h"
#include "RTSongRendererHandler.h"
#include "UIBackground.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UITabGroup.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace
{

// Used as both the window's size and the page's fixed size, so a panel is laid out in the same
// 1000 x 800 area in each run.
constexpr float kWidth = 1000;
constexpr float kHeight = 800;
constexpr double kFrameGoalMs = 16.0;

// Members are destroyed in reverse order of declaration, so root and players, whose addresses the
// context is given, must stay declared before it.
struct Bench
{
    // The fonts and colours are acquired before the context and the window are made. The melody is
    // generated here, once per Bench, so its cost stays out of the timed frames.
    Bench()
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Acquire(nullptr, nullptr);
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->melodyLength = 32;
        context->GenerateNewMelody();
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, kWidth, kHeight), "bench", "Bench", 1, 0, nullptr,
                                    nullptr, backend);
    }
    ~Bench()
    {
        // The window goes first, while the context its panel was built from still exists. The
        // context is reset by hand because members are destroyed only after this body, which would
        // be after the colours and fonts were released. The backend is not deleted here, only
        // passed to the window.
        delete window;
        context.reset();
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }
    // A copy would delete the same window a second time.
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    // Puts the panel in the window (the old one deleted), lays it out and
    // draws one frame; false when nothing was drawn.
    bool Show(UIElement* panel)
    {
        auto* page = new UIBackground(0xFF262A30);
        page->SetGroupKind(VERTICAL);
        // Equal minimum and maximum pin the page to the window's size, whatever the panel asks
        // for.
        page->SetSizeLimits(kWidth, kWidth, kHeight, kHeight);
        page->AddElement(panel);
        window->SetRootElement(page, false, true, false);
        if (window->LockViewHierarchy())
        {
            page->CalculateLayout(kWidth, kHeight);
            window->UnlockViewHierarchy();
        }
        return backend->PumpAndDraw();
    }

    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    std::unique_ptr<MelodyEditorContext> context;
    UIHeadlessBackend* backend = nullptr;
    UIWindowVisage* window = nullptr;
};

// Calls frame once untimed, then once per iteration with its own clock, because the mean is needed
// here to check the goal. That mean decides, not the slowest frame: 10 ms and 20 ms give 15 ms and
// pass.
void Measure(benchmark::State& state, const std::function<bool(Bench&)>& frame)
{
    Bench bench;
    // The process's first frame loads glyphs and icons: not the panel's cost.
    frame(bench);
    double total = 0;
    long frames = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const bool drawn = frame(bench);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                           start)
                     .count();
        ++frames;
        if (!drawn)
        {
            state.SkipWithError("nothing was drawn");
            return;
        }
    }
    const double ms = total / double(frames);
    state.counters["ms_to_first_frame"] = ms;
    if (ms > kFrameGoalMs)
        state.SkipWithError(("over 16 ms: " + std::to_string(ms)).c_str());
}

void BM_GenerationOptionsToFirstFrame(benchmark::State& state)
{
    // DenseRange includes both ends, so the argument takes the values 0, 1, 2 and 3.
    const int tab = static_cast<int>(state.range(0));
    Measure(state,
            [tab](Bench& bench)
            {
                // The panel is built anew for each frame, so the time covers building, selecting
                // the tab, layout and drawing.
                UIElement* panel = bench.context->PrepareGenerationOptionsMenu();
                // The tab bar is the panel's first element.
                if (auto* tabs = dynamic_cast<UITabGroup*>(panel->ChildAt(0)))
                    tabs->Select(tab, true);
                return bench.Show(panel);
            });
}
BENCHMARK(BM_GenerationOptionsToFirstFrame)
    ->ArgName("tab")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

void BM_MelodyRows12NotesToFirstFrame(benchmark::State& state)
{
    Measure(state,
            [](Bench& bench)
            {
                MelodyEditorSettings* model = bench.context->Model();
                MelodyOptions* options = &model->GetOptions(1)->melody_options;
                // The model outlives the frame, so the untimed first call already leaves 12 here
                // and later calls write the same value again.
                options->scale_note_count = 12;
                UIElement* rows = new UIElement(VERTICAL, nullptr, 0, 0);
                rows->AddElement(bench.context->GetRhythmOptionsUI(
                    &model->GetOptions(1)->rhythm_options));
                rows->AddElement(
                    bench.context->GetMelodyOptionsUI(options, model->sections.ItemAt(0)));
                return bench.Show(rows);
            });
}
BENCHMARK(BM_MelodyRows12NotesToFirstFrame)->Unit(benchmark::kMillisecond);

} // namespace

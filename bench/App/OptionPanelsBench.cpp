// The Melody Editor's option panels from build to first frame (goal: under
// 16 ms each): the display, playback and mutation panels, the global
// variation rows and the global melody rows of a 12-note scale (the most
// weight columns) and a section's generation settings panel with that
// scale, each built on a real context, laid out and drawn once on
// a headless window.
#include <benchmark/benchmark.h>

#include "Context.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorSettings.h"
#include "PFontEngine.h"
#include "PString.h"
#include "RTSongRendererHandler.h"
#include "UIBackground.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <chrono>

namespace
{

constexpr float kWidth = 900;
constexpr float kHeight = 600;
constexpr double kGoalMs = 16.0;

enum Panel
{
    kDisplay,
    kPlayback,
    kMutation,
    kVariations,
    kGlobalMelody12,
    // The section's generation settings panel of a 12-note scale
    kSegmentSettings12,
};

void BM_OptionPanelToFirstFrame(benchmark::State& state)
{
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, nullptr);
    {
        Context root(nullptr, "app");
        RTSongRendererHandler players;
        MelodyEditorContext context(&root, &players);
        context.Model()->scale_note_count = 12;
        auto* backend = new UIHeadlessBackend;
        auto* window = new UIWindowVisage(PRect(0, 0, kWidth, kHeight), "bench", "Bench", 1, 0,
                                          nullptr, nullptr, backend);
        const auto panel = static_cast<Panel>(state.range(0));
        if (panel == kSegmentSettings12 && context.Model()->sections.ItemAt(0) == nullptr)
        {
            delete window;
            UIColorManager::Release(nullptr);
            PFontEngine::Release();
            state.SkipWithError("the melody has no section");
            return;
        }
        double total = 0;
        long frames = -1;
        // The first round fills the font and icon caches and is not counted:
        // a panel opens in a window that has drawn before.
        while (frames < 0 || state.KeepRunning())
        {
            const auto start = std::chrono::steady_clock::now();
            UIElement* content = nullptr;
            switch (panel)
            {
            case kDisplay:
                content = context.PrepareMelodyEditorOptionsMenu();
                break;
            case kPlayback:
                content = context.PreparePlaybackOptionsMenu();
                break;
            case kMutation:
                content = context.PrepareMutationOptionsMenu();
                break;
            case kVariations:
                content = context.GetGlobalVariationOptionsUI();
                break;
            case kGlobalMelody12:
                content = context.GetGlobalMelodyOptionsUI();
                break;
            case kSegmentSettings12:
                content = context.PrepareSegmentOptionsMenu(context.Model()->sections.ItemAt(0));
                break;
            }
            auto* page = new UIBackground(0xFF262A30);
            page->SetGroupKind(VERTICAL);
            page->SetSizeLimits(kWidth, kWidth, kHeight, kHeight);
            page->AddElement(content);
            // The previous panel goes with the old root, as a closed layer's.
            window->SetRootElement(page, false, true, false);
            if (window->LockViewHierarchy())
            {
                page->CalculateLayout(kWidth, kHeight);
                window->UnlockViewHierarchy();
            }
            window->Invalidate();
            backend->PumpAndDraw();
            if (++frames > 0)
                total += std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - start)
                             .count();
        }
        const double ms = frames > 0 ? total / double(frames) : 0.0;
        state.counters["ms_to_first_frame"] = ms;
        state.counters["goal_ms"] = kGoalMs;
        delete window;
        if (ms > kGoalMs)
            state.SkipWithError("over 16 ms from build to first frame");
    }
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
}
BENCHMARK(BM_OptionPanelToFirstFrame)
    ->ArgName("panel")
    ->Arg(kDisplay)
    ->Arg(kPlayback)
    ->Arg(kMutation)
    ->Arg(kVariations)
    ->Arg(kGlobalMelody12)
    ->Arg(kSegmentSettings12)
    ->Unit(benchmark::kMillisecond);

} // namespace

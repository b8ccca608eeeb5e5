// The editor's settings pages and notices on a real editor object with a
// headless window: the "User Interface" colour page (104 colour rows, 12
// numeric menus) from build through layout (goal under 50 ms), its refresh
// after a theme change, UpdateUISettingsPanelV3 (goal under 16 ms), and
// every animation frame of a notice from fade-in to removal, each tick drawn
// (goal: the slowest frame under 2 ms).
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "EditorBenchRig.h"
#include "PApplication.h"
#include "PFontEngine.h"
#include "PString.h"
#include "UIColorManager.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An editor with its window in a fresh temporary HOME.
class EditorRig : public EditorBenchRig
{
public:
    EditorRig() : EditorBenchRig("/tmp/cantivo-pages-bench-XXXXXX") {}
    bool Ready() const { return window != nullptr && backend != nullptr; }
    // The page in the window, laid out at the window's size; the previous
    // page is removed and deleted first.
    UIElement* ShowColorPage()
    {
        if (window->RootElement() == nullptr)
            window->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true,
                                   false);
        if (m_page != nullptr)
            window->RootElement()->RemoveElement(m_page, false);
        m_page = editor->GenerateColorSettingsPanel();
        if (window->RootElement()->AddElement(m_page) == nullptr)
        {
            delete m_page;
            m_page = nullptr;
            return nullptr;
        }
        if (window->LockViewHierarchy())
        {
            const PRect bounds = window->Bounds();
            m_page->CalculateLayout(bounds.Width(), bounds.Height());
            window->UnlockViewHierarchy();
        }
        return m_page;
    }

private:
    UIElement* m_page = nullptr;
};

void BM_ColorPageBuild(benchmark::State& state)
{
    EditorRig rig;
    if (!rig.Ready())
    {
        state.SkipWithError("no editor window");
        return;
    }
    rig.ShowColorPage(); // font caches, as in a window that has drawn before
    double total = 0;
    long rounds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        rig.ShowColorPage();
        total += MsSince(start);
        rounds++;
    }
    const double ms = rounds > 0 ? total / double(rounds) : 0.0;
    state.counters["rows"] = rig.editor->CountColorSettingsRows();
    state.counters["ms_build"] = ms;
    state.counters["goal_ms"] = 50.0;
    if (ms > 50.0)
        state.SkipWithError("over 50 ms to build the colour page");
}
BENCHMARK(BM_ColorPageBuild)->Unit(benchmark::kMillisecond);

void BM_UpdateUISettingsPanelV3(benchmark::State& state)
{
    EditorRig rig;
    if (!rig.Ready())
    {
        state.SkipWithError("no editor window");
        return;
    }
    rig.ShowColorPage();
    UIColorManager* colours = UIColorManager::Default();
    // Two themes in turn, so that every round changes marks and colours.
    const char* const themes[] = {"Dark V5", "Dark"};
    double total = 0;
    long rounds = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        colours->SetTheme(themes[rounds % 2], true);
        colours->SetRGBColor(0x84FFFF, rounds % 2 == 0 ? 500 : 11);
        state.ResumeTiming();
        const auto start = Clock::now();
        rig.editor->UpdateUISettingsPanelV3();
        total += MsSince(start);
        rounds++;
    }
    const double ms = rounds > 0 ? total / double(rounds) : 0.0;
    state.counters["ms_refresh"] = ms;
    state.counters["goal_ms"] = 16.0;
    if (ms > 16.0)
        state.SkipWithError("over 16 ms to refresh the colour page");
}
BENCHMARK(BM_UpdateUISettingsPanelV3)->Unit(benchmark::kMillisecond);

// One notice from its start to the removal of its layer, a frame every
// 16 ms of the virtual clock, each tick followed by drawing the window.
void BM_NoticeAnimationFrames(benchmark::State& state)
{
    EditorRig rig;
    if (!rig.Ready())
    {
        state.SkipWithError("no editor window");
        return;
    }
    rig.backend->UseVirtualClock(1000000);
    rig.window->SetManualAnimationTicks(true);
    // The window has drawn before a notice shows: its panel's icons and
    // fonts are in their caches, as in use.
    rig.window->Invalidate();
    rig.backend->PumpAndDraw();
    constexpr int64_t kFrame = 16000;
    double slowest = 0;
    double total = 0;
    long frames = 0;
    for (auto _ : state)
    {
        rig.editor->AddAnimatedMessageV2(0xFF000000, 16, 20, "Melody generated", 0, 0xFFFFFFFF,
                                         "Section A, 8 bars", 0, 0, true);
        // 0.3 s in, 3 s shown, 0.5 s out, and a frame to spare.
        for (int64_t t = 0; t < 3900000 && rig.editor->NoticeLayer() != 0; t += kFrame)
        {
            rig.backend->AdvanceClock(kFrame);
            const auto start = Clock::now();
            rig.window->TickAnimations();
            rig.window->Invalidate();
            rig.backend->PumpAndDraw();
            const double ms = MsSince(start);
            slowest = std::max(slowest, ms);
            total += ms;
            frames++;
        }
    }
    state.counters["frames"] = double(frames);
    state.counters["ms_mean_frame"] = frames > 0 ? total / double(frames) : 0.0;
    state.counters["ms_slowest_frame"] = slowest;
    state.counters["goal_ms"] = 2.0;
    if (slowest > 2.0)
        state.SkipWithError("a notice frame over 2 ms");
}
BENCHMARK(BM_NoticeAnimationFrames)->Unit(benchmark::kMillisecond);

} // namespace

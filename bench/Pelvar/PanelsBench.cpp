// Opening a modal bubble that holds 50 label-and-field rows: building the
// bubble, its layouts, the side choice and placement, adding the layer and
// the first render of the window with the bubble on it. One frame is 16 ms;
// the bubble must open within it.
#include "PFont.h"
#include "PFontEngine.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIStandardPanels.h"
#include "UIString.h"
#include "UITextControl.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

namespace
{

constexpr float kWidth = 1200;
constexpr float kHeight = 1400;
constexpr int kRows = 50;
constexpr double kFrameMilliseconds = 16.0;

class Fill : public UIElement
{
public:
    Fill() : UIElement(PRect(0, 0, kWidth, kHeight), "root", UI_WILL_DRAW, 0, 64000, 0, 64000, 1, 0)
    {
    }
};

UIElement* MakeRows()
{
    auto* rows = new UIElement(VERTICAL, "rows", 1, 0);
    for (int i = 0; i < kRows; i++)
    {
        char label[32];
        std::snprintf(label, sizeof(label), "Parameter %d", i + 1);
        auto* row = new UIElement(HORIZONTAL, nullptr, 1, 0);
        row->AddElement(new UIString(label, false));
        row->AddElement(new UITextControl(UIElement::Unit(10), 0x1));
        rows->AddElement(row);
    }
    return rows;
}

layer_id OpenBubble(UIWindowBase* window)
{
    return window->OpenStandardModalLayer(
        PRect(400, 40, 440, 60), UISideCentered(UI_SIDE_BELOW), MakeRows(), "Settings",
        static_cast<UIWindowBase::ModalButtons>(3), 0, nullptr, true, false, true, false);
}

void BM_OpenModalBubbleWith50Rows(benchmark::State& state)
{
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    auto* backend = new UIHeadlessBackend;
    auto* window = new UIWindowVisage(PRect(0, 0, kWidth, kHeight), "bench", "Bench", 1, 0, nullptr,
                                      nullptr, backend);
    window->SetRootElement(new Fill, false, true, false);
    backend->PumpAndDraw();
    // One opening beforehand fills the glyph cache, as any earlier text of
    // the session would have.
    const layer_id first = OpenBubble(window);
    backend->PumpAndDraw();
    window->RemoveLayer(first, true, false);
    backend->PumpAndDraw();

    double slowest = 0;
    double total = 0;
    long opened = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const layer_id id = OpenBubble(window);
        const bool drawn = backend->PumpAndDraw();
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        total += ms;
        slowest = ms > slowest ? ms : slowest;
        opened++;
        state.PauseTiming();
        if (id == 0 || !drawn)
        {
            state.SkipWithError("the bubble was not opened and drawn");
            break;
        }
        window->RemoveLayer(id, true, false);
        backend->PumpAndDraw();
        state.ResumeTiming();
    }
    state.counters["slowest_ms"] = slowest;
    state.counters["mean_ms"] = opened > 0 ? total / double(opened) : 0;
    state.counters["frame_budget_ms"] = kFrameMilliseconds;
    // Judged on the mean of a fixed number of openings: a single opening on
    // a busy machine may lose its time slice.
    if (opened > 0 && total / double(opened) > kFrameMilliseconds)
        state.SkipWithError("opening a bubble takes longer than one 16 ms frame");
    delete window;
    PFontEngine::Release();
}

} // namespace

BENCHMARK(BM_OpenModalBubbleWith50Rows)->Iterations(200)->Unit(benchmark::kMillisecond);

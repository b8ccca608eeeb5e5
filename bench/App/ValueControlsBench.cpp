#include <benchmark/benchmark.h>

// ---- value texts ----
// RenderOneValue for each value text code and a plain format, as the sliders
// call it at every repaint of their labels.
#include "ValueTextCodes.h"

namespace
{

const char* const kValueTextFormats[] = {
    "Note: %s", "%8s",  "%8S",  "%16S",   "%32S",   "%+16S",  "%+32S",
    "%4B",      "%0F %%", "%1F %%", "%0R %%", "Vel: %.0f", "%0dB dB", "%.2f"};

void BM_RenderOneValue(benchmark::State& state)
{
    const char* format = kValueTextFormats[state.range(0)];
    char out[kValueTextBufferSize];
    float value = 0.37f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(RenderOneValue(out, format, value));
        benchmark::DoNotOptimize(out);
        value += 1.0f;
        if (value > 120.0f)
            value = -70.0f;
    }
    state.SetLabel(format);
}
BENCHMARK(BM_RenderOneValue)->DenseRange(0, 13);

} // namespace

// ---- value-controls panel ----
// A settings-like panel of 40 sliders, 60 universal controllers and 30 value
// selectors in six columns on a 1200 x 600 headless window: a full software
// repaint (goal: under 4 ms), and a relayout at 20 widths from 1200 down to
// 440 points (goal: under 5 ms per pass); its counters tell how many
// controllers show a menu at the widest width and at most over the others,
// and it fails when narrowing switches none.
#include "PFontEngine.h"
#include "PString.h"
#include "UIBackground.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UISliderControl.h"
#include "UIUniversalController.h"
#include "UIValueSelector.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{

constexpr float kPanelWidth = 1200;
constexpr float kPanelHeight = 600;
constexpr int kColumns = 6;
constexpr int kSliders = 40;
constexpr int kControllers = 60;
constexpr int kSelectors = 30;
constexpr int kWidths = 20;
constexpr double kRepaintGoalMs = 4.0;
constexpr double kRelayoutGoalMs = 5.0;

struct Panel
{
    UIHeadlessBackend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    UIElement* root = nullptr;
    std::vector<UIUniversalController*> controllers;
    // Bound to the selectors, as a panel's owner's variables are.
    std::vector<int> values = std::vector<int>(kSelectors, 8);

    Panel()
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Acquire(nullptr, nullptr);
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, kPanelWidth, kPanelHeight), "bench", "Bench", 1, 0,
                                    nullptr, nullptr, backend);
        root = Build();
        window->SetRootElement(root, false, true, false);
        Layout(kPanelWidth);
        backend->PumpAndDraw();
    }
    ~Panel()
    {
        delete window;
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    // Two columns of sliders, three of controllers and one of selectors in
    // pairs. Sliders and selectors keep their widths; the controllers'
    // columns share what the window leaves by their preferred widths, so
    // narrowing the window turns their buttons into menus.
    UIElement* Build()
    {
        auto* panel = new UIBackground(0xFF262A30);
        panel->SetGroupKind(HORIZONTAL);
        panel->SetInsideMargins(8, 8, 8, 8);
        panel->SetMinimumViewDistance(8);
        // Fills whatever width it is laid out at.
        panel->SetSizeLimits(200, 64000, kPanelHeight, kPanelHeight);
        UIElement* columns[kColumns];
        for (auto& column : columns)
        {
            // Weight 0: a weighted group would give up its share by
            // preferred width for a share of what is left over.
            column = new UIElement(VERTICAL, "column", 0, 0);
            column->SetMinimumViewDistance(4);
            panel->AddElement(column);
        }
        char name[32];
        for (int i = 0; i < kSliders; i++)
        {
            std::snprintf(name, sizeof name, "Level %d", i + 1);
            auto* slider =
                new UISliderControl(100, name, "%.0f", 0, 127, nullptr, nullptr, nullptr, 0);
            slider->SetValue(float(i * 3), 3);
            columns[i % 2]->AddElement(slider);
        }
        for (int i = 0; i < kControllers; i++)
        {
            std::snprintf(name, sizeof name, "Opt %d", i + 1);
            // Two in three show buttons when wide enough and a menu when not;
            // the rest are check boxes.
            const bool box = i % 3 == 2;
            auto* controller = new UIUniversalController(
                UNI_SINGLE, box ? UniOption(UNI_CHECKBOX | UNI_CHECKBOX_WITH_LABEL)
                                : UniOption(UNI_BUTTONS | UNI_MENU));
            controller->SetLabel(name)->SetDivider(40);
            if (box)
                controller->AddState("off", 0)->AddState("on", 1);
            else
                controller->AddState("Quarter", 4)->AddState("Eighth", 8);
            controller->SetValue(box ? 1 : 8);
            controllers.push_back(controller);
            columns[2 + i % 3]->AddElement(controller);
        }
        UIElement* pair = nullptr;
        for (int i = 0; i < kSelectors; i++)
        {
            if (i % 2 == 0)
            {
                pair = new UIElement(HORIZONTAL, "pair", 0, 0);
                pair->SetMinimumViewDistance(6);
                columns[kColumns - 1]->AddElement(pair);
            }
            pair->AddElement(
                CreateValueSelector<int>(&values[size_t(i)], 1, 64, 1, 1, "%d", "bar", nullptr));
        }
        return panel;
    }

    void Layout(float width)
    {
        if (window->LockViewHierarchy())
        {
            // Preferred sizes are measured again, as after InvalidateLayout.
            root->CalculateLayoutBottomToTop();
            root->CalculateLayout(width, kPanelHeight);
            window->UnlockViewHierarchy();
        }
    }

    int CountMenus() const
    {
        int menus = 0;
        for (const UIUniversalController* controller : controllers)
            menus += controller->Presentation() == UNI_PRESENTATION_MENU;
        return menus;
    }
};

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_ValueControlsPanelRepaint(benchmark::State& state)
{
    Panel panel;
    double total = 0;
    long frames = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        panel.window->Invalidate();
        const bool drawn = panel.backend->PumpAndDraw();
        total += MillisecondsSince(start);
        frames++;
        if (!drawn)
        {
            state.SkipWithError("the panel was not drawn");
            break;
        }
    }
    const double mean = frames > 0 ? total / double(frames) : 0;
    state.counters["mean_ms"] = mean;
    state.counters["goal_ms"] = kRepaintGoalMs;
    if (mean > kRepaintGoalMs)
        state.SkipWithError("a full repaint of the panel takes longer than 4 ms");
}
BENCHMARK(BM_ValueControlsPanelRepaint)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_ValueControlsPanelRelayout(benchmark::State& state)
{
    Panel panel;
    float widths[kWidths];
    for (int i = 0; i < kWidths; i++)
        widths[i] = kPanelWidth - float(i) * 40.0f;
    // How many controllers show a menu at the widest width and at most
    // over the narrower ones, so the counters tell whether the passes
    // switched presentations.
    panel.Layout(widths[0]);
    const int menusWide = panel.CountMenus();
    int menusNarrow = 0;
    for (float width : widths)
    {
        panel.Layout(width);
        menusNarrow = std::max(menusNarrow, panel.CountMenus());
    }
    double total = 0;
    long passes = 0;
    for (auto _ : state)
    {
        for (float width : widths)
        {
            const auto start = std::chrono::steady_clock::now();
            panel.Layout(width);
            total += MillisecondsSince(start);
            passes++;
        }
    }
    const double mean = passes > 0 ? total / double(passes) : 0;
    if (menusNarrow <= menusWide)
        state.SkipWithError("the controllers did not switch from buttons to menus when narrowed");
    state.counters["mean_pass_ms"] = mean;
    state.counters["menus_wide"] = menusWide;
    state.counters["menus_narrow"] = menusNarrow;
    state.counters["goal_ms"] = kRelayoutGoalMs;
    if (mean > kRelayoutGoalMs)
        state.SkipWithError("a relayout pass of the panel takes longer than 5 ms");
}
BENCHMARK(BM_ValueControlsPanelRelayout)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

// The colour settings page: 104 token rows (label, both menus, circular
// swatch) in four columns on a 1200 x 600 headless window. A full software
// repaint (goal: under 2 ms), reported beside a memset of the same frame;
// and the token menu built over 104 colours (goal: under 0.5 ms).
#include <benchmark/benchmark.h>

#include "PFontEngine.h"
#include "PString.h"
#include "UIBackground.h"
#include "UIColorControl.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIWindowVisage.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr float kWidth = 1200;
constexpr float kHeight = 600;
constexpr int kRows = 104;
// Each column holds 104 / 4 = 26 rows. At 21 high with gaps of 1 they take 26 * 21 + 25 = 571, and
// with the margins of 6 above and below 583, which fits the height of 600.
constexpr int kColumns = 4;
constexpr double kRepaintGoalMs = 2.0;
constexpr double kMenuGoalMs = 0.5;
// Tokens added so that the manager lists 104 named colours.
constexpr uint32_t kFirstExtra = 0x800000;

// Fills the colour manager up to 104 colours, builds one control per colour and draws the page
// once before a benchmark starts. rows holds plain pointers to controls that sit in the window's
// page, so they are valid only while the window lives.
struct ColourPage
{
    UIHeadlessBackend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    std::vector<UIColorControl*> rows;

    ColourPage()
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Acquire(nullptr, nullptr);
        UIColorManager* manager = UIColorManager::Default();
        char name[64];
        // The manager's count ends the loop, not i: with 100 colours already registered only four
        // are added, and with 104 or more none.
        for (int i = 0; manager->CountColors() < kRows; ++i)
        {
            std::snprintf(name, sizeof name, "Bench colour %d", i);
            // Tokens lie 0x10000 apart: 0x800000, 0x810000 and so on. The colours differ too,
            // 0xFF030507 for i = 1 and 0xFF060A0E for i = 2. From i = 85 the product outgrows 24
            // bits, but the OR keeps the top byte at FF.
            manager->RegisterRGBColor(kFirstExtra + uint32_t(i) * 0x10000,
                                      0xFF000000u | uint32_t(i) * 0x030507, name);
        }
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, kWidth, kHeight), "bench", "Bench", 1, 0, nullptr,
                                    nullptr, backend);
        auto* page = new UIBackground(0xFF262A30);
        page->SetGroupKind(HORIZONTAL);
        page->SetInsideMargins(6, 6, 6, 6);
        page->SetMinimumViewDistance(8);
        page->SetSizeLimits(kWidth, kWidth, kHeight, kHeight);
        UIElement* columns[kColumns];
        for (auto& column : columns)
        {
            column = new UIElement(VERTICAL, "column", 0, 0);
            column->SetMinimumViewDistance(1);
            page->AddElement(column);
        }
        // The page lists every named token, one row each.
        const float height = 21;
        int listed = 0;
        // Stops at 104 rows even if the manager knows more colours, so the load stays the same.
        for (int i = 0; i < manager->CountColors() && listed < kRows; ++i)
        {
            uint32_t token = 0;
            manager->ColorAt(i, name, &token);
            auto* control = new UIColorControl(manager, 0, height, false, true, true, "Color", 110);
            control->SetColorToken(token);
            rows.push_back(control);
            // Deals the rows out across the columns: row 5 lands in column 1, as its second row.
            columns[listed % kColumns]->AddElement(control);
            ++listed;
        }
        window->SetRootElement(page, false, true, false);
        if (window->LockViewHierarchy())
        {
            page->CalculateLayout(kWidth, kHeight);
            window->UnlockViewHierarchy();
        }
        // Draws the first frame here, outside the timed loops.
        backend->PumpAndDraw();
    }
    ~ColourPage()
    {
        delete window;
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }
    ColourPage(const ColourPage&) = delete;
    ColourPage& operator=(const ColourPage&) = delete;
};

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// Keeps its own clock beside the library's, because the mean is needed inside the function to
// compare it with the goal.
void BM_ColourPageRepaint(benchmark::State& state)
{
    ColourPage page;
    double total = 0;
    long frames = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        // Marks the whole window, so that each round repaints the full page and not just changed
        // parts.
        page.window->Invalidate();
        const bool drawn = page.backend->PumpAndDraw();
        total += MillisecondsSince(start);
        ++frames;
        if (!drawn)
        {
            state.SkipWithError("nothing was drawn");
            return;
        }
    }
    const double ms = total / double(frames);
    state.counters["rows"] = double(page.rows.size());
    state.counters["ms_per_frame"] = ms;
    // Checked before the time, since a page with fewer rows would meet the goal too easily.
    if (page.rows.size() != size_t(kRows))
        state.SkipWithError("the page does not hold 104 rows");
    else if (ms > kRepaintGoalMs)
        state.SkipWithError("repaint over 2 ms");
}
BENCHMARK(BM_ColourPageRepaint)->Unit(benchmark::kMillisecond);

// The baseline: clearing a 1200 x 600 frame of 32-bit pixels.
void BM_ColourPageMemsetBaseline(benchmark::State& state)
{
    // 1200 * 600 = 720000 pixels, or 2880000 bytes.
    std::vector<uint32_t> frame(size_t(kWidth) * size_t(kHeight));
    uint8_t value = 0;
    for (auto _ : state)
    {
        // The fill byte changes each round and wraps from 255 to 0.
        std::memset(frame.data(), value++, frame.size() * 4);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ColourPageMemsetBaseline)->Unit(benchmark::kMillisecond);

void BM_ColourTokenMenuBuild(benchmark::State& state)
{
    ColourPage page;
    UIColorControl* control = page.rows[10];
    // Fetched once; every round builds into this same menu, and the items counter reports what it
    // holds after the last one.
    UIPopUp* menu = control->TokenMenuField()->Menu();
    double total = 0;
    long builds = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        control->BuildTokenMenu(menu);
        total += MillisecondsSince(start);
        ++builds;
        benchmark::DoNotOptimize(menu);
    }
    const double ms = total / double(builds);
    state.counters["items"] = double(menu->CountItems());
    state.counters["ms_per_build"] = ms;
    if (ms > kMenuGoalMs)
        state.SkipWithError("token menu over 0.5 ms");
}
BENCHMARK(BM_ColourTokenMenuBuild)->Unit(benchmark::kMicrosecond);

} // namespace

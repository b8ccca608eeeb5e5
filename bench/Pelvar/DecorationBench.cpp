// A full repaint of a 1200 x 600 settings-like panel: a window background
// with a bevel, a grid of rounded panels with borders, speech bubbles on all
// four sides, framed groups and separators. Every element of the panel is
// painted once per iteration, as a window repaint after a theme change
// would; the goal is under 4 ms.
#include "PBufferWindow.h"
#include "UIBackground.h"
#include "UIBorder.h"
#include "UIColorManager.h"
#include "UIRoundedBackground.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 600;

struct Panel
{
    std::vector<std::unique_ptr<UIElement>> elements;

    template <class T> T* Add(T* element, PRect frame)
    {
        element->SetFrame(frame);
        elements.emplace_back(element);
        return element;
    }
};

void BuildPanel(Panel& panel)
{
    auto* background = panel.Add(new UIBackground(0xF00000u, 0), PRect(0, 0, kWidth, kHeight));
    background->bevel = true;
    background->resizeHandle = true;
    unsigned int lines[2] = {0xFF404040u, 0xFFD0D0D0u};
    // Four rows of six cells: a rounded panel, a bubble, a framed group.
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 6; column++)
        {
            const float x = 10.0f + column * 198.0f;
            const float y = 10.0f + row * 146.0f;
            auto* rounded = panel.Add(new UIRoundedBackground(0xF00000u, 0xFF303840u, true),
                                      PRect(x, y, x + 188, y + 70));
            rounded->cornerRadius = 8;
            rounded->borderStyle = 1 + (column & 1);
            rounded->borderColour = 0xFF00C000u;
            auto* bubble =
                panel.Add(new UIBubbleLayer(0xFF404850u, 0), PRect(x, y + 76, x + 120, y + 136));
            bubble->SetArrowPosition(static_cast<UISide>((row + column) & 3), 0.5f, 6);
            bubble->borderStyle = 1;
            bubble->borderColour = 0xFFFFFFFFu;
            bubble->resizeGrip = true;
            panel.Add(new UIBorder(1, 0xF00D28u, 0xF00D28u, 0xF00D28u, 0xF00D28u),
                      PRect(x + 126, y + 76, x + 188, y + 136));
            panel.Add(new UIBorder(2, 0, lines, 0, 0, nullptr),
                      PRect(x, y + 138, x + 188, y + 140));
        }
    for (int i = 0; i < 5; i++)
        panel.Add(new UIBorder(BORDER_SEPARATOR_VERTICAL, 1, 64000),
                  PRect(200.0f + i * 198.0f, 0, 212.0f + i * 198.0f, kHeight));
}

void BM_DecorationFullRepaint(benchmark::State& state)
{
    UIColorManager::Acquire(nullptr, nullptr);
    Panel panel;
    BuildPanel(panel);
    PBufferWindow bitmap(PRect(0, 0, kWidth, kHeight), 4);
    bitmap.clip = PRect(0, 0, kWidth, kHeight);
    for (auto _ : state)
    {
        for (auto& element : panel.elements)
            element->Render(&bitmap);
        benchmark::DoNotOptimize(bitmap.pixels);
        benchmark::ClobberMemory();
    }
    state.counters["elements"] = static_cast<double>(panel.elements.size());
    UIColorManager::Release(nullptr);
}
BENCHMARK(BM_DecorationFullRepaint)->Unit(benchmark::kMillisecond);

} // namespace

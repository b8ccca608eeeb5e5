// Button drawing: one text button's Render against drawing its label alone
// through the glyph cache (the floor that the body, colours and layout add
// to), and a full software repaint of a 1200 x 600 panel of about 200
// buttons in their common looks, text fields and static texts, as a window
// repaint after a theme change would do it; the goal is under 4 ms.
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PText2.h"
#include "UIButton.h"
#include "UIColorManager.h"
#include "UIString.h"
#include "UITextControl.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 600;

struct Fonts
{
    Fonts()
    {
        PFontEngine::Acquire();
        PFontEngine* engine = PFontEngine::Default();
        engine->LoadAvailableFonts(PString(""));
        engine->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Acquire(nullptr, nullptr);
    }
    ~Fonts()
    {
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
    }
};

void BM_ButtonRender(benchmark::State& state)
{
    Fonts fonts;
    UIButton button("Generate", 0u);
    button.CalculatePreferredSize();
    button.SetFrame(PRect(10, 10, 110, 32));
    PBufferWindow bitmap(PRect(0, 0, 200, 50), 4);
    bitmap.clip = PRect(0, 0, 200, 50);
    for (auto _ : state)
    {
        button.Render(&bitmap);
        benchmark::DoNotOptimize(bitmap.pixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ButtonRender)->Unit(benchmark::kMicrosecond);

// The floor: the same label drawn alone, glyphs from the cache.
void BM_ButtonLabelOnly(benchmark::State& state)
{
    Fonts fonts;
    PText2 label("Generate", nullptr, 0xFF202020u);
    PBufferWindow bitmap(PRect(0, 0, 200, 50), 4);
    bitmap.clip = PRect(0, 0, 200, 50);
    for (auto _ : state)
    {
        label.Render(&bitmap, PPoint(35, 14), 1);
        benchmark::DoNotOptimize(bitmap.pixels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ButtonLabelOnly)->Unit(benchmark::kMicrosecond);

void BM_ButtonPanelFullRepaint(benchmark::State& state)
{
    Fonts fonts;
    std::vector<std::unique_ptr<UIElement>> elements;
    auto add = [&](UIElement* element, PRect frame)
    {
        element->CalculatePreferredSize();
        element->SetFrame(frame);
        elements.emplace_back(element);
    };
    // Ten columns of twenty rows: buttons of every common look, every fifth
    // row a text field and a static text.
    const int layouts[] = {33, 161, 289, 51, 57, 148, 40, 39};
    for (int column = 0; column < 10; column++)
        for (int row = 0; row < 20; row++)
        {
            const float x = 6.0f + column * 119.0f;
            const float y = 6.0f + row * 29.0f;
            const PRect frame(x, y, x + 112, y + 24);
            if (row % 5 == 4)
            {
                if (column & 1)
                    add(new UITextControl(112, "Name", 40, 0), frame);
                else
                    add(new UIString("Static caption", false), frame);
                continue;
            }
            const int layout = layouts[(row + column) % 8];
            auto* button = new UIButton(("Button " + std::to_string(row)).c_str(), 0u);
            button->SetLayout(layout);
            if (layout == 51)
                button->SetBehaviour(1);
            if (layout == 40 || layout == 39)
            {
                button->SetBehaviour(0x204);
                button->SetSelectedLabel("Value:");
            }
            button->SetStateInternal(row & 1);
            add(button, frame);
        }
    PBufferWindow bitmap(PRect(0, 0, kWidth, kHeight), 4);
    bitmap.clip = PRect(0, 0, kWidth, kHeight);
    for (auto _ : state)
    {
        for (auto& element : elements)
            element->Render(&bitmap);
        benchmark::DoNotOptimize(bitmap.pixels);
        benchmark::ClobberMemory();
    }
    state.counters["elements"] = static_cast<double>(elements.size());
}
BENCHMARK(BM_ButtonPanelFullRepaint)->Unit(benchmark::kMillisecond);

} // namespace

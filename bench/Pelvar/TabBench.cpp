// Drawing the tab bar once its tabs are cached: Render only blends the
// per-tab bitmaps (plus the strip fill and the separator). Compared with a
// plain opaque copy of the same pixels, the floor any blit could reach, to
// show what the cached blending costs. Goal: a repaint of a five-tab bar far
// below a millisecond.
#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "UIColorManager.h"
#include "UITabGroup.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr float kWidth = 800;
constexpr float kHeight = 60;

struct Bar
{
    Bar()
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Default();
        group = std::make_unique<UITabGroup>(0);
        group->SetFrame(PRect(0, 0, kWidth, kHeight));
        for (const char* title : {"Melody Editor", "Settings", "Support", "Rhythm", "Variations"})
            group->AddTab(title,
                          new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 0, 64000, 0, 64000, 1, 0));
        group->RecalculateElements(group->Frame());
        bitmap = std::make_unique<PBufferWindow>(PRect(0, 0, kWidth, kHeight), 4);
        group->Render(bitmap.get()); // builds the tabs once
    }
    ~Bar()
    {
        group.reset();
        PFontEngine::Release();
    }

    std::unique_ptr<UITabGroup> group;
    std::unique_ptr<PBufferWindow> bitmap;
};

void BM_TabBarRender(benchmark::State& state)
{
    Bar bar;
    for (auto _ : state)
    {
        bar.group->Render(bar.bitmap.get());
        benchmark::DoNotOptimize(bar.bitmap->pixels);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TabBarRender)->Unit(benchmark::kMicrosecond);

// The same tab bitmaps copied opaquely at the same places, without the
// strip fill and the separator.
void BM_PlainCopyOfTheSamePixels(benchmark::State& state)
{
    Bar bar;
    const PRect frame = bar.group->Frame();
    for (auto _ : state)
    {
        for (int i = 0; i < bar.group->CountTabs(); i++)
        {
            const tab_info* tab = bar.group->TabAt(i);
            if (tab->bitmap == nullptr)
                continue;
            const float x = frame.left + tab->place.left;
            const float y = frame.top + tab->place.top;
            p_copy_image_fast(
                *bar.bitmap, *tab->bitmap,
                PRect(x, y, x + float(tab->bitmap->width), y + float(tab->bitmap->height)), 0);
        }
        benchmark::DoNotOptimize(bar.bitmap->pixels);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainCopyOfTheSamePixels)->Unit(benchmark::kMicrosecond);

} // namespace

// Scrolling: the relayout of a scroll group holding a column of 300
// elements at 20 window widths, and one wheel animation frame of a
// scrollbar (the per-frame step that moves the content and repaints the bar
// and the target).
#include "SmoothScroll.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

namespace
{

// A leaf with a fixed preferred size, as widgets measure themselves.
class Leaf : public UIElement
{
public:
    Leaf(float w, float h) : UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 64000, 1, 64000, 1, 0)
    {
        m_w = w;
        m_h = h;
    }
    void CalculatePreferredSize() override
    {
        SetPreferredSize(m_w, m_h);
        ApplyLayoutPostProcessing();
    }

private:
    float m_w = 0, m_h = 0;
};

// A vertical column of 300 leaves in a frame-mode scroll group whose
// content follows the visible width.
UIScrollGroup* MakeGroup()
{
    UIElement* column = new UIElement(VERTICAL, "column", 1, 0);
    for (int i = 0; i < 300; i++)
        column->AddElement(new Leaf(float(40 + (i * 13) % 200), float(14 + i % 7)));
    return new UIScrollGroup(UIScrollGroup::kFrameMode | UIScrollGroup::kContentWidthFollowsView |
                                 UIScrollGroup::kBorderAll,
                             "bench", 0, 2, column, nullptr);
}

void BM_ScrollGroupRelayoutAt20Widths(benchmark::State& state)
{
    UIScrollGroup* group = MakeGroup();
    group->CalculateLayout(600, 400);
    for (auto _ : state)
    {
        for (int i = 0; i < 20; i++)
        {
            const float width = float(300 + i * 40);
            group->ResizeTo(width, 400, false);
            group->RecalculateElements(PRect(0, 0, width, 400));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 20);
    delete group;
}
BENCHMARK(BM_ScrollGroupRelayoutAt20Widths)->Unit(benchmark::kMicrosecond);

// One frame of a running wheel scroll in a window: the step moves the
// content and marks the bar and the content dirty.
void BM_ScrollFrame(benchmark::State& state)
{
    UIWindowVisage* window =
        UIWindowVisage::MakeWindow(PRect(0, 0, 600, 400), "bench", "Bench", 1, 0, nullptr);
    window->SetManualAnimationTicks(true);
    UIElement* content =
        new UIElement(PRect(0, 0, 586, 400), "content", UI_WILL_DRAW, 1, 64000, 1, 64000, 1, 0);
    content->SetDataRectangle(PRect(0, 0, 586, 1000000), 1, 1, false);
    UIScrollGroup* group = new UIScrollGroup(0, "group", 0, 2, content, nullptr);
    window->SetRootElement(group, false, true, false);
    group->RecalculateElements(PRect(0, 0, 600, 400));
    UIScrollbar* bar = group->Scrollbar(1);
    window->LockViewHierarchy();
    for (auto _ : state)
    {
        SmoothScrollState& scroll = bar->SmoothScroll();
        scroll.speed = 7.25f;
        if (!bar->DoAnimation() || content->DataPosition().y > 900000)
            content->SetDataPosition(PPoint(0, 0), true);
        benchmark::DoNotOptimize(content->DataPosition());
    }
    window->UnlockViewHierarchy();
    delete window;
}
BENCHMARK(BM_ScrollFrame);

} // namespace

// The window's repaint: a full repaint of a 1200 x 600 headless window with
// 200 drawing elements (rounded rectangles with labels), at DPI scale 1 and
// 2 (goal: under 4 ms per frame at 1, reported as "ms_per_frame"); the same
// with two layers composited above the tree; and the layout pass with
// nothing pending. Each reports "allocs", the operator new calls per frame
// of rendering an unchanged tree: it must read 0.
#include "AllocationCounting.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRoundedRect.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Replaces the global operator new so that allocations in the whole program are counted, library
// code included. Being weak, it gives way to a strong definition elsewhere in the link instead of
// clashing with it.
__attribute__((weak)) void* operator new(size_t size)
{
    cantivo_test::CountAllocation();
    // malloc(0) may return null, which would look like running out of memory here, so an empty
    // request asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
__attribute__((weak)) void* operator new[](size_t size)
{
    cantivo_test::CountAllocation();
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so each form of delete has to hand it
// to free. The sized forms ignore the size, which free does not need.
__attribute__((weak)) void operator delete(void* p) noexcept
{
    std::free(p);
}
__attribute__((weak)) void operator delete[](void* p) noexcept
{
    std::free(p);
}
__attribute__((weak)) void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
__attribute__((weak)) void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

namespace
{

constexpr float kWidth = 1200;
constexpr float kHeight = 600;

// A labelled rounded rectangle; the label is measured once.
class Box : public UIElement
{
public:
    // Length and extents are measured here so that Render does no measuring. Render pairs them
    // with Name(), so they hold only while the name stays the same. The font is borrowed: its
    // owner must keep it until the box is gone.
    Box(const char* label, uint32_t colour, PFont* font)
        : UIElement(PRect(0, 0, 50, 30), label, UI_WILL_DRAW, 40, 64000, 20, 64000, 1, 0),
          m_colour(colour), m_font(font)
    {
        m_length = static_cast<int>(std::strlen(label));
        PFontEngine::Default()->GetTextExtents(label, m_length, font, &m_textWidth, &m_textHeight);
    }
    void Render(PBufferWindow* bitmap) override
    {
        const PRect frame = Frame();
        ui_render_rounded_rectangle(bitmap, frame, 1, 0xFF303030, 6, m_colour, 2, false, false, 3);
        // Half the spare room goes on each side: a label 30 wide in a frame 50 wide that starts at
        // 100 is drawn from 110. A label larger than its frame gets a negative offset and sticks
        // out evenly on both sides. The casts drop fractions to reach whole pixels.
        PFontEngine::Default()->RenderTextUsingFont(
            Name(), m_length, m_font, m_textWidth, m_textHeight, 0xFF101010, bitmap,
            int(frame.left + (frame.Width() - m_textWidth) / 2),
            int(frame.top + (frame.Height() - m_textHeight) / 2));
    }

private:
    uint32_t m_colour;
    PFont* m_font;
    int m_length = 0;
    int m_textWidth = 0;
    int m_textHeight = 0;
};

// A group that fills its frame first.
class Background : public UIElement
{
public:
    Background(UIGroupKind kind, uint32_t colour) : UIElement(kind, nullptr, 1, 0), m_colour(colour)
    {
        // Adds the drawing flag to those the base constructor has set instead of replacing them.
        SetFlags(Flags() | UI_WILL_DRAW);
    }
    void Render(PBufferWindow* bitmap) override
    {
        ui_render_rounded_rectangle(bitmap, Frame(), 0, 0, 0, m_colour, 0, false, true, 3);
    }

private:
    uint32_t m_colour;
};

// The scene shared by the benchmarks below: a window with ten rows of twenty boxes, laid out and
// drawn once before any measuring starts, so the first-time costs are not counted.
struct Panel
{
    explicit Panel(float dpi, bool layers)
    {
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        font = PFontEngine::Default()->GetSystemFont();
        backend = new UIHeadlessBackend;
        backend->SetDPIScale(dpi);
        window = new UIWindowVisage(PRect(0, 0, kWidth, kHeight), "bench", "Bench", 1, 0, nullptr,
                                    nullptr, backend);
        auto* root = new Background(VERTICAL, 0xFFE8E4DC);
        root->SetInsideMargins(6, 6, 6, 6);
        for (int r = 0; r < 10; r++)
        {
            auto* row = new Background(HORIZONTAL, 0xFFD0CCC4);
            row->SetInsideMargins(3, 3, 3, 3);
            for (int c = 0; c < 20; c++)
            {
                char label[32];
                std::snprintf(label, sizeof(label), "Track %d", r * 20 + c);
                // Row 3, column 4 gives "Track 64" and an odd sum, hence the first colour.
                // Neighbours differ in both directions, like a chessboard.
                row->AddElement(new Box(label, (r + c) % 2 ? 0xFFB8D4F0 : 0xFFF0D0A8, font));
            }
            root->AddElement(row);
        }
        window->SetRootElement(root, false, true, false);
        if (layers)
        {
            // The dimming layer has no root element, just an opacity and a flag. The panel added
            // after it brings a box of its own.
            auto* dim = new layer_info;
            dim->opacity = 0.3f;
            dim->flags = LAYER_DIM_WINDOW;
            window->AddLayerRecord(dim);
            auto* panel = new layer_info;
            panel->root = new Box("Panel", 0xFFFFFFFF, font);
            // This frame is set by hand and scaled here: at scale 2 it becomes 400, 200, 1400,
            // 800.
            panel->root->SetFrame(PRect(200 * dpi, 100 * dpi, 700 * dpi, 400 * dpi));
            panel->opacity = 0.5f;
            window->AddLayerRecord(panel);
        }
        window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
        backend->PumpAndDraw(); // lays out, fills the glyph cache and the layer blocks
    }
    ~Panel()
    {
        // The order matters: the boxes in the window still point to the font, so the window goes
        // first, then the font reference, and the engine last.
        delete window;
        if (font != nullptr)
            font->Release();
        PFontEngine::Release();
    }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    PFont* font;
};

// Repaints the whole window once per iteration, at the scale given by the benchmark's argument.
// The benchmark's own time covers the full loop body, while "ms_per_frame" covers little more than
// Render.
void FullRepaint(benchmark::State& state, bool layers)
{
    Panel panel(static_cast<float>(state.range(0)), layers);
    UIWindowVisage* window = panel.window;
    const PRect bounds = window->Bounds();
    long allocations = 0;
    double milliseconds = 0;
    for (auto _ : state)
    {
        // Marks the window dirty again for every frame; the redraw requests are then cleared, as
        // Render is called directly below and not through the backend.
        window->Invalidate();
        panel.backend->ClearRedrawRequests();
        window->LockViewHierarchy();
        const auto start = std::chrono::steady_clock::now();
        {
            // The scope opens after the invalidating and locking, so their allocations stay out of
            // the count, which is read before the scope closes.
            cantivo_test::AllocationScope scope;
            window->Render(bounds);
            allocations += scope.Count();
        }
        milliseconds +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        window->UnlockViewHierarchy();
        benchmark::DoNotOptimize(window->BufferWindow()->pixels);
    }
    // The total is divided by the iterations, so one allocation in 1000 frames still shows as
    // 0.001 and not as 0.
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    state.counters["ms_per_frame"] =
        benchmark::Counter(milliseconds, benchmark::Counter::kAvgIterations);
}

void BM_WindowFullRepaint200Elements(benchmark::State& state)
{
    FullRepaint(state, false);
}
BENCHMARK(BM_WindowFullRepaint200Elements)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_WindowFullRepaintWithLayers(benchmark::State& state)
{
    FullRepaint(state, true);
}
BENCHMARK(BM_WindowFullRepaintWithLayers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The draw callback's layout pass when nothing is pending.
void BM_WindowLayoutPassNothingPending(benchmark::State& state)
{
    // The constructor has already pumped the backend and so used up the layout request, which
    // leaves the passes below with nothing to do.
    Panel panel(1.0f, false);
    UIWindowVisage* window = panel.window;
    long allocations = 0;
    for (auto _ : state)
    {
        window->LockViewHierarchy();
        // Opened after the lock is taken and read before it is released, so the count belongs to
        // the layout pass alone.
        cantivo_test::AllocationScope scope;
        benchmark::DoNotOptimize(window->RecalculateLayout2(false));
        allocations += scope.Count();
        window->UnlockViewHierarchy();
    }
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WindowLayoutPassNothingPending);

// A relayout of the 200-element panel in mode 0, as after a change.
void BM_WindowRelayoutPanel(benchmark::State& state)
{
    Panel panel(1.0f, false);
    UIWindowVisage* window = panel.window;
    for (auto _ : state)
    {
        window->LockViewHierarchy();
        // Requests the layout anew in each iteration; without this, every pass after the first
        // would measure the idle case above. Nothing is rendered here, so the time is that of the
        // layout.
        window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
        benchmark::DoNotOptimize(window->RecalculateLayout2(false));
        window->UnlockViewHierarchy();
    }
}
BENCHMARK(BM_WindowRelayoutPanel)->Unit(benchmark::kMicrosecond);

} // namespace

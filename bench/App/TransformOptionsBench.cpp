// One step of a transform drag on a section's variation controls over a
// 32-bar melody (4/4): the new transposition stored, the refresh the section
// headers connect to it (headers kept, the change stored in the history) and
// the widget drawn again. The step must stay well under one 16 ms frame.
#include "Context.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorPanelPort.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "RTSongRendererHandler.h"
#include "UIColorManager.h"
#include "UITransformOptions.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

constexpr int kBars = 32;
constexpr int kBeatsPerBar = 4;

// Runs the benchmark's loop inside the drag: every iteration is one reported
// mouse position, ten points up or down, then a repaint.
class DragPort : public MelodyEditorPanelPort
{
public:
    DragPort(benchmark::State& state, UIElement* widget, PBufferWindow& bitmap)
        : m_state(state), m_widget(widget), m_bitmap(bitmap)
    {
    }
    bool InWindow() override { return true; }
    void TrackMouse(const std::function<void(const PPoint&)>& moved) override
    {
        float y = m_start.y;
        for (auto _ : m_state)
        {
            y = y == m_start.y ? m_start.y - 10.0f : m_start.y;
            moved(PPoint(m_start.x, y));
            m_widget->Render(&m_bitmap);
        }
    }
    PPoint m_start;

private:
    benchmark::State& m_state;
    UIElement* m_widget;
    PBufferWindow& m_bitmap;
};

void TransformDragStep(benchmark::State& state)
{
    PFontEngine::Acquire();
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Acquire(nullptr, nullptr);
    {
        Context root{nullptr, "app"};
        RTSongRendererHandler players;
        auto context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->melodyLength = kBars * kBeatsPerBar;
        context->melodyVariety = 4;
        context->rhythmVariety = 4;
        context->GenerateNewMelody();

        UIElement headers(HORIZONTAL, "headers", 0.0f, 0.0f);
        headers.SetContext(context.get());
        auto* column = new UIElement(VERTICAL, "column", 0.0f, 0.0f);
        headers.AddElement(column);
        headers.SetFrame(PRect(0, 0, 1200, 200));
        column->SetFrame(PRect(100, 0, 400, 200));
        MelodyEditorContext::Section* section = context->Model()->sections.ItemAt(0);
        auto* widget = new UITransformOptions(section, nullptr, true);
        column->AddElement(widget);
        widget->SetFrame(PRect(100, 40, 400, 64));
        MelodyEditorContext* c = context.get();
        widget->OnChanged = [c](MelodyEditorContext::Section*)
        { c->UpdateUIForNewMelody(false, true); };

        PBufferWindow bitmap(PRect(0, 0, 1200, 200), 4);
        DragPort port(state, widget, bitmap);
        context->SetPanelPort(&port);
        const PRect zone = widget->PosMoveTB();
        port.m_start = PPoint((zone.left + zone.right) / 2, (zone.top + zone.bottom) / 2);
        widget->MouseDown(port.m_start, 1, 1, 0);
        state.counters["sections"] = context->Model()->CountSections();
        context->SetPanelPort(nullptr);
    }
    UIColorManager::Release(nullptr);
    PFontEngine::Release();
}
BENCHMARK(TransformDragStep)->Unit(benchmark::kMillisecond);

} // namespace

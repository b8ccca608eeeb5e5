// The Melody Editor panel in a real editor window (headless backend): a
// full repaint at 1200 x 600 of a 32-bar melody in 16 sections with 8 chords
// (goal under 8 ms), UpdateUIForNewMelody(true, true) with its header
// rebuild at 16 sections (goal under 16 ms) and one zoom-hook step with
// relayout and repaint (goal under 16 ms).
#include "BasicChord.h"
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "ChordProgression.h"
#include "EditorBenchRig.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorPanel.h"
#include "PApplication.h"
#include "PFontEngine.h"
#include "PString.h"
#include "PhraseEditorElement2.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIScrollbar.h"
#include "UITimelineView.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An editor with its window at 1200 x 600 in a fresh temporary HOME, the
// melody made 32 bars of 16 sections with 8 chords on the chord track.
class PanelRig : public EditorBenchRig
{
public:
    PanelRig() : EditorBenchRig("/tmp/cantivo-panel-bench-XXXXXX")
    {
        if (editor == nullptr)
            return;
        context = editor->MelodyEditor();
        panel =
            context != nullptr ? dynamic_cast<MelodyEditorPanel*>(context->PanelPort()) : nullptr;
        if (window == nullptr || panel == nullptr)
            return;
        window->ResizeTo(1200, 600);
        MelodyEditorSettings* model = context->Model();
        // 32 bars of 4/4: 16 sections of 2 bars.
        while (model->CountSections() < 16)
            context->AddSegmentAtTheEnd();
        while (model->CountSections() > 16)
            context->DeleteSegment(model->sections.ItemAt(model->CountSections() - 1));
        for (int i = 0; i < model->CountSections(); ++i)
        {
            model->sections.ItemAt(i)->length = 2048;
            model->sections.ItemAt(i)->motive = 1 + i % 8;
        }
        context->chordsTrackOn = 1;
        context->chordTrack = ChordProgression();
        const char* names[] = {"C", "Am", "F", "G", "Em", "Dm", "G7", "C"};
        for (int i = 0; i < 8; ++i)
        {
            BasicChord chord(names[i]);
            context->chordTrack.AddChordAt(&chord, i * 4096, 4096);
        }
        context->UpdateUIForNewMelody(true, false);
        Layout();
    }
    bool Ready() const { return backend != nullptr && panel != nullptr; }
    void Layout()
    {
        if (!window->LockViewHierarchy())
            return;
        const PRect bounds = window->Bounds();
        window->RootElement()->CalculateLayout(bounds.Width(), bounds.Height());
        window->UnlockViewHierarchy();
    }
    // The whole window marked dirty and drawn.
    void Repaint()
    {
        window->Invalidate(window->Bounds(), 1, nullptr);
        backend->PumpAndDraw();
    }

    MelodyEditorContext* context = nullptr;
    MelodyEditorPanel* panel = nullptr;
};

void Report(benchmark::State& state, double total, long rounds, double goal, const char* error)
{
    const double ms = rounds > 0 ? total / double(rounds) : 0.0;
    state.counters["ms"] = ms;
    state.counters["goal_ms"] = goal;
    if (ms > goal)
        state.SkipWithError(error);
}

void BM_PanelFullRepaint(benchmark::State& state)
{
    PanelRig rig;
    if (!rig.Ready())
    {
        state.SkipWithError("no panel window");
        return;
    }
    rig.Repaint();
    double total = 0;
    long rounds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        rig.Repaint();
        total += MsSince(start);
        rounds++;
    }
    state.counters["sections"] = rig.context->Model()->CountSections();
    // Against a memset of as many bytes as the window's own bitmap (means).
    const PRect bounds = rig.window->Bounds();
    std::vector<uint8_t> pixels(size_t(bounds.IntegerWidth()) * size_t(bounds.IntegerHeight()) * 4, 1);
    double memsetMs = 0;
    constexpr int kMemsets = 50;
    for (int i = 0; i < kMemsets; ++i)
    {
        const auto start = Clock::now();
        std::memset(pixels.data(), i, pixels.size());
        benchmark::ClobberMemory();
        memsetMs += MsSince(start);
    }
    memsetMs /= kMemsets;
    state.counters["memset_window_us"] = memsetMs * 1000.0;
    state.counters["x_memset_window"] = memsetMs > 0 && rounds > 0 ? total / double(rounds) / memsetMs : 0;
    Report(state, total, rounds, 8.0, "over 8 ms for a full repaint");
}
BENCHMARK(BM_PanelFullRepaint)->Unit(benchmark::kMillisecond);

void BM_UpdateUIForNewMelody(benchmark::State& state)
{
    PanelRig rig;
    if (!rig.Ready())
    {
        state.SkipWithError("no panel window");
        return;
    }
    double total = 0;
    long rounds = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        rig.context->UpdateUIForNewMelody(true, true);
        total += MsSince(start);
        rounds++;
    }
    Report(state, total, rounds, 16.0, "over 16 ms for UpdateUIForNewMelody(true, true)");
}
BENCHMARK(BM_UpdateUIForNewMelody)->Unit(benchmark::kMillisecond);

// One step of a zoom drag as the scrollbar sends it, then the relayout and
// the repaint that follow.
void BM_ZoomHookStep(benchmark::State& state)
{
    PanelRig rig;
    if (!rig.Ready())
    {
        state.SkipWithError("no panel window");
        return;
    }
    UITimelineView* view = rig.panel->timelineView;
    double total = 0;
    long rounds = 0;
    float size = 3000.0f;
    for (auto _ : state)
    {
        size = size > 8000.0f ? 3000.0f : size + 137.0f;
        const auto start = Clock::now();
        if (rig.window->LockViewHierarchy())
        {
            me_horizontal_zoom_changed(size, 0.0f, view, UI_SCROLLBAR_ADJUST_END);
            rig.window->UnlockViewHierarchy();
        }
        rig.Layout();
        rig.Repaint();
        total += MsSince(start);
        rounds++;
    }
    Report(state, total, rounds, 16.0, "over 16 ms for a zoom step");
}
BENCHMARK(BM_ZoomHookStep)->Unit(benchmark::kMillisecond);

} // namespace

// One wheel event on the four-track song at 1200 x 600 (rows of 6 pixels):
// the wheel kick, then every frame of the animated scroll it starts, each
// frame's step (DoAnimation, under the view lock) followed by its redraw.
// Goal: a frame (step and redraw) well under 16 ms, so that the scroll keeps
// up with the display; "frames" is the animation's length per event.
#include "PhraseEditorSongs.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PhraseEditorElement2.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace
{

void BM_WheelEventWithAnimation(benchmark::State& state)
{
    PFontEngine* fonts = PFontEngine::Default();
    fonts->LoadAvailableFonts(PString(""));
    fonts->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Default();
    Song song;
    cantivo_test::BuildFourTrackSong(song, 30);
    auto* backend = new UIHeadlessBackend;
    // The window owns the backend and the elements.
    UIWindowVisage window(PRect(0, 0, 1200, 600), "w", "w", 1, 0, nullptr, nullptr, backend);
    auto* root = new UIElement(PRect(0, 0, 1200, 600), "root", UI_FLAGS_NONE, 1200, 1200, 600, 600, 1, 0);
    auto* editor = new PhraseEditorElement2(
        nullptr, PE_SHOW_BARS | PE_SHOW_KEYBOARD | PE_SHADE_BLACK_KEYS | PE_WHITE_KEY_LINES | PE_BORDER | PE_FIT_WIDTH,
        1);
    root->AddElement(editor);
    window.SetRootElement(root, false, true, false);
    editor->SetFrame(PRect(0, 0, 1200, 600));
    for (int t = 0; t < song.CountTracks(); ++t)
        editor->AddTrack(song.TrackAt(t));
    editor->SetStartEndTime(0, 30 * 1024);
    editor->SetKeyboardWidth(48);
    editor->SetGrid(64);
    backend->UseVirtualClock(1000000);
    window.SetManualAnimationTicks(true);
    PBufferWindow bitmap(PRect(0, 0, 1200, 600), 4);

    long frames = 0;
    long events = 0;
    double frameSum = 0;
    double frameMax = 0;
    for (auto _ : state)
    {
        // From the middle of the range each time, so that no event stops at a limit.
        editor->one_note_height = 6;
        editor->zoom_note_height = 6;
        editor->zoom_lowest_note = 40;
        editor->note_area_offset = 0;
        backend->AdvanceClock(100000);
        editor->MouseWheel(PPoint(600, 300), (events & 1) ? 1.0f : -1.0f, 0);
        ++events;
        for (int i = 0; i < 1000 && window.CountAnimations() > 0; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            window.TickAnimations();
            editor->Render(&bitmap);
            const auto end = std::chrono::steady_clock::now();
            const double us = double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) / 1000.0;
            frameSum += us;
            frameMax = std::max(frameMax, us);
            ++frames;
        }
    }
    state.counters["frames"] = events > 0 ? double(frames) / double(events) : 0;
    state.counters["frame_us"] = frames > 0 ? frameSum / double(frames) : 0;
    state.counters["frame_max_us"] = frameMax;
}
BENCHMARK(BM_WheelEventWithAnimation)->Unit(benchmark::kMillisecond);

} // namespace

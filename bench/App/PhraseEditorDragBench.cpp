// The phrase editor's drags, one step at a time, on a real editor object's
// headless window with a scripted pointer over a virtual clock (the waits
// cost nothing): a move step with 64 selected notes and with 500 on four
// tracks (re-rendering included), a resize step with 64, and one rubber-box
// step over the four-track song of about 2,000 notes.
//
// Goals ("step_us"): move 64 under 2000 us, move 500 under 8000 us, resize
// and the rubber box under 1000 us.
#include "PhraseEditorSongs.h"

#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "PApplication.h"
#include "PFontEngine.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Sets the length of the song and, at 1024 ticks a bar, the time range the element shows: 30 *
// 1024 = 30720 ticks.
constexpr int kBars = 30;
// Script queues this many drag events and RunSteps divides by the same number, so both must keep
// using this constant.
constexpr int kSteps = 40;

// Builds the whole editor around a song and feeds its drag loops from a prepared pointer script.
// Select must run before a loop that works on selected notes, and Script before each call of a
// loop, because a script ends with one release and serves one drag.
class DragBenchRig
{
public:
    DragBenchRig()
    {
        // The static initialiser runs once per process, however many rigs are built. HOME has to
        // point to the scratch directory before the application below is created; the process id
        // in the name keeps parallel runs apart.
        static const bool home = []
        {
            const std::string dir = std::filesystem::temp_directory_path().string() +
                                    "/cantivo-dragbench-" + std::to_string(getpid());
            std::filesystem::create_directories(dir + "/Documents/Cantivo/Settings");
            setenv("HOME", dir.c_str(), 1);
            PFontEngine::Default()->LoadAvailableFonts(PString(""));
            return true;
        }();
        (void)home;
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
        window = editor->Window();
        backend = dynamic_cast<UIHeadlessBackend*>(static_cast<UIWindowVisage*>(window)->Backend());
        backend->UseVirtualClock(1000000);
        // A root is made only if BuildEditorWindow left none, since the element needs a parent to
        // be added to.
        if (window->RootElement() == nullptr)
            window->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true,
                                   false);
        cantivo_test::BuildFourTrackSong(song, kBars);
        element = new PhraseEditorElement2(nullptr, 0, 2);
        window->RootElement()->AddElement(element);
        element->SetFrame(PRect(0, 0, 1200, 600));
        element->SetStartEndTime(0, kBars * 1024);
        element->one_beat_width = 32.0f;
        element->one_note_height = 5.0f;
        element->lowest_note = 24;
        element->SetSnap(64);
        element->current_scale.SetToCMajor();
        element->current_chord.SetToCMajor();
        for (int t = 0; t < song.CountTracks(); t++)
        {
            Track* track = song.TrackAt(t);
            element->AddTrack(track);
            for (int p = 0; p < track->CountPhrases(); p++)
            {
                PhraseInstance* phrase = track->PhraseAt(p);
                // Select sets its flags in editingNotes, so that list is filled from the rendered
                // notes here; the note count is taken from the same copy.
                phrase->editingNotes = phrase->renderedNotes;
                notes += phrase->editingNotes.CountEvents();
            }
        }
    }
    // The element leaves the window while the editor still exists, and the application goes last
    // because the unit was built on it. The song is a member, so its tracks outlive this whole
    // body.
    ~DragBenchRig()
    {
        window->RootElement()->RemoveElement(element);
        delete editor;
        unit->Release();
        delete app;
    }

    // Selects up to count notes, taken round-robin over the tracks.
    void Select(int count)
    {
        // These pointers lead straight into the note lists and are good only while no list is
        // changed, which holds within this method.
        std::vector<PhraseNoteEvent*> byTrack[8];
        for (int t = 0; t < song.CountTracks() && t < 8; t++)
            for (int p = 0; p < song.TrackAt(t)->CountPhrases(); p++)
            {
                PhraseNoteList& list = song.TrackAt(t)->PhraseAt(p)->editingNotes;
                for (int i = 0; i < list.CountEvents(); i++)
                {
                    // Old selections are cleared first, so a repeated call leaves just the new
                    // ones.
                    list.EventAt(i).flags &= ~kNoteSelected;
                    byTrack[t].push_back(&list.EventAt(i));
                }
            }
        // Index i takes the i-th note of each track in turn: with four long enough tracks, 64
        // gives 16 notes on each and 500 gives 125.
        for (size_t i = 0; count > 0; i++)
        {
            bool any = false;
            for (auto& notesOfTrack : byTrack)
                if (i < notesOfTrack.size() && count > 0)
                {
                    notesOfTrack[i]->flags |= kNoteSelected;
                    count--;
                    any = true;
                }
            // When no track has an i-th note left, the loop ends, so a count above the number of
            // notes selects them all.
            if (!any)
                break;
        }
    }

    // kSteps moves right and back, then the release.
    void Script(PPoint at)
    {
        // Times are counted from the current virtual clock, so a later script does not start in
        // the past.
        int64_t t = backend->Now() + 5000;
        std::vector<UIPointerEvent> script;
        for (int i = 1; i <= kSteps; i++)
        {
            // Odd steps go right by 8 * i and even ones return: 8, 0, 24, 0, up to 312 and 0. The
            // height cycles through 5, 10 and 0 pixels, in multiples of the 5-pixel note height,
            // so every step moves the pointer.
            const float dx = float(i % 2 == 1 ? 8 * i : 0);
            script.push_back({t, PPoint(at.x + dx, at.y - float(i % 3) * 5.0f), 1u,
                              UIWindowBase::kTrackingLeftDrag});
            t += 10000;
        }
        script.push_back({t, at, 0u, UIWindowBase::kTrackingLeftUp});
        // The button is already down at the starting point when the loop begins, as after a real
        // press.
        backend->SetMouse(at, at, 1u);
        backend->ScriptPointer(script);
    }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    UIWindowBase* window = nullptr;
    UIHeadlessBackend* backend = nullptr;
    PhraseEditorElement2* element = nullptr;
    Song song;
    int notes = 0;
};

// Only the loop call lies between the two clock readings; writing the script does not count
// towards "step_us". The final release is included in the time but not in the number of steps.
template <class Loop> void RunSteps(benchmark::State& state, DragBenchRig& rig, Loop&& loop)
{
    double total = 0;
    long steps = 0;
    for (auto _ : state)
    {
        const PPoint at(300, 300);
        rig.Script(at);
        const auto start = std::chrono::steady_clock::now();
        loop(at);
        const auto end = std::chrono::steady_clock::now();
        total += double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        steps += kSteps;
    }
    // Nanoseconds become microseconds per step: 8,000,000 ns over one drag of 40 steps gives 200.
    state.counters["step_us"] = steps > 0 ? total / double(steps) / 1000.0 : 0;
    state.counters["notes"] = rig.notes;
}

// The selection is made once, before timing, and serves all iterations.
void BM_MoveStep(benchmark::State& state)
{
    DragBenchRig rig;
    rig.Select(int(state.range(0)));
    RunSteps(state, rig, [&](PPoint at) { rig.element->NoteMoveLoop(at, true); });
}
BENCHMARK(BM_MoveStep)->Arg(64)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_ResizeStep(benchmark::State& state)
{
    DragBenchRig rig;
    rig.Select(64);
    RunSteps(state, rig,
             [&](PPoint at) { rig.element->NoteResizeLoop(at, false, 0, nullptr, -1, true, true); });
}
BENCHMARK(BM_ResizeStep)->Unit(benchmark::kMillisecond);

void BM_RubberBoxStep(benchmark::State& state)
{
    DragBenchRig rig;
    float grow = 0;
    for (auto _ : state)
    {
        // The fourth argument starts at 207 and grows by 7 up to 1005, then restarts at 200, so
        // successive boxes differ.
        grow = grow > 800 ? 0 : grow + 7;
        rig.element->RubberBoxCallback_NoteEdit(1, 10, 50, 200 + grow, 500);
    }
    state.counters["notes"] = rig.notes;
}
BENCHMARK(BM_RubberBoxStep)->Unit(benchmark::kMicrosecond);
} // namespace

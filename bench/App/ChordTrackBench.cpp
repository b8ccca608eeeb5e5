// The chord track of a 32-bar melody with 8 chords in a timeline view on a
// headless window, 1200 points wide: the box placement each drawing does
// (goal: under 0.2 ms), a rebuild of the track (part of the header rebuild
// of UpdateUIForNewMelody, goal: well under 16 ms), and a software repaint
// of the track's rows (part of the panel's 8 ms repaint).
#include "BasicChord.h"
#include "ChordDB.h"
#include "ChordProgression.h"
#include "Context.h"
#include "MelodyEditorContext.h"
#include "PFontEngine.h"
#include "PString.h"
#include "PhraseEditorElement2.h"
#include "RTSongRendererHandler.h"
#include "ScaleDB.h"
#include "UIChordsHeader.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UITimelineView.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace
{
// A bar is 4 * 256 = 1024 ticks, so 32 bars make 32768.
constexpr int kMelodyTicks = 32 * 4 * 256;

// Builds a melody context with one section and eight chords, then a timeline view with the chord
// track over it, and draws it once. The benchmarks so start from a track that has been laid out.
// Like the databases it sets, which are global, it may exist only once at a time.
struct TrackBench
{
    std::filesystem::path folder;
    // Declared before context, which receives pointers to root and players and so must be
    // destroyed before them.
    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    std::unique_ptr<MelodyEditorContext> context;
    UIHeadlessBackend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    UITimelineView* view = nullptr;
    UIChordsHeader* track = nullptr;

    TrackBench()
    {
        namespace fs = std::filesystem;
        folder =
            fs::temp_directory_path() / ("cantivo-chordtrackbench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        std::error_code error;
        const fs::path factory = fs::path(CANTIVO_SOURCE_DIR) / "App/Resources/DB";
        for (const char* name : {"Chords.taCHRD", "Scales.taSCAL"})
            fs::copy_file(factory / name, folder / name, fs::copy_options::overwrite_existing,
                          error);
        chord_database = new ChordDB(folder.c_str());
        scale_database = new ScaleDB(folder.c_str());
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Acquire(nullptr, nullptr);

        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->chordsTrackOn = 1;
        MelodyEditorSettings* model = context->Model();
        // Trims from the end until one section is left; that one is then stretched over the whole
        // melody.
        while (model->CountSections() > 1)
            model->sections.RemoveItem(model->CountSections() - 1);
        model->sections.ItemAt(0)->length = kMelodyTicks;
        for (int i = 0; i < 8; ++i)
        {
            BasicChord chord;
            // Steps of 5 modulo 12 give the roots 0, 5, 10, 3, 8, 1, 6, 11: eight different ones,
            // with the second argument alternating between false and true.
            chord.SetTo(static_cast<short>((i * 5) % 12), (i % 2) != 0);
            // Each chord gets an eighth of the melody, 32768 / 8 = 4096 ticks or four bars.
            context->chordTrack.AddChordAt(&chord, 0, kMelodyTicks / 8);
        }

        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 1200, 600), "bench", "Bench", 1, 0, nullptr,
                                    nullptr, backend);
        view = new UITimelineView(0, 0);
        auto* editor = new PhraseEditorElement2(nullptr, PE_BORDER, 2);
        auto* over = new UIElement(VERTICAL, "over", 1.0f, 0.0f);
        view->SetKeyboardWidth(UIElement::Unit(6.0f));
        view->AssignElementOverTimeline(over);
        view->AddElement(editor);
        view->AttachToEditor(editor);
        editor->SetStartEndTime(0, kMelodyTicks);
        // 32 bars of 4 beats at a width of 8 come to 1024, less than the window's 1200, so the
        // whole melody fits without scrolling.
        editor->one_beat_width = 8.0f;
        track = new UIChordsHeader(&context->chordTrack, 80.0f, context.get());
        over->AddElement(track);
        window->SetRootElement(view, false, true, false);
        view->SetFrame(PRect(0, 0, 1200, 600));
        over->SetFrame(PRect(0, 0, 1200, 60));
        editor->SetFrame(PRect(0, 100, 1200, 600));
        // Comes last, since it renders the window and needs the root element and the frames set
        // above.
        Layout();
    }
    ~TrackBench()
    {
        delete window;
        // The track was given pointers into the context, so the context may go only after the
        // window that holds the track.
        context.reset();
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
        delete chord_database;
        delete scale_database;
        chord_database = nullptr;
        scale_database = nullptr;
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    // Places the track 20 points down at the height it asks for itself, then renders the full
    // window once. All of it happens under the view hierarchy lock; when the lock is not granted,
    // nothing is laid out or drawn.
    void Layout()
    {
        if (!window->LockViewHierarchy())
            return;
        track->SetFrame(PRect(0, 20, 1200, 20 + track->HeaderHeight()));
        track->CalculateLayout(1200, track->HeaderHeight());
        track->MoveTo(PPoint(0, 20), false);
        view->Invalidate(true);
        window->Render(window->Bounds());
        window->UnlockViewHierarchy();
    }
};

// Times the placement alone: the loop neither invalidates nor renders.
void BM_ChordTrackLayoutPerDraw(benchmark::State& state)
{
    TrackBench bench;
    for (auto _ : state)
        bench.track->LayoutTopHeaders();
}
BENCHMARK(BM_ChordTrackLayoutPerDraw)->Unit(benchmark::kMicrosecond);

void BM_ChordTrackRegenerate(benchmark::State& state)
{
    TrackBench bench;
    for (auto _ : state)
    {
        bench.track->Regenerate();
        // Hands the box count to the benchmark library so that the result of the rebuild counts as
        // used.
        benchmark::DoNotOptimize(bench.track->CountBoxes());
    }
}
BENCHMARK(BM_ChordTrackRegenerate)->Unit(benchmark::kMicrosecond);

void BM_ChordTrackRepaint(benchmark::State& state)
{
    TrackBench bench;
    // Read once, after the constructor's layout; rendering only this rectangle keeps the rest of
    // the window out of the measured repaint.
    const PRect rows = bench.track->Frame();
    for (auto _ : state)
    {
        if (!bench.window->LockViewHierarchy())
            break;
        bench.track->Invalidate(true);
        bench.window->Render(rows);
        bench.window->UnlockViewHierarchy();
    }
}
BENCHMARK(BM_ChordTrackRepaint)->Unit(benchmark::kMicrosecond);

} // namespace

// The phrase editor's hit tests and edit commands over the four-track song of
// about 2,000 notes (mode 1, 1200 x 600, laid out by one drawing pass).
//
// Goals: FindPhraseNote plus FindNearestPhrase per mouse move under 50 us;
// each edit command over every note within one 16 ms frame.
#include "PhraseEditorSongs.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PhraseEditorElement2.h"
#include "UIColorManager.h"
#include "rnd_context.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
constexpr int kBars = 30;

// Members are destroyed in reverse order, so the song outlives the editor that was given its
// tracks. The bitmap is built before the constructor body runs and is ready for the Render call
// there.
struct HitView
{
    HitView()
    {
        static const bool ready = [] {
            // The state is set once per process, before the first song is built; later views carry
            // on from wherever the generator stands.
            global_rnd_context = rnd_context{0x5EED5EED12345678ull, 0x0BADC0FFEE0DDF00ull};
            PFontEngine* fonts = PFontEngine::Default();
            fonts->LoadAvailableFonts(PString(""));
            fonts->AssignFontForFunction("system", PString("Roboto"));
            UIColorManager::Default();
            return true;
        }();
        (void)ready;
        cantivo_test::BuildFourTrackSong(song, kBars);
        editor = std::make_unique<PhraseEditorElement2>(
            nullptr, PE_SHOW_BARS | PE_SHOW_KEYBOARD | PE_FIT_WIDTH | PE_FIT_HEIGHT, 1);
        editor->SetFrame(PRect(0, 0, 1200, 600));
        for (int t = 0; t < song.CountTracks(); ++t)
            editor->AddTrack(song.TrackAt(t));
        editor->SetStartEndTime(0, kBars * 1024);
        editor->SetKeyboardWidth(48);
        // The tracks must already be added, since the note range is worked out from the editor's
        // content, and Render then draws with it.
        editor->CalculateHighestLowestNote();
        editor->Render(&bitmap);
    }
    Song song;
    std::unique_ptr<PhraseEditorElement2> editor;
    PBufferWindow bitmap{PRect(0, 0, 1200, 600), 4};
};

void BM_HitTestPerMouseMove(benchmark::State& state)
{
    HitView view;
    float x = 50, y = 10;
    for (auto _ : state)
    {
        PhraseInstance* phrase = nullptr;
        int index = -1;
        bool atEnd = false;
        benchmark::DoNotOptimize(view.editor->FindPhraseNote(PPoint(x, y), &phrase, &index, &atEnd));
        benchmark::DoNotOptimize(view.editor->FindNearestPhrase(PPoint(x, y), &phrase, false, nullptr));
        // x restarts after about 157 steps and y after about 188, so the two drift apart and the
        // points spread over the view instead of repeating one line.
        x = x >= 1190 ? 50 : x + 7.3f;
        y = y >= 590 ? 10 : y + 3.1f;
    }
    state.counters["notes"] = cantivo_test::CountRenderedNotes(view.song);
}
BENCHMARK(BM_HitTestPerMouseMove)->Unit(benchmark::kMicrosecond);

// The argument picks the command. Case 0 times a select and a deselect together, and case 1
// includes selecting the notes again before each move.
void BM_CommandOverEveryNote(benchmark::State& state)
{
    HitView view;
    const int command = int(state.range(0));
    bool forth = true;
    for (auto _ : state)
    {
        switch (command)
        {
        case 0:
            view.editor->External_SelectAllNotes();
            view.editor->External_DeselectAllNotes();
            break;
        case 1:
            view.editor->SelectAllNotes();
            view.editor->External_MoveSelectedNotes(forth ? 64 : -64, 0, false);
            break;
        default:
            view.editor->External_MirrorVertically();
            break;
        }
        // Moves alternate between +64 and -64, so the notes do not wander off along the song over
        // many iterations.
        forth = !forth;
    }
}
BENCHMARK(BM_CommandOverEveryNote)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
} // namespace

// The guitar tablature's full software repaint: 16 bars of 500 notes on six
// strings at 1200 x 400 in mode 100, against the piano-roll repaint (mode 1)
// of the same notes in the same element size.
//
// Goal: the tab repaint within one 16 ms frame ("tab_us"). Its ratio to the
// piano-roll repaint ("x_piano_roll") is reported only: the tab draws
// strings, circles and labels the roll has not, and stays well inside a
// frame.
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "UIColorManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{
constexpr int kBars = 16;
constexpr int kNotes = 500;
const signed char kOpen[6] = {40, 45, 50, 55, 59, 64};

struct TabView
{
    TabView(EditingMode2 mode, EditingFlags2 flags)
    {
        PFontEngine* fonts = PFontEngine::Default();
        fonts->LoadAvailableFonts(PString(""));
        fonts->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Default();
        phrase.length = kBars * 1024;
        phrase.def.length = phrase.length;
        phrase.renderedNotes.MakeEmpty(phrase.length);
        // Notes every 32 ticks, a few of them chords, strings and frets in a
        // fixed cycle.
        for (int i = 0; i < kNotes; ++i)
        {
            const int string = (i * 5) % 6;
            const int fret = (i * 7) % 15;
            PhraseNoteEvent note((i * kBars * 1024) / kNotes, 96, short(kOpen[string] + fret), 100);
            note.guitarPosition.string = (signed char)string;
            note.guitarPosition.fret = (signed char)fret;
            phrase.renderedNotes.InsertEvent(&note, false);
        }
        editor = std::make_unique<PhraseEditorElement2>(nullptr, flags, mode);
        editor->SetFrame(PRect(0, 0, 1200, 400));
        editor->AddPhrase(&phrase);
        editor->SetStartEndTime(0, kBars * 1024);
        editor->SetHighestLowestNote(80, 40);
        editor->Render(&bitmap);
    }
    ~TabView() { editor->phrase_list.MakeEmpty(); }

    double MeanMicroseconds(int passes)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < passes; ++i)
            editor->Render(&bitmap);
        const auto end = std::chrono::steady_clock::now();
        return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()) /
               1000.0 / passes;
    }

    PhraseInstance phrase{nullptr};
    std::unique_ptr<PhraseEditorElement2> editor;
    PBufferWindow bitmap{PRect(0, 0, 1200, 400), 4};
};

// Both views timed alike: the tab per iteration, the piano roll after it.
void MeasureTabAgainstRoll(benchmark::State& state, EditingFlags2 flags)
{
    TabView tab(100, flags);
    TabView roll(1, flags);
    double tabSum = 0;
    int passes = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        tab.editor->Render(&tab.bitmap);
        const auto end = std::chrono::steady_clock::now();
        tabSum += double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        ++passes;
    }
    const double tabUs = passes > 0 ? tabSum / 1000.0 / passes : 0;
    const double rollUs = roll.MeanMicroseconds(std::max(5, std::min(passes, 200)));
    state.counters["tab_us"] = tabUs;
    state.counters["piano_roll_us"] = rollUs;
    state.counters["x_piano_roll"] = rollUs > 0 ? tabUs / rollUs : 0;
}

// Without a fitted height the content is the piano roll's 41 rows of one
// pixel, so both views draw into a clip 41 pixels high.
void BM_GuitarTabRepaint16Bars500Notes(benchmark::State& state)
{
    MeasureTabAgainstRoll(state, PE_SHOW_BARS | PE_FIT_WIDTH);
}
BENCHMARK(BM_GuitarTabRepaint16Bars500Notes)->Unit(benchmark::kMicrosecond);

// The height fitted too: every string, circle and label of the tab, and
// rows of about 9.5 pixels in the piano roll, inside the whole 1200 x 400.
void BM_GuitarTabRepaint16Bars500NotesFullHeight(benchmark::State& state)
{
    MeasureTabAgainstRoll(state, PE_SHOW_BARS | PE_FIT_WIDTH | PE_FIT_HEIGHT);
}
BENCHMARK(BM_GuitarTabRepaint16Bars500NotesFullHeight)->Unit(benchmark::kMicrosecond);
} // namespace

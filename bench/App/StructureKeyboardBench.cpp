// The structure outline and the vertical keyboard.
//   BM_StructureOutline200Rows: 200 rows (root, 20 parts, 179 lines) built
//     and laid out; goal: within one 16 ms frame.
//   BM_VerticalKeyboardDragStep: polls of the keyboard's drag loop on a
//     16-track song of about 10,000 notes beside a 600-pixel column (each
//     poll scrolls, recomputes the note range and repaints the keyboard);
//     goal: a poll under 2 ms against its 40 ms period. "per_poll_ms" is the
//     figure.
#include "Instrument.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UIStructureView.h"
#include "UIVerticalKeyboard.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace
{

// Both benchmarks call this before they build any element, which keeps font loading out of the
// timed loops.
void Fonts()
{
    PFontEngine* fonts = PFontEngine::Default();
    fonts->LoadAvailableFonts(PString(""));
    fonts->AssignFontForFunction("system", PString("Roboto"));
    UIColorManager::Default();
}

// Returns the new child so that calls can nest: Add(Add(root, 0), 0) makes a part and a line
// inside it. The parent takes the child; callers only borrow the pointer.
SongFragment* Add(SongFragment* parent, int length)
{
    auto* child = new SongFragment();
    child->length = length;
    parent->AddChild(child);
    return child;
}

void BM_StructureOutline200Rows(benchmark::State& state)
{
    Fonts();
    Song song;
    SongFragment* root = song.TopFragment();
    root->RemoveChildFragments();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    std::vector<SongFragment*> fragments{root};
    for (int p = 0; p < 20; p++)
    {
        SongFragment* part = Add(root, 0);
        // Every third part, from the first, gets a tempo of its own; the others keep 0.
        part->tempo = p % 3 == 0 ? 97.5f : 0.0f;
        fragments.push_back(part);
        // The last part has one line fewer, which brings the total to 200: 1 root + 20 parts + 19
        // * 9 + 8 lines.
        for (int l = 0; l < (p == 19 ? 8 : 9); l++)
        {
            SongFragment* line = Add(part, 0);
            // The chord below each line carries the length of 1024, while parts and lines are
            // added with 0. It is not pushed to fragments, so it makes no row.
            Add(line, 1024)->chord.SetTo(short(l % 12), false);
            fragments.push_back(line);
        }
    }
    // Marked dirty and consolidated once, after the whole tree stands and before any row reads it.
    song.MakeStructureDirty();
    song.Consolidate();
    // All rows share the address of this one pointer, so it must outlive each outline built in the
    // loop.
    SongFragment* selected = nullptr;
    for (auto _ : state)
    {
        auto* outline = new UIElement(VERTICAL, "outline", 1, 0);
        for (SongFragment* f : fragments)
            outline->AddElement(new UIStructureView(f, &selected));
        outline->CalculateLayout(600, 0);
        benchmark::DoNotOptimize(outline->Frame());
        // The deletion is inside the loop, so its cost is part of the reported time along with
        // building and layout.
        delete outline;
    }
    state.counters["rows"] = double(fragments.size());
}
BENCHMARK(BM_StructureOutline200Rows)->Unit(benchmark::kMillisecond);

void BM_VerticalKeyboardDragStep(benchmark::State& state)
{
    Fonts();
    Song song;
    SongFragment* line = Add(Add(song.TopFragment(), 0), 0);
    constexpr int kBars = 64;
    for (int bar = 0; bar < kBars; bar++)
        Add(line, 1024)->chord.SetTo(short(bar % 12), false);
    song.MakeStructureDirty();
    song.Consolidate();
    Instrument instrument;
    instrument.kind = kInstrumentMIDI;
    int notes = 0;
    for (int t = 0; t < 16; t++)
    {
        auto* track = new Track(kTrackInstrument, 0, &instrument, &song, false);
        song.AddTrack(track);
        for (int bar = 0; bar < kBars; bar++)
        {
            auto* phrase = new PhraseInstance(nullptr);
            phrase->length = 1024;
            phrase->def.length = 1024;
            for (int i = 0; i < 10; i++)
            {
                // Keys stay within 36 to 95: track 1, note 2, bar 3 gives 36 + (3 + 10 + 3) % 60 =
                // 52. The last note starts at 9 * 96 = 864, inside the phrase's 1024.
                PhraseNoteEvent note(i * 96, 80, short(36 + (t * 3 + i * 5 + bar) % 60), 90);
                note.flags |= kNoteAbsolute;
                phrase->def.noteList.AddEvent(note);
            }
            // A phrase the track refuses still belongs to this loop and is deleted. Only accepted
            // ones are counted, at most 16 * 64 * 10 = 10240 notes.
            if (track->AddPhrase(phrase, bar * 1024))
                notes += 10;
            else
                delete phrase;
        }
        track->InvalidatePhrases(0, kBars * 1024, false);
    }
    // Rendered once all tracks are filled and invalidated, before the editor is given them.
    song.RenderPhrases();

    auto* backend = new UIHeadlessBackend;
    // The window owns the backend and the elements.
    UIWindowVisage window(PRect(0, 0, 1248, 600), "w", "w", 1, 0, nullptr, nullptr, backend);
    auto* root =
        new UIElement(PRect(0, 0, 1248, 600), "root", UI_FLAGS_NONE, 1248, 1248, 600, 600, 1, 0);
    auto* keyboard = new UIVerticalKeyboard(1);
    auto* editor = new PhraseEditorElement2(nullptr, PE_SHOW_BARS | PE_BORDER | PE_FIT_WIDTH, 1);
    root->AddElement(keyboard);
    root->AddElement(editor);
    window.SetRootElement(root, false, true, false);
    keyboard->SetFrame(PRect(0, 0, 48, 600));
    editor->SetFrame(PRect(48, 0, 1248, 600));
    for (int t = 0; t < song.CountTracks(); ++t)
        editor->AddTrack(song.TrackAt(t));
    editor->SetStartEndTime(0, kBars * 1024);
    // The drag scrolls and zooms through this link, so it is set before the first MouseDown.
    keyboard->editor = editor;
    // The drag's polls follow this virtual clock, while the cost is measured with steady_clock, so
    // the 40 ms poll periods are not meant to show up in the figure.
    backend->UseVirtualClock(1000000);
    PBufferWindow* bitmap = window.BufferWindow();

    constexpr int kPolls = 40;
    double seconds = 0;
    long polls = 0;
    for (auto _ : state)
    {
        // A drag moves the view, so each iteration puts zoom and offset back and then recomputes
        // the note range from them. Otherwise a drag would start where the last one ended and the
        // iterations would not be comparable.
        editor->zoom_note_height = 8;
        editor->zoom_lowest_note = 40;
        editor->note_area_offset = 0;
        editor->CalculateHighestLowestNote();
        // Six pixels up or down at every poll, then the release.
        std::vector<UIPointerEvent> script;
        int64_t t = window.PlatformTime();
        for (int i = 1; i <= kPolls; i++)
        {
            // One event per poll interval, the button held. Odd polls are at 294 and even ones at
            // 300, so each differs from the one before, starting from the press at 300. With 40
            // polls the last is back at 300, where the release also happens.
            t += UIVerticalKeyboard::kPollInterval;
            script.push_back(
                {t, PPoint(20, i % 2 ? 294.0f : 300.0f), 1, UIPointerEvent::kStateOnly});
        }
        // The release comes just after the last poll, with no button down, and lets the tracking
        // loop end.
        script.push_back({t + 1000, PPoint(20, 300), 0, UIWindowBase::kTrackingLeftUp});
        // Mouse state and script must be in place before MouseDown, which runs the whole drag
        // before it returns.
        backend->SetMouse(PPoint(20, 300), PPoint(20, 300), 1);
        backend->ScriptPointer(script);
        const auto start = std::chrono::steady_clock::now();
        keyboard->MouseDown(PPoint(20, 300), 1, 1, 0);
        // The repaint each poll asks for: the keyboard's column.
        for (int i = 0; i < kPolls; i++)
            keyboard->Render(bitmap);
        // Covers the drag and its 40 repaints, but not the view reset or the building of the
        // script.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        polls += kPolls;
    }
    // For example, 0.06 s over 40 polls reports 1.5 ms.
    state.counters["per_poll_ms"] = polls > 0 ? 1000.0 * seconds / double(polls) : 0.0;
    state.counters["notes"] = notes;
}
// The time column is for a whole iteration, 40 polls and the preparation included, so compare the
// goal with per_poll_ms instead.
BENCHMARK(BM_VerticalKeyboardDragStep)->Unit(benchmark::kMillisecond);

} // namespace

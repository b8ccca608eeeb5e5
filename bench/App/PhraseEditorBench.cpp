// The phrase editor's drawing: a full redraw at 1200 x 600 of the four-track
// song of about 2,000 notes in mode 1 (keyboard, key shading, chord rows,
// grid 64, every note visible), the Melody Editor's element at 32 bars with
// labels, a 40 x 40 hover repaint, the overlap lanes dirty and clean, the
// note range over 4 x 64 phrases and a phrase thumbnail at 200 x 60.
//
// Goals, against a memset of the same bitmap ("memset_ns" and "x_memset",
// both means; "x_memset_best" sets the best pass against the best memset):
// the full redraw at most 64 times the memset (well under a 16 ms frame),
// the Melody Editor's element at most 32 times, the hover repaint at most 4
// times; the lanes under 2 ms dirty and 1 us clean; the thumbnail under
// 2 ms. "allocs" counts heap allocations of one pass after the first: none
// may come per note or phrase. The program replaces operator new to count.
#include "PhraseEditorSongs.h"

#include "Context.h"
#include "MelodyEditorContext.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PhraseEditorElement2.h"
#include "PhraseNoteList.h"
#include "RTSongRendererHandler.h"
#include "UIColorManager.h"
#include "rnd_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace
{
thread_local bool tCounting = false;
thread_local long tAllocations = 0;
} // namespace

void* operator new(std::size_t size)
{
    if (tCounting)
        ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{

constexpr int kSongBars = 30;

void Setup()
{
    static const bool ready = [] {
        global_rnd_context = rnd_context{0x5EED5EED12345678ull, 0x0BADC0FFEE0DDF00ull};
        PFontEngine* fonts = PFontEngine::Default();
        fonts->LoadAvailableFonts(PString(""));
        fonts->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Default();
        return true;
    }();
    (void)ready;
}

struct MemsetTimes
{
    double mean = 0;
    double best = 0;
};

// 50 warm memsets of the bitmap's first bytes (all of it by default).
MemsetTimes MemsetNanoseconds(PBufferWindow& bitmap, size_t bytes = 0)
{
    if (bytes == 0)
        bytes = size_t(bitmap.width) * size_t(bitmap.height) * 4;
    double best = 1e18, sum = 0;
    constexpr int kRounds = 50;
    for (int i = 0; i < kRounds; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        std::memset(bitmap.pixels, i, bytes);
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        const double ns = double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        best = std::min(best, ns);
        sum += ns;
    }
    return {sum / kRounds, best};
}

// Pixels a pass writes: those that differ from a fill of 0x00 or of 0xFF
// after the pass (a pixel it paints in either fill's colour still shows in
// the other).
template <class Pass> size_t PaintedPixels(PBufferWindow& bitmap, Pass&& pass)
{
    const size_t pixels = size_t(bitmap.width) * size_t(bitmap.height);
    const auto* words = reinterpret_cast<const uint32_t*>(bitmap.pixels);
    std::vector<bool> painted(pixels, false);
    for (const uint32_t fill : {0x00000000u, 0xFFFFFFFFu})
    {
        std::memset(bitmap.pixels, int(fill & 0xFF), pixels * 4);
        pass();
        for (size_t i = 0; i < pixels; ++i)
            if (words[i] != fill)
                painted[i] = true;
    }
    return size_t(std::count(painted.begin(), painted.end(), true));
}

// Times each pass; reports mean, p99, the memset of the same bitmap and the
// allocations of one later pass.
template <class Pass> void RunPasses(benchmark::State& state, PBufferWindow& bitmap, Pass&& pass)
{
    pass();
    tAllocations = 0;
    tCounting = true;
    pass();
    tCounting = false;
    const long allocations = tAllocations;
    std::vector<double> times;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        pass();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count()));
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times)
        sum += t;
    const double mean = times.empty() ? 0 : sum / double(times.size());
    const double best = times.empty() ? 0 : times.front();
    const double p99 = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
    const MemsetTimes memset = MemsetNanoseconds(bitmap);
    state.counters["mean_us"] = mean / 1000.0;
    state.counters["p99_us"] = p99 / 1000.0;
    state.counters["memset_ns"] = memset.mean;
    state.counters["x_memset"] = memset.mean > 0 ? mean / memset.mean : 0;
    state.counters["x_memset_best"] = memset.best > 0 ? best / memset.best : 0;
    state.counters["allocs"] = double(allocations);
}

struct SongView
{
    SongView()
    {
        Setup();
        cantivo_test::BuildFourTrackSong(song, kSongBars);
        editor = std::make_unique<PhraseEditorElement2>(
            nullptr,
            PE_SHOW_BARS | PE_SHOW_KEYBOARD | PE_SHADE_BLACK_KEYS | PE_WHITE_KEY_LINES |
                PE_BORDER | PE_FIT_WIDTH | PE_FIT_HEIGHT,
            1);
        editor->SetFrame(PRect(0, 0, 1200, 600));
        for (int t = 0; t < song.CountTracks(); ++t)
            editor->AddTrack(song.TrackAt(t));
        editor->SetStartEndTime(0, kSongBars * 1024);
        editor->SetKeyboardWidth(48);
        editor->SetGrid(64);
        editor->SetChordNoteColoring(1);
        Scale scale;
        scale.SetToCMajor();
        static const short roots[4] = {0, 9, 5, 7};
        for (int bar = 0; bar < kSongBars; ++bar)
        {
            BasicChord chord;
            chord.SetTo(roots[bar % 4], bar % 4 == 1);
            editor->AddChordRegion(bar * 1024, 1024, &chord, &scale);
        }
        editor->CalculateHighestLowestNote();
    }
    Song song;
    std::unique_ptr<PhraseEditorElement2> editor;
    PBufferWindow bitmap{PRect(0, 0, 1200, 600), 4};
};

void BM_FullRedrawFourTrackSong(benchmark::State& state)
{
    SongView view;
    RunPasses(state, view.bitmap, [&] { view.editor->Render(&view.bitmap); });
    state.counters["notes"] = cantivo_test::CountRenderedNotes(view.song);
}
BENCHMARK(BM_FullRedrawFourTrackSong)->Unit(benchmark::kMicrosecond);

void BM_HoverRepaint40x40(benchmark::State& state)
{
    SongView view;
    view.editor->Render(&view.bitmap);
    RunPasses(state, view.bitmap, [&] {
        view.bitmap.clip = PRect(600, 300, 640, 340);
        view.editor->Render(&view.bitmap);
        view.bitmap.clip = PRect(0, 0, 1200, 600);
    });
}
BENCHMARK(BM_HoverRepaint40x40)->Unit(benchmark::kMicrosecond);

void BM_MelodyEditor32BarsWithLabels(benchmark::State& state)
{
    Setup();
    Context root(nullptr, "bench");
    RTSongRendererHandler players;
    MelodyEditorContext context(&root, &players);
    context.melodyLength = 32 * 4;
    context.GenerateNewMelody();
    PhraseEditorElement2 editor(nullptr, 0x2016030074393ull, 2);
    editor.SetFrame(PRect(0, 0, 1200, 400));
    editor.AddPhrase(context.MelodyInstance());
    editor.SetStartEndTime(0, 32 * 1024);
    editor.SetKeyboardWidth(48);
    editor.ShowNoteParameters(1);
    editor.SetNoteColoring2(15);
    editor.CalculateHighestLowestNote();
    PBufferWindow bitmap(PRect(0, 0, 1200, 400), 4);
    const auto pass = [&] { editor.Render(&bitmap); };
    RunPasses(state, bitmap, pass);
    // The element paints part of its bitmap: set against a memset of as
    // many bytes as it paints (means on both sides).
    const size_t painted = PaintedPixels(bitmap, pass);
    const MemsetTimes memset = MemsetNanoseconds(bitmap, painted * 4);
    state.counters["painted_share"] = double(painted) / (1200.0 * 400.0);
    state.counters["memset_painted_ns"] = memset.mean;
    state.counters["x_memset_painted"] =
        memset.mean > 0 ? state.counters["mean_us"].value * 1000.0 / memset.mean : 0;
}
BENCHMARK(BM_MelodyEditor32BarsWithLabels)->Unit(benchmark::kMicrosecond);

// One phrase in ten overlaps its neighbour.
void AddOverlaps(Song& song)
{
    for (int t = 0; t < song.CountTracks(); ++t)
    {
        Track* track = song.TrackAt(t);
        for (int i = 0; i < track->CountPhrases(); ++i)
        {
            PhraseNoteList& notes = track->PhraseAt(i)->renderedNotes;
            for (int n = 0; n + 1 < notes.CountEvents(); n += 10)
                notes.events.ItemAt(n).length += notes.events.ItemAt(n + 1).start -
                                                  notes.events.ItemAt(n).start + 32;
        }
    }
}

void BM_RecalcOverlappingNotesList(benchmark::State& state)
{
    SongView view;
    AddOverlaps(view.song);
    view.editor->SetOverlappingMode(1);
    const bool dirty = state.range(0) != 0;
    view.editor->RecalcOverlappingNotesList();
    for (auto _ : state)
    {
        if (dirty)
            view.editor->InvalidatePhrases();
        view.editor->RecalcOverlappingNotesList();
    }
}
BENCHMARK(BM_RecalcOverlappingNotesList)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_CalculateHighestLowestNote(benchmark::State& state)
{
    Setup();
    Song song;
    cantivo_test::BuildChordStructure(song, 64);
    std::vector<std::unique_ptr<Track>> tracks;
    PhraseEditorElement2 editor(nullptr, 0, 1);
    for (int t = 0; t < 4; ++t)
    {
        Track* track = new Track(kTrackInstrument, 0, nullptr, &song, false);
        song.AddTrack(track);
        for (int p = 0; p < 64; ++p)
        {
            auto* phrase = new PhraseInstance(nullptr);
            phrase->length = 1024;
            phrase->def.length = 1024;
            for (int n = 0; n < 8; ++n)
                phrase->def.noteList.AddEvent(PhraseNoteEvent(n * 128, 96, short(40 + (p + n * 5) % 40), 90));
            phrase->renderedNotes = phrase->def.noteList;
            track->AddPhrase(phrase, p * 1024);
        }
        editor.AddTrack(track);
    }
    editor.SetStartEndTime(0, 64 * 1024);
    for (auto _ : state)
        editor.CalculateHighestLowestNote();
}
BENCHMARK(BM_CalculateHighestLowestNote)->Unit(benchmark::kMicrosecond);

void BM_RenderPhraseThumbnail(benchmark::State& state)
{
    Setup();
    Song song;
    cantivo_test::BuildFourTrackSong(song, 4);
    PhraseInstance* phrase = song.TrackAt(0)->PhraseAt(0);
    for (auto _ : state)
    {
        PBufferWindow* thumbnail = PhraseEditorElement2::RenderPhraseThumbnail(phrase, 200, 60);
        benchmark::DoNotOptimize(thumbnail);
        delete thumbnail;
    }
}
BENCHMARK(BM_RenderPhraseThumbnail)->Unit(benchmark::kMicrosecond);

} // namespace

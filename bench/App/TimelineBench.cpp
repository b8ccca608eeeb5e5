// The ruler's drawing: one 1200 x 24 strip with labels at 2, 20, 60 and 200
// points a beat (the label thinning keeps the cost flat as the zoom goes
// out), and the note preview's PreviewNotesBetween for one 64-tick scrub
// step (10 ms at 120 BPM, about 20 notes) over a 16-track, 20,000-note song
// in a real editor object's window, with the host block that takes the notes
// (goal: under 0.5 ms a step). The playhead's polls, made as its thread
// makes them: an idle one (the source unchanged: no view lock, no repaint;
// goal under 1 us) and a moving one (view lock, both markers invalidated;
// goal under 50 us).
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "Instrument.h"
#include "PApplication.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PString.h"
#include "PText2.h"
#include "PhraseEditorElement2.h"
#include "PhraseEditorSongs.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "RTSongRendererHandler.h"
#include "Song.h"
#include "Track.h"
#include "UITimeline.h"
#include "UIWindowBase.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
void BM_RulerRender(benchmark::State& state)
{
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    PBufferWindow bitmap(PRect(0, 0, 1200, 24), 4);
    PText2 text("1", nullptr, 0xFF000000u);
    const float width = float(state.range(0));
    for (auto _ : state)
    {
        UITimeline::RenderTimeline(nullptr, &bitmap, PRect(0, 0, 1200, 24), 33, 0, 0, 1 << 22,
                                   width, true, 1024, 4096, &text, 2, 0, true, Signature(4, 4),
                                   0);
        benchmark::DoNotOptimize(bitmap.pixels);
    }
}
BENCHMARK(BM_RulerRender)->Arg(2)->Arg(20)->Arg(60)->Arg(200);

void BM_PreviewNotesBetween(benchmark::State& state)
{
    char home[] = "/tmp/cantivo-timeline-bench-XXXXXX";
    if (mkdtemp(home) == nullptr)
    {
        state.SkipWithError("no temporary home");
        return;
    }
    setenv("HOME", home, 1);
    std::filesystem::create_directories(std::string(home) + "/Documents/Cantivo/Settings");
    auto* app = new PApplication(PApplication::kSignature, false);
    auto* unit = new CantivoPluginUnit(app);
    auto* editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
    editor->BuildEditorWindow();
    UIWindowBase* window = editor->Window();
    if (window->RootElement() == nullptr)
        window->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true, false);
    auto* element = new PhraseEditorElement2(nullptr, 0, 2);
    window->RootElement()->AddElement(element);

    // 16 tracks of 5 phrases of 250 notes over 64 bars of chords.
    Song song;
    cantivo_test::BuildChordStructure(song, 64);
    Instrument kind;
    kind.kind = kInstrumentMIDI;
    for (int t = 0; t < 16; t++)
    {
        auto* track = new Track(kTrackInstrument, 0, &kind, &song, false);
        song.AddTrack(track);
        for (int p = 0; p < 5; p++)
        {
            auto* phrase = new PhraseInstance(nullptr);
            phrase->length = 13107;
            phrase->def.length = 13107;
            phrase->editingNotes.MakeEmpty(13107);
            for (int n = 0; n < 250; n++)
            {
                PhraseNoteEvent note;
                note.InitAsAbsoluteNote(n * 52 + t, 40, short(48 + (n * 7 + t) % 36), 90);
                phrase->editingNotes.AddEvent(note);
            }
            track->AddPhrase(phrase, p * 13107);
        }
        element->AddTrack(track);
    }
    int32_t channel = 0, port = 0;
    Instrument slot;
    slot.kind = kInstrumentMIDI;
    slot.channel = &channel;
    slot.port = &port;
    element->preview_instrument_callback = [&](Instrument*& i, int& c, float& tempo)
    {
        i = &slot;
        c = 0;
        tempo = 120.0f;
    };
    std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
    RTSongRendererHandler* players = unit->SongPlayerOwner();
    int position = 0;
    int64_t played = 0;
    for (auto _ : state)
    {
        element->PreviewNotesBetween(position, position + 64);
        position = (position + 64) % 65536;
        int count = 0;
        players->RenderAllRenderersMIDI(false, 0, 0, 480, &count, events.data());
        played += count;
    }
    state.counters["events_per_step"] =
        benchmark::Counter(double(played), benchmark::Counter::kAvgIterations);
    element->track_list.MakeEmpty(); // the tracks are the song's
    window->RootElement()->RemoveElement(element);
    delete editor;
    unit->Release();
    delete app;
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_PreviewNotesBetween)->Unit(benchmark::kMicrosecond);

// A timeline over an editor in a real editor object's window, its playhead
// running; the source counts up when state.range(0) is 1.
void BM_PlayheadPoll(benchmark::State& state)
{
    char home[] = "/tmp/cantivo-timeline-bench-XXXXXX";
    if (mkdtemp(home) == nullptr)
    {
        state.SkipWithError("no temporary home");
        return;
    }
    setenv("HOME", home, 1);
    std::filesystem::create_directories(std::string(home) + "/Documents/Cantivo/Settings");
    auto* app = new PApplication(PApplication::kSignature, false);
    auto* unit = new CantivoPluginUnit(app);
    auto* editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
    editor->BuildEditorWindow();
    UIWindowBase* window = editor->Window();
    if (window->RootElement() == nullptr)
        window->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true, false);
    auto* element = new PhraseEditorElement2(nullptr, PE_SHOW_TIME_POINTER, 2);
    element->SetStartEndTime(0, 1 << 20);
    element->one_beat_width = 20.0f;
    window->RootElement()->AddElement(element);
    auto* timeline = new UITimeline(0x1, 0);
    timeline->follow_pointer = false;
    window->RootElement()->AddElement(timeline);
    timeline->AttachToEditor(element);
    window->RootElement()->CalculateLayout(1600, 600);

    const bool moving = state.range(0) != 0;
    std::atomic<int> position{700};
    timeline->SetTimelineTimeSource(
        [&] { return moving ? position.fetch_add(1) % (1 << 20) : position.load(); });
    timeline->EnableRealtimeTimeline(true);
    timeline->PollPlayheadNow();
    int moved = 0;
    for (auto _ : state)
        moved += timeline->PollPlayheadNow();
    state.counters["moved_per_poll"] = benchmark::Counter(double(moved), benchmark::Counter::kAvgIterations);
    window->RootElement()->RemoveElement(timeline);
    window->RootElement()->RemoveElement(element);
    delete editor;
    unit->Release();
    delete app;
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_PlayheadPoll)->ArgName("moving")->Arg(0)->Arg(1);
} // namespace

// The realtime playhead on a real editor object's window: one thread for
// two enables, reused after a disable, sources swapped while it runs, and
// timelines destroyed while their thread polls, also by a thread that holds
// the view-hierarchy lock.
#include "UITimeline.h"

#include "../MelodyEditorPanel/RecordingPort.h"

#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "InstrumentDB.h"
#include "MelodyEditorContext.h"
#include "PApplication.h"
#include "PhraseEditorElement2.h"
#include "RTSequencer.h"
#include "RTSongRendererHandler.h"
#include "TestSupport.h"
#include "UIHeadlessBackend.h"
#include "UITimelineView.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
class PlayheadRig
{
public:
    PlayheadRig()
    {
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
        window = editor->Window();
        if (window->RootElement() == nullptr)
            window->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true,
                                   false);
        // The editor's tabs leave the window to the elements under test,
        // which stand one above the other.
        UIElement* root = window->RootElement();
        root->SetGroupKind(VERTICAL);
        for (int i = 0; i < root->CountChildren(); ++i)
        {
            UIElement* child = root->ChildAt(i);
            child->Hide();
            child->SetFlags(
                static_cast<UIFlags>(child->Flags() | UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT));
        }
        phraseEditor = new PhraseEditorElement2(nullptr, 0, 2);
        phraseEditor->SetStartEndTime(0, 8192);
        phraseEditor->one_beat_width = 20.0f;
        window->RootElement()->AddElement(phraseEditor);
    }
    ~PlayheadRig()
    {
        delete editor;
        unit->Release();
        delete app;
    }
    UITimeline* NewTimeline()
    {
        auto* t = new UITimeline(0x1, 0);
        t->follow_pointer = false;
        window->RootElement()->AddElement(t);
        t->AttachToEditor(phraseEditor);
        return t;
    }
    void Remove(UITimeline* t) { window->RootElement()->RemoveElement(t); }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    UIWindowBase* window = nullptr;
    PhraseEditorElement2* phraseEditor = nullptr;

private:
    cantivo_test::TempHome m_home;
};

template <class F> bool WaitFor(F condition, int ms = 3000)
{
    for (int i = 0; i < ms / 5; i++)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

int Position(PlayheadRig& rig, UITimeline* t)
{
    rig.window->LockViewHierarchy();
    const int p = t->TimePosition();
    rig.window->UnlockViewHierarchy();
    return p;
}

TEST(UITimelinePlayhead, FollowsTheSourceWithOneReusedThread)
{
    PlayheadRig rig;
    ASSERT_NE(rig.editor->AudioEngine(), nullptr);
    UITimeline* t = rig.NewTimeline();
    std::atomic<int> position{700};
    t->SetTimelineTimeSource([&] { return position.load(); }); // set before the start
    t->EnableRealtimeTimeline(true);
    t->EnableRealtimeTimeline(true);
    EXPECT_EQ(t->PlayheadThreadStarts(), 1);
    EXPECT_TRUE(WaitFor([&] { return Position(rig, t) == 700; }));
    EXPECT_EQ(rig.phraseEditor->time_pointer_pos, 700);

    t->EnableRealtimeTimeline(false);
    position = 900;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(Position(rig, t), 700);
    t->EnableRealtimeTimeline(true);
    EXPECT_TRUE(WaitFor([&] { return Position(rig, t) == 900; }));
    EXPECT_EQ(t->PlayheadThreadStarts(), 1);

    // A source swapped while the thread runs; positions past E are limited.
    t->SetTimelineTimeSource([] { return 100000; });
    EXPECT_TRUE(WaitFor([&] { return Position(rig, t) == 8192; }));
    rig.Remove(t);
}

TEST(UITimelinePlayhead, DestroyedWhilePollingEvenUnderTheViewLock)
{
    PlayheadRig rig;
    for (int round = 0; round < 12; round++)
    {
        SCOPED_TRACE(round);
        UITimeline* t = rig.NewTimeline();
        auto counter = std::make_shared<std::atomic<int>>(0);
        t->SetTimelineTimeSource([counter] { return counter->fetch_add(1) % 4000; });
        t->EnableRealtimeTimeline(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (round % 7)));
        if (round % 2)
        {
            // The caller holds the view lock while the thread wants it: the
            // destructor must still return.
            rig.window->LockViewHierarchy();
            rig.window->RootElement()->RemoveElementButDontDelete(t, false);
            delete t;
            rig.window->UnlockViewHierarchy();
        }
        else
            rig.Remove(t);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // threads leave
}

// The ruler leaves the window and comes back while its thread polls: the
// thread reads no element's window pointer without the view lock (the
// thread sanitizer build proves it) and follows again once it is back.
TEST(UITimelinePlayhead, FollowsAgainAfterLeavingAndReenteringTheWindow)
{
    PlayheadRig rig;
    UITimeline* t = rig.NewTimeline();
    std::atomic<int> position{700};
    t->SetTimelineTimeSource([&] { return position.load(); });
    t->EnableRealtimeTimeline(true);
    ASSERT_TRUE(WaitFor([&] { return Position(rig, t) == 700; }));
    for (int i = 0; i < 40; i++)
    {
        position = 701 + i;
        rig.window->LockViewHierarchy();
        rig.window->RootElement()->RemoveElementButDontDelete(t, false);
        rig.window->UnlockViewHierarchy();
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        rig.window->LockViewHierarchy();
        rig.window->RootElement()->AddElement(t);
        rig.window->UnlockViewHierarchy();
    }
    position = 900;
    EXPECT_TRUE(WaitFor([&] { return Position(rig, t) == 900; }));
    EXPECT_EQ(t->PlayheadThreadStarts(), 1);
    rig.Remove(t);
}

// An unchanged position is a poll that takes no lock and repaints nothing
// (the test holds the view lock meanwhile: a poll that wanted it would end
// the thread); a new one repaints both markers, old and new, on the ruler
// and on the editor.
TEST(UITimelinePlayhead, IdlePollsTakeNoLockAndNewPositionsRepaintBothMarkers)
{
    PlayheadRig rig;
    auto* backend =
        dynamic_cast<UIHeadlessBackend*>(static_cast<UIWindowVisage*>(rig.window)->Backend());
    ASSERT_NE(backend, nullptr);
    rig.phraseEditor->edit_flags |= PE_SHOW_TIME_POINTER;
    UITimeline* t = rig.NewTimeline();
    std::atomic<int> position{700};
    t->SetTimelineTimeSource([&] { return position.load(); });
    t->EnableRealtimeTimeline(true);
    ASSERT_TRUE(WaitFor([&] { return Position(rig, t) == 700; }));

    // Drawn once, so that the window is clean; then the idle polls run
    // while this thread holds the view lock.
    backend->PumpAndDraw();
    rig.window->LockViewHierarchy();
    ASSERT_FALSE(rig.window->IsDirty());
    backend->ClearRedrawRequests();
    const int before = t->PlayheadPolls();
    EXPECT_TRUE(WaitFor([&] { return t->PlayheadPolls() >= before + 6; }));
    EXPECT_TRUE(t->IsPlayheadRunning());
    EXPECT_FALSE(rig.window->IsDirty());
    EXPECT_EQ(backend->CountRedrawRequests(), 0);
    const PRect old[2] = {t->GetTimeLineRect(), rig.phraseEditor->GetTimeLineRect()};
    rig.window->UnlockViewHierarchy();

    position = 900;
    ASSERT_TRUE(WaitFor([&] { return Position(rig, t) == 900; }));
    rig.window->LockViewHierarchy();
    const PRect dirty = rig.window->DirtyRect();
    const PRect now[2] = {t->GetTimeLineRect(), rig.phraseEditor->GetTimeLineRect()};
    const PRect window = rig.window->Bounds();
    rig.window->UnlockViewHierarchy();
    for (const PRect& r : {old[0], old[1], now[0], now[1]})
    {
        ASSERT_TRUE(r.IsValid());
        EXPECT_EQ(dirty | (r & window), dirty)
            << r.left << "," << r.top << " " << r.right << "," << r.bottom;
    }
    EXPECT_LT(dirty.Width(), window.Width() / 2); // the markers, not the window
    rig.Remove(t);
}

// The Melody Editor context's timeline calls, forwarded to a real view.
class ViewPort : public RecordingPort
{
public:
    ViewPort(UITimelineView* v, UIWindowBase* w) : view(v), window(w) {}
    bool HasTimeline() override { return true; }
    // The preview's stop task calls from a thread of its own: the view lock
    // is taken here, as the panel takes it.
    int TimelinePosition() override
    {
        window->LockViewHierarchy();
        const int p = view->GetTimePosition();
        window->UnlockViewHierarchy();
        return p;
    }
    void SetTimelinePosition(int tick) override
    {
        RecordingPort::SetTimelinePosition(tick);
        window->LockViewHierarchy();
        view->SetTimePosition(tick, false);
        window->UnlockViewHierarchy();
    }
    void SetTimelineTimeSource(std::function<int()> s) override
    {
        RecordingPort::SetTimelineTimeSource(s);
        {
            std::lock_guard<std::mutex> hold(m_sourceLock);
            m_source = s;
        }
        view->SetTimelineTimeSource(std::move(s));
    }
    void EnableRealtimeTimeline(bool on, int from, int end) override
    {
        RecordingPort::EnableRealtimeTimeline(on, from, end);
        view->EnableRealtimeTimeline(on, from, -1);
    }
    // As the panel's port: the work runs on the window's thread, the view
    // lock first; never on the caller's thread, which holds the preview
    // link's and the port's locks (later in the lock order).
    void PostToWindow(std::function<void()> work) override
    {
        RecordingPort::Note("PostToWindow", 0, 0, nullptr);
        UIWindowBase* w = window;
        w->PostLambda(
            [w, work = std::move(work)]
            {
                if (!w->LockViewHierarchy())
                    return;
                work();
                w->UnlockViewHierarchy();
            });
    }
    // The context's port is set under the view lock, as the panel's tree is.
    void Attach(MelodyEditorContext* context, bool on)
    {
        window->LockViewHierarchy();
        context->SetPanelPort(on ? this : nullptr);
        window->UnlockViewHierarchy();
    }
    // Whether the last realtime switch was to `on`.
    bool LastRealtime(bool on)
    {
        const auto calls = CallsNamed("EnableRealtimeTimeline");
        return !calls.empty() && (calls.back().a != 0) == on;
    }
    // The source last set (on the window's thread, for posted work).
    std::function<int()> Source()
    {
        std::lock_guard<std::mutex> hold(m_sourceLock);
        return m_source;
    }
    UITimelineView* view;
    UIWindowBase* window;

private:
    std::mutex m_sourceLock;
    std::function<int()> m_source;
};

UITimelineView* NewView(PlayheadRig& rig, int position)
{
    rig.window->LockViewHierarchy();
    auto* view = new UITimelineView(0, 0);
    rig.window->RootElement()->AddElement(view);
    view->AttachToEditor(rig.phraseEditor);
    view->Timeline()->follow_pointer = false;
    view->SetTimePosition(position, false);
    rig.window->UnlockViewHierarchy();
    return view;
}

int ViewPosition(PlayheadRig& rig, UITimelineView* view)
{
    rig.window->LockViewHierarchy();
    const int p = view->GetTimePosition();
    rig.window->UnlockViewHierarchy();
    return p;
}

void RemoveView(PlayheadRig& rig, UITimelineView* view)
{
    rig.window->LockViewHierarchy();
    rig.window->RootElement()->RemoveElement(view);
    rig.window->UnlockViewHierarchy();
}

// The host transport rolls through the players' owner's blocks: the view's
// pointer follows player 0's position within a poll, and returns to the
// stored position when the host stops.
TEST(UITimelinePlayhead, FollowsTheHostThroughTheMelodyEditorContext)
{
    PlayheadRig rig;
    MelodyEditorContext* context = rig.editor->MelodyEditor();
    ASSERT_NE(context, nullptr);
    UITimelineView* view = NewView(rig, 300);
    ViewPort port(view, rig.window);
    port.Attach(context, true);
    context->savedTimePosition = 300;
    context->UpdateMelodySong();
    context->ExternalHostPlayback(true);
    // The host's start reaches the controls through the window's thread.
    ASSERT_TRUE(WaitFor([&] { return port.LastRealtime(true); }));
    const std::function<int()> source = port.Source();
    ASSERT_TRUE(source);

    RTSongRendererHandler* players = rig.unit->SongPlayerOwner();
    std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
    int64_t host = 0;
    int previous = 0;
    for (int half = 0; half < 2; half++)
    {
        // Half a second of 480-frame blocks at 48 kHz: a beat at 120 BPM.
        for (int b = 0; b < 50; b++, host += 480)
        {
            int count = 0;
            players->RenderAllRenderersMIDI(true, host, 0, 480, &count, events.data());
        }
        const int expected = source();
        EXPECT_GT(expected, previous); // the host rolls on
        previous = expected;
        EXPECT_TRUE(WaitFor(
            [&]
            {
                rig.window->LockViewHierarchy();
                const int p = view->GetTimePosition();
                rig.window->UnlockViewHierarchy();
                return p == expected;
            },
            int(UITimeline::kPlayheadPeriod / 1000) * 4))
            << expected;
    }

    context->ExternalHostPlayback(false);
    EXPECT_TRUE(WaitFor([&] { return port.LastRealtime(false); }));
    EXPECT_EQ(ViewPosition(rig, view), 300);
    port.Attach(context, false);
    rig.window->LockViewHierarchy();
    rig.window->RootElement()->RemoveElement(view);
    rig.window->UnlockViewHierarchy();
}

// The preview's two sources: in plug-in mode the preview player's last
// rendered sample, outside it the sequencer's clock. The view follows each
// within a poll and returns to the stored position when the preview stops.
class ContextPreviewSources : public ::testing::TestWithParam<bool>
{
};

TEST_P(ContextPreviewSources, TheViewFollowsThePreviewAndReturns)
{
    const bool plugin = GetParam();
    PlayheadRig rig;
    cantivo_test::TempDir folder;
    InstrumentDB instruments(folder.Path().c_str());
    InstrumentDB* const oldDatabase = instrument_database;
    const bool oldMode = vst_mode.load();
    instrument_database = &instruments;
    vst_mode = plugin;
    // The editor put the owner's sequencer into plug-in mode (no clock
    // thread); outside it the sequencer's own clock runs.
    RTSequencer* sequencer = rig.unit->SongPlayerOwner()->Sequencer();
    ASSERT_NE(sequencer, nullptr);
    sequencer->SetVSTMode(plugin);
    MelodyEditorContext* context = rig.editor->MelodyEditor();
    ASSERT_NE(context, nullptr);
    UITimelineView* view = NewView(rig, 512);
    ViewPort port(view, rig.window);
    port.Attach(context, true);
    context->StartPlayback();
    const std::function<int()> source = port.Source();
    ASSERT_TRUE(source);
    EXPECT_EQ(context->savedTimePosition, 512);

    RTSongRendererHandler* players = rig.unit->SongPlayerOwner();
    std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
    const int waitMs = int(UITimeline::kPlayheadPeriod / 1000) * 4;
    int previous = 512;
    for (int step = 0; step < 2; step++)
    {
        if (plugin)
        {
            // Half a beat of 480-frame blocks at 48 kHz and 120 BPM.
            for (int b = 0; b < 25; b++)
            {
                int count = 0;
                players->RenderAllRenderersMIDI(false, 0, 0, 480, &count, events.data());
            }
            const int expected = source();
            // Half a beat a step; the first block only starts the player.
            if (step == 0)
                EXPECT_NEAR(expected, 512 + 128, 6);
            else
                EXPECT_EQ(expected - previous, 128);
            EXPECT_TRUE(WaitFor([&] { return ViewPosition(rig, view) == expected; }, waitMs))
                << expected;
            previous = expected;
        }
        else
        {
            // The clock runs by itself: after a quarter second the view is
            // within one poll (512 ticks a second) behind the source.
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            rig.window->LockViewHierarchy();
            const int shown = view->GetTimePosition();
            rig.window->UnlockViewHierarchy();
            const int now = source();
            EXPECT_GT(shown, previous);
            EXPECT_GE(now, shown);
            EXPECT_LE(now - shown, int(512 * UITimeline::kPlayheadPeriod / 1000000) * 2 + 2)
                << now << " " << shown;
            previous = shown;
        }
    }

    context->StopPlayback();
    EXPECT_TRUE(WaitFor([&] { return port.LastRealtime(false); }));
    EXPECT_TRUE(WaitFor([&] { return ViewPosition(rig, view) == 512; }));
    // Disabled: the view stays where the stop put it.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(ViewPosition(rig, view), 512);
    port.Attach(context, false);
    RemoveView(rig, view);
    sequencer->SetVSTMode(oldMode);
    vst_mode = oldMode;
    instrument_database = oldDatabase;
}

INSTANTIATE_TEST_SUITE_P(PlayerAndClock, ContextPreviewSources, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("PreviewPlayer")
                                               : std::string("SequencerClock");
                         });
} // namespace

namespace
{
// A fresh window of the kind the editor keeps its tree in while the view is
// closed; it stands on its own, without an editor object.
UIWindowBase* PlainWindow(const char* name)
{
    return UIWindowBase::MakeWindow(PRect(0, 0, 600, 300), name, name, 1, 0, nullptr);
}
} // namespace

// The tree moves to another window (the view closes) and the old window
// quits while the playhead's thread is inside a poll that kept the old window:
// the move waits for that poll, so the poll never reads a window that has
// gone (it did: a use after free of the window's validity flag).
TEST(UITimelinePlayhead, ATreeMovedToAnotherWindowWaitsForThePollThatKeptTheOld)
{
    PApplication app(PApplication::kSignature, false);
    UIWindowBase* before = PlainWindow("before");
    UIWindowBase* after = PlainWindow("after");
    before->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true, false);
    auto* phraseEditor = new PhraseEditorElement2(nullptr, 0, 2);
    phraseEditor->SetStartEndTime(0, 8192);
    auto* t = new UITimeline(0x1, 0);
    t->follow_pointer = false;
    before->LockViewHierarchy();
    before->RootElement()->AddElement(phraseEditor);
    before->RootElement()->AddElement(t);
    t->AttachToEditor(phraseEditor);
    before->UnlockViewHierarchy();

    std::atomic<bool> gate{false}, inside{false}, open{false};
    t->SetTimelineTimeSource([&] {
        if (gate.load())
        {
            inside = true;
            while (!open.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 100;
    });
    t->EnableRealtimeTimeline(true);
    gate = true;
    ASSERT_TRUE(WaitFor([&] { return inside.load(); }));

    std::atomic<bool> moved{false};
    std::thread mover([&] {
        before->LockViewHierarchy();
        UIElement* root = before->RootElement();
        before->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, false, false);
        after->SetRootElement(root, false, true, false);
        before->UnlockViewHierarchy();
        before->Quit();
        moved = true;
    });
    // Waiting can only hide the fault, never invent it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(moved.load()) << "the tree moved and its old window quit during the poll";
    gate = false;
    open = true;
    mover.join();
    EXPECT_TRUE(moved.load());

    after->LockViewHierarchy();
    t->EnableRealtimeTimeline(false);
    after->UnlockViewHierarchy();
    after->Quit();
}

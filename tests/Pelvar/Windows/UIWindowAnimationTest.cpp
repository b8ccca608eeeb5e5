// Window animations (ticked by hand on a virtual clock, and one real-thread
// run), modal mouse tracking over a scripted pointer, and cursors.
#include "PSystemTime.h"
#include "TimerThread.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using windowtest::HeadlessWindow;
using Info = UIWindowBase::animation_info;
using LayerAnimation = UIWindowBase::layer_animation;

namespace
{

constexpr int kDrag = UIWindowBase::kTrackingLeftDrag;
constexpr int kUp = UIWindowBase::kTrackingLeftUp;
constexpr int kState = UIPointerEvent::kStateOnly;

// A window whose animations are ticked by the test on a virtual clock.
struct ManualWindow : HeadlessWindow
{
    ManualWindow()
    {
        backend->UseVirtualClock(1000000);
        window->SetManualAnimationTicks(true);
    }
    // Moves the clock to t and ticks once.
    void TickAt(int64_t t)
    {
        backend->AdvanceClock(t - backend->Now());
        ASSERT_TRUE(window->TickAnimations());
    }
    int64_t Now() const { return backend->Now(); }
};

bool CountingStep(void* cookie, unsigned long long)
{
    static_cast<LayerAnimation*>(cookie)->stepCount++;
    return true;
}

bool OtherStep(void*, unsigned long long)
{
    return true;
}

} // namespace

TEST(UIWindowAnimation, DurationGivesExactFinalCallAndEnds)
{
    ManualWindow w;
    const int64_t t0 = w.Now();
    std::vector<unsigned long long> calls;
    Info* record = w.window->AddAnimation(100000, [&calls](unsigned long long elapsed) {
        calls.push_back(elapsed);
        return true; // the end comes anyway
    });
    EXPECT_FALSE(w.window->HasAnimationThread());
    EXPECT_EQ(record->endTime - record->startTime, 100000u);
    for (int64_t t : {0, 20000, 40000, 99999, 113000, 140000})
        w.TickAt(t0 + t);
    const std::vector<unsigned long long> expected = {0, 20000, 40000, 99999, 100000};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(w.window->CountAnimations(), 0);
    EXPECT_FALSE(w.window->IsValidAnimation(record));
}

TEST(UIWindowAnimation, EndlessFutureStartAndRemoval)
{
    ManualWindow w;
    const int64_t t0 = w.Now();
    int endless = 0, future = 0, removed = 0;
    w.window->AddAnimation(0, [&endless](unsigned long long) { return ++endless < 4; });
    w.window->AddAnimation(t0 + 50000, 0, [&future](unsigned long long elapsed) {
        EXPECT_LT(elapsed, 1000000u);
        future++;
        return true;
    });
    Info* gone = w.window->AddAnimation(0, [&removed](unsigned long long) {
        removed++;
        return true;
    });
    EXPECT_EQ(w.window->GetActiveAnimation()->endTime, 0u);
    for (int64_t t = 0; t <= 100000; t += 20000)
    {
        w.TickAt(t0 + t);
        if (t == 20000)
            w.window->RemoveAnimation(gone);
    }
    EXPECT_EQ(endless, 4);
    EXPECT_EQ(future, 3); // 60, 80 and 100 ms
    EXPECT_EQ(removed, 2);
    EXPECT_EQ(w.window->CountAnimations(), 1);
    w.window->RemoveAnimation(gone); // not listed: nothing
    Info stranger;
    EXPECT_FALSE(w.window->IsValidAnimation(&stranger));
}

// Removals during one tick (finished records, a record that removes itself
// and one that removes a later one) skip nothing and free nothing early.
TEST(UIWindowAnimation, RemovalsInOneTickSkipNothing)
{
    ManualWindow w;
    std::vector<int> order;
    Info* later = nullptr;
    Info* self = nullptr;
    w.window->AddAnimation(0, [&order](unsigned long long) { return order.push_back(1), false; });
    w.window->AddAnimation(0, [&order](unsigned long long) { return order.push_back(2), false; });
    self = w.window->AddAnimation(0, [&](unsigned long long) {
        order.push_back(3);
        w.window->RemoveAnimation(self);
        w.window->RemoveAnimation(later);
        return true;
    });
    w.window->AddAnimation(0, [&order](unsigned long long) { return order.push_back(4), true; });
    later = w.window->AddAnimation(0, [&order](unsigned long long) {
        return order.push_back(5), true;
    });
    w.TickAt(w.Now() + 20000);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(w.window->CountAnimations(), 1);
}

TEST(UIWindowAnimation, AddIfEmpty)
{
    ManualWindow w;
    LayerAnimation cookie;
    Info* first = w.window->AddAnimationIfEmpty(&OtherStep, 1000, &cookie, nullptr);
    ASSERT_NE(first, nullptr);
    Info* running = nullptr;
    EXPECT_EQ(w.window->AddAnimationIfEmpty(&OtherStep, 1000, &cookie, &running), nullptr);
    EXPECT_EQ(running, first);
    EXPECT_EQ(w.window->CountAnimations(), 1);
}

// Overlapping animations of one layer merge into the running record; the
// new cookie is freed (the leak checker would report it otherwise).
TEST(UIWindowAnimation, LayerAnimationsMerge)
{
    ManualWindow w;
    layer_info layer;
    layer.root = new UIElement(PRect(10, 10, 110, 60), "root", 0, 0, 1000, 0, 1000, 1, 0);
    layer.opacity = 0.75f;
    const int64_t t0 = w.Now();

    auto* e = new LayerAnimation;
    e->layer = &layer;
    e->duration = 100000;
    e->animateOpacity = true;
    e->opacityFrom = 0.0f;
    e->opacityTo = 1.0f;
    e->animateFrame = true;
    e->frameFrom = PRect(0, 0, 10, 10);
    e->frameTo = PRect(0, 0, 50, 50);
    Info* existing = w.window->AddAnimation(&CountingStep, t0, 100000, e);

    auto* n = new LayerAnimation;
    n->layer = &layer;
    n->duration = 300000;
    n->animateOpacity = true;
    n->opacityFrom = 0.2f;
    n->opacityTo = 0.0f;
    n->animateFrame = true;
    n->relayout = true;
    n->frameFrom = PRect(1, 1, 2, 2);
    n->frameTo = PRect(5, 5, 200, 100);
    n->removeAtEnd = true;
    n->deleteRootAtEnd = true;
    EXPECT_EQ(w.window->AddAnimation(&CountingStep, t0 + 50000, 300000, n), existing);

    EXPECT_EQ(w.window->CountAnimations(), 1);
    EXPECT_EQ(existing->cookie, e);
    EXPECT_EQ(existing->startTime, static_cast<unsigned long long>(t0 + 50000));
    EXPECT_EQ(existing->endTime, static_cast<unsigned long long>(t0 + 350000));
    EXPECT_EQ(e->duration, 300000u);
    EXPECT_FLOAT_EQ(e->opacityFrom, 0.75f);
    EXPECT_FLOAT_EQ(e->opacityTo, 0.0f);
    EXPECT_EQ(e->frameFrom, PRect(10, 10, 110, 60));
    EXPECT_EQ(e->frameTo, PRect(5, 5, 200, 100));
    EXPECT_TRUE(e->relayout && e->removeAtEnd && e->deleteRootAtEnd);

    // A part only the new request animates is taken over; flags never go off.
    auto* f = new LayerAnimation;
    f->layer = &layer;
    f->duration = 10;
    f->animateOpacity = true;
    f->opacityFrom = 0.3f;
    f->opacityTo = 0.9f;
    e->animateOpacity = false;
    EXPECT_EQ(w.window->AddAnimation(&CountingStep, t0 + 60000, 10, f), existing);
    EXPECT_TRUE(e->animateOpacity);
    EXPECT_FLOAT_EQ(e->opacityFrom, 0.3f);
    EXPECT_FLOAT_EQ(e->opacityTo, 0.9f);
    EXPECT_TRUE(e->removeAtEnd && e->relayout);

    // No merge: a start outside the span, an endless record, another step.
    auto* outside = new LayerAnimation;
    outside->layer = &layer;
    EXPECT_NE(w.window->AddAnimation(&CountingStep, t0 + 60010, 100, outside), existing);
    auto* endless = new LayerAnimation;
    endless->layer = &layer;
    Info* endlessRecord = w.window->AddAnimation(&CountingStep, t0 + 200000, 0, endless);
    auto* other = new LayerAnimation;
    other->layer = &layer;
    EXPECT_NE(w.window->AddAnimation(&CountingStep, t0 + 200001, 100, other), endlessRecord);
    auto* foreign = new LayerAnimation;
    foreign->layer = &layer;
    EXPECT_NE(w.window->AddAnimation(&OtherStep, t0 + 60000, 100, foreign), existing);
    EXPECT_EQ(w.window->CountAnimations(), 5);

    // Removing the layer's animations frees their cookies, others stay.
    layer_info stranger;
    auto* kept = new LayerAnimation;
    kept->layer = &stranger;
    w.window->AddAnimation(&CountingStep, 1000, kept);
    w.window->RemoveAnimationForLayer(&layer);
    EXPECT_EQ(w.window->CountAnimations(), 1);
    EXPECT_EQ(w.window->GetActiveAnimation()->cookie, kept);
    w.window->RemoveAnimationForLayer(nullptr);
    w.window->RemoveAnimationForLayer(&stranger);
    EXPECT_EQ(w.window->CountAnimations(), 0);
    delete layer.root;
}

TEST(UIWindowAnimation, ApproachHelpers)
{
    struct Case
    {
        float value, target;
        bool stop;
    };
    for (const Case& c : {Case{99.99f, 100, true}, Case{99.9f, 100, false},
                          Case{0.0001f, 0, true}, Case{0.0003f, 0, false},
                          Case{-99.99f, -100, true}, Case{-99.9f, -100, false},
                          Case{100.03f, 100, false}})
        EXPECT_EQ(UIWindowBase::AnimationStopCondition(c.value, c.target), c.stop)
            << c.value << " " << c.target;
    float value = 0.0f;
    for (float expected : {20.0f, 36.0f, 48.8f})
    {
        UIWindowBase::AnimationApproximateTarget(value, 100.0f);
        EXPECT_NEAR(value, expected, 1e-4);
    }
}

// The real thread: a 20 ms grid while there is work, no wake-ups when idle,
// and Quit joins it.
TEST(UIWindowAnimationThread, GridIdleAndQuit)
{
    auto* backend = new UIHeadlessBackend;
    UIWindowBase* window =
        new UIWindowVisage(PRect(0, 0, 100, 100), "anim", "anim", 1, 0, nullptr, nullptr, backend);
    std::vector<int64_t> times;
    std::atomic<bool> done{false};
    window->AddAnimation(200000, [&](unsigned long long elapsed) {
        times.push_back(p_system_time());
        if (elapsed == 200000)
            done.store(true);
        return true;
    });
    EXPECT_TRUE(window->HasAnimationThread());
    const int64_t limit = p_system_time() + 5000000;
    while (!done.load() && p_system_time() < limit)
        p_snooze(1000);
    ASSERT_TRUE(done.load());
    ASSERT_GE(times.size(), 5u);
    // Each gap is one grid step, or a restart 1 ms after a late tick.
    const double mean = double(times.back() - times.front()) / double(times.size() - 1);
    EXPECT_GT(mean, 15000.0);
    EXPECT_LT(mean, 40000.0);

    // Idle once the ticks stop (a spare signal may cost one empty tick).
    int settled = -1;
    while (settled != window->CountAnimationTicks() && p_system_time() < limit)
    {
        settled = window->CountAnimationTicks();
        p_snooze(50000);
    }
    const int ticks = window->CountAnimationTicks();
    const int wakeUps = window->CountAnimationWakeUps();
    p_snooze(100000);
    EXPECT_EQ(window->CountAnimationTicks(), ticks);
    EXPECT_EQ(window->CountAnimationWakeUps(), wakeUps);

    // A new animation wakes the thread once; Quit joins it mid-run.
    std::atomic<int> calls{0};
    window->AddAnimation(0, [&calls](unsigned long long) { return ++calls, true; });
    while (calls.load() < 2 && p_system_time() < limit)
        p_snooze(1000);
    EXPECT_EQ(window->CountAnimationWakeUps(), wakeUps + 1);
    window->Quit(); // deletes the window
    const int after = calls.load();
    p_snooze(60000);
    EXPECT_EQ(calls.load(), after);
}

// An animation that quits its own window: the tick ends before the window
// goes (the sanitizer catches a use after free otherwise).
TEST(UIWindowAnimationThread, AnimationQuitsItsWindow)
{
    // The root element tells when the window is gone.
    struct Root : UIElement
    {
        explicit Root(std::atomic<bool>* gone)
            : UIElement(PRect(0, 0, 100, 100), "root", 0, 0, 1000, 0, 1000, 1, 0), m_gone(gone)
        {
        }
        ~Root() override { m_gone->store(true); }
        std::atomic<bool>* m_gone;
    };
    std::atomic<bool> gone{false};
    std::atomic<bool> quitting{false};
    std::atomic<int> after{0};
    UIWindowBase* window = new UIWindowVisage(PRect(0, 0, 100, 100), "anim", "anim", 1, 0, nullptr,
                                              nullptr, new UIHeadlessBackend);
    window->SetRootElement(new Root(&gone), false, true, false);
    // Both start later, so that they meet in one tick; the second runs after
    // the quit was asked for.
    const unsigned long long start = static_cast<unsigned long long>(p_system_time() + 30000);
    window->AddAnimation(start, 0, [&, window](unsigned long long) {
        if (!quitting.exchange(true))
            window->Quit();
        return true;
    });
    window->AddAnimation(start, 0, [&](unsigned long long) {
        if (quitting.load())
            ++after;
        return true;
    });
    const int64_t limit = p_system_time() + 5000000;
    while (!gone.load() && p_system_time() < limit)
        p_snooze(1000);
    ASSERT_TRUE(gone.load());
    EXPECT_GE(after.load(), 1);
}

// A quit under the view-hierarchy lock (a close callback) does not wait
// for a thread that waits for that lock.
TEST(UIWindowAnimationThread, QuitUnderTheLock)
{
    UIWindowBase* window = new UIWindowVisage(PRect(0, 0, 100, 100), "anim", "anim", 1, 0, nullptr,
                                              nullptr, new UIHeadlessBackend);
    ASSERT_TRUE(window->LockViewHierarchy());
    std::atomic<int> calls{0};
    window->AddAnimation(0, [&calls](unsigned long long) { return ++calls, true; });
    p_snooze(30000);
    EXPECT_EQ(calls.load(), 0);
    window->Quit(); // returns, and deletes the window
    EXPECT_EQ(calls.load(), 0);
}

// ---- Tracking over the scripted pointer ----

namespace
{

UIPointerEvent At(int64_t ms, float x, float y, unsigned buttons, int kind)
{
    return UIPointerEvent{1000000 + ms * 1000, PPoint(x, y), buttons, kind};
}

struct TrackingWindow : HeadlessWindow
{
    TrackingWindow()
    {
        backend->UseVirtualClock(1000000);
        backend->SetMouse(PPoint(10, 10), PPoint(10, 10), 1);
    }
};

} // namespace

TEST(UIWindowTracking, TrackMouse)
{
    {
        // Press and release: no step.
        TrackingWindow w;
        w.backend->ScriptPointer({At(30, 10, 10, 0, kUp)});
        int steps = 0;
        w.window->TrackMouse([&steps](PPoint) { steps++; }, false, false);
        EXPECT_EQ(steps, 0);
        EXPECT_EQ(w.window->TrackingDepth(), 0);
    }
    {
        // Drags reach the step with window positions; depth and help state
        // are raised during the loop only. Other events pass by.
        TrackingWindow w;
        w.backend->ScriptPointer({At(5, 12, 10, 1, kDrag), At(6, 40, 40, 1, UIPointerEvent::kOtherEvent),
                                  At(7, 14, 11, 1, kDrag), At(9, 14, 11, 0, kUp),
                                  At(20, 50, 50, 1, kDrag)});
        std::vector<PPoint> seen;
        w.window->TrackMouse(
            [&](PPoint p) {
                seen.push_back(p);
                EXPECT_EQ(w.window->TrackingDepth(), 1);
                EXPECT_TRUE(w.window->IsHelpSuppressedUntilNextClick());
            },
            false, false);
        EXPECT_EQ(seen, (std::vector<PPoint>{PPoint(12, 10), PPoint(14, 11)}));
        EXPECT_EQ(w.window->TrackingDepth(), 0);
        EXPECT_FALSE(w.window->IsHelpSuppressedUntilNextClick());
        EXPECT_EQ(w.backend->CountDispatchedEvents(), 1);
        EXPECT_EQ(w.backend->CountPendingPointerEvents(), 1);
    }
    {
        // Force-exit ends after that step although the button is held.
        TrackingWindow w;
        w.backend->ScriptPointer({At(5, 12, 10, 1, kDrag), At(7, 14, 10, 1, kDrag),
                                  At(9, 16, 10, 1, kDrag), At(30, 16, 10, 0, kUp)});
        int steps = 0;
        w.window->TrackMouse(
            [&](PPoint) {
                if (++steps == 2)
                    w.window->TrackMouseForceExit();
            },
            false, false);
        EXPECT_EQ(steps, 2);
        EXPECT_EQ(w.backend->CountPendingPointerEvents(), 2);
    }
    {
        // A lost button-up (the button reads as released) ends it too, and
        // screen coordinates add the frame's top-left.
        TrackingWindow w;
        w.window->MoveTo(PPoint(100, 200));
        w.backend->ScriptPointer({At(5, 12, 10, 1, kDrag), At(50, 12, 10, 0, kState),
                                  At(5000, 1, 1, 1, kDrag)});
        std::vector<PPoint> seen;
        w.window->TrackMouse([&seen](PPoint p) { seen.push_back(p); }, false, true);
        EXPECT_EQ(seen, (std::vector<PPoint>{PPoint(112, 210)}));
        EXPECT_LT(w.backend->Now(), 1000000 + 200000);
    }
}

TEST(UIWindowTracking, TrackMouseContinuous)
{
    {
        // At rest: a step with false about every 10 ms.
        TrackingWindow w;
        w.backend->ScriptPointer({At(55, 10, 10, 0, kUp)});
        std::vector<int64_t> rests;
        w.window->TrackMouseContinuous(
            [&](PPoint p, bool moved) {
                EXPECT_FALSE(moved);
                EXPECT_EQ(p, PPoint(10, 10));
                rests.push_back(w.backend->Now() - 1000000);
            },
            false, 0);
        EXPECT_EQ(rests, (std::vector<int64_t>{10000, 20000, 30000, 40000, 50000}));
    }
    {
        // Moving through the first 30 ms: steps with true, none with false
        // in those periods; at rest again afterwards.
        TrackingWindow w;
        std::vector<UIPointerEvent> script;
        for (int ms = 2; ms <= 28; ms += 2)
            script.push_back(At(ms, 10.0f + float(ms), 10, 1, kDrag));
        script.push_back(At(45, 38, 10, 0, kUp));
        w.backend->ScriptPointer(script);
        int moves = 0;
        std::vector<int64_t> rests;
        w.window->TrackMouseContinuous(
            [&](PPoint, bool moved) {
                if (moved)
                    moves++;
                else
                    rests.push_back(w.backend->Now() - 1000000);
            },
            false, 0);
        EXPECT_EQ(moves, 14);
        EXPECT_EQ(rests, (std::vector<int64_t>{40000}));
        EXPECT_EQ(w.window->TrackingDepth(), 0);
    }
    {
        // Force-exit from a resting step.
        TrackingWindow w;
        w.backend->ScriptPointer({At(500, 10, 10, 0, kUp)});
        int rests = 0;
        w.window->TrackMouseContinuous(
            [&](PPoint, bool) {
                if (++rests == 3)
                    w.window->TrackMouseForceExit();
            },
            false, 0);
        EXPECT_EQ(rests, 3);
    }
}

TEST(UIWindowTracking, TrackMouseButton)
{
    {
        // The step's pause spaces the calls until the button is released.
        TrackingWindow w;
        w.backend->ScriptPointer({At(100, 10, 10, 0, kUp)});
        std::vector<int64_t> calls;
        w.window->TrackMouseButton([&](PPoint) {
            calls.push_back(w.backend->Now() - 1000000);
            return 30000;
        });
        EXPECT_EQ(calls, (std::vector<int64_t>{0, 30000, 60000, 90000}));
        EXPECT_EQ(w.window->TrackingDepth(), 0);
        EXPECT_TRUE(w.window->IsHelpSuppressedUntilNextClick()); // until the next press
    }
    {
        // A right-up ends the wait at once; no button: no call.
        TrackingWindow w;
        w.backend->SetMouse(PPoint(10, 10), PPoint(10, 10), 2);
        w.backend->ScriptPointer({At(10, 10, 10, 0, UIPointerEvent::kRightUp)});
        std::vector<int64_t> calls;
        w.window->TrackMouseButton([&](PPoint) {
            calls.push_back(w.backend->Now() - 1000000);
            return 500000;
        });
        EXPECT_EQ(calls, (std::vector<int64_t>{0}));
        EXPECT_EQ(w.backend->Now() - 1000000, 10000);
        int none = 0;
        w.window->TrackMouseButton([&none](PPoint) { return ++none; });
        EXPECT_EQ(none, 0);
    }
}

TEST(UIWindowTracking, IsDragAndIsHold)
{
    struct Case
    {
        const char* name;
        std::vector<UIPointerEvent> script;
        bool drag;
        bool hold;
    };
    const std::vector<Case> cases = {
        {"released in place", {At(500, 13, 14, 0, kUp)}, false, false},
        {"moved 6", {At(100, 16, 10, 1, kDrag), At(700, 16, 10, 0, kUp)}, true, false},
        {"moved 5 then released", {At(100, 15, 15, 1, kDrag), At(200, 15, 15, 0, kUp)}, false,
         false},
        {"moved 1", {At(300, 11, 10, 1, kDrag), At(700, 11, 10, 0, kUp)}, false, false},
        {"moved away as released", {At(100, 30, 10, 0, kUp)}, true, false},
        {"held still", {At(2000, 10, 10, 0, kUp)}, true, true},
    };
    for (const Case& c : cases)
    {
        TrackingWindow drag;
        drag.backend->ScriptPointer(c.script);
        EXPECT_EQ(drag.window->IsDrag(), c.drag) << c.name;
        TrackingWindow hold;
        hold.backend->ScriptPointer(c.script);
        EXPECT_EQ(hold.window->IsHold(), c.hold) << c.name;
        if (c.hold)
        {
            EXPECT_EQ(hold.backend->Now() - 1000000, 600000);
        }
    }
    TrackingWindow idle;
    idle.backend->SetMouse(PPoint(1, 1), PPoint(1, 1), 0);
    EXPECT_FALSE(idle.window->IsHold());
    EXPECT_FALSE(idle.window->IsDrag());
    // "held still" answers true only after the 1.2 s limit.
    TrackingWindow held;
    held.backend->ScriptPointer({At(2000, 10, 10, 0, kUp)});
    EXPECT_TRUE(held.window->IsDrag());
    EXPECT_GT(held.backend->Now() - 1000000, int64_t(UIWindowBase::DragMaxWaitDuration()));
    EXPECT_LT(held.backend->Now() - 1000000, 1210000);
}

TEST(UIWindowTracking, WaitForMouseClickAndTimer)
{
    TrackingWindow w;
    w.backend->ScriptPointer({At(120, 10, 10, 0, kUp), At(400, 33, 44, 1, kState)});
    EXPECT_EQ(w.window->WaitForMouseClick(), PPoint(33, 44));
    EXPECT_EQ(w.window->TrackingDepth(), 0);
    EXPECT_TRUE(w.window->IsHelpSuppressedUntilNextClick());
    EXPECT_EQ(w.window->GetLowResTimer(), w.window->GetLowResTimer());
}

// Moves reach nobody while a tracking loop runs.
TEST(UIWindowTracking, MovesIgnoredDuringTracking)
{
    struct Transits : UIElement
    {
        Transits()
            : UIElement(PRect(0, 0, 200, 100), "t", UI_REQUIRES_MOUSE_MOVED_EVENTS, 0, 1000, 0, 1000, 1, 0)
        {
        }
        void MouseMoved(PPoint, UITransitMode, PMessage*) override { moves++; }
        int moves = 0;
    };
    TrackingWindow w;
    auto* element = new Transits;
    auto* root = new UIElement(PRect(0, 0, 200, 100), "root", 0, 0, 1000, 0, 1000, 1, 0);
    root->AddElement(element);
    w.window->SetRootElement(root, false, true, false);
    w.window->OpenWindow(); // visible elements only take moves
    w.backend->Pump();
    w.backend->ScriptPointer({At(5, 30, 30, 1, kDrag), At(9, 30, 30, 0, kUp)});
    w.window->TrackMouse([&](PPoint p) { w.window->HandleMouseMove(int(p.x), int(p.y), 1, nullptr); },
                         false, false);
    EXPECT_EQ(element->moves, 0);
    w.window->HandleMouseMove(40, 40, 0, nullptr); // outside a loop it arrives
    EXPECT_GT(element->moves, 0);
}

TEST(UICursorTest, SetToRemembersAndRestores)
{
    HeadlessWindow w;
    UICursor::SetTo(0, nullptr);
    UICursor::SetTo(4, w.window);
    EXPECT_EQ(UICursor::Current(), 4);
    EXPECT_EQ(w.window->RememberedCursorShape(), 0);
    UICursor::SetTo(12, w.window); // changes nothing visible, still recorded
    EXPECT_EQ(UICursor::Current(), 12);
    EXPECT_EQ(w.window->RememberedCursorShape(), 4);
    UICursor::Restore(w.window);
    w.backend->Pump();
    EXPECT_EQ(UICursor::Current(), 4);
    EXPECT_EQ(w.window->RememberedCursorShape(), 12);
    EXPECT_EQ(w.backend->CursorHistory(), (std::vector<int32_t>{4, 12, 4}));
    UICursor::SetTo(0, nullptr);
}

// The anim, looper and main threads add, remove and run animations at once;
// a quit in the middle joins everything (for the thread sanitizer).
TEST(UIWindowAnimationThread, ThreadsTogether)
{
    UIWindowBase* window = new UIWindowVisage(PRect(0, 0, 300, 200), "anim", "anim", 1, 0, nullptr,
                                              nullptr, new UIHeadlessBackend);
    window->Run();
    struct Shared
    {
        UIWindowBase* window;
        std::atomic<int> ran{0};
    } shared{window};
    window->AddMessageHandler(
        p_fourcc("anim"),
        [](void* cookie, PMessage*)
        {
            auto* s = static_cast<Shared*>(cookie);
            UIWindowBase::animation_info* record = s->window->AddAnimation(
                40000, [s](unsigned long long) { return ++s->ran, true; });
            if ((s->ran.load() & 1) != 0)
                s->window->RemoveAnimation(record);
            return true;
        },
        &shared);
    for (int i = 0; i < 3; i++)
        window->AddAnimation(0, [window, &shared](unsigned long long elapsed) {
            window->Invalidate(PRect(0, 0, 10, 10), 0, nullptr);
            shared.ran++;
            return elapsed < 150000;
        });
    for (int i = 0; i < 100; i++)
    {
        window->PostMessage(static_cast<int>(p_fourcc("anim")));
        UIWindowBase::animation_info* mine =
            window->AddAnimation(0, [&shared](unsigned long long) { return ++shared.ran, true; });
        p_snooze(1000);
        EXPECT_TRUE(window->IsValidAnimation(mine));
        window->RemoveAnimation(mine);
        window->GetActiveAnimation();
    }
    EXPECT_GT(shared.ran.load(), 0);
    window->Quit();
}

// The window object: the view-hierarchy lock and its reservation, update
// suspension, modal layers, the quit request, help delays and the screen;
// the first sizing of Run, Quit's order, the root element, membership with
// layers and weak references, the attach walks.
#include "UIWindowBase.h"
#include "UIWindowVisage.h"
#include "WindowTestSupport.h"

#include "PMessage.h"
#include "ThreadSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A window that is never run is deleted by the test; Quit deletes it itself.
UIWindowBase* NewWindow(WindowBehaviour behaviour = 0)
{
    return new UIWindowVisage(PRect(10, 20, 810, 620), "testwindow", "Title", 1, behaviour, nullptr,
                              nullptr);
}

bool LockFromOtherThread(UIWindowBase* window)
{
    bool locked = false;
    std::thread other(
        [&]
        {
            locked = window->LockViewHierarchy();
            if (locked)
                window->UnlockViewHierarchy();
        });
    other.join();
    return locked;
}

} // namespace

TEST(UIWindowBaseLock, ReservationRefusesOtherThreadsUntilLifted)
{
    UIWindowBase* window = NewWindow();
    // Re-entrant for the holder.
    ASSERT_TRUE(window->LockViewHierarchy());
    ASSERT_TRUE(window->LockViewHierarchy());
    window->UnlockViewHierarchy();
    window->UnlockViewHierarchy();
    EXPECT_TRUE(LockFromOtherThread(window));

    window->AllowLockingForOneThread(pthread_self());
    EXPECT_TRUE(window->LockViewHierarchy());
    window->UnlockViewHierarchy();
    EXPECT_FALSE(LockFromOtherThread(window));
    EXPECT_FALSE(window->IsReservedToOtherThread());

    window->AllowLockingForOneThread(0);
    EXPECT_TRUE(LockFromOtherThread(window));
    delete window;
}

TEST(UIWindowBaseLock, AutoLockSuspendsUpdatesAndRepaintsOnlyWhenAsked)
{
    UIWindowBase* window = NewWindow();
    {
        AutoLockAndDisableUpdates outer(window, false);
        EXPECT_TRUE(outer.IsLocked());
        EXPECT_EQ(window->UpdateCount(), -1);
        {
            AutoLockAndDisableUpdates inner(window, true);
            EXPECT_EQ(window->UpdateCount(), -2);
        }
        // Still suspended: the inner guard's repaint waits.
        EXPECT_EQ(window->CountRepaints(), 0);
        EXPECT_TRUE(window->ViewHierarchyLocker().IsHeldByCurrentThread());
    }
    EXPECT_EQ(window->UpdateCount(), 0);
    EXPECT_EQ(window->CountRepaints(), 0);
    {
        AutoLockAndDisableUpdates guard(window, true);
    }
    EXPECT_EQ(window->CountRepaints(), 1);
    EXPECT_TRUE(LockFromOtherThread(window));

    // Reserved to another thread: the guard runs without the lock.
    std::thread other(
        [&]
        {
            window->AllowLockingForOneThread(pthread_self());
            std::thread third(
                [&]
                {
                    AutoLockAndDisableUpdates guard(window, false);
                    EXPECT_FALSE(guard.IsLocked());
                    EXPECT_EQ(window->UpdateCount(), -1);
                });
            third.join();
            window->AllowLockingForOneThread(0);
        });
    other.join();
    EXPECT_EQ(window->UpdateCount(), 0);

    AutoLockAndDisableUpdates none(nullptr, true);
    EXPECT_FALSE(none.IsLocked());
    delete window;
}

TEST(UIWindowBaseLayers, CloseTopModalLayerNeedsAModalClosableTop)
{
    struct Case
    {
        uint32_t below;
        uint32_t top;
        bool closes;
    };
    const uint32_t modal = UIWindowBase::kLayerModal;
    const uint32_t inside = UIWindowBase::kLayerCloseOnClickInside;
    const uint32_t outside = UIWindowBase::kLayerCloseOnClickOutside;
    const Case cases[] = {
        {0, modal | inside, true},
        {0, modal | outside, true},
        {0, modal, false},
        // Not modal, even with a closable modal layer below.
        {modal | outside, outside, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.top);
        UIWindowBase* window = NewWindow();
        window->AddLayer(c.below, 1);
        const layer_id top = window->AddLayer(c.top, 1);
        window->CloseTopModalLayer();
        EXPECT_EQ(window->CountLayers(), c.closes ? 1 : 2);
        EXPECT_EQ(window->TopLayer() == top, !c.closes);
        delete window;
    }
    UIWindowBase* empty = NewWindow();
    empty->CloseTopModalLayer();
    EXPECT_FALSE(empty->RemoveLayer(7, true, true));
    delete empty;
}

TEST(UIWindowBaseLooper, HandlersAndQuitRequests)
{
    // A window that hides on a quit request keeps running.
    UIWindowBase* hiding = NewWindow(kWindowHideOnQuitRequest);
    hiding->Show();
    EXPECT_FALSE(hiding->IsHidden());
    std::atomic<int> seen{0};
    hiding->AddMessageHandler(
        p_fourcc("ping"),
        [](void* cookie, PMessage*)
        {
            static_cast<std::atomic<int>*>(cookie)->fetch_add(1);
            return true;
        },
        &seen);
    PMessage quit(PLooper::kQuitRequest);
    EXPECT_FALSE(hiding->DispatchMessage(&quit));
    EXPECT_TRUE(hiding->IsHidden());
    hiding->PostMessage(static_cast<int>(p_fourcc("ping")));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (seen.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(seen.load(), 1);
    hiding->Quit();

    // Quit clears the valid flag before the window goes; a window that was
    // never shown is deleted by Quit as well (ASan reports a leak otherwise).
    UIWindowBase* plain = NewWindow();
    plain->Quit();
}

TEST(UIWindowBaseState, FrameHelpDelayScreenAndMessages)
{
    UIWindowBase* window = NewWindow();
    EXPECT_EQ(window->Bounds().Width(), 800.0f);
    window->SetInitialFrame(PRect(10, 10, 60.2f, 60));
    const PRect initial = window->GetInitialFrame();
    EXPECT_EQ(initial.left, 10.0f);
    EXPECT_EQ(initial.right, 61.0f); // the width is rounded up
    EXPECT_EQ(initial.bottom, 60.0f);

    const struct
    {
        int index;
        int kept;
        int64_t microseconds;
    } delays[] = {
        {0, 0, 128000}, {1, 1, 512000}, {2, 2, 1024000}, {3, 2, 1024000}, {-1, 2, 1024000}};
    for (const auto& d : delays)
    {
        SCOPED_TRACE(d.index);
        UIWindowBase::SetHelpWindowDelay(d.index);
        EXPECT_EQ(UIWindowBase::HelpWindowDelay(), d.kept);
        EXPECT_EQ(UIWindowBase::HelpWindowDelayMicroseconds(), d.microseconds);
    }

    const PRect previous = UIScreen::SetFramePoints(1280, 800);
    EXPECT_EQ(UIScreen::FramePoints().right, 1280.0f);
    UIScreen::SetFramePoints(0, 0);
    EXPECT_EQ(UIScreen::FramePoints().Width(), 0.0f);
    UIScreen::SetFramePoints(previous.Width(), previous.Height());

    window->AddAnimatedMessageV2(1, 2, 3, "one", 20, 4, nullptr, 0, 0, true);
    UIAnimatedMessage message;
    ASSERT_TRUE(window->AnimatedMessageAt(0, &message));
    EXPECT_STREQ(message.text.String(), "one");
    EXPECT_STREQ(message.text2.String(), "");
    EXPECT_FALSE(window->AnimatedMessageAt(1, &message));
    delete window;
}

// ---- Run, Quit, the root element, membership and the walks ----

namespace
{

// Counts the window callbacks; reports its deletion.
class Counted : public UIElement
{
public:
    Counted(const char* name, std::vector<std::string>* log, bool* deleted = nullptr)
        : UIElement(UI_FLAGS_NONE, 10, 300, 10, 1000, 1, 0), m_log(log), m_deleted(deleted)
    {
        SetName(name);
    }
    ~Counted() override
    {
        if (m_deleted != nullptr)
            *m_deleted = true;
    }
    void AttachedToWindow() override
    {
        attached++;
        UIElement::AttachedToWindow();
    }
    void DetachedFromWindow() override
    {
        if (m_log != nullptr)
            m_log->push_back(std::string("detach ") + Name());
        detached++;
        UIElement::DetachedFromWindow();
    }
    int attached = 0;
    int detached = 0;

private:
    std::vector<std::string>* m_log;
    bool* m_deleted;
};

UIElement* Group(UIElement* child)
{
    auto* group = new UIElement(VERTICAL, "group", 1, 0);
    if (child != nullptr)
        group->AddElement(child);
    return group;
}

} // namespace

TEST(UIWindowBaseRun, FirstSizing)
{
    // With an initial size the root's preferred size is replaced, and the
    // size is still cut to the root's maximum (300 wide here).
    {
        windowtest::HeadlessWindow w(100, 100);
        w.window->SetRootElement(Group(new Counted("leaf", nullptr)), false, true, false);
        w.window->SetInitialFrameSize(500, 200);
        w.window->Run();
        EXPECT_EQ(w.window->Frame(), PRect(0, 0, 300, 200));
        float minW, maxW, minH, maxH;
        w.window->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        EXPECT_EQ(minW, 10.0f);
        EXPECT_EQ(maxW, 300.0f);
        // A second Run does nothing.
        w.window->SetInitialFrameSize(200, 150);
        EXPECT_EQ(w.window->Run(), pthread_t(0));
        EXPECT_EQ(w.window->Frame(), PRect(0, 0, 300, 200));
    }
    // Embedded: the loop starts, size and limits stay the host's.
    {
        int host = 0;
        windowtest::HeadlessWindow w(100, 100, 0, 1.0f, &host);
        w.window->SetRootElement(Group(new Counted("leaf", nullptr)), false, true, false);
        w.window->SetInitialFrameSize(500, 200);
        EXPECT_NE(w.window->Run(), pthread_t(0));
        EXPECT_EQ(w.window->Frame(), PRect(0, 0, 100, 100));
        float minW = 0;
        w.window->GetSizeLimits(&minW, nullptr, nullptr, nullptr);
        EXPECT_EQ(minW, -1.0f);
    }
}

TEST(UIWindowBaseRun, QuitRunsItsStepsInOrder)
{
    std::vector<std::string> log;
    auto* window =
        new UIWindowVisage(PRect(0, 0, 100, 100), "quitter", "Q", 1, 0, nullptr, nullptr);
    auto* root = Group(new Counted("child", &log));
    window->SetRootElement(root, false, true, false);
    auto* layer = new layer_info;
    layer->root = new Counted("layer", &log);
    window->AddLayerRecord(layer);
    window->SetQuitHook(
        [&log](UIWindowBase* w)
        {
            log.push_back("hook");
            EXPECT_TRUE(w->IsQuitting());
            EXPECT_TRUE(w->IsValid());
            EXPECT_EQ(w->CountLayers(), 1);
        });
    window->Quit();
    const std::vector<std::string> expected = {"hook", "detach layer", "detach child"};
    EXPECT_EQ(log, expected);
    EXPECT_EQ(UIWindowBase::LastDestroyedWindow(), window);
    // Only while its destructor runs: a new window may take the address.
    EXPECT_EQ(UIWindowBase::WindowBeingDestroyed(), nullptr);
}

// A thread quits a running window while it holds the view lock, and the
// window's looper is in a job that waits for that lock (a host closing the
// view as its stop's job runs): Quit lets go of the lock before it waits
// for the looper, and the job, once it has the lock, finds the window going
// and gives up.
TEST(UIWindowBaseRun, QuitUnderTheLockLetsTheLoopersWaitingJobGiveUp)
{
    auto* window =
        new UIWindowVisage(PRect(0, 0, 100, 100), "quitter", "Q", 1, 0, nullptr, nullptr);
    window->Run();
    // 1 waiting for the lock, 2 took it, 3 gave up.
    auto job = std::make_shared<std::atomic<int>>(0);
    const bool finished = cantivo_test::FinishesWithin(
        [window, job]
        {
            ASSERT_TRUE(window->LockViewHierarchy());
            window->PostLambda(
                [window, job]
                {
                    job->store(1);
                    if (window->LockViewHierarchy())
                    {
                        job->store(2);
                        window->UnlockViewHierarchy();
                    }
                    else
                        job->store(3);
                });
            ASSERT_TRUE(cantivo_test::WaitUntil([&] { return job->load() != 0; }));
            window->Quit();
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(finished) << "Quit waited for a job that waits for the lock Quit's thread holds";
    EXPECT_EQ(job->load(), 3);
}

TEST(UIWindowBaseRoot, SetRootElement)
{
    windowtest::HeadlessWindow w(200, 100);
    std::vector<std::string> log;
    bool oldDeleted = false;
    auto* old = new Counted("old", &log, &oldDeleted);
    auto* child = new Counted("child", &log);
    old->AddElement(child);
    w.window->SetRootElement(old, false, false, false);
    EXPECT_EQ(old->Frame(), PRect(0, 0, 200, 100));
    EXPECT_EQ(child->Window(), w.window);
    EXPECT_EQ(child->attached, 1);

    // Taking the children leaves the old root childless and attached.
    auto* second = new Counted("second", &log);
    w.window->SetRootElement(second, true, false, false);
    EXPECT_EQ(old->CountChildren(), 0);
    EXPECT_TRUE(old->IsAttached());
    EXPECT_EQ(second->ChildAt(0), child);
    EXPECT_EQ(child->attached, 1);
    delete old;

    // Without taking them the old tree is detached; deleteOld deletes it.
    bool secondDeleted = false;
    auto* third = new Counted("third", &log);
    w.window->SetRootElement(third, false, false, true);
    EXPECT_FALSE(second->IsAttached());
    EXPECT_EQ(child->Window(), nullptr);
    EXPECT_EQ(child->detached, 1);
    // Sized to the element: the window takes the element's size.
    third->SetFrame(PRect(0, 0, 120, 80));
    auto* fourth = new Counted("fourth", &log, &secondDeleted);
    fourth->SetFrame(PRect(5, 5, 125, 85));
    w.window->SetRootElement(fourth, false, true, true);
    EXPECT_EQ(fourth->Frame(), PRect(0, 0, 120, 80));
    EXPECT_EQ(w.window->Frame().Width(), 120.0f);
    float prefW, prefH;
    fourth->GetPreferredSize(&prefW, &prefH);
    EXPECT_EQ(prefW, 120.0f);
    delete second;

    // Refused while the lock is reserved to another thread.
    w.window->AllowLockingForOneThread(pthread_self());
    auto* refused = new Counted("refused", &log);
    std::thread other([&] { w.window->SetRootElement(refused, false, true, false); });
    other.join();
    w.window->AllowLockingForOneThread(0);
    EXPECT_EQ(w.window->RootElement(), fourth);
    delete refused;
}

TEST(UIWindowBaseRoot, HasElementWithLayersAndWeakReferences)
{
    windowtest::HeadlessWindow w(200, 100);
    auto* child = new Counted("child", nullptr);
    w.window->SetRootElement(Group(child), false, true, false);
    auto* inLayer = new Counted("inlayer", nullptr);
    auto* layer = new layer_info;
    layer->root = Group(inLayer);
    const layer_id id = w.window->AddLayerRecord(layer);
    auto* plugin = new Counted("plugin", nullptr);
    child->AddPluginElement(plugin, w.window);

    EXPECT_FALSE(w.window->HasElement(static_cast<UIElement*>(nullptr)));
    EXPECT_TRUE(w.window->HasElement(child));
    EXPECT_TRUE(w.window->HasElement(inLayer));
    EXPECT_TRUE(w.window->HasElement(plugin));
    EXPECT_TRUE(w.window->HasElement(child->WeakRef()));
    // Another element at the same address carries another serial.
    EXPECT_FALSE(w.window->HasElement(UIElementRef{child, child->Serial() + 1}));
    EXPECT_FALSE(w.window->HasElement(UIElementRef{}));

    std::thread other([&] { EXPECT_TRUE(w.window->HasElement(child)); });
    other.join();
    w.window->AllowLockingForOneThread(pthread_self());
    std::thread refused([&] { EXPECT_FALSE(w.window->HasElement(child)); });
    refused.join();
    w.window->AllowLockingForOneThread(0);

    w.window->SetMouseDownElement(inLayer);
    w.window->SubscribeToGlobalEvents(inLayer, true, true, false);
    EXPECT_TRUE(w.window->RemoveLayer(id, true, false));
    EXPECT_EQ(w.window->MouseDownElement(), nullptr);
    EXPECT_EQ(w.window->CountGlobalEventSubscribers(0), 0);
    EXPECT_EQ(w.window->CountGlobalEventSubscribers(1), 0);
    EXPECT_EQ(w.window->CountLayers(), 0);
    child->RemovePluginElement(plugin, true);
}

TEST(UIWindowBaseRoot, AttachWalksSkipPluginElementsAndAttachOnce)
{
    windowtest::HeadlessWindow w(100, 100);
    auto* top = new Counted("top", nullptr);
    auto* leaf = new Counted("leaf", nullptr);
    auto* plugin = new Counted("plugin", nullptr);
    top->AddElement(leaf);
    top->AddPluginElement(plugin, nullptr);
    UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(top, w.window);
    UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(top, w.window);
    EXPECT_EQ(top->attached, 1);
    EXPECT_EQ(leaf->attached, 1);
    EXPECT_EQ(leaf->Window(), w.window);
    EXPECT_EQ(plugin->Window(), nullptr);
    UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(top);
    UIWindowBase::ResetWindowAndCallDetachedFromWindowRecursive(top);
    EXPECT_EQ(leaf->detached, 1);
    EXPECT_EQ(leaf->Window(), nullptr);
    EXPECT_FALSE(leaf->IsAttached());
    // A null window sets the pointer but attaches nothing.
    UIWindowBase::SetWindowAndCallAttachedToWindowRecursive(top, nullptr);
    EXPECT_EQ(top->attached, 1);
    top->RemovePluginElement(plugin, true);
    delete top;
}

TEST(UIWindowBaseLock, ReservedLocksMakeOtherThreadsSkipAtOnce)
{
    windowtest::HeadlessWindow w(200, 100);
    auto* root = Group(new Counted("child", nullptr));
    w.window->SetRootElement(root, false, true, false);
    w.Draw();
    // The reserving thread holds the lock: an operation that waited for it
    // would never come back.
    w.window->AllowLockingForOneThread(pthread_self());
    ASSERT_TRUE(w.window->LockViewHierarchy());
    std::thread other(
        [&]
        {
            EXPECT_FALSE(w.window->LockViewHierarchy());
            EXPECT_FALSE(w.window->HasElement(root));
            w.window->Invalidate(PRect(0, 0, 10, 10), 0, nullptr);
            w.window->Invalidate();
            EXPECT_EQ(w.window->AddLayer(0, 0), 0);
            EXPECT_EQ(w.window->CountLayers(), 0);
            auto* late = new Counted("late", nullptr);
            EXPECT_EQ(root->AddElement(late), nullptr);
            delete late;
            EXPECT_FALSE(w.window->Lock());
        });
    other.join();
    EXPECT_FALSE(w.window->DirtyRect().IsValid());
    EXPECT_EQ(root->CountChildren(), 1);
    w.window->UnlockViewHierarchy();
    w.window->AllowLockingForOneThread(0);
}

// The headless window: the view-hierarchy lock and its reservation, update
// suspension, modal layers, the quit request, help delays and the screen.
#include "UIWindowBase.h"

#include "PMessage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// A window that is never run is deleted by the test; Quit deletes it itself.
UIWindowBase* NewWindow(WindowBehaviour behaviour = 0)
{
    return new UIWindowBase(PRect(10, 20, 810, 620), "testwindow", "Title", 1, behaviour);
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
    for (int i = 0; i < 200 && seen.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
        {0, 0, 500000}, {1, 1, 1000000}, {2, 2, 2000000}, {3, 2, 2000000}, {-1, 2, 2000000}};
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

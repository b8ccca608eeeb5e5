// Mouse dispatch on the headless window: presses and releases, the click
// count, the Option bit, global subscribers, transits, leaving the window,
// a press handler that destroys its window, wheel events and the help text.
#include "HitTestSupport.h"
#include "PModifiers.h"
#include "UIHelpWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace hittest;

namespace
{

constexpr UIFlags kDown = UI_REQUIRES_MOUSE_DOWN_EVENTS;
constexpr UIFlags kMoved = UI_REQUIRES_MOUSE_MOVED_EVENTS;

// Restores the platform's modifier state at the end of a test.
struct ModifierScope
{
    explicit ModifierScope(uint32_t bits) : saved(p_set_modifiers(bits)) {}
    ~ModifierScope() { p_set_modifiers(saved); }
    uint32_t saved;
};

// Two pressable, movable elements side by side over the top half.
struct TwoElements : ShownWindow
{
    TwoElements() : ShownWindow(&log)
    {
        a = Add(root, "a", PRect(0, 0, 100, 50), kDown | kMoved, &log);
        b = Add(root, "b", PRect(100, 0, 200, 50), kDown | kMoved, &log);
    }
    Log log;
    Probe* a;
    Probe* b;
};

} // namespace

TEST(UIWindowMouse, ReleaseGoesOnlyToThePressedElement)
{
    ModifierScope none(0);
    TwoElements w;
    w.window->HandleMouseDown(10, 10, 0, 1, 1);
    EXPECT_EQ(w.window->MouseDownElement(), w.a);
    w.window->HandleMouseUp(150, 10);
    w.window->HandleMouseUp(150, 10);
    EXPECT_EQ(w.log, (Log{"down a 10,10 b1 c1 m0", "up a 150,10"}));
    EXPECT_EQ(w.window->MouseDownElement(), nullptr);

    // Any button other than the left one counts as 2.
    w.log.clear();
    w.window->HandleMouseDown(150, 10, 0, 1, 3);
    EXPECT_EQ(w.log, (Log{"down b 150,10 b2 c1 m0"}));
}

TEST(UIWindowMouse, PressOnNothingOrOnADisabledElementRecordsNothing)
{
    TwoElements w;
    w.window->HandleMouseDown(10, 80, 0, 1, 1);
    EXPECT_EQ(w.window->MouseDownElement(), nullptr);
    w.a->SetEnabled(false);
    w.window->HandleMouseDown(10, 10, 0, 1, 1);
    EXPECT_EQ(w.window->MouseDownElement(), nullptr);
    w.window->HandleMouseUp(10, 10);
    EXPECT_TRUE(w.log.empty());
}

TEST(UIWindowMouse, ElementThatLeftTheTreeGetsNoRelease)
{
    TwoElements w;
    w.window->HandleMouseDown(10, 10, 0, 1, 1);
    ASSERT_EQ(w.root->RemoveElementButDontDelete(w.a, false), 0);
    w.window->HandleMouseUp(10, 10);
    EXPECT_EQ(w.log, (Log{"down a 10,10 b1 c1 m0"}));
    delete w.a;
}

TEST(UIWindowMouse, ClickCountRestartsBeyondFiveUnits)
{
    ModifierScope none(0);
    TwoElements w;
    struct Press
    {
        int x, y, platformClicks, expected;
    };
    // The first press has nothing to compare with: the platform's count
    // stands only within 5 units of the previous press.
    const Press presses[] = {
        {10, 10, 1, 1}, {15, 15, 2, 2}, {15, 20, 3, 3}, {21, 20, 2, 1}, {21, 26, 2, 1},
    };
    for (const Press& p : presses)
    {
        w.log.clear();
        w.window->HandleMouseDown(p.x, p.y, 0, p.platformClicks, 1);
        w.window->HandleMouseUp(p.x, p.y);
        ASSERT_EQ(w.log.size(), 2u);
        EXPECT_NE(w.log[0].find(" c" + std::to_string(p.expected) + " "), std::string::npos)
            << w.log[0];
    }
}

TEST(UIWindowMouse, OptionHeldIsAddedToTheModifiers)
{
    ModifierScope option(kModifierOption);
    TwoElements w;
    w.window->SubscribeToGlobalEvents(w.b, true, false, false);
    w.window->HandleMouseDown(10, 10, kModifierShift, 1, 1);
    EXPECT_EQ(w.log, (Log{"gdown b c1 m5", "down a 10,10 b1 c1 m5"}));
    w.log.clear();
    w.window->HandleMouseWheel(10, 10, kModifierControl, 3.0f);
    EXPECT_EQ(w.log, (Log{"wheel a 3 m6"}));
    // A disabled element gets no wheel event; it is not passed on either.
    w.a->SetEnabled(false);
    w.window->HandleMouseWheel(10, 10, 0, 1.0f);
    EXPECT_EQ(w.log, (Log{"wheel a 3 m6"}));
}

TEST(UIWindowMouse, GlobalSubscribersInListOrder)
{
    ModifierScope none(0);
    TwoElements w;
    Probe* x = Add(w.root, "x", PRect(0, 90, 10, 100), 0, &w.log);
    Probe* y = Add(w.root, "y", PRect(10, 90, 20, 100), 0, &w.log);
    Probe* off = Add(w.root, "off", PRect(20, 90, 30, 100), 0, &w.log);
    off->SetEnabled(false);
    w.window->SubscribeToGlobalEvents(y, true, true, true);
    w.window->SubscribeToGlobalEvents(x, true, true, true);
    w.window->SubscribeToGlobalEvents(off, true, true, true);
    // Editing ends (accepting) after the subscribers, before the press.
    w.window->SetEndEditingHook([&](bool accept) { w.log.push_back(accept ? "end edit" : "drop edit"); });
    w.window->HandleMouseDown(10, 10, 0, 1, 1);
    w.window->SetEndEditingHook(nullptr);
    w.window->HandleMouseUp(150, 10);
    w.window->HandleMouseMove(150, 20, 0, nullptr);
    EXPECT_EQ(w.log, (Log{"gdown y c1 m0", "gdown x c1 m0", "end edit", "down a 10,10 b1 c1 m0", "gup y 0 -1 0",
                          "gup x 0 -1 0", "up a 150,10", "gmove y", "gmove x", "move b 2"}));

    // A subscriber that unsubscribes the next one in its handler.
    w.log.clear();
    y->onGlobalUp = [&] { w.window->UnsubscribeFromGlobalEvents(x); };
    w.window->HandleMouseUp(150, 10);
    EXPECT_EQ(w.log, (Log{"gup y 0 -1 0"}));
}

TEST(UIWindowMouse, TransitsExitBeforeEnterAndInsideAfter)
{
    TwoElements w;
    const std::pair<int, int> moves[] = {{10, 10},  {20, 10},  {20, 10}, {150, 10},
                                         {150, 80}, {160, 80}, {150, 20}};
    for (const auto& m : moves)
        w.window->HandleMouseMove(m.first, m.second, 0, nullptr);
    EXPECT_EQ(w.log, (Log{"move a 2", "move a 1", "move a 3", "move b 2", "move b 3", "move b 2"}));
    EXPECT_EQ(w.window->ElementUnderMouse(), w.b);

    // A disabled element becomes the element under the mouse without
    // transits of its own.
    w.log.clear();
    w.a->SetEnabled(false);
    w.window->HandleMouseMove(10, 10, 0, nullptr);
    w.window->HandleMouseMove(11, 10, 0, nullptr);
    EXPECT_EQ(w.log, (Log{"move b 3"}));
    EXPECT_EQ(w.window->ElementUnderMouse(), w.a);
}

TEST(UIWindowMouse, ForcedMouseMoveRepeatsTheLastPosition)
{
    TwoElements w;
    w.window->ForcedMouseMove(0, nullptr); // no position yet
    EXPECT_TRUE(w.log.empty());
    w.window->HandleMouseMove(10, 10, 0, nullptr);
    w.window->ForcedMouseMove(0, nullptr);
    w.window->ForcedMouseMove(0, nullptr);
    EXPECT_EQ(w.log, (Log{"move a 2", "move a 1", "move a 1"}));
}

TEST(UIWindowMouse, LeavingTheWindowWithAButtonHeldReleasesAtOnce)
{
    TwoElements w;
    w.window->SubscribeToGlobalEvents(w.b, false, false, true);
    w.window->HandleMouseDown(10, 10, 0, 1, 1);
    w.window->HandleMouseMove(50, 10, 0, nullptr);
    w.window->HandleMouseMove(230, 10, 0, nullptr);
    EXPECT_EQ(w.window->MouseDownElement(), nullptr);
    w.window->HandleMouseUp(230, 10);
    EXPECT_EQ(w.log, (Log{"down a 10,10 b1 c1 m0", "move a 2", "up a 230,10", "move a 3",
                          "gup b 0 -1 0"}));

    // Far outside with nothing under the mouse, moves reach nobody.
    w.log.clear();
    w.window->SubscribeToGlobalEvents(w.b, false, true, false);
    w.window->HandleMouseMove(300, 10, 0, nullptr);
    EXPECT_TRUE(w.log.empty());
}

TEST(UIWindowMouse, PressHandlerThatDestroysItsWindow)
{
    TwoElements w;
    w.a->onDown = [&w]
    {
        delete w.window;
        w.window = nullptr;
    };
    // The sanitizer build proves that nothing is touched afterwards.
    w.window->HandleMouseDown(10, 10, 0, 1, 1);
    EXPECT_EQ(w.window, nullptr);
    EXPECT_EQ(w.log, (Log{"down a 10,10 b1 c1 m0"}));
}

TEST(UIWindowMouse, PressHandlerThatRemovesItsElement)
{
    TwoElements w;
    w.a->onDown = [&w] { w.root->RemoveElementButDontDelete(w.a, false); };
    w.window->HandleMouseDown(10, 10, 0, 1, 1);
    EXPECT_EQ(w.window->MouseDownElement(), nullptr);
    delete w.a;
}

TEST(UIWindowMouse, SendExitedElement)
{
    TwoElements w;
    w.window->HandleMouseMove(10, 10, 0, nullptr);
    w.log.clear();
    w.window->SendExitedElement(w.b); // unrelated
    EXPECT_TRUE(w.log.empty());
    w.window->SendExitedElement(w.root); // contains it
    w.window->SendExitedElement(nullptr);
    w.window->SendExitedElement(w.a);
    EXPECT_EQ(w.log, (Log{"move a 3", "move a 3", "move a 3"}));
    EXPECT_EQ(w.window->ElementUnderMouse(), w.a);
}

TEST(UIWindowMouse, HelpWindowOpensOnceAndMouseActivityClosesIt)
{
    TwoElements w;
    w.window->SetHelpMode(2, 77, nullptr);
    EXPECT_EQ(w.window->HelpTime(), 77);
    w.window->HandleMouseMove(10, 10, 0, nullptr);
    w.window->SetCurrentHelpElement(w.a);
    w.window->ShowHelpText("first", PPoint(10, 10), w.a);
    ASSERT_TRUE(w.window->IsHelpTextActive());
    UIHelpWindow* help = w.window->CurrentHelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(w.window->CountLayers(), 1);
    w.window->LockViewHierarchy();
    const layer_info* layer = w.window->Layers().ItemAt(0);
    EXPECT_EQ(layer->flags, 0x418u);
    EXPECT_EQ(layer->root, help->Root());
    EXPECT_EQ(help->Position(), PPoint(26, 26));
    EXPECT_EQ(help->Root()->Frame().LeftTop(), PPoint(26, 26));
    w.window->UnlockViewHierarchy();
    // An open help window keeps its text and place.
    w.window->ShowHelpText("second", PPoint(40, 40), w.b);
    EXPECT_EQ(w.window->CurrentHelpWindow(), help);
    EXPECT_STREQ(help->Text(), "first");
    // Small moves over the same element keep it; the help layer itself
    // ignores the mouse.
    w.window->HandleMouseMove(30, 30, 0, nullptr);
    EXPECT_TRUE(w.window->IsHelpTextActive());
    // More than 32 units away (straight line) closes it.
    const layer_id first = help->Layer();
    w.window->HandleMouseMove(33, 33, 0, nullptr);
    EXPECT_FALSE(w.window->IsHelpTextActive());
    EXPECT_EQ(w.window->CurrentHelpWindow(), nullptr);
    // The box fades out and then goes.
    EXPECT_TRUE(w.window->CountLayers() == 0 || w.window->IsLayerClosing(first));
    w.window->RemoveAllLayers();

    // A press, a wheel event and leaving the help element close it too.
    const std::function<void()> closers[] = {
        [&] { w.window->HandleMouseDown(12, 12, 0, 1, 1); },
        [&] { w.window->HandleMouseWheel(12, 12, 0, 1.0f); },
        [&] { w.window->HandleMouseMove(150, 12, 0, nullptr); },
    };
    for (const auto& close : closers)
    {
        w.window->HandleMouseMove(10, 10, 0, nullptr);
        w.window->ShowHelpText("again", PPoint(10, 10), w.a);
        ASSERT_EQ(w.window->CountLayers(), 1);
        ASSERT_NE(w.window->CurrentHelpWindow(), nullptr);
        const layer_id id = w.window->CurrentHelpWindow()->Layer();
        close();
        EXPECT_FALSE(w.window->IsHelpTextActive());
        EXPECT_TRUE(w.window->CountLayers() == 0 || w.window->IsLayerClosing(id));
        w.window->RemoveAllLayers();
    }
}

// A help element without a parent is handed to the window: the box takes
// it, and one that no box takes (a box already open, help disabled, the
// help line, no help) is deleted, since its caller has let go of it. One
// with a parent stays with its owner.
class CountedHelp : public UIElement
{
public:
    explicit CountedHelp(int& gone) : UIElement(UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0), m_gone(gone)
    {
    }
    ~CountedHelp() override { m_gone++; }

private:
    int& m_gone;
};

TEST(UIWindowMouse, HelpElementsNoBoxTakesAreDeleted)
{
    TwoElements w;
    int gone = 0;
    w.window->SetHelpMode(2, 0, nullptr);
    auto* first = new CountedHelp(gone);
    w.window->ShowHelpText(nullptr, PPoint(10, 10), first);
    ASSERT_NE(w.window->CurrentHelpWindow(), nullptr);
    EXPECT_NE(first->Parent(), nullptr); // in the box
    w.window->ShowHelpText(nullptr, PPoint(10, 10), new CountedHelp(gone)); // box open
    EXPECT_EQ(gone, 1);
    w.window->HideHelpText(false);
    w.window->RemoveAllLayers();
    EXPECT_EQ(gone, 2); // the first went with its box

    w.window->EnableHelp(false);
    w.window->ShowHelpText(nullptr, PPoint(10, 10), new CountedHelp(gone));
    EXPECT_EQ(gone, 3);
    w.window->EnableHelp(true);
    w.window->ShowHelpText("text wins", PPoint(10, 10), new CountedHelp(gone));
    EXPECT_EQ(gone, 4);
    w.window->HideHelpText(false);
    w.window->RemoveAllLayers();
    for (int mode : {0, 1})
    {
        w.window->SetHelpMode(mode, 0, nullptr);
        w.window->ShowHelpText(nullptr, PPoint(10, 10), new CountedHelp(gone));
        w.window->HideHelpText(false);
    }
    EXPECT_EQ(gone, 6);
    // An element of the window is never taken.
    w.window->ShowHelpText(nullptr, PPoint(10, 10), w.a);
    EXPECT_EQ(w.a->Parent(), w.root);
}

TEST(UIWindowMouse, HelpEnableCounterAndModes)
{
    TwoElements w;
    w.window->SetHelpMode(2, 0, nullptr);
    w.window->EnableHelp(false);
    w.window->EnableHelp(false);
    w.window->EnableHelp(true);
    w.window->ShowHelpText("text", PPoint(10, 10), w.a);
    EXPECT_FALSE(w.window->IsHelpTextActive());
    EXPECT_EQ(w.window->CountLayers(), 0);
    w.window->EnableHelp(true);
    w.window->ShowHelpText("text", PPoint(10, 10), w.a);
    EXPECT_TRUE(w.window->IsHelpTextActive());
    ASSERT_NE(w.window->CurrentHelpWindow(), nullptr);
    const layer_id id = w.window->CurrentHelpWindow()->Layer();
    // Disabling closes an open help (it fades out).
    w.window->EnableHelp(false);
    EXPECT_FALSE(w.window->IsHelpTextActive());
    EXPECT_TRUE(w.window->CountLayers() == 0 || w.window->IsLayerClosing(id));
    w.window->RemoveAllLayers();
    w.window->EnableHelp(true);

    // Mode 1 writes into the help line; other modes show nothing but count
    // as active.
    auto* line = reinterpret_cast<UIString*>(w.a);
    w.window->SetHelpMode(1, 0, line);
    w.window->ShowHelpText("on the line", PPoint(10, 10), w.a);
    EXPECT_TRUE(w.window->IsHelpTextActive());
    EXPECT_EQ(std::string(w.window->HelpLineText().String()), "on the line");
    EXPECT_EQ(w.window->CountLayers(), 0);
    w.window->HideHelpText(false);
    EXPECT_FALSE(w.window->IsHelpTextActive());
    w.window->SetHelpMode(0, 0, nullptr);
    w.window->ShowHelpText("nowhere", PPoint(10, 10), w.a);
    EXPECT_TRUE(w.window->IsHelpTextActive());
    EXPECT_EQ(w.window->CountLayers(), 0);

    // A press clears the suppression set until the next click.
    w.window->DisableHelpUntilNextClick(true);
    EXPECT_TRUE(w.window->IsHelpSuppressedUntilNextClick());
    w.window->HandleMouseDown(10, 10, 0, 1, 1);
    EXPECT_FALSE(w.window->IsHelpSuppressedUntilNextClick());
}

TEST(UIWindowMouse, HelpLayerRemovedElsewhereIsForgotten)
{
    TwoElements w;
    w.window->SetHelpMode(2, 0, nullptr);
    w.window->ShowHelpText("text", PPoint(10, 10), w.a);
    ASSERT_NE(w.window->CurrentHelpWindow(), nullptr);
    w.window->RemoveAllLayers();
    EXPECT_EQ(w.window->CurrentHelpWindow(), nullptr);
    // Closing now touches no freed help window.
    w.window->HideHelpText(false);
    EXPECT_FALSE(w.window->IsHelpTextActive());
}

TEST(UIWindowMouse, MovesDuringATrackingLoopAreIgnored)
{
    TwoElements w;
    w.backend->UseVirtualClock(0);
    UIPointerEvent drag;
    drag.time = 1000;
    drag.position = PPoint(150, 10);
    drag.buttons = 1;
    drag.kind = UIWindowBase::kTrackingLeftDrag;
    UIPointerEvent up = drag;
    up.time = 2000;
    up.buttons = 0;
    up.kind = UIWindowBase::kTrackingLeftUp;
    w.backend->ScriptPointer({drag, up});
    int steps = 0;
    w.a->onDown = [&]
    {
        w.window->TrackMouse(
            [&](PPoint p)
            {
                steps++;
                w.window->HandleMouseMove(int(p.x), int(p.y), 1, nullptr);
            },
            false, false);
    };
    w.window->HandleMouseDown(10, 10, 0, 1, 1);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(w.log, (Log{"down a 10,10 b1 c1 m0"}));
    // The position was not taken over either: the same move now counts.
    w.window->HandleMouseMove(150, 10, 0, nullptr);
    EXPECT_EQ(w.log, (Log{"down a 10,10 b1 c1 m0", "move b 2"}));
}

// Another thread adds and removes layers over the hovered elements while
// the main thread dispatches: the element under the mouse and the pressed
// element never outlive a removed layer (the sanitizer builds prove it).
// The panels take no presses: a press handler runs without the lock, so an
// element removed from another thread at that moment is the remover's
// business (layers fade out first, and fading layers take no clicks).
TEST(UIWindowMouse, DispatchWhileAnotherThreadChangesTheLayers)
{
    TwoElements w;
    std::atomic<bool> stop{false};
    std::thread churn(
        [&]
        {
            while (!stop.load())
            {
                auto* layer = new layer_info;
                layer->root = new Probe("panel", PRect(0, 0, 100, 50), kMoved);
                const layer_id id = w.window->AddLayerRecord(layer);
                std::this_thread::yield();
                w.window->RemoveLayer(id, true, false);
            }
        });
    for (int i = 0; i < 2000; i++)
    {
        const int x = (i * 7) % 200;
        w.window->HandleMouseMove(x, 10, 0, nullptr);
        if (i % 3 == 0)
            w.window->HandleMouseDown(x, 10, 0, 1, 1);
        if (i % 3 == 1)
            w.window->HandleMouseUp(x, 10);
    }
    stop.store(true);
    churn.join();
    w.window->HandleMouseUp(10, 10);
    EXPECT_EQ(w.window->MouseDownElement(), nullptr);
}

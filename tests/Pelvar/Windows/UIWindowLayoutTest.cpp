// The window's layout pass: pending requests and their merging, layers
// marked alone, 'SIZE' posted (or not) and handled on the looper thread, an
// embedded window that never resizes, forced minimums, and the platform's
// report of a resized frame.
#include "UILayout.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace windowtest;

namespace
{

constexpr uint32_t kSize = p_fourcc("SIZE");

// A vertical group whose one child may grow from 50 x 20 to 1000 x 1000.
UIElement* NewTree(UIElement** child = nullptr, float minW = 50, float minH = 20)
{
    auto* root = new UIElement(VERTICAL, "root", 1, 0);
    auto* leaf = new UIElement(UI_FLAGS_NONE, minW, 1000, minH, 1000, 1, 0);
    root->AddElement(leaf);
    if (child != nullptr)
        *child = leaf;
    return root;
}

bool Recalculate(UIWindowBase* window, bool synchronous)
{
    window->LockViewHierarchy();
    const bool resized = window->RecalculateLayout2(synchronous);
    window->UnlockViewHierarchy();
    return resized;
}

// Records the threads that ask for the main thread.
class ThreadRecordingBackend : public UIHeadlessBackend
{
public:
    void RunOnMainThread(std::function<void()> task) override
    {
        callers.push_back(pthread_self());
        UIHeadlessBackend::RunOnMainThread(std::move(task));
    }
    std::vector<pthread_t> callers; // written by one thread at a time here
};

} // namespace

TEST(UIWindowLayout, AResizeRequestSurvivesALaterPlainOne)
{
    HeadlessWindow w(200, 100);
    UIElement* child = nullptr;
    UIElement* root = NewTree(&child);
    w.window->SetRootElement(root, false, true, false);
    w.Draw();
    EXPECT_FALSE(w.window->IsLayoutPending());

    w.window->InvalidateLayout(nullptr, UI_LAYOUT_RESIZE_WINDOW_TO_SIZE, PPoint(400, 300));
    child->InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
    EXPECT_EQ(w.window->StoredLayoutMode(), UI_LAYOUT_RESIZE_WINDOW_TO_SIZE);
    // Synchronous: the platform window is resized at once and reports back.
    EXPECT_TRUE(Recalculate(w.window, true));
    EXPECT_FALSE(w.window->IsLayoutPending());
    EXPECT_EQ(root->Frame(), PRect(0, 0, 400, 300));
    EXPECT_EQ(w.window->Frame().Width(), 400.0f);
    EXPECT_EQ(w.window->BufferWindow()->width, 400);
    EXPECT_FALSE(Recalculate(w.window, true)); // nothing pending
}

TEST(UIWindowLayout, ModeZeroPostsSizeOnlyForBrokenLimits)
{
    const struct
    {
        float minW;
        bool posts;
    } cases[] = {{50, false}, {300, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.minW);
        HeadlessWindow w(200, 100);
        w.window->SetRootElement(NewTree(nullptr, c.minW), false, true, false);
        w.window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
        EXPECT_FALSE(Recalculate(w.window, false));
        EXPECT_EQ(w.window->HasMessageInQueue(kSize), c.posts);
        EXPECT_FALSE(w.window->IsLayoutPending());
        // The limits went to the platform in its units.
        EXPECT_EQ(w.backend->MinimumSize().x, c.minW);
    }
}

TEST(UIWindowLayout, ALayersElementMarksOnlyThatLayer)
{
    HeadlessWindow w(200, 100);
    w.window->SetRootElement(NewTree(), false, true, false);
    w.Draw();
    UIElement* child = nullptr;
    UIElement* layerRoot = NewTree(&child);
    auto* layer = new layer_info;
    layer->root = layerRoot;
    const layer_id id = w.window->AddLayerRecord(layer);
    ASSERT_NE(id, 0);
    EXPECT_EQ(w.window->LayerForElement(child), id);

    child->InvalidateLayout(UI_LAYOUT_RESIZE_WINDOW_TO_LAYOUT, PPoint(0, 0));
    EXPECT_TRUE(w.window->IsLayerLayoutPending());
    EXPECT_TRUE(layer->layoutPending);
    EXPECT_EQ(layer->invalidatedElement, child);
    EXPECT_FALSE(w.window->IsLayoutPending());
    // The window-level request for an element of a layer marks that layer.
    w.window->InvalidateLayout(child, UI_LAYOUT_RESIZE_WINDOW_TO_SIZE, PPoint(10, 10));
    EXPECT_FALSE(w.window->IsLayoutPending());

    w.backend->ClearRedrawRequests();
    EXPECT_FALSE(Recalculate(w.window, false));
    EXPECT_FALSE(layer->layoutPending);
    EXPECT_FALSE(w.window->IsLayerLayoutPending());
    EXPECT_EQ(layerRoot->Frame().Width(), 50.0f); // laid out at its preferred size
    EXPECT_GE(w.backend->CountRedrawRequests(), 1);
    EXPECT_FALSE(w.window->HasMessageInQueue(kSize));
}

TEST(UIWindowLayout, AnEmbeddedWindowNeverResizes)
{
    int host = 0;
    HeadlessWindow w(200, 100, 0, 1.0f, &host);
    UIElement* root = NewTree(nullptr, 300, 150);
    w.window->SetRootElement(root, false, true, false);
    for (bool synchronous : {false, true})
    {
        w.window->InvalidateLayout(nullptr, UI_LAYOUT_RESIZE_WINDOW_TO_LAYOUT, PPoint(0, 0));
        EXPECT_FALSE(Recalculate(w.window, synchronous));
        EXPECT_GE(root->Frame().Width(), 300.0f); // laid out all the same
    }
    EXPECT_FALSE(w.window->HasMessageInQueue(kSize));
    EXPECT_EQ(w.window->Frame(), PRect(0, 0, 200, 100));
}

TEST(UIWindowLayout, SizeIsHandledOnTheLooperThread)
{
    auto* backend = new ThreadRecordingBackend;
    auto* window = new UIWindowVisage(PRect(0, 0, 200, 100), "sizewindow", "Size", 1, 0, nullptr,
                                      nullptr, backend);
    window->SetRootElement(NewTree(), false, true, false);
    window->Run();
    backend->Pump();
    backend->callers.clear();
    window->InvalidateLayout(nullptr, UI_LAYOUT_RESIZE_WINDOW_TO_SIZE, PPoint(320, 240));
    // The draw step never resizes: it posts 'SIZE' to the loop.
    window->Invalidate();
    backend->PumpAndDraw();
    // Pump the main thread until the looper's resize arrived.
    for (int i = 0; i < 2000000 && window->Frame().Width() != 320.0f; i++)
    {
        backend->Pump();
        std::this_thread::yield();
    }
    EXPECT_EQ(window->Frame(), PRect(0, 0, 320, 240));
    ASSERT_FALSE(backend->callers.empty());
    EXPECT_TRUE(pthread_equal(backend->callers[0], window->Thread()));
    window->LockViewHierarchy();
    EXPECT_EQ(window->RootElement()->Frame(), PRect(0, 0, 320, 240));
    window->UnlockViewHierarchy();
    window->Quit();
}

TEST(UIWindowLayout, ForcedMinimumReplacesTheTreesMinimum)
{
    HeadlessWindow w(400, 300, 0, 2.0f);
    w.window->SetRootElement(NewTree(nullptr, 300, 20), false, true, false);
    w.window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
    Recalculate(w.window, false);
    EXPECT_EQ(w.backend->MinimumSize().x, 150.0f); // 300 pixels at DPI 2
    w.window->SetForceMinimumSize(500, 0);
    w.window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
    Recalculate(w.window, false);
    EXPECT_EQ(w.backend->MinimumSize().x, 500.0f);
    EXPECT_EQ(w.backend->MinimumSize().y, 10.0f);
}

TEST(UIWindowLayout, HandleFrameResized)
{
    HeadlessWindow w(200, 100, 0, 2.0f);
    UIElement* root = NewTree();
    w.window->SetRootElement(root, false, true, false);
    w.Draw();
    const PRect before = root->Frame();
    EXPECT_EQ(before, PRect(0, 0, 400, 200));

    // Without relayout only the bitmap follows.
    w.backend->ClearRedrawRequests();
    w.window->HandleFrameResized(800, 600, false);
    EXPECT_EQ(w.window->BufferWindow()->width, 1600);
    EXPECT_EQ(w.window->BufferWindow()->height, 1200);
    EXPECT_EQ(root->Frame(), before);
    EXPECT_EQ(w.backend->CountRedrawRequests(), 0);

    // With relayout the tree is laid out at the new size in pixels, layers
    // that follow the window are resized, and everything is redrawn.
    auto* follows = new layer_info;
    follows->root = NewTree();
    follows->flags = LAYER_FOLLOWS_WINDOW_SIZE;
    auto* stays = new layer_info;
    stays->root = NewTree();
    w.window->AddLayerRecord(follows);
    w.window->AddLayerRecord(stays);
    w.window->HandleFrameResized(800, 600, true);
    EXPECT_EQ(root->Frame(), PRect(0, 0, 1600, 1200));
    EXPECT_EQ(follows->root->Frame().Width(), 1600.0f);
    EXPECT_TRUE(follows->layoutPending);
    EXPECT_FALSE(stays->layoutPending);
    ASSERT_GE(w.backend->CountRedrawRequests(), 1);
    EXPECT_EQ(w.backend->RedrawRequests().back(), PRect(0, 0, 1600, 1200));
    EXPECT_TRUE(w.Draw());
}

TEST(UIWindowLayout, KeepOnScreenCutsTheTreeToTheScreen)
{
    const PRect previous = UIScreen::SetFramePoints(300, 200);
    for (WindowBehaviour behaviour : {WindowBehaviour(0), kWindowKeepOnScreen})
    {
        SCOPED_TRACE(behaviour);
        HeadlessWindow w(200, 100, behaviour, 2.0f);
        UIElement* root = NewTree();
        w.window->SetRootElement(root, false, true, false);
        w.window->InvalidateLayout(nullptr, UI_LAYOUT_RESIZE_WINDOW_TO_SIZE, PPoint(1000, 900));
        EXPECT_TRUE(Recalculate(w.window, true));
        // The screen is 600 x 400 pixels at DPI 2; the window follows the root.
        const bool kept = behaviour != 0;
        EXPECT_EQ(root->Frame(), kept ? PRect(0, 0, 600, 400) : PRect(0, 0, 1000, 900));
        EXPECT_EQ(w.window->Frame().Width(), kept ? 300.0f : 500.0f);
    }
    UIScreen::SetFramePoints(previous.Width(), previous.Height());
}

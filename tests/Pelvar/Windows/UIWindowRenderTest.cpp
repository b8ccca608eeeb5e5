// Lazy repainting: merged invalidations, the update counter with one and two
// threads, clipping of the main tree, post-render order, layer compositing
// (opacity, dimming, groups, the pixel capacity) and the colour helpers.
#include "ImageCopiers.h"
#include "UIColorManager.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace windowtest;

namespace
{

const uint32_t kRed = 0xFFFF0000;
const uint32_t kBlue = 0xFF0000FF;

// A window whose root (a painting element) fills it, drawn once.
struct PaintedWindow : HeadlessWindow
{
    PaintedWindow() : HeadlessWindow(200, 100)
    {
        root = new Paint(PRect(0, 0, 200, 100), kRed, "root", &log);
        window->SetRootElement(root, false, true, false);
        Draw();
        log.clear();
        root->clips.clear();
    }
    // Renders under the lock, as the platform's draw callback does.
    void Render(PRect rect)
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        window->Render(rect);
        window->UnlockViewHierarchy();
    }
    PRect Dirty()
    {
        window->LockViewHierarchy();
        const PRect dirty = window->DirtyRect();
        window->UnlockViewHierarchy();
        return dirty;
    }

    std::vector<std::string> log;
    Paint* root;
};

layer_info* NewLayer(UIElement* root, float opacity, unsigned group = 0, LayerFlag flags = 0)
{
    auto* layer = new layer_info;
    layer->root = root;
    layer->opacity = opacity;
    layer->group = group;
    layer->flags = flags;
    return layer;
}

} // namespace

TEST(UIWindowRender, InvalidationsMergeIntoOneRenderOfTheirUnion)
{
    PaintedWindow w;
    w.backend->ClearRedrawRequests();
    w.window->Invalidate(PRect(10, 10, 20, 20), 0, nullptr);
    w.window->Invalidate(PRect(50, 40, 60, 90), 0, nullptr);
    // Cut to the bounds; empty and invalid rectangles are ignored.
    w.window->Invalidate(PRect(190, 95, 400, 400), 0, nullptr);
    w.window->Invalidate(PRect(5, 5, 5, 50), 0, nullptr);
    w.window->Invalidate(PRect(300, 300, 400, 400), 0, nullptr);
    const PRect merged(10, 10, 200, 100);
    EXPECT_EQ(w.Dirty(), merged);
    ASSERT_EQ(w.backend->CountRedrawRequests(), 3);
    EXPECT_EQ(w.backend->RedrawRequests().back(), merged);

    EXPECT_TRUE(w.Draw());
    ASSERT_EQ(w.root->clips.size(), 1u);
    EXPECT_EQ(w.root->clips[0], merged);
    // Nothing dirty: a render draws nothing, even for a non-empty rect.
    w.Render(PRect(0, 0, 50, 50));
    EXPECT_EQ(w.root->clips.size(), 1u);
    EXPECT_FALSE(w.Draw());
}

TEST(UIWindowRender, UpdateCounterWithOneAndTwoThreads)
{
    PaintedWindow w;
    const int before = w.window->CountRepaints();

    // One thread disables, invalidates and enables: nothing is recorded.
    w.window->DisableUpdatesNoInvalidate();
    EXPECT_EQ(w.window->UpdateCount(), -1);
    w.window->Invalidate(PRect(10, 10, 20, 20), 0, nullptr);
    w.window->EnableUpdatesNoInvalidate();
    EXPECT_EQ(w.window->UpdateCount(), 0);
    EXPECT_EQ(w.window->CountRepaints(), before);
    EXPECT_FALSE(w.Dirty().IsValid());

    // Another thread's invalidation meanwhile: the whole window repaints.
    w.window->DisableUpdatesNoInvalidate();
    std::thread other([&] { w.window->Invalidate(PRect(10, 10, 20, 20), 0, nullptr); });
    other.join();
    EXPECT_FALSE(w.Dirty().IsValid());
    w.window->EnableUpdatesNoInvalidate();
    EXPECT_EQ(w.window->CountRepaints(), before + 1);
    EXPECT_EQ(w.Dirty(), w.window->Bounds());

    // Two disables, one enable with repaint: still suspended, no repaint.
    w.window->EnableUpdates2(false, false);
    w.window->EnableUpdates2(false, false);
    w.window->EnableUpdates2(true, true);
    EXPECT_EQ(w.window->UpdateCount(), -1);
    EXPECT_EQ(w.window->CountRepaints(), before + 1);
    w.window->EnableUpdates2(true, true);
    EXPECT_EQ(w.window->CountRepaints(), before + 2);
}

TEST(UIWindowRender, ClippingOfTheMainTree)
{
    PaintedWindow w;
    auto* hidden = new Paint(PRect(10, 10, 60, 60), kBlue, "clipped", &w.log);
    auto* below = new Paint(PRect(20, 20, 40, 40), kBlue, "below clipped", &w.log);
    auto* parent =
        new Paint(PRect(100, 10, 150, 60), 0, "parent", &w.log,
                  UI_RESTRICT_CHILDREN_CLIPPING_RECT | UI_REQUIRES_RENDER_AFTER_CHILDREN);
    // The first child sticks out of its parent at the top left.
    auto* first = new Paint(PRect(90, 0, 120, 30), 0, "first", &w.log);
    auto* second = new Paint(PRect(120, 30, 150, 60), 0, "second", &w.log);
    ASSERT_NE(w.root->AddElement(hidden), nullptr);
    ASSERT_NE(hidden->AddElement(below), nullptr);
    ASSERT_NE(w.root->AddElement(parent), nullptr);
    ASSERT_NE(parent->AddElement(first), nullptr);
    ASSERT_NE(parent->AddElement(second), nullptr);
    // Frames as the test wants them, whatever the layout did.
    w.Draw();
    hidden->SetFrame(PRect(10, 10, 60, 60));
    below->SetFrame(PRect(20, 20, 40, 40));
    parent->SetFrame(PRect(100, 10, 150, 60));
    first->SetFrame(PRect(90, 0, 120, 30));
    second->SetFrame(PRect(120, 30, 150, 60));
    hidden->SetClipRect(PRect(10, 10, 10, 60)); // zero width
    w.log.clear();
    first->clips.clear();
    second->clips.clear();

    // The restrict rectangle reaches outside the parent, for every child.
    const PRect restrict(80, 0, 130, 50);
    w.window->SetRestrictClippingRect(restrict, nullptr);
    w.window->Invalidate();
    w.Draw();
    const std::vector<std::string> order = {"root", "parent", "first", "second", "post parent"};
    EXPECT_EQ(w.log, order);
    ASSERT_EQ(first->clips.size(), 1u);
    EXPECT_EQ(first->clips[0], PRect(90, 0, 120, 30));
    EXPECT_EQ(second->clips[0], PRect(120, 30, 130, 50));

    // One shot: the next render clips to the parent again; a restrict
    // element gets the rectangle alone.
    w.window->Invalidate();
    w.Draw();
    EXPECT_EQ(first->clips[1], PRect(100, 10, 120, 30));
    EXPECT_EQ(second->clips[1], PRect(120, 30, 150, 60));
    w.window->SetRestrictClippingRect(restrict, second);
    w.window->Invalidate();
    w.Draw();
    EXPECT_EQ(first->clips[2], PRect(100, 10, 120, 30));
    EXPECT_EQ(second->clips[2], PRect(120, 30, 130, 50));

    // Outside the dirty area nothing but the root is drawn.
    w.log.clear();
    w.window->Invalidate(PRect(160, 70, 170, 80), 0, nullptr);
    w.Draw();
    EXPECT_EQ(w.log, std::vector<std::string>{"root"});
}

TEST(UIWindowRender, LayersCompositeAtTheirOpacity)
{
    struct Case
    {
        const char* name;
        float opacity;
        LayerFlag flags;
        unsigned group;
        int alpha; // -1: the window keeps its own pixel
    };
    const Case cases[] = {
        {"half", 0.5f, 0, 0, 127},
        {"full", 1.0f, 0, 0, 255},
        {"dim", 0.3f, LAYER_DIM_WINDOW, 0, 76},
        {"other group", 1.0f, 0, 2, -1},
        {"matching group", 1.0f, 0, 3, 255},
        {"invisible", 0.0f, 0, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PaintedWindow w;
        w.window->SetCurrentLayerGroup(1);
        Paint* layerRoot = nullptr;
        if ((c.flags & LAYER_DIM_WINDOW) == 0)
            layerRoot = new Paint(PRect(50, 20, 90, 60), kBlue, "layer", &w.log);
        ASSERT_NE(w.window->AddLayerRecord(NewLayer(layerRoot, c.opacity, c.group, c.flags)), 0);
        w.window->Invalidate();
        w.log.clear();
        w.Draw();
        PBufferWindow* bitmap = w.window->BufferWindow();

        unsigned expected = kRed;
        if (c.flags & LAYER_DIM_WINDOW)
        {
            PBufferWindow one(PRect(0, 0, 1, 1), 4);
            one.SetPixel(0, 0, kRed);
            p_bufferfill_rectangle(&one, PRect(0, 0, 1, 1), 1, uint32_t(c.alpha) << 24);
            expected = one.GetPixel(0, 0);
            EXPECT_EQ(bitmap->GetPixel(5, 5), expected); // the whole window
        }
        else if (c.alpha >= 0)
        {
            unsigned source = kBlue;
            ARGB_AlphaBlend_ARGB(true, c.alpha, &source, 4, 1, 1, &expected, 4, 1, 1);
        }
        EXPECT_EQ(bitmap->GetPixel(60, 30), expected);
        EXPECT_EQ(bitmap->GetPixel(95, 30), c.flags & LAYER_DIM_WINDOW ? expected : kRed);
        const bool drawn = c.alpha >= 0 && layerRoot != nullptr;
        EXPECT_EQ(w.log.size(), drawn ? 2u : 1u);
    }
}

TEST(UIWindowRender, LayerPixelCapacityGrowsAsAPixelCount)
{
    PaintedWindow w;
    auto* root = new Paint(PRect(0, 0, 100, 100), kBlue, "layer", &w.log);
    layer_info* layer = NewLayer(root, 1.0f);
    int firstRenders = 0;
    layer->firstRenderHook = [&firstRenders](layer_id) { firstRenders++; };
    w.window->AddLayerRecord(layer);
    const struct
    {
        float width, height;
        int64_t capacity;
        bool newBlock;
    } steps[] = {{100, 100, 12100, true}, {120, 100, 12100, false}, {120, 110, 15600, true}};
    void* block = nullptr;
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.width + s.height);
        root->SetFrame(PRect(0, 0, s.width, s.height));
        w.window->Invalidate();
        w.Draw();
        EXPECT_EQ(layer->pixelCapacity, s.capacity);
        EXPECT_EQ(layer->block != block, s.newBlock);
        EXPECT_EQ(layer->bitmap.width, int(s.width));
        block = layer->block;
    }
    EXPECT_EQ(firstRenders, 1);

    // A block that cannot be had: nothing composited, nothing drawn.
    root->SetFrame(PRect(0, 0, 60000, 60000));
    w.window->Invalidate();
    w.log.clear();
    w.Draw();
    EXPECT_EQ(layer->block, nullptr);
    EXPECT_EQ(layer->pixelCapacity, 0);
    EXPECT_EQ(w.window->BufferWindow()->GetPixel(5, 5), kRed);
    EXPECT_EQ(w.log, std::vector<std::string>{"root"});
}

TEST(UIWindowRender, DisabledColourAndThemeRepaint)
{
    PaintedWindow w;
    EXPECT_EQ(w.window->MakeDisabledColor(0xFF123456), 0x80123456u);
    EXPECT_EQ(w.window->MakeDisabledColor(0x00ABCDEF), 0x80ABCDEFu);

    const int before = w.window->CountRepaints();
    UIColorManager::Acquire(nullptr, nullptr);
    w.window->SetTheme("Dark", false);
    UIColorManager::Release(nullptr);
    EXPECT_EQ(w.window->CountRepaints(), before + 1);
    EXPECT_TRUE(w.Draw());
}

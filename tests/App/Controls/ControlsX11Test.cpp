// The value-controls gallery on a real X server, driven with XTest: a drag
// on a slider, wheel steps over a value selector, a drag on the tempo
// control and typed values in a value selector and a generated settings row
// reach the variables those controls are bound to.
#include "../../RenderingKit/TextTestSupport.h"
#include "BitmapsSVG.h"
#include "ControlsGalleryContent.h"
#include "PApplication.h"
#include "PIconProvider.h"
#include "PreferenceRows.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIButtonGroup.h"
#include "UIColorManager.h"
#include "UIKitTextEditor.h"
#include "UILabelGroup.h"
#include "UISliderControl.h"
#include "UITempoController2.h"
#include "UIUniversalController.h"
#include "UIUniversalControllerT.h"
#include "UIValueSelector.h"
#include "UIWindowVisage.h"
#include "UIX11Backend.h"

#include "X11TestSupport.h"

#include <X11/keysym.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

using x11test::PumpFor;
using x11test::PumpUntil;

namespace
{

constexpr uint32_t kBackground = 0x262A30;
constexpr int kWidth = int(kControlsGalleryWidth);
constexpr int kHeight = int(kControlsGalleryHeight);

class ControlsX11 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        cantivo_test::AcquireTextEngine();
        UIColorManager::Acquire(nullptr, nullptr);
        InstallSVGIcons();
        InstallPreferenceRows();
        acquired = true;
        ASSERT_NE(UIX11Display::Default(), nullptr);
        PMainQueue::Main().SetMainThread(pthread_self());
        app = std::make_unique<PApplication>(PApplication::kSignature, false);
        ASSERT_TRUE(host.IsOpen());
        owner = std::make_unique<ControlsGalleryOwner>();

        backend = new UIX11Backend;
        window = new UIWindowVisage(
            PRect(40, 40, 40 + kControlsGalleryWidth, 40 + kControlsGalleryHeight), "controls",
            "Controls gallery", 1, 0x30, nullptr, app.get(), backend);
        window->SetRootElement(BuildControlsGallery(&gallery, owner.get()), false, true, false);
        ASSERT_TRUE(window->LockViewHierarchy());
        gallery.root->CalculateLayout(kControlsGalleryWidth, kControlsGalleryHeight);
        window->UnlockViewHierarchy();
        window->OpenWindow();
        id = static_cast<Window>(backend->WindowId());
        XWindowAttributes attributes{};
        ASSERT_TRUE(PumpUntil(
            [&]
            {
                return host.Attributes(id, &attributes) && attributes.map_state == IsViewable &&
                       backend->CountPresents() > 0;
            }));
        backend->PumpUntilIdle(p_system_time() + 2000000);
        PumpFor(50000);
    }

    void TearDown() override
    {
        if (window != nullptr)
        {
            delete window;
            PumpFor(20000);
        }
        owner.reset();
        if (acquired)
        {
            SetIconImageProvider(nullptr);
            UIColorManager::Release(nullptr);
            PFontEngine::Release();
        }
    }

    PRect FrameOf(UIElement* element)
    {
        PRect frame;
        if (window->LockViewHierarchy())
        {
            frame = element->Frame();
            window->UnlockViewHierarchy();
        }
        return frame;
    }

    // Where a window point is on the screen.
    void ToRoot(PPoint point, int* x, int* y)
    {
        ASSERT_TRUE(host.ToRoot(id, int(point.x), int(point.y), x, y));
    }

    // Presses at from, and while our thread runs the control's drag loop a
    // second client moves the pointer to `to` in steps and releases.
    void Drag(PPoint from, PPoint to)
    {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ToRoot(from, &x0, &y0);
        ToRoot(to, &x1, &y1);
        host.MoveTo(x0, y0);
        PumpFor(30000);
        std::atomic<bool> released{false};
        std::thread driver(
            [&]
            {
                x11test::TestConnection c;
                c.Button(1, true);
                usleep(150000);
                for (int i = 1; i <= 10; i++)
                {
                    c.MoveTo(x0 + (x1 - x0) * i / 10, y0 + (y1 - y0) * i / 10);
                    usleep(30000);
                }
                usleep(100000);
                c.Button(1, false);
                released = true;
            });
        PumpUntil([&] { return released.load(); }, 10000000);
        driver.join();
        PumpFor(100000);
    }

    // Clicks into the control at point, waits for its typed-entry editor,
    // replaces the text with typed and presses Return.
    void TypeInto(PPoint point, const char* typed)
    {
        int x = 0, y = 0;
        ToRoot(point, &x, &y);
        host.MoveTo(x, y);
        host.Click();
        ASSERT_TRUE(PumpUntil([&] { return window->KitTextEditor() != nullptr; }));
        ASSERT_TRUE(PumpUntil([&] { return backend->HasKeyboardFocus(); }));
        window->KitTextEditor()->SetText("");
        for (const char* c = typed; *c != 0; c++)
            host.Key(*c == '.' ? XK_period : *c == '-' ? XK_minus : KeySym(XK_0 + (*c - '0')));
        ASSERT_TRUE(PumpUntil([&] { return window->GetCurrentlyEditedText() == typed; }));
        host.Key(XK_Return);
        ASSERT_TRUE(PumpUntil([&] { return window->KitTextEditor() == nullptr; }));
        PumpFor(50000);
    }

    cantivo_test::TempHome home;
    x11test::TestConnection host;
    std::unique_ptr<PApplication> app;
    std::unique_ptr<ControlsGalleryOwner> owner;
    UIX11Backend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    ControlsGallery gallery;
    Window id = 0;
    bool acquired = false;
};

} // namespace

TEST_F(ControlsX11, EveryControlShowsInsideTheWindow)
{
    backend->PumpUntilIdle(p_system_time() + 2000000);
    PumpFor(30000);
    const std::vector<uint32_t> pixels = host.Capture(id, kWidth, kHeight);
    ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight);
    x11test::WriteCapturePNG(pixels, kWidth, kHeight, "controls-gallery-x11.png");
    EXPECT_EQ(pixels[size_t(4) * kWidth + 4], kBackground);

    std::vector<UIElement*> all = gallery.drawn;
    all.insert(all.end(), gallery.rows.begin(), gallery.rows.end());
    ASSERT_EQ(gallery.rows.size(), 8u);
    for (size_t i = 0; i < all.size(); i++)
    {
        const PRect frame = FrameOf(all[i]);
        SCOPED_TRACE("control " + std::to_string(i));
        ASSERT_GT(frame.Width(), 4.0f);
        ASSERT_GT(frame.Height(), 4.0f);
        EXPECT_GE(frame.left, 0.0f);
        EXPECT_GE(frame.top, 0.0f);
        EXPECT_LE(frame.right, kControlsGalleryWidth);
        EXPECT_LE(frame.bottom, kControlsGalleryHeight);
        int differ = 0;
        for (int y = int(frame.top); y < int(frame.bottom); y++)
            for (int x = int(frame.left); x < int(frame.right); x++)
                differ += pixels[size_t(y) * kWidth + size_t(x)] != kBackground;
        EXPECT_GT(differ, 40);
    }
}

TEST_F(ControlsX11, SliderDragWritesTheVelocity)
{
    UISliderControl* slider = gallery.velocitySlider;
    ASSERT_NE(slider, nullptr);
    ASSERT_FLOAT_EQ(owner->velocity, 64.0f);
    const PRect frame = FrameOf(slider);
    const float y = frame.top + frame.Height() / 2;
    // From the knob's place to beyond the right end: the value ends at the
    // maximum, and the callback wrote it.
    Drag(PPoint(frame.left + frame.Width() / 2, y), PPoint(frame.right + 40, y));
    EXPECT_FLOAT_EQ(slider->Value(), 127.0f);
    EXPECT_FLOAT_EQ(owner->velocity, 127.0f);
    // And back beyond the left end.
    Drag(PPoint(frame.right - 4, y), PPoint(frame.left - 40, y));
    EXPECT_FLOAT_EQ(owner->velocity, 0.0f);
}

TEST_F(ControlsX11, WheelOverValueSelectorStepsTheBoundVariable)
{
    UIValueSelector<int>* bars = gallery.barsSelector;
    ASSERT_NE(bars, nullptr);
    ASSERT_EQ(owner->bars, 8);
    const PRect frame = FrameOf(bars);
    int x = 0, y = 0;
    ToRoot(PPoint(frame.left + 6, frame.top + frame.Height() / 2), &x, &y);
    host.MoveTo(x, y);
    PumpFor(30000);
    // Button 4 is a step up, 5 a step down.
    for (int i = 0; i < 3; i++)
    {
        host.Click(4);
        PumpFor(120000);
    }
    ASSERT_TRUE(PumpUntil([&] { return owner->bars == 11; }));
    host.Click(5);
    ASSERT_TRUE(PumpUntil([&] { return owner->bars == 10; }));
    EXPECT_EQ(bars->value, 10);
}

TEST_F(ControlsX11, TempoDragFollowsThePointer)
{
    UITempoController2* tempo = gallery.tempo;
    ASSERT_NE(tempo, nullptr);
    const PRect frame = FrameOf(tempo);
    const PPoint centre = frame.Center();
    // A quarter of a beat per minute per point upwards: 80 points up is
    // 20 more.
    Drag(centre, PPoint(centre.x, centre.y - 80));
    EXPECT_FLOAT_EQ(owner->tempo, 140.0f);
    EXPECT_FLOAT_EQ(tempo->Tempo(), 140.0f);
}

TEST_F(ControlsX11, TypedValuesReachSelectorAndSettingsRow)
{
    const PRect bars = FrameOf(gallery.barsSelector);
    TypeInto(PPoint(bars.left + 4, bars.top + bars.Height() / 2), "24");
    EXPECT_EQ(owner->bars, 24);
    // Out of range clamps.
    TypeInto(PPoint(bars.left + 4, bars.top + bars.Height() / 2), "999");
    EXPECT_EQ(owner->bars, 64);

    // The delay row (kind 5): its selector sits in the row's label group.
    UIElement* row = gallery.rows[5];
    UIElement* control = nullptr;
    if (window->LockViewHierarchy())
    {
        auto* label =
            row->CountChildren() == 1 ? dynamic_cast<UILabelGroup*>(row->ChildAt(0)) : nullptr;
        if (label != nullptr && label->CountChildren() == 1)
            control = label->ChildAt(0);
        window->UnlockViewHierarchy();
    }
    ASSERT_NE(control, nullptr);
    const PRect frame = FrameOf(control);
    TypeInto(PPoint(frame.left + 4, frame.top + frame.Height() / 2), "250");
    EXPECT_EQ(owner->delay, 250);
}

// Clicks on the buttons of generated choice rows: the signed char row (kind
// 7) takes its state's value and leaves the other variables alone, and a
// flags row (kind 4) toggles one bit.
TEST_F(ControlsX11, ClicksOnGeneratedChoiceRowsWriteTheirVariables)
{
    struct Case
    {
        int row;
        int button;
        int expected;
    };
    const Case cases[] = {{7, 2, 1}, {7, 0, -1}, {4, 2, 7}, {4, 0, 6}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE("row " + std::to_string(k.row) + " button " + std::to_string(k.button));
        UIButtonGroup* group = nullptr;
        if (window->LockViewHierarchy())
        {
            UIElement* row = gallery.rows[size_t(k.row)];
            if (auto* c = dynamic_cast<UIUniversalControllerT<signed char>*>(row))
                group = c->ButtonGroup();
            else if (auto* c = dynamic_cast<UIUniversalController*>(row))
                group = c->ButtonGroup();
            window->UnlockViewHierarchy();
        }
        ASSERT_NE(group, nullptr);
        ASSERT_GT(group->CountChildren(), k.button);
        const PRect frame = FrameOf(group->ChildAt(k.button));
        int x = 0, y = 0;
        ToRoot(frame.Center(), &x, &y);
        host.MoveTo(x, y);
        host.Click();
        if (k.row == 7)
            ASSERT_TRUE(PumpUntil([&] { return owner->mode == k.expected; }));
        else
            ASSERT_TRUE(PumpUntil([&] { return owner->channels == k.expected; }));
        // The other bound variables are untouched.
        EXPECT_EQ(owner->delay, 10);
        EXPECT_STREQ(owner->title.String(), "Untitled");
    }
}

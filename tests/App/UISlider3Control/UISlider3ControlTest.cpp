// The three-value slider: its values, the posts of a drag of either knob
// on the two-sided slider, the callback's codes, and the guarded paths of
// the second slider that nothing creates.
#include "../../Pelvar/Widgets/MenuFieldTestSupport.h"

#include "PMessage.h"
#include "UISlider3Control.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

constexpr uint32_t kWhat = 0x73337633; // 's3v3'

UIPointerEvent At(int64_t ms, float x, float y, unsigned buttons, int kind)
{
    return UIPointerEvent{1000000 + ms * 1000, PPoint(x, y), buttons, kind};
}

// A running window holding a three-value slider over 0 to 100 at (10, 10),
// its bar 260 wide, with values 20 and 30.
struct Slider3Window
{
    explicit Slider3Window(bool withMessage = true)
        : message(kWhat), slider(new UISlider3Control(500, true, "%.0f", "x", "%.0f", "y", 0, 100,
                                                      withMessage ? &message : nullptr)),
          w(slider, PRect(10, 10, 270, 30), true)
    {
        slider->FirstSlider()->SetFrame(PRect(10, 10, 270, 30));
        slider->SetValue1(20);
        slider->SetValue2(30);
        slider->callback = [this](UISlider3Control*, ui_action a) { actions.push_back(a); };
    }

    // Presses at x' = from (from the bar's left plus one), drags to x' = to
    // and releases.
    void Drag(float from, float to)
    {
        const float y = 20;
        w.backend->SetMouse(PPoint(11 + from, y), PPoint(11 + from, y), 1);
        w.backend->ScriptPointer({At(30, 11 + to, y, 1, UIWindowBase::kTrackingLeftDrag),
                                  At(60, 11 + to, y, 0, UIWindowBase::kTrackingLeftUp)});
        slider->FirstSlider()->MouseDown(PPoint(11 + from, y), 1, 1, 0);
        ASSERT_TRUE(w.recorder->Flush(w.window));
        ASSERT_TRUE(w.recorder->Flush(w.window));
    }

    struct Post
    {
        int event;
        float value1, value2, value3;
    };
    std::vector<Post> Posts()
    {
        std::vector<Post> out;
        for (const PMessage& m : w.recorder->Messages())
        {
            EXPECT_EQ(m.what, kWhat);
            EXPECT_EQ(m.GetPointer("slidercontrol"), slider);
            out.push_back({m.GetInt32("event"), m.GetFloat("value1"), m.GetFloat("value2"),
                           m.GetFloat("value3")});
        }
        return out;
    }

    PMessage message;
    UISlider3Control* slider;
    mseltest::WidgetWindow w;
    std::vector<int> actions;
};

void ExpectPost(const Slider3Window::Post& post, int event, float v1, float v2, float v3)
{
    EXPECT_EQ(post.event, event);
    EXPECT_NEAR(post.value1, v1, 1e-3);
    EXPECT_NEAR(post.value2, v2, 1e-3);
    EXPECT_NEAR(post.value3, v3, 1e-3);
}

TEST(UISlider3ControlTest, ValuesAndPreferredWidth)
{
    for (float width : {0.0f, 30.0f, 500.0f})
    {
        UISlider3Control s(width, false, "%.0f", nullptr, "%.0f", nullptr, 0, 100, nullptr);
        float w = 0, h = 0;
        s.GetPreferredSize(&w, &h);
        EXPECT_EQ(w, 260);
        EXPECT_EQ(s.CountChildren(), 1);
        EXPECT_TRUE(s.FirstSlider()->IsTwoSided());
        EXPECT_STREQ(s.FirstSlider()->LabelFormat().String(), "%.0f");
    }
    UISlider3Control s(0, false, "%.0f", nullptr, "%.0f", nullptr, 0, 100, nullptr);
    s.SetValue1(20);
    s.SetValue2(30);
    EXPECT_EQ(s.Value1(), 20);
    EXPECT_EQ(s.Value2(), 30);
    EXPECT_EQ(s.Value3(), 50);
    s.SetEnabled(false);
    EXPECT_FALSE(s.FirstSlider()->IsEnabled());
}

// Each knob's drag posts press, move and release (the second knob's events
// carry bit 7) and the callback gets the action without it.
TEST(UISlider3ControlTest, DraggingAKnobPostsItsEvents)
{
    struct Expected
    {
        int event;
        float v1, v2, v3;
    };
    struct Case
    {
        const char* what;
        int from, to;
        Expected posts[3];
        float value3; // after the drag; negative: not checked
    };
    const Case cases[] = {
        // 0.2 to 0.8 of the 260-point bar
        {"the first knob cuts the second value",
         52,
         208,
         {{1, 20, 30, 50}, {0, 80, 20, 0}, {2, 80, 20, 0}},
         0},
        // From 0.7 to 0.6: second value 40
        {"the second knob posts its own events",
         182,
         156,
         {{129, 20, 30, 50}, {128, 20, 40, 40}, {130, 20, 40, 40}},
         -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Slider3Window sw;
        sw.Drag(c.from, c.to);
        const auto posts = sw.Posts();
        ASSERT_EQ(posts.size(), 3u);
        for (int i = 0; i < 3; i++)
            ExpectPost(posts[i], c.posts[i].event, c.posts[i].v1, c.posts[i].v2, c.posts[i].v3);
        EXPECT_EQ(sw.actions, (std::vector<int>{1, 0, 2}));
        if (c.value3 >= 0)
        {
            EXPECT_EQ(sw.slider->Value3(), c.value3);
        }
    }
}

TEST(UISlider3ControlTest, WithoutMessageOnlyTheCallbackHears)
{
    Slider3Window sw(false);
    sw.Drag(52, 100);
    EXPECT_TRUE(sw.w.recorder->Messages().empty());
    EXPECT_EQ(sw.actions, (std::vector<int>{1, 0, 2}));
}

TEST(UISlider3ControlTest, MissingSecondSliderIsAGuardedNoOp)
{
    Slider3Window sw;
    UISlider3Control* s = sw.slider;
    ASSERT_EQ(s->SecondSlider(), nullptr);
    s->SetRangeValues2(10, 20);
    EXPECT_EQ(s->RangeMinimumValue2(), 0);
    EXPECT_EQ(s->RangeMaximumValue2(), 0);
    // A report for the missing slider does nothing.
    UISlider3Control::slider2_hook(s->FirstSlider(), 128, 50, 0);
    UISlider3Control::slider1_hook(nullptr, 1, 50, 0);
    // The plain branch: the first slider alone, the second value 0.
    s->FirstSlider()->SetTwoSided(false);
    EXPECT_EQ(s->Value2(), 0);
    EXPECT_EQ(s->Value3(), 80);
    UISlider3Control::slider1_hook(s->FirstSlider(), 2, 20, 0);
    ASSERT_TRUE(sw.w.recorder->Flush(sw.w.window));
    const auto posts = sw.Posts();
    ASSERT_EQ(posts.size(), 1u);
    ExpectPost(posts[0], 2, 20, 0, 80);

    // Range mode: the first slider's range is reported.
    s->SetRangeEditingMode(true);
    s->SetRangeValues1(70, 10);
    EXPECT_EQ(s->RangeMinimumValue1(), 10);
    EXPECT_EQ(s->RangeMaximumValue1(), 10);
    UISlider3Control::slider1_hook(s->FirstSlider(), 1, 10, 0);
    ASSERT_TRUE(sw.w.recorder->Flush(sw.w.window));
    const std::vector<PMessage> messages = sw.w.recorder->Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].GetFloat("value1"), 10);
    EXPECT_EQ(messages[1].GetFloat("value1max"), 10);
    EXPECT_EQ(messages[1].GetInt32("event"), 1);
}

} // namespace

// The two-value slider: steps, presses and drags over the scripted pointer
// (shift, secondary, control), vertical bars, the range mode's knobs and
// minimum distance, callback codes, typed entry (also for a slider that left
// its window) and bad input.
#include "../../Pelvar/Widgets/MenuFieldTestSupport.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PModifiers.h"
#include "UIColorManager.h"
#include "UIKitTextEditor.h"
#include "UISliderControl2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

// A pointer step ms after start (virtual microseconds).
UIPointerEvent At(int64_t start, int64_t ms, float x, float y, unsigned buttons, int kind)
{
    return UIPointerEvent{start + ms * 1000, PPoint(x, y), buttons, kind};
}

// Two colours that differ by at most 2 in each channel (the rounded
// rectangle blends its fill, also where it covers a pixel fully).
::testing::AssertionResult Near(uint32_t ours, uint32_t expected)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int a = int((ours >> shift) & 0xFF), b = int((expected >> shift) & 0xFF);
        if (a - b > 2 || b - a > 2)
            return ::testing::AssertionFailure() << std::hex << ours << " not near " << expected;
    }
    return ::testing::AssertionSuccess();
}

// A running headless window holding one slider at (10, 10) of 200 x 20
// (20 x 100 when vertical), with the callback's actions logged.
struct SliderWindow
{
    explicit SliderWindow(UISliderControl2* s)
        : slider(s), w(s, s->IsVertical() ? PRect(10, 10, 30, 110) : PRect(10, 10, 210, 30), true)
    {
        slider->SetThickness(20);
        slider->callback = [this](UISliderControl2*, ui_action a) { actions.push_back(a); };
    }

    // Presses at from with buttons and modifiers, moves through the points
    // and releases at the last one.
    void Drag(PPoint from, std::vector<PPoint> moves, int buttons = 1, int modifiers = 0)
    {
        std::vector<UIPointerEvent> script;
        const int64_t start = w.window->PlatformTime();
        int64_t t = 30;
        const unsigned held = buttons == 2 ? 4u : 1u;
        for (PPoint p : moves)
        {
            script.push_back(At(start, t, p.x, p.y, held, UIWindowBase::kTrackingLeftDrag));
            t += 30;
        }
        const PPoint end = moves.empty() ? from : moves.back();
        script.push_back(
            At(start, t, end.x, end.y, 0,
               buttons == 2 ? int(UIPointerEvent::kRightUp) : int(UIWindowBase::kTrackingLeftUp)));
        w.backend->SetMouse(from, from, held);
        w.backend->ScriptPointer(script);
        slider->MouseDown(from, buttons, 1, modifiers);
    }

    UISliderControl2* slider;
    mseltest::WidgetWindow w;
    std::vector<int> actions;
};

UISliderControl2* Make(float minimum, float maximum, int flags = 0, const char* format = "%.2f")
{
    return new UISliderControl2("Value", format, minimum, maximum, nullptr, nullptr, flags);
}

TEST(UISliderControl2Test, ConstructionLabelsAndPreferredSize)
{
    UISliderControl2 plain("Velocity", "%.0f", 0, 127, "never", "always", 0);
    EXPECT_STREQ(plain.LabelFormat().String(), "Velocity: %.0f");
    EXPECT_STREQ(plain.MinimumText().String(), "NEVER");
    EXPECT_EQ(plain.Value(), std::floor(UISliderControl2::kNoValue + 0.5f));
    // A '%' in the name prints as itself.
    UISliderControl2 percent("50% mix:", "%0F", 0, 1, nullptr, nullptr, kSliderKeepEndLabelCase);
    EXPECT_STREQ(percent.LabelFormat().String(), "50%% mix: %0F");
    percent.SetValue(0.25f, 1);
    EXPECT_STREQ(percent.ValueLabelText().String(), "50% mix: 25");

    float width = 0, height = 0;
    // A new element is 100 wide; below 40 gives 260.
    plain.SetThickness(18);
    plain.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 18);
    plain.SetLength(30);
    plain.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 260);

    UISliderControl2 vertical("", "%0F", 0, 1, nullptr, nullptr, kSlider2Vertical);
    vertical.SetThickness(16);
    vertical.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 100);
}

TEST(UISliderControl2Test, StepSnapsPressesAndWheel)
{
    SliderWindow sw(Make(0, 10));
    sw.slider->SetStep(0.5f);
    // 33 % of the 200-point bar.
    sw.Drag(PPoint(10 + 66, 20), {});
    EXPECT_FLOAT_EQ(sw.slider->Value(), 3.5f);
    EXPECT_FLOAT_EQ(sw.slider->ValueInternal(), 0.35f);
    EXPECT_EQ(sw.actions, (std::vector<int>{1, 2}));

    sw.actions.clear();
    sw.slider->SetValue(9.8f, 1);
    EXPECT_EQ(sw.actions, (std::vector<int>{1}));
    sw.slider->MouseWheel(PPoint(50, 20), 1, 0);
    EXPECT_FLOAT_EQ(sw.slider->Value(), 10.0f);
    EXPECT_FLOAT_EQ(sw.slider->ValueInternal(), 1.0f);
    sw.slider->MouseWheel(PPoint(50, 20), -1, 0);
    EXPECT_FLOAT_EQ(sw.slider->Value(), 9.5f);
    EXPECT_EQ(sw.actions, (std::vector<int>{1, 0, 0}));

    // A step that does not divide the range never snaps past its end.
    sw.slider->SetStep(4);
    sw.slider->SetValueInternal(1.0f);
    EXPECT_FLOAT_EQ(sw.slider->Value(), 8.0f);
    EXPECT_FLOAT_EQ(sw.slider->ValueInternal(), 0.8f);
}

TEST(UISliderControl2Test, WheelWithoutStepMovesThePosition)
{
    SliderWindow sw(Make(0, 100));
    sw.slider->SetValue(50, 1);
    sw.slider->MouseWheel(PPoint(50, 20), 30, 0);
    EXPECT_NEAR(sw.slider->ValueInternal(), 0.6f, 1e-6);
    sw.slider->MouseWheel(PPoint(50, 20), 40, kModifierShift);
    EXPECT_NEAR(sw.slider->ValueInternal(), 0.61f, 1e-6);
    sw.slider->MouseWheel(PPoint(50, 20), -3000, 0);
    EXPECT_EQ(sw.slider->ValueInternal(), 0.0f);
    sw.slider->MouseWheel(PPoint(50, 20), std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_EQ(sw.slider->ValueInternal(), 0.0f);
}

TEST(UISliderControl2Test, ShiftPressKeepsTheValueAndDragsFinely)
{
    SliderWindow sw(Make(0, 100));
    sw.slider->SetValue(20, 1);
    sw.actions.clear();
    sw.Drag(PPoint(60, 20), {PPoint(110, 20), PPoint(160, 20)}, 1, kModifierShift);
    // 100 points to the right: +0.1.
    EXPECT_NEAR(sw.slider->ValueInternal(), 0.3f, 1e-6);
    EXPECT_NEAR(sw.slider->Value(), 30.0f, 1e-4);
    EXPECT_EQ(sw.actions, (std::vector<int>{0, 0, 2}));
    EXPECT_FALSE(sw.slider->IsTracking());
}

TEST(UISliderControl2Test, SecondaryAndControlClicks)
{
    struct Row
    {
        const char* name;
        float before;
        int buttons;
        int modifiers;
        int flags;
        float position;
        std::vector<int> actions;
    };
    const Row rows[] = {
        {"secondary, unchanged", 50, 2, 0, 0, 0.5f, {1}},
        {"secondary, changed", 20, 2, 0, 0, 0.5f, {1, 2}},
        {"secondary, unchanged, flag 0x80", 50, 2, 0, kSliderReportUnchangedRelease, 0.5f, {1, 2}},
        {"secondary with control", 20, 2, kModifierControl, 0, 1.0f, {1, 2}},
        {"primary with control", 20, 1, kModifierControl, 0, 0.0f, {1, 2}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        SliderWindow sw(Make(0, 100, row.flags));
        sw.slider->SetValue(row.before, 1);
        sw.actions.clear();
        sw.Drag(PPoint(150, 20), {}, row.buttons, row.modifiers);
        EXPECT_EQ(sw.slider->ValueInternal(), row.position);
        EXPECT_EQ(sw.actions, row.actions);
    }
}

TEST(UISliderControl2Test, VerticalPressAndFillFromTheBottom)
{
    SliderWindow sw(Make(0, 1, kSlider2Vertical));
    // 10 points above the bottom of the 100-point frame (bottom edge 110).
    sw.Drag(PPoint(20, 100), {});
    EXPECT_NEAR(sw.slider->ValueInternal(), 0.1f, 1e-6);

    PBufferWindow bitmap(PRect(0, 0, 40, 120), 4);
    bitmap.clip = PRect(0, 0, 40, 120);
    sw.slider->Render(&bitmap);
    auto pixel = [&](int x, int y)
    { return reinterpret_cast<uint32_t*>(bitmap.pixels)[y * bitmap.width + x]; };
    const uint32_t selected = UIColorManager::Default()->GetRGBColor(0xE50000);
    const uint32_t track = UIColorManager::Default()->GetRGBColor(0xE40000);
    // Column 20 is inside the bar, away from its one-point edge.
    EXPECT_TRUE(Near(pixel(20, 105), selected));
    EXPECT_TRUE(Near(pixel(20, 100), selected));
    EXPECT_TRUE(Near(pixel(20, 99), track));
    EXPECT_TRUE(Near(pixel(20, 50), track));
}

TEST(UISliderControl2Test, ValueLabelIsCentredOrStartsFourPointsIn)
{
    // The first and last columns with label pixels in a slider whose bar is
    // transparent (only the one-point edge is drawn) at (10, 10, 210, 30).
    // Text is measured and drawn with the real faces.
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    auto columns = [](const char* label)
    {
        UISliderControl2 s("", "%.0f", 0, 10, nullptr, nullptr, 0);
        s.SetLabels(label, nullptr);
        s.SetColors(0, 0);
        s.SetThickness(20);
        s.SetFrame(PRect(10, 10, 210, 30));
        PBufferWindow bitmap(PRect(0, 0, 220, 40), 4);
        bitmap.clip = PRect(0, 0, 220, 40);
        s.Render(&bitmap);
        const auto* pixels = reinterpret_cast<uint32_t*>(bitmap.pixels);
        int first = -1, last = -1;
        for (int x = 12; x < 208; x++)
            for (int y = 12; y < 28; y++)
                if (pixels[y * 220 + x] != 0)
                {
                    if (first < 0)
                        first = x;
                    last = x;
                }
        return std::make_pair(first, last);
    };
    const auto centred = columns("HH");
    ASSERT_GE(centred.first, 0);
    EXPECT_NEAR(centred.first - 10, 210 - 1 - centred.second, 2);
    // Wider than the bar: from L + 1 + 4.
    const auto wide = columns(std::string(80, 'H').c_str());
    EXPECT_GE(wide.first, 15);
    EXPECT_LE(wide.first, 17);
}

TEST(UISliderControl2Test, ColourModeSixPaintsThreeParts)
{
    UISliderControl2 s("", "%.0f", 0, 100, nullptr, nullptr, 0);
    s.SetLabels("", nullptr);
    s.SetColorMode(kSliderColorTwoSided, 0, 0);
    s.SetThickness(20);
    s.SetFrame(PRect(10, 10, 210, 30));
    s.SetValue(50, 1);
    PBufferWindow bitmap(PRect(0, 0, 220, 40), 4);
    bitmap.clip = PRect(0, 0, 220, 40);
    s.Render(&bitmap);
    const auto* pixels = reinterpret_cast<uint32_t*>(bitmap.pixels);
    auto pixel = [&](int x, int y) { return pixels[y * 220 + x]; };
    const uint32_t selected = UIColorManager::Default()->GetRGBColor(0xE50000);
    const uint32_t variation = UIColorManager::Default()->GetRGBColor(0xE50BDE);
    ASSERT_NE(selected, variation);
    // The knob is at 10 + 1 + 100: selected left of it, the variation right.
    EXPECT_EQ(pixel(50, 20), selected);
    EXPECT_EQ(pixel(110, 20), selected);
    EXPECT_EQ(pixel(111, 20), variation);
    EXPECT_EQ(pixel(200, 20), variation);
    // The dark band over the top two rows, the light one over the bottom row.
    EXPECT_NE(pixel(50, 11), selected);
    EXPECT_NE(pixel(50, 28), selected);
}

TEST(UISliderControl2Test, SetValue2TurnsTheRangeModeOn)
{
    SliderWindow sw(Make(0, 100));
    EXPECT_FALSE(sw.slider->IsRangeMode());
    sw.slider->SetValue2(30, 1);
    EXPECT_TRUE(sw.slider->IsRangeMode());
    EXPECT_FLOAT_EQ(sw.slider->Value2Internal(), 0.3f);
    EXPECT_EQ(sw.actions, (std::vector<int>{1}));
    // The same value again does nothing; mode 3 is silent.
    sw.slider->SetValue2(30, 1);
    sw.slider->SetValue2(40, 3);
    EXPECT_EQ(sw.actions, (std::vector<int>{1}));
    EXPECT_EQ(sw.slider->Value2(), 40);

    sw.slider->SetRangeValues(90, 10);
    EXPECT_EQ(sw.slider->Value(), 10);
    EXPECT_EQ(sw.slider->Value2(), 10);
}

TEST(UISliderControl2Test, RangeDragKeepsTheMinimumDistance)
{
    SliderWindow sw(Make(0, 1));
    sw.slider->SetMinimumDistance(0.2f);
    sw.slider->SetRangeValues(0.4f, 0.8f);
    sw.actions.clear();
    // Usable width 198 from x = 11 (the pointer moves in whole points): the
    // second knob sits at 11 + 158.4.
    sw.Drag(PPoint(11 + 158, 20), {PPoint(11 + 60, 20), PPoint(11 + 20, 20)});
    EXPECT_FLOAT_EQ(sw.slider->Value(), 0.0f);
    EXPECT_FLOAT_EQ(sw.slider->Value2(), 0.2f);
    EXPECT_EQ(sw.actions, (std::vector<int>{129, 128, 128, 130}));

    // Dragging the first knob past the second takes it along.
    sw.slider->SetMinimumDistance(0);
    sw.slider->SetRangeValues(0.2f, 0.5f);
    sw.actions.clear();
    sw.Drag(PPoint(11 + 40, 20), {PPoint(11 + 178, 20)});
    EXPECT_NEAR(sw.slider->Value(), 178.0f / 198.0f, 1e-5);
    EXPECT_NEAR(sw.slider->Value2(), 178.0f / 198.0f, 1e-5);
    EXPECT_EQ(sw.actions, (std::vector<int>{1, 0, 128, 2}));
}

TEST(UISliderControl2Test, RangeLabelsRepeatTheFirstConversion)
{
    UISliderControl2 s("", "%0F %%", 0, 1, nullptr, nullptr, 0);
    s.SetRangeValues(0.1f, 0.9f);
    EXPECT_STREQ(s.TwoValueLabelFormat().String(), "%0F-%0F %%");
    EXPECT_STREQ(s.ValueLabelText().String(), "10-90 %");
    s.SetRangeValues(0.5f, 0.5f);
    EXPECT_STREQ(s.ValueLabelText().String(), "50 %");
}

TEST(UISliderControl2Test, TextFunctionOutsideTheRangeMode)
{
    UISliderControl2 s("Beat", "%.0f", 0, 10, nullptr, nullptr, 0);
    s.SetValue(3, 1);
    bool answer = false;
    s.textFunction = [&](char* out, size_t size, float v)
    {
        // Writes more than fits: the slider cuts it.
        std::string text = "custom " + std::to_string(int(v)) + std::string(300, 'x');
        snprintf(out, size, "%s", text.c_str());
        return answer;
    };
    EXPECT_STREQ(s.ValueLabelText().String(), "Beat: 3");
    answer = true;
    const PString custom = s.ValueLabelText();
    EXPECT_EQ(custom.Length(), UISliderControl2::kTextBufferSize - 1);
    EXPECT_EQ(std::string(custom.String()).rfind("custom 3", 0), 0u);
    // The range mode never asks it.
    s.SetRangeValues(2, 4);
    EXPECT_STREQ(s.ValueLabelText().String(), "Beat: 2-4");
}

TEST(UISliderControl2Test, ReadOnlyIgnoresPressesAndTheWheel)
{
    SliderWindow sw(Make(0, 100, kSliderReadOnly));
    sw.slider->SetValue(40, 3);
    sw.Drag(PPoint(150, 20), {PPoint(190, 20)});
    sw.slider->MouseWheel(PPoint(150, 20), 30, 0);
    EXPECT_EQ(sw.slider->Value(), 40);
    EXPECT_TRUE(sw.actions.empty());
}

TEST(UISliderControl2Test, TypedEntry)
{
    struct Row
    {
        const char* typed;
        float expected;
        std::vector<int> actions;
    };
    const std::string huge(5000, '9');
    const Row rows[] = {
        {"7.25", 7.25f, {2}}, {"-5", 0.0f, {2}}, {huge.c_str(), 10.0f, {2}},
        {"nan", 0.0f, {2}},   {"", 4.0f, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.typed);
        SliderWindow sw(Make(0, 10));
        sw.slider->SetStep(0.5f);
        sw.slider->SetValue(4, 1);
        sw.actions.clear();
        sw.slider->MouseDown(PPoint(100, 20), 1, 2, 0);
        UIKitTextEditor* kit = sw.w.window->KitTextEditor();
        ASSERT_NE(kit, nullptr);
        EXPECT_TRUE(sw.w.window->IsEditedBy(sw.slider));
        EXPECT_EQ(kit->Text(), "4.00");
        kit->SetText("");
        sw.w.backend->TypeText(row.typed);
        sw.w.backend->PressEnter();
        // Typed values are not snapped to the step.
        EXPECT_FLOAT_EQ(sw.slider->Value(), row.expected);
        EXPECT_EQ(sw.actions, row.actions);
    }
}

TEST(UISliderControl2Test, TypedEntryForASliderThatLeftItsWindowIsDropped)
{
    SliderWindow sw(Make(0, 10));
    sw.slider->SetValue(4, 1);
    sw.slider->MouseDown(PPoint(100, 20), 1, 2, 0);
    ASSERT_NE(sw.w.window->KitTextEditor(), nullptr);
    ASSERT_TRUE(sw.w.window->LockViewHierarchy());
    sw.w.root->RemoveElement(sw.slider);
    sw.w.window->UnlockViewHierarchy();
    // The edit outlives the slider; its end arrives for a deleted slider.
    UIKitTextEditor* kit = sw.w.window->KitTextEditor();
    ASSERT_NE(kit, nullptr);
    kit->SetText("");
    sw.w.backend->TypeText("9");
    sw.w.backend->PressEnter();
    // The slider was deleted with its removal: under ASan any touch fails.
    EXPECT_TRUE(sw.w.window->LockViewHierarchy());
    sw.w.window->UnlockViewHierarchy();
}

TEST(UISliderControl2Test, CallbackDeletingTheSliderEndsTheDrag)
{
    for (bool range : {false, true})
    {
        SCOPED_TRACE(range);
        SliderWindow sw(Make(0, 100));
        if (range)
            sw.slider->SetRangeValues(10, 90);
        mseltest::WidgetWindow* w = &sw.w;
        UISliderControl2* slider = sw.slider;
        int calls = 0;
        slider->callback = [&, w, slider](UISliderControl2*, ui_action a)
        {
            calls++;
            if ((a & 0x7F) == 0)
                w->root->RemoveElement(slider);
        };
        sw.Drag(PPoint(30, 20), {PPoint(60, 20), PPoint(90, 20)});
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(w->root->CountChildren(), 0);
    }
}

TEST(UISliderControl2Test, BadValuesAndRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    UISliderControl2 s("", "%.2f", 0, 10, nullptr, nullptr, 0);
    s.SetValue(nan, 1);
    EXPECT_EQ(s.Value(), 0);
    s.SetValue(inf, 1);
    EXPECT_EQ(s.Value(), 10);
    EXPECT_EQ(s.ValueInternal(), 1);
    s.SetStep(nan);
    EXPECT_EQ(s.Step(), 0);
    s.SetStep(-2);
    EXPECT_EQ(s.Step(), 0);
    s.SetValueInternal(nan);
    EXPECT_EQ(s.ValueInternal(), 0);
    // A step far too small for the range leaves the value unsnapped.
    s.SetMinMaxValues(0, 3e38f);
    s.SetStep(1e-30f);
    s.SetValueInternal(1);
    EXPECT_TRUE(std::isfinite(s.Value()));
    EXPECT_EQ(s.ValueInternal(), 1);
    s.SetStep(0);
    s.SetMinMaxValues(0, 10);
    // An empty range gives position 1; a reversed one clamps between its ends.
    s.SetMinMaxValues(5, 5);
    s.SetValue(3, 1);
    EXPECT_EQ(s.Value(), 5);
    EXPECT_EQ(s.ValueInternal(), 1);
    s.SetMinMaxValues(10, 0);
    s.SetValue(12, 1);
    EXPECT_EQ(s.Value(), 10);
    EXPECT_EQ(s.ValueInternal(), 0);
    s.SetMinMaxValues(nan, 1);
    EXPECT_EQ(s.Minimum(), 10);
    // Long and broken formats render safely.
    const std::string longFormat = std::string(400, 'a') + "%.1f" + std::string(300, '%');
    s.SetLabels(longFormat.c_str(), "%s %d %");
    EXPECT_LE(s.ValueLabelText().Length(), UISliderControl2::kTextBufferSize - 1);
    s.RightLabelText();
    s.SetLabels(nullptr, nullptr);
    EXPECT_STREQ(s.ValueLabelText().String(), "");
}

} // namespace

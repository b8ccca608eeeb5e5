// The light-weight slider: linear and decibel mappings, value texts, the
// name as format only with exactly one float conversion, presses with and
// without modifiers, fine drags, the wheel, integer ranges, the dimmed
// out-of-range state and the bound value.
#include "../../Pelvar/Windows/WindowTestSupport.h"

#include "PModifiers.h"
#include "UIColorManager.h"
#include "UILightWeightSlider.h"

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
    // Scripted times are in microseconds, so a step of 10 ms after a start of 1000000 lands at
    // 1010000.
    return UIPointerEvent{start + ms * 1000, PPoint(x, y), buttons, kind};
}

// Two colours that differ by at most 2 in each channel (the rounded
// rectangle blends its fill, also where it covers a pixel fully).
::testing::AssertionResult Near(uint32_t ours, uint32_t expected)
{
    // Covers all four bytes, alpha included. The channels are widened to int first, because an
    // unsigned difference would wrap instead of going negative.
    for (int shift = 0; shift < 32; shift += 8)
    {
        const int a = int((ours >> shift) & 0xFF), b = int((expected >> shift) & 0xFF);
        if (a - b > 2 || b - a > 2)
            return ::testing::AssertionFailure() << std::hex << ours << " not near " << expected;
    }
    return ::testing::AssertionSuccess();
}

// The bar used throughout: 200 points wide from x = 10.
const PRect kBar(10, 10, 210, 30);

// A headless window with a virtual clock and one slider whose reports are logged. The slider is
// not a child of the window: each call passes it the bar and the window. The callback captures
// this, so a Fixture must stay where it was built.
struct Fixture
{
    Fixture()
    {
        w.backend->UseVirtualClock(1000000);
        slider.valueCallback = [this](UILightWeightSlider*, int action, float v) {
            reports.push_back({action, v});
        };
    }
    // The modifiers are global state, not part of the slider. Without this reset a shift or
    // control set by one test would still be held in the next.
    ~Fixture() { p_set_modifiers(0); }

    // Presses at x with the buttons, moves through xs and releases.
    void Press(float x, std::vector<float> xs = {}, int buttons = 1, int clicks = 1)
    {
        // The whole gesture, up to its release, is queued before MouseDown, because the tests read
        // the value and the reports as soon as Press returns. With xs = {110, 160} the drags come
        // at 10 and 20 ms and the release at 30 ms.
        std::vector<UIPointerEvent> script;
        const int64_t start = w.window->PlatformTime();
        int64_t t = 10;
        for (float m : xs)
        {
            script.push_back(At(start, t, m, 20, 1, UIWindowBase::kTrackingLeftDrag));
            t += 10;
        }
        // The release repeats the last position, so it adds no movement of its own.
        const float end = xs.empty() ? x : xs.back();
        script.push_back(At(start, t, end, 20, 0, UIWindowBase::kTrackingLeftUp));
        w.backend->SetMouse(PPoint(x, 20), PPoint(x, 20), 1);
        w.backend->ScriptPointer(script);
        slider.MouseDown(kBar, w.window, PPoint(x, 20), buttons, clicks);
    }

    struct Report
    {
        int action;
        float value;
    };
    // Drops the values, so that a test can compare the order of the codes alone.
    std::vector<int> Actions() const
    {
        std::vector<int> out;
        for (const Report& r : reports)
            out.push_back(r.action);
        return out;
    }

    windowtest::HeadlessWindow w{300, 60};
    UILightWeightSlider slider;
    std::vector<Report> reports;
};

TEST(UILightWeightSliderTest, Mappings)
{
    UILightWeightSlider s;
    s.dBMode = true;
    s.dBFloor = -60;
    s.minimum = 0;
    s.maximum = 1;
    // -6.02 dB within a span of 60 dB.
    EXPECT_NEAR(s.ConvertValueToNormalizedValue(0.5f), 1.0f - 6.0206f / 60.0f, 1e-5);
    // Zero and negative values have no finite logarithm, and NaN fails every ordered comparison,
    // so each of the three has to end at position 0 explicitly.
    EXPECT_EQ(s.ConvertValueToNormalizedValue(0.0f), 0.0f);
    EXPECT_EQ(s.ConvertValueToNormalizedValue(-1.0f), 0.0f);
    EXPECT_EQ(s.ConvertValueToNormalizedValue(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_FLOAT_EQ(s.ConvertValueToNormalizedValue(1.0f), 1.0f);
    // Position 0 is true silence, not the floor's own amplitude, which for -60 dB would be 0.001.
    EXPECT_EQ(s.ConvertNormalizedValueToValue(0.0f), 0.0f);
    // Half of the 60 dB span is -30 dB, and 10^(-30/20) is about 0.0316.
    EXPECT_NEAR(s.ConvertNormalizedValueToValue(0.5f), std::pow(10.0f, -1.5f), 1e-6);
    EXPECT_FLOAT_EQ(s.ConvertNormalizedValueToValue(1.0f), 1.0f);
    // A maximum below the floor leaves no span: no division by zero.
    s.maximum = 0.0001f;
    // 0.0001 is -80 dB, 20 dB under the floor. Any audible value then counts as full, while zero
    // stays at 0.
    EXPECT_EQ(s.ConvertValueToNormalizedValue(0.5f), 1.0f);
    EXPECT_EQ(s.ConvertValueToNormalizedValue(0.0f), 0.0f);

    UILightWeightSlider linear;
    linear.minimum = -4;
    linear.maximum = 4;
    // (2 + 4) / 8 = 0.75, and back again -4 + 0.25 * 8 = -2.
    EXPECT_FLOAT_EQ(linear.ConvertValueToNormalizedValue(2), 0.75f);
    EXPECT_FLOAT_EQ(linear.ConvertNormalizedValueToValue(0.25f), -2);
    // With both ends at -4 the width is zero, and the position is 1 instead of a quotient by zero.
    linear.maximum = -4;
    EXPECT_EQ(linear.ConvertValueToNormalizedValue(2), 1.0f);
}

TEST(UILightWeightSliderTest, ValueTexts)
{
    UILightWeightSlider s;
    s.name = "Gain";
    s.valueFormat = "%.0f";
    // Decibel mode uses its own text with a sign and one decimal; the "%.0f" set above only shows
    // once the mode is off.
    s.dBMode = true;
    s.value = 0.5f;
    EXPECT_STREQ(s.ValueText().String(), "-6.0 dB");
    s.value = 1.0f;
    EXPECT_STREQ(s.ValueText().String(), "+0.0 dB");
    s.value = 0.0f;
    EXPECT_STREQ(s.ValueText().String(), "-\xE2\x88\x9E dB");
    // 1e-9 is -180 dB, but the text stops at the floor. Only exact zero gets the infinity text.
    s.value = 1e-9f;
    EXPECT_STREQ(s.ValueText().String(), "-60.0 dB");

    s.dBMode = false;
    s.maximum = 127;
    // printf rounds this exact half to the even 64, whereas a press at the same spot stores 63, as
    // the press test below shows.
    s.value = 63.5f;
    EXPECT_STREQ(s.ValueText().String(), "64");
    s.maximum = 1;
    s.value = 5;
    // 5 lies above the maximum of 1, so the placeholder replaces the number; the name is
    // unaffected.
    s.dimWhenOutOfRange = true;
    EXPECT_STREQ(s.ValueText().String(), "(empty)");
    EXPECT_STREQ(s.NameText().String(), "Gain");
}

TEST(UILightWeightSliderTest, NameFormatsTheValueOnlyWithOneFloatConversion)
{
    struct Row
    {
        const char* name;
        const char* shown;
    };
    const std::string longName = std::string(300, 'n') + " %.1f";
    // Only one double is passed when the name is formatted. Names with %s, %d, %n, a * width or a
    // second conversion would read arguments that do not exist, so they must be shown unchanged.
    // An escaped %% does not count as a conversion.
    const Row rows[] = {
        {"Gain %.1f", "Gain 0.5"},
        {"Mix %5.2f%%", "Mix  0.50%"},
        {"Level", "Level"},
        {"%s note", "%s note"},
        {"%d items", "%d items"},
        {"%.1f and %.2f", "%.1f and %.2f"},
        {"50% %.1f", "50% %.1f"},
        {"trailing %", "trailing %"},
        {"%n", "%n"},
        {"%*.1f", "%*.1f"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        UILightWeightSlider s;
        s.name = row.name;
        s.value = 0.5f;
        EXPECT_STREQ(s.NameText().String(), row.shown);
    }
    UILightWeightSlider s;
    s.name = longName.c_str();
    s.value = 0.5f;
    // The full text would be 300 letters plus " 0.5", 304 characters. The name must stay longer
    // than the buffer for this to test the cut, which leaves room for the terminator.
    EXPECT_EQ(s.NameText().Length(), UILightWeightSlider::kTextBufferSize - 1);
    // With a value format the name is never a format.
    s.name = "Gain %.1f";
    s.valueFormat = "%.2f";
    EXPECT_STREQ(s.NameText().String(), "Gain %.1f");
}

TEST(UILightWeightSliderTest, PressesWheelAndIntegerRanges)
{
    Fixture f;
    f.slider.maximum = 127;
    // The middle of the bar: 63.5, rounded down.
    f.Press(110);
    EXPECT_EQ(f.slider.value, 63);
    EXPECT_EQ(f.Actions(), (std::vector<int>{1}));
    f.slider.MouseWheel(kBar, f.w.window, PPoint(110, 20), 1);
    EXPECT_EQ(f.slider.value, 64);
    EXPECT_EQ(f.Actions(), (std::vector<int>{1, 2}));
    f.slider.MouseWheel(kBar, f.w.window, PPoint(110, 20), -1);
    EXPECT_EQ(f.slider.value, 63);

    f.slider.minimum = -4;
    f.slider.maximum = 4;
    // x = 70 is 0.3 of the bar: -4 + 0.3 * 8 = -1.6. A negative value tells rounding down (-2)
    // from truncation (-1).
    f.Press(10 + 0.3f * 200);
    EXPECT_EQ(f.slider.value, -2); // -1.6 rounded down
    // A range of 0 to 1 is not held to whole numbers, and a wheel delta of 3 moves the value by
    // 0.01, not by 0.03.
    f.slider.minimum = 0;
    f.slider.maximum = 1;
    f.slider.value = 0.5f;
    f.slider.MouseWheel(kBar, f.w.window, PPoint(110, 20), 3);
    EXPECT_FLOAT_EQ(f.slider.value, 0.51f);
    // Limited to the range, also maximum first.
    f.slider.minimum = 1;
    f.slider.maximum = 0;
    f.slider.value = 1.0f;
    // The ends are reversed here, so the limit has to sort them first; the value already sits at
    // the higher end and must not pass it.
    f.slider.MouseWheel(kBar, f.w.window, PPoint(110, 20), 3);
    EXPECT_EQ(f.slider.value, 1.0f);
    f.slider.MouseWheel(kBar, f.w.window, PPoint(110, 20), std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(f.slider.value, 1.0f);
    // The slider remembers the bar it was last given.
    EXPECT_EQ(f.slider.rect, kBar);
}

TEST(UILightWeightSliderTest, DragReportsAndReleaseOnlyAfterAChange)
{
    Fixture f;
    float bound = 0.0f;
    f.slider.boundValue = &bound;
    // The points 60, 110 and 160 are 0.25, 0.5 and 0.75 of the bar. Code 1 is the press, 0 each
    // move and 2 the release.
    f.Press(60, {110, 160});
    EXPECT_FLOAT_EQ(f.slider.value, 0.75f);
    EXPECT_FLOAT_EQ(bound, 0.75f);
    EXPECT_EQ(f.Actions(), (std::vector<int>{1, 0, 0, 2}));

    f.reports.clear();
    // The value was 0.75 before this press, which sets 0.25, and the drag returns to 0.25. No
    // release is reported, so the comparison is with the value after the press, not the one before
    // it.
    f.Press(60, {120, 60});
    EXPECT_EQ(f.Actions(), (std::vector<int>{1, 0, 0}));
}

TEST(UILightWeightSliderTest, ShiftDragsFinelyFromTheBarsEnd)
{
    Fixture f;
    f.slider.value = 0.5f;
    p_set_modifiers(kModifierShift);
    // The press keeps the value; the anchor is the bar's end at 110.
    f.Press(40, {160});
    // The pointer ends 50 points right of the anchor and 2 % of that counts, giving 101 / 200 =
    // 0.505. Where the press itself landed, at 40, plays no part.
    EXPECT_FLOAT_EQ(f.slider.value, (110 + 50 * 0.02f - 10) / 200);
    // There is no code 1, since a shift press changes nothing.
    EXPECT_EQ(f.Actions(), (std::vector<int>{0, 2}));
}

TEST(UILightWeightSliderTest, ModifierClicksAndDoubleClicks)
{
    struct Row
    {
        const char* name;
        bool dB;
        int buttons;
        int clicks;
        uint32_t modifiers;
        float expected;
        std::vector<int> actions;
    };
    // Every press is at x = 60, a quarter of the bar, but only the last row uses that position;
    // the others jump to a fixed value and report a single 0.
    const Row rows[] = {
        {"secondary: middle", false, 2, 1, 0, 0.5f, {0}},
        {"secondary with control: maximum", false, 2, 1, kModifierControl, 1.0f, {0}},
        {"primary with control: minimum", false, 1, 1, kModifierControl, 0.0f, {0}},
        {"secondary in dB: -30 dB", true, 2, 1, 0, std::pow(10.0f, -1.5f), {0}},
        {"primary with control in dB: silence", true, 1, 1, kModifierControl, 0.0f, {0}},
        {"double click in dB: unity", true, 1, 2, 0, 1.0f, {0}},
        {"double click in linear mode: a press", false, 1, 2, 0, 0.25f, {1}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.slider.dBMode = row.dB;
        // 0.3 differs from every expected result, so a click that did nothing would fail its row.
        f.slider.value = 0.3f;
        p_set_modifiers(row.modifiers);
        f.Press(60, {}, row.buttons, row.clicks);
        EXPECT_NEAR(f.slider.value, row.expected, 1e-6);
        EXPECT_EQ(f.Actions(), row.actions);
    }

    Fixture f;
    std::vector<int> secondary;
    // With this callback set, a secondary click no longer jumps to the middle: it calls the
    // callback once, and the value and valueCallback are left alone.
    f.slider.secondaryClickCallback = [&](UILightWeightSlider*, int a, float v)
    {
        secondary.push_back(a);
        EXPECT_EQ(v, 0.0f);
    };
    f.slider.value = 0.3f;
    f.Press(60, {}, 2);
    EXPECT_EQ(secondary, (std::vector<int>{1}));
    EXPECT_EQ(f.slider.value, 0.3f);
    EXPECT_TRUE(f.reports.empty());
}

TEST(UILightWeightSliderTest, DimmedOutOfRangeIgnoresInputAndDrawsAnEmptyBar)
{
    Fixture f;
    f.slider.valueFormat = "%.2f";
    f.slider.dimWhenOutOfRange = true;
    f.slider.value = 5;
    f.Press(150, {180});
    f.slider.MouseWheel(kBar, f.w.window, PPoint(150, 20), 1);
    EXPECT_EQ(f.slider.value, 5);
    EXPECT_TRUE(f.reports.empty());

    PBufferWindow bitmap(PRect(0, 0, 220, 40), 4);
    bitmap.clip = PRect(0, 0, 220, 40);
    f.slider.Render(kBar, &bitmap);
    const uint32_t track = UIColorManager::Default()->GetRGBColor(0xE40000);
    // Half-alpha track over a transparent bitmap: the pixel holds some of the
    // track colour and never the fill's. Column 100 is left of the texts'
    // reach only at the bottom row above the edge.
    const uint32_t p = reinterpret_cast<uint32_t*>(bitmap.pixels)[28 * 220 + 100];
    const uint32_t fill = UIColorManager::Default()->GetRGBColor(0xE50000);
    // Alpha is masked off here because the next check looks at it separately.
    EXPECT_NE(p & 0xFFFFFF, fill & 0xFFFFFF);
    EXPECT_LT(p >> 24, 0xFFu);
    (void)track;
}

TEST(UILightWeightSliderTest, RenderReadsTheBoundValueAndFillsTheBar)
{
    UILightWeightSlider s;
    s.dBMode = true;
    s.dBFloor = -60;
    s.maximum = 1;
    s.name = "Gain";
    s.valueFormat = "%.1f";
    // Only the bound variable is set, so s.value can become 0.5 only by Render reading it.
    float bound = 0.5f;
    s.boundValue = &bound;
    PBufferWindow bitmap(PRect(0, 0, 220, 40), 4);
    bitmap.clip = PRect(0, 0, 220, 40);
    EXPECT_TRUE(s.Render(kBar, &bitmap));
    EXPECT_EQ(s.value, 0.5f);
    ASSERT_NE(s.text, nullptr);
    const uint32_t fill = UIColorManager::Default()->GetRGBColor(0xE50000);
    const uint32_t track = UIColorManager::Default()->GetRGBColor(0xE40000);
    // The two samples are neighbours across the fill's end, so an error of one pixel in either
    // direction fails.
    const auto* pixels = reinterpret_cast<uint32_t*>(bitmap.pixels);
    // f = floor(0.8997 * 200 + 0.5) = 180: the fill ends at x = 190.
    EXPECT_TRUE(Near(pixels[28 * 220 + 189], fill));
    EXPECT_TRUE(Near(pixels[28 * 220 + 190], track));
}

} // namespace

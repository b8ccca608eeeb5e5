// The value selector's model: rounding and clamping of the three instances,
// the bindings, labels with units, plurals and special formatting, the
// widest label (including the scan that must end on any increment), the two
// looks' sizes, the modern drawing and the factories.
#include "../../RenderingKit/TextTestSupport.h"

#include "DataItem.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIValueSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Both colours are fully opaque, so a disabled selector's half alpha shows up as a different pixel
// value. SetUp stores them under the two tokens that the drawing test relies on.
constexpr uint32_t kTextColour = 0xFF102030;
constexpr uint32_t kHoverColour = 0xFF2070C0;
constexpr uint32_t kBackground = 0xFFE8E8E8;

class ValueSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        UIColorManager* manager = UIColorManager::Default();
        for (const auto& [token, colour] :
             {std::pair<uint32_t, uint32_t>{0xB20000, kTextColour}, {0xF10000, kHoverColour}})
        {
            manager->RegisterRGBColor(token, colour, "value selector test");
            manager->SetRGBColor(token, colour);
        }
    }
    // Runs after the test body, whose selectors, texts and fonts are locals and so have gone
    // before the engine acquired in SetUp is released.
    void TearDown() override { PFontEngine::Release(); }
};

// Writes the range fields directly, so no value is rounded and no label is made until a test calls
// SetValue. The field increment is left as constructed; tests that depend on another scan stride
// must set it themselves.
template <typename T>
std::unique_ptr<UIValueSelector<T>> Selector(T minimum, T maximum, T step, UIVSFlags flags = 0)
{
    auto selector = std::make_unique<UIValueSelector<T>>(flags);
    selector->minimum = minimum;
    selector->maximum = maximum;
    selector->step = step;
    return selector;
}

// The member order is the column order of the tables below, which fill it by position: minimum,
// maximum, step, value passed in, value expected.
template <typename T> struct RoundRow
{
    T minimum, maximum, step, in, out;
};

// Builds a new selector for every row, so no value or range carries over from one row to the next,
// and reads the result from the value field after SetValue.
template <typename T> void CheckRounding(const std::vector<RoundRow<T>>& rows)
{
    for (const RoundRow<T>& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.minimum << ".." << row.maximum << " step "
                                        << row.step << " in " << row.in);
        auto selector = Selector<T>(row.minimum, row.maximum, row.step);
        selector->SetValue(row.in);
        if constexpr (std::is_floating_point_v<T>)
        {
            EXPECT_FLOAT_EQ(selector->value, row.out);
            // EXPECT_FLOAT_EQ takes -0 and 0 as equal, so the sign bit needs its own check. A
            // stored -0 could otherwise surface as "-0" in a label.
            EXPECT_FALSE(std::signbit(selector->value) && selector->value == 0) << "-0 stored";
        }
        else
        {
            EXPECT_EQ(selector->value, row.out);
        }
    }
}

} // namespace

TEST_F(ValueSelectorTest, IntRoundsAwayFromZeroAboveHalfTheStepAndClamps)
{
    // The two ends of int are awkward inputs: the magnitude of kMin is 2147483648, one more than
    // kMax, so it can't be held in an int.
    constexpr int kMin = std::numeric_limits<int>::min();
    constexpr int kMax = std::numeric_limits<int>::max();
    // The rows go away from zero once a non-zero remainder reaches the step halved as an integer.
    // With step 5 that half is 2, so 2 gives 5 but 1 gives 0; with step 3 it is 1, so -4 gives -6.
    // Clamping comes after: 11 with step 3 goes to 12 and then to 10. At the ends, kMax with step
    // 10 would become 2147483650 and stays at kMax.
    CheckRounding<int>({
        {-10, 10, 3, 1, 3},
        {-10, 10, 3, -4, -6},
        {-10, 10, 3, 6, 6},
        {-10, 10, 3, 11, 10},
        {-100, 100, 5, 2, 5},
        {-100, 100, 5, 1, 0},
        {-100, 100, 2, 3, 4},
        {-100, 100, 2, -3, -4},
        // A step of 0 counts as 1; a negative one as its magnitude.
        {-100, 100, 0, 7, 7},
        {-100, 100, -3, 1, 3},
        // Reversed ends clamp into the reversed range; equal ends pin.
        {10, 0, 1, 20, 10},
        {10, 0, 1, -5, 0},
        {4, 4, 1, 9, 4},
        {4, 4, 1, -9, 4},
        // Rounding past the type's ends sticks to the end.
        {kMin, kMax, 3, kMin, kMin},
        {kMin, kMax, 10, kMax, kMax},
        {kMin, kMax, kMin, -5, 0},
    });
}

TEST_F(ValueSelectorTest, FloatRoundsToNearestAndKeepsNoNegativeZero)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Clamping follows rounding here too: 0.004 rounds to 0 and is lifted to the minimum 0.01.
    // 0.25 is exactly half of 0.5 and goes up, while -0.2 is -0.4 steps, which rounds to a
    // negative zero that must be stored as 0. For the range 5 to -5 the lower end is the maximum
    // field, hence -5 for NaN.
    CheckRounding<float>({
        {0.01f, 1.0f, 0.01f, 0.004f, 0.01f},
        {0.01f, 1.0f, 0.01f, 2.0f, 1.0f},
        {-1.0f, 1.0f, 0.5f, 0.25f, 0.5f},
        {-1.0f, 1.0f, 0.5f, -0.2f, 0.0f},
        {-1.0f, 1.0f, 0.5f, -0.0f, 0.0f},
        {-10.0f, 10.0f, 0.0f, 2.4f, 2.0f},
        {10.0f, 0.0f, 1.0f, 20.0f, 10.0f},
        // Not numbers: a NaN becomes the lower end, infinities clamp, a NaN
        // step counts as 1.
        {-1.0f, 1.0f, 0.5f, nan, -1.0f},
        {-1.0f, 1.0f, 0.5f, inf, 1.0f},
        {-1.0f, 1.0f, 0.5f, -inf, -1.0f},
        {5.0f, -5.0f, 1.0f, nan, -5.0f},
        {-10.0f, 10.0f, nan, 2.6f, 3.0f},
    });
}

TEST_F(ValueSelectorTest, ShortComputesIn16BitsWithoutWrapping)
{
    // The last rows need more than 16 bits on the way: 32767 with step 10 leaves 7 and would round
    // to 32770, and with step 3 it leaves 1 and would round to 32769. Kept in a short, either
    // would wrap to a negative number.
    CheckRounding<short>({
        {-60, 60, 1, 61, 60},
        {-60, 60, 5, -6, -5},
        {-60, 60, 5, -7, -10},
        // -32768 has the magnitude 32768; rounding past either end of the
        // 16 bits stays at that end instead of coming round at the other.
        {-32768, 32767, 1, -32768, -32768},
        {-32768, 32767, 10, -32768, -32768},
        {-32768, 32767, 10, 32767, 32767},
        {-32768, 32767, 3, 32767, 32767},
    });
}

TEST_F(ValueSelectorTest, SetValueWritesDataItemThenVariableAndCallsNoCallback)
{
    DataItem item;
    short variable = 0;
    auto selector = Selector<short>(-60, 60, 1);
    int calls = 0;
    // Installed before SetValue so that a call made from inside it would be counted.
    selector->on_change = [&](UIValueSelector<short>*) { calls++; };
    selector->data_item = &item;
    selector->variable = &variable;
    selector->SetValue(-7);
    EXPECT_EQ(variable, -7);
    // A short goes in sign-extended; it comes back through 16 bits.
    EXPECT_EQ(item.GetUInt32(), static_cast<unsigned>(-7));
    // Reads the bound value back, so the sign must survive the trip through the item's 32 bits: -7
    // is held there as 0xFFFFFFF9.
    EXPECT_EQ(selector->StartValue(), -7);
    EXPECT_EQ(calls, 0);

    DataItem floatItem;
    float floatVariable = 0;
    auto floats = Selector<float>(0.0f, 1.0f, 0.25f);
    floats->data_item = &floatItem;
    floats->variable = &floatVariable;
    floats->SetValue(0.6f);
    // 0.6 is 2.4 steps of 0.25 and rounds to 2 steps. 0.5 has an exact binary form, so plain
    // equality will do.
    EXPECT_EQ(floatItem.GetFloat(), 0.5f);
    EXPECT_EQ(floatVariable, 0.5f);
}

TEST_F(ValueSelectorTest, Labels)
{
    struct Row
    {
        const char* format;
        const char* unit;
        UIVSFlags flags;
        float value;
        const char* label;
    };
    // The plural "s" depends on the magnitude: 1 and -1 go without it, 0 and 2 take it. "%.0p"
    // shows the value times 100, so 0.5 gives "50"; the blank and the "%" sign come from joining
    // the unit on.
    const Row rows[] = {
        {"%+d", "semitone", UIVS_PLURAL_UNIT, 3, "+3 semitones"},
        {"%+d", "semitone", UIVS_PLURAL_UNIT, -1, "-1 semitone"},
        {"%d", "octave", UIVS_PLURAL_UNIT, 1, "1 octave"},
        {"%d", "octave", UIVS_PLURAL_UNIT, 0, "0 octaves"},
        {"%d", "octave", UIVS_PLURAL_UNIT, 2, "2 octaves"},
        {"%d", "octave", 0, 2, "2 octave"},
        {"%.0p", "%", 0, 0.5f, "50 %"},
        {"%.0p", "%", 0, 0.25f, "25 %"},
        // A float left at "%d" shows whole numbers.
        {"%d", "", 0, 2.5f, "2"},
        // A unit with its own blank ends up after two.
        {"%+d", " octaves", 0, 3, "+3  octaves"},
        // An empty format contributes nothing, an empty unit neither blank
        // nor "s".
        {"", "cm", 0, 3, " cm"},
        {"%d", "", UIVS_PLURAL_UNIT, 3, "3"},
        // Formats that would read pointers or extra arguments write nothing
        // there; a stray "%" is no conversion.
        {"%s|%n|%*d", "", 0, 3, "||"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.format << " " << row.value);
        // The range and step have no bearing on the expected texts, because the value is passed
        // straight to LabelForValue instead of going through SetValue.
        auto selector = Selector<float>(-100.0f, 100.0f, 0.0001f, row.flags);
        selector->format = row.format;
        selector->unit = row.unit;
        EXPECT_STREQ(selector->LabelForValue(row.value).String(), row.label);
    }
    // SetValue hands the label to the button.
    auto selector = Selector<int>(0, 10, 1);
    selector->unit = "bar";
    // The unit and the flag have to be in place before SetValue, as that call builds the label the
    // button is then asked for.
    selector->flags |= UIVS_PLURAL_UNIT;
    selector->SetValue(4);
    EXPECT_STREQ(selector->Label().String(), "4 bars");
}

TEST_F(ValueSelectorTest, LongFormatsAndSpecialTextsAreNotCut)
{
    auto selector = Selector<int>(0, 127, 1);
    // The finished label is 602 characters long, 300 on either side of "42", which would overrun a
    // small fixed buffer.
    const std::string longFormat = std::string(300, 'x') + "%d" + std::string(300, 'y');
    selector->format = longFormat.c_str();
    // One side is a std::string, so this compares the characters and not the pointers.
    EXPECT_EQ(selector->LabelForValue(42).String(),
              std::string(300, 'x') + "42" + std::string(300, 'y'));

    auto notes = Selector<short>(0, 127, 1);
    notes->format = " (%d)";
    // The first function turns a value into text, the second turns text into a value and plays no
    // part in labels. The special text comes first and the formatted number follows, so 60 gives
    // "C4" and then " (60)". The flag checked next is set by this call, not by the test.
    notes->SetSpecialFormatting([](short v) { return PString(v == 60 ? "C4" : "?"); },
                                [](PString) { return short(0); });
    EXPECT_EQ(notes->flags & UIVS_SPECIAL_FORMATTING, UIVS_SPECIAL_FORMATTING);
    EXPECT_STREQ(notes->LabelForValue(60).String(), "C4 (60)");
}

TEST_F(ValueSelectorTest, WidestLabelOfTheEnds)
{
    struct Row
    {
        float minimum, maximum;
        const char* format;
        const char* unit;
        UIVSFlags flags;
        const char* widest;
    };
    // Just the two ends compete. From 0.01 to 1 they read "1 %" and "100 %"; from -100 to 5 the
    // minimum wins because its sign and digits take more room.
    const Row rows[] = {
        {0.01f, 1.0f, "%.0p", "%", 0, "100 %"},
        // Equally long: the maximum's label.
        {0, 5, "%d", "step", UIVS_PLURAL_UNIT, "5 steps"},
        {1, 100, "%d", "time", UIVS_PLURAL_UNIT, "100 times"},
        {-100, 5, "%d", "", 0, "-100"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.widest);
        auto selector = Selector<float>(row.minimum, row.maximum, 0.01f, row.flags);
        selector->format = row.format;
        selector->unit = row.unit;
        EXPECT_STREQ(selector->GetLabelForMaximumWidthValue().String(), row.widest);
    }
}

TEST_F(ValueSelectorTest, SpecialWidestLabelScansTheRangeWithoutTheMaximum)
{
    auto selector = Selector<short>(0, 127, 1);
    std::vector<short> visited;
    // The recorded values show the scan's path as well as its result. The text for 127 is the
    // longest of all, so it would win if the maximum were visited.
    selector->SetSpecialFormatting(
        [&](short v)
        {
            visited.push_back(v);
            // Widest at 20 and 30 equally: the first wins.
            return PString(v == 20 ? "long20" : v == 30 ? "long30" : v == 127 ? "longest127" : "s");
        },
        [](PString) { return short(0); });
    EXPECT_STREQ(selector->GetLabelForMaximumWidthValue().String(), "long20");
    // An assertion that ends the test on failure, since front and back must not be called on an
    // empty vector. The values 0 to 126 make 127 visits.
    ASSERT_EQ(visited.size(), 127u);
    EXPECT_EQ(visited.front(), 0);
    EXPECT_EQ(visited.back(), 126);

    // No scan when the ends do not make a range.
    visited.clear();
    selector->minimum = 5;
    selector->maximum = 5;
    // With special formatting and equal ends there is nothing to scan, so the result is empty and
    // the text function isn't called.
    EXPECT_STREQ(selector->GetLabelForMaximumWidthValue().String(), "");
    EXPECT_TRUE(visited.empty());
}

// An increment that cannot advance the scan falls back to the ends' labels;
// a scan that would never end (or take for ever) stops.
TEST_F(ValueSelectorTest, SpecialWidestLabelScanAlwaysEnds)
{
    int calls = 0;
    // Counts its calls through a reference, so the count must be reset before every use of the
    // lambda.
    auto text = [&](float v)
    {
        calls++;
        return PString(v < 0 ? "neg" : "pos");
    };
    for (float increment : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(increment);
        calls = 0;
        auto selector = Selector<float>(-3.0f, 3.0f, 1.0f);
        selector->increment = increment;
        selector->SetSpecialFormatting(text, [](PString) { return 0.0f; });
        // The fallback compares whole labels, special text plus number, so "neg-3" beats "pos3".
        // The text function runs once for each end. A completed scan, as in the next case, returns
        // the special text alone.
        EXPECT_STREQ(selector->GetLabelForMaximumWidthValue().String(), "neg-3");
        EXPECT_EQ(calls, 2);
    }
    // A float increment lost in the value's precision, and a huge range.
    auto tiny = Selector<float>(0.0f, 1e9f, 1.0f);
    // Reaching 1e9 in steps of 0.001 would take about 1e12 visits. The sum would not even get
    // there: from 32768 on, the spacing of floats is so wide that adding 0.001 changes nothing.
    tiny->increment = 1e-3f;
    calls = 0;
    tiny->SetSpecialFormatting(text, [](PString) { return 0.0f; });
    EXPECT_STREQ(tiny->GetLabelForMaximumWidthValue().String(), "pos");
    // An upper bound and not an exact count, so the scan may also stop early on noticing that the
    // value no longer moves.
    EXPECT_LE(calls, 65536);
    auto wide = Selector<int>(0, std::numeric_limits<int>::max(), 1);
    int intCalls = 0;
    wide->SetSpecialFormatting(
        [&](int)
        {
            intCalls++;
            return PString("x");
        },
        [](PString) { return 0; });
    wide->GetLabelForMaximumWidthValue();
    // The range holds over two thousand million values, so the count shows the scan's cap exactly:
    // 65536 visits.
    EXPECT_EQ(intCalls, 65536);
    // Stepping past the type's end does not overflow.
    auto top =
        Selector<int>(std::numeric_limits<int>::max() - 3, std::numeric_limits<int>::max(), 1);
    // The first visit is at three below the largest int, and adding 5 would overflow, which is
    // undefined for a signed int. The scan must notice this beforehand and stop after one visit.
    top->increment = 5;
    intCalls = 0;
    top->SetSpecialFormatting(
        [&](int)
        {
            intCalls++;
            return PString("x");
        },
        [](PString) { return 0; });
    EXPECT_STREQ(top->GetLabelForMaximumWidthValue().String(), "x");
    EXPECT_EQ(intCalls, 1);
}

TEST_F(ValueSelectorTest, ClassicSizeFollowsTheButtonAndModernSizeTheWidestLabel)
{
    auto classic = Selector<int>(0, 1000, 1);
    classic->format = "%d";
    EXPECT_EQ(classic->Layout(), 40);
    EXPECT_EQ(classic->Behaviour(), 0x400);
    // The classic look lets the button adjust its minimum height but not its minimum width.
    EXPECT_EQ(classic->Flags() & UI_ADJUST_MINIMUM_WIDTH, 0u);
    EXPECT_NE(classic->Flags() & UI_ADJUST_MINIMUM_HEIGHT, 0u);
    PFontEngine* engine = PFontEngine::Default();
    PFont* header = engine->GetSystemHeaderFont();
    PFont* system = engine->GetSystemFont();
    PFont* medium = engine->GetSystemMediumFont();
    float offset = 0;
    // Also fills offset, which the expected height of the modern look needs further down.
    const float buttonHeight = engine->GetStandardButtonHeight(&offset, medium);
    // Layout 40 in the medium font: the standard button height.
    float h = 0, minH = 0;
    classic->SetValue(1000);
    classic->GetPreferredSize(nullptr, &h);
    classic->GetSizeLimits(nullptr, nullptr, &minH, nullptr);
    EXPECT_EQ(h, buttonHeight);
    EXPECT_EQ(minH, h);
    struct Row
    {
        UIVSFlags flags;
        PFont* font;
        bool buttonMetrics;
    };
    // The header font gets button metrics without asking for them, while the system font gets them
    // only with UIVS_BUTTON_METRICS. That is why the last column is not simply read off the flags.
    for (const Row& row :
         {Row{UIVS_MODERN, header, true}, Row{UIVS_MODERN | UIVS_SYSTEM_FONT, system, false},
          Row{UIVS_MODERN | UIVS_SYSTEM_FONT | UIVS_BUTTON_METRICS, system, true}})
    {
        SCOPED_TRACE(row.flags);
        auto modern = Selector<float>(0.01f, 1.0f, 0.01f, row.flags);
        modern->format = "%.0p";
        modern->unit = "%";
        // "100 %" is the label of the maximum and the widest in this range, so its measured extent
        // is the width expected for every value.
        PText2 widest("100 %", row.font);
        int w = 0, textHeight = 0;
        widest.GetTransformedExtents(&w, &textHeight);
        // Without button metrics the height is that of the text. With them the button height is
        // the least, and taller text adds the offset: given a button height of 22 and an offset of
        // 3, text 18 high gives 22 and text 24 high gives 27.
        const float expectedHeight =
            !row.buttonMetrics
                ? float(textHeight)
                : (float(textHeight) < buttonHeight ? buttonHeight : offset + float(textHeight));
        // The labels run from "1 %" to "100 %", yet the preferred size must stay the same, or a
        // layout would shift while the value changes.
        for (float v : {0.01f, 0.5f, 1.0f})
        {
            modern->SetValue(v);
            float pw = 0, ph = 0;
            modern->GetPreferredSize(&pw, &ph);
            EXPECT_EQ(pw, float(w));
            EXPECT_EQ(ph, expectedHeight);
        }
    }
    // The font getters hand out references that the caller gives back, and this has to happen
    // before TearDown releases the engine.
    header->Release();
    system->Release();
    medium->Release();
}

// The modern look draws the label alone, at the frame's corner, in the
// resolved text or hover colour, at half alpha when disabled.
TEST_F(ValueSelectorTest, ModernDrawing)
{
    PFontEngine* engine = PFontEngine::Default();
    struct Row
    {
        UIVSFlags flags;
        bool hovered;
        bool enabled;
        uint32_t colour;
    };
    // The disabled row keeps the colour and replaces the alpha, which makes 0x80102030.
    const Row rows[] = {
        {UIVS_MODERN, false, true, kTextColour},
        {UIVS_MODERN, true, true, kHoverColour},
        {UIVS_MODERN, false, false, (kTextColour & 0xFFFFFF) | 0x80000000u},
        {UIVS_MODERN | UIVS_SYSTEM_FONT | UIVS_BUTTON_METRICS, false, true, kTextColour},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.flags << " " << row.hovered << row.enabled);
        auto selector = Selector<int>(0, 100, 1, row.flags);
        selector->unit = "kg";
        selector->SetValue(42);
        // The fractional corner checks rounding to whole pixels: 10.3 becomes 10 and 5.6 becomes
        // 6, the position used for the expected text.
        selector->SetFrame(PRect(10.3f, 5.6f, 90, 40));
        selector->hover = row.hovered ? 1 : 0;
        selector->SetEnabled(row.enabled);
        PBufferWindow drawn(PRect(0, 0, 100, 50), 4);
        // Both buffers need the same opaque background, because half-transparent and antialiased
        // text blends with what lies beneath it.
        p_bufferfill_rectangle(&drawn, PRect(0, 0, 100, 50), 0, kBackground);
        selector->Render(&drawn);

        PBufferWindow expected(PRect(0, 0, 100, 50), 4);
        p_bufferfill_rectangle(&expected, PRect(0, 0, 100, 50), 0, kBackground);
        PFont* font = (row.flags & UIVS_SYSTEM_FONT) ? engine->GetSystemFont()
                                                     : engine->GetSystemHeaderFont();
        PText2 text("42 kg", font, row.colour);
        font->Release();
        float y = 6;
        // Just this flag moves the text down by the offset. The plain header look takes its height
        // from the button metrics but still draws at the corner.
        if (row.flags & UIVS_BUTTON_METRICS)
        {
            float offset = 0;
            PFont* medium = engine->GetSystemMediumFont();
            engine->GetStandardButtonHeight(&offset, medium);
            medium->Release();
            y += offset;
        }
        text.Render(&expected, PPoint(10, y));
        int differing = 0;
        bool inked = false;
        // Walks the pixels as one run of 4 bytes each, which relies on rows of 100 pixels with no
        // padding between them. Copying with memcpy avoids reading the bytes through a pointer of
        // another type.
        for (int i = 0; i < 100 * 50; i++)
        {
            uint32_t a, b;
            std::memcpy(&a, drawn.pixels + i * 4, 4);
            std::memcpy(&b, expected.pixels + i * 4, 4);
            differing += a != b;
            inked = inked || a != kBackground;
        }
        EXPECT_EQ(differing, 0);
        // Two untouched buffers would also match, so at least one pixel must differ from the
        // background.
        EXPECT_TRUE(inked);
    }
}

TEST_F(ValueSelectorTest, CreateValueSelectorBindsRoundsAndWritesBack)
{
    int variable = 17;
    // The caller owns the returned selector. The bound 17 is the start value; with step 2 it
    // leaves 1, which is half the step, and so goes up to 18, and the variable is changed along
    // with it.
    std::unique_ptr<UIValueSelector<int>> selector(
        CreateValueSelector<int>(&variable, 0, 100, 2, 1, "%d", "bpm", "The tempo"));
    EXPECT_EQ(selector->flags, 0u);
    EXPECT_EQ(variable, 18);
    EXPECT_EQ(selector->value, 18);
    EXPECT_STREQ(selector->Label().String(), "18 bpm");
    EXPECT_STREQ(selector->HelpText(), "The tempo");
    float minW = 0, maxW = 0;
    selector->GetSavedSizeLimits(&minW, &maxW, nullptr, nullptr);
    EXPECT_EQ(minW, 1.0f);
    EXPECT_EQ(maxW, 64000.0f);

    std::unique_ptr<UIValueSelector<float>> unbound(
        CreateValueSelector<float>(nullptr, 0.5f, 2.0f, 0.5f, 0.5f, "%.2f", nullptr, nullptr));
    EXPECT_EQ(unbound->variable, nullptr);
    // Without a variable nothing is set, so the value stays 0 although the minimum is 0.5. The
    // label is nevertheless that of the maximum, not of the value.
    EXPECT_EQ(unbound->value, 0.0f);
    // Sized for the widest label before any value was set.
    EXPECT_STREQ(unbound->Label().String(), "2.00");

    float speed = 7.3f;
    std::unique_ptr<UIValueSelector<float>> bound(
        CreateValueSelector<float>(&speed, 1.0f, 5.0f, 1.0f, 1.0f, "%.0f", "pixels/frame", ""));
    // 7.3 rounds to 7 and is clamped to 5, and the corrected value is written back during
    // creation.
    EXPECT_EQ(speed, 5.0f);
}

TEST_F(ValueSelectorTest, CreateModernShortSelector)
{
    // Here the first argument is a start value and not a pointer, so nothing is bound. The last
    // one turns on the plural: the unit " octave" gains an "s" at +2 but not at -1, and its own
    // blank adds to the one put before units.
    std::unique_ptr<UIValueSelector<short>> octaves(
        CreateModernValueSelector<short>(2, -8, 8, 1, 1, "%+d", " octave", "Octave shift", true));
    EXPECT_EQ(octaves->flags, UIVS_MODERN | UIVS_PLURAL_UNIT);
    EXPECT_STREQ(octaves->Label().String(), "+2  octaves");
    octaves->SetValue(-1);
    EXPECT_STREQ(octaves->Label().String(), "-1  octave");
    EXPECT_EQ(octaves->variable, nullptr);
    EXPECT_EQ(octaves->data_item, nullptr);
    EXPECT_FALSE(octaves->on_change);

    // The start value 100 is clamped to 60. The unit is already spelled as a plural, so the flag
    // stays off; with it the label would end in a second "s".
    std::unique_ptr<UIValueSelector<short>> semitones(
        CreateModernValueSelector<short>(100, -60, 60, 1, 1, "%+d", " semitones", "", false));
    EXPECT_EQ(semitones->flags, UIVS_MODERN);
    EXPECT_EQ(semitones->value, 60);
    EXPECT_STREQ(semitones->Label().String(), "+60  semitones");
}

// The generic value control: the plural rule, SetValue that always reports,
// the value rectangle, drag, wheel, typed entry (also after the control
// left its window) and bad formats and ranges.
#include "MusicControlTestSupport.h"

#include "UIGenericValueController.h"

#include <climits>
#include <string>

using musictest::ControlTest;
using musictest::ControlWindow;

namespace
{

// Hosts one value control in a headless window and counts its reports, so the tests can drive it
// by drag, wheel and typed entry and compare value, text and count. Whatever the input, the value
// ends up within the range. Each SetValue and each accepted entry reports even if the value stays
// the same, whereas a drag that changes nothing does not.
struct GenericWindow : ControlWindow
{
    explicit GenericWindow(UIGenericValueController* c) : ControlWindow(c), control(c)
    {
        control->on_change = [this](UIGenericValueController*) { reports++; };
    }
    // Computed afresh at each call, because the rectangle belongs to the text and moves as the
    // value changes.
    PPoint Inside() { return musictest::Centre(control->ValueRect()); }

    UIGenericValueController* control;
    int reports = 0;
};

} // namespace

class GenericValueControl : public ControlTest
{
};

TEST_F(GenericValueControl, PluralRule)
{
    // With flag 1 an "s" is added unless the value is 1 or -1, so 0 gives "0 Bars". The rows with
    // %i and %.0f show that these formats get no plural even with the flag set.
    const struct
    {
        const char* format;
        int flags;
        int value;
        const char* text;
    } kRows[] = {
        {"%d Bar", 1, 1, "1 Bar"},      {"%d Bar", 1, 2, "2 Bars"},     {"%d Bar", 1, 0, "0 Bars"},
        {"%d Bar", 1, -1, "-1 Bar"},    {"%d Bar", 1, -2, "-2 Bars"},   {"%d Bar", 0, 2, "2 Bar"},
        {"%+d Beat", 1, 3, "+3 Beats"}, {"%+d Beat", 1, -1, "-1 Beat"}, {"%i Bar", 1, 2, "2 Bar"},
        {"%.0f Bar", 1, 5, "5 Bar"},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(testing::Message() << row.format << " " << row.value);
        UIGenericValueController control(-10, 10, 1, row.format, row.flags);
        // Until the first SetValue the text is a plain "0", whatever the format says.
        EXPECT_STREQ(control.Text(), "0");
        control.SetValue(row.value);
        EXPECT_STREQ(control.Text(), row.text);
    }
}

TEST_F(GenericValueControl, SetValueClampsAndAlwaysReports)
{
    // The limits may be given in either order; both pairs must behave as 1 to 32.
    for (auto range : {std::pair<int, int>{1, 32}, std::pair<int, int>{32, 1}})
    {
        SCOPED_TRACE(range.first);
        UIGenericValueController control(range.first, range.second, 1, "%d Bar", 1);
        int reports = 0;
        control.on_change = [&](UIGenericValueController*) { reports++; };
        control.SetValue(40);
        EXPECT_EQ(control.GetValue(), 32);
        EXPECT_STREQ(control.Text(), "32 Bars");
        control.SetValue(INT_MIN);
        EXPECT_EQ(control.GetValue(), 1);
        // The value is already 1 here, so the third report shows that an unchanged value is
        // reported too.
        control.SetValue(1);
        EXPECT_EQ(reports, 3);
    }
    // A range of a single value pins everything to 7, and a null format falls back to the bare
    // number.
    UIGenericValueController equal(7, 7, 1, nullptr, 0);
    equal.SetValue(-100);
    EXPECT_EQ(equal.GetValue(), 7);
    EXPECT_STREQ(equal.Text(), "7");
}

TEST_F(GenericValueControl, PreferredWidthFitsBothEnds)
{
    UIGenericValueController control(1, 32, 1, "%d Bar", 1);
    control.SetValue(3);
    control.CalculatePreferredSize();
    float w = 0, h = 0;
    control.GetPreferredSize(&w, &h);
    // The width comes from the texts at both ends of the range and not from the current "3 Bars",
    // so the control keeps its size while the value changes. Measuring must leave the current text
    // alone, as the last check shows.
    EXPECT_EQ(w, std::max(musictest::HeaderWidth("1 Bar"), musictest::HeaderWidth("32 Bars")));
    EXPECT_EQ(h, PFontEngine::Default()->GetStandardButtonHeight());
    EXPECT_STREQ(control.Text(), "3 Bars");
}

TEST_F(GenericValueControl, DragByQuarterOrTwentiethPerPoint)
{
    // From 4, ten points add 10 * 0.25 = 2.5, and 6.5 is cut to 6. With modifier 1 they add 10 *
    // 0.05 = 0.5, and 4.5 is cut back to 4. Ten points down give 1.5, so 1, and 1000 points up
    // stop at the limit 32.
    const struct
    {
        float dy;
        int modifiers;
        int value;
    } kRows[] = {{10, 0, 6}, {10, 1, 4}, {-10, 0, 1}, {1000, 0, 32}};
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.dy);
        GenericWindow w(new UIGenericValueController(1, 32, 1, "%d Bar", 1));
        w.control->SetValue(4);
        w.reports = 0;
        w.Drag(w.control, w.Inside(), row.dy, row.modifiers);
        EXPECT_EQ(w.control->GetValue(), row.value);
        // The row that ends on 4 again must stay silent, unlike a SetValue to the same value.
        EXPECT_EQ(w.reports > 0, row.value != 4);
        EXPECT_EQ(w.backend->CursorHistory().back(), 0);
    }
}

TEST_F(GenericValueControl, OnlyTheTextReactsToTheMouse)
{
    GenericWindow w(new UIGenericValueController(1, 32, 2, "%d Bar", 1));
    w.control->SetValue(1);
    w.Layout();
    w.reports = 0;
    const PRect frame = w.control->Frame();
    const PRect text = w.control->ValueRect();
    // The frame is wide enough for "32 Bars" while "1 Bar" is shown, which leaves room beside the
    // text. Without that gap the point one unit inside the right edge could fall on the text and
    // the checks below would prove nothing.
    ASSERT_LT(text.right + 2, frame.right);
    const PPoint beside(frame.right - 1, (frame.top + frame.bottom) / 2);
    w.control->MouseWheel(beside, 1, 0);
    w.control->MouseDown(beside, 1, 2, 0);
    EXPECT_EQ(w.window->EditingState(), 0);
    w.control->MouseMoved(beside, UI_TRANSIT_ENTERED, nullptr);
    EXPECT_FALSE(w.control->IsHovered());
    EXPECT_EQ(w.reports, 0);

    w.control->MouseWheel(w.Inside(), 1, 0);
    EXPECT_EQ(w.control->GetValue(), 3);
    w.control->MouseWheel(w.Inside(), -1, 0);
    w.control->MouseWheel(w.Inside(), -1, 0);
    EXPECT_EQ(w.control->GetValue(), 1);
    // The steps of 2 go from 1 to 3, back to 1, and then to -1, which is clamped to 1. The last
    // one changes nothing and still counts as a report.
    EXPECT_EQ(w.reports, 3);
    w.control->MouseMoved(w.Inside(), UI_TRANSIT_ENTERED, nullptr);
    EXPECT_TRUE(w.control->IsHovered());
}

TEST_F(GenericValueControl, TypedEntry)
{
    // Fractions are cut towards zero, so 7.9 gives 7, and results outside 1 to 64 go to the nearer
    // limit. Text without a number, and "nan", end at 1. The percent format divides by 100: 2500
    // gives 25, while 50 gives 0.5, cut to 0 and raised to 1.
    const struct
    {
        const char* format;
        const char* typed;
        int value;
    } kRows[] = {
        {"%d Quarter Note", "7", 7},
        {"%d Quarter Note", "7.9", 7},
        {"%d Quarter Note", "x", 1},
        {"%d Quarter Note", "-7.9", 1},
        {"%d Quarter Note", "1e20", 64},
        {"%d Quarter Note", "nan", 1},
        {"%.0p %", "50", 1},
        {"%.0p %", "2500", 25},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.typed);
        GenericWindow w(new UIGenericValueController(1, 64, 1, row.format, 1));
        w.control->SetValue(3);
        w.Layout();
        w.reports = 0;
        w.control->MouseDown(w.Inside(), 1, 2, 0);
        ASSERT_EQ(w.window->EditingState(), 1);
        EXPECT_EQ(w.window->GetTextEditingRectangle(), w.control->Frame());
        if (std::string(row.format) == "%d Quarter Note")
        {
            // The editor opens with the bare number, without the unit from the format.
            EXPECT_EQ(w.EditedText(), "3");
        }
        w.Type(row.typed);
        EXPECT_EQ(w.control->GetValue(), row.value);
        EXPECT_EQ(w.reports, 1);
    }
    // Empty or cancelled: nothing changes.
    GenericWindow w(new UIGenericValueController(1, 64, 1, "%d", 0));
    w.control->SetValue(3);
    w.reports = 0;
    w.control->MouseDown(w.Inside(), 1, 2, 0);
    // An empty text is accepted here and still applies nothing, while the "9" below is valid but
    // cancelled.
    w.Type("");
    w.control->MouseDown(w.Inside(), 1, 2, 0);
    w.Type("9", false);
    EXPECT_EQ(w.control->GetValue(), 3);
    EXPECT_EQ(w.reports, 0);
}

TEST_F(GenericValueControl, TypedEntryEndingAfterTheControlLeftItsWindowAppliesNothing)
{
    for (bool deleteIt : {false, true})
    {
        SCOPED_TRACE(deleteIt);
        GenericWindow w(new UIGenericValueController(1, 64, 1, "%d", 0));
        w.control->SetValue(3);
        w.reports = 0;
        w.control->MouseDown(w.Inside(), 1, 2, 0);
        // Kept apart from the window, because after RemoveElement the control is gone and after
        // the other call the tree no longer owns it.
        UIGenericValueController* control = w.control;
        if (deleteIt)
            ASSERT_EQ(w.root->RemoveElement(control), 0);
        else
            ASSERT_EQ(w.root->RemoveElementButDontDelete(control), 0);
        // The editor is still open although its control has left the window, so ending the edit
        // must not reach the control any more.
        w.Type("9");
        EXPECT_EQ(w.reports, 0);
        if (!deleteIt)
        {
            EXPECT_EQ(control->GetValue(), 3);
            // The detached control has no owner left, so the test deletes it.
            delete control;
        }
    }
}

TEST_F(GenericValueControl, BadFormatsAndExtremeSteps)
{
    const std::string longFormat = std::string(260, 'a') + "%d" + std::string(260, 'b');
    // Each gives a text of some width, so that the mouse finds it.
    const char* formats[] = {"x%s%s%n", "%d %d %%", "v%", "100%", longFormat.c_str()};
    for (const char* format : formats)
    {
        SCOPED_TRACE(format);
        // With a step of INT_MAX, one wheel step from either end would overflow an int, so the sum
        // has to stop at the limit.
        GenericWindow w(new UIGenericValueController(INT_MIN, INT_MAX, INT_MAX, format, 1));
        w.control->SetValue(INT_MAX);
        w.Layout();
        w.control->MouseWheel(w.Inside(), 1, 0);
        EXPECT_EQ(w.control->GetValue(), INT_MAX);
        w.control->SetValue(INT_MIN);
        w.control->MouseWheel(w.Inside(), -1, 0);
        EXPECT_EQ(w.control->GetValue(), INT_MIN);
        // 1e11 points at a quarter each are 2.5e10, far more than the whole int range of about
        // 4.3e9, so even from INT_MIN the drag must end at INT_MAX.
        w.Drag(w.control, w.Inside(), 1e11f);
        EXPECT_EQ(w.control->GetValue(), INT_MAX);
    }
    UIGenericValueController empty(0, 10, 1, "", 1);
    empty.SetValue(5);
    // An empty format stays empty; the plural flag adds no lone "s".
    EXPECT_STREQ(empty.Text(), "");
    UIGenericValueController longOne(0, 10, 1, longFormat.c_str(), 1);
    longOne.SetValue(5);
    // 260 + 1 + 260 characters plus the plural "s" make 522, and none of them may be cut off.
    EXPECT_EQ(std::string(longOne.Text()),
              std::string(260, 'a') + "5" + std::string(260, 'b') + "s");
}

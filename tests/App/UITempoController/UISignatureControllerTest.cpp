// The signature and length controls: texts, the halves under the mouse,
// drag steps and limits, the denominator wheel, the fixed denominator and
// unit, the unit choice of SetLength, help texts and bad input.
#include "MusicControlTestSupport.h"

#include "UIColorManager.h"
#include "UISignatureController.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

using musictest::Centre;
using musictest::ControlTest;
using musictest::ControlWindow;

namespace
{

// Two window fixtures, one for the signature control and one for the length control, give the
// tests points over either half, the shown text and a count of reports. A test sets a value
// silently, lays the window out again so that the halves match the new text, and then sends a
// wheel step or a drag. What counts afterwards is the stored value, the text and whether the owner
// was told, since a step that changes only the notation of a length is not reported.
struct SignatureWindow : ControlWindow
{
    explicit SignatureWindow(int mode = 0) : SignatureWindow(new UISignatureController(mode)) {}
    explicit SignatureWindow(UISignatureController* c) : ControlWindow(c), control(c)
    {
        control->on_change = [this](UISignatureController* s)
        {
            reports++;
            // Copied inside the callback, so a test can tell that the owner already saw the final
            // signature when it was notified.
            last = *s->GetSignature();
        };
    }
    PPoint Numerator() { return Centre(control->NumeratorRect()); }
    PPoint Denominator() { return Centre(control->DenominatorRect()); }
    std::string Shown()
    {
        // The denominator text brings its own slash once a value has been set, so 4/4 reads "4/4",
        // while a control that was never set reads "44".
        return std::string(control->NumeratorText()) + control->DenominatorText();
    }

    UISignatureController* control;
    int reports = 0;
    Signature last{0, 0};
};

// The counterpart for lengths, where 1024 is a whole note and a quarter is 256. It keeps no copy
// of the length; tests read it from the control.
struct LengthWindow : ControlWindow
{
    explicit LengthWindow(UILengthControllerFlag flags = kLengthNoFlags)
        : LengthWindow(new UILengthController(flags))
    {
    }
    explicit LengthWindow(UILengthController* c) : ControlWindow(c), control(c)
    {
        control->on_change = [this](UILengthController*) { reports++; };
    }
    PPoint Numerator() { return Centre(control->NumeratorRect()); }
    PPoint Denominator() { return Centre(control->DenominatorRect()); }
    std::string Shown()
    {
        return std::string(control->NumeratorText()) + control->DenominatorText();
    }
    void Set(int length, int unit = 0)
    {
        // Set without notifying, so that reports counts only what the mouse causes. The layout
        // after it moves the halves to fit the new text, and Numerator() and Denominator() depend
        // on that.
        control->SetLength(length, false, unit);
        Layout();
    }

    UILengthController* control;
    int reports = 0;
};

} // namespace

class SignatureControl : public ControlTest
{
};

TEST_F(SignatureControl, NeverSetShowsFourFourAndTheFirstWheelStepMakesItValid)
{
    SignatureWindow w;
    EXPECT_EQ(*w.control->GetSignature(), Signature(0, 0));
    EXPECT_EQ(w.Shown(), "44");
    float pw = 0, ph = 0;
    w.control->GetPreferredSize(&pw, &ph);
    // The width is that of the numerator plus twice that of the denominator, here 1 + 2 = 3
    // digits.
    EXPECT_EQ(pw, 3 * musictest::HeaderWidth("4"));
    // The step does not count on from 4 to 5: it is spent on turning the invalid 0/0 into the 4/4
    // that was already shown.
    w.control->MouseWheel(w.Numerator(), 1, 0);
    EXPECT_EQ(*w.control->GetSignature(), Signature(4, 4));
    EXPECT_EQ(w.Shown(), "4/4");
    EXPECT_EQ(w.reports, 1);
}

TEST_F(SignatureControl, SetSignatureTextsAndNotify)
{
    UISignatureController control(0);
    int reports = 0;
    control.on_change = [&](UISignatureController*) { reports++; };
    Signature s(7, 8);
    control.SetSignature(&s, false);
    EXPECT_EQ(std::string(control.NumeratorText()) + control.DenominatorText(), "7/8");
    EXPECT_EQ(reports, 0);
    // A signature that cannot be shown is stored and reported as it is, with dashes in place of
    // the numbers.
    control.SetSignature(Signature(0, 255), true);
    EXPECT_EQ(std::string(control.NumeratorText()) + control.DenominatorText(), "-/-");
    EXPECT_EQ(reports, 1);
    // A null pointer is ignored altogether: the old value stays and there is no report in spite of
    // the notify argument.
    control.SetSignature(nullptr, true);
    EXPECT_EQ(*control.GetSignature(), Signature(0, 255));
    EXPECT_EQ(reports, 1);
}

TEST_F(SignatureControl, DragsStepAndClamp)
{
    // The numerator moves 0.15 per point, or 0.05 with modifier 1: 100 points from 4 give 19, held
    // at 16, or 9. The denominator moves one power of two per ten points, so 20 points take 4 to
    // 16. Downwards both stop at 1.
    const struct
    {
        const char* what;
        Signature start;
        bool numerator;
        float dy;
        int modifiers;
        Signature result;
    } kRows[] = {
        {"numerator up 100", {4, 4}, true, 100, 0, {16, 4}},
        {"numerator Shift up 100", {4, 4}, true, 100, 1, {9, 4}},
        {"numerator down 100", {4, 4}, true, -100, 0, {1, 4}},
        {"denominator up 20", {3, 4}, false, 20, 0, {3, 16}},
        {"denominator up 10", {3, 4}, false, 10, 0, {3, 8}},
        {"denominator down 100", {3, 4}, false, -100, 0, {3, 1}},
        // A signature that is not valid starts from 4/4: no zero reaches
        // the owner.
        {"invalid numerator up 10", {0, 0}, true, 10, 0, {5, 4}},
        {"invalid denominator up 10", {0, 0}, false, 10, 0, {4, 8}},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.what);
        SignatureWindow w;
        w.control->SetSignature(row.start, false);
        w.Layout();
        w.Drag(w.control, row.numerator ? w.Numerator() : w.Denominator(), row.dy, row.modifiers);
        EXPECT_EQ(*w.control->GetSignature(), row.result);
        // A drag consists of two moves and each may change the value, so the exact count is left
        // open and the last report is compared instead.
        EXPECT_GE(w.reports, 1);
        EXPECT_EQ(w.last, row.result);
    }
}

TEST_F(SignatureControl, DenominatorWheelHalvesAndDoublesWithinOneToSixteen)
{
    // Steps that would leave 1 to 16 change nothing and report nothing. A delta of 0 counts as a
    // step up, so 3/4 becomes 4/4. In 9/3 the denominator is not a power of two, so the step gives
    // 4/4 and not 9/6.
    const struct
    {
        Signature start;
        bool numerator;
        float delta;
        Signature result;
        bool reported;
    } kRows[] = {
        {{7, 8}, false, -1, {7, 4}, true},  {{7, 1}, false, -1, {7, 1}, false},
        {{7, 8}, false, 1, {7, 16}, true},  {{7, 16}, false, 1, {7, 16}, false},
        {{16, 4}, true, 1, {16, 4}, false}, {{1, 4}, true, -1, {1, 4}, false},
        {{3, 4}, true, 0, {4, 4}, true},    {{9, 3}, false, 1, {4, 4}, true},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(testing::Message() << int(row.start.numerator) << "/"
                                        << int(row.start.denominator) << " " << row.delta);
        SignatureWindow w;
        w.control->SetSignature(row.start, false);
        w.Layout();
        w.control->MouseWheel(row.numerator ? w.Numerator() : w.Denominator(), row.delta, 0);
        EXPECT_EQ(*w.control->GetSignature(), row.result);
        EXPECT_EQ(w.reports, row.reported ? 1 : 0);
    }
}

TEST_F(SignatureControl, FixedDenominatorChangesOnlyTheNumerator)
{
    SignatureWindow w(kSignatureFixedDenominator);
    w.control->SetSignature(Signature(3, 8), false);
    w.Layout();
    w.control->MouseWheel(w.Denominator(), 1, 0);
    EXPECT_EQ(*w.control->GetSignature(), Signature(4, 8));
    w.Drag(w.control, w.Denominator(), 20);
    EXPECT_EQ(*w.control->GetSignature(), Signature(7, 8));
    // One report is from the wheel and two from the drag: its first move of 10 points adds 1.5 and
    // gives 5, the second makes it 3 and gives 7. The release at the same place adds none.
    EXPECT_EQ(w.reports, 3);

    w.control->MouseMoved(w.Denominator(), UI_TRANSIT_ENTERED, nullptr);
    // The flags still name the half that is really under the mouse, even though the denominator
    // half now changes the numerator.
    EXPECT_TRUE(w.control->IsDenominatorHovered());
    EXPECT_FALSE(w.control->IsNumeratorHovered());
    w.control->MouseMoved(w.Denominator(), UI_TRANSIT_EXITED, nullptr);
    EXPECT_FALSE(w.control->IsDenominatorHovered());
}

TEST_F(SignatureControl, DisabledIgnoresTheMouse)
{
    SignatureWindow w;
    w.control->SetSignature(Signature(3, 4), false);
    w.Layout();
    // Disabled after the value is set and laid out, so the points below do hit the numerator and
    // the silence is due to the disabled state.
    w.control->SetEnabled(false);
    w.control->MouseWheel(w.Numerator(), 1, 0);
    w.control->MouseDown(w.Numerator(), 1, 1, 0);
    w.control->MouseMoved(w.Numerator(), UI_TRANSIT_ENTERED, nullptr);
    EXPECT_EQ(*w.control->GetSignature(), Signature(3, 4));
    EXPECT_FALSE(w.control->IsNumeratorHovered());
    EXPECT_EQ(w.reports, 0);
}

TEST_F(SignatureControl, HelpTexts)
{
    UISignatureController control(0);
    control.SetSignature(Signature(6, 8), false);
    // The text is put together at this call from the current state, so it has to be called again
    // after each change before HelpText is read.
    control.HelpWillShow(PPoint(0, 0));
    EXPECT_STREQ(control.HelpText(),
                 "[b]Signature[/b] is 6/8\n\nUse the mouse wheel or drag for setting the "
                 "signature.");
    control.SetHostMode(true);
    control.HelpWillShow(PPoint(0, 0));
    EXPECT_STREQ(control.HelpText(), "[b]Signature[/b] is 6/8 (using host signature).\n\nClick "
                                     "on  '['morh']'  to override the host signature.");
}

class LengthControl : public ControlTest
{
};

TEST_F(LengthControl, SetLengthChoosesTheUnit)
{
    // Without a given unit the coarsest fitting one from quarters on is chosen: 768 is 3 * 256 and
    // gives 3/4, 96 is 3 * 32 and gives 3/32. If even 32nds do not fit, the count is rounded up:
    // 100 / 32 = 3.125 gives 4/32. Fixed quarters round up in the same way, so 100 gives 1/4.
    const struct
    {
        int flags;
        int length;
        int unit;
        const char* shown;
    } kRows[] = {
        {0, 768, 0, "3/4"},
        {0, 96, 0, "3/32"},
        {0, 2048, 0, "8/4"},
        {0, 100, 0, "4/32"},
        {0, 0, 0, "0/4"},
        {0, 1024, 0, "4/4"},
        {0, 512, 0, "2/4"},
        {0, 768, 8, "6/8"},
        {0, 96, 8, "3/32"},         // an explicit unit never coarser than the grid
        {0, 768, 2000, "768/1024"}, // a unit above 1024 is clamped
        {0, 768, -5, "3/4"},
        {0, 3, 0, "1/32"}, // odd lengths beyond the largest unit round up
        {kLengthFixedQuarters, 1024, 0, "4/4"},
        {kLengthFixedQuarters, 100, 0, "1/4"},
        {kLengthFixedQuarters, 96, 32, "1/4"},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(testing::Message() << row.length << " unit " << row.unit);
        UILengthController control(static_cast<UILengthControllerFlag>(row.flags));
        int reports = 0;
        control.on_change = [&](UILengthController*) { reports++; };
        control.SetLength(row.length, false, row.unit);
        EXPECT_EQ(std::string(control.NumeratorText()) + control.DenominatorText(), row.shown);
        // Rounding concerns the text alone: 100 is shown as 4/32, which would be 128, yet the
        // stored length remains 100.
        EXPECT_EQ(*control.GetLength(), row.length);
        EXPECT_EQ(reports, 0);
        int length = row.length;
        // The same length again, this time through the pointer overload, reports once because
        // notify is set, although nothing has changed.
        control.SetLength(&length, true, row.unit);
        EXPECT_EQ(reports, 1);
    }
    UILengthController fresh(kLengthNoFlags);
    // Before any length is set the texts are the placeholders "999" and "4", without a slash,
    // while the length itself reads 0.
    EXPECT_EQ(std::string(fresh.NumeratorText()) + fresh.DenominatorText(), "9994");
    fresh.SetLength(nullptr, true, 0);
    EXPECT_EQ(*fresh.GetLength(), 0);
}

TEST_F(LengthControl, LargestUnitSteersTheChoice)
{
    const struct
    {
        // The largest unit limits how fine the notation gets: with 8, a length of 96 is less than
        // one eighth and rounds up to 1/8. With 2, 1024 is shown in halves but 256 still as 1/4.
        // 5000 acts like 1024, so 3 becomes 3/1024.
        int largest;
        int length;
        const char* shown;
    } kRows[] = {
        {8, 96, "1/8"},  {8, 512, "2/4"},  {16, 1024, "4/4"}, {2, 1024, "2/2"},    {2, 256, "1/4"},
        {4, 128, "1/4"}, {0, 2048, "2/1"}, {-3, 128, "1/4"},  {5000, 3, "3/1024"},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(testing::Message() << row.largest << " " << row.length);
        UILengthController control(kLengthNoFlags);
        control.SetMinMaxDenominator(row.largest, 1);
        // Until a length is set the denominator shows the given number as it is, so even 0, -3 and
        // 5000 appear without being clamped.
        EXPECT_EQ(std::string(control.DenominatorText()), std::to_string(row.largest));
        control.SetLength(row.length, false, 0);
        EXPECT_EQ(std::string(control.NumeratorText()) + control.DenominatorText(), row.shown);
    }
}

TEST_F(LengthControl, DenominatorWheelKeepsOrRoundsUpTheLength)
{
    LengthWindow w;
    w.Set(768, 8);
    ASSERT_EQ(w.Shown(), "6/8");
    w.control->MouseWheel(w.Denominator(), -1, 0);
    EXPECT_EQ(w.Shown(), "3/4");
    EXPECT_EQ(*w.control->GetLength(), 768);
    // 6/8 and 3/4 are both 768, so this step changes just the notation and the owner hears
    // nothing.
    EXPECT_EQ(w.reports, 0);
    w.Layout();
    w.control->MouseWheel(w.Denominator(), -1, 0);
    EXPECT_EQ(w.Shown(), "2/2");
    // 768 is one and a half halves. The count is rounded up to 2, which lengthens the value to
    // 1024, and this time it is reported.
    EXPECT_EQ(*w.control->GetLength(), 1024);
    EXPECT_EQ(w.reports, 1);
    w.Layout();
    // Up: halves of 1024 are sixteenths, within the default unit limits.
    w.control->MouseWheel(w.Denominator(), 1, 0);
    EXPECT_EQ(w.Shown(), "4/4");

    // The unit limits bound the wheel.
    w.control->SetMinMaxDenominator(4, 4);
    // With both limits at 4, quarters are the one unit left, so a step up cannot reach eighths.
    w.Set(768);
    w.control->MouseWheel(w.Denominator(), 1, 0);
    EXPECT_EQ(w.Shown(), "3/4");
}

TEST_F(LengthControl, NumeratorWheelAndDragStayWithinTheLengthLimits)
{
    LengthWindow w;
    w.control->SetMinMax(1024, 256); // either order
    w.Set(768);
    w.control->MouseWheel(w.Numerator(), 1, 0);
    EXPECT_EQ(*w.control->GetLength(), 1024);
    w.control->MouseWheel(w.Numerator(), 1, 0);
    EXPECT_EQ(*w.control->GetLength(), 1024);
    // The first step goes from 768 to 1024. The second is stopped by the limit and adds no report,
    // unlike a clamped wheel step on the generic control.
    EXPECT_EQ(w.reports, 1);

    w.Set(512);
    // 0.15 per point: 40 points would reach count 8, the limit stops it at 4.
    w.SlowDrag(w.control, w.Numerator(), 40);
    EXPECT_EQ(w.Shown(), "4/4");
    EXPECT_EQ(*w.control->GetLength(), 1024);
    // One report from the wheel before and two from the drag, for 3/4 and 4/4. With moves of one
    // point the count passes through 3, and the moves beyond the limit stay silent.
    EXPECT_EQ(w.reports, 3);

    w.Set(256);
    w.Drag(w.control, w.Numerator(), -100);
    // 100 points down would take 15 from a count of 1; the lower limit of 256 keeps it at one
    // quarter.
    EXPECT_EQ(*w.control->GetLength(), 256);
}

TEST_F(LengthControl, DenominatorDragRoundsTheLengthUpToTheNewUnit)
{
    LengthWindow w;
    w.Set(384); // 3/8
    ASSERT_EQ(w.Shown(), "3/8");
    w.Drag(w.control, w.Denominator(), -10); // index 3 - 1 = quarters
    EXPECT_EQ(w.Shown(), "2/4");
    // 384 is one and a half quarters, so the count is rounded up to 2 and the length becomes 512.
    EXPECT_EQ(*w.control->GetLength(), 512);
    EXPECT_EQ(w.reports, 1);
    // Beyond the largest unit (32) nothing changes.
    w.Set(384);
    // The two moves ask for index 3 + 5 = 8 and then 13, both past index 5 for 32nds. Such a
    // request is dropped and not clamped to 32, unlike the signature control, which stops at its
    // last denominator.
    w.Drag(w.control, w.Denominator(), 100);
    EXPECT_EQ(w.Shown(), "3/8");
}

TEST_F(LengthControl, FixedQuartersDragTheCountOverEitherHalf)
{
    LengthWindow w(kLengthFixedQuarters);
    w.Set(768);
    w.control->MouseWheel(w.Denominator(), 1, 0);
    EXPECT_EQ(w.Shown(), "4/4");
    w.Drag(w.control, w.Denominator(), 10);
    EXPECT_EQ(w.Shown(), "5/4");
    // The wheel gives one report. The first 5 points of the drag add 0.75, which is not yet a
    // whole step, and at 10 points the 1.5 gives the second report.
    EXPECT_EQ(w.reports, 2);
}

TEST_F(LengthControl, ReservedWidths)
{
    UILengthController plain(kLengthNoFlags);
    UILengthController reserved(kLengthReserveWidths);
    plain.SetLength(256, false, 0);
    reserved.SetLength(256, false, 0);
    plain.CalculatePreferredSize();
    reserved.CalculatePreferredSize();
    float pw = 0, rw = 0, h = 0;
    plain.GetPreferredSize(&pw, &h);
    reserved.GetPreferredSize(&rw, &h);
    EXPECT_EQ(pw, musictest::HeaderWidth("1") + 2 * musictest::HeaderWidth("/4"));
    // The reserved width is that of three digits however short the count is, so the control does
    // not change size with the number.
    EXPECT_EQ(rw, musictest::HeaderWidth("999") + musictest::HeaderWidth("/4"));
}

TEST_F(LengthControl, HelpTexts)
{
    UILengthController control(kLengthNoFlags);
    control.SetLength(768, false, 0);
    control.HelpWillShow(PPoint(0, 0));
    EXPECT_STREQ(control.HelpText(),
                 "[b]Length[/b] is 3/4\n\nUse the mouse wheel or drag for setting the length.");
    // The heading keeps the first letter and lowers the rest, while the sentence lowers the first
    // letter as well. The %s and %n must come out literally, so the label may not be used as a
    // format string.
    control.label = "NOTE Length %s%n";
    control.HelpWillShow(PPoint(0, 0));
    EXPECT_STREQ(control.HelpText(), "[b]Note length %s%n[/b] is 3/4\n\nUse the mouse wheel or "
                                     "drag for setting the note length %s%n.");
    control.label = "1st bar";
    control.HelpWillShow(PPoint(0, 0));
    EXPECT_STREQ(control.HelpText(), "[b]1st bar[/b] is 3/4\n\nUse the mouse wheel or drag for "
                                     "setting the 1st bar.");
}

TEST_F(LengthControl, ExtremeLengthsNeverOverflow)
{
    LengthWindow w;
    // Limits as wide as int itself keep a narrower clamp from hiding an overflow in the steps.
    w.control->SetMinMax(INT_MIN, INT_MAX);
    for (int length : {INT_MAX, INT_MIN, INT_MAX - 1, -768})
    {
        SCOPED_TRACE(length);
        // No results are compared; the steps just have to run through. INT_MAX, for example, is
        // not a multiple of 32, and rounding it up to the next one gives 2^31, one more than an
        // int can hold.
        w.Set(length);
        w.control->MouseWheel(w.Numerator(), 1, 0);
        w.control->MouseWheel(w.Denominator(), -1, 0);
        w.control->MouseWheel(w.Denominator(), 1, 0);
        w.Drag(w.control, w.Numerator(), 1e6f);
    }
}

namespace
{

// Which of two colours most of the well covered pixels were drawn in (a
// glyph's edges may reach into the neighbouring rectangle).
uint32_t Closer(const std::set<uint32_t>& pixels, uint32_t first, uint32_t second)
{
    // The pixels come as a set, so each distinct colour has one vote however large its area. Those
    // below half alpha are skipped, since little of the colour is left in them. Ties and an empty
    // set go to first.
    int votes[2] = {0, 0};
    for (uint32_t p : pixels)
        if ((p >> 24) >= 0x80)
            votes[musictest::Distance(p, first) <= musictest::Distance(p, second) ? 0 : 1]++;
    return votes[0] >= votes[1] ? first : second;
}

} // namespace

// The highlight follows the half under the mouse; with a fixed denominator
// both halves light up together.
TEST_F(SignatureControl, HoverColours)
{
    UIColorManager* manager = UIColorManager::Default();
    const uint32_t text = manager->GetRGBColor(0xB20000);
    const uint32_t active = manager->GetRGBColor(0xF10000);
    // If the two colours were the same, Closer could not tell the halves apart and the rows below
    // would mean nothing.
    ASSERT_NE(text, active);
    const struct
    {
        int mode;
        bool overNumerator;
        uint32_t numerator;
        uint32_t denominator;
    } kRows[] = {
        {0, true, active, text},
        {0, false, text, active},
        {kSignatureFixedDenominator, false, active, active},
        {kSignatureFixedDenominator, true, active, active},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(testing::Message() << row.mode << " " << row.overNumerator);
        SignatureWindow w(row.mode);
        w.control->SetSignature(Signature(4, 4), false);
        w.Layout();
        // The hover has to come after the layout, which places the halves, and before ColoursIn,
        // which renders the window and reads the pixels back.
        w.control->MouseMoved(row.overNumerator ? w.Numerator() : w.Denominator(),
                              UI_TRANSIT_ENTERED, nullptr);
        const std::set<uint32_t> numerator = musictest::ColoursIn(w, w.control->NumeratorRect());
        const std::set<uint32_t> denominator =
            musictest::ColoursIn(w, w.control->DenominatorRect());
        // The text colour is passed first, so an undecided vote counts as not highlighted and
        // cannot pass for a highlight.
        EXPECT_EQ(Closer(numerator, text, active), row.numerator);
        EXPECT_EQ(Closer(denominator, text, active), row.denominator);
    }
}

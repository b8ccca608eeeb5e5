// The value selector's gestures on a running headless window with a scripted
// pointer and the window's virtual clock: vertical drag, arrows with their
// auto-repeat timing, the right-button sweep, typed entry (also ending after
// the selector left its window), the pop-up of values, both wheels, trackpad
// thinning and hover.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Widgets/MenuFieldTestSupport.h"

#include "DataItem.h"
#include "PFontEngine.h"
#include "UIKitTextEditor.h"
#include "UIPopUp.h"
#include "UIValueSelector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using mseltest::WidgetWindow;

// The gestures run to their end inside the mouse handler, so each test first scripts the pointer
// and then calls the handler. Time is the window's virtual clock, which lets delays be checked
// exactly.
class ValueSelectorMouseTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

// What the callbacks saw, in order: "change <value>" and "end <value>".
template <typename T> struct Log
{
    // Installs both callbacks and replaces those set before, so a second Log on the same selector
    // takes over from the first. The callbacks hold this, so the Log must not be moved and must
    // exist for as long as the selector can report.
    explicit Log(UIValueSelector<T>* selector)
    {
        selector->on_change = [this](UIValueSelector<T>* s)
        { events.push_back("change " + std::to_string(s->value)); };
        selector->on_edit_end = [this](UIValueSelector<T>* s)
        { events.push_back("end " + std::to_string(s->value)); };
    }
    // Searching backwards from position 0 matches at the very start, so this is a prefix test.
    // Asking for "change" counts "change 15" as well as a bare "change".
    int Count(const char* kind) const
    {
        int n = 0;
        for (const std::string& e : events)
            n += e.rfind(kind, 0) == 0;
        return n;
    }
    std::vector<std::string> events;
};

// Range, step and format are set before SetValue, so the start value is applied with the final
// limits in place. The tests hand the result to a window, and they bypass SetValue when reading by
// looking at the value field.
template <typename T>
UIValueSelector<T>* Make(UIVSFlags flags, T minimum, T maximum, T step, T increment, T value,
                         const char* format = "%d")
{
    auto* selector = new UIValueSelector<T>(flags);
    selector->minimum = minimum;
    selector->maximum = maximum;
    selector->step = step;
    selector->increment = increment;
    selector->format = format;
    selector->SetValue(value);
    return selector;
}

// Holds the left button at press and moves it through the points, 10 ms
// apart, releasing at the last one.
void ScriptLeftDrag(WidgetWindow& w, PPoint press, const std::vector<PPoint>& moves)
{
    // Times are in microseconds, so 10000 is 10 ms. Two moves give events at 10 and 20 ms and the
    // release at 30 ms after the current clock. An empty list releases at the press point.
    const int64_t start = w.window->PlatformTime();
    std::vector<UIPointerEvent> script;
    int64_t t = start;
    for (const PPoint& p : moves)
        script.push_back({t += 10000, p, 1, UIWindowBase::kTrackingLeftDrag});
    script.push_back(
        {t + 10000, moves.empty() ? press : moves.back(), 0, UIWindowBase::kTrackingLeftUp});
    // The button must already count as held when the handler starts tracking, so the pointer state
    // is set along with the script and before the caller's MouseDown.
    w.backend->SetMouse(press, press, 1);
    w.backend->ScriptPointer(script);
}

} // namespace

TEST_F(ValueSelectorMouseTest, ModernVerticalDrag)
{
    struct Row
    {
        bool integer;
        const char* format;
        float start;
        float dy; // negative: up
        int modifiers;
        float expected;
    };
    // One unit takes 4 points, or 20 with modifier 1, and parts of a unit round down. Forty points
    // up from 50 percent give 60, or 52 with the modifier. Nine up give 9 / 4 = 2 units, but a
    // single point down already takes a whole one, so 10 becomes 9. With the modifier 19 points up
    // give nothing and 20 give one.
    const Row rows[] = {
        {false, "%.0p", 0.5f, -40, 0, 0.6f},
        {false, "%.0p", 0.5f, -40, 1, 0.52f},
        {false, "%.0p", 0.5f, 3, 0, 0.49f},
        {true, "%d", 10, -9, 0, 12},
        {true, "%d", 10, 1, 0, 9},
        {true, "%d", 10, -19, 1, 10},
        {true, "%d", 10, -20, 1, 11},
        // A percentage on an integer: one per 4 points of the shown number.
        {true, "%.0p", 1, -400, 0, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message()
                     << row.format << " dy " << row.dy << " mods " << row.modifiers);
        std::vector<std::string> events;
        auto record = [&](const char* what, float value)
        { events.push_back(std::string(what) + " " + std::to_string(value)); };
        // The common base pointer lets both value types share the gesture below. The value pointer
        // is set for floats alone, and its being null later selects the cast to the integer type.
        UIButton* selector = nullptr;
        float* value = nullptr;
        if (row.integer)
        {
            auto* ints = Make<int>(UIVS_MODERN, -100, 100, 1, 1, int(row.start), row.format);
            ints->on_change = [&](UIValueSelector<int>* s) { record("change", float(s->value)); };
            ints->on_edit_end = [&](UIValueSelector<int>* s) { record("end", float(s->value)); };
            selector = ints;
        }
        else
        {
            auto* floats = Make<float>(UIVS_MODERN, 0, 100, 0.01f, 0.01f, row.start, row.format);
            floats->on_change = [&](UIValueSelector<float>* s) { record("change", s->value); };
            floats->on_edit_end = [&](UIValueSelector<float>* s) { record("end", s->value); };
            selector = floats;
            value = &floats->value;
        }
        WidgetWindow w(selector, PRect(10, 10, 110, 40), true);
        const PPoint press(20, 20);
        // Two positions, half way and the full distance, so that a gesture makes exactly two
        // change reports. The expected value depends on the last position, not on the sum of
        // rounded parts.
        ScriptLeftDrag(w, press, {PPoint(20, 20 + row.dy / 2), PPoint(20, 20 + row.dy)});
        selector->MouseDown(press, 1, 1, row.modifiers);
        const float result =
            value != nullptr ? *value : float(static_cast<UIValueSelector<int>*>(selector)->value);
        EXPECT_NEAR(result, row.expected, 1e-5);
        // A report per position, whether or not the value changed, then the end.
        ASSERT_EQ(events.size(), 3u);
        EXPECT_EQ(events[0].rfind("change", 0), 0u);
        EXPECT_EQ(events[1].rfind("change", 0), 0u);
        EXPECT_EQ(events[2].rfind("end", 0), 0u);
        // The drag sets one cursor while it runs and puts cursor 0 back when it ends, with no
        // repeats for the positions in between.
        EXPECT_EQ(w.backend->CursorHistory(), (std::vector<int32_t>{2, 0}));
    }

    // The integer instances count whole units; short stays in 16 bits.
    auto* shorts = Make<short>(UIVS_MODERN, -32768, 32767, 1, 1, 32766);
    WidgetWindow w(shorts, PRect(10, 10, 110, 40), true);
    // The first move is 8 points up, or 2 units, which would already give 32768. The second is 420
    // points, or 105 units. Both must stop at the maximum instead of wrapping to a negative short.
    ScriptLeftDrag(w, PPoint(20, 20), {PPoint(20, 12), PPoint(20, -400)});
    shorts->MouseDown(PPoint(20, 20), 1, 1, 0);
    EXPECT_EQ(shorts->value, 32767);
}

TEST_F(ValueSelectorMouseTest, ModernPressesDoNothingWithReversedRange)
{
    auto* selector = Make<int>(UIVS_MODERN, 5, 1, 1, 1, 3);
    // The start value is read back and not assumed to be 3, because SetValue has already run
    // against the reversed limits.
    const int before = selector->value;
    WidgetWindow w(selector, PRect(10, 10, 110, 40), true);
    Log<int> log(selector);
    ScriptLeftDrag(w, PPoint(20, 20), {PPoint(20, 0)});
    selector->MouseDown(PPoint(20, 20), 1, 1, 0);
    // A double click would normally open the typed entry. With the minimum above the maximum it
    // must not, which the check for a missing editor below confirms.
    selector->MouseDown(PPoint(20, 20), 2, 1, 0);
    selector->MouseWheel(PPoint(20, 20), 1.0f, 0);
    // The time of the last trackpad event is shared by all selectors of this value type and
    // survives from test to test. Clearing it makes sure the event is refused because of the range
    // and not because it came too soon.
    UIValueSelector<int>::last_wheel_timestamp.store(0);
    selector->Trackpad(PPoint(20, 20), 0.0f, 1.0f, 0);
    EXPECT_EQ(selector->value, before);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(w.window->KitTextEditor(), nullptr);
    EXPECT_TRUE(w.backend->CursorHistory().empty());
}

// Steps at once, then after 200, 190, ..., 60 ms, then every 50 ms.
TEST_F(ValueSelectorMouseTest, ClassicArrowRepeatTiming)
{
    // Works out the step times separately from the selector: 0, 200, 390, 570 and so on up to 1950
    // ms, then every 50 ms. The list runs to 5000, well past the latest release tried.
    std::vector<int> stepTimes = {0};
    for (int delay = 200; delay >= 60; delay -= 10)
        stepTimes.push_back(stepTimes.back() + delay);
    while (stepTimes.back() < 5000)
        stepTimes.push_back(stepTimes.back() + 50);
    for (UIVSFlags flags : {0u, unsigned(UIVS_NOTIFY_WHILE_TRACKING)})
    {
        // The releases lie just before and after a step. 195 ms gives one step, 205 gives two, 395
        // gives three and 1305 gives eight. 2500 falls exactly on a step time, which does not
        // count, so 26 remain.
        for (int release : {5, 195, 205, 395, 1305, 2500})
        {
            SCOPED_TRACE(testing::Message() << "flags " << flags << " release " << release);
            int expected = 0;
            for (int t : stepTimes)
                expected += t < release;
            // The maximum is far above any step count reached here, so the value equals the number
            // of steps and is not cut off by the range.
            auto* selector = Make<int>(flags, 0, 100000, 1, 1, 0);
            WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
            Log<int> log(selector);
            std::vector<int> highlights;
            // Replaces the change callback that Log installed, to note the arrow as well. Log's
            // end callback stays, so both kinds of event still arrive in one list in their true
            // order.
            selector->on_change = [&](UIValueSelector<int>* s)
            {
                highlights.push_back(s->ArrowHighlight());
                log.events.push_back("change");
            };
            float bx, by, bw, bh;
            selector->GetBoxXYWH(&bx, &by, &bw, &bh);
            // The arrows sit at the right edge of the box. Two points in from its right and top
            // edge hits the upper one, and the 10 turns box coordinates into window coordinates,
            // since the frame starts there.
            const PPoint up(10 + bx + bw - 2, 10 + by + 2);
            w.backend->SetMouse(up, up, 1);
            // The script holds nothing but the release, given as a button state without movement.
            // The steps in between must therefore come from the selector's own timing.
            w.backend->ScriptPointer(
                {{w.window->PlatformTime() + release * 1000LL, up, 0, UIPointerEvent::kStateOnly}});
            selector->MouseDown(up, 1, 1, 0);
            EXPECT_EQ(selector->value, expected);
            // The highlight must be gone when the handler returns, or the arrow would go on
            // looking pressed.
            EXPECT_EQ(selector->ArrowHighlight(), 0);
            if (flags & UIVS_NOTIFY_WHILE_TRACKING)
            {
                // Every step, with the arrow shown; once more at the release.
                EXPECT_EQ(log.Count("change"), expected + 1);
                EXPECT_EQ(highlights.front(), 1);
            }
            else
            {
                // Without the flag the steps stay silent, and a single report with the final value
                // follows the release.
                EXPECT_EQ(log.Count("change"), 1);
            }
            EXPECT_EQ(log.Count("end"), 1);
            EXPECT_EQ(log.events.back(), "end " + std::to_string(expected));
        }
    }
}

TEST_F(ValueSelectorMouseTest, ClassicArrowsRoundToTheIncrementFirst)
{
    struct Row
    {
        int start;
        bool down;
        int expected;
    };
    // The value is first moved onto a multiple of 5 and then stepped. 6 goes to 5, so up gives 10
    // and down gives 0. 7 goes to 10, so up gives 15 and down gives 5. Down from 0 stays at the
    // minimum.
    for (const Row& row :
         {Row{6, false, 10}, Row{6, true, 0}, Row{7, false, 15}, Row{7, true, 5}, Row{0, true, 0}})
    {
        SCOPED_TRACE(testing::Message() << row.start << (row.down ? " down" : " up"));
        auto* selector = Make<int>(0, 0, 1000, 1, 5, row.start);
        WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
        Log<int> log(selector);
        float bx, by, bw, bh;
        selector->GetBoxXYWH(&bx, &by, &bw, &bh);
        // The lower arrow is hit two points above the bottom edge of the box, the upper one two
        // points below its top edge.
        const PPoint at(10 + bx + bw - 2, row.down ? 10 + by + bh - 2 : 10 + by + 2);
        w.backend->SetMouse(at, at, 1);
        // The release comes after 5 ms, long before the first repeat at 200 ms, so exactly one
        // step is made.
        w.backend->ScriptPointer(
            {{w.window->PlatformTime() + 5000, at, 0, UIPointerEvent::kStateOnly}});
        selector->MouseDown(at, 1, 1, 0);
        EXPECT_EQ(selector->value, row.expected);
        // Reports only when the gesture changed the value.
        EXPECT_EQ(log.events.size(), row.start == row.expected ? 0u : 2u);
    }
}

TEST_F(ValueSelectorMouseTest, ClassicRightButtonSweep)
{
    struct Row
    {
        float dx, dy;
        UIVSFlags flags;
        int expected;
        int changes;
    };
    // Sideways one unit takes 2 points and upwards 20, so 20 right and 200 up both turn 50 into
    // 60. A further 10 points up adds half a unit, which does not show. 200 left would be -50 and
    // stops at 0. With reports while tracking there is one for each of the two positions and one
    // at the release.
    const Row rows[] = {
        {20, 0, 0, 60, 1},
        {0, -200, 0, 60, 1},
        {20, -10, 0, 60, 1},
        {-200, 0, 0, 0, 1},
        {20, 0, UIVS_NOTIFY_WHILE_TRACKING, 60, 3},
        {20, 0, UIVS_NO_RIGHT_DRAG, 50, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.dx << "," << row.dy << " flags " << row.flags);
        auto* selector = Make<int>(row.flags, 0, 100, 1, 1, 50);
        WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
        Log<int> log(selector);
        const PPoint origin(30, 20);
        const PPoint half(origin.x + row.dx / 2, origin.y + row.dy / 2);
        const PPoint end(origin.x + row.dx, origin.y + row.dy);
        const int64_t t = w.window->PlatformTime();
        // The right button must be held before the handler starts, matching the button passed to
        // MouseDown and the state in the scripted moves.
        w.backend->SetMouse(origin, origin, 2);
        w.backend->ScriptPointer({{t + 20000, half, 2, UIPointerEvent::kOtherEvent},
                                  {t + 40000, end, 2, UIPointerEvent::kOtherEvent},
                                  {t + 60000, end, 0, UIPointerEvent::kRightUp}});
        selector->MouseDown(origin, 2, 1, 0);
        EXPECT_EQ(selector->value, row.expected);
        EXPECT_EQ(log.Count("change"), row.changes);
        // The guard matters, since the row with the sweep switched off produces no events and
        // back() on an empty vector is undefined.
        if (row.changes > 0)
        {
            EXPECT_EQ(log.events.back(), "end " + std::to_string(row.expected));
            EXPECT_EQ(w.backend->CursorHistory(), (std::vector<int32_t>{1, 0}));
        }
    }
}

// The typed number is read in the unit of the format, so with a percentage 35 means 0.35. The
// result is then kept within 0.01 to 1, and a confirmed entry reports one change and one end.
TEST_F(ValueSelectorMouseTest, TypedEntry)
{
    struct Row
    {
        const char* typed;
        bool enter;
        float expected;
        std::vector<std::string> events;
    };
    // The row below keeps just the pointer from c_str(), so this string has to live as long as the
    // table. Its 5000 digits check that a number far beyond the range ends at the maximum.
    const std::string huge(5000, '9');
    const Row rows[] = {
        {"35", true, 0.35f, {"change 0.350000", "end 0.350000"}},
        // No leading number: 0, then clamped to the nearer end.
        {"abc", true, 0.01f, {"change 0.010000", "end 0.010000"}},
        {"-20", true, 0.01f, {"change 0.010000", "end 0.010000"}},
        {huge.c_str(), true, 1.0f, {"change 1.000000", "end 1.000000"}},
        {"nan", true, 0.01f, {"change 0.010000", "end 0.010000"}},
        // Empty or cancelled: nothing changes, nobody hears of it.
        {"", true, 0.5f, {}},
        {"70", false, 0.5f, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.typed);
        auto* selector = Make<float>(0, 0.01f, 1.0f, 0.01f, 0.01f, 0.5f, "%.0p");
        selector->unit = "%";
        WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
        Log<float> log(selector);
        // A single click on the label part (left of the arrows).
        selector->MouseDown(PPoint(15, 20), 1, 1, 0);
        // The pointer is good only while the editor is open. After Enter or Escape the window has
        // no editor any more, which is checked through the window and not through this pointer.
        UIKitTextEditor* kit = w.window->KitTextEditor();
        ASSERT_NE(kit, nullptr);
        EXPECT_TRUE(w.window->IsEditedBy(selector));
        // The number alone, without the unit.
        EXPECT_EQ(kit->Text(), "50");
        // Clears the prefilled 50 so that the typed characters stand alone. For the row that types
        // nothing, this is what makes the confirmed text empty.
        kit->SetText("");
        w.backend->TypeText(row.typed);
        if (row.enter)
            w.backend->PressEnter();
        else
            w.backend->PressEscape();
        EXPECT_EQ(w.window->KitTextEditor(), nullptr);
        EXPECT_NEAR(selector->value, row.expected, 1e-6);
        // The texts come from std::to_string, which writes six decimals, hence "0.350000". The
        // order of change before end is part of the check.
        EXPECT_EQ(log.events, row.events);
    }
}

// Shows which press opens the editor: in the classic form one click on the label, or two when the
// flag asks for it, and in the modern form a double click or the right button.
TEST_F(ValueSelectorMouseTest, ClickRoutingToTypedEntry)
{
    struct Row
    {
        UIVSFlags flags;
        int buttons;
        int clicks;
        bool opens;
    };
    const Row rows[] = {
        {0, 1, 1, true},
        {UIVS_EDIT_ON_DOUBLE_CLICK, 1, 1, false},
        {UIVS_EDIT_ON_DOUBLE_CLICK, 1, 2, true},
        // Modern: a double click or another button, without a pop-up.
        {UIVS_MODERN, 1, 2, true},
        {UIVS_MODERN, 2, 1, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.flags << " " << row.buttons << "/" << row.clicks);
        auto* selector = Make<int>(row.flags, 0, 100, 1, 1, 42);
        WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
        w.backend->SetMouse(PPoint(15, 20), PPoint(15, 20), 0);
        selector->MouseDown(PPoint(15, 20), row.buttons, row.clicks, 0);
        EXPECT_EQ(w.window->KitTextEditor() != nullptr, row.opens);
        if (row.opens)
        {
            EXPECT_EQ(w.window->KitTextEditor()->Text(), "42");
            // Ends the entry within the same pass of the loop, before the selector and its window
            // are destroyed.
            w.backend->PressEscape();
        }
    }
    // A press outside the classic box does nothing.
    auto* selector = Make<int>(0, 0, 100, 1, 1, 42);
    WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
    float bx, by, bw, bh;
    selector->GetBoxXYWH(&bx, &by, &bw, &bh);
    // One point below the bottom edge of the box, while x is the same as in the presses that
    // opened the editor above. The vertical position alone makes the difference.
    selector->MouseDown(PPoint(15, 10 + by + bh + 1), 1, 1, 0);
    EXPECT_EQ(w.window->KitTextEditor(), nullptr);
}

// The editor may close after the selector left its window, or was deleted:
// nothing of it may be touched then.
TEST_F(ValueSelectorMouseTest, TypedEntryEndingAfterTheSelectorLeft)
{
    // Both ways of leaving are tried. With deletion the selector pointer is dangling from then on,
    // and without it the test becomes the owner and has to delete the selector itself.
    for (bool deleteIt : {false, true})
    {
        SCOPED_TRACE(deleteIt);
        auto* selector = Make<int>(0, 0, 100, 1, 1, 42);
        int variable = 42;
        // The bound variable outlives the selector, so it can show a late write in both cases,
        // even when the selector can no longer be looked at.
        selector->variable = &variable;
        WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
        int calls = 0;
        selector->on_change = [&](UIValueSelector<int>*) { calls++; };
        selector->on_edit_end = [&](UIValueSelector<int>*) { calls++; };
        selector->MouseDown(PPoint(15, 20), 1, 1, 0);
        ASSERT_NE(w.window->KitTextEditor(), nullptr);
        if (deleteIt)
            ASSERT_EQ(w.root->RemoveElement(selector), 0);
        else
            ASSERT_EQ(w.root->RemoveElementButDontDelete(selector), 0);
        // Either outcome is accepted: removing the selector may have closed the editor already. If
        // it is still open, a 7 is typed and confirmed, and this must reach neither the variable
        // nor the callbacks.
        if (w.window->KitTextEditor() != nullptr)
        {
            w.window->KitTextEditor()->SelectAll();
            w.backend->TypeText("7");
            w.backend->PressEnter();
        }
        EXPECT_EQ(variable, 42);
        EXPECT_EQ(calls, 0);
        if (!deleteIt)
        {
            // Reading the value is allowed just in this branch, where the selector was taken out
            // but still exists.
            EXPECT_EQ(selector->value, 42);
            delete selector;
        }
    }
}

TEST_F(ValueSelectorMouseTest, PopUpOfValues)
{
    struct Row
    {
        const char* choice;
        int expected;
        int changes;
    };
    // The second choice carries 700, which must be cut to the maximum of 50 and still counts as
    // one change. The empty label matches no item and stands for leaving the menu without a
    // choice: the value stays 3 and nothing is reported.
    for (const Row& row : {Row{"Seven", 7, 1}, Row{"Too many", 50, 1}, Row{"", 3, 0}})
    {
        SCOPED_TRACE(row.choice);
        auto* selector = Make<int>(UIVS_MODERN, 0, 50, 1, 1, 3);
        WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
        Log<int> log(selector);
        int built = 0;
        // With this callback set, the right button opens a menu instead of the typed entry. The
        // callback fills the menu on each press, and each item brings its value along in a
        // DataItem.
        selector->on_build_menu = [&](UIPopUp* popUp)
        {
            built++;
            popUp->AddItem(new UIMenuItem("Seven", DataItem(7u)));
            popUp->AddItem(new UIMenuItem("Too many", DataItem(700u)));
        };
        w.backend->ScriptMenuChoices({row.choice});
        selector->MouseDown(PPoint(20, 20), 2, 1, 0);
        EXPECT_EQ(built, 1);
        EXPECT_EQ(selector->value, row.expected);
        EXPECT_EQ(log.Count("change"), row.changes);
        // A choice from the menu reports a change but no end, unlike typed entry and drags, so
        // listeners cannot rely on an end after each change.
        EXPECT_EQ(log.Count("end"), 0);
        // Just below the element.
        EXPECT_EQ(w.backend->LastMenuPosition(), PPoint(10, 40));
        EXPECT_EQ(w.window->KitTextEditor(), nullptr);
    }
}

TEST_F(ValueSelectorMouseTest, ModernWheel)
{
    auto* selector = Make<int>(UIVS_MODERN, 0, 100, 1, 5, 7);
    WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
    Log<int> log(selector);
    // Takes away the end callback that Log has just installed, so that the first part runs without
    // end reports and the events list holds changes alone.
    selector->on_edit_end = nullptr;
    // Delta 0 steps up as well; 7 first rounds to 10.
    for (float delta : {0.0f, 1.0f, -1.0f})
        selector->MouseWheel(PPoint(20, 20), delta, 0);
    // From 7 the first step rounds to 10 and adds 5, giving 15. The next two go up to 20 and back
    // to 15.
    EXPECT_EQ(selector->value, 15);
    EXPECT_EQ(log.events, (std::vector<std::string>{"change 15", "change 20", "change 15"}));
    // Outside the frame: nothing.
    selector->MouseWheel(PPoint(200, 20), 1.0f, 0);
    EXPECT_EQ(log.events.size(), 3u);

    // With on_edit_end: a 50 ms pause, then the end twice.
    Log<int> ends(selector);
    const int64_t before = w.window->PlatformTime();
    selector->MouseWheel(PPoint(20, 20), 1.0f, 0);
    // The pause is spent on the virtual clock, so it can be compared exactly: 50000 microseconds,
    // and no real waiting.
    EXPECT_EQ(w.window->PlatformTime() - before, 50000);
    EXPECT_EQ(ends.events, (std::vector<std::string>{"change 20", "end 20", "end 20"}));

    // An increment of 0 leaves the value at its rounded position.
    selector->increment = 0;
    selector->MouseWheel(PPoint(20, 20), 1.0f, 0);
    EXPECT_EQ(selector->value, 20);
}

// The arrow is shown during the change report and cleared before the end report, 1 for up and 2
// for down, with a 50 ms pause for each wheel event.
TEST_F(ValueSelectorMouseTest, ClassicWheelFlashesTheArrow)
{
    auto* selector = Make<int>(0, 0, 100, 1, 1, 7);
    WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
    std::vector<std::string> events;
    selector->on_change = [&](UIValueSelector<int>* s)
    {
        events.push_back("change " + std::to_string(s->value) + " arrow " +
                         std::to_string(s->ArrowHighlight()));
    };
    selector->on_edit_end = [&](UIValueSelector<int>* s)
    { events.push_back("end arrow " + std::to_string(s->ArrowHighlight())); };
    const int64_t before = w.window->PlatformTime();
    // The values go 8, 7, 6 and stay at 6. A delta of 0 moves nothing and lights no arrow here,
    // unlike the modern form where it steps up, yet it still reports and takes its 50 ms.
    for (float delta : {1.0f, -1.0f, -1.0f, 0.0f})
        selector->MouseWheel(PPoint(20, 20), delta, 0);
    EXPECT_EQ(w.window->PlatformTime() - before, 4 * 50000);
    EXPECT_EQ(selector->value, 6);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "change 8 arrow 1", "end arrow 0", "change 7 arrow 2", "end arrow 0",
                          "change 6 arrow 2", "end arrow 0", "change 6 arrow 0", "end arrow 0"}));
    EXPECT_EQ(selector->ArrowHighlight(), 0);
}

// At most one trackpad event per 30 ms and value type, on the window's clock.
TEST_F(ValueSelectorMouseTest, TrackpadThinning)
{
    auto* ints = Make<int>(UIVS_MODERN, 0, 100, 1, 1, 10);
    auto* floats = Make<float>(UIVS_MODERN, 0, 100, 1, 1, 10);
    WidgetWindow w(ints, PRect(10, 10, 60, 40), true);
    // Both selectors share one window and thus one clock, so a different result for the second can
    // come only from its separate time.
    w.root->AddElement(floats);
    floats->SetFrame(PRect(70, 10, 130, 40));
    // The times are static for each value type and may hold something from an earlier test, so
    // both are cleared before the first event.
    UIValueSelector<int>::last_wheel_timestamp.store(0);
    UIValueSelector<float>::last_wheel_timestamp.store(0);

    ints->Trackpad(PPoint(20, 20), 0.0f, 1.0f, 0);
    EXPECT_EQ(ints->value, 11);
    // 10 ms after the accepted event the next one is dropped, and the value stays at 11.
    w.backend->AdvanceClock(10000);
    ints->Trackpad(PPoint(20, 20), 0.0f, 1.0f, 0);
    EXPECT_EQ(ints->value, 11);
    // The other value type keeps its own time.
    floats->Trackpad(PPoint(80, 20), 1.0f, -3.0f, 0);
    EXPECT_EQ(floats->value, 9.0f);
    // This makes 30 ms since the accepted event but just 20 since the dropped one. The step that
    // follows shows that a dropped event does not restart the wait.
    w.backend->AdvanceClock(20000);
    // A purely horizontal movement works as well, and to the left it steps down.
    ints->Trackpad(PPoint(20, 20), -2.0f, 0.0f, 0);
    EXPECT_EQ(ints->value, 10);
    // A time from another clock (before the last one) is not dropped.
    UIValueSelector<int>::last_wheel_timestamp.store(w.window->PlatformTime() / 1000 + 100000);
    ints->Trackpad(PPoint(20, 20), 0.0f, 1.0f, 0);
    EXPECT_EQ(ints->value, 11);
}

TEST_F(ValueSelectorMouseTest, ModernHover)
{
    auto* selector = Make<int>(UIVS_MODERN, 0, 100, 1, 1, 10);
    WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
    EXPECT_NE(selector->Flags() & UI_REQUIRES_MOUSE_MOVED_EVENTS, 0u);
    selector->MouseMoved(PPoint(20, 20), UI_TRANSIT_ENTERED, nullptr);
    EXPECT_EQ(selector->hover, 1);
    // The position decides as well as the transit: a point outside the frame clears the hover even
    // though the event says inside, and the next point within the frame sets it again.
    selector->MouseMoved(PPoint(200, 20), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(selector->hover, 0);
    selector->MouseMoved(PPoint(20, 20), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(selector->hover, 1);
    // A transit of 0 leaves the hover as it was.
    selector->MouseMoved(PPoint(20, 20), UITransitMode(0), nullptr);
    EXPECT_EQ(selector->hover, 1);
    selector->MouseMoved(PPoint(200, 20), UI_TRANSIT_EXITED, nullptr);
    EXPECT_EQ(selector->hover, 0);
    // The cursor is set once over the whole sequence, although the hover was switched on and off
    // twice.
    EXPECT_EQ(w.backend->CursorHistory(), (std::vector<int32_t>{0}));

    // The release ends an arrow press left over.
    auto* classic = Make<int>(0, 0, 100, 1, 1, 10);
    WidgetWindow c(classic, PRect(10, 10, 130, 40), true);
    // Sets up a highlighted arrow without a press. MouseUp alone must clear it, so an arrow cannot
    // stay lit when its tracking has already ended.
    classic->SetArrowHighlight(2);
    classic->MouseUp(PPoint(20, 20));
    EXPECT_EQ(classic->ArrowHighlight(), 0);
}

// A change callback that deletes the selector ends the gesture without
// touching it again (the sanitizer build proves it).
TEST_F(ValueSelectorMouseTest, CallbackDeletingTheSelectorEndsTheGesture)
{
    enum Gesture
    {
        kDrag,
        kArrows,
        kSweep,
        kModernWheel,
        kClassicWheel,
    };
    for (Gesture gesture : {kDrag, kArrows, kSweep, kModernWheel, kClassicWheel})
    {
        SCOPED_TRACE(gesture);
        const bool modern = gesture == kDrag || gesture == kModernWheel;
        // Reports while tracking are switched on so that the callback strikes in the middle of the
        // gesture, with moves or repeats still to come. Without that flag the classic gestures
        // would report after the release.
        auto* selector =
            Make<int>((modern ? UIVS_MODERN : 0u) | UIVS_NOTIFY_WHILE_TRACKING, 0, 100, 1, 1, 50);
        WidgetWindow w(selector, PRect(10, 10, 130, 40), true);
        int changes = 0;
        int ends = 0;
        selector->on_change = [&](UIValueSelector<int>* s)
        {
            changes++;
            // This removes and also deletes the selector while its own handler is still running.
            // After the gesture the test must not use the pointer and looks just at the counters
            // and the root.
            w.root->RemoveElement(s);
        };
        selector->on_edit_end = [&](UIValueSelector<int>*) { ends++; };
        float bx, by, bw, bh;
        selector->GetBoxXYWH(&bx, &by, &bw, &bh);
        const PPoint arrow(10 + bx + bw - 2, 10 + by + 2);
        const int64_t t = w.window->PlatformTime();
        switch (gesture)
        {
        case kDrag:
            // Three positions are scripted but one change is expected, so the two left over must
            // not be worked off after the deletion.
            ScriptLeftDrag(w, PPoint(20, 20), {PPoint(20, 10), PPoint(20, 0), PPoint(20, -10)});
            selector->MouseDown(PPoint(20, 20), 1, 1, 0);
            break;
        case kArrows:
            w.backend->SetMouse(arrow, arrow, 1);
            // Held for 700 ms the arrow would step four times, at 0, 200, 390 and 570 ms. A single
            // change shows that the repeat stops with the first.
            w.backend->ScriptPointer({{t + 700000, arrow, 0, UIPointerEvent::kStateOnly}});
            selector->MouseDown(arrow, 1, 1, 0);
            break;
        case kSweep:
            w.backend->SetMouse(PPoint(20, 20), PPoint(20, 20), 2);
            w.backend->ScriptPointer({{t + 20000, PPoint(40, 20), 2, UIPointerEvent::kOtherEvent},
                                      {t + 40000, PPoint(60, 20), 2, UIPointerEvent::kOtherEvent},
                                      {t + 60000, PPoint(60, 20), 0, UIPointerEvent::kRightUp}});
            selector->MouseDown(PPoint(20, 20), 2, 1, 0);
            break;
        case kModernWheel:
        case kClassicWheel:
            selector->MouseWheel(PPoint(20, 20), 1.0f, 0);
            break;
        }
        EXPECT_EQ(changes, 1);
        // The end report is skipped as well, because sending it would mean reading the callback
        // from the deleted selector.
        EXPECT_EQ(ends, 0);
        EXPECT_EQ(w.root->CountChildren(), 0);
    }
}

// The slider control: its label and two-value formats, the colour modes
// against slider_reference.py pixel for pixel (PNGs in drawing-golden/
// beside the test program), presses, the 20 ms polling drag and its fine
// mode on a virtual clock with a scripted pointer, release reporting, the
// two-value rules and the notification mask, the wheel, typed entry, and
// input that must neither crash nor leave the range.
#include "../../Pelvar/Widgets/WidgetTestSupport.h"
#include "../../Pelvar/Windows/WindowTestSupport.h"
#include "../../RenderingKit/TextTestSupport.h"
#include "TestSupport.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIColorManager.h"
#include "UIKitTextEditor.h"
#include "UISliderControl.h"
#include "ValueTextCodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Event kinds for the scripted pointer: a step counts as a drag while a button is held, and the
// last event as the release that ends the tracking.
constexpr int kDrag = UIWindowBase::kTrackingLeftDrag;
constexpr int kUp = UIWindowBase::kTrackingLeftUp;
// Opaque, so that a translucent track blends to a predictable colour; InkRuns and the reference
// input both start from this same value.
constexpr uint32_t kBase = 0xFF203040;
constexpr uint32_t kMessageCode = 0x736C6472; // 'sldr'

// A running window (its looper delivers posted messages to the recorder)
// on a virtual clock, holding the slider over an opaque background.
struct SliderWindow
{
    // Takes a slider made with new and hands it to the element tree. From then on the tree deletes
    // it, so the tests never delete a slider placed in a window.
    explicit SliderWindow(UISliderControl* s, PRect frame = PRect(20, 20, 220, 40)) : slider(s)
    {
        backend = new UIHeadlessBackend;
        // Clock values are microseconds: it starts at ten seconds, and one 20 ms poll is a step of
        // 20000.
        backend->UseVirtualClock(10000000);
        window = new UIWindowVisage(PRect(0, 0, 300, 80), "sliders", "Sliders", 1, 0, nullptr,
                                    nullptr, backend);
        root = new UIElement(PRect(0, 0, 300, 80), "root", UI_FLAGS_NONE, 300, 300, 80, 80, 1, 0);
        auto* paint = new windowtest::Paint(PRect(0, 0, 300, 80), kBase, "base", nullptr);
        root->AddElement(paint);
        root->AddElement(slider);
        window->SetRootElement(root, false, true, false);
        paint->SetFrame(PRect(0, 0, 300, 80));
        slider->SetFrame(frame);
        // Messages posted by the slider go to the recorder. It already exists here because its
        // member initialiser runs before the constructor body.
        root->SetContext(recorder);
        window->Run();
        window->OpenWindow();
        backend->Pump();
        // The frame is set once more after the window has opened and pumped, since the tests' x
        // coordinates depend on this exact rectangle.
        slider->SetFrame(frame);
    }
    ~SliderWindow()
    {
        // The window quits before the recorder's reference is dropped, because the window's looper
        // is what delivers messages to the recorder. The slider is not touched here: a test may
        // already have deleted it.
        window->Quit();
        recorder->Release();
    }
    SliderWindow(const SliderWindow&) = delete;
    SliderWindow& operator=(const SliderWindow&) = delete;

    int64_t Now() const { return backend->Now(); }

    // Presses at x (the bar's vertical middle), moves through the steps (one
    // every 20 ms after the press, 5 ms into each poll interval) and
    // releases 20 ms after the last.
    void Drag(float x, const std::vector<float>& steps, int buttons = 1, int modifiers = 0,
              int clicks = 1)
    {
        const PRect f = slider->Frame();
        const float y = f.top + 5;
        const int64_t t = Now();
        // Mask of held buttons: 2 for the secondary button, 1 for everything else. It must stay
        // set in each step, or a poll would take the step for a release.
        const unsigned held = buttons == 2 ? 2u : 1u;
        std::vector<UIPointerEvent> script;
        // Step i happens at t + 5000 + i * 20000, so it never coincides with a poll. Steps at 5
        // and 25 ms are seen by the polls at 20 and 40 ms, and a release at 45 ms by the one at 60
        // ms.
        int64_t at = t + 5000;
        for (float step : steps)
        {
            script.push_back({at, PPoint(step, y), held, kDrag});
            at += 20000;
        }
        // With no steps the release happens at the press point, which makes a press that does not
        // move. Otherwise it repeats the last x and adds no movement of its own.
        script.push_back({at, PPoint(steps.empty() ? x : steps.back(), y), 0, kUp});
        // MouseDown tracks the pointer until the release and returns only then, so the mouse state
        // and the whole script must be in place before it is called.
        backend->SetMouse(PPoint(x, y), PPoint(x, y), held);
        backend->ScriptPointer(script);
        // Nothing may use the slider after this call, since a callback can delete it during the
        // press. The frame is therefore read at the top.
        slider->MouseDown(PPoint(x, y), buttons, clicks, modifiers);
    }

    // Press and release at once.
    void Click(float x, int buttons = 1, int modifiers = 0, int clicks = 1)
    {
        const float y = slider->Frame().top + 5;
        // No button is held and no event is scripted, so tracking finds the release the first time
        // it looks at the pointer.
        backend->SetMouse(PPoint(x, y), PPoint(x, y), 0);
        backend->ScriptPointer({});
        slider->MouseDown(PPoint(x, y), buttons, clicks, modifiers);
    }

    // Waits until the looper has delivered what was posted, then returns everything recorded since
    // the window was made. Calls do not clear the list, so a later check sees the earlier messages
    // too.
    std::vector<PMessage> Messages()
    {
        EXPECT_TRUE(recorder->Flush(window));
        return recorder->Messages();
    }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    UIElement* root;
    // Dangles once a test has removed the slider with RemoveElement.
    UISliderControl* slider;
    widgettest::Recorder* recorder = new widgettest::Recorder;
};

// One report. From the callback, value and value2 are the slider's two values at that moment; from
// the hook, value is the argument it was given and time is 0.
struct Call
{
    int action;
    float value;
    float value2;
    int64_t time;
};

// Records callback reports with the slider's values and the virtual time.
void RecordCalls(UISliderControl* slider, std::vector<Call>* calls, UIHeadlessBackend* backend)
{
    // Captures the two pointers by value, so the vector and the backend must outlive every press
    // and setter that could report. Assigning again replaces the earlier callback.
    slider->callback = [calls, backend](UISliderControl* s, ui_action action) {
        calls->push_back({action, s->RangeMinimumValue(), s->RangeMaximumValue(), backend->Now()});
    };
}

// The hook is a plain function pointer and can carry no captures, so its target vector has to be
// global. A test points it at a local vector, and null switches recording off.
std::vector<Call>* g_hookCalls = nullptr;
void RecordingHook(UISliderControl* s, ui_action action, float value, int)
{
    if (g_hookCalls != nullptr)
        g_hookCalls->push_back({action, value, s->RangeMaximumValue(), 0});
}

// Reduces the reports to their action codes, so one comparison checks number and order. The first
// knob reports 1 for the press, 0 for a move and 2 for the release; the second knob adds 128 to
// each, giving 129, 128 and 130.
std::vector<int> Actions(const std::vector<Call>& calls)
{
    std::vector<int> out;
    for (const Call& c : calls)
        out.push_back(c.action);
    return out;
}

// The same reduction for messages. Their codes have no 128 offset: a press of either knob is 1, a
// move 0 and a release 2. Setters and the wheel also post 2.
std::vector<int> Events(const std::vector<PMessage>& messages)
{
    std::vector<int> out;
    for (const PMessage& m : messages)
        out.push_back(m.FindInt32("event"));
    return out;
}

class SliderTest : public ::testing::Test
{
protected:
    // Each test holds one reference to the text engine, given back in TearDown. Sliders local to a
    // test body are gone by then.
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override
    {
        // The vector was local to the test that has just ended, so a later hook call must not find
        // its address.
        g_hookCalls = nullptr;
        PFontEngine::Release();
    }
};

} // namespace

TEST_F(SliderTest, LabelFormatsFromNames)
{
    const struct
    {
        const char* name;
        const char* format;
        const char* labelFormat;
        // A knob position from 0 to 1, not a value: over the range 0 to 127, 0.25 is 31.75,
        // printed as 32 by "%.0f" and as 31.8 by "%.1f".
        float position;
        const char* label;
    } kRows[] = {
        {"Velocity", "%.0f", "Velocity: %.0f", 0.5f, "Velocity: 64"},
        {"Vel:", "%.0f", "Vel: %.0f", 0.0f, "Vel: 0"},
        {"Vel ", "%.0f", "Vel %.0f", 1.0f, "Vel 127"},
        {"", "%.0f", "%.0f", 0.25f, "32"},
        {nullptr, "%.1f", "%.1f", 0.25f, "31.8"},
        // A '%' in a name prints as itself, never as a conversion.
        {"50% mix", "%.0f", "50%% mix: %.0f", 0.5f, "50% mix: 64"},
        {"%s%n%d", "%.0f", "%%s%%n%%d: %.0f", 0.5f, "%s%n%d: 64"},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.labelFormat);
        UISliderControl slider(200, row.name, row.format, 0, 127, nullptr, nullptr, nullptr, 0);
        // A plain name gets ": " before the format, a name ending in ':' gets one space, and a
        // name ending in a space gets nothing. An empty or null name leaves the format alone.
        EXPECT_STREQ(slider.LabelFormat().String(), row.labelFormat);
        EXPECT_STREQ(slider.ValueFormat().String(), row.format);
        slider.SetValueInternal(row.position);
        EXPECT_STREQ(slider.ValueLabelText().String(), row.label);
    }
    UISliderControl velocity(200, "Velocity", "%.0f", 0, 127, nullptr, nullptr, nullptr, 0);
    velocity.SetValueInternal(0.5f);
    // Value() rounds as the label does, while RangeMinimumValue() keeps the exact 0.5 * 127 =
    // 63.5. Code that needs the unrounded value must read the latter.
    EXPECT_EQ(velocity.Value(), 64.0f);
    EXPECT_EQ(velocity.RangeMinimumValue(), 63.5f);
}

// The two-value form is derived from the one-value form by repeating its first conversion after a
// dash, with the text around it kept once. A format without a usable conversion stays as it is.
TEST_F(SliderTest, TwoValueFormatsRepeatTheFirstConversion)
{
    const struct
    {
        const char* label;
        const char* right;
        const char* twoLabel;
        const char* twoRight;
    } kRows[] = {
        {"Range: %.0f", "%.0f left", "Range: %.0f-%.0f", "%.0f-%.0f left"},
        {"%0F %%", "", "%0F-%0F %%", ""},
        {"%8s long", "%8s", "%8s-%8s long", "%8s"},      // the right run has no 8, s
        {"%%x %.2f dB", "%%", "%%x %.2f-%.2f dB", "%%"}, // "%%" is skipped as a pair
        {"%4B", "%d", "%4B", "%d-%d"},                   // 4 starts no run
        {"no conversion", "", "no conversion", ""},
        {"Gain %0dB dB", "%lu", "Gain %0dB-%0dB dB", "%lu-%lu"},
        {"trailing %", "", "trailing %", ""},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.label);
        UISliderControl slider(200, "", "%.0f", 0, 100, nullptr, nullptr, nullptr, 0);
        slider.SetLabels(row.label, row.right);
        EXPECT_STREQ(slider.TwoValueLabelFormat().String(), row.twoLabel);
        EXPECT_STREQ(slider.TwoValueRightFormat().String(), row.twoRight);
    }
    // The range label shows both values when they differ.
    UISliderControl range(200, "", "%0F %%", 0, 1, nullptr, nullptr, nullptr, 0);
    // "%0F" prints the value times a hundred, so 0.1 and 0.9 appear as 10 and 90.
    range.SetRangeEditingMode(true);
    range.SetRangeValues(0.1f, 0.9f);
    EXPECT_STREQ(range.ValueLabelText().String(), "10-90 %");
    range.SetRangeValues(0.5f, 0.5f);
    // Equal values fall back to the one-value form, which avoids a label such as "50-50 %".
    EXPECT_STREQ(range.ValueLabelText().String(), "50 %");
    // New labels drop the derived forms of the old ones.
    range.SetLabels("Span %.1f", nullptr);
    range.SetRangeValues(0.25f, 0.75f);
    // 0.25 and 0.75 are exact in binary, so "%.1f" meets true ties and rounds them to the even
    // digit: 0.2 and 0.8.
    EXPECT_STREQ(range.ValueLabelText().String(), "Span 0.2-0.8");
}

TEST_F(SliderTest, RightLabelShowsTheComplementTheSecondValueOrTheRange)
{
    UISliderControl slider(200, "", "%.0f", 0, 100, nullptr, nullptr, nullptr, 0);
    // Without a format set through SetLabels there is no right label, even though the value format
    // is "%.0f".
    EXPECT_STREQ(slider.RightLabelText().String(), "");
    slider.SetLabels("%.0f", "%.0f left");
    slider.SetValueInternal(0.3f);
    // In the plain mode the right label shows what is left up to the maximum: 100 - 30 = 70.
    EXPECT_STREQ(slider.RightLabelText().String(), "70 left");
    slider.SetTwoSided(true);
    slider.SetValue2(12, 1);
    // In the two-sided mode the second value is shown as it is, because it is already measured
    // from the right end.
    EXPECT_STREQ(slider.RightLabelText().String(), "12 left");
    slider.SetTwoSided(false);
    slider.SetRangeEditingMode(true);
    slider.SetRangeValues(20, 70);
    // Both ends are turned into complements and swapped so that the smaller comes first: 100 - 70
    // = 30 and 100 - 20 = 80.
    EXPECT_STREQ(slider.RightLabelText().String(), "30-80 left");
}

TEST_F(SliderTest, ConstructionDefaults)
{
    PMessage message(kMessageCode);
    message.AddInt32("mine", 7);
    UISliderControl narrow(30, "A", "%.0f", 0, 10, "low", "high", &message, 0);
    narrow.CalculatePreferredSize();
    float width = 0, height = 0;
    narrow.GetPreferredSize(&width, &height);
    // The preferred width is 260 although the constructor was given 30, so that argument is not
    // simply passed through.
    EXPECT_EQ(width, 260.0f);
    EXPECT_EQ(height, narrow.Height());
    EXPECT_EQ(narrow.Weight(), -2.0f);
    EXPECT_NE(narrow.Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS, 0u);
    // Construction does not clamp: until the first setter the value reads -1234.5, outside the
    // range 0 to 10.
    EXPECT_EQ(narrow.RangeMinimumValue(), -1234.5f);
    // End labels are put in upper case unless kSliderKeepEndLabelCase is given, as it is for the
    // second slider.
    EXPECT_STREQ(narrow.MinimumText().String(), "LOW");
    EXPECT_STREQ(narrow.MaximumText().String(), "HIGH");
    // The message is a copy that names the slider.
    ASSERT_NE(narrow.Message(), nullptr);
    EXPECT_NE(narrow.Message(), &message);
    EXPECT_EQ(narrow.Message()->FindPointer("slidercontrol"), &narrow);
    EXPECT_EQ(narrow.Message()->FindInt32("mine"), 7);
    // The caller's message stays unmarked, so one message can serve as the template for several
    // sliders.
    EXPECT_EQ(message.FindPointer("slidercontrol"), nullptr);

    // The shorter constructor takes neither width nor message, so the slider posts nothing. Its
    // null end label reads back as an empty string.
    UISliderControl keep("B", "%.0f", 0, 10, "low", nullptr, kSliderKeepEndLabelCase);
    keep.GetPreferredSize(&width, &height);
    EXPECT_EQ(width, 100.0f); // a new element's frame width
    EXPECT_STREQ(keep.MinimumText().String(), "low");
    EXPECT_STREQ(keep.MaximumText().String(), "");
    EXPECT_EQ(keep.Message(), nullptr);

    keep.SetHeight(30);
    keep.CalculatePreferredSize();
    keep.GetPreferredSize(&width, &height);
    // An explicit height becomes the preferred height, even after CalculatePreferredSize has run
    // again.
    EXPECT_EQ(height, 30.0f);
    // Starts non-null, so the check below proves that the getter really wrote null instead of
    // leaving the variable alone. A null out-pointer must be accepted as well.
    UISliderHook hook = &RecordingHook;
    keep.GetHookFunction(nullptr);
    keep.GetHookFunction(&hook);
    EXPECT_EQ(hook, nullptr);
    keep.SetHookFunction(&RecordingHook);
    keep.GetHookFunction(&hook);
    EXPECT_EQ(hook, &RecordingHook);
}

TEST_F(SliderTest, SettersClampMoveTheKnobAndPostOnlyWhenAsked)
{
    PMessage message(kMessageCode);
    auto* slider = new UISliderControl(200, "V", "%.0f", 0, 127, nullptr, nullptr, &message, 0);
    SliderWindow w(slider);
    std::vector<Call> calls;
    RecordCalls(slider, &calls, w.backend);

    // The second argument is a set of bits: 1 moves the knob along with the value, 2 suppresses
    // the message. So 3 moves silently, 1 moves and posts, and 0 posts without moving.
    slider->SetValue(200, 3);
    EXPECT_EQ(slider->Value(), 127.0f);
    EXPECT_EQ(slider->ValueInternal(), 1.0f);
    EXPECT_TRUE(w.Messages().empty());

    slider->SetValue(50.4f, 0);
    // The stored value keeps 50.4, while Value() and the posted message carry 50.
    EXPECT_EQ(slider->RangeMinimumValue(), 50.4f);
    EXPECT_EQ(slider->Value(), 50.0f);
    EXPECT_EQ(slider->ValueInternal(), 1.0f); // the knob stays
    std::vector<PMessage> posted = w.Messages();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].what, kMessageCode);
    EXPECT_EQ(posted[0].FindFloat("value"), 50.0f); // rounded as Value() rounds
    EXPECT_EQ(posted[0].FindInt32("event"), 2);
    EXPECT_EQ(posted[0].FindPointer("slidercontrol"), slider);

    slider->SetValue(-5, 1);
    // -5 is clamped to 0. This call also posted, which counts in the total of three checked below.
    EXPECT_EQ(slider->ValueInternal(), 0.0f);
    EXPECT_TRUE(calls.empty()); // setters never call the callback

    // The second value is measured from the right end; an equal value does
    // nothing at all.
    slider->SetValue2(27, 1);
    // 27 from the right end of a range of 127 puts the knob at (127 - 27) / 127.
    EXPECT_FLOAT_EQ(slider->Value2Internal(), 100.0f / 127.0f);
    posted = w.Messages();
    // The messages so far are those for 50.4, -5 and 27; the recorder's list keeps growing.
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[2].FindFloat("value2"), 27.0f);
    slider->SetValue2(27, 1);
    // A real change this time, but bit 2 keeps it silent, so the count stays at three.
    slider->SetValue2(30, 3);
    EXPECT_EQ(w.Messages().size(), 3u);

    // Range values: the smaller becomes the value, b the second value.
    slider->SetRangeValues(100, 20);
    // The arguments are not swapped: the first value is min(100, 20) = 20 and the second stays b =
    // 20, so the range collapses to a point.
    EXPECT_EQ(slider->RangeMinimumValue(), 20.0f);
    EXPECT_EQ(slider->RangeMaximumValue(), 20.0f);
    slider->SetRangeValues(-10, 500);
    // Each end is clamped separately, -10 to 0 and 500 to 127. SetRangeValues moves the knobs but
    // posts nothing.
    EXPECT_EQ(slider->RangeMinimumValue(), 0.0f);
    EXPECT_EQ(slider->RangeMaximumValue(), 127.0f);
    EXPECT_EQ(slider->Value2Internal(), 1.0f);
    EXPECT_EQ(w.Messages().size(), 3u);

    // SetMinMaxValues leaves value and knob.
    slider->SetMinMaxValues(0, 10);
    EXPECT_EQ(slider->RangeMinimumValue(), 0.0f);
    // The position maps through the new limits, 0 + 0.5 * 10 = 5. Until some setter runs, the
    // value is not adapted to a changed range.
    slider->SetValueInternal(0.5f);
    EXPECT_EQ(slider->RangeMinimumValue(), 5.0f);
}

TEST_F(SliderTest, EmptyReversedAndNonFiniteRanges)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // With minimum and maximum equal, a position cannot be computed by division. The value is
    // clamped to 5 and both knobs go to position 1.
    UISliderControl empty(200, "", "%.2f", 5, 5, nullptr, nullptr, nullptr, 0);
    empty.SetValue(3, 1);
    EXPECT_EQ(empty.RangeMinimumValue(), 5.0f);
    EXPECT_EQ(empty.ValueInternal(), 1.0f);
    empty.SetTwoSided(true);
    empty.SetValue2(9, 1);
    EXPECT_EQ(empty.Value2Internal(), 1.0f);

    UISliderControl reversed(200, "", "%.2f", 10, 0, nullptr, nullptr, nullptr, 0);
    reversed.SetValue(-4, 1);
    // In a range from 10 down to 0, -4 lies beyond the maximum of 0. It becomes 0, at position 1.
    EXPECT_EQ(reversed.RangeMinimumValue(), 0.0f);
    EXPECT_EQ(reversed.ValueInternal(), 1.0f);
    reversed.SetValue(2.5f, 1);
    // (2.5 - 10) / (0 - 10) = 0.75, so the position formula holds for a falling range too.
    EXPECT_EQ(reversed.ValueInternal(), 0.75f);

    UISliderControl slider(200, "", "%.2f", 0, 100, nullptr, nullptr, nullptr, 0);
    // One slider goes through all three values, so a NaN stored by any setter would also show up
    // in the later steps.
    for (float bad : {nan, inf, -inf})
    {
        slider.SetValue(bad, 1);
        EXPECT_FALSE(std::isnan(slider.RangeMinimumValue()));
        EXPECT_GE(slider.ValueInternal(), 0.0f);
        EXPECT_LE(slider.ValueInternal(), 1.0f);
        slider.SetValueInternal(bad);
        EXPECT_FALSE(std::isnan(slider.ValueInternal()));
        slider.SetRangeValues(bad, bad);
        EXPECT_FALSE(std::isnan(slider.RangeMaximumValue()));
        slider.SetMinMaxValues(bad, 3);
        // A non-finite limit is not taken over; the minimum still reads 0, because otherwise every
        // later position would become NaN.
        EXPECT_EQ(slider.Minimum(), 0.0f);
        slider.MouseWheel(PPoint(0, 0), bad, 0);
        EXPECT_FALSE(std::isnan(slider.ValueInternal()));
    }
    UISliderControl infinite(200, "", "%.2f", -inf, nan, nullptr, nullptr, nullptr, 0);
    // The constructor replaces limits that are not finite with 0 and 100.
    EXPECT_EQ(infinite.Minimum(), 0.0f);
    EXPECT_EQ(infinite.Maximum(), 100.0f);
}

TEST_F(SliderTest, PressJumpsByButtonAndModifier)
{
    // The bar runs from x = 20 to 220 (W = 200); x' = x - 21.
    const struct
    {
        const char* name;
        float x;
        int buttons;
        int modifiers;
        bool withDefault;
        // The position is x' / 200 clamped to 0..1: x = 71 gives 50 / 200 = 0.25, x = 5 gives -16
        // and so 0, and x = 260 gives 239 and so 1. Control sends the primary button to the
        // minimum and the secondary to the maximum. The secondary button alone goes to the
        // default, or to the middle when none is set.
        float position;
    } kRows[] = {
        {"primary at x", 71, 1, 0, false, 0.25f},
        {"primary left of the bar", 5, 1, 0, false, 0.0f},
        {"primary right of the bar", 260, 1, 0, false, 1.0f},
        {"primary with control", 150, 1, 0x2, false, 0.0f},
        {"secondary", 50, 2, 0, false, 0.5f},
        {"secondary with default", 50, 2, 0, true, 0.25f},
        {"secondary with control", 50, 2, 0x2, true, 1.0f},
        {"primary with shift", 121, 1, 0x1, false, 0.5f},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.name);
        PMessage message(kMessageCode);
        auto* slider = new UISliderControl(200, "", "%.2f", 0, 100, nullptr, nullptr, &message, 0);
        SliderWindow w(slider);
        // A default of 25 in the range 0 to 100 is position 0.25, distinct from the middle at 0.5.
        if (row.withDefault)
            slider->SetDefaultValue(25);
        std::vector<Call> calls;
        RecordCalls(slider, &calls, w.backend);
        w.Click(row.x, row.buttons, row.modifiers);
        EXPECT_FLOAT_EQ(slider->ValueInternal(), row.position);
        EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), 100 * row.position);
        EXPECT_EQ(Actions(calls), (std::vector<int>{1, 2}));
        // The callback stands for the message at the release.
        const std::vector<PMessage> posted = w.Messages();
        // The press reaches both callback and message, the release just the callback, so a single
        // event remains.
        ASSERT_EQ(Events(posted), (std::vector<int>{1}));
        EXPECT_FLOAT_EQ(posted[0].FindFloat("value"), 100 * row.position);
        // The press is completely over when MouseDown returns.
        EXPECT_FALSE(slider->IsTracking());
    }
}

TEST_F(SliderTest, DragPollsEvery20MsAndTheSecondaryButtonIsFine)
{
    PMessage message(kMessageCode);
    auto* slider = new UISliderControl(200, "", "%.2f", 0, 100, nullptr, nullptr, &message, 0);
    SliderWindow w(slider);
    std::vector<Call> calls;
    RecordCalls(slider, &calls, w.backend);
    const int64_t start = w.Now();
    // Two polls see the same x: only changes report.
    w.Drag(21, {71, 121, 121, 300, -50});
    ASSERT_EQ(Actions(calls), (std::vector<int>{1, 0, 0, 0, 0, 2}));
    // Traced with x' = x - 21 over 200: the press at 21 gives 0, 71 gives 25, 121 gives 50, and
    // the repeated 121 gives no report. 300 is clamped to 100 and -50 to 0, and the release
    // repeats 0.
    const float expected[] = {0, 25, 50, 100, 0, 0};
    for (size_t i = 0; i < calls.size(); i++)
        EXPECT_FLOAT_EQ(calls[i].value, expected[i]) << i;
    // Each report falls on a poll, 20 ms apart from the press on.
    for (size_t i = 1; i + 1 < calls.size(); i++)
        EXPECT_EQ((calls[i].time - start) % 20000, 0) << i;
    // 71 and 121 are seen by neighbouring polls. Because of the repeated 121, the report after
    // them comes two intervals later, which is why the loop checks multiples of 20 ms.
    EXPECT_EQ(calls[2].time - calls[1].time, 20000);
    // Press and four moves; the release is missing because the callback took it.
    EXPECT_EQ(Events(w.Messages()), (std::vector<int>{1, 0, 0, 0, 0}));

    // Fine mode: the secondary button jumps to the middle, then the pointer's
    // offset from the press point counts a fiftieth.
    calls.clear();
    // 171 is 50 from the press point and counts as 1, which is half a unit on a bar 200 wide:
    // 50.5. 221 is 100 away, counts as 2 and gives 51.
    w.Drag(121, {171, 221}, 2);
    ASSERT_EQ(Actions(calls), (std::vector<int>{1, 0, 0, 2}));
    EXPECT_FLOAT_EQ(calls[0].value, 50);
    EXPECT_FLOAT_EQ(calls[1].value, 50.5f);
    EXPECT_FLOAT_EQ(calls[2].value, 51);
}

TEST_F(SliderTest, ReleaseReportsOnlyTheFirstOfCallbackHookAndMessage)
{
    const struct
    {
        bool callback;
        bool hook;
        // Press and move go to callback, hook and message alike. The release goes to the first one
        // present in that order, so exactly one of the three lists in each row contains a 2.
        std::vector<int> callbackActions;
        std::vector<int> hookActions;
        std::vector<int> events;
    } kRows[] = {
        {true, true, {1, 0, 2}, {1, 0}, {1, 0}},
        {false, true, {}, {1, 0, 2}, {1, 0}},
        {true, false, {1, 0, 2}, {}, {1, 0}},
        {false, false, {}, {}, {1, 0, 2}},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(std::to_string(row.callback) + std::to_string(row.hook));
        PMessage message(kMessageCode);
        auto* slider = new UISliderControl(200, "", "%.2f", 0, 100, nullptr, nullptr, &message, 0);
        SliderWindow w(slider);
        std::vector<Call> calls, hookCalls;
        // Must be set anew for each row, since the vector belongs to the loop body.
        g_hookCalls = &hookCalls;
        if (row.callback)
            RecordCalls(slider, &calls, w.backend);
        if (row.hook)
            slider->SetHookFunction(&RecordingHook);
        w.Drag(21, {121});
        EXPECT_EQ(Actions(calls), row.callbackActions);
        EXPECT_EQ(Actions(hookCalls), row.hookActions);
        if (!hookCalls.empty())
        {
            // The last hook report is the release when there is no callback and otherwise the
            // move; both carry (121 - 21) / 200 of the range, which is 50.
            EXPECT_FLOAT_EQ(hookCalls.back().value, 50);
        }
        EXPECT_EQ(Events(w.Messages()), row.events);
    }
}

TEST_F(SliderTest, RangeModeKeepsTheMinimumDistanceAndPushesTheOtherKnob)
{
    PMessage message(kMessageCode);
    auto* slider = new UISliderControl(200, "", "%.0f", 0, 100, nullptr, nullptr, &message, 0);
    SliderWindow w(slider);
    slider->SetRangeEditingMode(true);
    slider->SetMinimumDistance(10);
    slider->SetRangeValues(20, 60);
    std::vector<Call> calls;
    RecordCalls(slider, &calls, w.backend);
    // The first knob is nearer to x' = 40; dragged to 95 it leaves 10 below
    // the maximum.
    w.Drag(61, {211});
    // x' = 190 asks for 95, but the first value can go no higher than 100 - 10 = 90. The second is
    // pushed from 60 to 100 to keep the distance.
    EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), 90);
    EXPECT_FLOAT_EQ(slider->RangeMaximumValue(), 100);
    // Moving the other knob to keep the distance brings no 128 report of its own. A listener must
    // read both values on each report.
    EXPECT_EQ(Actions(calls), (std::vector<int>{1, 0, 2}));
    std::vector<PMessage> posted = w.Messages();
    ASSERT_EQ(Events(posted), (std::vector<int>{1, 0}));
    EXPECT_FLOAT_EQ(posted[1].FindFloat("valuemax"), 100);

    // The second knob dragged to 5 puts the pair at the minimum.
    calls.clear();
    // x = 221 is x' = 200, on the second knob at 100. x' = 10 asks for 5, but the second value
    // cannot fall below 0 + 10, and the first is pushed down to 0.
    w.Drag(221, {31});
    EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), 0);
    EXPECT_FLOAT_EQ(slider->RangeMaximumValue(), 10);
    EXPECT_EQ(Actions(calls), (std::vector<int>{129, 128, 130}));

    // Without a distance a knob dragged past the other takes it along.
    slider->SetMinimumDistance(0);
    slider->SetRangeValues(40, 60);
    calls.clear();
    // x' = 80 takes the first knob at 40 and x' = 160 takes it to 80, past the second at 60.
    w.Drag(101, {181});
    EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), 80);
    EXPECT_FLOAT_EQ(slider->RangeMaximumValue(), 80);
    // Here the pushed knob does report: 0 for the dragged one, then 128 for the one taken along,
    // both from a single poll.
    EXPECT_EQ(Actions(calls), (std::vector<int>{1, 0, 128, 2}));

    // A double click in the range mode is an ordinary press.
    calls.clear();
    w.Drag(21, {}, 1, 0, 2);
    // No text editor opens, unlike a double click in the plain and two-sided modes.
    EXPECT_EQ(w.window->EditingState(), 0);
    EXPECT_EQ(Actions(calls), (std::vector<int>{1, 2}));
}

TEST_F(SliderTest, TwoSidedKnobsNeverOverlap)
{
    PMessage message(kMessageCode);
    auto* slider = new UISliderControl(200, "", "%.0f", 0, 100, nullptr, nullptr, &message, 0);
    SliderWindow w(slider);
    slider->SetTwoSided(true);
    slider->SetValue(10, 3);
    // The second value counts from the right end, so 30 puts its knob at position 0.7, while the
    // first stands at 0.1.
    slider->SetValue2(30, 3);
    std::vector<Call> calls, hookCalls;
    g_hookCalls = &hookCalls;
    RecordCalls(slider, &calls, w.backend);
    slider->SetHookFunction(&RecordingHook);
    // The first knob to 80 cuts the second value to 20, its knob moving
    // onto the first.
    w.Drag(41, {181});
    EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), 80);
    EXPECT_FLOAT_EQ(slider->RangeMaximumValue(), 20);
    EXPECT_FLOAT_EQ(slider->Value2Internal(), slider->ValueInternal());
    // The cut of the second value is not reported separately; its new value can be read during the
    // first knob's reports.
    EXPECT_EQ(Actions(calls), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(Actions(hookCalls), (std::vector<int>{1, 0}));
    std::vector<PMessage> posted = w.Messages();
    ASSERT_EQ(Events(posted), (std::vector<int>{1, 0}));
    EXPECT_FLOAT_EQ(posted[1].FindFloat("value2"), 20);

    // The second knob reports 129/128 and, at the release, every way.
    calls.clear();
    hookCalls.clear();
    // Both knobs now stand at x' = 160. The press at x' = 169 lies to their right and takes the
    // second, and x' = 180 is position 0.9, that is 10 from the right end.
    w.Drag(190, {201});
    EXPECT_FLOAT_EQ(slider->RangeMaximumValue(), 10);
    EXPECT_EQ(Actions(calls), (std::vector<int>{129, 128, 130}));
    EXPECT_EQ(Actions(hookCalls), (std::vector<int>{129, 128, 130}));
    EXPECT_FLOAT_EQ(hookCalls.back().value, 10);
    // The list still begins with the first drag's 1 and 0. The second knob then adds 1, 0 and also
    // 2, even though callback and hook have seen the release.
    EXPECT_EQ(Events(w.Messages()), (std::vector<int>{1, 0, 1, 0, 2}));
}

TEST_F(SliderTest, NotificationMaskAndUnchangedRelease)
{
    const struct
    {
        // Bit 1 lets the press through, bit 2 the moves and bit 4 the release. The rows with a
        // single bit set show that each works alone.
        uint8_t mask;
        int flags;
        std::vector<float> steps;
        std::vector<int> actions;
    } kRows[] = {
        {7, 0, {121}, {1, 0, 2}},
        {1, 0, {121}, {1}},
        {2, 0, {121}, {0}},
        {4, 0, {121}, {2}},
        {7, 0, {}, {1}}, // nothing changed: no release
        {7, kSliderReportUnchangedRelease, {}, {1, 2}},
        {0, kSliderReportUnchangedRelease, {121}, {}},
    };
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(int(row.mask));
        auto* slider =
            new UISliderControl(200, "", "%.0f", 0, 100, nullptr, nullptr, nullptr, row.flags);
        SliderWindow w(slider);
        slider->SetRangeEditingMode(true);
        slider->SetRangeValues(20, 80);
        slider->SetNotificationMask(row.mask);
        std::vector<Call> calls;
        RecordCalls(slider, &calls, w.backend);
        // x = 61 is x' = 40, exactly the first knob at 20. A press there changes nothing, which is
        // what the two rows without steps rely on.
        w.Drag(61, row.steps);
        EXPECT_EQ(Actions(calls), row.actions);
    }
}

TEST_F(SliderTest, WheelStepsAndReadOnly)
{
    PMessage message(kMessageCode);
    auto* slider = new UISliderControl(200, "", "%.0f", 0, 100, nullptr, nullptr, &message, 0);
    SliderWindow w(slider);
    std::vector<Call> calls;
    RecordCalls(slider, &calls, w.backend);
    slider->SetValue(50, 3);
    slider->MouseWheel(PPoint(30, 25), 30, 0);
    // A wheel delta of 30 moves the knob by 0.1, so 300 covers the whole bar, whatever the range
    // of values.
    EXPECT_FLOAT_EQ(slider->ValueInternal(), 0.6f);
    slider->MouseWheel(PPoint(30, 25), 30, 0x1);
    // With this modifier the same delta moves 0.0075, which is less than a tenth of the plain
    // step.
    EXPECT_FLOAT_EQ(slider->ValueInternal(), 0.6075f);
    slider->MouseWheel(PPoint(30, 25), -3000, 0);
    // -3000 would be ten bar lengths and stops at the minimum.
    EXPECT_EQ(slider->ValueInternal(), 0.0f);
    EXPECT_EQ(Actions(calls), (std::vector<int>{1, 1, 1}));
    const std::vector<PMessage> posted = w.Messages();
    // One wheel step is a complete change: the callback gets it as 1, while its message carries
    // event 2.
    ASSERT_EQ(Events(posted), (std::vector<int>{2, 2, 2}));
    EXPECT_EQ(posted[0].FindFloat("value"), 60.0f);

    auto* readOnly =
        new UISliderControl(200, "", "%.0f", 0, 100, nullptr, nullptr, nullptr, kSliderReadOnly);
    SliderWindow r(readOnly);
    // Read-only blocks the user's input, not the program's, so the setter still works.
    readOnly->SetValue(50, 3);
    RecordCalls(readOnly, &calls, r.backend);
    // Drops the three wheel reports of the first slider, which share this vector.
    calls.clear();
    readOnly->MouseWheel(PPoint(30, 25), 30, 0);
    r.Click(30);
    r.Click(30, 1, 0, 2);
    EXPECT_EQ(readOnly->ValueInternal(), 0.5f);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(r.window->EditingState(), 0);
}

TEST_F(SliderTest, TypedEntryAppliesUnderTheLockOnlyWhileTheSliderIsThere)
{
    PMessage message(kMessageCode);
    auto* slider = new UISliderControl(200, "Mix", "%0F %%", 0, 1, nullptr, nullptr, &message, 0);
    SliderWindow w(slider);
    slider->SetValue(0.25f, 3);
    std::vector<Call> calls;
    RecordCalls(slider, &calls, w.backend);
    // Opens the editor by a double click, replaces its text and ends the edit. The pump lets
    // anything the end of the edit queued run before the slider is read. A failed ASSERT leaves
    // just this lambda, not the test.
    auto type = [&](const char* text, bool accept)
    {
        w.Click(100, 1, 0, 2);
        ASSERT_EQ(w.window->EditingState(), 1);
        w.window->KitTextEditor()->SetText(text);
        w.window->EndEditing(accept);
        w.backend->Pump();
    };

    w.Click(100, 1, 0, 2);
    ASSERT_EQ(w.window->EditingState(), 1);
    // The editor starts with the value in its value format, 0.25 as "25 %", without the name "Mix"
    // that the label shows.
    EXPECT_STREQ(w.window->GetCurrentlyEditedText().String(), "25 %");
    // 64 wide, centred in the frame inset by 2.
    EXPECT_EQ(w.window->GetTextEditingRectangle(), PRect(88, 22, 152, 38));
    EXPECT_TRUE(calls.empty()); // a double click reports nothing
    // Typed text is read back by the same format: "40" means 40 percent and is stored as 0.4.
    w.window->KitTextEditor()->SetText("40");
    w.window->EndEditing(true);
    w.backend->Pump();
    EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), 0.4f);
    EXPECT_FLOAT_EQ(slider->ValueInternal(), 0.4f);
    // A typed value is reported as a single press action, with no release after it.
    EXPECT_EQ(Actions(calls), (std::vector<int>{1}));
    std::vector<PMessage> posted = w.Messages();
    ASSERT_EQ(Events(posted), (std::vector<int>{1}));
    EXPECT_FLOAT_EQ(posted[0].FindFloat("value"), 0.4f);

    // Cancelled, empty and out-of-range entries.
    type("90", false);
    // An accepted empty text counts as no entry: the value stays 0.4 and nothing is reported.
    type("", true);
    EXPECT_FLOAT_EQ(slider->RangeMinimumValue(), 0.4f);
    // 250 percent would be 2.5 and is clamped to the maximum of 1.
    type("250", true);
    EXPECT_EQ(slider->RangeMinimumValue(), 1.0f);
    type("-1e30", true);
    EXPECT_EQ(slider->RangeMinimumValue(), 0.0f);
    type("nan", true);
    EXPECT_EQ(slider->RangeMinimumValue(), 0.0f);
    // The four reports are for 40, 250, -1e30 and nan. The cancelled and the empty entry gave
    // none, while an entry that ends on the same value is still reported.
    EXPECT_EQ(Actions(calls), (std::vector<int>{1, 1, 1, 1}));

    // The edit ends after the slider left the window: nothing is applied,
    // and the lock is free again.
    calls.clear();
    w.Click(100, 1, 0, 2);
    ASSERT_EQ(w.window->EditingState(), 1);
    w.window->KitTextEditor()->SetText("70");
    // The slider is taken out of the tree but stays alive, so its value can still be checked after
    // the edit has ended.
    ASSERT_EQ(w.root->RemoveElementButDontDelete(slider, false), 0);
    w.window->EndEditing(true);
    w.backend->Pump();
    EXPECT_EQ(slider->RangeMinimumValue(), 0.0f);
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(w.window->LockViewHierarchy());
    w.window->UnlockViewHierarchy();

    // ... or was deleted (ASan proves nothing touches it).
    w.root->AddElement(slider);
    slider->SetFrame(PRect(20, 20, 220, 40));
    w.Click(100, 1, 0, 2);
    ASSERT_EQ(w.window->EditingState(), 1);
    w.window->KitTextEditor()->SetText("70");
    // This call deletes the slider. From here on just the recorded calls are inspected.
    ASSERT_EQ(w.root->RemoveElement(slider, false), 0);
    w.window->EndEditing(true);
    w.backend->Pump();
    EXPECT_TRUE(calls.empty());
}

TEST_F(SliderTest, TypedEntryInTheTwoSidedMode)
{
    PMessage message(kMessageCode);
    auto* slider = new UISliderControl(200, "", "%.0f", 0, 100, nullptr, nullptr, &message, 0);
    SliderWindow w(slider);
    slider->SetTwoSided(true);
    slider->SetValue(10, 3);
    slider->SetValue2(30, 3);
    std::vector<Call> calls;
    RecordCalls(slider, &calls, w.backend);
    auto type = [&](float x, const char* text)
    {
        w.Click(x, 1, 0, 2);
        ASSERT_EQ(w.window->EditingState(), 1);
        w.window->KitTextEditor()->SetText(text);
        w.window->EndEditing(true);
        w.backend->Pump();
    };
    // Near the second knob (x' = 140): its value is edited.
    w.Click(165, 1, 0, 2);
    // x = 165 is x' = 144, closest to the second knob, and the text is that knob's value measured
    // from the right, not its position of 70.
    EXPECT_STREQ(w.window->GetCurrentlyEditedText().String(), "30");
    w.window->EndEditing(false);
    type(165, "25");
    EXPECT_EQ(slider->RangeMaximumValue(), 25.0f);
    EXPECT_FLOAT_EQ(slider->Value2Internal(), 0.75f);
    type(165, "25"); // unchanged: reported all the same
    // x' = 14 is closest to the first knob at 10, so this entry edits the first value.
    type(35, "15");
    EXPECT_EQ(slider->RangeMinimumValue(), 15.0f);
    // A typed value never overlaps the other one.
    type(35, "90");
    EXPECT_EQ(slider->RangeMinimumValue(), 90.0f);
    // The other value gives way, as in a drag: 100 - 90 leaves 10 for the second.
    EXPECT_EQ(slider->RangeMaximumValue(), 10.0f);
    EXPECT_EQ(Actions(calls), (std::vector<int>{129, 129, 1, 1}));
    // In this mode a typed value reaches the callback without a message, whereas the same entry in
    // the plain mode also posts event 1.
    EXPECT_TRUE(w.Messages().empty());
}

TEST_F(SliderTest, ACallbackThatDeletesTheSliderEndsItsPressSafely)
{
    // The slider is deleted in turn during the press, a move and the release, so the tracking code
    // has to notice after each kind of report that it is gone.
    for (int deleteAt : {1, 0, 2})
    {
        SCOPED_TRACE(deleteAt);
        PMessage message(kMessageCode);
        auto* slider = new UISliderControl(200, "", "%.0f", 0, 100, nullptr, nullptr, &message, 0);
        SliderWindow w(slider);
        UIElement* root = w.root;
        int reports = 0;
        slider->callback = [&, root](UISliderControl* s, ui_action action)
        {
            reports++;
            // Must be the last thing the callback does. Deleting the slider destroys its callback
            // member and with it the captures of this running lambda.
            if (action == deleteAt)
                root->RemoveElement(s, false);
        };
        w.Drag(21, {121, 171});
        // Just the background is left, which shows that the slider was really removed.
        EXPECT_EQ(w.root->CountChildren(), 1);
        // Press, two moves and release are the four reports a full press could give; an early
        // deletion gives fewer.
        EXPECT_LE(reports, 4);
    }
}

TEST_F(SliderTest, FontsTextsAndHeights)
{
    auto* slider = new UISliderControl(200, "Level", "%.0f", 0, 100, "min", "max", nullptr,
                                       kSliderSmallTopLabel);
    SliderWindow w(slider);
    slider->SetHeight(24);
    EXPECT_EQ(slider->Height(), 24.0f);
    slider->SetHeight(std::numeric_limits<float>::quiet_NaN());
    slider->SetHeight(-3);
    // NaN and negative heights are ignored, and the last good height of 24 stays.
    EXPECT_EQ(slider->Height(), 24.0f);
    PFont* font = PFontEngine::Default()->GetFont(nullptr, 0, 18);
    slider->SetFont(font);
    slider->SetFont(font); // a second pending font replaces the first
    // The test gives up its own reference before anything is drawn, so the slider has to hold one
    // of its own.
    font->Release();
    slider->SetEnabled(false);
    // The name is longer than the text buffer, and the right format holds conversions that would
    // read or write through pointers if passed to printf with a number.
    slider->SetLabels(std::string(1000, 'L').c_str(), "%s %n %p");
    // Rendering needs the view hierarchy lock. The slider is drawn once disabled and once enabled,
    // so both ways of building the label meet the long text.
    w.window->LockViewHierarchy();
    w.window->Render(w.window->Bounds());
    slider->SetEnabled(true);
    w.window->Render(w.window->Bounds());
    w.window->UnlockViewHierarchy();
    // Strictly less, because the terminating zero needs a place in the buffer too.
    EXPECT_LT(slider->ValueLabelText().Length(), kValueTextBufferSize);
}

// Every colour mode against the reference, pixel for pixel.
TEST_F(SliderTest, ColourModesMatchTheReference)
{
    const struct
    {
        const char* name;
        int mode;
        // What these two mean depends on the mode: small numbers in the hue row, colours in the
        // two-colour row. They are passed on as raw bits.
        uint32_t p1, p2;
        bool range, twoSided, disabled;
        int flags;
        float pos, pos2;
    } kRows[] = {
        {"fill", 0, 0, 0, false, false, false, 0, 0.3f, 0},
        {"fill-range", 0, 0, 0, true, false, false, 0, 0.25f, 0.7f},
        {"fill-disabled", 0, 0, 0, false, false, true, 0, 0.6f, 0},
        {"hue", 1, 200, 230, false, false, false, 0, 0.4f, 0},
        {"gray", 2, 0, 0, false, false, false, 0, 0.5f, 0},
        {"bevel", 3, 0, 0, false, false, false, 0, 0.35f, 0},
        {"bevel-range", 3, 0, 0, true, false, false, 0, 0.2f, 0.8f},
        {"two-colours", 4, 0xFF10C020, 0x80FFFFFF, false, false, false, 0, 0.45f, 0},
        {"traffic-low", 5, 0, 0xFF404040, false, false, false, 0, 0.3f, 0},
        {"traffic-high", 5, 0, 0xFF404040, false, false, false, 0, 0.8f, 0},
        {"two-sided", 6, 0, 0, false, true, false, 0, 0.3f, 0.75f},
        {"hcl", 10, 0, 0, false, false, false, 0, 0.5f, 0},
        {"plain-12", 12, 0, 0, false, false, false, 0, 0.55f, 0},
        {"no-knobs", 4, 0xFF000080, 0xFF800000, false, false, false, kSliderNoKnobMarks, 0.5f, 0},
    };
    UIColorManager* colours = UIColorManager::Default();
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.name);
        const PRect frame(10, 10, 130, 30);
        auto* slider = new UISliderControl(120, "", "%.0f", 0, 100, nullptr, nullptr, nullptr,
                                           kSliderNoValueLabel | row.flags);
        SliderWindow w(slider, frame);
        slider->SetHeight(20);
        // The setter takes ints, and the casts keep the bit pattern of colours whose top bit is
        // set, such as 0xFF10C020.
        slider->SetColorMode(SliderColorMode(row.mode), int(row.p1), int(row.p2));
        slider->SetRangeEditingMode(row.range);
        slider->SetTwoSided(row.twoSided);
        slider->SetValueInternal(row.pos);
        if (row.range)
            slider->SetRangeValues(row.pos * 100, row.pos2 * 100);
        // pos2 is a knob position from the left, but SetValue2 measures from the right: 0.75
        // becomes 100 - 75 = 25. The first value is set before it, so the second knob is placed
        // against its final position.
        if (row.twoSided)
            slider->SetValue2(100 - row.pos2 * 100, 1);
        slider->SetEnabled(!row.disabled);
        ASSERT_TRUE(w.window->LockViewHierarchy());
        w.window->Render(w.window->Bounds());
        w.window->UnlockViewHierarchy();

        // The colours come from the colour manager and are handed to the script, so the comparison
        // does not depend on the current colour scheme.
        const uint32_t selected = colours->GetRGBColor(0xE50000);
        auto hex = [](uint32_t v)
        {
            char text[16];
            std::snprintf(text, sizeof(text), "%08x", v);
            return std::string(text);
        };
        // Sends a float as the hex of its bits, so the script computes with exactly the same
        // number and decimal rounding cannot shift an edge pixel.
        auto fbits = [&](float v)
        {
            uint32_t b;
            std::memcpy(&b, &v, 4);
            return hex(b);
        };
        cantivo_test::TempDir dir;
        {
            // The inner block closes the stream, and so writes the file out, before the script
            // reads it. The positions written are the slider's own after clamping, not those of
            // the row.
            std::ofstream in(dir / "slider.txt");
            in << "W=120 H=20 R=" << std::min<uint32_t>(colours->GetRGBColor(0x870000), 10)
               << " mode=" << row.mode << " range=" << row.range << " twosided=" << row.twoSided
               << " noknobs=" << ((row.flags & kSliderNoKnobMarks) != 0)
               << " disabled=" << row.disabled << " base=" << hex(kBase)
               << " selected=" << hex(selected) << " track=" << hex(colours->GetRGBColor(0xE40000))
               << " variation=" << hex(UIColorManager::MapColorRGB(selected, 0x0BE6))
               << " p1=" << hex(row.p1) << " p2=" << hex(row.p2)
               << " pos=" << fbits(slider->ValueInternal())
               << " pos2=" << fbits(slider->Value2Internal()) << "\n";
        }
        const cantivo_test::ProcessResult run = cantivo_test::RunPython(
            "App/UISliderControl/slider_reference.py", {dir / "slider.txt", dir / "pixels.bin"});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<unsigned char> reference =
            cantivo_test::ReadFileBytes(dir / "pixels.bin");
        // Five bytes per pixel: four of colour and one that says how to compare it. 0 leaves the
        // pixel out, 2 allows a small difference, and anything else demands equality.
        ASSERT_EQ(reference.size(), size_t(120 * 20 * 5));
        const PBufferWindow* bitmap = w.window->BufferWindow();
        int differing = 0, compared = 0;
        for (int y = 0; y < 20; y++)
        {
            for (int x = 0; x < 120; x++)
            {
                const unsigned char* r = &reference[size_t(y * 120 + x) * 5];
                uint32_t expected;
                std::memcpy(&expected, r, 4);
                if (r[4] == 0)
                    continue;
                compared++;
                uint32_t ours;
                // The bar begins at (10, 10) in the window bitmap, hence the offsets; a pixel
                // takes four bytes.
                std::memcpy(&ours, bitmap->pixels + (size_t(y + 10) * bitmap->width + x + 10) * 4,
                            4);
                bool same = ours == expected;
                if (r[4] == 2)
                {
                    same = true;
                    // Each of the four channels may be off by at most 2: 0x80 against 0x82 passes,
                    // 0x80 against 0x83 does not.
                    for (int shift = 0; shift < 32; shift += 8)
                        same = same && std::abs(int((ours >> shift) & 0xFF) -
                                                int((expected >> shift) & 0xFF)) <= 2;
                }
                // Counts each differing pixel but prints the first five, so a completely wrong
                // picture does not flood the log.
                if (!same && differing++ < 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " ours " << hex(ours)
                                  << " reference " << hex(expected);
            }
        }
        EXPECT_EQ(differing, 0);
        // At least 961 of the 2400 pixels must really have been compared. Otherwise a reference
        // that leaves out nearly everything would pass.
        EXPECT_GT(compared, 120 * 8);

        std::error_code ec;
        // If the link cannot be read, the path is empty and the folder ends up in the current
        // directory. The error code form keeps this from throwing.
        const std::filesystem::path folder =
            std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
        std::filesystem::create_directories(folder, ec);
        const std::string png = (folder / (std::string("slider-") + row.name + ".png")).string();
        // Reached even when pixels differ, since those checks do not abort the test, so the
        // picture is there to look at after a failure.
        EXPECT_TRUE(w.backend->WriteBitmapPNG(png.c_str()));
    }
}

namespace
{

// Runs of columns (relative to the bar) where some pixel of the bar's rows
// differs from the plain track: the texts' ink. Gaps of 5 or fewer columns
// (the blank between words) join runs, so each text is one run.
std::vector<std::pair<int, int>> InkRuns(UIWindowVisage* window, PRect frame, int height,
                                         bool disabled = false)
{
    uint32_t track = UIColorManager::Default()->GetRGBColor(0xE40000);
    // Shifting by 25 takes the alpha and halves it in one go: 0x80 becomes 0x40.
    if (disabled)
        track = (track & 0xFFFFFF) | ((track >> 25) << 24); // half the alpha
    // The plain track as the raster blend gives it over the background.
    uint32_t plain = 0;
    // Each channel is d + floor((s - d) * alpha / 256). The floor matters when the track is darker
    // than the background: with d = 64, s = 63 and alpha 128 the step is -0.5, which gives 63,
    // while truncation would give 64.
    for (int shift : {0, 8, 16})
    {
        const int d = (kBase >> shift) & 0xFF, s = (track >> shift) & 0xFF;
        plain |= uint32_t(d + int(std::floor((s - d) * int(track >> 24) / 256.0))) << shift;
    }
    const PBufferWindow* bitmap = window->BufferWindow();
    const int left = int(frame.left), top = int(frame.top), width = int(frame.Width());
    std::vector<std::pair<int, int>> runs;
    // Away from the rounded corners.
    for (int x = 6; x < width - 6; x++)
    {
        bool ink = false;
        // Stops at the first inked pixel of the column and leaves out the top and bottom row of
        // the bar.
        for (int y = 1; y < height - 1 && !ink; y++)
        {
            uint32_t p;
            std::memcpy(&p, bitmap->pixels + (size_t(top + y) * bitmap->width + left + x) * 4, 4);
            // Compares colour without alpha, since plain is built from the three colour channels.
            ink = (p & 0xFFFFFF) != plain;
        }
        if (!ink)
            continue;
        // After ink in column 20, ink in column 26 still joins, with 21 to 25 blank; column 27
        // begins a new run.
        if (!runs.empty() && x - runs.back().second <= 6)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}

} // namespace

TEST_F(SliderTest, LabelsSitBetweenTheEndLabels)
{
    auto* slider = new UISliderControl(200, "Level", "%.0f", 0, 100, "low", "high", nullptr,
                                       kSliderNoKnobMarks);
    SliderWindow w(slider);
    slider->SetHeight(20);
    // This mode, together with the missing knob marks, leaves a plain track, so any other colour
    // found in the bar belongs to a text.
    slider->SetColorMode(kSliderColorMode12, 0, 0);
    slider->SetLabels("Level: %.0f", "%.0f left");
    slider->SetValue(30, 3);
    // Each change of state needs a new render, because InkRuns reads the window's bitmap and not
    // the slider.
    auto render = [&]
    {
        ASSERT_TRUE(w.window->LockViewHierarchy());
        w.window->Render(w.window->Bounds());
        w.window->UnlockViewHierarchy();
    };
    render();
    const std::vector<std::pair<int, int>> runs = InkRuns(w.window, slider->Frame(), 20);
    // LOW, the value label, the right label, HIGH.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_LE(runs[0].first, 8);                  // the minimum text from x = 4
    EXPECT_GE(runs[1].first, runs[0].second + 8); // its inset, 8 past its width
    EXPECT_GE(runs[3].second, 200 - 8);           // the maximum text up to W - 4
    EXPECT_LE(runs[2].second, runs[3].first - 8); // the right label inside its inset
    const int labelWidth = runs[1].second - runs[1].first;

    // Disabled: only the name; without the value label only the ends and the
    // right label.
    slider->SetEnabled(false);
    render();
    std::vector<std::pair<int, int>> disabled = InkRuns(w.window, slider->Frame(), 20, true);
    // LOW, the bare name and HIGH; the right label is gone as well when the slider is disabled.
    ASSERT_EQ(disabled.size(), 3u);
    // "Level" has to be narrower than "Level: 30", which shows that the number was dropped and not
    // just dimmed.
    EXPECT_LT(disabled[1].second - disabled[1].first, labelWidth);

    auto* bare = new UISliderControl(200, "", "%.0f", 0, 100, "low", "high", nullptr,
                                     kSliderNoKnobMarks | kSliderNoValueLabel);
    SliderWindow b(bare);
    bare->SetHeight(20);
    bare->SetColorMode(kSliderColorMode12, 0, 0);
    bare->SetLabels("%.0f", "%.0f left");
    ASSERT_TRUE(b.window->LockViewHierarchy());
    b.window->Render(b.window->Bounds());
    b.window->UnlockViewHierarchy();
    // The two end labels and the right label; the flag removes the value label and leaves the
    // others in place.
    EXPECT_EQ(InkRuns(b.window, bare->Frame(), 20).size(), 3u);
}

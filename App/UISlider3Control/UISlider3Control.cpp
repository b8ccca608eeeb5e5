/*
 * Presents one two-sided slider as three values that add up to its maximum: the slider's value,
 * its range maximum and whatever is left. Movements arrive through a static hook, which finds the
 * control in the slider's user data and passes them to a report method. The report for the first
 * slider limits a second one where the mode calls for it, runs the callback, and last fills and
 * posts the control's own message.
 */
#include "UISlider3Control.h"

#include "PMessage.h"
#include "UIWindowBase.h"

UISlider3Control::UISlider3Control(float width, bool, const char* labelFormat, const char*,
                                   const char* rightFormat, const char*, float minimum,
                                   float maximum, PMessage* message)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_FLAGS_NONE, 1, 64000, 1, 64000, -2.0f, 0)
{
    m_slider1 =
        new UISliderControl(width, labelFormat, "", minimum, maximum, nullptr, nullptr, nullptr, 0);
    // The label is the caller's format as given, not a name joined to one.
    m_slider1->SetLabels(labelFormat, rightFormat);
    // The hook is a static function, so the control travels as the slider's user data.
    m_slider1->SetHookFunction(&UISlider3Control::slider1_hook);
    m_slider1->SetUserData(this);
    m_slider1->SetColorMode(kSliderColorTwoSided, 0, 0);
    m_slider1->SetTwoSided(true);

    SetGroupKind(VERTICAL);
    AddElement(m_slider1);

    if (message != nullptr)
    {
        // The control owns this copy and reuses it for each report. It carries a pointer to the
        // control, which receivers may use only while the control exists.
        m_message = new PMessage(*message);
        m_message->AddPointer("slidercontrol", this);
    }
    // The element starts 1 point wide, so the width is always the default.
    m_width = Frame().Width() < 40.0f ? 260.0f : Frame().Width();
    // Reads m_width, so it has to follow the assignment.
    CalculatePreferredSize();
}

UISlider3Control::~UISlider3Control()
{
    delete m_message;
}

void UISlider3Control::CalculatePreferredSize()
{
    float width = 0, height = 0;
    GetPreferredSize(&width, &height);
    // Only the height comes from the layout; the width stays at m_width.
    SetPreferredSize(m_width, height);
    ApplyLayoutPostProcessing();
}

void UISlider3Control::SetEnabled(bool enabled)
{
    m_slider1->SetEnabled(enabled);
    if (m_slider2 != nullptr)
        m_slider2->SetEnabled(enabled);
}

void UISlider3Control::MoveTo(PPoint point, bool repaint)
{
    UIElement::MoveTo(point, repaint);
}

// ---- Values ----

float UISlider3Control::Value1() const
{
    return m_slider1->Value();
}

float UISlider3Control::Value2() const
{
    if (m_slider1->IsTwoSided())
        return m_slider1->RangeMaximumValue();
    return m_slider2 != nullptr ? m_slider2->Value() : 0.0f;
}

float UISlider3Control::Value3() const
{
    // Derived on each call rather than stored: a maximum of 100 with values 30 and 50 leaves 20.
    return m_slider1->Maximum() - Value1() - Value2();
}

void UISlider3Control::SetValue1(float v)
{
    m_slider1->SetValue(v, 3);
}

void UISlider3Control::SetValue2(float v)
{
    m_slider1->SetValue2(v, 3);
}

void UISlider3Control::SetRangeEditingMode(bool on)
{
    // Range mode also decides the path in Slider1Report, which tests it before the two-sided mode.
    m_slider1->SetRangeEditingMode(on);
    if (m_slider2 != nullptr)
        m_slider2->SetRangeEditingMode(on);
}

void UISlider3Control::SetRangeValues1(float a, float b)
{
    m_slider1->SetRangeValues(a, b);
}

void UISlider3Control::SetRangeValues2(float a, float b)
{
    if (m_slider2 != nullptr)
        m_slider2->SetRangeValues(a, b);
}

float UISlider3Control::RangeMinimumValue1() const
{
    return m_slider1->RangeMinimumValue();
}

float UISlider3Control::RangeMaximumValue1() const
{
    return m_slider1->RangeMaximumValue();
}

float UISlider3Control::RangeMinimumValue2() const
{
    return m_slider2 != nullptr ? m_slider2->RangeMinimumValue() : 0.0f;
}

float UISlider3Control::RangeMaximumValue2() const
{
    return m_slider2 != nullptr ? m_slider2->RangeMaximumValue() : 0.0f;
}

// ---- Reports ----

void UISlider3Control::slider1_hook(UISliderControl* slider, ui_action action, float v, int)
{
    if (slider == nullptr || slider->UserData() == nullptr)
        return;
    static_cast<UISlider3Control*>(slider->UserData())->Slider1Report(action, v);
}

void UISlider3Control::slider2_hook(UISliderControl* slider, ui_action action, float v, int)
{
    if (slider == nullptr || slider->UserData() == nullptr)
        return;
    static_cast<UISlider3Control*>(slider->UserData())->Slider2Report(action, v);
}

bool UISlider3Control::LimitOther(UISliderControl* other, float v)
{
    // With a maximum of 100 and v at 70 the room is 30: another slider at 45 is pulled down to 30,
    // one at 20 stays. The negated test makes a NaN value count as nothing to limit.
    const float room = m_slider1->Maximum() - v;
    if (other == nullptr || !(other->Value() > room))
        return false;
    other->SetValue(room, 3);
    return true;
}

// Post uses the message and the window unchecked, so this test has to pass first. Slider1Report
// asks after its callback, which may have taken the control out of its window.
bool UISlider3Control::CanPost() const
{
    return m_message != nullptr && Window() != nullptr;
}

void UISlider3Control::Post(UISliderControl* reporter, ui_action action)
{
    m_message->ReplaceInt32("event", action, 0);
    Window()->PostMessage(m_message, reporter->GetContext());
}

void UISlider3Control::Slider1Report(ui_action action, float v)
{
    UISliderControl* first = m_slider1;
    const float maximum = first->Maximum();
    if (first->IsRangeEditingMode())
    {
        // In range mode only actions below 128 limit the other slider. The callback gets the
        // action without bit 7, so 130 arrives there as 2, while the message carries 130.
        if (action < 128)
            LimitOther(m_slider2, v);
        if (callback)
        {
            // The copy keeps the function alive if it replaces callback while running. It must not
            // delete the control, whose members are read right after.
            auto call = callback;
            call(this, action & 0x7F);
        }
        if (!CanPost())
            return;
        m_message->ReplaceFloat("value1", first->RangeMinimumValue(), 0);
        m_message->ReplaceFloat("value1max", first->RangeMaximumValue(), 0);
        if (m_slider2 != nullptr)
        {
            m_message->ReplaceFloat("value2", m_slider2->RangeMinimumValue(), 0);
            m_message->ReplaceFloat("value2max", m_slider2->RangeMaximumValue(), 0);
        }
        Post(first, action);
        return;
    }
    if (first->IsTwoSided())
    {
        if (callback)
        {
            auto call = callback;
            call(this, action & 0x7F);
        }
        if (!CanPost())
            return;
        // Read after the callback, so changes it made to the slider reach the message.
        const float value1 = first->Value();
        const float value2 = first->RangeMaximumValue();
        m_message->ReplaceFloat("value1", value1, 0);
        m_message->ReplaceFloat("value2", value2, 0);
        m_message->ReplaceFloat("value3", maximum - value1 - value2, 0);
        Post(first, action);
        return;
    }
    // A plain first slider beside a second one; without the second slider
    // the second value counts as 0.
    LimitOther(m_slider2, v);
    // The second slider has been limited by now, so Value2 is up to date inside the callback.
    if (callback)
    {
        auto call = callback;
        call(this, action & 0x7F);
    }
    if (!CanPost())
        return;
    const float value1 = first->Value();
    const float value2 = m_slider2 != nullptr ? m_slider2->Value() : 0.0f;
    m_message->ReplaceFloat("value1", value1, 0);
    m_message->ReplaceFloat("value2", value2, 0);
    m_message->ReplaceFloat("value3", maximum - value1 - value2, 0);
    Post(first, action);
}

// Unlike the first slider's report this runs no callback; the message alone tells of the change.
// Here the first slider gives way: with a maximum of 100, a second value of 40 caps it at 60.
void UISlider3Control::Slider2Report(ui_action action, float v)
{
    // Only a second slider reports here; nothing creates one.
    UISliderControl* second = m_slider2;
    if (second == nullptr)
        return;
    UISliderControl* first = m_slider1;
    if (second->IsRangeEditingMode())
    {
        if (action < 128)
            LimitOther(first, v);
        if (!CanPost())
            return;
        m_message->ReplaceFloat("value1", first->RangeMinimumValue(), 0);
        m_message->ReplaceFloat("value1max", first->RangeMaximumValue(), 0);
        m_message->ReplaceFloat("value2", second->RangeMinimumValue(), 0);
        m_message->ReplaceFloat("value2max", second->RangeMaximumValue(), 0);
        Post(second, action);
        return;
    }
    LimitOther(first, v);
    if (!CanPost())
        return;
    const float value1 = first->Value();
    const float value2 = second->Value();
    m_message->ReplaceFloat("value1", value1, 0);
    m_message->ReplaceFloat("value2", value2, 0);
    m_message->ReplaceFloat("value3", first->Maximum() - value1 - value2, 0);
    Post(second, action);
}

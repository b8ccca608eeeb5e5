#pragma once
// UISlider3Control: three values that make up a fixed total -- the first
// measured from the left end of a bar, the second from the right end, the
// third what lies between. It holds one slider control in the two-sided
// mode and turns its reports into copies of its message ("value1",
// "value2", "value3", "event"). The paths for an optional second slider stay
// in place but nothing creates one; without it they do nothing.
//
// Threads: the window's thread, like every element.
#include "UIElement.h"
#include "UISliderControl.h"

#include <functional>

class PMessage;

class UISlider3Control : public UIElement
{
public:
    // The flag, text4 and text6 have no effect. The message (may be null)
    // is copied with the pointer item "slidercontrol" = this.
    UISlider3Control(float width, bool unused, const char* labelFormat, const char* text4,
                     const char* rightFormat, const char* text6, float minimum, float maximum,
                     PMessage* message);
    ~UISlider3Control() override;
    UISlider3Control(const UISlider3Control&) = delete;
    UISlider3Control& operator=(const UISlider3Control&) = delete;

    void CalculatePreferredSize() override;
    // On the first slider and, when present, the second.
    virtual void SetEnabled(bool enabled);
    virtual void MoveTo(PPoint point, bool repaint);

    float Value1() const;
    // The first slider's second value in the two-sided mode, else the second
    // slider's value (0 without one).
    float Value2() const;
    float Value3() const;
    // Silent.
    void SetValue1(float v);
    void SetValue2(float v);
    void SetRangeEditingMode(bool on);
    void SetRangeValues1(float a, float b);
    void SetRangeValues2(float a, float b);
    float RangeMinimumValue1() const;
    float RangeMaximumValue1() const;
    // 0 without a second slider.
    float RangeMinimumValue2() const;
    float RangeMaximumValue2() const;

    UISliderControl* FirstSlider() const { return m_slider1; }
    UISliderControl* SecondSlider() const { return m_slider2; }
    PMessage* Message() const { return m_message; }

    // The sliders' hooks; the user data of the reporting slider is the
    // three-value slider.
    static void slider1_hook(UISliderControl* slider, ui_action action, float v, int unused);
    static void slider2_hook(UISliderControl* slider, ui_action action, float v, int unused);

    // Nothing sets it; owners may assign it.
    std::function<void(UISlider3Control*, ui_action)> callback;

private:
    void Slider1Report(ui_action action, float v);
    void Slider2Report(ui_action action, float v);
    // Cuts other's value so that it fits beside v on the first slider's
    // range, repainting it; false when it fitted.
    bool LimitOther(UISliderControl* other, float v);
    void Post(UISliderControl* reporter, ui_action action);
    bool CanPost() const;

    UISliderControl* m_slider1 = nullptr;
    UISliderControl* m_slider2 = nullptr;
    float m_width = 260.0f;
    PMessage* m_message = nullptr;
};

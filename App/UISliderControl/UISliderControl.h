#pragma once
// UISliderControl: a horizontal slider -- a rounded bar whose filled part
// shows a float value between a minimum and a maximum, with a value label
// inside the bar, optional end labels and an optional right label. Besides
// the single value it has a range mode (two knobs marking a range) and a
// two-sided mode (the first value from the left end, the second from the
// right end, never overlapping).
//
// A user change is reported in up to three ways, in this order: the
// callback, the hook and a copy of the slider's message posted to its
// window. Setters called by the program report nothing, except SetValue and
// SetValue2 (which post the message unless their mode is 3).
//
// Threads: the window's thread, under its view-hierarchy lock like every
// element. A press runs its own 20 ms polling loop and returns only after
// the release; a typed entry arrives later and locks the view hierarchy
// itself.
#include "SliderTexts.h"
#include "UIBackground.h"

#include <cstdint>
#include <functional>
#include <memory>

class PFont;
class PMessage;
class PText2;
class UISliderControl;

// What a report stands for: 0 while a value is dragged, 1 at a press (a
// wheel step, a typed entry), 2 at the release; 128 added for the second
// value.
typedef uint8_t ui_action;

// Painting style of the bar, with two integer parameters (SetColorMode).
enum SliderColorMode : uint8_t
{
    kSliderColorFill = 0,         // selected colour from the left edge to the knob
    kSliderColorHue = 1,          // HSV hue strip (parameters: saturation, value)
    kSliderColorGray = 2,         // black to white
    kSliderColorBevel = 3,        // three-dimensional bar
    kSliderColorTwoColours = 4,   // parameter 1 left of the knob, parameter 2 right
    kSliderColorTrafficLight = 5, // as 4, parameter 1 red to yellow to green
    kSliderColorTwoSided = 6,     // selected colour from both ends
    kSliderColorHCLHue = 10,      // hue strip in the HCL space
    // The second slider's HCL strip from hue 220 to 360 (its header names
    // it); this slider draws only the track and the knob marks for it.
    kSliderColorMode12 = 12,
};

// The plain hook: the slider, the action and the value it reports (the
// second value for the actions from 128 on); the int is always 0.
using UISliderHook = void (*)(UISliderControl* slider, ui_action action, float value, int unused);

// Constructor flags.
enum : int
{
    kSliderNoKnobMarks = 0x1,
    kSliderSmallTopLabel = 0x2,
    kSliderReadOnly = 0x4,
    kSliderNoValueLabel = 0x8,
    kSliderReportUnchangedRelease = 0x80,
    kSliderKeepEndLabelCase = 0x100,
};

class UISliderControl : public UIBackground
{
public:
    // format is the value format: the label is the name, a separator and the
    // format. The message (may be null) is copied. A width below 40 gives 260.
    UISliderControl(float width, const char* name, const char* format, float minimum, float maximum,
                    const char* minText, const char* maxText, PMessage* message, int flags);
    // Without a message; the width is the element's current frame width.
    UISliderControl(const char* name, const char* format, float minimum, float maximum,
                    const char* minText, const char* maxText, int flags);
    ~UISliderControl() override;
    UISliderControl(const UISliderControl&) = delete;
    UISliderControl& operator=(const UISliderControl&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;

    // ---- Values ----
    // Clamped into the range; bit 0 of mode moves the knob; mode 3 posts
    // nothing (else the message with "event" 2 when in a window).
    void SetValue(float v, int mode);
    // Rounded half up when the label format holds "%.0f".
    float Value() const;
    // Two-sided mode: the second value, measured from the right end.
    void SetValue2(float v, int mode);
    float Value2() const { return m_value2; }
    float RangeMinimumValue() const { return m_value; }
    float RangeMaximumValue() const { return m_value2; }
    // Both clamped; the value becomes the smaller; reports nothing.
    void SetRangeValues(float a, float b);
    void SetRangeEditingMode(bool on) { m_rangeMode = on; }
    bool IsRangeEditingMode() const { return m_rangeMode; }
    void SetTwoSided(bool on) { m_twoSided = on; }
    bool IsTwoSided() const { return m_twoSided; }
    // The least distance between the range's values (0: none).
    void SetMinimumDistance(float distance);
    float MinimumDistance() const { return m_minimumDistance; }
    // The knob's place 0..1; the value follows; reports nothing.
    void SetValueInternal(float position);
    float ValueInternal() const { return m_position; }
    float Value2Internal() const { return m_position2; }
    void SetDefaultValue(float value);
    void ClearDefaultValue() { m_hasDefault = false; }
    bool HasDefaultValue() const { return m_hasDefault; }
    float DefaultValue() const { return m_default; }

    // ---- Range and texts ----
    // Replaces the range; value and knob stay.
    void SetMinMaxValues(float minimum, float maximum);
    float Minimum() const { return m_minimum; }
    float Maximum() const { return m_maximum; }
    // Null as empty; upper-cased unless flag 0x100.
    void SetMinMidMaxLabels(const char* minText, const char* maxText);
    // Null as empty.
    void SetLabels(const char* labelFormat, const char* rightFormat);
    const PString& LabelFormat() const { return m_texts.labelFormat; }
    const PString& RightLabelFormat() const { return m_texts.rightFormat; }
    const PString& ValueFormat() const { return m_valueFormat; }
    const PString& MinimumText() const { return m_texts.minText; }
    const PString& MaximumText() const { return m_texts.maxText; }
    // The label texts as the next render draws them (value label, right
    // label); empty right label when there is no right format.
    PString ValueLabelText() const;
    PString RightLabelText() const;
    // The two-value forms of the label formats (built on first use).
    const PString& TwoValueLabelFormat();
    const PString& TwoValueRightFormat();

    // ---- Look ----
    void SetColorMode(SliderColorMode mode, int parameter1, int parameter2);
    SliderColorMode ColorMode() const { return m_colorMode; }
    // Colour tokens (or ARGB values) of the filled part, the track and the
    // end labels.
    void SetSelectedColor(uint32_t colour) { m_selectedColour = colour; }
    void SetTrackColor(uint32_t colour) { m_trackColour = colour; }
    void SetEndLabelColor(uint32_t colour) { m_endLabelColour = colour; }
    // Taken by the three texts at the next render (one reference held).
    void SetFont(PFont* font);
    // Fixed height; the label offsets follow.
    void SetHeight(float h);
    float Height() const { return m_height; }
    int SliderFlags() const { return static_cast<int>(m_flags); }

    // ---- Reporting ----
    void SetHookFunction(UISliderHook hook) { m_hook = hook; }
    // A null out is ignored.
    void GetHookFunction(UISliderHook* out) const;
    // Bits of reports in the two-value modes: 1 press, 2 drag, 4 release.
    void SetNotificationMask(uint8_t mask) { m_mask = mask; }
    uint8_t NotificationMask() const { return m_mask; }
    // The slider's message copy (null without one). Its "slidercontrol"
    // item is the slider; "value", "valuemax" (range mode), "value2"
    // (two-sided mode) and "event" (0 drag, 1 press, 2 release) are replaced
    // before each post.
    PMessage* Message() const { return m_message; }
    bool IsTracking() const { return m_tracking; }

    // Owners assign it directly.
    std::function<void(UISliderControl*, ui_action)> callback;

    // The value texts render into buffers of this size.
    static constexpr int kTextBufferSize = 128;
    // Value until the first SetValue.
    static constexpr float kNoValue = -1234.5f;

private:
    void Init(float width, const char* name, const char* format, float minimum, float maximum,
              const char* minText, const char* maxText, PMessage* message, int flags);
    float PositionFor(float v) const;
    float ClampToRange(float v) const;
    float RoundedValue(float v) const;
    bool LabelRoundsHalfUp() const;
    // Repaints the slider (and the window at once when asked).
    void Repaint(bool updateNow);
    // Callback and hook with the action (the hook gets value); false when
    // one of them deleted the slider.
    bool Report(ui_action action, float value);
    // Posts the message with the item set; nothing without window or message.
    void Post(int event, const char* name, float value, const char* name2 = nullptr,
              float value2 = 0.0f);
    // The rules of the two-value modes for the chosen knob at position.
    void ApplyTwoValue(bool second, float position);
    // Reports of the two-value modes (under the mask); false when the
    // slider left its window meanwhile.
    bool ReportTwoValue(bool second, int event);
    void ReleaseSingle();
    void ReleaseTwoValue(bool second);
    void OpenEditor(bool second);
    // Called with the window's view-hierarchy lock held; releases it.
    void CommitEditor(UIWindowBase* window, UIElementRef self, bool second, const PString& text);
    // The bar's left edge and width as drawn.
    void BarGeometry(float* L, float* T, float* W) const;
    void RenderBar(PBufferWindow* bitmap, float L, float T, float W, float H, int k1, int k2,
                   uint32_t selected, uint32_t track, uint32_t edge, float R, uint32_t variation);
    void RenderKnobs(PBufferWindow* bitmap, float L, float T, float H, int k1, int k2);
    void RenderTexts(PBufferWindow* bitmap, float L, float T, float W);
    void ApplyPendingFont();

    PString m_valueFormat;
    SliderTexts m_texts;
    PText2* m_labelText = nullptr;
    PText2* m_rightText = nullptr;
    PText2* m_endText = nullptr;
    uint32_t m_selectedColour = 0xE50000;
    uint32_t m_trackColour = 0xE40000;
    uint32_t m_endLabelColour = 0xE70000;
    PFont* m_pendingFont = nullptr;
    float m_position = 0.0f;
    float m_position2 = 0.0f;
    float m_default = 0.0f;
    bool m_hasDefault = false;
    UISliderHook m_hook = nullptr;
    bool m_tracking = false;
    bool m_twoSided = false;
    bool m_rangeMode = false;
    uint8_t m_mask = 7;
    SliderColorMode m_colorMode = kSliderColorFill;
    uint32_t m_colorParameter1 = 0;
    uint32_t m_colorParameter2 = 0;
    float m_value = kNoValue;
    float m_value2 = 0.0f;
    float m_width = 260.0f;
    float m_minimum = 0.0f;
    float m_maximum = 100.0f;
    float m_minimumDistance = 0.0f;
    float m_height = 20.0f;
    bool m_heightSet = false;
    uint32_t m_flags = 0;
    PMessage* m_message = nullptr;
    float m_labelOffset = 0.0f;
    float m_endLabelOffset = 0.0f;
    // Cleared by the destructor: code that ran a callback checks it before
    // touching the slider again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

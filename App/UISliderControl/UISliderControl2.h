#pragma once
// UISliderControl2: the second slider -- horizontal or vertical, with an
// optional value step and a range mode with two knobs. It reports only
// through its callback (no message, no hook). Texts, value text codes and
// the "Enter value" editor work as in UISliderControl.
//
// Threads: the window's thread, like every element. A single-value press
// runs the window's mouse tracking, a range press a 20 ms polling loop; both
// return after the release. A typed entry arrives later and locks the view
// hierarchy itself.
#include "UISliderControl.h"

#include <functional>
#include <memory>

// The HCL hue strip whose hue runs from 220 to 360 across the bar.
inline constexpr SliderColorMode kSliderColorHCLHueCool = static_cast<SliderColorMode>(12);

// Constructor flags of this slider besides those of UISliderControl.
enum : int
{
    kSlider2Vertical = 0x20,
    kSlider2RangeMode = 0x40,
};

class UISliderControl2 : public UIBackground
{
public:
    // The label is the name, a separator and the format; the length is the
    // element's frame width (260 below 40).
    UISliderControl2(const char* name, const char* format, float minimum, float maximum,
                     const char* minText, const char* maxText, int flags);
    ~UISliderControl2() override;
    UISliderControl2(const UISliderControl2&) = delete;
    UISliderControl2& operator=(const UISliderControl2&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;

    // ---- Values ----
    // Clamped; bit 0 of mode moves the knob; unless mode is 3 the callback
    // gets 1. No step is applied.
    void SetValue(float v, int mode);
    // Rounded half up when the label format holds "%.0f".
    float Value() const;
    float Value2() const { return m_value2; }
    // Switches the range mode on for good; the same reports as SetValue.
    void SetValue2(float v, int mode);
    // Switches the range mode on; both clamped, the value becomes the
    // smaller; reports nothing.
    void SetRangeValues(float a, float b);
    bool IsRangeMode() const { return (m_flags & kSlider2RangeMode) != 0; }
    bool IsVertical() const { return (m_flags & kSlider2Vertical) != 0; }
    // The knob's place 0..1; the value follows, snapped to the step.
    void SetValueInternal(float position);
    float ValueInternal() const { return m_position; }
    float Value2Internal() const { return m_position2; }
    // Values snap to minimum + whole steps (0: none).
    void SetStep(float step);
    float Step() const { return m_step; }
    // The least distance between the range's values (0: none).
    void SetMinimumDistance(float distance);
    float MinimumDistance() const { return m_minimumDistance; }

    // ---- Range and texts ----
    // Replaces the range; value and knob stay.
    void SetMinMaxValues(float minimum, float maximum);
    float Minimum() const { return m_minimum; }
    float Maximum() const { return m_maximum; }
    // Null as empty; upper-cased unless flag 0x100.
    void SetMinMaxLabels(const char* minText, const char* maxText);
    // Null as empty.
    void SetLabels(const char* labelFormat, const char* rightFormat);
    const PString& LabelFormat() const { return m_texts.labelFormat; }
    const PString& RightLabelFormat() const { return m_texts.rightFormat; }
    const PString& ValueFormat() const { return m_valueFormat; }
    const PString& MinimumText() const { return m_texts.minText; }
    const PString& MaximumText() const { return m_texts.maxText; }
    // The label texts as the next render draws them.
    PString ValueLabelText();
    PString RightLabelText();
    const PString& TwoValueLabelFormat();
    const PString& TwoValueRightFormat();

    // ---- Look ----
    void SetColorMode(SliderColorMode mode, int parameter1, int parameter2);
    SliderColorMode ColorMode() const { return m_colorMode; }
    // Tokens (or ARGB values) of the filled part and of the track.
    void SetColors(unsigned selectedToken, unsigned trackToken);
    // Fixed thickness (the bar's height, its width when vertical).
    void SetThickness(float thickness);
    float Thickness() const { return m_thickness; }
    // Preferred length along the slider (260 below 40).
    void SetLength(float length);
    float Length() const { return m_length; }
    int SliderFlags() const { return static_cast<int>(m_flags); }
    bool IsTracking() const { return m_tracking; }

    // Owners assign it directly.
    std::function<void(UISliderControl2*, ui_action)> callback;
    // Asked for the value label outside the range mode: writes at most
    // size bytes (zero included) into out and returns true, or declines.
    std::function<bool(char* out, size_t size, float value)> textFunction;

    static constexpr int kTextBufferSize = 128;
    static constexpr float kNoValue = -1234.5f;

private:
    float ClampToRange(float v) const;
    float PositionFor(float v) const;
    float RoundedValue(float v) const;
    // Value from the position, snapped when a step is set (the position then
    // follows the snapped value).
    void ValueFromPosition(float position);
    void Repaint(bool updateNow);
    // Calls a copy of the callback; false when the slider was deleted by it.
    bool Report(ui_action action);
    // The bar in data coordinates: left, top, extent along the slider and
    // the thickness across.
    void BarGeometry(float* L, float* T, float* E) const;
    void MouseDownSingle(PPoint point, int buttons, int modifiers);
    void MouseDownRange(PPoint point, int buttons, int modifiers);
    void ApplyRange(bool second, float position);
    void OpenEditor();
    void CommitEditor(UIWindowBase* window, const PString& text);
    void RenderBar(PBufferWindow* bitmap, PRect bar, int k1, int k2, uint32_t selected,
                   uint32_t track, uint32_t edge, uint32_t radius);
    void RenderKnobs(PBufferWindow* bitmap, PRect bar, int k1, int k2);
    void RenderTexts(PBufferWindow* bitmap, PRect bar, float E);
    void RenderEndLabel(PBufferWindow* bitmap, const PString& text, bool right, PRect bar, float E,
                        uint32_t colour, float* inset);
    PString RenderLabel(const char* format);

    PString m_valueFormat;
    SliderTexts m_texts;
    PText2* m_labelText = nullptr;
    PText2* m_rightText = nullptr;
    PText2* m_endText = nullptr;
    uint32_t m_selectedColour = 0xE50000;
    uint32_t m_trackColour = 0xE40000;
    float m_position = 0.0f;
    float m_position2 = 0.0f;
    float m_step = 0.0f;
    bool m_tracking = false;
    SliderColorMode m_colorMode = kSliderColorFill;
    uint32_t m_colorParameter1 = 0;
    uint32_t m_colorParameter2 = 0;
    float m_value = kNoValue;
    float m_value2 = 0.0f;
    float m_length = 260.0f;
    float m_minimum = 0.0f;
    float m_maximum = 100.0f;
    float m_minimumDistance = 0.0f;
    float m_thickness = 20.0f;
    bool m_thicknessSet = false;
    uint32_t m_flags = 0;
    float m_labelOffset = 0.0f;
    float m_endLabelOffset = 0.0f;
    // Cleared by the destructor: code that ran the callback checks it before
    // touching the slider again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

#pragma once
// UILightWeightSlider: a slider that is not an element -- a plain record an
// owner element keeps, gives a rectangle of its own drawing area and
// forwards drawing, presses and wheel events to. A name at the left, the
// value at the right, a filled bar; linear or in decibels (the value is then
// a linear gain, shown above a decibel floor). The owner fills the fields.
//
// Threads: the owner element's window thread; MouseDown returns after the
// release.
#include "PRect.h"
#include "PString.h"

#include <cstdint>
#include <functional>

class PBufferWindow;
class PText2;
class UIWindowBase;

struct UILightWeightSlider
{
    // Actions given to valueCallback: 1 a press that set the value from the
    // pointer, 0 drag changes and the resets, 2 after a drag that changed
    // the value and for wheel steps.
    using Callback = std::function<void(UILightWeightSlider* slider, int action, float value)>;

    UILightWeightSlider() = default;
    ~UILightWeightSlider();
    UILightWeightSlider(const UILightWeightSlider&) = delete;
    UILightWeightSlider& operator=(const UILightWeightSlider&) = delete;

    // Draws into rect; returns true.
    bool Render(PRect rect, PBufferWindow* window);
    // A press inside rect, with its drag until the release; returns true.
    bool MouseDown(PRect rect, UIWindowBase* window, PPoint point, int buttons, int clicks);
    // One wheel step; returns true.
    bool MouseWheel(PRect rect, UIWindowBase* window, PPoint point, float delta);

    // Value and bar position 0..1 (decibels above the floor in decibel mode).
    float ConvertValueToNormalizedValue(float v) const;
    float ConvertNormalizedValueToValue(float n) const;

    // The right text as Render draws it, and the left one (the name, or the
    // value under the name when the name serves as the format).
    PString ValueText() const;
    PString NameText() const;

    float dBFloor = -60.0f;
    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
    uint32_t trackColor = 0xE40000;
    uint32_t fillColor = 0xE50000;
    uint32_t textColor = 0xE60000;
    // When set, read at every render and written at every change.
    float* boundValue = nullptr;
    bool dBMode = false;
    // A value outside the range is shown dimmed and not editable.
    bool dimWhenOutOfRange = false;
    PString name;
    PString valueFormat;
    Callback valueCallback;
    Callback secondaryClickCallback;
    // Created at the first render; owned.
    PText2* text = nullptr;
    // The rectangle of the last render, press or wheel event.
    PRect rect;

    // The light-weight slider renders into this many bytes.
    static constexpr int kTextBufferSize = 256;

private:
    bool IsOutOfRange() const;
    float MaxDecibels() const;
    // The value of bar position n with the integer ranges applied.
    float ValueAt(float n) const;
    void Changed(UIWindowBase* window, int action);
    void Repaint(UIWindowBase* window) const;
};

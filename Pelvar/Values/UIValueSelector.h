#pragma once
// UIValueSelector<T>: the compact numeric control. A UIButton whose label is
// the current value written through a printf-style value format (PString::
// FormatData), optionally followed by a unit. Two looks, chosen at
// construction: classic (button layout 40, a label with a pair of small up
// and down arrows, drawn by UIButton) and modern (UIVS_MODERN: only the value
// text, highlighted while hovered).
//
// Instances: int, float and short (explicitly instantiated in the .cpp).
// Builders configure the public fields directly, then call SetValue; every
// change goes through SetValue (rounding to step, clamping, data item,
// variable, label). A user change is reported through on_change after every
// binding was written; on_edit_end marks the end of a gesture. The selector
// never posts a message.
//
// Threads: used by the thread that dispatches its window's events. The
// gestures (UIValueSelectorMouse.cpp) are modal loops on that thread; the
// typed value is applied under the window's view-hierarchy lock.
#include "PString.h"
#include "PText2.h"
#include "UIButton.h"

#include <atomic>
#include <cstdint>
#include <functional>

class DataItem;
class UIPopUp;

using UIVSFlags = uint32_t;
enum : UIVSFlags
{
    // Classic: on_change after every arrow repeat and right-drag move.
    UIVS_NOTIFY_WHILE_TRACKING = 0x1,
    // Classic: a single click on the label part does nothing.
    UIVS_EDIT_ON_DOUBLE_CLICK = 0x4,
    // Classic: no right-button drag.
    UIVS_NO_RIGHT_DRAG = 0x10,
    // Labels begin with value_to_text, typed text is read with text_to_value;
    // set by SetSpecialFormatting.
    UIVS_SPECIAL_FORMATTING = 0x20,
    UIVS_MODERN = 0x40,
    // Modern: the system font instead of the system header font.
    UIVS_SYSTEM_FONT = 0x80,
    // An "s" after the unit unless the value is 1 or -1.
    UIVS_PLURAL_UNIT = 0x100,
    // Modern with UIVS_SYSTEM_FONT: button height and text offset.
    UIVS_BUTTON_METRICS = 0x200,
};

template <typename T> class UIValueSelector : public UIButton
{
public:
    explicit UIValueSelector(UIVSFlags flags);
    ~UIValueSelector() override;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseUp(PPoint point) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;
    void CalculatePreferredSize() override;

    // Rounds to step, clamps into the range, writes data_item, then
    // variable, and rebuilds the label. Calls no callback.
    void SetValue(T newValue);
    // Sets UIVS_SPECIAL_FORMATTING and keeps copies of both functions; the
    // label is not rebuilt.
    void SetSpecialFormatting(std::function<PString(T)> valueToText,
                              std::function<T(PString)> textToValue);
    // The widest label the selector can show (a new string).
    PString GetLabelForMaximumWidthValue();
    // The label of v: special text, formatted number, unit and plural "s".
    PString LabelForValue(T v) const;

    // v rounded to a multiple of quantum (0 counts as 1); see SetValue.
    static T RoundToMultiple(T v, T quantum);
    // v clamped into the range; reversed ends clamp into the reversed range.
    T ClampToRange(T v) const;
    // The value a gesture starts from: data_item's when bound, else value.
    T StartValue() const;

    // Fields, public: builders assign them directly.
    UIVSFlags flags = 0;
    T minimum = 0;
    T maximum = 1;
    // 0 counts as 1.
    T step = 1;
    // One arrow repeat, wheel or trackpad event; the stride of the
    // widest-label scan.
    T increment = 1;
    T value = 0;
    PString format;
    PString unit;
    // Kept equal to value by SetValue; not owned.
    T* variable = nullptr;
    DataItem* data_item = nullptr;
    // Draws the value in the modern look.
    PText2 value_text;
    // Colour tokens of the modern text, picked by hover (0, 1).
    uint32_t text_color = 0xB20000;
    uint32_t hover_color = 0xF10000;
    uint8_t hover = 0;
    std::function<void(UIValueSelector<T>*)> on_change;
    std::function<void(UIValueSelector<T>*)> on_edit_end;
    // Fills the modern look's pop-up of values: items whose data holds the
    // value as an unsigned 32-bit integer.
    std::function<void(UIPopUp*)> on_build_menu;
    std::function<PString(T)> value_to_text;
    std::function<T(PString)> text_to_value;

    // Milliseconds of the last trackpad event that was used, shared by all
    // selectors of one value type. Only the event thread uses it; atomic so
    // that a stray caller cannot tear it.
    static std::atomic<int64_t> last_wheel_timestamp;

private:
    // Typed entry over the control (both looks).
    void StartTypedEntry();
    void ArrowGesture(PPoint point, float boxY, float boxHeight);
    void VerticalDrag(PPoint point, int modifiers);
    void RightDrag();
    void PopUpOfValues();
    // One wheel or trackpad step in either look.
    void WheelStep(PPoint point, float delta);
    // The value read as data_item's type would give it back.
    T ReadDataItem() const;
    void WriteDataItem(T v);
};

extern template class UIValueSelector<int>;
extern template class UIValueSelector<float>;
extern template class UIValueSelector<short>;

// A classic selector (flags 0) bound to variable, sized for its widest label
// and set to the variable's value (rounded, clamped and written back); a
// null variable leaves it unbound at its default. increment is the wheel
// step. The caller owns the result (normally by adding it to a parent).
template <typename T>
UIValueSelector<T>* CreateValueSelector(T* variable, T minimum, T maximum, T step, T increment,
                                        const char* format, const char* unit, const char* tooltip);
extern template UIValueSelector<int>*
CreateValueSelector<int>(int*, int, int, int, int, const char*, const char*, const char*);
extern template UIValueSelector<float>* CreateValueSelector<float>(float*, float, float, float,
                                                                   float, const char*, const char*,
                                                                   const char*);

// A modern selector (plus UIVS_PLURAL_UNIT when plural) set to value; no
// variable, data item or callback. The caller owns the result.
template <typename T>
UIValueSelector<T>* CreateModernValueSelector(T value, T minimum, T maximum, T step, T increment,
                                              const char* format, const char* unit,
                                              const char* help, bool plural);
extern template UIValueSelector<short>* CreateModernValueSelector<short>(short, short, short, short,
                                                                         short, const char*,
                                                                         const char*, const char*,
                                                                         bool);

// The value selector's model: rounding and clamping, the bindings, the label
// text and the widest label, sizing and drawing, and the factories. The
// gestures are in UIValueSelectorMouse.cpp.
#include "UIValueSelector.h"
#include "UIValueSelectorInternal.h"

#include "DataItem.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <cmath>
#include <limits>
#include <type_traits>

using namespace uivalueselector;

namespace
{

// The widest-label scan visits at most this many values: a huge range or a
// tiny float increment must not stall the layout (the whole 16-bit range
// fits).
constexpr int kMaxLabelScan = 65536;

// Tested as one mask in CalculatePreferredSize, which then looks at each bit and copies the
// preferred width or height into the matching limit.
constexpr UIFlags kAdjustFlags = UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT |
                                 UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;

// The global manager pointer is loaded once, so the null test and the call use the same pointer.
// With no manager the token itself is returned as the colour.
uint32_t ResolveColour(uint32_t value)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(value) : value;
}

// The integer rule: a remainder below half the quantum (shifted right by 1)
// rounds toward zero, any other away from zero. Wide arithmetic, so that the
// magnitude of the most negative value and a step past the end cannot
// overflow; the caller saturates.
int64_t RoundInteger(int64_t v, int64_t quantum)
{
    // Callers widen from at most 32 bits, so negating here cannot overflow. The sign of the
    // quantum is dropped and 0 becomes 1, which keeps the modulo below defined.
    int64_t q = quantum < 0 ? -quantum : quantum;
    if (q == 0)
        q = 1;
    const int64_t m = v < 0 ? -v : v;
    const int64_t r = m % q;
    if (r == 0)
        return v;
    // The shift truncates for odd quanta: with 5 the threshold is 2, so 6 (remainder 1) gives 5
    // while 7 (remainder 2) gives 10. Working on the magnitude makes negatives mirror this, -7
    // giving -10.
    if (r < (q >> 1))
        return v >= 0 ? v - r : -(m - r);
    return v >= 0 ? v + q - r : -(m + q - r);
}

float RoundFloat(float v, float quantum)
{
    // A negative quantum counts by its magnitude, and 0 or NaN becomes 1, because fmod by either
    // would give NaN.
    float q = std::fabs(quantum);
    if (q == 0.0f || std::isnan(q))
        q = 1.0f;
    const float m = std::fabs(v);
    const float r = std::fmod(m, q);
    float out = v;
    if (r != 0.0f)
    {
        // The threshold is the true half, unlike the integer rule, and an exact half goes away
        // from zero: with quantum 1, 2.5 gives 3 and -2.5 gives -3.
        if (r < q * 0.5f)
            out = v >= 0.0f ? v - r : -(m - r);
        else
            out = v >= 0.0f ? v + q - r : -(m + q - r);
    }
    // -0 is stored as 0.
    return out == 0.0f ? 0.0f : out;
}

} // namespace

// ---- Construction ----

template <typename T>
UIValueSelector<T>::UIValueSelector(UIVSFlags selectorFlags)
    : UIButton("100000", 0u, nullptr), format("%d"), value_text("", nullptr, 0xFF000000u)
{
    SetBehaviour(0x400);
    SetLayout(40);
    // The preferred height becomes the minimum height, the width does not.
    m_flags = (m_flags & ~UIFlags(UI_ADJUST_MINIMUM_WIDTH)) | UI_ADJUST_MINIMUM_HEIGHT;
    flags = selectorFlags;
    PFontEngine* engine = PFontEngine::Default();
    // The look is settled here, since the text font and the mouse-moved flag are set only in this
    // branch. Adding UIVS_MODERN to the field later would bring neither.
    if (flags & UIVS_MODERN)
    {
        value_text.SetText("0");
        PFont* font = engine != nullptr
                          ? ((flags & UIVS_SYSTEM_FONT) != 0 ? engine->GetSystemFont()
                                                             : engine->GetSystemHeaderFont())
                          : nullptr;
        if (font != nullptr)
        {
            value_text.SetFont(font);
            // The getter's reference is given up once the text has been handed the font; the same
            // pattern follows for the medium font.
            font->Release();
        }
        m_flags |= UI_REQUIRES_MOUSE_MOVED_EVENTS;
    }
    // The button's own font is set in the modern look too, where the button-height queries in
    // CalculatePreferredSize and Render use the font of m_labelText rather than that of
    // value_text.
    PFont* medium = engine != nullptr ? engine->GetSystemMediumFont() : nullptr;
    SetFont(medium, nullptr);
    if (medium != nullptr)
        medium->Release();
}

// The variable and the data item are raw pointers and are not released here. Whoever binds them
// must keep them alive for as long as SetValue or StartValue can run.
template <typename T> UIValueSelector<T>::~UIValueSelector() = default;

// ---- Value model ----

template <typename T> T UIValueSelector<T>::RoundToMultiple(T v, T quantum)
{
    // Integers are rounded in 64 bits and then saturated, so a result at the end of the type need
    // not be a multiple: the short 32767 with quantum 10 rounds to 32770 and comes back as 32767.
    if constexpr (std::is_floating_point_v<T>)
        return RoundFloat(v, quantum);
    else
        return SaturateTo<T>(RoundInteger(int64_t(v), int64_t(quantum)));
}

template <typename T> T UIValueSelector<T>::ClampToRange(T v) const
{
    // A NaN fails both comparisons and is returned unchanged, which is why SetValue replaces it
    // first.
    if (minimum < maximum)
    {
        if (v < minimum)
            return minimum;
        if (v > maximum)
            return maximum;
        return v;
    }
    // Reversed (or equal) ends clamp into the reversed range.
    if (v < maximum)
        return maximum;
    // With minimum 10 and maximum 0, a v of 12 becomes 10 and a v of -3 becomes 0. With equal ends
    // every ordinary value becomes that end.
    if (v > minimum)
        return minimum;
    return v;
}

// Requires a bound data_item; StartValue checks that before calling. The type of the local
// variable selects what is asked of the item.
template <typename T> T UIValueSelector<T>::ReadDataItem() const
{
    if constexpr (std::is_same_v<T, float>)
    {
        float v = 0.0f;
        data_item->Get(v);
        return v;
    }
    else if constexpr (std::is_same_v<T, short>)
    {
        // Read as 16 unsigned bits and reinterpreted, so 0xFFFF comes back as -1.
        unsigned short v = 0;
        data_item->Get(v);
        return static_cast<short>(v);
    }
    else
    {
        unsigned int v = 0;
        data_item->Get(v);
        return static_cast<int>(v);
    }
}

// Requires a bound data_item. A short of -1 is written as 0xFFFFFFFF, whose low 16 bits are what
// ReadDataItem turns back into -1.
template <typename T> void UIValueSelector<T>::WriteDataItem(T v)
{
    if constexpr (std::is_same_v<T, float>)
        data_item->Set(v);
    else
        // The value's bits; a short is sign-extended first.
        data_item->Set(static_cast<unsigned int>(static_cast<int>(v)));
}

// Reading the item rather than the cached field lets a gesture continue from a change made
// elsewhere. The result is neither rounded nor clamped, and variable is not consulted.
template <typename T> T UIValueSelector<T>::StartValue() const
{
    return data_item != nullptr ? ReadDataItem() : value;
}

// Clamping comes after rounding, so the range wins over the step: with range 0 to 10 and step 4,
// 10 rounds to 12 and is stored as 10. The field is set before the bindings and the label, which
// are all derived from it.
template <typename T> void UIValueSelector<T>::SetValue(T newValue)
{
    T v = newValue;
    if constexpr (std::is_floating_point_v<T>)
    {
        // A NaN would survive every comparison of the clamp: it becomes the
        // lower end. Infinities clamp straight to an end (rounding one would
        // give NaN).
        if (std::isnan(v))
            v = minimum < maximum ? minimum : maximum;
        if (std::isfinite(v))
            v = RoundToMultiple(v, step);
        v = ClampToRange(v);
        // A NaN can still be here when maximum itself is NaN, because the replacement above then
        // yields NaN again.
        if (std::isnan(v))
            v = 0.0f;
    }
    else
    {
        v = ClampToRange(RoundToMultiple(v, step));
    }
    value = v;
    if (data_item != nullptr)
        WriteDataItem(value);
    if (variable != nullptr)
        *variable = value;
    SetLabel(LabelForValue(value), true);
}

template <typename T>
void UIValueSelector<T>::SetSpecialFormatting(std::function<PString(T)> valueToText,
                                              std::function<T(PString)> textToValue)
{
    // The flag is set even when the functions passed are empty. Label code therefore tests
    // value_to_text as well, since calling an empty std::function throws.
    flags |= UIVS_SPECIAL_FORMATTING;
    value_to_text = std::move(valueToText);
    text_to_value = std::move(textToValue);
}

// ---- Labels ----

template <typename T> PString UIValueSelector<T>::LabelForValue(T v) const
{
    PString text;
    // The special text goes in front of the formatted number and does not replace it.
    if ((flags & UIVS_SPECIAL_FORMATTING) != 0 && value_to_text)
        text = value_to_text(v);
    text += format.FormatData(static_cast<float>(v), 0.0f);
    if (unit.Length() > 0)
    {
        text += " ";
        text += unit;
        // With the unit "day", 0 and 1.5 get "days" while 1 and -1 keep "day". An empty unit adds
        // neither the space nor the "s".
        if ((flags & UIVS_PLURAL_UNIT) != 0 && v != T(1) && v != T(-1))
            text += "s";
    }
    return text;
}

template <typename T> PString UIValueSelector<T>::GetLabelForMaximumWidthValue()
{
    // The scan needs a positive increment to end; with any other it falls
    // back to the labels of the two ends.
    if ((flags & UIVS_SPECIAL_FORMATTING) != 0 && increment > T(0))
    {
        PString widest;
        // An empty or reversed range, or a missing function, gives an empty string instead of the
        // labels of the ends.
        if (!(minimum < maximum) || !value_to_text)
            return widest;
        using Wide = std::conditional_t<std::is_floating_point_v<T>, float, int64_t>;
        // The wider counter lets the last step pass the end without wrapping. For shorts up to
        // 32767 with increment 10, 32760 steps to 32770 and the loop stops, whereas a short would
        // wrap to a negative number and go on.
        Wide v = minimum;
        for (int visited = 0; v < Wide(maximum) && visited < kMaxLabelScan; visited++)
        {
            const PString text = value_to_text(static_cast<T>(v));
            if (text.Length() > widest.Length())
                widest = text;
            const Wide next = v + Wide(increment);
            // A float increment lost in the value's precision ends the scan.
            if (!(next > v))
                break;
            v = next;
        }
        return widest;
    }
    const PString atMaximum = LabelForValue(maximum);
    const PString atMinimum = LabelForValue(minimum);
    // String length decides, not drawn width, and a tie goes to the maximum. For a plain "%d" over
    // -100 to 99, "-100" wins over "99".
    return atMinimum.Length() > atMaximum.Length() ? atMinimum : atMaximum;
}

// ---- Sizing and drawing ----

template <typename T> void UIValueSelector<T>::CalculatePreferredSize()
{
    if ((flags & UIVS_MODERN) == 0)
    {
        UIButton::CalculatePreferredSize();
        return;
    }
    // Measuring the widest label instead of the current one keeps the size steady while the value
    // changes. The font is the one Render draws with.
    PText2 measure(GetLabelForMaximumWidthValue(), value_text.Font());
    int w = 0;
    int h = 0;
    measure.GetTransformedExtents(&w, &h);
    const float width = static_cast<float>(w);
    float height = static_cast<float>(h);
    const bool systemFont = (flags & UIVS_SYSTEM_FONT) != 0;
    const bool buttonMetrics = (flags & UIVS_BUTTON_METRICS) != 0;
    PFontEngine* engine = PFontEngine::Default();
    // Only the system font without button metrics keeps the bare text height; the other modern
    // combinations are fitted to the standard button.
    if (!(systemFont && !buttonMetrics) && engine != nullptr)
    {
        float offset = 0.0f;
        const float buttonHeight = engine->GetStandardButtonHeight(&offset, m_labelText->Font());
        // With a button height of 20 and an offset of 4, text 16 high gives 20 and text 24 high
        // gives 28.
        height = height < buttonHeight ? buttonHeight : offset + height;
    }
    m_preferredWidth = width;
    m_preferredHeight = height;
    if ((m_flags & kAdjustFlags) != 0)
    {
        if (m_flags & UI_ADJUST_MINIMUM_WIDTH)
            m_minWidth = width;
        if (m_flags & UI_ADJUST_MINIMUM_HEIGHT)
            m_minHeight = height;
        if (m_flags & UI_ADJUST_MAXIMUM_WIDTH)
            m_maxWidth = width;
        if (m_flags & UI_ADJUST_MAXIMUM_HEIGHT)
            m_maxHeight = height;
    }
    ApplyLayoutPostProcessing();
}

template <typename T> void UIValueSelector<T>::Render(PBufferWindow* bitmap)
{
    if ((flags & UIVS_MODERN) == 0)
    {
        UIButton::Render(bitmap);
        return;
    }
    if (bitmap == nullptr)
        return;
    uint32_t colour = ResolveColour(hover != 0 ? hover_color : text_color);
    // A disabled control keeps its colour but has the top byte replaced by 0x80, so 0xFF102030
    // becomes 0x80102030.
    if (!IsEnabled())
        colour = (colour & 0x00FFFFFFu) | 0x80000000u;
    // The text is copied from the button label at each draw, so SetValue only has to update the
    // label.
    value_text.SetText(m_label);
    value_text.SetColor(colour);
    const PPoint data = DataPosition();
    // Snaps to whole pixels with an exact half going down: 10.5 gives 10 and 10.6 gives 11.
    PPoint at(std::floor(m_frame.left + data.x + 0.499f),
              std::floor(m_frame.top + data.y + 0.499f));
    // The same offset query is used in CalculatePreferredSize, so the two conditions must be
    // changed together. Without a font engine the offset stays 0.
    if ((flags & UIVS_SYSTEM_FONT) != 0 && (flags & UIVS_BUTTON_METRICS) != 0)
    {
        float offset = 0.0f;
        if (PFontEngine* engine = PFontEngine::Default())
            engine->GetStandardButtonHeight(&offset, m_labelText->Font());
        at.y += offset;
    }
    value_text.Render(bitmap, at);
}

// ---- Factories ----

namespace
{

// The builders' sequence after the selector was made with its flags.
template <typename T>
void ConfigureSelector(UIValueSelector<T>* selector, T minimum, T maximum, T step, T increment,
                       const char* format, const char* unit, const char* help)
{
    selector->AddLayoutRule_NoResizeVertically();
    selector->minimum = minimum;
    selector->maximum = maximum;
    selector->step = step;
    selector->increment = increment;
    // A null format becomes an empty one and so replaces the constructor's "%d".
    selector->format = format != nullptr ? format : "";
    selector->unit = unit != nullptr ? unit : "";
    selector->SetSizeLimits(1.0f, 64000.0f, -1.0f, -1.0f);
    // Must follow the assignments above, because the widest label is computed from the range,
    // increment, format and unit. A later SetValue replaces this label.
    selector->SetLabel(selector->GetLabelForMaximumWidthValue(), true);
    selector->SetHelpText(help != nullptr ? help : "");
}

} // namespace

template <typename T>
UIValueSelector<T>* CreateValueSelector(T* variable, T minimum, T maximum, T step, T increment,
                                        const char* format, const char* unit, const char* tooltip)
{
    auto* selector = new UIValueSelector<T>(0);
    ConfigureSelector(selector, minimum, maximum, step, increment, format, unit, tooltip);
    // Bound before SetValue so that the corrected value is written back: with range 0 to 100 and
    // step 5, a variable holding 7 ends up as 10.
    selector->variable = variable;
    if (variable != nullptr)
        selector->SetValue(*variable);
    return selector;
}

template <typename T>
UIValueSelector<T>* CreateModernValueSelector(T value, T minimum, T maximum, T step, T increment,
                                              const char* format, const char* unit,
                                              const char* help, bool plural)
{
    // The flags go through the constructor because it picks the modern font and mouse tracking
    // from them.
    auto* selector = new UIValueSelector<T>(UIVS_MODERN | (plural ? UIVS_PLURAL_UNIT : 0u));
    ConfigureSelector(selector, minimum, maximum, step, increment, format, unit, help);
    selector->SetValue(value);
    return selector;
}

template <typename T> std::atomic<int64_t> UIValueSelector<T>::last_wheel_timestamp{0};

// The header declares these instances extern, so their member code is emitted here. A new value
// type needs a line in both places.
template class UIValueSelector<int>;
template class UIValueSelector<float>;
template class UIValueSelector<short>;

// The classic factory exists for int and float and the modern one for short; another pairing needs
// its own instantiation here to link.
template UIValueSelector<int>* CreateValueSelector<int>(int*, int, int, int, int, const char*,
                                                        const char*, const char*);
template UIValueSelector<float>* CreateValueSelector<float>(float*, float, float, float, float,
                                                            const char*, const char*, const char*);
template UIValueSelector<short>* CreateModernValueSelector<short>(short, short, short, short, short,
                                                                  const char*, const char*,
                                                                  const char*, bool);

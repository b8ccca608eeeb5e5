#pragma once
// UIspec: the description of one settings control (kind, caption, help text,
// value format, end captions, numbers and a list of choices). Plain data: it
// holds no value and points to no setting; nothing in the engine builds a
// widget from it, it is copied into parameter rows and kept for the editor.
//
// Descriptors are made by the builder classes below (AsCheckbox ... AsButton).
// Each is a constructor only and adds no fields, so the result is used and
// copied as a plain UIspec.
//
// Item lists take the fixed first item(s), then label, value, label, value ...
// closed either by a null pointer or by a text starting with ':' whose rest
// becomes the tooltip:
//     AsMenu("Mode:", -2.0f, "Off", 0, "On", 1, ":Switches the mode")
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "PString.h"
#include "TArray.h"

class UIspec
{
public:
    // Control kinds.
    static constexpr uint8_t kNone = 0;
    static constexpr uint8_t kCheckbox = 10;
    static constexpr uint8_t kCheckboxOld = 11;
    static constexpr uint8_t kSlider = 20;
    static constexpr uint8_t kValueSelector = 30;
    static constexpr uint8_t kModernSelector = 41;
    static constexpr uint8_t kMenu = 50;
    static constexpr uint8_t kMenuMask = 51;
    static constexpr uint8_t kMIDINoteRange = 61;
    static constexpr uint8_t kTextButtonsMask = 70;
    static constexpr uint8_t kButton = 80;

    // Item tags.
    static constexpr uint8_t kIntegerItem = 0;
    static constexpr uint8_t kTextItem = 2;

    struct UILabelValuePair
    {
        PString label;
        uint8_t tag = kIntegerItem;
        // A signed integer sign-extended from 32 bits, or with kTextItem the
        // address of a text of static lifetime (never copied or freed).
        int64_t value = 0;

        const char* TextValue() const
        {
            return tag == kTextItem ? reinterpret_cast<const char*>(static_cast<intptr_t>(value))
                                    : nullptr;
        }
    };

    // One cell of `numbers`: which reading applies follows the builder.
    union Number
    {
        int64_t integer;
        double real;
    };

    // Set by no builder; a panel reads these defaults as "not given".
    struct ExtraFloats
    {
        float values[6] = {-1.0f, -1.0f, -1.0f, -1.0f, -100.0f, -100.0f};
        uint32_t word = 0;
    };

    // One argument of the variable part of an item list: a text (null ends
    // the list) or an integer.
    struct Arg
    {
        Arg(const char* t) : text(t), isText(true) {}
        Arg(std::nullptr_t) : isText(true) {}
        Arg(int v) : number(v) {}
        Arg(unsigned int v) : number(static_cast<int32_t>(v)) {}
        Arg(long v) : number(static_cast<int32_t>(v)) {}

        const char* text = nullptr;
        int64_t number = 0;
        bool isText = false;
    };

    UIspec();
    UIspec(const UIspec& other) = default;
    UIspec(UIspec&& other) noexcept = default;
    UIspec& operator=(const UIspec& other) = default;
    UIspec& operator=(UIspec&& other) noexcept = default;
    ~UIspec() = default;

    int CountItems() const { return items.CountItems(); }

    uint8_t kind = kNone;
    uint32_t extra_word = 0;
    PString tooltip;
    PString format;
    // Slider: caption at the low end; value selector: unit after the value.
    PString left_text;
    PString right_text;
    PString label;
    // Where the label group splits caption and control; callers give -2 or -1.
    float divider = -3.0f;
    ExtraFloats extra_floats;
    Number numbers[4] = {{0}, {0}, {0}, {0}};
    TArray<UILabelValuePair> items;

protected:
    // Appends the fixed items, then reads `rest` by the closing rule.
    // textValues: every value is a text (tag 2), else an integer (tag 0).
    void AddItems(std::initializer_list<Arg> fixed, std::initializer_list<Arg> rest,
                  bool textValues);
    void AddItem(const char* itemLabel, const Arg& value, bool textValue);
    void SetLabel(const char* text, float newDivider);
};

class AsCheckbox : public UIspec
{
public:
    AsCheckbox(const char* label, float divider, const char* tooltip);
};

// A checkbox without divider: `divider` stays -3.0.
class AsCheckboxOld : public UIspec
{
public:
    AsCheckboxOld(const char* label, const char* tooltip);
};

// numbers: minimum, maximum, last number, step (doubles; step 0 unless given).
class AsSlider : public UIspec
{
public:
    AsSlider(const char* label, float divider, const char* format, float minimum, float maximum,
             const char* lowText, const char* highText, const char* tooltip, float last);
    AsSlider(const char* label, const char* format, float minimum, float maximum,
             const char* lowText, const char* highText, const char* tooltip, float last);
    // Stepped, without a label.
    AsSlider(const char* format, float minimum, float maximum, float step, const char* lowText,
             const char* highText, const char* tooltip, float last);
};

// numbers: minimum, maximum, step, mouse step; 64-bit integers for the
// integer form, doubles for the float form, under the same kind.
class AsValueSelector : public UIspec
{
public:
    AsValueSelector(const char* label, float divider, const char* format, int minimum, int maximum,
                    int step, int mouseStep, const char* unit, const char* tooltip);
    AsValueSelector(const char* label, float divider, const char* format, float minimum,
                    float maximum, float step, float mouseStep, const char* unit,
                    const char* tooltip);
};

// numbers: the three integers (64-bit), then 0.
class AsMIDINoteRange : public UIspec
{
public:
    AsMIDINoteRange(const char* label, float divider, int first, int second, int third,
                    const char* tooltip);
};

// numbers: id, flag (0 or 1), the float (double), the integer. The label is
// always empty and the divider -3.0.
class AsButton : public UIspec
{
public:
    AsButton(uint32_t id, bool flag, const char* tooltip, int integer, float real);
};

class AsMenu : public UIspec
{
public:
    template <class... Rest>
    AsMenu(const char* label, float divider, const char* firstLabel, int firstValue, Rest... rest)
    {
        Build(label, divider, {Arg(firstLabel), Arg(firstValue)}, {Arg(rest)...}, false);
    }
    // Text values: every item has tag 2 and refers to its (literal) text.
    template <class... Rest>
    AsMenu(const char* label, float divider, const char* firstLabel, const char* firstText,
           Rest... rest)
    {
        Build(label, divider, {Arg(firstLabel), Arg(firstText)}, {Arg(rest)...}, true);
    }

private:
    void Build(const char* label, float divider, std::initializer_list<Arg> fixed,
               std::initializer_list<Arg> rest, bool textValues);
};

// Items are bit values 1, 2, 4, ...
class AsMenuMask : public UIspec
{
public:
    template <class... Rest>
    AsMenuMask(const char* label, float divider, const char* firstLabel, int firstValue,
               Rest... rest)
    {
        Build(label, divider, {Arg(firstLabel), Arg(firstValue)}, {Arg(rest)...});
    }

private:
    void Build(const char* label, float divider, std::initializer_list<Arg> fixed,
               std::initializer_list<Arg> rest);
};

// A row of text buttons whose items are bit values.
class AsTextButtonsMask : public UIspec
{
public:
    template <class... Rest>
    AsTextButtonsMask(const char* label, float divider, const char* firstLabel, int firstValue,
                      Rest... rest)
    {
        Build(label, divider, {Arg(firstLabel), Arg(firstValue)}, {Arg(rest)...});
    }

private:
    void Build(const char* label, float divider, std::initializer_list<Arg> fixed,
               std::initializer_list<Arg> rest);
};

class AsModernSelector : public UIspec
{
public:
    template <class... Rest>
    AsModernSelector(const char* label, float divider, const char* firstLabel, int firstValue,
                     const char* secondLabel, int secondValue, Rest... rest)
    {
        Build(label, divider,
              {Arg(firstLabel), Arg(firstValue), Arg(secondLabel), Arg(secondValue)},
              {Arg(rest)...});
    }
    // Without a label; the bool is not used.
    template <class... Rest>
    AsModernSelector(bool, const char* firstLabel, int firstValue, const char* secondLabel,
                     int secondValue, Rest... rest)
    {
        Build(nullptr, -3.0f,
              {Arg(firstLabel), Arg(firstValue), Arg(secondLabel), Arg(secondValue)},
              {Arg(rest)...});
    }

private:
    void Build(const char* label, float divider, std::initializer_list<Arg> fixed,
               std::initializer_list<Arg> rest);
};

/*
 * Builds the plain data that describes settings controls. Each builder constructor sets the kind,
 * its texts and its number cells, and what it does not set keeps the defaults of the class. The
 * builders with a choice list go through their Build into AddItems, which walks the label and
 * value arguments and hands each pair to AddItem; the tooltip of those kinds comes out of the same
 * list. No builder checks its numbers, so ranges and steps are stored as given.
 */
#include "UIspec.h"

UIspec::UIspec() = default;

void UIspec::SetLabel(const char* text, float newDivider)
{
    label = text;
    divider = newDivider;
}

void UIspec::AddItem(const char* itemLabel, const Arg& value, bool textValue)
{
    UILabelValuePair* item = items.AddItemDirect(-1);
    // Without a new slot the item is dropped and the list stays shorter; the caller is not told.
    if (item == nullptr)
        return;
    item->label = itemLabel;
    if (textValue)
    {
        item->tag = kTextItem;
        // Only the address is kept, so the text has to outlive every copy of the descriptor. A
        // number given in a text list is stored as a null address, and TextValue then returns
        // null.
        item->value =
            static_cast<int64_t>(reinterpret_cast<intptr_t>(value.isText ? value.text : nullptr));
    }
    else
    {
        // A text given in an integer list is stored as 0. The top mask bit 0x80000000 comes out as
        // -2147483648, so masks have to be compared as 32 bits.
        item->tag = kIntegerItem;
        // Values are 32-bit and sign-extended, whatever the caller passed.
        item->value = static_cast<int32_t>(value.isText ? 0 : value.number);
    }
}

void UIspec::AddItems(std::initializer_list<Arg> fixed, std::initializer_list<Arg> rest,
                      bool textValues)
{
    // The fixed pairs skip the closing rule: a first label starting with ':' would become an item,
    // not the tooltip.
    const Arg* f = fixed.begin();
    for (size_t i = 0; i + 1 < fixed.size(); i += 2)
        AddItem(f[i].text, f[i + 1], textValues);

    // label, value, label, value ... until a null text or a ':' text (the
    // tooltip). A list that simply runs out ends the same way as a null.
    const Arg* a = rest.begin();
    // With "Off", 0 fixed and "On", 1, ":Switches the mode" as the rest, n is 3: i = 0 adds On =
    // 1, then i = 2 meets the ':' text and sets the tooltip.
    const size_t n = rest.size();
    size_t i = 0;
    while (i < n)
    {
        const Arg& itemLabel = a[i];
        // A closing literal 0 passes through the variadic templates as an int, not as a null text,
        // so a number in a label's place has to end the list as well.
        if (!itemLabel.isText || itemLabel.text == nullptr)
            break;
        if (itemLabel.text[0] == ':')
        {
            tooltip = itemLabel.text + 1;
            break;
        }
        // A last label without a value gets 0, or a null text in a text list; i then steps past n
        // and the loop ends.
        const Arg value = i + 1 < n ? a[i + 1] : Arg(0);
        AddItem(itemLabel.text, value, textValues);
        i += 2;
    }
}

AsCheckbox::AsCheckbox(const char* label, float divider, const char* tooltip)
{
    kind = kCheckbox;
    SetLabel(label, divider);
    // The parameters hide the members of the same name, so this-> is needed to reach the field.
    this->tooltip = tooltip;
}

AsCheckboxOld::AsCheckboxOld(const char* label, const char* tooltip)
{
    kind = kCheckboxOld;
    this->label = label;
    this->tooltip = tooltip;
}

AsSlider::AsSlider(const char* label, float divider, const char* format, float minimum,
                   float maximum, const char* lowText, const char* highText, const char* tooltip,
                   float last)
    : AsSlider(label, format, minimum, maximum, lowText, highText, tooltip, last)
{
    // A delegating constructor can initialise nothing else, so the divider is set once the other
    // form has finished.
    this->divider = divider;
}

AsSlider::AsSlider(const char* label, const char* format, float minimum, float maximum,
                   const char* lowText, const char* highText, const char* tooltip, float last)
{
    kind = kSlider;
    this->label = label;
    this->format = format;
    numbers[0].real = minimum;
    numbers[1].real = maximum;
    // The last argument goes to cell 2, ahead of the step cell.
    numbers[2].real = last;
    numbers[3].real = 0.0;
    left_text = lowText;
    right_text = highText;
    this->tooltip = tooltip;
}

AsSlider::AsSlider(const char* format, float minimum, float maximum, float step,
                   const char* lowText, const char* highText, const char* tooltip, float last)
{
    kind = kSlider;
    this->format = format;
    numbers[0].real = minimum;
    numbers[1].real = maximum;
    // Step comes before last in the arguments but after it in the cells. All are floats, so a swap
    // would compile unnoticed.
    numbers[2].real = last;
    numbers[3].real = step;
    left_text = lowText;
    right_text = highText;
    this->tooltip = tooltip;
}

AsValueSelector::AsValueSelector(const char* label, float divider, const char* format, int minimum,
                                 int maximum, int step, int mouseStep, const char* unit,
                                 const char* tooltip)
{
    kind = kValueSelector;
    SetLabel(label, divider);
    this->format = format;
    // Callers pass four ints or four floats; a mix matches neither overload better and does not
    // compile.
    numbers[0].integer = minimum;
    numbers[1].integer = maximum;
    numbers[2].integer = step;
    numbers[3].integer = mouseStep;
    left_text = unit;
    this->tooltip = tooltip;
}

AsValueSelector::AsValueSelector(const char* label, float divider, const char* format,
                                 float minimum, float maximum, float step, float mouseStep,
                                 const char* unit, const char* tooltip)
{
    kind = kValueSelector;
    SetLabel(label, divider);
    this->format = format;
    numbers[0].real = minimum;
    numbers[1].real = maximum;
    numbers[2].real = step;
    numbers[3].real = mouseStep;
    left_text = unit;
    this->tooltip = tooltip;
}

AsMIDINoteRange::AsMIDINoteRange(const char* label, float divider, int first, int second, int third,
                                 const char* tooltip)
{
    kind = kMIDINoteRange;
    SetLabel(label, divider);
    numbers[0].integer = first;
    numbers[1].integer = second;
    numbers[2].integer = third;
    numbers[3].integer = 0;
    this->tooltip = tooltip;
}

AsButton::AsButton(uint32_t id, bool flag, const char* tooltip, int integer, float real)
{
    kind = kButton;
    // The id is unsigned and widens without a sign, so 0xFFFFFFFF stays 4294967295.
    numbers[0].integer = id;
    numbers[1].integer = flag ? 1 : 0;
    // The float sits before the integer here, the reverse of the argument order.
    numbers[2].real = real;
    numbers[3].integer = integer;
    this->tooltip = tooltip;
}

void AsMenu::Build(const char* label, float divider, std::initializer_list<Arg> fixed,
                   std::initializer_list<Arg> rest, bool textValues)
{
    kind = kMenu;
    SetLabel(label, divider);
    // One flag covers the whole list: the type of the first item's value picks the AsMenu
    // overload, and with it how all later values are read.
    AddItems(fixed, rest, textValues);
}

void AsMenuMask::Build(const char* label, float divider, std::initializer_list<Arg> fixed,
                       std::initializer_list<Arg> rest)
{
    kind = kMenuMask;
    SetLabel(label, divider);
    AddItems(fixed, rest, false);
}

void AsTextButtonsMask::Build(const char* label, float divider, std::initializer_list<Arg> fixed,
                              std::initializer_list<Arg> rest)
{
    kind = kTextButtonsMask;
    SetLabel(label, divider);
    AddItems(fixed, rest, false);
}

void AsModernSelector::Build(const char* label, float divider, std::initializer_list<Arg> fixed,
                             std::initializer_list<Arg> rest)
{
    kind = kModernSelector;
    SetLabel(label, divider);
    AddItems(fixed, rest, false);
}

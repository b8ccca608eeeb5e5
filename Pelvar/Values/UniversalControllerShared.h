#pragma once
// Measuring and presentation choice shared by the universal controllers;
// included only by their own sources.
#include "DataItem.h"
#include "PString.h"

#include <cstdint>
#include <limits>

class UIElement;

namespace unicontrol
{

float StandardButtonHeight();

// Hiding an element forgets its preferred size, and a hidden element takes
// no part in its parent's sizing pass: measure it again before comparing.
void MeasureIfStale(UIElement* element);
float PreferredWidthOf(const UIElement* element);
float MinimumWidthOf(const UIElement* element);

// Buttons clear their hover state when hidden.
void HidePresentationElement(UIElement* element);

// The widest presentation that fits freeWidth (buttons by preferred width,
// menu and check box by minimum width), or UNI_PRESENTATION_NONE.
int32_t ChoosePresentation(float freeWidth, UIElement* buttonGroup, UIElement* menuField,
                           UIElement* checkBox);

// Shows `shown` and hides every other element, not only the old
// presentation's: after a pass in which nothing fit, the element shown
// before is still visible.
void ShowOnly(UIElement* shown, UIElement* buttonGroup, UIElement* menuField,
              UIElement* checkBox);

// Clamped into T: a huge value text must not wrap into a different state.
template <class T> T ParseStateValue(const char* begin, const char* end)
{
    const PString text(begin, static_cast<int>(end - begin));
    const long value = text.ToLong();
    if (value > static_cast<long>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (value < static_cast<long>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return static_cast<T>(value);
}

// DataItem reads and writes in T's width; writes sign-extend to 32 bits.
template <class T> T ReadItem(const DataItem* item)
{
    return static_cast<T>(static_cast<int32_t>(item->GetUInt32()));
}

template <class T> T ReadSecondItem(const DataItem* item)
{
    T value{};
    item->Get(value);
    return value;
}

} // namespace unicontrol

/*
 * Draws a column of equally sized buttons and maps points back to rows. Render and RowAt both
 * derive the layout from the button height plus spacing, so the two must change together. Render
 * takes an origin, while the hit tests expect points already relative to the column's top left. If
 * the items do not all fit, the last button that does is replaced by a count of the remaining
 * ones, and its index is kept in m_moreIndex.
 */
#include "ButtonList.h"

#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "PText2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{

constexpr uint32_t kMoreFill = 0xFFAAAAAAu;
constexpr uint32_t kSelectedFill = 0xFF000000u;
constexpr uint32_t kOutline = 0x40000000u;
constexpr uint32_t kDisabledText = 0xFF9B9B9Bu;
constexpr uint32_t kLightText = 0xFFFFFFFFu;
constexpr uint32_t kDarkText = 0xFF000000u;

} // namespace

// One text object is created here, reused for every label in Render and freed by the destructor.
ButtonList::ButtonList(int buttonWidth, int buttonHeight, int spacing)
    : m_buttonWidth(buttonWidth), m_buttonHeight(buttonHeight), m_spacing(spacing),
      m_text(new PText2("", nullptr, 0xFF000000u))
{
    // The buttons carry names the user gave (tracks): never markup.
    m_text->SetPlain(true);
}

ButtonList::~ButtonList()
{
    delete m_text;
}

void ButtonList::Reset()
{
    m_items.MakeEmpty();
}

void ButtonList::SetButtonSize(int width, int height)
{
    m_buttonWidth = width;
    m_buttonHeight = height;
}

void ButtonList::AddItem(char* text, void* data, unsigned colour, bool selected, bool disabled)
{
    auto* item = new button_item;
    item->text = text;
    item->data = data;
    item->colour = colour;
    item->enabled = !disabled;
    item->selected = selected;
    m_items.AddItem(item);
}

// The colour is read through the pointer at each Render, so a change shows at the next drawing.
// The pointed-to value must outlive its use by the list; a null pointer falls back to colour 0.
void ButtonList::AddItem(char* text, void* data, unsigned* colourPointer, bool selected,
                         bool disabled)
{
    AddItem(text, data, 0u, selected, disabled);
    m_items.LastItem()->colourPointer = colourPointer;
}

// Null can mean that there is no such item or that the item was added with null data.
void* ButtonList::ItemAt(int index) const
{
    button_item* item = m_items.ItemAt(index);
    return item != nullptr ? item->data : nullptr;
}

void* ButtonList::FindItemData(int index) const
{
    return ItemAt(index);
}

void ButtonList::SelectItem(int index, bool selected)
{
    if (button_item* item = m_items.ItemAt(index))
        item->selected = selected;
}

void ButtonList::DeselectAll()
{
    for (int i = 0; i < m_items.CountItems(); i++)
        m_items.ItemAtFast(i)->selected = false;
}

bool ButtonList::IsSelected(int index) const
{
    button_item* item = m_items.ItemAt(index);
    return item != nullptr && item->selected;
}

void ButtonList::Render(PBufferWindow* window, PPoint origin, float height)
{
    m_height = height;
    // Reset before the early return, so an emptied list does not keep the index of an earlier
    // drawing.
    m_moreIndex = -1;
    const int count = m_items.CountItems();
    if (window == nullptr || count == 0)
        return;
    const float x0 = origin.x;
    const float w = static_cast<float>(m_buttonWidth);
    const float h = static_cast<float>(m_buttonHeight);
    const float step = h + static_cast<float>(m_spacing);
    const float limit = origin.y + height;
    float y = origin.y;
    for (int i = 0; i < count; i++, y += step)
    {
        // If not even the first button fits, nothing is drawn and m_moreIndex stays -1.
        if (y + h > limit)
            break;
        const button_item* item = m_items.ItemAtFast(i);
        // True when this button fits but the next would not; the last item never qualifies, as
        // nothing follows it. With height 20, spacing 4, five items and 60 points, row 1 starts at
        // 24 and 24 + 44 = 68 exceeds 60, so it reads "4 more tracks...", counting the item whose
        // place it takes.
        const bool more = y + 2.0f * h + static_cast<float>(m_spacing) > limit && i < count - 1;
        if (more)
            m_moreIndex = i;

        uint32_t fill = item->colourPointer != nullptr ? *item->colourPointer : item->colour;
        if (more)
            fill = kMoreFill;
        else if (item->selected)
            fill = kSelectedFill;
        p_bufferfill_rectangle(window, PRect(x0 + 1, y + 1, x0 + w - 1, y + h - 1), 0, fill);
        // One-point edges, the corners left out.
        p_bufferfill_rectangle(window, PRect(x0, y + 1, x0 + 1, y + h - 1), 1, kOutline);
        p_bufferfill_rectangle(window, PRect(x0 + 1, y, x0 + w - 1, y + 1), 1, kOutline);
        p_bufferfill_rectangle(window, PRect(x0 + w - 1, y + 1, x0 + w, y + h - 1), 1, kOutline);
        p_bufferfill_rectangle(window, PRect(x0 + 1, y + h - 1, x0 + w - 1, y + h), 1, kOutline);

        // Disabled wins over selected for the text, though the fill still shows the selection; the
        // count label overrides both.
        uint32_t textColour = kDarkText;
        if (!item->enabled)
            textColour = kDisabledText;
        else if (item->selected)
            textColour = kLightText;
        if (more)
        {
            char label[48];
            std::snprintf(label, sizeof(label), "%d more tracks...", count - i);
            m_text->SetText(label);
            textColour = kLightText;
        }
        else
        {
            m_text->SetText(item->text != nullptr ? item->text : "");
        }
        m_text->SetColor(textColour);
        // The label is cut at the button's right edge, never beyond the
        // owner's own clip.
        const float savedRight = window->clip.right;
        window->clip.right = std::min(savedRight, x0 + w);
        m_text->Render(window, PPoint(x0 + 2, y + 1));
        // The clip belongs to the window, so it must be restored before anything else is drawn.
        window->clip.right = savedRight;
        if (more)
            break;
    }
}

int ButtonList::RowAt(PPoint point) const
{
    const int step = m_buttonHeight + m_spacing;
    // A zero step would divide by zero; NaN and values beyond the int range
    // hit nothing.
    if (step <= 0 || !(point.y > -2147483520.0f && point.y < 2147483520.0f))
        return -1;
    // Truncating division, as the owners' hit tests expect: -0.5 is row 0.
    const int y = static_cast<int>(point.y);
    const int row = y / step;
    // The remainder tells a button from the gap below it, and takes the sign of y. With height 20
    // and spacing 4, y = 50 gives row 2, offset 2, a hit; y = 46 gives row 1, offset 22, the gap;
    // y = -3 gives row 0, offset -3, a miss.
    const int offset = y % step;
    if (offset < 0 || offset >= m_buttonHeight || row < 0 || row >= m_items.CountItems())
        return -1;
    return row;
}

int ButtonList::FindItem(PPoint point) const
{
    // Written as a negated comparison so that a NaN x is rejected too.
    if (!(point.x < static_cast<float>(m_buttonWidth)))
        return -1;
    return RowAt(point);
}

// Goes by y alone, unlike FindItem, which also tests the right edge.
void* ButtonList::FindItemData(PPoint point) const
{
    const int row = RowAt(point);
    return row >= 0 ? ItemAt(row) : nullptr;
}

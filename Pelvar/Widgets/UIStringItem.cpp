/*
 * Implements three text-drawing list rows, two UIList factory methods for the standard row and the
 * line metrics they share. A text, font or plainness setter changes the PText2 first, then has the
 * row measured again, resized if its flags allow it, and invalidated. CalculatePreferredSize is
 * therefore more than a query: it also stores the text tops that Render later uses. Render clips
 * to the visible part of the row, paints background, texts and triangle in that order, and puts
 * the old clip back. Colour setters only store values, which are resolved at the next draw.
 */
#include "UIStringItem.h"

#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIList.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

// Striped rows blend their background with this grey.
constexpr uint32_t kStripeOverlay = 0x20808080;

using listrow::Extents;

// Preferred width of a row inside a list: the list's data width.
float ListDataWidth(UIList* list)
{
    return list->DataRectangle().Width();
}

} // namespace

// ---- Line metrics ----

int listrow::LineHeight(PFont* font)
{
    // Without a font both metrics shrink to their constants: a line is h + 1 high and the text
    // starts 1 below its top.
    if (font == nullptr)
        return 0;
    return font->GetHeight(nullptr, nullptr, nullptr);
}

// With G = 18 and a text 15 high: floor(7.2) + 15 + 1 = 23.
float listrow::TextLineHeight(PFont* font, int textHeight)
{
    return std::floor(0.4f * static_cast<float>(LineHeight(font))) +
           static_cast<float>(textHeight) + 1.0f;
}

// With G = 18 this is floor(3.6) + 1 = 4, so a text 15 high in its line of 23 has 4 above it and 4
// below.
float listrow::TextTopOffset(PFont* font)
{
    return std::floor(0.2f * static_cast<float>(LineHeight(font))) + 1.0f;
}

uint32_t listrow::Resolve(uint32_t colour)
{
    // Loaded once into a local, so that the null test and the call use the same pointer.
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(colour) : colour;
}

void listrow::Extents(PText2* text, int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (text != nullptr)
        text->GetTransformedExtents(width, height);
}

uint32_t listrow::StripedBackground(bool selected, bool stripe, uint32_t normal,
                                    uint32_t selectedColour)
{
    // A selected row ignores the stripe, so the selection looks the same on striped and unstriped
    // rows.
    if (selected)
        return Resolve(selectedColour);
    // The token has to become a real colour before the blend, because OverlayColor mixes colour
    // values.
    const uint32_t background = Resolve(normal);
    return stripe ? OverlayColor(background, kStripeOverlay) : background;
}

// The resize step for rows whose size follows one text. ResizeRowForText gets the bare extents of
// that text, without the line margins that CalculatePreferredSize adds.
void UIListItem::ResizeRowAfterTextChange(PText2* text)
{
    // The text tops follow the texts even when the row keeps its size.
    CalculatePreferredSize();
    // Stops only when both resize flags are missing; a row that may resize in one direction goes
    // on.
    if ((m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) == 0)
        return;
    int w = 0;
    int h = 0;
    Extents(text, &w, &h);
    ResizeRowForText(static_cast<float>(w), static_cast<float>(h));
}

// Common start of a text row's drawing. False means nothing was drawn and neither the clip nor
// savedClip was touched, so the caller just returns. After true the caller draws its text on top
// of the background and must then restore bitmap->clip from savedClip.
bool UIListItem::BeginTextRowRender(PBufferWindow* bitmap, uint32_t background,
                                    uint32_t selectedBackground, PRect* savedClip)
{
    PRect visible;
    if (bitmap == nullptr || !IsItemVisibleInList(&visible))
        return false;
    *savedClip = bitmap->clip;
    // Intersected with the clip already set, so that a partial repaint stays inside its own area.
    bitmap->clip = bitmap->clip & visible;
    const PRect band = Band();
    if (m_childElement != nullptr)
    {
        // The child element is sized and placed at each draw from the current band and text
        // indent, so it follows the row when either changes.
        SizeChildToPreferred(m_childElement);
        m_childElement->MoveTo(PPoint(band.left + TextX() + m_childElementOffset.x,
                                      band.top + m_childElementOffset.y),
                               false);
    }
    p_bufferfill_rectangle(
        bitmap, band, 0,
        listrow::StripedBackground(m_selected, m_stripe, background, selectedBackground));
    RenderDropTarget(bitmap);
    return true;
}

// ---- The list's text rows ----

namespace
{

// Adds a new text row; null (and the row deleted) when the list refuses it.
UIStringItem* AddTextRow(UIList* list, UIStringItem* row, int index, UIListItem* parent)
{
    // On success the row stays alive in the list; on refusal it is still owned here and is
    // deleted, so callers of both factory methods must be ready for null.
    if (list->AddItem(static_cast<UIListItem*>(row), index, parent, false) == nullptr)
    {
        delete row;
        return nullptr;
    }
    return row;
}

} // namespace

UIStringItem* UIList::AddItem(const char* text, int index, UIListItem* parent, PFont* font)
{
    return AddTextRow(this, new UIStringItem(text, font), index, parent);
}

UIStringItem* UIList::AddPlainItem(const char* text, int index, UIListItem* parent, PFont* font)
{
    auto* row = new UIStringItem(text, font);
    // Made plain before it joins the list, so the list never holds the row with its text read as
    // markup.
    row->SetPlain(true);
    return AddTextRow(this, row, index, parent);
}

// ---- UIStringItem ----

UIStringItem::UIStringItem(const char* text, PFont* font) : UIListItem(nullptr, nullptr)
{
    // The colour given here may still be a token; Render sets the resolved colour before each
    // draw.
    m_text = new PText2(text, font, m_textColor);
    // A null text gives an empty filter text.
    SetFilterText(PString(text != nullptr ? text : ""));
    Init(font);
}

UIStringItem::UIStringItem(PString text, PFont* font) : UIListItem(nullptr, nullptr)
{
    m_text = new PText2(text, font, m_textColor);
    SetFilterText(text);
    Init(font);
}

// Both constructors end here so that they set the same flags. The font is not used, as it has
// already gone into m_text.
void UIStringItem::Init(PFont*)
{
    m_flags |=
        UI_WILL_DRAW | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT | UI_SHOW_HELP_TEXT;
}

UIStringItem::~UIStringItem()
{
    delete m_text;
    // Null until the first SetText2, which delete accepts.
    delete m_text2;
}

const char* UIStringItem::Text() const
{
    return m_text->Text();
}

void UIStringItem::ResizeAfterTextChange()
{
    // The text tops follow the texts even when the row keeps its size.
    CalculatePreferredSize();
    if ((m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) == 0)
        return;
    // With two texts the row takes the preferred size just calculated, which covers both. With one
    // text it passes on the bare text extents instead.
    float w = 0.0f;
    float h = 0.0f;
    if (m_text2 != nullptr)
        GetPreferredSize(&w, &h);
    else
    {
        int tw = 0;
        int th = 0;
        Extents(m_text, &tw, &th);
        w = static_cast<float>(tw);
        h = static_cast<float>(th);
    }
    ResizeRowForText(w, h);
}

void UIStringItem::SetText(const char* text)
{
    m_text->SetText(text);
    ResizeAfterTextChange();
    Invalidate(false);
}

void UIStringItem::SetPlain(bool plain)
{
    // Testing the first text is enough: SetText2 copies its plainness to a new second text, and
    // the two change together below.
    if (plain == m_text->IsPlain())
        return;
    m_text->SetPlain(plain);
    if (m_text2 != nullptr)
        m_text2->SetPlain(plain);
    ResizeAfterTextChange();
    Invalidate(false);
}

bool UIStringItem::IsPlain() const
{
    return m_text->IsPlain();
}

void UIStringItem::SetText2(float offset, const char* text, PFont* font)
{
    if (m_text2 == nullptr)
    {
        m_text2 = new PText2(text, font, 0xFF000000u);
        // Needed because a later SetPlain(true) on a row that is already plain returns early and
        // would never reach this new text.
        m_text2->SetPlain(m_text->IsPlain());
    }
    else
        m_text2->SetText(text);
    m_text2Offset = offset;
    ResizeAfterTextChange();
    Invalidate(false);
}

// Changes the first text only; the second keeps the font given when it was created.
void UIStringItem::SetFont(PFont* font)
{
    m_text->SetFont(font);
    ResizeAfterTextChange();
    Invalidate(false);
}

// Overwrites the second text's colours too, so SetColors2ndLine has to be called after this one.
// Neither repaints the row.
void UIStringItem::SetColors(unsigned normal, unsigned selected)
{
    m_textColor = m_text2Color = normal;
    m_selectedTextColor = m_selectedText2Color = selected;
}

void UIStringItem::SetColors2ndLine(unsigned normal, unsigned selected)
{
    if (normal != 0)
        m_text2Color = normal;
    if (selected != 0)
        m_selectedText2Color = selected;
}

void UIStringItem::SetBackgroundColors(unsigned normal, unsigned selected)
{
    m_backgroundColor = normal;
    m_selectedBackgroundColor = selected;
}

// Measures both texts, stores their tops and derives the row size. A row in a list gives up its
// text width for the list's data width; a child element can then still enlarge the result.
void UIStringItem::CalculatePreferredSize()
{
    int w1 = 0;
    int h1 = 0;
    Extents(m_text, &w1, &h1);
    const float line1 = listrow::TextLineHeight(m_text->Font(), h1);
    m_textTop = listrow::TextTopOffset(m_text->Font());

    float width = static_cast<float>(w1);
    float height = line1;
    if (m_text2 != nullptr)
    {
        int w2 = 0;
        int h2 = 0;
        Extents(m_text2, &w2, &h2);
        const float line2 = listrow::TextLineHeight(m_text2->Font(), h2);
        const float top2 = listrow::TextTopOffset(m_text2->Font());
        // The width runs to the right end of the right-hand text. Offset -40 with a first text 100
        // wide gives 140; offset 30 with a second text 50 wide gives 80. Stacked texts take the
        // wider of the two.
        if (m_text2Offset < 0.0f)
            width = static_cast<float>(w1) - m_text2Offset;
        else if (m_text2Offset == 0.0f)
            width = static_cast<float>(std::max(w1, w2));
        else
            width = m_text2Offset + static_cast<float>(w2);
        if (m_text2Offset != 0.0f)
        {
            // Side by side, each text keeps its own top, measured from the row's top, and the
            // higher line sets the row height.
            height = std::max(line1, line2);
            m_text2Top = top2;
        }
        else
        {
            // The second line overlaps the first line's bottom margin.
            height = line1 + line2 - 6.0f;
            // With two lines of 23 and a top offset of 4, the row is 23 + 23 - 6 = 40 high and the
            // second text starts at 23 + 4 - 6 = 21. A first text 15 high ends at 19, so the two
            // do not touch.
            m_text2Top = line1 + top2 - 6.0f;
        }
    }
    if (m_list != nullptr)
        width = ListDataWidth(m_list);
    GrowForChildElement(&width, &height);
    ApplyRowSizeFlags(width, height, true);
}

void UIStringItem::Render(PBufferWindow* bitmap)
{
    PRect savedClip;
    if (!BeginTextRowRender(bitmap, m_backgroundColor, m_selectedBackgroundColor, &savedClip))
        return;
    const PRect band = Band();
    const float x = TextX();


    // Set at every draw, since the selection and the colour behind a token can change between
    // draws.
    m_text->SetColor(listrow::Resolve(m_selected ? m_selectedTextColor : m_textColor));
    if (m_text2 != nullptr)
        m_text2->SetColor(listrow::Resolve(m_selected ? m_selectedText2Color : m_text2Color));

    const PPoint origin = m_frame.LeftTop();
    if (m_text2 == nullptr)
        m_text->Render(bitmap, origin + PPoint(x, m_textTop));
    else if (m_text2Offset < 0.0f)
    {
        m_text2->Render(bitmap, origin + PPoint(x, m_text2Top));
        // Subtracting the negative offset moves right: -40 puts the first text at x + 40.
        m_text->Render(bitmap, origin + PPoint(x - m_text2Offset, m_textTop));
    }
    else
    {
        m_text->Render(bitmap, origin + PPoint(x, m_textTop));
        m_text2->Render(bitmap, origin + PPoint(x + m_text2Offset, m_text2Top));
    }
    RenderTriangle(bitmap, band);
    bitmap->clip = savedClip;
}

void UIStringItem::HelpWillShow(PPoint)
{
    const PRect band = Band();
    // Only the first text counts. With a band from 0 to 200, an indent of 20 and a text 190 wide,
    // the right end is 210 and the help appears; a text ending exactly at 200 gets none.
    const float right = band.left + TextX() + static_cast<float>(m_text->Width());
    SetHelpText(right > band.right ? m_text->Text() : nullptr, m_text->IsPlain());
}

// ---- UIStringAndElementItem ----

UIStringAndElementItem::UIStringAndElementItem(const char* text, PFont* font, unsigned colour)
    : UIListItem(nullptr, nullptr), m_textColor(colour)
{
    m_flags |=
        UI_WILL_DRAW | UI_SHOW_HELP_TEXT | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT;
    m_text = new PText2(text, font, colour);
}

UIStringAndElementItem::~UIStringAndElementItem()
{
    // The assigned element is not deleted here, as AssignElement handed it to AddElement as a
    // child.
    delete m_text;
}

const char* UIStringAndElementItem::Text() const
{
    return m_text->Text();
}

void UIStringAndElementItem::ResizeAfterTextChange()
{
    ResizeRowAfterTextChange(m_text);
}

void UIStringAndElementItem::SetText(const char* text)
{
    m_text->SetText(text);
    ResizeAfterTextChange();
    Invalidate(false);
}

void UIStringAndElementItem::SetPlain(bool plain)
{
    if (plain == m_text->IsPlain())
        return;
    m_text->SetPlain(plain);
    ResizeAfterTextChange();
    Invalidate(false);
}

bool UIStringAndElementItem::IsPlain() const
{
    return m_text->IsPlain();
}

void UIStringAndElementItem::SetFont(PFont* font)
{
    m_text->SetFont(font);
    ResizeAfterTextChange();
    Invalidate(false);
}

void UIStringAndElementItem::SetColors(unsigned normal, unsigned selected)
{
    m_textColor = normal;
    m_selectedTextColor = selected;
}

void UIStringAndElementItem::SetBackgroundColors(unsigned normal, unsigned selected)
{
    m_backgroundColor = normal;
    m_selectedBackgroundColor = selected;
}

// Besides measuring, this lays out the assigned element and moves it under the text, so it must
// run again after the row's frame or indent changes.
void UIStringAndElementItem::CalculatePreferredSize()
{
    int w = 0;
    int h = 0;
    Extents(m_text, &w, &h);
    float elementWidth = 0.0f;
    float elementHeight = 0.0f;
    if (m_assigned != nullptr)
    {
        // The element must be measured and laid out first, because its height goes into the row
        // height below.
        m_assigned->CalculatePreferredSize();
        m_assigned->GetPreferredSize(&elementWidth, &elementHeight);
        m_assigned->CalculateLayout(elementWidth, elementHeight);
    }
    float width = static_cast<float>(w);
    // In a list the data width wins even over a wider element; outside one, the wider of text and
    // element counts.
    if (m_list != nullptr)
        width = ListDataWidth(m_list);
    else if (m_assigned != nullptr)
        width = std::max(width, elementWidth);
    m_textTop = listrow::TextTopOffset(m_text->Font());
    m_lineHeight = listrow::TextLineHeight(m_text->Font(), h);
    float height = m_lineHeight;
    if (m_assigned != nullptr)
    {
        // A text line of 23 and an element 30 high make a row of 53, with the element 23 below the
        // frame's top.
        height += elementHeight;
        m_assigned->MoveTo(PPoint(m_frame.left + TextX(), m_frame.top + m_lineHeight), true);
    }
    GrowForChildElement(&width, &height);
    ApplyRowSizeFlags(width, height, false);
}

// Draws the background, the text and the triangle only; the assigned element, being a child, is
// not drawn here.
void UIStringAndElementItem::Render(PBufferWindow* bitmap)
{
    PRect savedClip;
    if (!BeginTextRowRender(bitmap, m_backgroundColor, m_selectedBackgroundColor, &savedClip))
        return;
    const PRect band = Band();
    const float x = TextX();
    m_text->SetColor(listrow::Resolve(m_selected ? m_selectedTextColor : m_textColor));
    m_text->Render(bitmap, m_frame.LeftTop() + PPoint(x, m_textTop));
    RenderTriangle(bitmap, band);
    bitmap->clip = savedClip;
}

void UIStringAndElementItem::HelpWillShow(PPoint)
{
    const PRect band = Band();
    const float right = band.left + TextX() + static_cast<float>(m_text->Width());
    SetHelpText(right > band.right ? m_text->Text() : nullptr, m_text->IsPlain());
}

void UIStringAndElementItem::AssignElement(UIElement* element, bool flag, float value)
{
    m_assigned = element;
    m_assignedFlag = flag;
    m_assignedValue = value;
    // With null, the three fields above have been replaced, but the row is neither measured nor
    // resized.
    if (element == nullptr)
        return;
    float w = 0.0f;
    float h = 0.0f;
    // Gives the element its preferred size before it becomes a child of the row.
    element->CalculatePreferredSize();
    element->GetPreferredSize(&w, &h);
    element->CalculateLayout(w, h);

    // Without the lock (reserved to another thread) the work runs as it is.
    UIWindowBase* window = m_list != nullptr ? m_list->Window() : nullptr;
    // Remembers whether the lock was really taken, so that the end unlocks only what was locked
    // here. A row outside a list or window has nothing to lock.
    const bool locked = window != nullptr && window->LockViewHierarchy();
    AddElement(element, -1, true);
    CalculatePreferredSize();
    // From here w and h hold the row's size, no longer the element's.
    GetPreferredSize(&w, &h);
    ResizeTo(w, h, true);
    // While the list's updates are off, no recalculation is made here, so filling many rows does
    // not trigger one for each.
    if (m_list != nullptr && m_list->UpdatesEnabled() && m_list->Window() != nullptr)
        m_list->RecalculateList(false);
    if (locked)
        window->UnlockViewHierarchy();
}

// ---- UIDoubleStringItem ----

UIDoubleStringItem::UIDoubleStringItem(const char* first, const char* second, float column)
    : UIListItem(nullptr, nullptr), m_column(column)
{
    m_flags |= UI_WILL_DRAW | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT |
               UI_ADJUST_MAXIMUM_WIDTH | UI_ADJUST_MAXIMUM_HEIGHT;
    m_text = new PText2(first, nullptr, 0xFF000000u);
    // Both texts exist for the row's whole life, so the methods below use m_text2 without a null
    // test. Black is only a start value, replaced at each draw.
    m_text2 = new PText2(second, nullptr, 0xFF000000u);
}

UIDoubleStringItem::~UIDoubleStringItem()
{
    delete m_text;
    delete m_text2;
}

const char* UIDoubleStringItem::Text() const
{
    return m_text->Text();
}

const char* UIDoubleStringItem::SecondText() const
{
    return m_text2->Text();
}

void UIDoubleStringItem::ResizeAfterTextChange()
{
    ResizeRowAfterTextChange(m_text);
}

void UIDoubleStringItem::SetText(const char* text)
{
    m_text->SetText(text);
    ResizeAfterTextChange();
    Invalidate(false);
}

void UIDoubleStringItem::SetPlain(bool plain)
{
    // The two texts always change plainness together in this class, so the first one answers for
    // both.
    if (plain == m_text->IsPlain())
        return;
    m_text->SetPlain(plain);
    m_text2->SetPlain(plain);
    ResizeAfterTextChange();
    Invalidate(false);
}

bool UIDoubleStringItem::IsPlain() const
{
    return m_text->IsPlain();
}

void UIDoubleStringItem::SetColors(unsigned first, unsigned second, unsigned selected)
{
    m_textColor = first;
    m_text2Color = second;
    m_selectedTextColor = selected;
}

void UIDoubleStringItem::SetBackgroundColors(unsigned normal, unsigned selected)
{
    m_backgroundColor = normal;
    m_selectedBackgroundColor = selected;
}

void UIDoubleStringItem::CalculatePreferredSize()
{
    int w1 = 0;
    int h1 = 0;
    Extents(m_text, &w1, &h1);
    const float line1 = listrow::TextLineHeight(m_text->Font(), h1);
    // Outside a list only the first text's width counts, in either arrangement.
    const float width = m_list != nullptr ? ListDataWidth(m_list) : static_cast<float>(w1);
    float height = line1;
    m_textTop = listrow::TextTopOffset(m_text->Font());
    if (m_column < 1.0f)
    {
        // The second line is taken to be as high as the first.
        m_text2Top = line1 - 2.0f;
        // With a line of 23 and a text 15 high, the second text starts at 21 and the row is 38
        // high. From column 1 upwards the row stays one line high and m_text2Top is left alone,
        // because Render then uses m_textTop for both texts.
        height = line1 + static_cast<float>(h1);
    }
    ApplyRowSizeFlags(width, height, false);
}

void UIDoubleStringItem::Render(PBufferWindow* bitmap)
{
    PRect visible;
    if (bitmap == nullptr || !IsItemVisibleInList(&visible))
        return;
    const PRect savedClip = bitmap->clip;
    bitmap->clip = visible;
    const PRect band = Band();
    uint32_t first = m_textColor;
    uint32_t second = m_text2Color;
    if (m_selected)
    {
        // A colour of 0 skips the fill, but the texts still switch to the selected colour, which
        // both share.
        if (m_selectedBackgroundColor != 0)
            p_bufferfill_rectangle(bitmap, band, 0, listrow::Resolve(m_selectedBackgroundColor));
        first = second = m_selectedTextColor;
    }
    else if (m_backgroundColor != 0)
    {
        uint32_t background = listrow::Resolve(m_backgroundColor);
        // The stripe is blended only into a background that is drawn, so a row with background 0
        // shows no stripe.
        if (m_stripe)
            background = OverlayColor(background, kStripeOverlay);
        p_bufferfill_rectangle(bitmap, band, 0, background);
    }
    m_text->SetColor(listrow::Resolve(first));
    m_text2->SetColor(listrow::Resolve(second));
    const PPoint origin = m_frame.LeftTop();
    const float x = TextX();
    m_text->Render(bitmap, origin + PPoint(x, m_textTop));
    // Must make the same test as CalculatePreferredSize, which sets m_text2Top only for a column
    // below 1. A column of 120 draws the second text at x + 120 on the first text's line.
    if (m_column < 1.0f)
        m_text2->Render(bitmap, origin + PPoint(x, m_text2Top));
    else
        m_text2->Render(bitmap, origin + PPoint(x + m_column, m_textTop));
    RenderTriangle(bitmap, band);
    bitmap->clip = savedClip;
}

/*
 * Holds the state of one list row and the tests made on it: selection, enabling, expansion,
 * triangle position, visibility and filter match. Selecting, deselecting and enabling change a
 * flag and then repaint through InvalidateInList, doing nothing when the flag already has the
 * wanted value. Wheel and trackpad input is passed on to the list, if there is one.
 */
#include "UIListItem.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "UIList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

std::atomic<UIListItem*> UIListItem_in_mousedown{nullptr};

namespace
{

// A square of the standard string height, 2 points right of the band's left
// edge, centred on a text line of the system font.
PRect ComputeTriangleRect()
{
    PFontEngine* engine = PFontEngine::Default();
    const int side = static_cast<int>(engine->GetStandardStringHeight(nullptr));
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    PFont* font = engine->GetSystemFont();
    if (font != nullptr)
    {
        font->GetHeight(&ascent, &descent, &gap);
        font->Release();
    }
    // GetHeight reports the descent as a negative number.
    const int x = ascent - descent;
    const int lineHeight = x + gap;
    const float line =
        std::floor(0.4f * static_cast<float>(lineHeight)) + static_cast<float>(x) + 1;
    const float b = std::floor((line - static_cast<float>(side)) * 0.5f);
    return PRect(2, b, 2 + static_cast<float>(side), b + static_cast<float>(side));
}

} // namespace

UIListItem::UIListItem(UIList* list, UIElement* element)
    : UIElement(PRect(0, 0, 1, 1), "li", UI_REQUIRES_MOUSE_DOWN_EVENTS, 1, 64000, 1, 64000, 0, 0),
      m_element(element), m_list(list), m_triangleRect(ComputeTriangleRect())
{
}

UIListItem::~UIListItem()
{
    // The exchange needs a variable it may overwrite on failure, hence the copy. It clears the
    // global only if it still names this row, so a press running on another row is left alone.
    UIListItem* self = this;
    UIListItem_in_mousedown.compare_exchange_strong(self, nullptr);
    if (m_userPathOwned)
        std::free(m_userPath);
    m_userPath = nullptr;
}

void UIListItem::MouseWheel(PPoint point, float delta, int modifiers)
{
    if (m_list != nullptr)
        static_cast<UIElement*>(m_list)->MouseWheel(point, delta, modifiers);
}

void UIListItem::Trackpad(PPoint point, float dx, float dy, int modifiers)
{
    if (m_list != nullptr)
        static_cast<UIElement*>(m_list)->Trackpad(point, dx, dy, modifiers);
}

void UIListItem::PrepareDragBitmap(PBufferWindow*, bool*, PPoint*, PPoint) {}

void UIListItem::RenderTriangle(PBufferWindow* bitmap, PBufferWindow* triangle, PRect rect, bool)
{
    if (bitmap == nullptr || triangle == nullptr)
        return;
    p_copy_image_fast(*bitmap, *triangle, rect, 1);
}

void UIListItem::SetUserPath(char* path, bool owned)
{
    // The old path would otherwise leak; the same pointer handed again must
    // survive.
    if (m_userPathOwned && m_userPath != nullptr && m_userPath != path)
        std::free(m_userPath);
    m_userPath = path;
    // Ownership follows the latest call: the same pointer passed again with owned false is no
    // longer freed by the row.
    m_userPathOwned = owned;
}

void UIListItem::GetTrianglePosition(PRect* out) const
{
    if (out != nullptr)
        *out = m_triangleRect;
}

void UIListItem::SetTriangleXOffset(float x)
{
    // The width must be read before left moves. A triangle from 2 to 17 set to x 10 becomes 10 to
    // 25.
    const float width = m_triangleRect.Width();
    m_triangleRect.left = x;
    m_triangleRect.right = x + width;
}

void UIListItem::InvalidateInList()
{
    if (m_list != nullptr)
    {
        const PRect visible = m_frame & m_list->Frame();
        Invalidate(visible, false, 0);
    }
    else
        Invalidate(false);
}

void UIListItem::Select()
{
    // Selection flags of -1 freeze the state both ways, since Deselect has the same test: a row
    // already selected stays selected.
    if (m_selected || !m_selectable || m_selectionFlags == -1)
        return;
    m_selected = true;
    InvalidateInList();
}

void UIListItem::Deselect()
{
    if (!m_selected || !m_selectable || m_selectionFlags == -1)
        return;
    m_selected = false;
    InvalidateInList();
}

void UIListItem::SetEnabled(bool enabled)
{
    if (m_rowEnabled == enabled)
        return;
    m_rowEnabled = enabled;
    InvalidateInList();
}

void UIListItem::SetExpanded(bool expanded)
{
    // Unlike SetEnabled this has no early return and no repaint: the mirror is rewritten even if
    // the flag is unchanged, and redrawing is left to the caller.
    m_expanded = expanded;
    if (m_expandedMirror != nullptr)
        *m_expandedMirror = expanded ? 1 : 0;
}

bool UIListItem::IsItemVisibleInList(PRect* out) const
{
    // Computed by hand: PRect's & treats rectangles that only touch as
    // disjoint, while a row touching the list's edge counts as visible here.
    PRect visible;
    if (m_list != nullptr)
    {
        const PRect list = m_list->Frame();
        // For a list ending at 100, a row from 100 to 120 gives a zero-height strip that still
        // counts, while one from 110 to 130 gives bottom above top and does not.
        visible = PRect(std::max(m_frame.left, list.left), std::max(m_frame.top, list.top),
                        std::min(m_frame.right, list.right), std::min(m_frame.bottom, list.bottom));
    }
    if (out != nullptr)
        *out = visible;
    return visible.IsValid();
}

bool UIListItem::IsFilteredOut(const char* filter) const
{
    if (filter == nullptr || filter[0] == 0)
        return false;
    // An empty filter hides nothing, but a row without filter text is hidden by every non-empty
    // filter.
    return !m_filterText.Contains(PString(filter), false);
}

UIElement* UIListItem::AddChildElement(UIElement* element, PPoint offset)
{
    m_childElement = element;
    // The offset is only stored here. GrowForChildElement later adds it to the text position when
    // it works out how much room the row needs.
    m_childElementOffset = offset;
    return AddElement(element, -1, true);
}

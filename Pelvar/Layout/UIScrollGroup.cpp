// UIScrollGroup: construction, the placement of bars, border, content,
// special elements and resize grip, both layout passes, drawing of the
// uncovered areas, window resizing from the corner and wheel routing.
#include "UIScrollGroup.h"

#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "PResizeGrip.h"
#include "UIBorder.h"
#include "UILayout.h"
#include "UIScrollbar.h"
#include "UIWindowBase.h"

#include <algorithm>

namespace
{

// The window's view-hierarchy lock for one scope (none without a window or
// while the lock is reserved to another thread).
class GroupLock
{
public:
    // m_window is set only when the lock was really taken, so the destructor never gives back a
    // lock this scope does not hold.
    explicit GroupLock(UIWindowBase* window)
    {
        if (window != nullptr && window->LockViewHierarchy())
            m_window = window;
    }
    ~GroupLock()
    {
        if (m_window != nullptr)
            m_window->UnlockViewHierarchy();
    }
    // A copy would unlock a second time for a single lock.
    GroupLock(const GroupLock&) = delete;
    GroupLock& operator=(const GroupLock&) = delete;

private:
    UIWindowBase* m_window = nullptr;
};

// Resizes the element and, when it is a group, lays it out at that size
// (fully, or by the top-to-bottom pass only).
void SizeAndLayOut(UIElement* element, float width, float height, bool full)
{
    // The size is set before any layout, so a group lays out its children with its own frame
    // already up to date.
    element->ResizeTo(width, height, false);
    if (element->GroupKind() == UI_NOT_GROUP)
        return;
    if (full)
        element->CalculateLayout(width, height);
    else
        element->CalculateLayoutTopToBottom(width, height);
}

} // namespace

// ---- UIWindowResizer ----

UIWindowResizer::UIWindowResizer(UIScrollGroup* group)
    : UIElement(PRect(0, 0, 1, 1), nullptr,
                UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW | UI_STOP_MOUSE_DOWN_SEARCH, 1, 64000,
                1, 64000, 0, 0),
      m_group(group)
{
    // Both bars must exist by now. SetWindowResizeMode creates the grip, and it can only run once
    // the group's constructor has made them.
    const float vW = group->Scrollbar(1)->ScrollbarWidth();
    const float hW = group->Scrollbar(0)->ScrollbarWidth();
    AddLayoutRule(static_cast<UILayoutRule>(0xD00), vW);
    AddLayoutRule(static_cast<UILayoutRule>(0x3200), hW);
}

void UIWindowResizer::Render(PBufferWindow* bitmap)
{
    if (!bitmap)
        return;
    // The colour is read from the group at each drawing, so a changed uncovered-area colour shows
    // with the next repaint.
    p_bufferfill_rectangle(bitmap, m_frame, 0,
                           UIScrollbar::ThemeColour(m_group->UncoveredAreaColor()));
    RenderResizeHandle(bitmap, m_frame.RightBottom());
}

void UIWindowResizer::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    // The group decides: it tests the point against CornerSquare and starts the resize, so grip
    // and bare corner share one rule.
    m_group->MouseDown(point, buttons, clicks, modifiers);
}

// ---- Construction ----

UIScrollGroup::UIScrollGroup(int groupFlags, const char* name, int horizontalMode, int verticalMode,
                             UIElement* content, UIBorder* border)
    : UIElement(PRect(0, 0, 1, 1), name, UI_WILL_DRAW | UI_RESTRICT_CHILDREN_CLIPPING_RECT, 1,
                64000, 1, 64000, 0, 0),
      m_horizontalMode(horizontalMode), m_verticalMode(verticalMode), m_groupFlags(groupFlags),
      m_content(content)
{
    // CalculateLayoutTopToBottom places the children only while this kind is set.
    SetGroupKind(UI_SCROLL_GROUP);

    m_border = border;
    if (!m_border)
    {
        const uint32_t c = kBorderColour;
        // The first matching flag wins: with 0x2 and 0x10 both set, the border gets left, top and
        // bottom lines but no right one.
        if (groupFlags & kBorderLeftTopBottom)
            m_border = new UIBorder(1, c, c, 0, c);
        else if (groupFlags & kBorderLeftTopRight)
            m_border = new UIBorder(1, c, c, c, 0);
        else if (groupFlags & kBorderLeftTop)
            m_border = new UIBorder(1, c, c, 0, 0);
        else if (groupFlags & kBorderBottom)
            m_border = new UIBorder(1, 0, 0, 0, c);
        else if (groupFlags & kBorderAll)
            m_border = new UIBorder(1, c, c, c, c);
    }
    if (m_border)
    {
        m_border->SetFlags(m_border->Flags() | UI_SCROLLGROUP_BORDER_SPECIAL_HANDLING);
        // A border that already has a parent or a window stays where it is; the group still moves
        // and sizes it.
        if (!m_border->Window() && !m_border->Parent())
            AddElement(m_border);
    }

    // Both bars are created even for mode 0 and merely hidden below, so the rest of the class uses
    // the two pointers without null checks. The one-point frame is a placeholder until
    // RecalculateElements runs.
    m_horizontal = new UIScrollbar(m_frame, "hscrollbar", 0, content, 16, 16);
    m_vertical = new UIScrollbar(m_frame, "vscrollbar", 1, content, 16, 16);
    AddElement(m_horizontal);
    AddElement(m_vertical);
    if (content && !content->Window() && !content->Parent())
        AddElement(content);
    if (m_horizontalMode == 0)
        m_horizontal->Hide();
    if (m_verticalMode == 0)
        m_vertical->Hide();

    // The bars and the content have to agree on this mode: the bars then read the content's frame
    // as the whole and its data rectangle as the shown part.
    if (groupFlags & kFrameMode)
    {
        m_horizontal->SetFrameMode(true);
        m_vertical->SetFrameMode(true);
        if (content)
            content->SetFlags(content->Flags() | UI_REVERSE_DATAPOSITION);
    }
    if (content)
        content->SetScrollbars(m_horizontalMode != 0 ? m_horizontal : nullptr,
                               m_verticalMode != 0 ? m_vertical : nullptr);
}

// ---- Settings ----

void UIScrollGroup::SetScrollGroupFlags(int flags)
{
    // The whole word is replaced, including the 0x40 bit that SetWindowResizeMode adds. A caller
    // who wants to keep the corner free must pass that bit again. No layout runs here.
    m_groupFlags = flags;
    if (flags & kFrameMode)
    {
        m_horizontal->SetFrameMode(true);
        m_vertical->SetFrameMode(true);
        if (m_content)
            m_content->SetFlags(m_content->Flags() | UI_REVERSE_DATAPOSITION);
    }
}

UIScrollbar* UIScrollGroup::Scrollbar(int which) const
{
    return which == 0 ? m_horizontal : m_vertical;
}

int UIScrollGroup::ScrollbarMode(int which) const
{
    return which == 0 ? m_horizontalMode : m_verticalMode;
}

void UIScrollGroup::SetScrollbarMode(int which, int mode)
{
    int32_t& stored = which == 0 ? m_horizontalMode : m_verticalMode;
    if (stored == mode)
        return;
    // Taken before the new mode is stored. A change from 1 to 2 moves the bar to the other edge
    // without hiding or showing it.
    const bool wasShown = stored != 0;
    stored = mode;
    UIScrollbar* bar = Scrollbar(which);
    if (mode == 0 && wasShown)
        bar->Hide();
    else if (mode != 0 && !wasShown)
        bar->Show();
    // The content's record names the bars that are shown, so that range
    // changes repaint them and gestures reach them.
    if (m_content)
        m_content->SetScrollbars(m_horizontalMode != 0 ? m_horizontal : nullptr,
                                 m_verticalMode != 0 ? m_vertical : nullptr);
    // Runs after the mode is stored and the bar shown or hidden, because the placement reads the
    // stored modes.
    RecalculateElements(m_frame);
    Invalidate(false);
}

void UIScrollGroup::SetTarget2(UIElement* target, int which)
{
    Scrollbar(which)->SetTarget2(target);
}

UIElement* UIScrollGroup::Target2(int which) const
{
    return Scrollbar(which)->Target2();
}

void UIScrollGroup::AddSpecialButtons(UIElement* first, UIElement* second, UIElement* third)
{
    UIElement* const elements[3] = {first, second, third};
    for (int i = 0; i < 3; i++)
    {
        m_special[i] = elements[i];
        if (elements[i])
            AddElement(elements[i]);
    }
}

UIElement* UIScrollGroup::SpecialElement(int index) const
{
    return index >= 0 && index < 3 ? m_special[index] : nullptr;
}

// Outside frame mode the group draws the grip in Render and takes the press itself, hence the
// mouse-down flag. In frame mode a separate child does both. A second call adds no second grip,
// and the grip gets its real place with the next RecalculateElements.
void UIScrollGroup::SetWindowResizeMode()
{
    m_windowResizeMode = true;
    m_groupFlags |= kLeaveCornerForGrip;
    SetFlags(Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    if (m_vertical->IsFrameMode() && !m_resizer)
    {
        m_resizer = new UIWindowResizer(this);
        AddElement(m_resizer);
    }
}

// ---- Geometry ----

float UIScrollGroup::BorderWidth() const
{
    // The border takes this much from all four sides, even from those whose line has colour 0. A
    // default border gives 1.
    return m_border ? float(m_border->LineCount()) : 0.0f;
}

float UIScrollGroup::HorizontalWidth() const
{
    return m_horizontal->ScrollbarWidth();
}

float UIScrollGroup::VerticalWidth() const
{
    return m_vertical->ScrollbarWidth();
}

// Must match the rectangle RecalculateElements computes for the content, since Render clips to it.
// With a frame of 0,0,200,100, a border of 1, a 16-point bar on the right and no horizontal bar,
// the result is 1,1,183,99. A collapsed bar counts as 1 point, so the area grows with it.
PRect UIScrollGroup::ContentFrame() const
{
    PRect r = m_frame;
    const float b = BorderWidth();
    r.InsetBy(b, b);
    if (m_horizontalMode == 1)
        r.top += HorizontalWidth();
    else if (m_horizontalMode != 0)
        r.bottom -= HorizontalWidth();
    if (m_verticalMode == 1)
        r.left += VerticalWidth();
    else if (m_verticalMode != 0)
        r.right -= VerticalWidth();
    return r;
}

// Measured from the full frame, without the border inset. MouseDown uses it as the grip area and
// Render as the fill. Any mode but 1, including 0, counts as bottom or right: a 200 by 100 frame
// with 16-point bars gives 182,82,200,100.
PRect UIScrollGroup::CornerSquare() const
{
    const PRect f = m_frame;
    const float hW = HorizontalWidth();
    const float vW = VerticalWidth();
    if (m_horizontalMode == 1 && m_verticalMode == 1)
        return PRect(f.left, f.top, f.left + vW, f.top + hW);
    if (m_horizontalMode == 1)
        return PRect(f.right - vW, f.top, f.right, f.top + hW);
    if (m_verticalMode == 1)
        return PRect(f.left, f.bottom - hW, f.left + vW, f.bottom);
    return PRect(f.right - vW - 2, f.bottom - hW - 2, f.right, f.bottom);
}

// Needs a content element; the callers check for it. The move comes first because a nested scroll
// group builds its layout rectangle from its own left and top.
void UIScrollGroup::PlaceContent(PPoint topLeft, float width, float height, bool full)
{
    m_content->MoveTo(topLeft, false);
    SizeAndLayOut(m_content, width, height, full);
}

// Works from the outside in: the border takes all of r and shrinks it, frame-mode content is
// sized, the bars and the content are placed, then the special elements and the grip. Each step
// relies on the r left by the border step.
void UIScrollGroup::RecalculateElements(PRect r)
{
    // When the content is itself a scroll group, its layout takes the lock again inside this
    // scope.
    GroupLock lock(m_window);
    const float hW = HorizontalWidth();
    const float vW = VerticalWidth();
    const float off = m_scrollbarOffset;
    const bool frameMode = IsFrameMode();
    const bool corner = (m_groupFlags & kLeaveCornerForGrip) != 0;

    if (m_border)
    {
        m_border->MoveTo(r.LeftTop(), false);
        m_border->ResizeTo(r.Width(), r.Height(), false);
        const float b = BorderWidth();
        r.InsetBy(b, b);
    }

    // In frame mode the content's frame has the size of the whole content and c is the part that
    // shows. The size is settled here because the placement below mostly just moves the content.
    if (frameMode && m_content)
    {
        PRect c = r;
        if (m_horizontalMode == 1)
            c.top += hW;
        else if (m_horizontalMode != 0)
            c.bottom -= hW;
        if (m_verticalMode == 1)
            c.left += vW;
        else if (m_verticalMode != 0)
            c.right -= vW;
        // The view width is applied with a full layout before any height is worked out, so the
        // steps below find the content at its new width.
        if (m_groupFlags & kContentWidthFollowsView)
            SizeAndLayOut(m_content, c.Width(), m_content->Frame().Height(), true);
        const float width = m_content->Frame().Width();
        // When both height flags are set, 0x200 wins over 0x400.
        if (m_groupFlags & kContentHeightIsView)
        {
            SizeAndLayOut(m_content, width, c.Height(), false);
        }
        else if (m_groupFlags & kContentHeightIsViewOrMinimum)
        {
            // With a minimum of 400, a view 300 high gives a content of 400 that scrolls, and a
            // view 500 high gives 500.
            float minH = 0.0f;
            m_content->GetSizeLimits(nullptr, nullptr, &minH, nullptr);
            SizeAndLayOut(m_content, width, c.Height() > minH ? c.Height() : minH, false);
        }
        else
        {
            // Neither height flag is set, so the content takes its preferred size; groups and
            // plain elements compute it through different calls.
            if (m_content->GroupKind() != UI_NOT_GROUP)
                m_content->CalculateLayoutBottomToTop();
            else
                m_content->CalculatePreferredSize();
            float prefW = 0.0f, prefH = 0.0f;
            m_content->GetPreferredSize(&prefW, &prefH);
            // The measured width would undo the view width applied above.
            if (m_groupFlags & kContentWidthFollowsView)
                prefW = width;
            SizeAndLayOut(m_content, prefW, prefH, false);
        }
        // Hands the visible area to the content as its data rectangle, which is what the bars
        // compare with its frame to size their knobs.
        m_content->SetDataRectangleReverse(c, 1, 1);
    }

    // In frame mode the content sits at the corner minus its position.
    const PPoint corner0 = r.LeftTop();
    // With the inner corner at 1,1 and a position of 0,40 the content's frame starts at 1,-39, so
    // the part 40 points down shows at the top.
    const PPoint shifted = frameMode && m_content ? corner0 - m_content->DataPosition() : corner0;
    // Folds the modes into 0, 1 and 2, since any other value means bottom or right.
    const int h = m_horizontalMode == 0 ? 0 : (m_horizontalMode == 1 ? 1 : 2);
    const int v = m_verticalMode == 0 ? 0 : (m_verticalMode == 1 ? 1 : 2);
    const float w = r.Width();
    const float ht = r.Height();
    UIScrollbar* hb = m_horizontal;
    UIScrollbar* vb = m_vertical;
    auto place = [](UIElement* e, float x, float y, float width, float height)
    {
        e->MoveTo(PPoint(x, y), false);
        e->ResizeTo(width, height, false);
    };
    // With both bars shown, frame mode moves the content and keeps the size settled above;
    // otherwise the content is moved, sized and laid out.
    auto content = [&](PPoint at, float width, float height, bool full)
    {
        if (!m_content)
            return;
        if (frameMode)
            m_content->MoveTo(at, false);
        else
            PlaceContent(at, width, height, full);
    };

    // Without bars the content fills the whole inside, in frame mode too, where this replaces the
    // size given above.
    if (h == 0 && v == 0)
    {
        if (m_content)
            PlaceContent(corner0, w, ht, false);
    }
    else if (h == 0 && v == 1)
    {
        place(vb, r.left, r.top, vW, ht);
        if (m_content)
            PlaceContent(PPoint(r.left + vW, r.top), w - vW, ht, false);
    }
    else if (h == 0 && v == 2)
    {
        // The grip needs a square at the bottom: with an inside height of 98 and a 16-point bar,
        // the bar ends at 82. Outside frame mode this is the one arrangement that runs the
        // content's full layout; the others use the top-to-bottom pass.
        place(vb, r.right - vW, r.top, vW, corner ? ht - vW : ht);
        if (m_content)
        {
            // Frame mode keeps the size the content was given above (the
            // visible width with flag 0x80, else its preferred size).
            if (frameMode)
                m_content->MoveTo(shifted, false);
            else
                PlaceContent(corner0, w - vW, ht, true);
        }
    }
    else if (h == 1 && v == 0)
    {
        place(hb, r.left, r.top, w, hW);
        if (m_content)
            PlaceContent(PPoint(r.left, r.top + hW), w, ht - hW, false);
    }
    else if (h == 2 && v == 0)
    {
        // The offset keeps the start of the row free for the special elements. With w 198, an
        // offset of 50, a 16-point bar and the corner kept, the bar is 132 long.
        place(hb, r.left + off, r.bottom - hW, corner ? w - off - hW : w - off, hW);
        if (m_content)
            PlaceContent(corner0, w, ht - hW, false);
    }
    else
    {
        // k is taken off the vertical bar's length and m off the horizontal one's. With hW 12 and
        // vW 16 they are 12 and 16; when the corner is kept for the grip both become 16, so the
        // free area is square.
        const float k = corner ? std::max(hW, vW) : hW;
        const float m = corner ? std::max(hW, vW) : vW;
        const float barW = w - m - off;
        const float barH = ht - k;
        if (h == 1 && v == 1)
        {
            // The bars meet at the top left, so each starts behind the other one's width.
            place(hb, r.left + vW, r.top, barW, hW);
            place(vb, r.left, r.top + hW, vW, barH);
            content(PPoint(r.left + vW, r.top + hW), w - vW, ht - hW, false);
        }
        else if (h == 1)
        {
            place(hb, r.left, r.top, barW, hW);
            place(vb, r.right - vW, r.top + hW, vW, barH);
            content(PPoint(r.left, r.top + hW), w - vW, ht - hW, false);
        }
        else if (v == 1)
        {
            place(hb, r.left + vW, r.bottom - hW, barW, hW);
            place(vb, r.left, r.top, vW, barH);
            content(PPoint(r.left + vW, r.top), w - vW, ht - hW, false);
        }
        else
        {
            place(hb, r.left + off, r.bottom - hW, barW, hW);
            place(vb, r.right - vW, r.top, vW, barH);
            content(frameMode ? shifted : corner0, w - vW, ht - hW, false);
        }
    }

    // The elements are moved but not sized, and the chain ends at the first null. From a left edge
    // of 1 and widths of 20 they start at 1, 23 and 45. Nothing here derives the scrollbar offset
    // from them, so the caller has to set one wide enough.
    if (h == 2 && (v == 0 || v == 2) && m_special[0])
    {
        const float y = r.bottom - hW;
        m_special[0]->MoveTo(PPoint(r.left, y), false);
        if (m_special[1])
        {
            const float x1 = r.left + m_special[0]->Frame().Width() + 2;
            m_special[1]->MoveTo(PPoint(x1, y), false);
            if (m_special[2])
                m_special[2]->MoveTo(PPoint(x1 + m_special[1]->Frame().Width() + 2, y), false);
        }
    }

    // The vertical bar's width gives both sides of the square.
    if (m_resizer)
        place(m_resizer, r.right - vW, r.bottom - vW, vW, vW);
}

// ---- Layout passes ----

bool UIScrollGroup::CalculateLayoutTopToBottom(float width, float height)
{
    // Keeps the group's position and takes just the size from the arguments. m_frame itself is not
    // changed here.
    if (m_groupKind == UI_SCROLL_GROUP)
        RecalculateElements(
            PRect(m_frame.left, m_frame.top, m_frame.left + width, m_frame.top + height));
    return false;
}

// The content is measured first and the group's own sizes are derived from it, so the order of the
// two halves matters.
void UIScrollGroup::CalculateLayoutBottomToTop()
{
    if (!m_content)
        return;
    if (m_content->GroupKind() == UI_NOT_GROUP)
    {
        ui_layout_sums sums;
        // This is the group's own preferred width. While it is negative the content is measured;
        // otherwise the content's current frame size is taken as its preferred size.
        if (m_preferredWidth < 0.0f)
        {
            m_content->CalculatePreferredSize();
            if (m_content->CountChildren() > 0)
                m_content->CalculateChildrenAndCollectMinMaxSizes(true, sums);
        }
        else
        {
            m_content->SetPreferredSize(m_content->Frame().Width(), m_content->Frame().Height());
            if (m_content->CountChildren() > 0)
                m_content->CalculateChildrenAndCollectMinMaxSizes(false, sums);
        }
    }
    else
    {
        m_content->CalculateLayoutBottomToTop();
    }
    // Back into the limits set on the content.
    m_content->ApplyLayoutPostProcessing();

    float minW, maxW, minH, maxH, prefW, prefH;
    m_content->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    m_content->GetPreferredSize(&prefW, &prefH);
    if (m_groupKind == UI_SCROLL_GROUP && !IsFrameMode())
    {
        // What surrounds the content is added alike to minimum, maximum and preferred size: a
        // preferred width of 100 with a 16-point bar and a border of 1 becomes 118.
        const float addW = (m_verticalMode != 0 ? VerticalWidth() : 0.0f) + 2.0f * BorderWidth();
        const float addH =
            (m_horizontalMode != 0 ? HorizontalWidth() : 0.0f) + 2.0f * BorderWidth();
        m_minWidth = minW + addW;
        m_maxWidth = maxW + addW;
        m_preferredWidth = prefW + addW;
        m_minHeight = minH + addH;
        m_maxHeight = maxH + addH;
        m_preferredHeight = prefH + addH;
    }
    else if (IsFrameMode())
    {
        // The limits of the group stay as they are, because frame-mode content may be larger than
        // the view that scrolls it.
        m_preferredWidth = prefW;
        m_preferredHeight = prefH;
    }
    ApplyLayoutPostProcessing();
}

// ---- Drawing ----

void UIScrollGroup::Render(PBufferWindow* bitmap)
{
    if (!bitmap)
        return;
    const PRect f = m_frame;
    const float hW = HorizontalWidth();
    // Colour 0 means no fill at all; just the grip is drawn.
    if (m_uncoveredColour == 0)
    {
        if (m_windowResizeMode)
            RenderResizeHandle(bitmap, f.RightBottom());
    }
    else
    {
        const uint32_t colour = UIScrollbar::ThemeColour(m_uncoveredColour);
        if (m_horizontalMode == 0)
        {
            if (m_windowResizeMode && m_verticalMode != 0)
                RenderResizeHandle(bitmap, f.RightBottom());
        }
        else if (m_verticalMode != 0)
        {
            // With both bars shown, neither covers the square where they meet, so it is filled
            // here, before the grip goes on top.
            p_bufferfill_rectangle(bitmap, CornerSquare(), 0, colour);
            if (m_windowResizeMode)
                RenderResizeHandle(bitmap, f.RightBottom());
        }
        if (m_horizontalMode != 0 && m_scrollbarOffset > 0.0f)
        {
            const float off = m_scrollbarOffset;
            const PRect strip = m_horizontalMode == 1
                                    ? PRect(f.left, f.top, f.left + off, f.top + hW)
                                    : PRect(f.left, f.bottom - hW - 2, f.left + off + 2, f.bottom);
            p_bufferfill_rectangle(bitmap, strip, 0, colour);
            // The strip has just been painted over the place of the special elements, so they are
            // drawn again.
            for (UIElement* special : m_special)
                if (special)
                    special->Render(bitmap);
        }
    }
    // Set at each drawing, so the clip follows a changed frame, mode or bar width.
    if (m_window && m_content)
        m_window->SetRestrictClippingRect(ContentFrame(), m_content);

    if (IsFrameMode() && m_content)
    {
        const PPoint position = m_content->DataPosition();
        // In frame mode scrolling means moving the content's frame, and a changed position is
        // picked up here. The value stored is the one read before the layout, so a position
        // altered by the layout itself is noticed at the next drawing.
        if (position != m_lastContentPosition)
        {
            RecalculateElements(m_frame);
            m_lastContentPosition = position;
        }
    }
}

// ---- Mouse ----

void UIScrollGroup::MouseDown(PPoint point, int, int, int)
{
    if (!m_windowResizeMode || !m_window)
        return;
    // Also reached through UIWindowResizer, which passes its presses on unchanged.
    if (CornerSquare().Contains(point))
        m_window->PlatformSmoothResize();
}

void UIScrollGroup::MouseWheel(PPoint point, float value, int modifiers)
{
    // The bars ignore the point and the modifiers, so the choice of axis is made entirely here.
    if (modifiers & 0x1)
        m_horizontal->MouseWheel(point, value, modifiers);
    else
        m_vertical->MouseWheel(point, value, modifiers);
}

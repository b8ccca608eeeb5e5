// UIScrollbar: construction, geometry, drawing, preferred size, wheel and
// trackpad scrolling and the per-frame wheel step. The mouse handlers are in
// UIScrollbarMouse.cpp.
#include "UIScrollbar.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PRasterFill.h"
#include "UIColorManager.h"
#include "UIScrollGroup.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace
{

constexpr uint32_t kTokenBackground = 0x800000;
constexpr uint32_t kTokenKnob = 0x810000;
constexpr uint32_t kTokenKnobHover = 0x820000;
constexpr uint32_t kTokenKnobDrag = 0x830000;
// This and the next token are read through ThemeNumber as plain numbers, not as colours.
constexpr uint32_t kTokenWidth = 0x840000;
constexpr uint32_t kTokenBevelStrength = 0x850000;
constexpr uint32_t kTokenArrow = 0x860000;
constexpr uint32_t kTokenSelectionActive = 0xF10000;

// The icons every bar shares, made by the first bar that could make them
// (a bar built before the icon set is installed leaves them to a later one)
// and never rebuilt.
enum IconIndex
{
    // The order matters. Render adds kIconUpActive - kIconUp, which is 4, to get the pressed
    // picture (left 3 becomes 7), so the active entries must repeat the order up, down, left,
    // right. CreateMissingIcons also relies on the active ones coming last.
    kIconZoom,
    kIconUp,
    kIconDown,
    kIconLeft,
    kIconRight,
    kIconUpActive,
    kIconDownActive,
    kIconLeftActive,
    kIconRightActive,
    kIconCount
};
// The array parameter accepts just four characters and the terminator. The first one lands in the
// top byte, so "zoom" gives 0x7A6F6F6D; the uint8_t casts keep a negative char from spreading into
// the higher bits.
constexpr uint32_t FourCC(const char (&c)[5])
{
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}
// Indexed by IconIndex. The last four repeat the arrow codes because pressed arrows differ in
// colour alone.
const uint32_t kIconCodes[kIconCount] = {FourCC("zoom"), FourCC("arr^"), FourCC("arrv"),
                                         FourCC("arr<"), FourCC("arr>"), FourCC("arr^"),
                                         FourCC("arrv"), FourCC("arr<"), FourCC("arr>")};
std::mutex gIconLock;
PBufferWindow* gIcons[kIconCount] = {};

void CreateMissingIcons(int size)
{
    // Both colours are fetched before gIconLock is taken, so the colour manager is not called
    // while it is held.
    const uint32_t normal = UIScrollbar::ThemeColour(kTokenArrow);
    const uint32_t active = UIScrollbar::ThemeColour(kTokenSelectionActive);
    std::lock_guard<std::mutex> lock(gIconLock);
    for (int i = 0; i < kIconCount; i++)
    {
        // A slot that is filled stays as it is, so the size and colours of the bar that made the
        // icon hold for later bars of another width too.
        if (gIcons[i] == nullptr)
            gIcons[i] =
                p_get_icon_image(kIconCodes[i], i >= kIconUpActive ? active : normal, size, 0);
    }
}

PBufferWindow* Icon(int index)
{
    // The pointer is used after the lock is released. That works because a filled slot is never
    // replaced or freed.
    std::lock_guard<std::mutex> lock(gIconLock);
    return gIcons[index];
}

// The icon centred in the square (its top-left corner rounded down).
void DrawIconCentred(PBufferWindow* bitmap, PBufferWindow* icon, PRect square)
{
    if (icon == nullptr || icon->width <= 0 || icon->height <= 0)
        return;
    // An 11-point icon in a 16-point square starts 2 points in, since 2.5 is rounded down.
    const float x = square.left + std::floor((square.Width() - float(icon->width)) * 0.5f);
    const float y = square.top + std::floor((square.Height() - float(icon->height)) * 0.5f);
    p_copy_image_fast(*bitmap, *icon, PRect(x, y, x + float(icon->width), y + float(icon->height)),
                      1);
}

float RoundKnob(float x)
{
    // An exact half goes down: 2.5 becomes 2, while 2.6 becomes 3.
    return std::floor(x + 0.499f);
}

float Clamp01(float x)
{
    // NaN counts as 0.
    if (!(x > 0.0f))
        return 0.0f;
    return x > 1.0f ? 1.0f : x;
}

} // namespace

// ---- Theme values and the lock ----

uint32_t UIScrollbar::ThemeColour(uint32_t token)
{
    // Loaded once, so the test and the call use the same manager. Before one exists the token is
    // resolved directly.
    if (UIColorManager* manager = ui_color_manager.load())
        return manager->GetRGBColor(token);
    return ResolveColorToken(token);
}

// Numbers come through the same lookup as colours. The fallback applies only without a manager; a
// 0 from the theme is returned as 0.
uint32_t UIScrollbar::ThemeNumber(uint32_t token, uint32_t fallback)
{
    if (UIColorManager* manager = ui_color_manager.load())
        return manager->GetRGBColor(token);
    return fallback;
}

float UIScrollbar::WidthForThemeNumber(uint32_t n)
{
    // 0 takes the width from the font unit, 2 to 60 are used as they are, and 1 or anything above
    // 60 gives 16.
    if (n == 0)
        return std::floor(1.2f * PFontEngine::Unit(1.0f));
    if (n == 1 || n > 60)
        return 16.0f;
    return float(n);
}

uint32_t UIScrollbar::BevelAlpha(uint32_t strength)
{
    // A theme file may hold any number: 25 x strength is capped at opaque.
    if (strength >= 11)
        return 255;
    return std::min<uint32_t>(255, 25 * strength);
}

UIScrollbar::ViewLock::ViewLock(UIWindowBase* window)
{
    // The lock remembers the window it took, so the release goes to that same window even if the
    // bar's own window pointer changes meanwhile.
    if (window != nullptr && window->LockViewHierarchy())
        m_window = window;
}

UIScrollbar::ViewLock::~ViewLock()
{
    if (m_window != nullptr)
        m_window->UnlockViewHierarchy();
}

// ---- Construction ----

UIScrollbar::UIScrollbar(PRect frame, const char* name, int orientation, UIElement* target, float,
                         float minimumZoomKnob)
    : UIElement(frame, name,
                UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW |
                    UI_STOP_MOUSE_DOWN_SEARCH,
                1, 64000, 1, 64000, 0, 0),
      m_target(target), m_orientation(orientation), m_minimumZoomKnob(minimumZoomKnob)
{
    // Without a colour manager the fallback of 0 leads to the font-based width.
    m_width = WidthForThemeNumber(ThemeNumber(kTokenWidth, 0));
    CreateMissingIcons(int(m_width));
}

UIScrollbar::~UIScrollbar()
{
    // The step function handed over in MouseWheel holds a plain pointer to this bar, so it has to
    // be gone before the bar is.
    m_smoothScroll.ResetAndRemoveAnimationLocked(Window());
}

void UIScrollbar::DetachedFromWindow()
{
    // Nothing steps a detached bar: its target may go before the bar does.
    m_smoothScroll.ResetAndRemoveAnimation();
    UIElement::DetachedFromWindow();
}

// ---- Settings ----

void UIScrollbar::SetStep(float first, float second, float third)
{
    m_steps[0] = first;
    m_steps[1] = second;
    m_steps[2] = third;
}

void UIScrollbar::GetStep(float* first, float* second, float* third) const
{
    if (first)
        *first = m_steps[0];
    if (second)
        *second = m_steps[1];
    if (third)
        *third = m_steps[2];
}

void UIScrollbar::SetPause(unsigned first, unsigned second, unsigned third)
{
    m_pauses[0] = first;
    m_pauses[1] = second;
    m_pauses[2] = third;
}

void UIScrollbar::GetPause(unsigned* first, unsigned* second, unsigned* third) const
{
    if (first)
        *first = m_pauses[0];
    if (second)
        *second = m_pauses[1];
    if (third)
        *third = m_pauses[2];
}

float UIScrollbar::ScrollbarWidth() const
{
    // This is the width the group's layout and clipping use. Drawing and knob geometry use
    // m_width, which keeps the full value while the bar is collapsed.
    return (m_behaviour & kAutoHide) && m_collapsed ? 1.0f : m_width;
}

void UIScrollbar::SetScrollbarWidth(float width)
{
    m_width = width;
    // Asks for a repaint of the old frame; the group takes up the new width at its next layout.
    if (m_window)
        m_window->Invalidate(m_frame, 1, this);
}

// ---- Geometry ----

bool UIScrollbar::ShouldBeHidden()
{
    if (!m_target)
        return true;
    float extent, shown;
    // In frame mode the target's frame is the whole and its data rectangle the part that shows;
    // otherwise the data rectangle is the whole.
    if (m_frameMode)
    {
        shown = Extent(m_target->DataRectangle());
        extent = Extent(m_target->Frame());
    }
    else
    {
        shown = Extent(m_target->VisibleDataRectangle());
        extent = Extent(m_target->DataRectangle());
    }
    // Nothing to scroll (an extent of 0 or less, or no data) counts as all
    // visible rather than dividing by zero.
    if (!(extent > 0.0f))
        return true;
    // 300 shown of 600 gives 0.5 and the bar stays; 600 of 600 gives 1 and it may hide.
    return shown / extent >= 1.0f;
}

void UIScrollbar::CalculateKnobPosAndSize(float& position, float& size)
{
    // These defaults stand for a knob that fills the track. They remain when there is no target,
    // no extent or no valid data.
    position = 0.0f;
    size = 1.0f;
    if (!m_target)
        return;
    const PRect d = m_target->DataRectangle();
    float whole, shown, offset;
    if (m_frameMode)
    {
        const PRect f = m_target->Frame();
        whole = Extent(f);
        shown = Extent(d);
        offset = Start(d) - Start(f);
    }
    else
    {
        const PRect v = m_target->VisibleDataRectangle();
        whole = Extent(d);
        shown = Extent(v);
        offset = Start(v) - Start(d);
    }
    if (!(whole > 0.0f) || !d.IsValid())
        return;
    size = shown / whole;
    // With 1000 in all, 250 shown and an offset of 375, the size is 0.25 and the position 375 /
    // 750 = 0.5. When everything shows, the divisor would be 0 or less, so the position stays 0.
    position = whole > shown ? offset / (whole - shown) : 0.0f;
    size = Clamp01(size);
    position = Clamp01(position);
}

PRect UIScrollbar::CalculateKnobFrame()
{
    float position, size;
    CalculateKnobPosAndSize(position, size);
    const float first = BoxExtent(m_firstArrowBox);
    const float second = BoxExtent(m_secondArrowBox);
    // On a bar 232 long with two 16-point arrow boxes the track is 200. A size of 0.25 gives a
    // knob of 50, and position 0.5 puts it 75 into the track. The knob never gets shorter than the
    // bar is wide, so the offset is taken from the room the real length leaves.
    const float track = Extent(m_frame) - first - second;
    const float length = std::max(m_width, size * track);
    const float offset = (track - length) * position;
    const float start = Start(m_frame) + first + RoundKnob(offset);
    // The length is rounded apart from the start, so the knob does not change length by a point
    // while it moves.
    const float end = start + RoundKnob(length);
    if (IsVertical())
        return PRect(m_frame.right - m_width, start, m_frame.right, end);
    return PRect(start, m_frame.bottom - m_width, end, m_frame.bottom);
}

float UIScrollbar::BoxExtent(const PRect& box) const
{
    // Empty before the first drawing.
    return box.IsValid() ? Extent(box) : 0.0f;
}

// ---- Drawing ----

void UIScrollbar::Render(PBufferWindow* bitmap)
{
    if (!m_target || !bitmap)
        return;

    if (m_behaviour & kAutoHide)
    {
        // Hiding needs a scroll group as parent, with a content that can take the freed space;
        // otherwise the bar is drawn as usual.
        UIScrollGroup* group = dynamic_cast<UIScrollGroup*>(m_parent);
        UIElement* content = group ? group->Target() : nullptr;
        if (content)
        {
            const bool hide = ShouldBeHidden();
            // Collapsing and expanding move the same amount, so one undoes the other: a 16-point
            // bar gives 15 points to the content and later takes them back.
            const float give = m_width - 1.0f;
            if (hide && m_collapsed)
                return;
            if (hide)
            {
                // Keep one point at the outer edge; the content takes the rest.
                PRect f = m_frame;
                if (IsVertical())
                    f.left += give;
                else
                    f.top += give;
                SetFrame(f);
                const PRect c = content->Frame();
                if (IsVertical())
                    content->ResizeTo(c.Width() + give, c.Height(), true);
                else
                    content->ResizeTo(c.Width(), c.Height() + give, true);
                // From here on ScrollbarWidth reports 1, so the group's next layout keeps the
                // collapsed state.
                m_collapsed = true;
                return;
            }
            if (m_collapsed)
            {
                PRect f = m_frame;
                if (IsVertical())
                    f.left -= give;
                else
                    f.top -= give;
                SetFrame(f);
                const PRect c = content->Frame();
                if (IsVertical())
                    content->ResizeTo(c.Width() - give, c.Height(), true);
                else
                    content->ResizeTo(c.Width(), c.Height() - give, true);
                m_collapsed = false;
                // The bar has just grown back, so a further drawing is requested; this one still
                // goes on with the new frame.
                Invalidate(false);
            }
        }
    }

    uint32_t background = ThemeColour(kTokenBackground);
    if (!IsEnabled() && m_window)
        background = OverlayColor(background, m_window->ScrollbarDisabledOverlay());
    // Without a theme the strength is 2, which gives an alpha of 50. Black and white at that alpha
    // over the background make the dark and light edges, so they follow any background colour.
    const uint32_t alpha = BevelAlpha(ThemeNumber(kTokenBevelStrength, 2));
    const uint32_t dark = OverlayColor(background, alpha << 24);
    const uint32_t light = OverlayColor(background, (alpha << 24) | 0xFFFFFFu);

    // The drawn strip is m_width thick and lies at the right or bottom edge, even if the frame is
    // thicker.
    m_bar = IsVertical() ? m_frame.SetLeftTo(m_frame.right - m_width)
                         : m_frame.SetTopTo(m_frame.bottom - m_width);
    p_bufferfill_rectangle(bitmap, m_bar, 0, background);
    p_bufferfill_border(bitmap, m_bar, 0, dark);

    // The arrow boxes are stored before the knob is computed, because CalculateKnobFrame takes
    // their extents off the track.
    m_firstArrowBox = PRect(m_bar.left, m_bar.top, m_bar.left + m_width, m_bar.top + m_width);
    m_secondArrowBox =
        IsVertical() ? PRect(m_bar.left, m_bar.bottom - m_width, m_bar.left + m_width, m_bar.bottom)
                     : PRect(m_bar.right - m_width, m_bar.top, m_bar.right, m_bar.top + m_width);

    if (IsEnabled())
    {
        // A frozen knob keeps the frame it has instead of following the target's position.
        if (!m_knobFrozen)
            m_knob = CalculateKnobFrame();
        // Dragging wins over hovering when both are set.
        const uint32_t knobColour = ThemeColour(m_knobDragged   ? kTokenKnobDrag
                                                : m_knobHovered ? kTokenKnobHover
                                                                : kTokenKnob);
        // The horizontal fill reaches one point past the knob at both ends. Next to an arrow box
        // that point is painted over, since the boxes are drawn afterwards.
        const PRect fill =
            IsVertical()
                ? PRect(m_knob.left + 1, m_knob.top + 1, m_knob.right - 1, m_knob.bottom - 1)
                : PRect(m_knob.left - 1, m_knob.top + 1, m_knob.right + 1, m_knob.bottom - 1);
        p_bufferfill_rectangle(bitmap, fill, 0, knobColour);
        if (m_behaviour & kZoomBar)
        {
            // The zoom handles are squares at the two ends of the knob, with the knob's thickness
            // as their side.
            const float side = IsVertical() ? m_knob.Width() : m_knob.Height();
            const PRect first = IsVertical() ? m_knob.SetBottomTo(m_knob.top + side)
                                             : m_knob.SetRightTo(m_knob.left + side);
            const PRect last = IsVertical() ? m_knob.SetTopTo(m_knob.bottom - side)
                                            : m_knob.SetLeftTo(m_knob.right - side);
            DrawIconCentred(bitmap, Icon(kIconZoom), first);
            DrawIconCentred(bitmap, Icon(kIconZoom), last);
        }
    }

    // The arrow boxes as raised buttons inside the bar's outline, with a
    // dark edge where they meet the track (two points on the first box).
    for (int i = 0; i < 2; i++)
    {
        const PRect box = i == 0 ? m_firstArrowBox : m_secondArrowBox;
        const PRect inner = box.InsetByTmp(1, 1);
        p_bufferfill_rectangle(bitmap, inner, 0, background);
        p_bufferfill_rectangle(bitmap, inner.TopEdge(1), 0, light);
        p_bufferfill_rectangle(bitmap, inner.LeftEdge(1), 0, light);
        // Dark comes after light, so the two corners where a light and a dark edge meet end up
        // dark.
        p_bufferfill_rectangle(bitmap, inner.BottomEdge(1), 0, dark);
        p_bufferfill_rectangle(bitmap, inner.RightEdge(1), 0, dark);
        const float edge = i == 0 ? 2.0f : 1.0f;
        PRect meet;
        if (IsVertical())
            meet = i == 0 ? box.BottomEdge(edge) : box.TopEdge(edge);
        else
            meet = i == 0 ? box.RightEdge(edge) : box.LeftEdge(edge);
        p_bufferfill_rectangle(bitmap, meet, 0, dark);
        const bool pressed = i == 0 ? m_firstArrowPressed : m_secondArrowPressed;
        int icon;
        if (IsVertical())
            icon = i == 0 ? kIconUp : kIconDown;
        else
            icon = i == 0 ? kIconLeft : kIconRight;
        if (pressed)
            icon += kIconUpActive - kIconUp;
        DrawIconCentred(bitmap, Icon(icon), box);
    }
}

// ---- Preferred size ----

void UIScrollbar::CalculatePreferredSize()
{
    const float w = ScrollbarWidth();
    // These stand in for the limits and the size when there is no target.
    float targetMaxW = 64000.0f, targetMaxH = 64000.0f;
    float targetW = 64.0f, targetH = 64.0f;
    if (m_target)
    {
        m_target->GetSizeLimits(nullptr, &targetMaxW, nullptr, &targetMaxH);
        targetW = m_target->Frame().Width();
        targetH = m_target->Frame().Height();
    }
    const bool vertical = IsVertical();
    // Across, the bar wants its own width; along, it follows the target's current frame.
    m_preferredWidth = vertical ? w : targetW;
    m_preferredHeight = vertical ? targetH : w;
    // Just the limits whose adjust flag is set are derived here. The minimum length of three
    // widths has room for two arrow boxes and the shortest knob: 48 for a 16-point bar.
    if (m_flags & UI_ADJUST_MINIMUM_WIDTH)
        m_minWidth = vertical ? w : 3.0f * w;
    if (m_flags & UI_ADJUST_MINIMUM_HEIGHT)
        m_minHeight = vertical ? 3.0f * w : w;
    if (m_flags & UI_ADJUST_MAXIMUM_WIDTH)
        m_maxWidth = vertical ? w : targetMaxW;
    if (m_flags & UI_ADJUST_MAXIMUM_HEIGHT)
        m_maxHeight = vertical ? targetMaxH : w;
    ApplyLayoutPostProcessing();
}

// ---- Wheel, trackpad and the per-frame step ----

void UIScrollbar::MouseWheel(PPoint, float value, int)
{
    if (!m_target)
        return;
    // The animation thread steps the scroll's state under the view lock.
    ViewLock lock(m_window);
    // In each step the scroll's state is advanced first, and DoAnimation then moves the target by
    // the resulting speed. Either one returning false is passed back as the end of the scroll. The
    // function captures this, which is why the destructor and DetachedFromWindow remove it.
    m_smoothScroll.DoMouseWheel(value, m_window,
                                [this](unsigned long long)
                                {
                                    if (!m_smoothScroll.CalculateNextState())
                                        return false;
                                    return DoAnimation();
                                });
}

void UIScrollbar::FollowWithTarget2(PPoint position)
{
    if (!m_target2)
        return;
    // Starts from the second target's own position and replaces one axis. When a horizontal bar
    // moves the content to 120,300, a second target at 0,0 goes to 120,0.
    PPoint p = m_target2->DataPosition();
    SetAlong(p, Along(position));
    if (m_frameMode)
        m_target2->SetDataPositionReverse(p, true);
    else
        m_target2->SetDataPosition(p, true);
    m_target2->Invalidate(false);
}

// Needs a target, which DoAnimation and Trackpad check before they call it under the view lock.
// The second target follows even when no repaint is asked for.
void UIScrollbar::MoveTarget(PPoint position, bool invalidate)
{
    if (m_frameMode)
        m_target->SetDataPositionReverse(position, true);
    else
        m_target->SetDataPosition(position, true);
    if (invalidate)
    {
        Invalidate(false);
        m_target->Invalidate(false);
    }
    FollowWithTarget2(position);
}

bool UIScrollbar::DoAnimation()
{
    ViewLock lock(m_window);
    // Without a target the speed is dropped and the stepping ends.
    if (!m_target)
    {
        m_smoothScroll.Reset();
        return false;
    }
    PPoint p = m_target->DataPosition();
    const float along = Along(p);
    const float remainder = m_smoothScroll.remainder;
    // The target is moved to whole positions and the lost fraction is carried on. From 100 with
    // speed 2.4 and remainder 0.3, next is 102.7: the target goes to 103 and -0.3 is kept for the
    // next step.
    const float d = m_smoothScroll.speed + remainder;
    const float old = along + remainder;
    float next = along + d;
    bool goOn = false;
    bool move = true;
    const PRect data = m_target->DataRectangle();
    if (!m_frameMode)
    {
        if (next < Start(data))
        {
            next = Start(data);
            // Already exactly at the start, so there is nothing to move or repaint.
            move = Start(data) != old;
        }
        else if (next > End(data) - Extent(m_frame))
        {
            // The bar's own length, not the target's visible one.
            next = End(data) - Extent(m_frame);
        }
        else
        {
            const float q = std::floor(next + 0.5f);
            m_smoothScroll.remainder = next - q;
            next = q;
            goOn = true;
        }
    }
    else
    {
        // Frame-mode positions run from 0 to this limit: a frame of 1000 with 250 shown ends at
        // 750.
        const float limit = Extent(m_target->Frame()) - Extent(data);
        if (next < 0.0f)
        {
            next = 0.0f;
            move = old != 0.0f;
        }
        else if (next > limit)
        {
            // The limit is negative when the content is shorter than the view; the position is
            // then 0.
            next = std::max(limit, 0.0f);
        }
        else
        {
            const float q = std::floor(next + 0.5f);
            m_smoothScroll.remainder = next - q;
            next = q;
            goOn = true;
        }
    }
    if (move)
    {
        SetAlong(p, next);
        MoveTarget(p, true);
    }
    // Reaching either end drops the speed and the remainder left over, so the next wheel turn
    // starts afresh.
    if (!goOn)
    {
        m_smoothScroll.Reset();
        return false;
    }
    return true;
}

void UIScrollbar::Trackpad(PPoint, float dx, float dy, int)
{
    if (!m_target)
        return;
    const float d = IsVertical() ? dy : dx;
    // Besides the empty movement this drops NaN and infinity, which would otherwise end up in the
    // target's position.
    if (d == 0.0f || !std::isfinite(d))
        return;
    // Read once, so the lock and the update below work on the same window.
    UIWindowBase* window = m_window;
    {
        // The animation thread may move the same target.
        ViewLock lock(window);
        // Begins at the exact position, and the sum is not rounded here, unlike in the wheel step.
        PPoint p = m_target->DataPositionExact();
        float along = Along(p) + d;
        const PRect data = m_target->DataRectangle();
        // The limit is checked just on the side the movement goes towards. With data from 0 to
        // 1000 and a data frame of 250, moving from 740 by 30 stops at 750.
        if (d < 0.0f)
            along = m_frameMode ? std::max(along, 0.0f) : std::max(along, Start(data));
        else if (m_frameMode)
            along = std::max(std::min(along, Extent(m_target->Frame()) - Extent(data)), 0.0f);
        else
            along = std::min(along, End(data) - Extent(m_target->GetDataFrame()));
        SetAlong(p, along);
        MoveTarget(p, true);
    }
    // Outside the inner scope, so the view lock taken above has been released before the window
    // updates.
    if (window)
        window->UpdateIfNeeded();
}

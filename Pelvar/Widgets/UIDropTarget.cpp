// The drop target: hatching that shows whether a dragged message would be
// accepted, a label or a toggling arrow icon, and the help text on a press.
#include "UIDropTarget.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr UIFlags kDropTargetFlags =
    UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW;
constexpr unsigned kArrowIcon = 0x6462613C; // 'dba<'
constexpr unsigned kArrowOffColour = 0xB20000;
constexpr unsigned kArrowOnColour = 0xF10000;

// Looks a colour up in the colour manager at the moment of drawing; without a manager the value is
// used unchanged. The hatch colours do not pass through here.
uint32_t Resolve(uint32_t colour)
{
    UIColorManager* colours = ui_color_manager.load();
    return colours != nullptr ? colours->GetRGBColor(colour) : colour;
}

} // namespace

UIDropTarget::UIDropTarget(const char* label, unsigned code1, unsigned code2, unsigned code3,
                           unsigned code4)
    : UIElement(PRect(0, 0, 32, 32), nullptr, kDropTargetFlags, 1, 64000, 1, 64000, 0, 0)
{
    InitCommon(code1, code2, code3, code4);
    m_label = new PText2(label, nullptr, 0xFF000000u);
}

UIDropTarget::UIDropTarget(unsigned code1, unsigned code2, unsigned code3, unsigned code4)
    : UIElement(PRect(0, 0, 32, 32), nullptr, kDropTargetFlags, 1, 64000, 1, 64000, 0, 0)
{
    InitCommon(code1, code2, code3, code4);
    // The icon is a square of 90% of the standard button height, rounded down: a height of 25
    // gives 22. The size is fixed here and not recomputed at layout.
    const int size = int(std::floor(0.9f * PFontEngine::Default()->GetStandardButtonHeight()));
    m_arrowOff = p_get_icon_image(kArrowIcon, kArrowOffColour, size, size);
    m_arrowOn = p_get_icon_image(kArrowIcon, kArrowOnColour, size, size);
    m_hasArrow = true;
}

void UIDropTarget::InitCommon(unsigned code1, unsigned code2, unsigned code3, unsigned code4)
{
    // Non-zero codes are packed to the front, so (0, 5, 0, 7) puts 5 in slot 0 and 7 in slot 1.
    // With four arguments the slot index cannot pass 3.
    const unsigned codes[4] = {code1, code2, code3, code4};
    int slot = 0;
    for (unsigned code : codes)
        if (code != 0)
            m_acceptedDropTypes[slot++] = code;
    SetHelpText("Drop Target");
}

UIDropTarget::~UIDropTarget()
{
    // The label is owned and goes first. It is nulled so that SetLabel, if the callback below
    // calls it, returns early instead of using a deleted object.
    delete m_label;
    m_label = nullptr;
    // The arrow-off callback doubles as the end-of-life notice of an arrow
    // that is on.
    if (m_arrowState != 0 && arrowOffCallback)
        arrowOffCallback(this, false);
}

bool UIDropTarget::AcceptsCode(uint32_t code) const
{
    // An empty slot is no code: a message of code 0 is never accepted.
    if (code == 0)
        return false;
    for (uint32_t accepted : m_acceptedDropTypes)
        if (accepted == code)
            return true;
    return false;
}

void UIDropTarget::SetColors(uint32_t background, uint32_t edge, uint32_t label)
{
    // The values are stored unresolved; Render looks them up on every draw.
    m_backgroundColor = background;
    m_edgeColor = edge;
    m_labelColor = label;
    Invalidate(false);
}

void UIDropTarget::SetHatchColors(uint32_t idle, uint32_t accepting, uint32_t refusing)
{
    m_idleHatch = idle;
    m_acceptingHatch = accepting;
    m_refusingHatch = refusing;
    Invalidate(false);
}

uint32_t UIDropTarget::HatchColor(int dragState) const
{
    if (dragState == kDragAccepted)
        return m_acceptingHatch;
    if (dragState == kDragRefused)
        return m_refusingHatch;
    return m_idleHatch;
}

void UIDropTarget::SetLabel(const char* text)
{
    if (m_label == nullptr)
        return;
    m_label->SetText(text);
    // A new text changes the measured width, so a repaint alone would leave the box at its old
    // size.
    InvalidateLayout();
}

bool UIDropTarget::ChangeArrowState(int state)
{
    // The callbacks are the owner's code and may remove this box.
    UIWindowBase* window = Window();
    // Window and weak reference are taken before the callback, because afterwards this object may
    // be gone and its members unreadable.
    const UIElementRef self = WeakRef();
    // The state is stored before the callback runs, so a callback that reads ArrowState sees the
    // new value, and one that sets the same state again ends in SetArrowState's early return.
    m_arrowState = state;
    if (state != 0)
    {
        if (arrowOnCallback)
            arrowOnCallback(this);
    }
    else if (arrowOffCallback)
    {
        arrowOffCallback(this, true);
    }
    // Only locals are used until the window confirms that the box is still there. After a false
    // result the caller must not touch the object either.
    if (window != nullptr && !window->HasElement(self))
        return false;
    Invalidate(false);
    return true;
}

void UIDropTarget::SetArrowState(int state)
{
    if (state == m_arrowState)
        return;
    ChangeArrowState(state);
}

// The arrow form is a square of the standard button height, with the maximum pinned to it as well.
// The label form adds 2.5 units to the text width and leaves its maximum alone, so it can be
// stretched. The text extents measured here are what Render centres by.
void UIDropTarget::CalculatePreferredSize()
{
    const float buttonHeight = PFontEngine::Default()->GetStandardButtonHeight();
    if (m_hasArrow)
    {
        m_preferredWidth = m_preferredHeight = buttonHeight;
        m_maxWidth = m_maxHeight = buttonHeight;
    }
    else
    {
        if (m_label != nullptr)
            m_label->GetExtents(&m_labelWidth, &m_labelHeight);
        m_preferredHeight = buttonHeight;
        m_preferredWidth = Unit(2.5f) + float(m_labelWidth);
    }
    m_minWidth = m_preferredWidth;
    m_minHeight = m_preferredHeight;
}

void UIDropTarget::Render(PBufferWindow* bitmap)
{
    const PRect frame = Frame();
    const uint32_t background = Resolve(m_backgroundColor);
    p_bufferfill_rectangle(bitmap, frame, 0, background);
    p_bufferfill_border(bitmap, frame, 0, Resolve(m_edgeColor));
    PRect inner = frame;
    // The hatching is inset by one so that it does not paint over the border just drawn.
    inner.InsetBy(1, 1);
    p_bufferfill_hatch(bitmap, inner, 1, HatchColor(m_dragState), PFontEngine::Unit(1) > 22.0f);

    if (m_label != nullptr)
    {
        m_label->SetColor(Resolve(m_labelColor));
        // Narrowing the clip to the inner area keeps an oversized label and its patch off the
        // border. The old clip must be put back, since the bitmap is the caller's.
        const PRect savedClip = bitmap->clip;
        bitmap->clip = bitmap->clip & inner;
        // The label stands on a plain patch inside the hatching; a label
        // taller than the box rises at most 2 points above it.
        const float dx = std::max(0.0f, std::floor((frame.Width() - float(m_labelWidth)) * 0.5f));
        const float dy =
            std::max(-2.0f, std::floor((frame.Height() - float(m_labelHeight)) * 0.5f));
        const PRect patch(frame.left + dx, frame.top + dy, frame.left + dx + float(m_labelWidth),
                          frame.top + dy + float(m_labelHeight));
        p_bufferfill_rectangle(bitmap, patch, 0, background);
        m_label->Render(bitmap, PPoint(frame.left + dx, frame.top + dy));
        bitmap->clip = savedClip;
    }
    else if (m_hasArrow)
    {
        PBufferWindow* image = m_arrowState != 0 ? m_arrowOn : m_arrowOff;
        if (image != nullptr)
        {
            // The offset from the height serves both axes, so the left margin equals the top one:
            // a frame height of 25 with an icon of 22 gives floor(1.5) = 1.
            const float e = std::floor((frame.Height() - float(image->height)) * 0.5f);
            const PRect target(frame.left + e, frame.top + e, frame.left + e + float(image->width),
                               frame.top + e + float(image->height));
            p_copy_image_fast(*bitmap, *image, target, 1);
        }
    }
}

void UIDropTarget::MouseMoved(PPoint, UITransitMode mode, PMessage* message)
{
    // The window leaves an ended or departed drag with a plain exit (no
    // message): that too clears the hatching, or it would stay green or red.
    if (message == nullptr && !(mode == UI_TRANSIT_EXITED && m_dragState != kDragNone))
        return;
    // The message is non-null here, as only an exit gets past the check above without one.
    // Movement inside the box changes nothing and so causes no redraw.
    if (mode == UI_TRANSIT_ENTERED)
        m_dragState = AcceptsCode(message->what) ? kDragAccepted : kDragRefused;
    else if (mode == UI_TRANSIT_EXITED)
        m_dragState = kDragNone;
    else
        return;
    if (UIWindowBase* window = Window())
    {
        window->Invalidate(Frame(), 1, nullptr);
        window->OSXHack_RedrawWindowDuringDragging();
    }
}

void UIDropTarget::MouseDown(PPoint point, int, int, int)
{
    // The toggle comes before the help. If its callback took the box out of the window, the press
    // ends here, before any member is read.
    if (m_hasArrow && !ChangeArrowState(m_arrowState == 0 ? 1 : 0))
        return;
    // This runs before the help text and element are read, so changes it makes to them are picked
    // up.
    HelpWillShow(point);
    const char* help = HelpText();
    UIWindowBase* window = Window();
    if (window != nullptr && ((help != nullptr && help[0] != 0) || HelpElement() != nullptr))
        window->ShowHelpText(help, point, HelpElement());
    ResetHelpElement();
}

void UIDropTarget::MessageDropped(PPoint point, PMessage* message)
{
    // The hatching is reset before the base class handles the drop, and nothing touches the object
    // after that call, which may run the owner's drop callback.
    m_dragState = kDragNone;
    Invalidate(false);
    UIElement::MessageDropped(point, message);
}

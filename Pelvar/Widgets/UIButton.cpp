#include "UIButton.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PMessage.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{

constexpr UIFlags kButtonFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                 UI_WILL_DRAW | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT;

// Default tokens of the colour fields (a field holding 1, an edge colour 0,
// an edge width or radius of -1).
constexpr unsigned kFillToken = 0xB00000;
constexpr unsigned kSelectedFillToken = 0xC00000;
constexpr unsigned kTextToken = 0xB20000;
constexpr unsigned kSelectedTextToken = 0xC20000;
constexpr unsigned kRadiusToken = 0xB30000;
constexpr unsigned kSelectedRadiusToken = 0xC30000;
constexpr unsigned kEdgeToken = 0xB40000;
constexpr unsigned kSelectedEdgeToken = 0xC40000;
constexpr unsigned kEdgeWidthToken = 0xB50000;
constexpr unsigned kSelectedEdgeWidthToken = 0xC50000;
constexpr unsigned kHoverTintToken = 0xB10000;
constexpr unsigned kToolIconToken = 0xA00000;
constexpr unsigned kToolSelectedIconToken = 0xA10000;
constexpr unsigned kToolHoverToken = 0xA30000;
constexpr unsigned kIconClear = 0x636C6561;      // 'clea'
constexpr unsigned kIconFlash = 0x666C7368;      // 'flsh'
constexpr unsigned kIconArrowRight = 0x6172723E; // 'arr>'
constexpr unsigned kIconArrowDown = 0x61727276;  // 'arrv'
// The window's default alpha for disabled images.
constexpr int kDisabledAlpha = 128;

uint32_t Resolve(uint32_t value)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(value) : value;
}

// Widths, radii and shading styles: a token that cannot be resolved (no
// colour manager) counts as 0 rather than as a huge number.
uint32_t ResolveNumber(uint32_t value)
{
    const uint32_t resolved = Resolve(value);
    return resolved >= 0x100 && resolved <= 0xFFFFFF ? 0 : resolved;
}

PFontEngine* Engine()
{
    return PFontEngine::Default();
}

float ImageWidth(PBufferWindow* image)
{
    return image != nullptr ? image->FrameRectangle().Width() : 0.0f;
}

float ImageHeight(PBufferWindow* image)
{
    return image != nullptr ? image->FrameRectangle().Height() : 0.0f;
}

void CopyImage(PBufferWindow* bitmap, PBufferWindow* image, float x, float y, int opacity)
{
    const PRect at(x, y, x + ImageWidth(image), y + ImageHeight(image));
    if (opacity >= 255)
        p_copy_image_fast(*bitmap, *image, at, 1);
    else
        p_copy_image_fast_global_alpha(*bitmap, *image, at, 1, opacity);
}

// The hover tint of a fill: red and blue together, then green, each moved
// toward the tint by its alpha; the fill's alpha stays.
uint32_t TintToward(uint32_t fill, uint32_t tint)
{
    const uint32_t a = tint >> 24;
    if (a == 0)
        return fill;
    const uint32_t frb = fill & 0xFF00FFu;
    const uint32_t trb = tint & 0xFF00FFu;
    const uint32_t rb = (frb + (((trb - frb) * a) >> 8)) & 0xFF00FFu;
    const int32_t fg = static_cast<int32_t>((fill >> 8) & 0xFF);
    const int32_t tg = static_cast<int32_t>((tint >> 8) & 0xFF);
    const uint32_t g = static_cast<uint32_t>(static_cast<int32_t>(fill & 0xFF00u) +
                                             (tg - fg) * static_cast<int32_t>(a)) &
                       0xFF00u;
    return (fill & 0xFF000000u) | rb | g;
}

} // namespace

// ---- Construction ----

void UIButton::InitCommon(const char* label)
{
    AddLayoutRule_NoResize();
    m_flags = kButtonFlags;
    m_labelText = new PText2(label != nullptr ? label : "", nullptr, 0xFF000000u);
    m_label = PString(label != nullptr ? label : "");
}

UIButton::UIButton(const char* label, unsigned code, UIButtonHook hook)
    : UIElement(UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0)
{
    InitCommon(label);
    if (code != 0)
        m_message = new PMessage(code);
    m_hook = hook;
    m_weight = -2;
}

UIButton::UIButton(const char* label, PMessage* message, UIButtonHook hook)
    : UIElement(UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0)
{
    InitCommon(label);
    if (message != nullptr)
        m_message = new PMessage(*message);
    m_hook = hook;
    m_weight = -2;
}

UIButton::UIButton(const char* label, std::function<void(UIButton*)> callback)
    : UIElement(UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0)
{
    InitCommon(label);
    m_pressCallback = std::move(callback);
    m_mouseOverColour = 0xFF477EC1u;
}

UIButton::UIButton(unsigned icon, bool push, const char* help, int size, float scale,
                   unsigned colour, unsigned selectedColour)
    : UIElement(UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0)
{
    InitCommon("");
    MakeToolButton(icon, icon, push, help, size, scale, colour, selectedColour);
    MakeHoverBackground(kToolHoverToken, -1, false);
}

UIButton::UIButton(PRect frame, const char* name)
    : UIElement(frame, name, UI_WILL_DRAW, 0, 64000, 0, 64000, 1, 0)
{
    m_labelText = new PText2("", nullptr, 0xFF000000u);
}

UIButton::~UIButton()
{
    delete m_labelText;
    delete m_secondText;
    delete m_message;
}

void UIButton::DetachedFromWindow()
{
    m_mouseOver = false;
    UIElement::DetachedFromWindow();
}

// ---- Setters ----

void UIButton::SetMessage(PMessage* message)
{
    delete m_message;
    m_message = message != nullptr ? new PMessage(*message) : nullptr;
}

UIButton* UIButton::SetPressCallback(std::function<void(UIButton*)> callback)
{
    m_pressCallback = std::move(callback);
    return this;
}

UIButton* UIButton::SetHook(UIButtonHook hook)
{
    m_hook = hook;
    return this;
}

UIButton* UIButton::SetLabel(const char* label, bool invalidate)
{
    return SetLabel(PString(label != nullptr ? label : ""), invalidate);
}

UIButton* UIButton::SetLabel(const PString& label, bool invalidate)
{
    UIWindowBase* window = Window();
    // Reserved to another thread: the change goes on unlocked.
    const bool locked = window != nullptr && window->LockViewHierarchy();
    if (label != m_label)
    {
        m_label = label;
        m_labelText->SetText(m_label);
        m_labelShortened = false;
        CalculatePreferredSize();
        if ((m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) != 0 && window != nullptr)
        {
            InvalidateLayout();
            window->Invalidate();
        }
        if (invalidate)
            Invalidate();
    }
    if (locked)
        window->UnlockViewHierarchy();
    return this;
}

UIButton* UIButton::SetFont(PFont* font, PFont* second)
{
    m_labelText->SetFont(font);
    if (m_secondText != nullptr)
        m_secondText->SetFont(second != nullptr ? second : font);
    CalculatePreferredSize();
    return this;
}

void UIButton::MirrorState()
{
    if (m_statePtr == nullptr)
        return;
    if (m_statePtrWidth == 4)
        *static_cast<int*>(m_statePtr) = m_state;
    else
        *static_cast<signed char*>(m_statePtr) = static_cast<signed char>(m_state);
}

UIButton* UIButton::SetState(int state)
{
    m_state = state;
    MirrorState();
    m_pressed = false;
    Invalidate();
    return this;
}

void UIButton::SetStateInternal(int state)
{
    m_state = state;
    MirrorState();
}

void UIButton::SetStatePtr(signed char* state)
{
    m_statePtr = state;
    m_statePtrWidth = 1;
    if (state != nullptr)
    {
        m_state = *state;
        m_pressed = false;
        Invalidate();
    }
}

void UIButton::SetStatePtr(int* state)
{
    m_statePtr = state;
    m_statePtrWidth = 4;
    if (state != nullptr)
    {
        m_state = *state;
        m_pressed = false;
        Invalidate();
    }
}

UIButton* UIButton::SetBehaviour(long long behaviour)
{
    m_behaviour = behaviour;
    return this;
}

UIButton* UIButton::SetLayout(int layout)
{
    m_layout = layout;
    return this;
}

UIButton* UIButton::SetColor(unsigned colour)
{
    m_colour = colour;
    return this;
}

UIButton* UIButton::SetSelectedColor(unsigned colour)
{
    m_selectedColour = colour;
    return this;
}

UIButton* UIButton::SetDisabledColor(unsigned colour)
{
    m_disabledColour = colour;
    return this;
}

UIButton* UIButton::SetTextColor(unsigned normal, unsigned selected)
{
    if (normal != 0 && normal != 2)
        m_textColour = normal;
    if (selected != 0 && selected != 2)
        m_selectedTextColour = selected;
    return this;
}

UIButton* UIButton::SetMouseOverColor(unsigned colour, unsigned textColour)
{
    if (colour != 2)
        m_mouseOverColour = colour;
    if (textColour != 2)
        m_mouseOverTextColour = textColour;
    return this;
}

UIButton* UIButton::SetEdgeStyle(unsigned colour, unsigned width, unsigned radius)
{
    m_edgeColour = colour;
    m_edgeWidth = width;
    m_radius = radius;
    return this;
}

UIButton* UIButton::SetSelectedEdgeStyle(unsigned colour, unsigned width, unsigned radius)
{
    m_selectedEdgeColour = colour;
    m_selectedEdgeWidth = width;
    m_selectedRadius = radius;
    return this;
}

UIButton* UIButton::SetUnderlineColor(unsigned colour)
{
    m_underlineColour = colour;
    return this;
}

UIButton* UIButton::SetImage(PBufferWindow* image, PBufferWindow* selected, PBufferWindow* disabled)
{
    m_image = image;
    m_selectedImage = selected;
    m_disabledImage = disabled;
    return this;
}

void UIButton::GetBoxXYWH(float* x, float* y, float* width, float* height) const
{
    if (x != nullptr)
        *x = m_boxX;
    if (y != nullptr)
        *y = m_boxY;
    if (width != nullptr)
        *width = m_boxWidth > 0.0f ? m_boxWidth : m_frame.Width();
    if (height != nullptr)
        *height = m_boxHeight > 0.0f ? m_boxHeight : m_frame.Height();
}

void UIButton::Hide()
{
    m_mouseOver = false;
    UIElement::Hide();
}

void UIButton::SetEnabled(bool enabled)
{
    UIElement::SetEnabled(enabled);
}

// ---- Presets ----

UIButton* UIButton::MakeToolButton(unsigned icon, unsigned selectedIcon, bool push,
                                   const char* help, int size, float scale, unsigned colour,
                                   unsigned selectedColour)
{
    m_behaviour = push ? 4 : 1;
    m_layout = kButtonLayoutTool;
    if (size <= 7)
        size = static_cast<int>(static_cast<float>(size) + Engine()->GetStandardButtonHeight());
    const int iconSize =
        scale != 1.0f ? static_cast<int>(scale * static_cast<float>(size) + 0.5f) : size;
    const unsigned normal = Resolve(colour != 0 ? colour : kToolIconToken);
    PBufferWindow* image = p_get_icon_image(icon, normal, iconSize, iconSize);
    if (image != nullptr)
    {
        // The clear icon turns red while pressed, whatever the theme says.
        const unsigned selected =
            selectedIcon == kIconClear
                ? 0xFFFF6060u
                : Resolve(selectedColour != 0 ? selectedColour : kToolSelectedIconToken);
        m_image = image;
        m_selectedImage = p_get_icon_image(selectedIcon, selected, iconSize, iconSize);
        m_disabledImage = icon == kIconFlash
                              ? p_get_icon_image(kIconFlash, OverlayColor(normal, 0x40000000u),
                                                 iconSize, iconSize)
                              : nullptr;
    }
    AddLayoutRuleForceWidth(static_cast<float>(size));
    AddLayoutRuleForceHeight(static_cast<float>(size));
    m_ortho = 0.5f;
    if (help != nullptr)
        SetHelpText(help);
    return this;
}

UIButton* UIButton::MakeHoverBackground(unsigned colour, int radius, bool keepSelected)
{
    m_layout &= ~kButtonLayoutNoBody;
    if (colour != 2)
        m_mouseOverColour = colour;
    m_colour = 0;
    if (!keepSelected)
        m_selectedColour = 0;
    m_disabledColour = 0;
    if (radius < 0)
        radius = static_cast<int>(std::floor(0.5f * Engine()->GetStandardButtonHeight()));
    m_edgeColour = m_selectedEdgeColour = 0;
    m_edgeWidth = m_selectedEdgeWidth = 0;
    m_radius = m_selectedRadius = static_cast<unsigned>(radius);
    m_shading = m_selectedShading = 0;
    m_behaviour |= kButtonHoverBackground;
    return this;
}

// ---- Notification ----

void UIButton::Notify(bool press, PPoint point)
{
    UIWindowBase* window = Window();
    const UIElementRef self = WeakRef();
    bool handled = false;
    if (m_pressCallback)
    {
        // A copy: the callback may replace or destroy the button's own.
        auto callback = m_pressCallback;
        callback(this);
        handled = true;
    }
    else if (m_hook != nullptr)
    {
        handled = press
                      ? m_hook(this, m_lastMouseDown, m_lastButtons, m_lastClicks, m_lastModifiers)
                      : (m_hook(this, point, 0, 0, 0), true);
    }
    // The callback or hook may have removed (and deleted) the button.
    if (window != nullptr && !window->HasElement(self))
        return;
    if (handled || m_message == nullptr)
        return;
    if (press)
    {
        m_message->RemoveName("state");
        m_message->RemoveName("buttons");
        m_message->RemoveName("modifiers");
        m_message->RemoveName("mousedown");
        m_message->AddInt32("state", m_state);
        m_message->AddInt32("buttons", m_lastButtons);
        m_message->AddInt32("modifiers", m_lastModifiers);
        m_message->AddBool("mousedown", true);
        if (m_message->Target() == nullptr && m_message->Callback() == nullptr &&
            !m_message->ReplyHandler())
            m_message->SetTarget(GetContext());
    }
    else
    {
        if (m_message->Target() == nullptr && m_message->Callback() == nullptr &&
            !m_message->ReplyHandler())
            m_message->SetTarget(GetContext());
        m_message->RemoveName("state");
        m_message->RemoveName("mousedown");
        m_message->AddInt32("state", m_state);
        m_message->AddBool("mousedown", false);
    }
    if (window != nullptr)
        window->PostMessage(m_message, m_message->Target());
}

UIButton* UIButton::DoPress(int buttons)
{
    m_lastButtons = buttons;
    if (m_pressCallback)
    {
        auto callback = m_pressCallback;
        callback(this);
        return this;
    }
    if (m_hook != nullptr)
    {
        m_hook(this, m_frame.LeftTop(), buttons, 1, 0);
        return this;
    }
    if (m_message == nullptr)
        return this;
    m_message->RemoveName("state");
    m_message->RemoveName("buttons");
    m_message->RemoveName("modifiers");
    m_message->RemoveName("mousedown");
    m_message->AddInt32("state", m_state);
    m_message->AddInt32("buttons", buttons);
    m_message->AddInt32("modifiers", 0);
    m_message->AddBool("mousedown", true);
    if (m_message->Target() == nullptr && m_message->Callback() == nullptr &&
        !m_message->ReplyHandler())
        m_message->SetTarget(GetContext());
    if (Window() != nullptr)
        Window()->PostMessage(m_message, m_message->Target());
    return this;
}

// ---- Mouse ----

void UIButton::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    const long long b = m_behaviour;
    if (b & kButtonInactive)
        return;
    m_lastButtons = buttons;
    m_lastModifiers = modifiers;
    m_lastClicks = clicks;
    m_lastMouseDown = point;
    // Shift or control keeps the siblings with 0x80000000; with
    // 0x100000000 only a button that is off switches them off.
    if (!((modifiers & 0x3) != 0 && (b & 0x80000000LL) != 0) &&
        !((b & 0x100000000LL) != 0 && m_state != 0))
        HandleRadioMode();

    const bool controlIgnored = (modifiers & 0x2) != 0 && (b & kButtonControlClickIgnored) != 0;
    const bool rightIgnored = buttons == 2 && (b & kButtonRightButtonIgnored) != 0;
    if ((b & kButtonToggle) || (buttons == 2 && (b & kButtonRightButtonToggles)))
    {
        const bool keep = ((b & kButtonSticky) && m_state > 0) || controlIgnored || rightIgnored;
        if (!keep)
        {
            m_pressed = false;
            if (!(b & kButtonStateUntouched))
            {
                m_state++;
                MirrorState();
            }
            if (m_state >= ((b & kButtonThreeStates) ? 3 : 2))
            {
                m_state = 0;
                MirrorState();
            }
            Invalidate();
        }
        Notify(true, point);
        return;
    }
    if ((b & kButtonSticky) && m_state > 0 && (clicks == 2 || (b & kButtonStickyReportsClick)))
    {
        Notify(true, point);
        return;
    }
    if (!controlIgnored && !rightIgnored)
    {
        m_pressed = true;
        if (!(b & kButtonStateUntouched))
        {
            m_state = 1;
            MirrorState();
            Invalidate();
        }
    }
    if ((b & 0xC) != kButtonNotifyOnRelease)
        Notify(true, point);
}

void UIButton::TurnOffButtonsRecursor(UIElement* element, int depth, UIButton* button)
{
    const int count = element->CountChildren();
    for (int i = 0; i < count; i++)
    {
        UIElement* child = element->ChildAt(i);
        if (child == nullptr)
            continue;
        if ((child->Flags() & (UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT)) != 0)
        {
            if (child == button)
                continue;
            // Radio-flagged elements are buttons by contract.
            auto* other = static_cast<UIButton*>(child);
            other->m_state = 0;
            other->MirrorState();
            other->m_pressed = false;
            other->Invalidate();
            if (other->m_behaviour & 0x100000)
                other->m_textColour = 1;
        }
        else if (child->GroupKind() != UI_NOT_GROUP && depth > 0)
        {
            TurnOffButtonsRecursor(child, depth - 1, button);
        }
    }
}

void UIButton::HandleRadioMode()
{
    // Element flag 0x800000 widens the search by one level.
    constexpr UIFlags kWideRadioSearch = 0x800000;
    UIElement* start = nullptr;
    int depth = 0;
    if ((m_flags & UI_RADIO_BUTTON) && (m_flags & UI_RADIO_BUTTON_IN_PARENT))
    {
        start = m_parent != nullptr ? m_parent->Parent() : nullptr;
        depth = (m_flags & kWideRadioSearch) ? 2 : 1;
    }
    else if (m_flags & UI_RADIO_BUTTON)
    {
        start = m_parent;
        depth = (m_flags & kWideRadioSearch)                    ? 2
                : (m_flags & UI_RADIO_BUTTON_CHECK_FIRST_CHILD) ? 1
                                                                : 0;
    }
    if (start == nullptr)
        return;
    UIWindowBase* window = Window();
    if (window != nullptr && !window->LockViewHierarchy())
        return;
    TurnOffButtonsRecursor(start, depth, this);
    if (window != nullptr)
        window->UnlockViewHierarchy();
}

void UIButton::MouseUp(PPoint point)
{
    const long long b = m_behaviour;
    m_pressed = false;
    if (b & kButtonMomentary)
    {
        m_state = 0;
        MirrorState();
        Invalidate();
    }
    if (!(b & kButtonNotifyEveryMouseUp) && (b & (kButtonToggle | kButtonSticky | kButtonInactive)))
        return;
    if (!(b & (kButtonToggle | kButtonHoverPress)))
    {
        m_pressed = false;
        m_state = 0;
        MirrorState();
    }
    Invalidate();
    if (b & kButtonNotifyEveryMouseUp)
    {
        Notify(false, point);
    }
    else if ((b & kButtonNotifyOnRelease) &&
             (!(b & kButtonRightButtonToggles) || m_lastButtons == 1) && IsPointOver(point))
    {
        Notify(false, point);
    }
}

void UIButton::MouseMoved(PPoint, UITransitMode mode, PMessage*)
{
    const long long b = m_behaviour;
    if (mode == UI_TRANSIT_EXITED)
    {
        m_mouseOver = false;
        Invalidate();
    }
    else if (mode == UI_TRANSIT_ENTERED)
    {
        m_mouseOver = true;
        Invalidate();
    }
    if (b & kButtonSticky)
        return;
    if (mode == UI_TRANSIT_EXITED && (b & kButtonMomentary))
    {
        m_state = 0;
        MirrorState();
        Invalidate();
    }
    if (b & kButtonToggle)
        return;
    auto postState = [this, b]()
    {
        if ((b & kButtonNotifyEveryMouseUp) && m_message != nullptr && Window() != nullptr)
        {
            m_message->RemoveName("state");
            m_message->AddInt32("state", m_state);
            Window()->PostMessage(m_message, m_message->Target());
        }
    };
    if (mode == UI_TRANSIT_EXITED && m_state == 1)
    {
        m_state = 0;
        MirrorState();
        Invalidate();
        postState();
    }
    else if (mode == UI_TRANSIT_ENTERED)
    {
        if (Window() != nullptr && Window()->GetMouseButtons() == 0)
            m_pressed = false;
        if (m_state == 0 && (m_pressed || (b & kButtonHoverPress)))
        {
            m_state = 1;
            MirrorState();
            Invalidate();
            postState();
        }
    }
}

// ---- Sizing ----

void UIButton::CalculatePreferredSize()
{
    const int arrangement = m_layout & 0x7F;
    float offset = 0.0f;
    const float buttonHeight = Engine()->GetStandardButtonHeight(&offset, m_labelText->Font());
    m_boxX = m_boxY = m_boxWidth = m_boxHeight = 0.0f;
    if (m_labelShortened)
    {
        m_labelShortened = false;
        m_labelText->SetText(m_label);
    }
    int tw = 0;
    int th = 0;
    m_labelText->GetTransformedExtents(&tw, &th);
    float c = static_cast<float>(tw);
    float d = static_cast<float>(th);
    m_labelWidth = c;
    m_labelHeight = d;

    if (arrangement == 53)
    {
        const float g = ImageWidth(m_image);
        m_labelX = g + 6.0f;
        m_labelY = -1.0f;
        c = (c > 0.0f ? c + g + 6.0f : m_boxX + m_boxWidth) + 1.0f;
        d = buttonHeight > m_labelHeight + 2.0f ? buttonHeight : m_labelHeight + 2.0f;
    }
    else if (arrangement == 20)
    {
        c = m_image != nullptr ? ImageWidth(m_image) : 1.0f;
        d = m_image != nullptr ? ImageHeight(m_image) : 1.0f;
    }
    else
    {
        m_labelX = m_labelY = -1.0f;
        m_extraHeight = buttonHeight - d;
    }
    if (m_extraHeightRequest >= 0.0f)
        m_extraHeight = m_extraHeightRequest;
    if (m_extraWidthRequest >= 0.0f)
        m_extraWidth = m_extraWidthRequest;
    if (m_behaviour & 0x400)
        m_boxWidth = 0.0f;

    if (c <= 1.0f && d <= 1.0f)
    {
        m_preferredWidth = m_frame.Width();
        m_preferredHeight = m_frame.Height();
    }
    else
    {
        const bool w33 = arrangement == 33 || arrangement == 53 || arrangement == 54;
        if (m_flags & UI_ADJUST_MINIMUM_WIDTH)
            m_minWidth = w33 ? c + 10.0f : c;
        if (m_flags & UI_ADJUST_MINIMUM_HEIGHT)
            m_minHeight = w33 ? d + 4.0f : d;
        if (m_flags & UI_ADJUST_MAXIMUM_WIDTH)
            m_maxWidth = w33 ? c + m_extraWidth : c;
        else if (m_maxWidth < m_minWidth)
            m_maxWidth = m_minWidth;
        if (m_flags & UI_ADJUST_MAXIMUM_HEIGHT)
            m_maxHeight = w33 ? d + m_extraHeight : d;
        else if (m_maxHeight < m_minHeight)
            m_maxHeight = m_minHeight;
        if (arrangement == 33)
        {
            m_preferredWidth = c + m_extraWidth;
            m_preferredHeight = d + m_extraHeight;
        }
        else
        {
            m_preferredWidth = std::max(c, m_minWidth);
            m_preferredHeight = d;
        }
    }
    if (m_flags & UI_SET_PREFERRED_WIDTH_TO_MINIMUM)
        m_preferredWidth = m_minWidth;
    ApplyLayoutPostProcessing();
}

// ---- Drawing ----

void UIButton::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const long long b = m_behaviour;
    const int arrangement = m_layout & 0x7F;
    const PRect frame = m_frame;
    const bool selected = m_state != 0;
    const bool enabled = IsEnabled();
    UIWindowBase* window = Window();

    // 1-2: fills and the hover look.
    uint32_t fill = Resolve(m_colour == 1 ? kFillToken : m_colour);
    uint32_t selectedFill = Resolve(m_selectedColour == 1 ? kSelectedFillToken : m_selectedColour);
    const unsigned savedTextColour = m_textColour;
    int opacity = 255;
    if (b & kButtonHoverBackground)
    {
        bool over = false;
        if (m_mouseOver)
        {
            if (window == nullptr)
            {
                over = true;
            }
            else
            {
                unsigned buttons = 0;
                over = frame.Contains(window->GetMouse(&buttons));
            }
        }
        if (over)
        {
            const uint32_t hover = Resolve(m_mouseOverColour);
            fill = hover;
            selectedFill = selectedFill != 0 ? OverlayColor(hover, 0x20FFFFFFu) : hover;
            if (m_mouseOverTextColour != 1)
                m_textColour = m_mouseOverTextColour;
        }
        opacity = m_mouseOver ? m_hoveredOpacity : m_restingOpacity;
    }
    else if (m_mouseOver && !(b & kButtonInactive))
    {
        const uint32_t tint = Resolve(kHoverTintToken);
        fill = TintToward(fill, tint);
        selectedFill = TintToward(selectedFill, tint);
    }

    // 3: the box.
    PRect box;
    box.left = frame.left + m_boxX;
    box.top = frame.top + m_boxY;
    box.right = m_boxWidth > 0.0f ? box.left + m_boxWidth : frame.right + m_boxWidth;
    box.bottom = m_boxHeight > 0.0f ? box.top + m_boxHeight : frame.bottom + m_boxHeight;
    box.right = std::min(box.right, frame.right);
    box.bottom = std::min(box.bottom, frame.bottom);
    if (b & 0x4000000)
    {
        box.top -= 2.0f;
        box.bottom -= 2.0f;
    }

    // 4: the label position (the general rule). The size is that of the
    // whole label, also while the text object holds a shortened copy.
    if (m_selectedLabel.Length() > 0)
        m_labelText->SetText(selected ? m_selectedLabel : m_label);
    if (m_selectedLabel.Length() > 0 || !m_labelShortened)
    {
        int w = 0;
        int h = 0;
        m_labelText->GetTransformedExtents(&w, &h);
        m_labelWidth = static_cast<float>(w);
        m_labelHeight = static_cast<float>(h);
    }
    float x = m_labelX >= 0.0f ? m_labelX : std::floor((frame.Width() - m_labelWidth) / 2.0f);
    float y = m_labelY >= 0.0f ? m_labelY : std::floor((frame.Height() - m_labelHeight) / 2.0f);
    if (m_labelXOffset >= 0.0f)
        x = m_labelXOffset;
    y += m_labelYDelta;
    x = std::max(x, 0.0f);

    // 5: shorten a label that does not fit, give it back when it does.
    if (m_layout & kButtonLayoutLabel)
    {
        const float room = box.Width() - (arrangement == 39 ? 10.0f : 0.0f) -
                           (arrangement == 40 ? box.Height() - 4.0f : 0.0f) - m_labelRightSpace;
        if (m_labelWidth + x > room)
        {
            m_labelText->SetText(m_label);
            m_labelText->LimitStringWidth(static_cast<int>(room - x), m_widthLimitMode, false);
            m_labelShortened = true;
        }
        else if (m_labelShortened)
        {
            m_labelText->SetText(m_label);
            m_labelShortened = false;
        }
    }

    // 6: the image position.
    PBufferWindow* shown = selected ? m_selectedImage : m_image;
    float ix = 0.0f;
    float iy = 0.0f;
    switch (arrangement)
    {
    case 20:
        ix = box.left + std::floor((box.Width() - ImageWidth(shown)) / 2.0f);
        iy = box.top + std::floor((box.Height() - ImageHeight(shown)) / 2.0f);
        break;
    case 23:
        ix = box.left + 4.0f;
        iy = box.top + std::floor((box.Height() - ImageHeight(shown)) / 2.0f);
        break;
    case 33:
        if (m_layout & kButtonLayoutAlignLeft)
            x = 4.0f;
        else if (m_layout & kButtonLayoutAlignRight)
            x = box.right - frame.left - m_labelWidth - 2.0f;
        break;
    case 53:
    {
        const float g = ImageWidth(m_image) + 6.0f;
        if (m_layout & kButtonLayoutAlignLeft)
        {
            ix = box.left + 2.0f;
            x = g + 2.0f;
        }
        else if (m_layout & kButtonLayoutAlignRight)
        {
            x = box.right - frame.left - m_labelWidth - 2.0f;
            ix = frame.left + x - g;
        }
        else
        {
            x += std::floor(g / 2.0f);
            ix = box.left + x - g;
        }
        iy = box.top + std::floor((box.Height() - ImageHeight(shown)) / 2.0f);
        break;
    }
    case 54:
    {
        const float g = ImageWidth(m_image) + 6.0f;
        if (m_layout & kButtonLayoutAlignLeft)
        {
            ix = box.left + 2.0f;
            x = g + 2.0f;
        }
        else if (m_layout & kButtonLayoutAlignRight)
        {
            ix = box.right - g - 2.0f;
            x = ix - frame.left - 2.0f - m_labelWidth;
        }
        else
        {
            x -= std::floor(g / 2.0f);
            ix = box.left + x + m_labelWidth + 6.0f;
        }
        iy = box.top + std::floor((box.Height() - ImageHeight(shown)) / 2.0f);
        break;
    }
    default:
        break;
    }
    y = std::max(y, -2.0f);

    // 7-8: radius and border of the current state.
    uint32_t radius = ResolveNumber(selected ? kSelectedRadiusToken : kRadiusToken);
    PFontEngine* engine = Engine();
    if (engine->RetinaScale() >= 2)
        radius *= 2;
    const unsigned edgeColourField = selected ? m_selectedEdgeColour : m_edgeColour;
    const unsigned edgeWidthField = selected ? m_selectedEdgeWidth : m_edgeWidth;
    const unsigned radiusField = selected ? m_selectedRadius : m_radius;
    uint32_t edgeColour = Resolve(
        edgeColourField == 0 ? (selected ? kSelectedEdgeToken : kEdgeToken) : edgeColourField);
    const uint32_t edgeWidth =
        ResolveNumber(edgeWidthField == static_cast<unsigned>(-1)
                          ? (selected ? kSelectedEdgeWidthToken : kEdgeWidthToken)
                          : edgeWidthField);
    if (radiusField != static_cast<unsigned>(-1))
        radius = ResolveNumber(radiusField);
    // Radii above half the box would draw outside it.
    const float halfSide = std::floor(std::min(box.Width(), box.Height()) / 2.0f);
    if (halfSide >= 0.0f && static_cast<float>(radius) > halfSide)
        radius = static_cast<uint32_t>(halfSide);

    // 9: label colour.
    const unsigned textField = selected ? m_selectedTextColour : m_textColour;
    const uint32_t labelColour =
        Resolve(textField == 1 ? (selected ? kSelectedTextToken : kTextToken) : textField);

    // 10-11: shading and corners.
    const uint32_t shading = ResolveNumber(selected ? m_selectedShading : m_shading);
    uint8_t corners = 0;
    if (!(b & (0x20000 | 0x40000)))
        corners |= kRoundRightCorners;
    if (!(b & (0x40000 | 0x80000)))
        corners |= kRoundLeftCorners;

    // 12: the body.
    const bool body = !(m_layout & kButtonLayoutNoBody);
    const bool bodyFlag = (m_layout & kButtonLayoutBodyFlag) != 0;
    if (enabled && selected)
    {
        if (body)
            ui_render_rounded_rectangle(bitmap, box, edgeWidth, edgeColour, radius, selectedFill,
                                        shading, true, bodyFlag, corners);
    }
    else if (enabled)
    {
        if (opacity != 255)
        {
            fill = (fill & 0x00FFFFFFu) | (static_cast<uint32_t>(opacity) << 24);
            edgeColour = (edgeColour & 0x00FFFFFFu) | (static_cast<uint32_t>(opacity) << 24);
        }
        if (body)
            ui_render_rounded_rectangle(bitmap, box, edgeWidth, edgeColour, radius, fill, shading,
                                        false, bodyFlag, corners);
    }
    else if (body)
    {
        uint32_t disabledFill = 0;
        if (m_disabledColour != 1)
            disabledFill = Resolve(m_disabledColour);
        else if (window != nullptr)
            disabledFill = window->MakeDisabledColor(selected ? selectedFill : fill);
        else
            disabledFill = selected ? selectedFill : fill;
        const uint32_t disabledEdge =
            window != nullptr ? window->MakeDisabledColor(edgeColour) : edgeColour;
        ui_render_rounded_rectangle(bitmap, box, edgeWidth, disabledEdge, radius, disabledFill,
                                    shading, selected, bodyFlag, corners);
    }

    // 13-14: the label, clipped to the box while at rest.
    if (m_layout & kButtonLayoutLabel)
    {
        const uint32_t colour =
            enabled || window == nullptr ? labelColour : window->MakeDisabledColor(labelColour);
        m_labelText->SetColor(colour);
        const PPoint at(box.left + x, box.top + y);
        if (enabled && !selected)
        {
            const PRect saved = bitmap->clip;
            bitmap->clip = saved & box;
            if (bitmap->clip.IsValidAndNotEmpty())
                m_labelText->Render(bitmap, at, 1);
            bitmap->clip = saved;
        }
        else
        {
            m_labelText->Render(bitmap, at, 1);
        }
    }

    // 17: the image.
    if (m_layout & kButtonLayoutImage)
    {
        if (enabled && selected)
        {
            if (m_selectedImage != nullptr)
                CopyImage(bitmap, m_selectedImage, ix, iy, 255);
        }
        else if (enabled)
        {
            if (m_image != nullptr)
                CopyImage(bitmap, m_image, ix, iy, opacity);
        }
        else if (m_disabledImage != nullptr)
        {
            CopyImage(bitmap, m_disabledImage, ix, iy, 255);
        }
        else if (shown != nullptr)
        {
            CopyImage(bitmap, shown, ix, iy, 0x80);
        }
    }

    // 18 and 21: the arrows at the box's right edge.
    const int arrowSize = static_cast<int>(Unit(1));
    auto drawArrow = [&](unsigned icon, bool disabledLook)
    {
        const uint32_t colour = disabledLook && window != nullptr
                                    ? window->MakeDisabledColor(labelColour)
                                    : labelColour;
        PBufferWindow* arrow = p_get_icon_image(icon, colour, arrowSize, arrowSize);
        if (arrow == nullptr)
            return;
        const float ax = box.right - ImageWidth(arrow);
        const float ay = box.top + std::floor((box.Height() - ImageHeight(arrow)) / 2.0f);
        CopyImage(bitmap, arrow, ax, ay, disabledLook ? kDisabledAlpha : 255);
    };
    if ((m_layout & 0xF) == 7)
        drawArrow(kIconArrowDown, !enabled);
    if (b & 0x8000)
        drawArrow(kIconArrowRight, false);

    // 19: the underline, used as given.
    if (m_underlineColour != 0)
        p_bufferfill_rectangle(bitmap,
                               PRect(frame.left, frame.bottom - 1, frame.right, frame.bottom), 1,
                               m_underlineColour);

    // 23: the separator of a group segment.
    if (body && (b & (0x20000 | 0x40000)) && !(b & 0x80000))
        p_bufferfill_rectangle(bitmap, PRect(box.right - 1, box.top + 1, box.right, box.bottom - 1),
                               1, 0x30FFFFFFu);

    // 24.
    m_textColour = savedTextColour;
}

#include "UIButton.h"
#include "UIButtonInternal.h"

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

using namespace uibutton;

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

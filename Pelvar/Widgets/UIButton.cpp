/*
 * Turns mouse events into button state and reports to the owner. The constructors and Make...
 * presets fill in behaviour flags, layout code, colours, images and size rules; MouseDown, MouseUp
 * and MouseMoved then read those flags to decide how m_state and m_pressed change. State changes
 * are copied to a bound variable by MirrorState, and Notify hands the event to the callback, hook
 * or message. Since owner code may delete the button in the middle of an event, Notify returns
 * false when its caller must stop at once. Radio groups and the drag-hover timer reach through the
 * window, so they take its view-hierarchy lock before touching elements.
 */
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
#include "TimerThread.h"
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
    // This assigns the flags rather than adding to them, so a preset that ors in radio or layout
    // flags has to run after InitCommon.
    m_flags = kButtonFlags;
    // The label is kept twice: m_labelText holds the text object, m_label the plain string that
    // SetLabel compares against to detect a change.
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
    // MakeToolButton comes first because it assigns m_behaviour and m_layout outright; the hover
    // flag that MakeHoverBackground adds would be lost the other way round.
    MakeToolButton(icon, icon, push, help, size, scale, colour, selectedColour);
    MakeHoverBackground(kToolHoverToken, -1, false);
}

UIButton::UIButton(PRect frame, const char* name)
    : UIElement(frame, name, UI_WILL_DRAW, 0, 64000, 0, 64000, 1, 0)
{
    // This constructor skips InitCommon, but SetLabel, SetPlainLabel and SetFont use m_labelText
    // without a null check, so it must exist here too.
    m_labelText = new PText2("", nullptr, 0xFF000000u);
}

// A frame per notification in progress, so that a button deleted by its own
// callback or hook can tell every caller up the stack, with or without a
// window to ask.
struct UIButton::NotifyFrame
{
    // The notification this one is nested in, or null for the outermost.
    NotifyFrame* outer = nullptr;
    // Set by the destructor and read by Notify from its own stack, so the check never touches the
    // freed button.
    bool deleted = false;
};

UIButton::~UIButton()
{
    // Marks every notification in progress, not just the innermost: when a callback triggers a
    // second event on the same button and that one deletes it, both Notify calls must learn of it.
    for (NotifyFrame* frame = m_notifyFrames; frame != nullptr; frame = frame->outer)
        frame->deleted = true;
    StopDragHover();
    DeleteOwnedImages();
    delete m_labelText;
    delete m_secondText;
    delete m_message;
}

void UIButton::DetachedFromWindow()
{
    // StopDragHover reaches the timer through m_window, so it runs before the base class handles
    // the detaching.
    StopDragHover();
    m_mouseOver = false;
    UIElement::DetachedFromWindow();
}

// ---- Setters ----

void UIButton::SetMessage(PMessage* message)
{
    delete m_message;
    m_message = message != nullptr ? new PMessage(*message) : nullptr;
}

// While a callback is set, the hook and the message are not used by Notify or DoPress. An empty
// function removes it and lets them through again.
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
        // The flag described the old text; the new one has just been set at full length.
        m_labelShortened = false;
        CalculatePreferredSize();
        // Only a button that may grow or shrink disturbs the window's layout. For a fixed one a
        // repaint is enough, and the caller can suppress even that.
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

UIButton* UIButton::SetPlainLabel(bool plain)
{
    // Switching between plain and markup can change the measured size, so the rest is done only on
    // a real change.
    if (plain == m_labelText->IsPlain())
        return this;
    m_labelText->SetPlain(plain);
    CalculatePreferredSize();
    Invalidate();
    return this;
}

// The second font reaches the second text only if that text already exists; EnsureSecondText
// creates it with a null font. Set the caption, shortcut or second line first, then the font. No
// repaint is requested here.
UIButton* UIButton::SetFont(PFont* font, PFont* second)
{
    m_labelText->SetFont(font);
    if (m_secondText != nullptr)
        m_secondText->SetFont(second != nullptr ? second : font);
    CalculatePreferredSize();
    return this;
}

// Caption, second line and shortcut all share this one object, so whichever is set last replaces
// the text of the others.
PText2* UIButton::EnsureSecondText()
{
    if (m_secondText == nullptr)
        m_secondText = new PText2("", nullptr, 0xFF000000u);
    return m_secondText;
}

// The two-line or caption flag must be on before this call: the second text is filled only then,
// and turning the flag on later does not copy the label over.
UIButton* UIButton::SetSelectedLabel(const char* label)
{
    m_selectedLabel = PString(label != nullptr ? label : "");
    if (m_behaviour & (kButtonTwoLine | kButtonCaption))
        EnsureSecondText()->SetText(m_selectedLabel);
    // Null clears the label but leaves size and picture as they are; an empty string clears it and
    // also resizes and repaints.
    if (label == nullptr)
        return this;
    if (m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE))
    {
        CalculatePreferredSize();
        float width = 0.0f;
        float height = 0.0f;
        GetPreferredSize(&width, &height);
        // Each axis follows its own flag. With only horizontal resizing allowed, a preferred size
        // of 120 x 30 on a 90 x 24 frame gives 120 x 24.
        ResizeTo((m_flags & UI_ALLOW_H_RESIZE) ? width : m_frame.Width(),
                 (m_flags & UI_ALLOW_V_RESIZE) ? height : m_frame.Height(), true);
        if (m_window != nullptr)
            m_window->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0.0f, 0.0f));
    }
    Invalidate();
    return this;
}

void UIButton::SetShortcutDisplay(const PString& shortcut)
{
    EnsureSecondText()->SetText(shortcut);
    m_behaviour |= kButtonShortcutDisplay;
}

// Changes the flag alone: the second text, the preferred size and the picture are not updated
// here. The cast makes the mask a signed 64-bit value like m_behaviour, so the flags above bit 31
// survive the clearing.
UIButton* UIButton::Set2LineMode(bool on)
{
    if (on)
        m_behaviour |= kButtonTwoLine;
    else
        m_behaviour &= ~static_cast<long long>(kButtonTwoLine);
    return this;
}

UIButton* UIButton::Set2LineSpecialMode(const char* text1, unsigned colour1, const char* text2,
                                        unsigned colour2, const char* text3, unsigned colour3)
{
    EnsureSecondText();
    m_behaviour |= kButtonTwoLineSpecial;
    const char* texts[3] = {text1, text2, text3};
    const unsigned colours[3] = {colour1, colour2, colour3};
    for (int i = 0; i < 3; i++)
    {
        m_cornerTexts[i] = PString(texts[i] != nullptr ? texts[i] : "");
        if (texts[i] != nullptr)
            m_cornerTextColours[i] = colours[i];
    }
    return this;
}

const PString& UIButton::CornerText(int index) const
{
    // The function returns a reference, so an index outside 0 to 2 needs a string that outlives
    // the call.
    static const PString empty;
    return index >= 0 && index < 3 ? m_cornerTexts[index] : empty;
}

unsigned UIButton::CornerTextColor(int index) const
{
    return index >= 0 && index < 3 ? m_cornerTextColours[index] : 0;
}

// The height comes first. A negative value leaves the earlier request in place, so one of the two
// can be set alone.
void UIButton::SetPreferredSizeOffsets(float extraHeight, float extraWidth)
{
    if (extraHeight >= 0.0f)
        m_extraHeightRequest = extraHeight;
    if (extraWidth >= 0.0f)
        m_extraWidthRequest = extraWidth;
}

UIButton* UIButton::SetDivider(float divider)
{
    m_divider = divider;
    return this;
}

// Writes m_state to the bound variable in the width that SetStatePtr recorded: four bytes as int,
// otherwise one byte as signed char. The variable belongs to the owner and must stay valid until
// it is unbound with null, since every state change writes through it.
void UIButton::MirrorState()
{
    if (m_statePtr == nullptr)
        return;
    if (m_statePtrWidth == 4)
        *static_cast<int*>(m_statePtr) = m_state;
    else
        *static_cast<signed char*>(m_statePtr) = static_cast<signed char>(m_state);
}

// Setting the state from code informs nobody: no callback, hook or message runs, and radio
// siblings stay as they are.
UIButton* UIButton::SetState(int state)
{
    m_state = state;
    MirrorState();
    m_pressed = false;
    Invalidate();
    return this;
}

// For callers that handle the display themselves: unlike SetState it neither clears m_pressed nor
// asks for a repaint.
void UIButton::SetStateInternal(int state)
{
    m_state = state;
    MirrorState();
}

// On binding, the variable wins: its value becomes the button's state, and nothing is written back
// until the state next changes. Null unbinds and keeps the current state.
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

// Replaces all flags at once, including those added by Set2LineMode, SetShortcutDisplay or a
// preset, so call it before them. Like the colour and layout setters below, it only stores the
// value; the caller asks for the repaint.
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

// Replacing an owned image deletes it: the flag belongs to the image it was
// given with, so a later image handed in unowned is never deleted by us.
void UIButton::ReplaceImage(PBufferWindow*& slot, bool& owned, PBufferWindow* image, bool owns)
{
    // Handing in the image already held does not delete it but does take over the new ownership
    // flag: an owned image passed again as unowned is from then on the caller's to delete.
    if (owned && slot != image)
        delete slot;
    slot = image;
    owned = image != nullptr && owns;
}

void UIButton::DeleteOwnedImages()
{
    ReplaceImage(m_image, m_ownsImage, nullptr, false);
    ReplaceImage(m_selectedImage, m_ownsSelectedImage, nullptr, false);
    ReplaceImage(m_disabledImage, m_ownsDisabledImage, nullptr, false);
}

// Sets all three slots, so an omitted selected or disabled image is removed, and deleted if owned.
// To change just one, use SetSelectedImage or SetDisabledImage.
UIButton* UIButton::SetImage(PBufferWindow* image, PBufferWindow* selected, PBufferWindow* disabled)
{
    ReplaceImage(m_image, m_ownsImage, image, false);
    ReplaceImage(m_selectedImage, m_ownsSelectedImage, selected, false);
    ReplaceImage(m_disabledImage, m_ownsDisabledImage, disabled, false);
    return this;
}

// Each slot is deleted on its own, so one image must not be given as owned in two slots.
UIButton* UIButton::SetImageWithOwnerShip(PBufferWindow* image, bool ownsImage,
                                          PBufferWindow* selected, bool ownsSelected,
                                          PBufferWindow* disabled, bool ownsDisabled)
{
    ReplaceImage(m_image, m_ownsImage, image, ownsImage);
    ReplaceImage(m_selectedImage, m_ownsSelectedImage, selected, ownsSelected);
    ReplaceImage(m_disabledImage, m_ownsDisabledImage, disabled, ownsDisabled);
    return this;
}

UIButton* UIButton::SetSelectedImage(PBufferWindow* image)
{
    ReplaceImage(m_selectedImage, m_ownsSelectedImage, image, false);
    return this;
}

UIButton* UIButton::SetDisabledImage(PBufferWindow* image)
{
    ReplaceImage(m_disabledImage, m_ownsDisabledImage, image, false);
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
    // Cleared before hiding, so the button does not come back looking hovered when it is shown
    // again.
    m_mouseOver = false;
    UIElement::Hide();
}

void UIButton::SetEnabled(bool enabled)
{
    UIElement::SetEnabled(enabled);
}

// ---- Presets ----

int UIButton::ToolSizes(int size, float scale, int* iconSize)
{
    // Small sides are offsets from the standard button height.
    if (size <= 7)
        size = static_cast<int>(static_cast<float>(size) + Engine()->GetStandardButtonHeight());
    *iconSize = scale != 1.0f ? static_cast<int>(scale * static_cast<float>(size) + 0.5f) : size;
    // With a standard height of 24, a size of 0 gives a side of 24 and -2 gives 22, while 30 is
    // taken as it is. A scale of 0.75 on a side of 30 gives an icon of 23 (22.5 rounded), and the
    // side stays 30.
    return size;
}

UIButton* UIButton::MakeToolButton(unsigned icon, unsigned selectedIcon, bool push,
                                   const char* help, int size, float scale, unsigned colour,
                                   unsigned selectedColour)
{
    // Assigns the flags: push gives 4, reported on release, otherwise 1, a toggle reported on the
    // press. Anything extra must be added after this call.
    m_behaviour = push ? 4 : 1;
    m_layout = kButtonLayoutTool;
    int iconSize = 0;
    size = ToolSizes(size, scale, &iconSize);
    const unsigned normal = Resolve(colour != 0 ? colour : kToolIconToken);
    PBufferWindow* image = p_get_icon_image(icon, normal, iconSize, iconSize);
    if (image != nullptr)
    {
        // The clear icon turns red while pressed, whatever the theme says.
        const unsigned selected =
            selectedIcon == kIconClear
                ? 0xFFFF6060u
                : Resolve(selectedColour != 0 ? selectedColour : kToolSelectedIconToken);
        // Icons belong to the icon cache, never to the button.
        ReplaceImage(m_image, m_ownsImage, image, false);
        ReplaceImage(m_selectedImage, m_ownsSelectedImage,
                     p_get_icon_image(selectedIcon, selected, iconSize, iconSize), false);
        // Only the flash icon gets a disabled picture of its own, its normal colour with an
        // overlay; for other icons the slot is emptied.
        ReplaceImage(m_disabledImage, m_ownsDisabledImage,
                     icon == kIconFlash
                         ? p_get_icon_image(kIconFlash, OverlayColor(normal, 0x40000000u), iconSize,
                                            iconSize)
                         : nullptr,
                     false);
    }
    // Applied even when no icon was found, so the button keeps its place in the layout; its
    // previous images then stay.
    AddLayoutRuleForceWidth(static_cast<float>(size));
    AddLayoutRuleForceHeight(static_cast<float>(size));
    m_ortho = 0.5f;
    if (help != nullptr)
        SetHelpText(help);
    return this;
}

UIButton* UIButton::MakeHoverBackground(unsigned colour, int radius, bool keepSelected)
{
    // The tool layout carries the no-body bit, which would suppress the hover fill: 148 without
    // 0x80 leaves 20, the same arrangement with a body.
    m_layout &= ~kButtonLayoutNoBody;
    if (colour != 2)
        m_mouseOverColour = colour;
    m_colour = 0;
    if (!keepSelected)
        m_selectedColour = 0;
    m_disabledColour = 0;
    // A standard height of 25 gives a radius of 12.
    if (radius < 0)
        radius = static_cast<int>(std::floor(0.5f * Engine()->GetStandardButtonHeight()));
    m_edgeColour = m_selectedEdgeColour = 0;
    m_edgeWidth = m_selectedEdgeWidth = 0;
    m_radius = m_selectedRadius = static_cast<unsigned>(radius);
    m_shading = m_selectedShading = 0;
    m_behaviour |= kButtonHoverBackground;
    return this;
}

// The inactive flag makes MouseDown return at once, and MouseUp returns before reporting, so the
// icon never reacts to clicks. MouseMoved still tracks whether the mouse is over it.
UIButton* UIButton::MakeIconGraphics(unsigned icon, int size, float scale, unsigned colour)
{
    m_behaviour = kButtonToggle | kButtonInactive;
    m_layout = kButtonLayoutTool;
    int iconSize = 0;
    size = ToolSizes(size, scale, &iconSize);
    PBufferWindow* image =
        p_get_icon_image(icon, Resolve(colour != 0 ? colour : kToolIconToken), iconSize, iconSize);
    if (image != nullptr)
        SetImage(image, nullptr, nullptr);
    AddLayoutRuleForceWidth(static_cast<float>(size));
    AddLayoutRuleForceHeight(static_cast<float>(size));
    m_ortho = 0.5f;
    return this;
}

// Toggle with sticky is what makes a radio choice: a click turns the button on, and another click
// on it leaves it on, since MouseDown does not advance a sticky state above 0. Only a sibling's
// click or code turns it off.
UIButton* UIButton::MakeTraditionalRadioButton()
{
    m_behaviour = kButtonToggle | kButtonSticky;
    m_flags |= UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT | UI_RADIO_BUTTON_CHECK_FIRST_CHILD;
    m_layout = kButtonLayoutRadio;
    return this;
}

UIButton* UIButton::MakeRadioButton(int state, const char* help, bool squareRight, bool squareLeft)
{
    m_behaviour = kButtonToggle | kButtonSticky;
    if (squareRight)
        m_behaviour |= kButtonSegmentSquareRight;
    if (squareLeft)
        m_behaviour |= kButtonSegmentSquareLeft;
    m_flags |= UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT;
    m_selectedColour = kSelectedFillToken;
    m_selectedTextColour = 0xF40000;
    // This does not switch off the siblings, so the caller should pass a nonzero state to just one
    // segment of the group.
    SetState(state);
    SetHelpText(help);
    SetSizeLimits(-1, -1, -1, -1, -2, 0);
    CalculatePreferredSize();
    return this;
}

UIButton* UIButton::MakeOperationsButton(const char* help)
{
    m_colour = m_selectedColour = m_disabledColour = 0;
    m_layout &= ~kButtonLayoutNoBody;
    m_mouseOverColour = 0xF10000;
    const float stringHeight = Engine()->GetStandardStringHeight();
    // A string height of 18 gives (18 + 2) / 4, a radius of 5.
    int radius = static_cast<int>(stringHeight + 2.0f) / 4;
    if (radius < 0)
        radius = static_cast<int>(std::floor(0.5f * Engine()->GetStandardButtonHeight()));
    m_edgeColour = m_selectedEdgeColour = 0;
    m_edgeWidth = m_selectedEdgeWidth = 0;
    m_radius = m_selectedRadius = static_cast<unsigned>(radius);
    m_shading = m_selectedShading = 0;
    m_behaviour |= kButtonHoverBackground;
    // Earlier rules, among them the no-resize rule from InitCommon, are dropped before the new
    // limits are set.
    ClearLayoutRules();
    SetSizeLimits(32, 64000, 10, stringHeight + 2.0f, 0, 0);
    // 289 is 0x100 + 33: the ordinary text button arrangement, aligned left, with the no-body bit
    // absent so that the hover fill can show.
    m_layout = kButtonLayoutOperations;
    m_flags |= UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN;
    SetHelpText(help);
    return this;
}

// ---- Notification ----

void UIButton::PostOwnMessage()
{
    // A message with a target, callback or reply handler of its own keeps it.
    if (m_message->Target() == nullptr && m_message->Callback() == nullptr &&
        !m_message->ReplyHandler())
        m_message->SetTarget(GetContext());
    // Without a window nothing is sent, though the message keeps the items just written into it.
    if (m_window != nullptr)
        m_window->PostMessage(m_message, m_message->Target());
}

// A true result means the button is still there and may be used, not that a message went out. The
// callback is not told whether this is a press or a release: a button with flag 0x8 that is
// neither sticky nor inactive runs it for both, while one with only flag 4 runs it once, on
// release.
bool UIButton::Notify(bool press, PPoint point)
{
    UIWindowBase* window = m_window;
    // Taken while the button certainly exists; after the callback it may be too late to ask it for
    // a reference.
    const UIElementRef self = WeakRef();
    NotifyFrame frame;
    frame.outer = m_notifyFrames;
    bool handled = false;
    bool ranForeignCode = false;
    // The frame is unlinked below, or the button is gone when it returns
    // early; the optimiser cannot see the latter.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
    m_notifyFrames = &frame;
#pragma GCC diagnostic pop
    if (m_pressCallback)
    {
        // A copy: the callback may replace the button's own or delete it.
        auto callback = m_pressCallback;
        // From here until both checks below have passed, no member may be touched: the button may
        // have been deleted or taken out of its window.
        callback(this);
        handled = true;
        ranForeignCode = true;
    }
    else if (m_hook != nullptr)
    {
        // A release ignores the hook's answer: the hook stands for the message.
        handled = press
                      ? m_hook(this, m_lastMouseDown, m_lastButtons, m_lastClicks, m_lastModifiers)
                      : (m_hook(this, point, 0, 0, 0), true);
        ranForeignCode = true;
    }
    // Reads the local frame, not a member, so it works even for a freed button and one that had no
    // window.
    if (frame.deleted)
        return false;
    // Unlinks the frame before the function can return, as m_notifyFrames would otherwise point
    // into a dead stack frame.
    m_notifyFrames = frame.outer;
    // Removed from the window (perhaps still alive): not touched further.
    if (ranForeignCode && window != nullptr && !window->HasElement(self))
        return false;
    if (handled || m_message == nullptr)
        return true;
    if (press)
    {
        // The same message object serves every event, so old values are removed before new ones
        // are added and each name holds one value.
        m_message->RemoveName("state");
        m_message->RemoveName("buttons");
        m_message->RemoveName("modifiers");
        m_message->RemoveName("mousedown");
        m_message->AddInt32("state", m_state);
        m_message->AddInt32("buttons", m_lastButtons);
        m_message->AddInt32("modifiers", m_lastModifiers);
        m_message->AddBool("mousedown", true);
    }
    else
    {
        // "buttons" and "modifiers" stay as the last press left them.
        m_message->RemoveName("state");
        m_message->RemoveName("mousedown");
        m_message->AddInt32("state", m_state);
        m_message->AddBool("mousedown", false);
    }
    PostOwnMessage();
    return true;
}

// Goes straight to the owner without consulting the behaviour flags, so even an inactive button
// reports. Where a hook is set its answer is ignored and no message follows. m_lastButtons is
// stored first so that a callback can read it through LastButtons.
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
        // There is no real mouse position, so the hook gets the frame's top left corner, a single
        // click and no modifiers.
        m_hook(this, m_frame.LeftTop(), buttons, 1, 0);
        return this;
    }
    if (m_message == nullptr)
        return this;
    m_message->ReplaceInt32("state", m_state);
    m_message->ReplaceInt32("buttons", buttons);
    m_message->ReplaceInt32("modifiers", 0);
    m_message->ReplaceBool("mousedown", true);
    PostOwnMessage();
    return this;
}

// ---- Mouse ----

void UIButton::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    // One copy of the flags decides the whole press, even if the owner changes them during the
    // notification.
    const long long b = m_behaviour;
    if (b & kButtonInactive)
        return;
    // Stored before Notify runs, because the hook's arguments and the message's items are taken
    // from these fields.
    m_lastButtons = buttons;
    m_lastModifiers = modifiers;
    m_lastClicks = clicks;
    m_lastMouseDown = point;
    // Shift or control keeps the siblings with 0x80000000; with
    // 0x100000000 only a button that is off switches them off.
    if (!((modifiers & 0x3) != 0 && (b & kButtonModifiersKeepSiblings) != 0) &&
        !((b & kButtonRadioOnlyWhenOff) != 0 && m_state != 0))
        HandleRadioMode();

    const bool controlIgnored = (modifiers & 0x2) != 0 && (b & kButtonControlClickIgnored) != 0;
    const bool rightIgnored = buttons == 2 && (b & kButtonRightButtonIgnored) != 0;
    if ((b & kButtonToggle) || (buttons == 2 && (b & kButtonRightButtonToggles)))
    {
        // Reasons to leave the state as it is: a sticky button already on, or a control or right
        // click that the flags tell it to ignore. The click is still reported below.
        const bool keep = ((b & kButtonSticky) && m_state > 0) || controlIgnored || rightIgnored;
        if (!keep)
        {
            m_pressed = false;
            if (!(b & kButtonStateUntouched))
            {
                m_state++;
                MirrorState();
            }
            // Two states run 0, 1, 0; with kButtonThreeStates they run 0, 1, 2, 0. The count
            // passes the limit first and is then set back to 0.
            if (m_state >= ((b & kButtonThreeStates) ? 3 : 2))
            {
                m_state = 0;
                MirrorState();
            }
            Invalidate();
        }
        if (!Notify(true, point))
            return;
    }
    else if ((b & kButtonSticky) && m_state > 0 && (clicks == 2 || (b & kButtonStickyReportsClick)))
    {
        // A sticky button that is not a toggle and is already on keeps its state; it reports a
        // double click, or every click with kButtonStickyReportsClick.
        if (!Notify(true, point))
            return;
    }
    else
    {
        if (!controlIgnored && !rightIgnored)
        {
            // Remembers that the press began here, so MouseMoved can switch the state back on when
            // the mouse leaves and returns with the button held.
            m_pressed = true;
            if (!(b & kButtonStateUntouched))
            {
                m_state = 1;
                MirrorState();
                Invalidate();
            }
        }
        // A release-notifying push button reports on the mouse-up.
        if ((b & (kButtonNotifyOnRelease | kButtonNotifyEveryMouseUp)) != kButtonNotifyOnRelease &&
            !Notify(true, point))
            return;
    }
    // Reached only while the button still exists, as each failed Notify returned above. The flags
    // are read afresh because the owner may just have changed them.
    if ((m_behaviour & kButtonDragStart) && dragStartCallback && m_window != nullptr &&
        m_window->IsDrag())
    {
        auto callback = dragStartCallback;
        callback(this, m_lastMouseDown);
    }
}

// Switches off the radio buttons among the children and descends into plain groups while depth
// lasts: 0 checks direct children only, 1 also those one group further down. The siblings are
// mirrored and repainted, but their owners get no notification. The caller holds the
// view-hierarchy lock.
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
            // Radio-flagged elements should be buttons; any other element
            // carrying the flag is skipped rather than written as one.
            auto* other = dynamic_cast<UIButton*>(child);
            if (child == button || other == nullptr)
                continue;
            other->m_state = 0;
            other->MirrorState();
            other->m_pressed = false;
            other->Invalidate();
            // 1 is the value m_textColour starts with, so a colour set while the button was on is
            // dropped.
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
    UIElement* start = nullptr;
    int depth = 0;
    if ((m_flags & UI_RADIO_BUTTON) && (m_flags & UI_RADIO_BUTTON_IN_PARENT))
    {
        // With one group per radio button, siblings share a grandparent rather than a parent.
        // Starting there, depth 1 enters each neighbouring group and finds its button; depth 2
        // allows one more level of nesting.
        start = m_parent != nullptr ? m_parent->Parent() : nullptr;
        depth = (m_flags & kUIRadioSearchTwoLevels) ? 2 : 1;
    }
    else if (m_flags & UI_RADIO_BUTTON)
    {
        // Here the siblings sit beside this button, so its own parent is the start and depth 0
        // covers them.
        start = m_parent;
        depth = (m_flags & kUIRadioSearchTwoLevels)             ? 2
                : (m_flags & UI_RADIO_BUTTON_CHECK_FIRST_CHILD) ? 1
                                                                : 0;
    }
    if (start == nullptr)
        return;
    // The tree is walked only under the lock; a button outside any window has no lock to take and
    // goes ahead.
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
    // Cleared for every kind of button, even those that return early below, so a later re-entry is
    // not taken for a held press.
    m_pressed = false;
    if (b & kButtonMomentary)
    {
        m_state = 0;
        MirrorState();
        Invalidate();
    }
    if (!(b & kButtonNotifyEveryMouseUp) && (b & (kButtonToggle | kButtonSticky | kButtonInactive)))
        return;
    // A push button falls back to 0 before it reports, so its release message carries state 0.
    // Toggles keep their state, as do hover-press buttons, which stay on while the mouse is over
    // them.
    if (!(b & (kButtonToggle | kButtonHoverPress)))
    {
        m_pressed = false;
        m_state = 0;
        MirrorState();
    }
    Invalidate();
    // With this flag a release is reported wherever it happens. Otherwise it must be over the
    // button, so dragging off before letting go cancels the click. Notify's result can be ignored
    // because nothing touches the button afterwards.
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

// ---- Drag hover ----

void UIButton::StartDragHover()
{
    // Keeps at most one task per button: the handle of a running one would otherwise be
    // overwritten and could not be cancelled.
    StopDragHover();
    UIWindowBase* window = m_window;
    if (window == nullptr)
        return;
    const UIElementRef self = WeakRef();
    // The timer thread only posts: the callback runs on the window's looper
    // thread under the view-hierarchy lock, where the button can be checked.
    // A one-shot task halts after its call (limit -1) rather than ending, so
    // that its handle stays valid until the button cancels it.
    const long long interval = dragHoverInterval > 0 ? dragHoverInterval : dragHoverDelay;
    const int limit = dragHoverInterval > 0 ? 0 : -1;
    // The lambda captures the window and a weak reference instead of this, since the button may be
    // gone by the time the posted call runs.
    m_dragHoverTask = window->GetLowResTimer()->Execute(
        [window, self](int)
        {
            window->PostLambda([window, self]() { RunDragHover(window, self); });
            return true;
        },
        0x6F766572 /* 'over' */, dragHoverDelay, interval, limit, true);
}

// Clearing the handle does two jobs: it allows a new start, and it tells RunDragHover to drop
// calls that were posted before the stop. Calling it with no task running does nothing.
void UIButton::StopDragHover()
{
    if (m_dragHoverTask == nullptr)
        return;
    // A window that already deleted its timer took the task with it.
    if (m_window != nullptr)
        if (TimerThread* timer = m_window->ExistingLowResTimer())
            timer->CancelTask(m_dragHoverTask);
    m_dragHoverTask = nullptr;
}

void UIButton::RunDragHover(UIWindowBase* window, UIElementRef reference)
{
    if (!window->LockViewHierarchy())
        return;
    // Calls posted before the hover ended are dropped.
    if (window->HasElement(reference))
    {
        // The cast is valid because StartDragHover makes the reference from a UIButton. The
        // callback is copied before the call, and only the window is used afterwards, so the
        // callback may delete the button.
        auto* button = static_cast<UIButton*>(reference.element);
        if (button->m_dragHoverTask != nullptr && button->dragHoverCallback)
        {
            auto callback = button->dragHoverCallback;
            callback(button);
        }
    }
    window->UnlockViewHierarchy();
}

// Hover tracking comes first and applies to every button; the returns that follow then leave out
// sticky buttons and toggles, whose state does not follow the mouse. For a push button, leaving
// while held sets the state to 0 and coming back sets it to 1 again, since m_pressed is kept.
void UIButton::MouseMoved(PPoint, UITransitMode mode, PMessage* dragged)
{
    const long long b = m_behaviour;
    if (mode == UI_TRANSIT_EXITED)
    {
        StopDragHover();
        m_mouseOver = false;
        Invalidate();
    }
    else if (mode == UI_TRANSIT_ENTERED)
    {
        if (dragged != nullptr && dragHoverDelay > 0 && dragHoverCallback)
            StartDragHover();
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
    // Only buttons that notify on every mouse-up announce these changes, and only through the
    // message: neither callback nor hook is run from here.
    auto postState = [this, b]()
    {
        if ((b & kButtonNotifyEveryMouseUp) && m_message != nullptr)
        {
            m_message->ReplaceInt32("state", m_state);
            PostOwnMessage();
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
        // A release outside the window never reached the button.
        if (m_window != nullptr && m_window->GetMouseButtons() == 0)
            m_pressed = false;
        // Turns on for a press that began on this button and is still held, or for any entry when
        // kButtonHoverPress is set.
        if (m_state == 0 && (m_pressed || (b & kButtonHoverPress)))
        {
            m_state = 1;
            MirrorState();
            Invalidate();
            postState();
        }
    }
}

/*
 * Draws a line of text that answers clicks, around one PText2 that the element owns. Constructors
 * go through Init first, because measuring, drawing and the accessors use that object with no null
 * check. Changing the text or font updates it and, where the resize flags allow, measures again
 * and asks the window for a new layout. Render picks the colour from the hover flag kept by the
 * mouse handlers, and a press takes the first outcome available in a fixed order.
 */
#include "UIURLString.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "POpenURL.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <cmath>
#include <cstring>

namespace
{

// The resize bits let SetText and Remeasure change the frame; the adjust-minimum bits make
// CalculatePreferredSize move the minimum with the text. The maximum stays put, as its bits are
// not set here.
constexpr UIFlags kLinkFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                               UI_WILL_DRAW | UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE |
                               UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT;

// The colour manager may not exist yet: the value is then drawn as it is.
unsigned Resolve(unsigned colour)
{
    // Read once, so the pointer tested is the one used even if another thread changes the global
    // in between.
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(colour) : colour;
}

} // namespace

UIURLString::UIURLString(const char* text, PFont* font, unsigned textColor, unsigned hoverColor,
                         bool buttonAligned)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kLinkFlags, 1, 64000, 1, 64000, -2, 0)
{
    Init(text, font, textColor, hoverColor, buttonAligned);
}

UIURLString::UIURLString(const char* text, PMessage* message, PFont* font, unsigned textColor)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kLinkFlags, 1, 64000, 1, 64000, -2, 0)
{
    Init(text, font, textColor, kDefaultHoverColor, true);
    if (message != nullptr)
        m_message = new PMessage(*message);
}

UIURLString::UIURLString(const char* text, const char* url, PFont* font, unsigned textColor,
                         unsigned hoverColor, bool buttonAligned)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kLinkFlags, 1, 64000, 1, 64000, -2, 0)
{
    Init(text, font, textColor, hoverColor, buttonAligned);
    if (url != nullptr)
        m_url = url;
}

UIURLString::UIURLString(const char* text, bool buttonAligned)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kLinkFlags, 1, 64000, 1, 64000, -2, 0)
{
    Init(text, nullptr, kDefaultTextColor, kDefaultHoverColor, buttonAligned);
}

UIURLString::UIURLString(const char* text, std::function<void(UIURLString*)> clickCallback,
                         bool buttonAligned)
    : UIElement(PRect(0, 0, 1, 1), nullptr, kLinkFlags, 1, 64000, 1, 64000, -2, 0)
{
    Init(text, nullptr, kDefaultTextColor, kDefaultHoverColor, buttonAligned);
    click_callback = std::move(clickCallback);
}

UIURLString::~UIURLString()
{
    delete m_text;
    delete m_message;
}

void UIURLString::Init(const char* text, PFont* font, unsigned textColor, unsigned hoverColor,
                       bool buttonAligned)
{
    // Allocates without releasing an earlier object, so this must run just once per element.
    m_text = new PText2(text, font, textColor);
    text_color = textColor;
    hover_color = hoverColor;
    m_buttonAligned = buttonAligned;
}

const char* UIURLString::Text() const
{
    return m_text->Text();
}

PFont* UIURLString::Font() const
{
    return m_text->Font();
}

float UIURLString::Rotation() const
{
    return static_cast<float>(m_text->Rotation());
}

void UIURLString::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    if (background != 0)
        p_bufferfill_rectangle(bitmap, m_frame, 1, Resolve(background));
    unsigned colour = 0;
    if (m_hovered)
        colour = Resolve(hover_color);
    else
    {
        colour = Resolve(text_color);
        if (!IsEnabled() && Window() != nullptr)
            colour = Window()->MakeDisabledColor(colour);
    }
    // Set on every draw, since the text object keeps one colour while hover and enabled state can
    // change between draws.
    m_text->SetColor(colour);
    PPoint where = m_frame.LeftTop();
    if (m_buttonAligned)
    {
        float offset = 0.0f;
        PFontEngine::Default()->GetStandardButtonHeight(&offset, m_text->Font());
        where.y += offset;
    }
    m_text->Render(bitmap, where);
}

void UIURLString::CalculatePreferredSize()
{
    int w = 0;
    int h = 0;
    m_text->GetTransformedExtents(&w, &h);
    float height = static_cast<float>(h);
    if (m_buttonAligned)
    {
        float offset = 0.0f;
        const float b = PFontEngine::Default()->GetStandardButtonHeight(&offset, m_text->Font());
        // Text lower than a button takes the button's height, and taller text grows by the offset
        // that Render moves it down. With a button height of 24 and an offset of 4, a text 14 high
        // gives 24 and one 30 high gives 34.
        height = height < b ? b : height + offset;
    }
    const float width = static_cast<float>(w);
    m_preferredWidth = width;
    m_preferredHeight = height;
    if (m_flags & UI_ADJUST_MINIMUM_WIDTH)
        m_minWidth = width;
    if (m_flags & UI_ADJUST_MINIMUM_HEIGHT)
        m_minHeight = height;
    if (m_flags & UI_ADJUST_MAXIMUM_WIDTH)
        m_maxWidth = width;
    if (m_flags & UI_ADJUST_MAXIMUM_HEIGHT)
        m_maxHeight = height;
    ApplyLayoutPostProcessing();
}

void UIURLString::Remeasure()
{
    if ((m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE)) == 0)
        return;
    // The sizes cached for the old font must go first, or the measuring below could reuse them.
    m_text->ClearCachedFontSizes();
    CalculatePreferredSize();
    int w = 0;
    int h = 0;
    m_text->GetTransformedExtents(&w, &h);
    ResizeTo((m_flags & UI_ALLOW_H_RESIZE) ? static_cast<float>(w) : m_frame.Width(),
             (m_flags & UI_ALLOW_V_RESIZE) ? static_cast<float>(h) : m_frame.Height(), false);
    if (Window() != nullptr)
        Window()->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
}

void UIURLString::SetText(const char* text)
{
    if (text == nullptr)
        text = "";
    // Equal text costs no layout or redraw; this also covers a caller passing back the pointer
    // that Text() returned.
    if (std::strcmp(text, m_text->Text()) == 0)
        return;
    m_text->SetText(text);
    if (m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE))
    {
        CalculatePreferredSize();
        ResizeTo(m_preferredWidth, m_preferredHeight, false);
        // The layer or tree holding the text lays out again.
        if (Window() != nullptr)
            Window()->InvalidateLayout(this, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
    }
    Invalidate();
}

void UIURLString::SetFont(PFont* font)
{
    m_text->SetFont(font);
    Remeasure();
    Invalidate();
}

void UIURLString::SetRotation(float)
{
    Remeasure();
    Invalidate();
}

void UIURLString::MouseMoved(PPoint, UITransitMode transit, PMessage*)
{
    if (transit == UI_TRANSIT_ENTERED)
        m_hovered = true;
    else if (transit == UI_TRANSIT_EXITED)
        m_hovered = false;
    else
        return;
    Invalidate();
}

void UIURLString::MouseDown(PPoint, int buttons, int clicks, int modifiers)
{
    m_hovered = true;
    // Stored before a callback runs, because callbacks receive only the element and read these
    // from it.
    last_buttons = buttons;
    last_modifiers = modifiers;
    Invalidate();
    // With both callbacks set, a double click runs click_callback on the first press and this one
    // on the second. Without a double-click callback, the second press runs click_callback again.
    if (clicks >= 2 && double_click_callback)
    {
        double_click_callback(this);
        return;
    }
    if (click_callback)
    {
        click_callback(this);
        return;
    }
    if (m_message != nullptr)
    {
        if (Window() != nullptr)
            Window()->PostMessage(m_message, GetContext());
        // Cleared without waiting for the mouse to leave. With no window nothing is posted, yet
        // the press still ends here and the target is not opened.
        m_hovered = false;
        Invalidate();
        return;
    }
    const char* target = m_url.Length() > 0 ? m_url.String() : m_text->Text();
    // An at sign alone does not mean mail: a target that PIsWebOrMailAddress already accepts, such
    // as a web address with an at sign in its path, goes to the browser call unchanged.
    if (std::strchr(target, '@') != nullptr && !PIsWebOrMailAddress(target))
        LaunchEMail(target, nullptr, nullptr);
    else
        LaunchWebBrowser(target);
}

int UIURLString::LaunchWebBrowser(const char* address)
{
    // Shown text can arrive here as the target, so plain words such as "Read more" stop at -1 and
    // are not handed on.
    if (!PIsWebOrMailAddress(address))
        return -1;
    return POpenURL(address);
}

int UIURLString::LaunchEMail(const char* address, const char* subject, const char* body)
{
    return POpenEMail(address, subject, body);
}

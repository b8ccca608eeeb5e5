/*
 * Shows a text through a PText2 object, which measures and draws it, while the element adds
 * sizing, colours, shadows and clicks. The measured size depends on the wrap width stored in that
 * object, so each layout path that wraps sets the width before it calls Measure. Text-flow
 * elements take their width from the layout and derive their height from it; other elements are
 * sized by their text. Changes of font or plainness measure anew and request a layout where
 * resizing is allowed, whereas a change of colour or alignment just repaints.
 */
#include "UIString.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr UIFlags kStringFlags = UI_WILL_DRAW | UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE |
                                 UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT;
constexpr unsigned kLabelColourToken = 0xFF0000;
// A text-flow element not yet measured wraps at least this wide.
constexpr float kFirstWrapWidth = 600.0f;

uint32_t Resolve(uint32_t colour)
{
    UIColorManager* manager = ui_color_manager.load();
    // Without a manager even an ARGB colour becomes opaque black, so that text given a token is
    // still visible.
    return manager != nullptr ? manager->GetRGBColor(colour) : 0xFF000000u;
}

// The text object's wrap width is 16 bits wide; a frame narrower than nothing
// wraps at nothing rather than at a wrapped-around huge width.
int ClampWrapWidth(float width)
{
    // The negated test also sends NaN to 0, which the cast below could not handle.
    if (!(width > 0.0f))
        return 0;
    return static_cast<int>(std::min(width, 65535.0f));
}

} // namespace

UIString::UIString(const char* text, PFont* font, unsigned int colour, bool buttonHeight)
    : UIElement(PRect(0, 0, 64, 10), nullptr, kStringFlags, 1, 64000, 1, 64000, -2, 0)
{
    // Set before Init, which may measure the text and then reads this flag.
    m_buttonHeight = buttonHeight;
    Init(text, font, colour);
}

UIString::UIString(const char* text, bool buttonHeight)
    : UIString(text, nullptr, kLabelColourToken, buttonHeight)
{
}

UIString::UIString(const char* text, unsigned int colour, UIShadowType shadow,
                   unsigned int shadowColour, PFont* font, int, UIFlags flags)
    : UIElement(PRect(0, 0, 64, 10), nullptr, flags | UI_WILL_DRAW, 1, 64000, 1, 64000, -2, 0)
{
    m_shadowType = shadow;
    m_shadowColor = shadowColour;
    Init(text, font, colour);
}

void UIString::Init(const char* text, PFont* font, unsigned int colour)
{
    m_color = colour;
    m_text = new PText2(text, font, colour);
    // An element without a resize flag is not measured here; its sizes wait for the first layout.
    // During construction this call reaches UIString's own version, not an override in a derived
    // class.
    if (m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE))
        CalculatePreferredSize();
}

UIString::~UIString()
{
    delete m_text;
}

const char* UIString::Text() const
{
    return m_text->Text();
}

PFont* UIString::Font() const
{
    return m_text->Font();
}

unsigned int UIString::Color() const
{
    return m_text->Color();
}

void UIString::Measure(int* width, int* height)
{
    int w = 0;
    int h = 0;
    m_text->GetTransformedExtents(&w, &h);
    if (m_buttonHeight)
    {
        float offset = 0.0f;
        const float b = PFontEngine::Default()->GetStandardButtonHeight(&offset, m_text->Font());
        // With a button height of 24, a text 15 high gives 24. A text 30 high with offset 3 gives
        // 33, leaving room for the shift that Render applies.
        h = static_cast<float>(h) < b ? static_cast<int>(b) : h + static_cast<int>(offset);
    }
    *width = w;
    *height = h;
}

bool UIString::SetWrapWidth(int width)
{
    if (m_text->wrapWidth == width)
        return false;
    m_text->SetWrapWidth(width);
    return true;
}

void UIString::CalculatePreferredSize()
{
    m_text->ClearCachedFontSizes();
    // Mode 1 wraps at the frame's width and a larger value is itself the width, so 300 wraps at
    // 300 pixels. Other values leave the text object's wrap width alone.
    if (wrapMode == 1)
        SetWrapWidth(ClampWrapWidth(m_frame.Width()));
    else if (wrapMode > 1)
        SetWrapWidth(ClampWrapWidth(static_cast<float>(wrapMode)));
    int w = 0;
    int h = 0;
    Measure(&w, &h);
    m_preferredWidth = static_cast<float>(w);
    m_preferredHeight = static_cast<float>(h);
    if (m_flags & UI_ADJUST_MINIMUM_WIDTH)
        m_minWidth = static_cast<float>(w);
    if (m_flags & UI_ADJUST_MINIMUM_HEIGHT)
        m_minHeight = static_cast<float>(h);
    if (m_flags & UI_ADJUST_MAXIMUM_WIDTH)
        m_maxWidth = static_cast<float>(w);
    if (m_flags & UI_ADJUST_MAXIMUM_HEIGHT)
        m_maxHeight = static_cast<float>(h);
    // Replaces only the preferred size, after the limits were taken from the text: a text 80 wide
    // with an initial width of 120 prefers 120 but may still shrink to 80 when its minimum is
    // adjusted.
    if (m_initialWidth != 0)
        m_preferredWidth = static_cast<float>(m_initialWidth);
    if (m_initialHeight != 0)
        m_preferredHeight = static_cast<float>(m_initialHeight);
    ApplyLayoutPostProcessing();
}

void UIString::CalculateLayoutBottomToTop()
{
    if (m_groupKind != static_cast<UIGroupKind>(kUIStringTextFlowKind))
    {
        CalculatePreferredSize();
        ApplyLayoutPostProcessing();
        return;
    }
    float width = m_frame.Width();
    // A negative preferred width marks an element that has not been measured. A frame 64 wide is
    // then wrapped at 600, so the text does not start out as a tall narrow column.
    if (m_preferredWidth < 0.0f)
        width = std::max(kFirstWrapWidth, width);
    // Only a changed width clears the cached extents, so repeated passes do
    // not measure the text anew.
    SetWrapWidth(ClampWrapWidth(width));
    int w = 0;
    int h = 0;
    Measure(&w, &h);
    m_preferredWidth = static_cast<float>(w);
    // All three heights are equal, so layout can change the width but not squeeze or stretch the
    // wrapped text's height.
    m_minHeight = m_maxHeight = m_preferredHeight = static_cast<float>(h);
    ApplyLayoutPostProcessing();
}

bool UIString::CalculateLayoutTopToBottom(float width, float)
{
    if (m_groupKind != static_cast<UIGroupKind>(kUIStringTextFlowKind))
        return false;
    // Only the wrap width is kept from this pass. The matching height enters the layout in
    // CalculateLayoutBottomToTop, which measures at the frame's width.
    SetWrapWidth(ClampWrapWidth(width));
    int w = 0;
    int h = 0;
    Measure(&w, &h);
    return false;
}

void UIString::SetText(const char* text, bool update)
{
    UIWindowBase* window = Window();
    // Reserved to another thread: the change goes on unlocked.
    const bool locked = window != nullptr && window->LockViewHierarchy();
    const char* current = m_text->Text();
    // Null counts as an empty text on both sides. An equal text skips measuring, layout and
    // repaint, which makes frequent calls with the same value cheap.
    if (std::strcmp(text != nullptr ? text : "", current != nullptr ? current : "") != 0)
    {
        m_text->SetText(text);
        // Without update just the text object changes; the caller has to see to the new size and
        // the repaint.
        if (update)
        {
            if (m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE))
            {
                CalculatePreferredSize();
                int w = 0;
                int h = 0;
                Measure(&w, &h);
                // A direction that may not resize keeps the frame's size, so it cannot trigger a
                // layout. If the new text measures exactly like the old frame, a repaint is
                // enough.
                const float wantedW =
                    (m_flags & UI_ALLOW_H_RESIZE) ? static_cast<float>(w) : m_frame.Width();
                const float wantedH =
                    (m_flags & UI_ALLOW_V_RESIZE) ? static_cast<float>(h) : m_frame.Height();
                if ((wantedW != m_frame.Width() || wantedH != m_frame.Height()) &&
                    window != nullptr)
                    window->InvalidateLayout(this, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
            }
            Invalidate();
        }
    }
    if (locked)
        window->UnlockViewHierarchy();
}

// Unlike SetText, this resizes the frame at once, also without a window, and takes no lock itself.
// With neither resize flag set it only repaints.
void UIString::ResizeToNewText()
{
    if (m_flags & (UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE))
    {
        CalculatePreferredSize();
        int w = 0;
        int h = 0;
        Measure(&w, &h);
        ResizeTo((m_flags & UI_ALLOW_H_RESIZE) ? static_cast<float>(w) : m_frame.Width(),
                 (m_flags & UI_ALLOW_V_RESIZE) ? static_cast<float>(h) : m_frame.Height(), false);
        if (Window() != nullptr)
            Window()->InvalidateLayout(nullptr, UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
    }
    Invalidate();
}

void UIString::SetFont(PFont* font)
{
    m_text->SetFont(font);
    ResizeToNewText();
}

void UIString::SetPlain(bool plain)
{
    if (plain == m_text->IsPlain())
        return;
    m_text->SetPlain(plain);
    ResizeToNewText();
}

bool UIString::IsPlain() const
{
    return m_text->IsPlain();
}

UIString* UIString::SetColor(unsigned int colour)
{
    if (colour == m_color)
        return this;
    m_color = colour;
    m_text->SetColor(colour);
    // A fading text takes its shadow along, three times faster.
    const unsigned alpha = colour >> 24;
    // Alpha 200 gives the shadow 255 - 165 = 90. From alpha 170 downwards the product reaches 255
    // and the shadow is fully transparent; the min keeps the unsigned subtraction from wrapping
    // around.
    const unsigned shadowAlpha = 255u - std::min(3u * (255u - alpha), 255u);
    m_shadowColor = (m_shadowColor & 0x00FFFFFFu) | (shadowAlpha << 24);
    Invalidate();
    return this;
}

void UIString::SetColorNoInvalidate(unsigned int colour)
{
    // The shadow's alpha stays as it was, unlike in SetColor, and the new colour shows at the next
    // repaint.
    m_color = colour;
    m_text->SetColor(colour);
}

void UIString::SetOpacity(unsigned int opacity)
{
    m_opacity = std::min(opacity, 255u);
    // From now on Render replaces the alpha of the text's colour with this value, the hover
    // colour's included. The flag is separate because 0 is a valid opacity.
    m_opacitySet = true;
}

void UIString::SetAlignment(int alignment)
{
    m_alignment = alignment;
    Invalidate();
}

UIString* UIString::SetStringOffset(float x, float y)
{
    m_offsetX = x;
    m_offsetY = y;
    return this;
}

void UIString::SetInitialSize(int width, int height)
{
    m_initialWidth = width;
    m_initialHeight = height;
}

void UIString::MakeAutoLayoutToFrame()
{
    // Must be cleared before the measuring below: with these flags CalculatePreferredSize would
    // overwrite the limits set here with the text's size, and the element could not become
    // narrower than its text.
    m_flags &= ~(UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT | UI_ADJUST_MAXIMUM_WIDTH |
                 UI_ADJUST_MAXIMUM_HEIGHT);
    m_flags |= UI_FORWARD_MOUSE_WHEEL_TO_PARENT;
    wrapMode = 1;
    SetGroupKind(static_cast<UIGroupKind>(kUIStringTextFlowKind));
    SetSizeLimits(10, 64000, 10, 64000, 0, 0.5f);
    CalculatePreferredSize();
}

void UIString::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    UIColorManager* manager = ui_color_manager.load();
    // Without a colour manager a plain ARGB background still shows; a token
    // has nothing to resolve it.
    if (m_backgroundColor != 0 && manager != nullptr)
        p_bufferfill_rectangle(bitmap, m_frame, 1, manager->GetRGBColor(m_backgroundColor));
    else if (m_backgroundColor > 0xFFFFFFu)
        p_bufferfill_rectangle(bitmap, m_frame, 1, m_backgroundColor);

    const PPoint scroll = DataPosition();
    PRect box = m_frame;
    // The scroll position is rounded to whole pixels. Only the text moves with it; the background
    // above fills the unscrolled frame.
    box.OffsetBy(-std::floor(scroll.x + 0.499f), -std::floor(scroll.y + 0.499f));

    int textW = 0;
    int textH = 0;
    m_text->GetTransformedExtents(&textW, &textH);
    PPoint origin = box.LeftTop();
    if (m_alignment == 1)
        origin.x += std::floor((box.Width() - static_cast<float>(textW)) * 0.5f + 0.5f);
    else if (m_alignment == 2)
        origin.x = box.right - static_cast<float>(textW);
    if (m_buttonHeight)
    {
        float offset = 0.0f;
        PFontEngine::Default()->GetStandardButtonHeight(&offset, m_text->Font());
        origin.y += offset;
    }
    origin.x += m_offsetX;
    origin.y += m_offsetY;

    uint32_t colour = Resolve(m_hovered ? hoverColor : m_color);
    // Applied before the disabled colour is made, so that one is derived from the faded colour.
    if (m_opacitySet)
        colour = (colour & 0x00FFFFFFu) | (m_opacity << 24);
    const bool enabled = IsEnabled();
    UIWindowBase* window = Window();
    const uint32_t disabled = window != nullptr ? window->MakeDisabledColor(colour) : colour;
    uint32_t drawColour = enabled ? colour : disabled;

    static const PPoint kOutline[] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1},
                                      {2, 0}, {-2, 0}, {0, -2}, {0, 2}};
    const PPoint* copies = nullptr;
    int count = 0;
    static const PPoint kOne[] = {{1, 1}};
    static const PPoint kDrop[] = {{2, 2}};
    switch (m_shadowType)
    {
    case UI_SHADOW_CONTRAST:
    {
        // Samples the pixel at the text's origin, so the background has to be in the bitmap by
        // now, and the text not yet.
        const uint32_t p = bitmap->GetPixel(origin);
        // The weights add up to 256, so a grey of value g gives 256 * g. Grey 160 gives 40960,
        // just above 0x9FFF (40959), and gets the shadow; grey 159 counts as dark and gets none.
        const uint32_t l = 76u * ((p >> 16) & 0xFF) + 152u * ((p >> 8) & 0xFF) + 28u * (p & 0xFF);
        if (l > 0x9FFF)
        {
            copies = kOne;
            count = 1;
        }
        else
        {
            // Over a dark background the text keeps its full colour even when
            // disabled; only the standard grey turns lighter.
            drawColour = m_color == 0xFF787878u ? (enabled ? 0xFFBBBBBBu : 0xFF808080u) : colour;
        }
        break;
    }
    case UI_SHADOW_OUTLINE:
        // The first four offsets lie one pixel away and the last four two pixels, so the thick
        // outline is the same table read to its end.
        copies = kOutline;
        count = 4;
        break;
    case UI_SHADOW_DROP:
        copies = kDrop;
        count = 1;
        break;
    case UI_SHADOW_THICK_OUTLINE:
        copies = kOutline;
        count = 8;
        break;
    default:
        break;
    }
    if (count > 0)
    {
        // The shadow copies go down first so that the text covers them. This colour is not passed
        // through Resolve, so it has to be ARGB rather than a token.
        m_text->SetColor(m_shadowColor);
        for (int i = 0; i < count; i++)
            m_text->Render(bitmap, PPoint(origin.x + copies[i].x, origin.y + copies[i].y), 1);
    }
    // Needed even without a shadow, because the text object still holds the colour of the last
    // drawing or setter, not the one chosen for this state.
    m_text->SetColor(drawColour);
    m_text->Render(bitmap, origin, 1);
}

void UIString::MouseDown(PPoint, int buttons, int clicks, int)
{
    // A click whose own callback is empty falls through to clickCallback, which also needs the
    // pointer to have been seen entering. The flag passed on is true for anything but button value
    // 1 alone.
    if (clicks == 1 && singleClickCallback)
        singleClickCallback(this, buttons != 1);
    else if (clicks >= 2 && doubleClickCallback)
        doubleClickCallback(this, buttons != 1);
    else if (m_hovered && clickCallback)
        clickCallback(this);
}

void UIString::MouseMoved(PPoint, UITransitMode mode, PMessage*)
{
    if (mode == UI_TRANSIT_ENTERED)
    {
        m_hovered = true;
        Invalidate();
    }
    else if (mode == UI_TRANSIT_EXITED)
    {
        m_hovered = false;
        Invalidate();
    }
}

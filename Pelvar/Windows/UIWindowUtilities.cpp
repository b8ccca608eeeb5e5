// TextLayer and ShowErrorAlert.
#include "UIWindowUtilities.h"

#include "PFontEngine.h"
#include "UIRoundedBackground.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "UIWindowDialogs.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace
{

// Shows a small text box as a window layer that ignores the mouse, and formats error alerts. The
// TextLayer constructor builds the box, sizes it, places it by its anchor and adds it to the
// window. The window may drop the layer at any time, so later calls first look at m_layerAlive, a
// weak reference to a token held by the layer's close callback, and then ask the window again
// under the view lock. Only then do they touch m_box and m_text.
constexpr unsigned kDefaultTextColour = 0xFF000000u;

// Preferred size, resized to it, children laid out in it.
void SizeBox(UIRoundedBackground* box, float* width, float* height)
{
    // The order matters: the preferred size comes from the children upwards, and the final layout
    // needs the size the box was given.
    box->CalculateLayoutBottomToTop();
    box->GetPreferredSize(width, height);
    box->ResizeTo(*width, *height, false);
    box->CalculateLayoutTopToBottom(*width, *height);
}

} // namespace

// Turns the anchor into the top-left corner. For a box 101 by 20 at (200, 50), top centre gives
// (150, 50) and bottom centre (150, 30); rounding down the half width keeps the offset whole.
PPoint TextLayer::PlaceBox(PPoint position, TextLayerLayout layout, float width, float height)
{
    switch (layout)
    {
    case TEXT_LAYER_TOP_CENTRE:
        return PPoint(position.x - std::floor(width * 0.5f), position.y);
    case TEXT_LAYER_BOTTOM_CENTRE:
        return PPoint(position.x - std::floor(width * 0.5f), position.y - height);
    default:
        return position;
    }
}

TextLayer::TextLayer(UIWindowBase* window, PPoint position, const char* text, unsigned boxColour,
                     PFont* font, unsigned textColour, TextLayerLayout layout, int radius,
                     unsigned outlineColour, int outlineKind, int margin)
    : m_window(window), m_layout(layout)
{
    // Without a window nothing is built, and the other methods return early on the same test.
    if (m_window == nullptr)
        return;
    m_box = new UIRoundedBackground(boxColour, 0);
    // The radius is meant for a font height of 14 and grows with the font: radius 6 at height 28
    // becomes 12.
    m_box->cornerRadius = PFontEngine::Default()->GetSystemFontHeight() * radius / 14;
    m_box->borderColour = outlineColour;
    m_box->borderStyle = outlineKind;
    m_box->SetGroupKind(VERTICAL);
    m_box->SetInsideMargins(float(margin), float(margin), float(margin + 2), float(margin));
    m_text = new UIString(text != nullptr ? text : "", font,
                          textColour != 0 ? textColour : kDefaultTextColour, false);
    m_box->AddElement(m_text);

    float width = 0, height = 0;
    SizeBox(m_box, &width, &height);
    const PPoint topLeft = PlaceBox(position, m_layout, width, height);
    m_layer = m_window->AddLayer(m_box, topLeft, 1.0f,
                                 LAYER_IGNORES_MOUSE | LAYER_PASS_CLOSING_CLICK | LAYER_TOP_TIER, 0,
                                 false, m_window->CurrentLayerGroup(), 0);
    // An id of 0 means that the window did not take the box, so it is deleted here. The text goes
    // with it and is only cleared.
    if (m_layer == 0)
    {
        delete m_box;
        m_box = nullptr;
        m_text = nullptr;
        return;
    }
    // The token lives in the record's close callback, so it dies with the
    // record however the window lets the layer go.
    auto alive = std::make_shared<int>(0);
    m_layerAlive = alive;
    if (m_window->LockViewHierarchy())
    {
        // The lambda keeps the only lasting strong reference; the local one ends with the
        // constructor. Destroying the callback therefore expires m_layerAlive.
        if (layer_info* record = m_window->LayerByID(m_layer))
            record->closeCallback = [alive](layer_id) {};
        m_window->UnlockViewHierarchy();
    }
}

// Leaves the window alone if it has already dropped the layer.
TextLayer::~TextLayer()
{
    if (IsLayerValid())
        m_window->RemoveLayer(m_layer, true, true);
}

// The answer can be out of date as soon as the lock is released, so callers that go on to change
// the layer test it again under their own lock.
bool TextLayer::IsLayerValid()
{
    // Checked first: once the record is gone the window may be too.
    if (m_window == nullptr || m_layer == 0 || m_layerAlive.expired())
        return false;
    if (!m_window->IsValid() || !m_window->LockViewHierarchy())
        return false;
    const bool valid = m_window->IsLayerValid(m_layer);
    m_window->UnlockViewHierarchy();
    return valid;
}

// A colour of 0 keeps the present one, and a null text becomes an empty string.
void TextLayer::SetText(const char* text, unsigned boxColour, unsigned textColour)
{
    if (m_window == nullptr || m_layer == 0 || m_layerAlive.expired())
        return;
    // Skipped when another thread has reserved the lock.
    if (!m_window->LockViewHierarchy())
        return;
    if (m_window->IsLayerValid(m_layer))
    {
        // The layer's resize below repaints and lays the box out; the text
        // is measured again here, as nothing marked it for the layout.
        m_text->SetText(text != nullptr ? text : "", false);
        m_text->CalculatePreferredSize();
        if (boxColour != 0 && boxColour != m_box->colour)
        {
            m_box->colour = boxColour;
            m_box->Invalidate();
        }
        if (textColour != 0)
            m_text->SetColor(textColour);
        float width = 0, height = 0;
        // The box is measured again from the text upwards, so that the layer gets the size of the
        // new content.
        m_box->CalculateLayoutBottomToTop();
        m_box->GetPreferredSize(&width, &height);
        m_window->ResizeLayer(m_layer, width, height);
    }
    m_window->UnlockViewHierarchy();
}

void TextLayer::SetTextColor(unsigned colour)
{
    if (colour == 0 || !IsLayerValid())
        return;
    if (!m_window->LockViewHierarchy())
        return;
    // Asked again because the layer may have closed between the two locks.
    if (m_window->IsLayerValid(m_layer))
        m_text->SetColor(colour);
    m_window->UnlockViewHierarchy();
}

void TextLayer::SetPos(PPoint position)
{
    if (!IsLayerValid())
        return;
    if (!m_window->LockViewHierarchy())
        return;
    if (m_window->IsLayerValid(m_layer))
    {
        const PRect frame = m_box->Frame();
        // The position is the anchor, as in the constructor, so the corner is worked out again
        // from the box's current size.
        m_window->MoveLayer(m_layer, PlaceBox(position, m_layout, frame.Width(), frame.Height()));
    }
    m_window->UnlockViewHierarchy();
}

void ShowErrorAlert(const char* headline, const char* text, int code)
{
    std::string message = text != nullptr ? text : "";
    // The longest suffix, with -2147483648, takes 20 characters and the terminator, so 32 bytes
    // are enough.
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), " (error %d)", code);
    message += suffix;
    PSimpleAlertImmediate(headline, message.c_str(), false);
}

// The floating help text: a small layer next to the mouse.
#include "UIHelpWindow.h"

#include "PRasterFill.h"
#include "UIWindowBase.h"

#include <cstring>

namespace
{

// Until the text is laid out with the window's fonts, the box is sized from
// the length of the text.
constexpr float kCharWidth = 7.0f;
constexpr float kPadding = 6.0f;
constexpr float kLineHeight = 16.0f;
constexpr uint32_t kBackground = 0xFFFFFFE0;
constexpr uint32_t kBorder = 0xFF808080;

PRect BoxAt(PPoint point, const char* text)
{
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    const float width = static_cast<float>(length) * kCharWidth + 2.0f * kPadding;
    return PRect(point.x, point.y, point.x + width, point.y + kLineHeight + 2.0f * kPadding);
}

} // namespace

UIHelpWindow::UIHelpWindow(UIWindowBase* window, PPoint point, const char* text, UIElement* element)
    : UIElement(BoxAt(point, text), "help", UI_WILL_DRAW, 0, 64000, 0, 64000, 0, 0), m_host(window),
      m_text(text != nullptr ? text : ""), m_forElement(element)
{
    if (window == nullptr || !window->LockViewHierarchy())
        return;
    auto* layer = new layer_info;
    layer->root = this;
    layer->flags = kLayerFlags;
    layer->id = UIWindowBase::NewLayerID();
    // Holding the lock, the record cannot be refused (a refusal would delete
    // this element).
    m_layerID = layer->id;
    window->AddLayerRecord(layer);
    window->UnlockViewHierarchy();
}

void UIHelpWindow::Quit(bool animated)
{
    // Closes at once either way; the layer deletes this object.
    (void)animated;
    if (m_host != nullptr && m_layerID != 0)
        m_host->RemoveLayer(m_layerID, true, false);
}

void UIHelpWindow::Render(PBufferWindow* bitmap)
{
    p_bufferfill_rectangle(bitmap, Frame(), 0, kBackground);
    p_bufferfill_border(bitmap, Frame(), 0, kBorder);
}

void UIHelpWindow::DetachedFromWindow()
{
    if (m_host != nullptr)
        m_host->ForgetHelpWindow(this);
    UIElement::DetachedFromWindow();
}

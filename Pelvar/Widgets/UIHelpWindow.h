#pragma once
// UIHelpWindow: the floating help text of a window, shown in a layer of its
// own (upper tier, ignoring the mouse, passing closing clicks on) with its top
// left corner at the given point. The element is the layer's root, so the
// layer owns it: once Quit ran, or the layer went otherwise, the object is
// gone. Created and quit on the platform's main thread (the window's help
// handling does both).
#include "UIElement.h"
#include "UILayers.h"

class UIHelpWindow : public UIElement
{
public:
    // The layer's flags: LAYER_IGNORES_MOUSE | LAYER_PASS_CLOSING_CLICK |
    // LAYER_UPPER_TIER.
    static constexpr LayerFlag kLayerFlags = 0x418;

    // Opens the layer with its top left corner at point, showing the text.
    // When the layer cannot be added (the window quit, or its lock is
    // reserved to another thread) IsOpen is false and the caller deletes the
    // object; otherwise the layer owns it.
    UIHelpWindow(UIWindowBase* window, PPoint point, const char* text, UIElement* element);

    // Removes the layer, which deletes this object; the pointer must not be
    // used afterwards.
    void Quit(bool animated);

    bool IsOpen() const { return m_layerID != 0; }
    const char* Text() const { return m_text.String(); }
    UIElement* ForElement() const { return m_forElement; }
    layer_id LayerID() const { return m_layerID; }
    UIWindowBase* HostWindow() const { return m_host; }

    void Render(PBufferWindow* bitmap) override;
    void DetachedFromWindow() override;

private:
    UIWindowBase* m_host;
    PString m_text;
    UIElement* m_forElement;
    layer_id m_layerID = 0;
};

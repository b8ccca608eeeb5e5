#pragma once
// UIHelpWindow: the small floating box that shows an element's help text
// near the pointer. A layer of the window whose root is a rounded, gradient
// background holding a static text (or an element the caller gives); it
// fades in and out over 300 ms.
//
// The layer and its elements belong to the window, which removes them at
// the end of Quit (or of the fade-out). The object itself belongs to the
// window that made it (UIWindowBase::ShowHelpText): the window deletes it
// right after Quit, or when the layer goes some other way
// (ForgetHelpWindow). Built and ended on the window's UI thread; the fades
// run on the window's animation thread.
#include "PPoint.h"
#include "PString.h"
#include "UILayers.h"

#include <cstdint>

class UIElement;
class UIWindowBase;

class UIHelpWindow
{
public:
    // LAYER_IGNORES_MOUSE | LAYER_PASS_CLOSING_CLICK | LAYER_UPPER_TIER.
    static constexpr LayerFlag kLayerFlags = 0x418;
    // Both fades, in microseconds.
    static constexpr unsigned long long kFadeDuration = 300000;
    static constexpr uint32_t kBackgroundToken = 0xFD0000;
    static constexpr uint32_t kTextToken = 0xFE0000;
    // Without a colour manager.
    static constexpr uint32_t kDefaultBackground = 0xFF91CCEA;
    static constexpr uint32_t kDefaultText = 0xFF000000;

    // Builds, places and shows the box. A non-null text wins over the
    // element; with both null the box is empty. When the window cannot take
    // the layer (no window, the window quit, or its lock is reserved to
    // another thread) IsOpen is false and the root is deleted here; the
    // element given is then left to the caller. A plain text is shown byte
    // for byte, never as markup.
    UIHelpWindow(UIWindowBase* window, PPoint point, const char* text, UIElement* element,
                 bool plain = false);
    UIHelpWindow(const UIHelpWindow&) = delete;
    UIHelpWindow& operator=(const UIHelpWindow&) = delete;

    // Ends the box: at once, or by fading from the opacity it has reached
    // to 0 over 300 ms, after which the window removes the layer. The
    // object has no further use afterwards.
    void Quit(bool at_once);

    bool IsOpen() const { return m_layer != 0; }
    layer_id Layer() const { return m_layer; }
    // Top-left of the box in window coordinates after placement.
    PPoint Position() const { return m_position; }
    // The rounded background; belongs to the window once the layer exists.
    UIElement* Root() const { return m_root; }
    UIWindowBase* Window() const { return m_window; }
    // The opacity the fade-in reaches: the background colour's alpha / 255.
    float Opacity() const { return m_opacity; }
    const char* Text() const { return m_text.String(); }

private:
    UIWindowBase* m_window;
    layer_id m_layer = 0;
    PPoint m_position{0.0f, 0.0f};
    UIElement* m_root = nullptr;
    float m_opacity = 1.0f;
    PString m_text;
    bool m_quit = false;
};

// The help pop-up: a rounded gradient box in a layer of its own, faded in
// and out by the window's layer animations.
#include "UIHelpWindow.h"

#include "PColorSpace.h"
#include "PFontEngine.h"
#include "UIColorManager.h"
#include "UIRoundedBackground.h"
#include "UIString.h"
#include "UIWindowBase.h"

#include <cmath>

UIHelpWindow::UIHelpWindow(UIWindowBase* window, PPoint point, const char* text, UIElement* element,
                           bool plain)
    : m_window(window), m_text(text != nullptr ? text : "")
{
    // The alpha of the background token is the opacity of the whole box;
    // the box itself is drawn opaque.
    uint32_t background = kDefaultBackground;
    uint32_t textColour = kDefaultText;
    if (UIColorManager* colours = ui_color_manager.load())
    {
        background = colours->GetRGBColor(kBackgroundToken);
        m_opacity = float(background >> 24) / 255.0f;
        background |= 0xFF000000u;
        textColour = colours->GetRGBColor(kTextToken);
    }

    auto* root = new UIRoundedBackground(OverlayColor(background, 0x20FFFFFF), background, true);
    const PFontEngine* engine = PFontEngine::DefaultIfExists();
    const int fontHeight =
        engine != nullptr ? engine->GetSystemFontHeight() : PFontEngine::kBaseUnit;
    root->cornerRadius = fontHeight * 6 / 14;
    root->borderColour = 0x80FFFFFF;
    root->borderStyle = 2;
    root->SetGroupKind(VERTICAL);
    m_root = root;

    if (text != nullptr)
    {
        auto* label = new UIString(text, nullptr, textColour, true);
        label->SetPlain(plain);
        root->AddElement(label);
        const float margin = UIElement::Unit(0.8f);
        root->SetInsideMargins(margin, margin, margin, margin);
    }
    else if (element != nullptr)
    {
        // Refused (and left to its owner) when it already has a parent.
        root->AddElement(element);
    }

    root->CalculateLayoutBottomToTop();
    float width = 0.0f;
    float height = 0.0f;
    root->GetPreferredSize(&width, &height);
    root->ResizeTo(width, height, true);
    root->CalculateLayoutTopToBottom(root->Frame().Width(), root->Frame().Height());

    // Below and to the right of the pointer, pushed back inside the window
    // at the right and bottom edges.
    PPoint place(std::fmax(point.x, 0.0f), std::fmax(point.y, 0.0f));
    if (window != nullptr)
    {
        const PRect bounds = window->Bounds();
        if (place.x + width > bounds.Width())
            place.x = bounds.Width() - width;
        if (place.y + height > bounds.Height())
            place.y = bounds.Height() - height;
    }
    m_position = place;

    if (window != nullptr)
        m_layer = window->AddLayer(root, place, 0.0f, kLayerFlags, 0, false,
                                   window->CurrentLayerGroup(), 0);
    if (m_layer == 0)
    {
        // The root stays ours; a caller's element inside it goes with it, as
        // it would have gone with the layer.
        delete root;
        m_root = nullptr;
        return;
    }
    // A layer removed some other way (all layers closed, the window going)
    // tells the window, which then drops this object.
    // The layer id tells this box from a later one at the same address.
    const layer_id layer = m_layer;
    root->OnDetachFromWindow(
        [this, window, layer](UIElement*)
        {
            UIHelpWindow* current = window->CurrentHelpWindow();
            if (current == this && current->Layer() == layer)
                window->ForgetHelpWindow(this);
        });
    window->AnimateLayer(m_layer, kFadeDuration, true, 0.0f, m_opacity, false, false, PRect(),
                         PRect(), false, false, true);
}

void UIHelpWindow::Quit(bool at_once)
{
    if (m_quit || m_layer == 0 || m_window == nullptr)
        return;
    m_quit = true;
    UIWindowBase* window = m_window;
    float opacity = 0.0f;
    if (!window->LockViewHierarchy())
        return;
    // From here the layer's end is no news to the window.
    if (window->LayerInfo(m_layer, nullptr, &opacity, nullptr, nullptr) != nullptr)
        m_root->OnDetachFromWindow(nullptr);
    window->UnlockViewHierarchy();
    if (at_once)
        window->RemoveLayer(m_layer, true, true);
    else
        window->AnimateLayer(m_layer, kFadeDuration, true, opacity, 0.0f, false, false, PRect(),
                             PRect(), true, true, true);
}

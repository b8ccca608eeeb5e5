// The gallery's colour-token editor and hider/raster scenes.
#include "GalleryScenes.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "UIColorControl.h"
#include "UIColorManager.h"
#include "UIElementHider.h"
#include "UIRasterGraphics.h"
#include "UIString.h"

#include <cstring>

namespace
{

constexpr unsigned kTextColour = 0xFFB8C0CC;

UIElement* Group(UIGroupKind kind, float spacing)
{
    UIElement* group = new UIElement(kind, "group", 0, 0);
    group->SetMinimumViewDistance(spacing);
    return group;
}

} // namespace

// Six rows of the theme's token page (circular swatch, both menus), then a
// square colour-mode swatch and an HCL hue-only swatch as the structure
// view uses it.
UIElement* ColourTokenScene(MusicGalleryContext& context)
{
    UIColorManager* manager = UIColorManager::Default();
    const float height = PFontEngine::Default()->GetStandardButtonHeight();
    UIElement* column = Group(VERTICAL, 4);
    // Three colours of their own, then three references (the first one is
    // what the X11 test transforms).
    char name[64];
    int own = 0, references = 0;
    for (int i = 0; i < manager->CountColors() && own + references < 6; ++i)
    {
        uint32_t token = 0;
        manager->ColorAt(i, name, &token);
        if (name[0] == 0 || (token & 0xFFFF) != 0)
            continue;
        const bool reference = manager->IsTokenAnIndirectionOf(token) != 0;
        if ((reference && references == 3) || (!reference && own == 3))
            continue;
        auto* control = new UIColorControl(manager, 0, height, false, true, true, "Color", 150);
        control->SetColorToken(token);
        column->AddElement(control);
        if (reference && references == 0)
            context.elements["colour.token"] = control;
        (reference ? references : own)++;
    }
    UIElement* row = Group(HORIZONTAL, 12);
    auto* plain = new UIColorControl(nullptr, 40, 20, true, false, true, nullptr, 0);
    plain->SetColor(0xFF3A7BD5, false);
    context.elements["colour.plain"] = plain;
    auto* hue = new UIColorControl(nullptr, 40, 20, false, false, true, nullptr, 0);
    hue->hclMode = true;
    hue->hueOnly = true;
    hue->fixedChroma = 0.45f;
    hue->fixedLuminance = 0.65f;
    hue->SetColor(0xFFD5793A, false);
    context.elements["colour.hue"] = hue;
    row->AddElement(plain);
    row->AddElement(hue);
    column->AddElement(row);
    return column;
}

// A hider over a raster image of a colour ramp, and a 10 x 10 block cut
// from a wider buffer.
UIElement* HiderRasterScene(MusicGalleryContext& context)
{
    UIElement* column = Group(VERTICAL, 6);
    auto* ramp = new PBufferWindow(PRect(0, 0, 160, 40), 4);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 160; ++x)
            ramp->SetPixel(x, y,
                           0xFF000000u | uint32_t(x * 255 / 159) << 16 |
                               uint32_t(y * 255 / 39) << 8 | 0x60);
    auto* image = new UIRasterGraphics(PRect(0, 0, 160, 40), ramp, true);
    UIElement* row = Group(HORIZONTAL, 6);
    auto* hider = new UIElementHider(image, true, nullptr, nullptr);
    row->AddElement(hider);
    row->AddElement(new UIString("Colour ramp", nullptr, kTextColour, true));
    column->AddElement(row);
    column->AddElement(image);
    context.elements["hider"] = hider;
    context.elements["hider.target"] = image;

    // The block at (30, 20) of a 100-pixel-wide buffer; the element keeps a
    // private copy, so the buffer may go at once.
    auto* buffer = new unsigned int[100 * 40];
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 100; ++x)
            buffer[y * 100 + x] = (x / 5 + y / 5) % 2 ? 0xFFE0E0E0u : 0xFF3050A0u;
    auto* block = new UIRasterGraphics(PRect(0, 0, 40, 40), "block", buffer, 100, 40, false,
                                       PPoint(0, 0), PRect(30, 20, 40, 30), -1, -1, false, 0);
    delete[] buffer;
    column->AddElement(block);
    return column;
}

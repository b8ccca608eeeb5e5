#pragma once
// Constants and small helpers shared by the button's behaviour and its
// drawing; included only by the button's own sources.
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "ImageCopiers.h"
#include "UIColorManager.h"
#include "UIElement.h"

#include <cstdint>

namespace uibutton
{

inline constexpr UIFlags kButtonFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                                 UI_WILL_DRAW | UI_ADJUST_MINIMUM_WIDTH | UI_ADJUST_MINIMUM_HEIGHT;

// Default tokens of the colour fields (a field holding 1, an edge colour 0,
// an edge width or radius of -1).
inline constexpr unsigned kFillToken = 0xB00000;
inline constexpr unsigned kSelectedFillToken = 0xC00000;
inline constexpr unsigned kTextToken = 0xB20000;
inline constexpr unsigned kSelectedTextToken = 0xC20000;
inline constexpr unsigned kRadiusToken = 0xB30000;
inline constexpr unsigned kSelectedRadiusToken = 0xC30000;
inline constexpr unsigned kEdgeToken = 0xB40000;
inline constexpr unsigned kSelectedEdgeToken = 0xC40000;
inline constexpr unsigned kEdgeWidthToken = 0xB50000;
inline constexpr unsigned kSelectedEdgeWidthToken = 0xC50000;
inline constexpr unsigned kHoverTintToken = 0xB10000;
inline constexpr unsigned kToolIconToken = 0xA00000;
inline constexpr unsigned kToolSelectedIconToken = 0xA10000;
inline constexpr unsigned kToolHoverToken = 0xA30000;
inline constexpr unsigned kIconClear = 0x636C6561;      // 'clea'
inline constexpr unsigned kIconFlash = 0x666C7368;      // 'flsh'
inline constexpr unsigned kIconArrowRight = 0x6172723E; // 'arr>'
inline constexpr unsigned kIconArrowDown = 0x61727276;  // 'arrv'
// The window's default alpha for disabled images.
inline constexpr int kDisabledAlpha = 128;

inline uint32_t Resolve(uint32_t value)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(value) : value;
}

// Widths, radii and shading styles: a token that cannot be resolved (no
// colour manager) counts as 0 rather than as a huge number.
inline uint32_t ResolveNumber(uint32_t value)
{
    const uint32_t resolved = Resolve(value);
    return resolved >= 0x100 && resolved <= 0xFFFFFF ? 0 : resolved;
}

inline PFontEngine* Engine()
{
    return PFontEngine::Default();
}

inline float ImageWidth(PBufferWindow* image)
{
    return image != nullptr ? image->FrameRectangle().Width() : 0.0f;
}

inline float ImageHeight(PBufferWindow* image)
{
    return image != nullptr ? image->FrameRectangle().Height() : 0.0f;
}

inline void CopyImage(PBufferWindow* bitmap, PBufferWindow* image, float x, float y, int opacity)
{
    const PRect at(x, y, x + ImageWidth(image), y + ImageHeight(image));
    if (opacity >= 255)
        p_copy_image_fast(*bitmap, *image, at, 1);
    else
        p_copy_image_fast_global_alpha(*bitmap, *image, at, 1, opacity);
}

// The hover tint of a fill: red and blue together, then green, each moved
// toward the tint by its alpha; the fill's alpha stays.
inline uint32_t TintToward(uint32_t fill, uint32_t tint)
{
    const uint32_t a = tint >> 24;
    if (a == 0)
        return fill;
    const uint32_t frb = fill & 0xFF00FFu;
    const uint32_t trb = tint & 0xFF00FFu;
    const uint32_t rb = (frb + (((trb - frb) * a) >> 8)) & 0xFF00FFu;
    const int32_t fg = static_cast<int32_t>((fill >> 8) & 0xFF);
    const int32_t tg = static_cast<int32_t>((tint >> 8) & 0xFF);
    const uint32_t g = static_cast<uint32_t>(static_cast<int32_t>(fill & 0xFF00u) +
                                             (tg - fg) * static_cast<int32_t>(a)) &
                       0xFF00u;
    return (fill & 0xFF000000u) | rb | g;
}


} // namespace uibutton

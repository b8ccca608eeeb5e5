/*
 * Draws a bar by painting one rounded body twice, first in the track's colour and then in the
 * bar's colour behind a narrowed clip. SetProgress only stores the fraction and asks for a
 * repaint; Render turns it into a pixel width. The corner radius comes from the last
 * CalculatePreferredSize, so layout has to run before the corners follow the unit size.
 */
#include "UIProgressBar.h"

#include "PBufferWindow.h"
#include "PRoundedRect.h"
#include "UIColorManager.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr uint32_t kTrackToken = 0xB00000;

uint32_t Resolve(uint32_t colour)
{
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(colour) : colour;
}

} // namespace

UIProgressBar::UIProgressBar(uint32_t colour)
    : UIElement(UI_WILL_DRAW, 1, 64000, 1, 64000, 0, 0), m_colour(colour)
{
}

void UIProgressBar::SetProgress(float value)
{
    m_progress = value;
    Invalidate();
}

void UIProgressBar::CalculatePreferredSize()
{
    const float u = Unit(0.7f);
    m_radius = static_cast<int32_t>(std::floor(0.5f * u));
    m_minWidth = 16;
    m_maxWidth = 64000;
    m_minHeight = m_maxHeight = u;
    m_preferredWidth = Unit(10);
    m_preferredHeight = u;
    ApplyLayoutPostProcessing();
}

void UIProgressBar::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return;
    const PRect frame = m_frame;
    const uint32_t radius = static_cast<uint32_t>(std::max(m_radius, 0));
    ui_render_rounded_rectangle(bitmap, frame, 1, 0xFF000000u, radius, Resolve(kTrackToken),
                                kRoundedStrong, false, false, kRoundAllCorners);
    // The bar is the whole body in the bar's colour, clipped to the filled
    // part, so its rounded end only shows when full. NaN fills nothing.
    float filled = std::floor(frame.Width() * m_progress + 0.5f);
    // 200 pixels at 0.25 give floor(50.5) = 50. The test is negated because every comparison with
    // NaN is false; "filled <= 0" would let NaN through.
    if (!(filled > 0.0f))
        return;
    const PRect saved = bitmap->clip;
    // The clip is only ever narrowed, so the caller's limit holds.
    bitmap->clip.right = std::min(bitmap->clip.right, frame.left + filled);
    if (bitmap->clip.right > bitmap->clip.left)
        ui_render_rounded_rectangle(bitmap, frame, 1, 0xFF000000u, radius, Resolve(m_colour),
                                    kRoundedStrong, false, false, kRoundAllCorners);
    bitmap->clip = saved;
}

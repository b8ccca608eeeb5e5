#include "PResizeGrip.h"

#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PRect.h"

#include <algorithm>
#include <cmath>

void RenderResizeHandle(PBufferWindow* bitmap, PPoint corner)
{
    if (bitmap == nullptr)
        return;
    // One pixel per square at the base unit of 12, two at 24.
    const float size = std::max(1.0f, std::floor(PFontEngine::Unit(1) / 12.0f));
    const float step = 2.0f * std::trunc(size);
    // Row j from the bottom, column i from the right: a staircase whose long
    // sides run along the bottom and the right. The fill clips, so a corner
    // far outside the bitmap (or not a number) draws nothing.
    for (int j = 0; j <= 6; j++)
    {
        for (int i = 0; i <= 6 - j; i++)
        {
            const float left = corner.x - 3 - step * static_cast<float>(i);
            const float top = corner.y - 3 - step * static_cast<float>(j);
            const uint32_t colour = ((i + j) & 1) == 0 ? 0xA0FFFFFFu : 0xA0000000u;
            p_bufferfill_rectangle(bitmap, PRect(left, top, left + size, top + size), 1, colour);
        }
    }
}

#include "UIBackground.h"

#include "PBufferWindow.h"
#include "PRasterFill.h"

UIBackground::UIBackground(uint32_t colour)
    : UIElement(UI_WILL_DRAW, 0, 64000, 0, 64000, 1, 0), m_colour(colour)
{
}

void UIBackground::Render(PBufferWindow* bitmap)
{
    if (m_kind == 0)
        p_bufferfill_rectangle(bitmap, Frame(), 0, m_colour);
}

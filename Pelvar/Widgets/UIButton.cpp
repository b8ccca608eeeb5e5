#include "UIButton.h"

UIButton::UIButton(PRect frame, const char* name)
    : UIElement(frame, name, UI_WILL_DRAW, 0, 64000, 0, 64000, 1, 0)
{
}

void UIButton::SetState(int state)
{
    if (state == m_state)
        return;
    m_state = state;
    Invalidate();
}

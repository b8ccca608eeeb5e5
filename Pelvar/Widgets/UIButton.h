#pragma once
// UIButton: a push button. Only its state is kept so far (a layer resets
// the button that opened it when it closes).
#include "UIElement.h"

class UIButton : public UIElement
{
public:
    UIButton(PRect frame, const char* name);
    // 0 is the normal state; a change repaints the button.
    void SetState(int state);
    int State() const { return m_state; }

private:
    int m_state = 0;
};

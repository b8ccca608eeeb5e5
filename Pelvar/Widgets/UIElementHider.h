#pragma once
// UIElementHider: a square disclosure triangle that shows or hides another
// element (its target) when clicked; the target leaves the layout while it
// is hidden. Used on the window's thread.
#include "UIElement.h"

class PFont;

class UIElementHider : public UIElement
{
public:
    // The side is the font's height (the standard string height without a
    // font). The target's visibility is left as it is.
    UIElementHider(UIElement* target, bool open, int* stateOut, PFont* font);
    ~UIElementHider() override;
    UIElementHider(const UIElementHider&) = delete;
    UIElementHider& operator=(const UIElementHider&) = delete;

    void Render(PBufferWindow* bitmap) override;
    // Clicks on the 2-point border do nothing.
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;

    // Nothing is shown, hidden or repainted.
    void SetTarget(UIElement* target, bool open, int* stateOut);
    // Shows or hides the target; the current state (or no target) does nothing.
    void DoOpen(bool open);

    bool IsOpen() const { return m_open; }
    UIElement* Target() const { return m_target; }

private:
    UIElement* m_target = nullptr;
    bool m_open = false;
    int* m_stateOut = nullptr;
    PBufferWindow* m_expanded = nullptr;
    PBufferWindow* m_collapsed = nullptr;
};

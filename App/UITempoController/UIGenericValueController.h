#pragma once
// UIGenericValueController: a compact text that shows one integer through a
// format with a unit word ("%d Bar" shows 3 Bars with the plural flag) and
// lets the user change it by vertical drag, mouse wheel or typed entry after
// a double-click. Only the text itself (ValueRect) reacts to the mouse.
// Every SetValue, the owner's included, calls on_change.
//
// Threads: the window's thread. A drag is a modal loop inside MouseDown;
// typed entry ends later and takes the view-hierarchy lock itself.
#include "PString.h"
#include "UIElement.h"

#include <functional>
#include <memory>

class PText2;

// Constructor flag: append "s" to the text unless the value is 1 or -1.
inline constexpr int kGenericValuePlural = 0x1;

class UIGenericValueController : public UIElement
{
public:
    // The range ends may come in either order; a null format is "%d". The
    // format is in the language of PString::FormatData.
    UIGenericValueController(int minimum, int maximum, int step, const char* format, int flags);
    ~UIGenericValueController() override;
    UIGenericValueController(const UIGenericValueController&) = delete;
    UIGenericValueController& operator=(const UIGenericValueController&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;

    // Clamped into the range; always calls on_change.
    void SetValue(int value);
    int GetValue() const { return m_value; }
    // The frame cut to the text's width.
    PRect ValueRect();
    const char* Text() const;
    // Applies a typed text as the end of typed entry does (the caller holds
    // the window's lock when the control is in a window).
    void ApplyTypedText(const PString& text);
    bool IsHovered() const { return m_hover; }

    std::function<void(UIGenericValueController*)> on_change;

private:
    PString TextFor(int value) const;
    int Clamp(long long value) const;
    void StartTypedEntry();
    void Drag(PPoint point, int modifiers);

    int m_value = 0;
    int m_minimum = 0;
    int m_maximum = 0;
    int m_step = 1;
    int m_flags = 0;
    PString m_format;
    std::unique_ptr<PText2> m_text;
    bool m_hover = false;
};

#pragma once
// UIDropTarget: a small box onto which the user drops dragged messages. It
// accepts up to four message codes (the element's accepted drop codes) and,
// while a drag passes over it, shows by the colour of its hatching whether
// the dragged message would be accepted. Two forms: a centred text label, or
// an icon that works as a toggle (the arrow form), whose changes are
// reported through two callbacks. A drop goes to the element's own drop
// callback (UIElement::OnDrop); a press shows the help text.
//
// Threads: the window's looper thread, like every element.
#include "UIElement.h"

#include <cstdint>
#include <functional>

class PText2;

class UIDropTarget : public UIElement
{
public:
    // Drag states.
    enum : int32_t
    {
        kDragNone = 0,
        kDragAccepted = 1,
        kDragRefused = 2,
    };

    // The label form. Codes of 0 are skipped; the others fill the accepted
    // drop codes in argument order.
    explicit UIDropTarget(const char* label, unsigned code1 = 0, unsigned code2 = 0,
                          unsigned code3 = 0, unsigned code4 = 0);
    // The arrow form: a 'dba<' icon that toggles on a press.
    explicit UIDropTarget(unsigned code1, unsigned code2 = 0, unsigned code3 = 0,
                          unsigned code4 = 0);
    // An arrow that is on tells the arrow-off callback (this, false).
    ~UIDropTarget() override;
    UIDropTarget(const UIDropTarget&) = delete;
    UIDropTarget& operator=(const UIDropTarget&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* message) override;
    void MessageDropped(PPoint point, PMessage* message) override;
    void CalculatePreferredSize() override;

    // Only for the label form; asks for a new layout.
    void SetLabel(const char* text);
    // Null in the arrow form.
    const PText2* Label() const { return m_label; }
    // Calls the arrow callbacks when the state changes between off and on.
    void SetArrowState(int state);
    int ArrowState() const { return m_arrowState; }
    bool HasArrow() const { return m_hasArrow; }
    int DragState() const { return m_dragState; }
    // Whether a message of that code would be accepted (empty slots never
    // match).
    bool AcceptsCode(uint32_t code) const;

    void SetColors(uint32_t background, uint32_t edge, uint32_t label);
    void SetHatchColors(uint32_t idle, uint32_t accepting, uint32_t refusing);
    uint32_t HatchColor(int dragState) const;
    int LabelWidth() const { return m_labelWidth; }
    int LabelHeight() const { return m_labelHeight; }

    // Called when the arrow state becomes on.
    std::function<void(UIDropTarget*)> arrowOnCallback;
    // Called when the arrow state becomes off (true), or when the drop
    // target is destroyed while on (false).
    std::function<void(UIDropTarget*, bool)> arrowOffCallback;

private:
    void InitCommon(unsigned code1, unsigned code2, unsigned code3, unsigned code4);
    // False when a callback removed the box from its window.
    bool ChangeArrowState(int state);

    uint32_t m_backgroundColor = 0xB00000;
    uint32_t m_edgeColor = 0xB40000;
    uint32_t m_labelColor = 0xB20000;
    int32_t m_arrowState = 0;
    uint32_t m_idleHatch = 0xFF999999;
    uint32_t m_acceptingHatch = 0xFF44FF44;
    uint32_t m_refusingHatch = 0xFFFF4444;
    int32_t m_dragState = kDragNone;
    PText2* m_label = nullptr;
    int32_t m_labelWidth = 0;
    int32_t m_labelHeight = 0;
    bool m_hasArrow = false;
    // From the icon cache; not owned.
    PBufferWindow* m_arrowOn = nullptr;
    PBufferWindow* m_arrowOff = nullptr;
};

#pragma once
// UIBackground: an element that fills its frame. Paint kind 0 is a plain
// colour.
#include "UIElement.h"

#include <cstdint>

class UIBackground : public UIElement
{
public:
    explicit UIBackground(uint32_t colour);
    void Render(PBufferWindow* bitmap) override;
    uint32_t Colour() const { return m_colour; }
    int PaintKind() const { return m_kind; }

private:
    uint32_t m_colour;
    int m_kind = 0;
};

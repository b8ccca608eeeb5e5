#pragma once
// UIProgressBar: a rounded track with a filled fraction, shown by the
// window's feedback bubbles while a long task runs. Set and drawn on the
// thread that handles the window (under its view-hierarchy lock).
#include "UIElement.h"

#include <cstdint>

class UIProgressBar : public UIElement
{
public:
    // The colour of the filled part: ARGB or a colour token.
    explicit UIProgressBar(uint32_t colour);

    void Render(PBufferWindow* bitmap) override;
    // Height Unit(0.7), preferred width Unit(10), radius half the height.
    void CalculatePreferredSize() override;

    // Stored unchanged (values outside 0..1 fill all or nothing); repaints.
    void SetProgress(float value);
    float Progress() const { return m_progress; }
    uint32_t Color() const { return m_colour; }
    int32_t CornerRadius() const { return m_radius; }

private:
    float m_progress = 0.0f;
    int32_t m_radius = 3;
    uint32_t m_colour;
};

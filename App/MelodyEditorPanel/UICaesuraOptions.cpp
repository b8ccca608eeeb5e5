#include "UICaesuraOptions.h"

#include "SectionWidgetCommon.h"

UICaesuraOptions::UICaesuraOptions(Section* s, PFont* font)
    : UIElement(UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1,
                64000, 1, 64000, 0, 0),
      section(s), m_font(font)
{
    SectionWidget::Setup(this);
}

UICaesuraOptions::~UICaesuraOptions() = default;

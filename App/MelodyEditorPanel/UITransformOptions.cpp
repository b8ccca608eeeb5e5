#include "UITransformOptions.h"

#include "SectionWidgetCommon.h"

UITransformOptions::UITransformOptions(Section* s, PFont* font, bool firstSection)
    : UIElement(UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1,
                64000, 1, 64000, 0, 0),
      section(s), m_font(font), m_firstSection(firstSection)
{
    SectionWidget::Setup(this);
}

UITransformOptions::~UITransformOptions() = default;

void UITransformOptions::ApplyToAll(MelodyEditorSettings* model, int kind, float value)
{
    (void)model, (void)kind, (void)value;
}

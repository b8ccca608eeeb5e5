#include "UIMelodyEditorHeader.h"

#include "MelodyEditorContext.h"

UIMelodyEditorHeader::UIMelodyEditorHeader(PhraseDef* phraseDefinition, float labelWidth,
                                           MelodyEditorContext* context)
    : UIElement(HORIZONTAL, nullptr, -10.0f, -1.0f), m_phraseDefinition(phraseDefinition),
      m_context(context), m_labelWidth(labelWidth)
{
    SetGroupKind(HORIZONTAL);
    SetFlags(static_cast<UIFlags>(Flags() | UI_WILL_DRAW | UI_SHOW_HELP_TEXT));
    SetMinimumViewDistance(0.0f);
    Regenerate();
}

UIMelodyEditorHeader::~UIMelodyEditorHeader() = default;

void UIMelodyEditorHeader::Regenerate() {}

void UIMelodyEditorHeader::LayoutTopHeaders() {}

PRect UIMelodyEditorHeader::GetHeaderRectangle(const Section* section) const
{
    (void)section;
    const PRect frame = Frame();
    return PRect(frame.left, frame.top, frame.left + 40.0f, frame.top + 40.0f);
}

void UIMelodyEditorHeader::Render(PBufferWindow* bitmap)
{
    (void)bitmap;
    LayoutTopHeaders();
}

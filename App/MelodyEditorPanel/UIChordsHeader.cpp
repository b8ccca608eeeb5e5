#include "UIChordsHeader.h"

#include "ChordProgression.h"
#include "MelodyEditorContext.h"

UIChordsHeader::UIChordsHeader(ChordProgression* progression, float labelWidth,
                               MelodyEditorContext* context)
    : UIElement(UI_NOT_GROUP, nullptr, -10.0f, -1.0f), m_progression(progression),
      m_context(context), m_labelWidth(labelWidth)
{
    Regenerate();
}

UIChordsHeader::~UIChordsHeader() = default;

void UIChordsHeader::Regenerate() {}

void UIChordsHeader::LayoutTopHeaders() {}

void UIChordsHeader::Render(PBufferWindow* bitmap)
{
    (void)bitmap;
    LayoutTopHeaders();
}

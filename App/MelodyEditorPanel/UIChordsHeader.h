#pragma once
// The chord track: "CHORDS:" over the keyboard column and one box per chord
// of the progression, each as wide as the chord lasts on the phrase
// editor's beat grid.
#include <functional>

#include "UIElement.h"

class ChordProgression;
class MelodyEditorContext;

class UIChordsHeader : public UIElement
{
public:
    UIChordsHeader(ChordProgression* progression, float labelWidth, MelodyEditorContext* context);
    ~UIChordsHeader() override;

    // Rebuilds the label and the boxes from the progression.
    void Regenerate();
    // Places the boxes (each drawing).
    void LayoutTopHeaders();

    void Render(PBufferWindow* bitmap) override;

    std::function<void(int)> OnChordChanged;
    std::function<void()> OnProgressionChanged;

private:
    ChordProgression* m_progression = nullptr;
    MelodyEditorContext* m_context = nullptr;
    float m_labelWidth = 0.0f;
};

#pragma once
// The chord track: "CHORDS:" over the keyboard column and one box per chord
// of the progression, each as wide as the chord lasts on the phrase
// editor's beat grid. Lives in the element over the timeline view's ruler;
// window thread only.
#include "TArray.h"
#include "UIElement.h"

class ChordProgression;
class MelodyEditorContext;
class UIChordBox;

class UIChordsHeader : public UIElement
{
public:
    UIChordsHeader(ChordProgression* progression, float labelWidth, MelodyEditorContext* context);
    ~UIChordsHeader() override;

    // Rebuilds the label and the boxes from the progression (nothing but an
    // empty track while the chord track is off). Deletes every box, so a
    // box that calls it touches nothing of itself afterwards.
    void Regenerate();
    // Places the boxes (each drawing).
    void LayoutTopHeaders();

    void Render(PBufferWindow* bitmap) override;
    // Shows the help of the element under the mouse, so that the chord
    // controls keep their own.
    void HelpWillShow(PPoint point) override;

    int CountBoxes() const { return m_boxes.CountItems(); }
    // Null outside 0 .. CountBoxes() - 1.
    UIChordBox* BoxAt(int index) const;
    float HeaderHeight() const { return m_headerHeight; }
    // The phrase editor's width of one beat (0 without the timeline view's
    // editor) and "me_snap" (0 without a context).
    float BeatWidth() const;
    int Snap() const;

private:
    ChordProgression* m_progression = nullptr;
    MelodyEditorContext* m_context = nullptr;
    float m_labelWidth = 0.0f;
    float m_headerHeight = 0.0f;
    TArray<UIChordBox*> m_boxes;
};

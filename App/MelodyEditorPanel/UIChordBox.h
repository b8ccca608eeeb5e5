#pragma once
// One box of the chord track: its chord's chord control, the border drags
// that move time between neighbouring chords, and the Alt-click that splits
// a chord or joins it with a neighbour. Made and deleted by UIChordsHeader's
// Regenerate; window thread only.
#include <functional>

#include "UIElement.h"

class ChordProgression;
class Scale;
class UIChordController2;
class UIChordsHeader;

class UIChordBox : public UIElement
{
public:
    // Width of the press zones along the left and right edges, points.
    static constexpr float kStripWidth = 8.0f;
    static constexpr const char* kHelp =
        "[b]Chords[/b]\n\nMove the edges, or use Alt-click to split/join the chord boxes.";

    UIChordBox(ChordProgression* progression, int index, Scale* scale, int shortNames);
    ~UIChordBox() override;
    UIChordBox(const UIChordBox&) = delete;
    UIChordBox& operator=(const UIChordBox&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void HelpWillShow(PPoint point) override;

    // Drags the border between chord i and chord i + 1 (boxes left and
    // right) until the button goes up, then OnProgressionChanged.
    void ResizeHorizontally(int i, UIChordBox* left, UIChordBox* right);
    // The chord control fills the box but for the two press strips.
    void AdjustChildFrame();

    // The track that made the box: its neighbours, beat width and snap.
    void SetTrack(UIChordsHeader* track) { m_track = track; }
    int Index() const { return m_index; }
    UIChordController2* ChordControl() const { return m_control; }

    std::function<void(int)> OnChordChanged;
    // Rebuilds the track, deleting this box: called last, nothing of the
    // box is used afterwards.
    std::function<void()> OnProgressionChanged;

private:
    bool IsLast() const;
    // Sum of the lengths before the chord (chords follow one another from 0).
    int ChordStart() const;
    void JoinWithNext();
    void JoinWithPrevious();
    void SetCursorShape(int shape);

    ChordProgression* m_progression = nullptr;
    Scale* m_scale = nullptr;
    int m_index = 0;
    UIChordController2* m_control = nullptr;
    UIChordsHeader* m_track = nullptr;
};

#pragma once
// UIScaleController2: a one-line scale label edited in place: the root note
// name and, unless the control shows the root only, the scale name one blank
// after it. Clicks open a bubble selector of the root or of the scale; the
// wheel steps the root or swaps Major and Minor; the help bubble shows the
// scale on a one-octave keyboard. The owner learns of edits through
// on_scale_changed only.
//
// The selector bubble calls back into the control, so the control closes
// its bubble when it leaves its window (a rebuilt chord track).
//
// Threads: the window's thread only.
#include "Scale.h"
#include "UIElement.h"

#include <cstdint>
#include <functional>
#include <memory>

class PText2;

class UIScaleController2 : public UIElement
{
public:
    UIScaleController2(bool rootOnly, bool readOnly);
    ~UIScaleController2() override;
    UIScaleController2(const UIScaleController2&) = delete;
    UIScaleController2& operator=(const UIScaleController2&) = delete;

    void DetachedFromWindow() override;
    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void CalculatePreferredSize() override;
    void HelpWillShow(PPoint point) override;

    // A null scale or one equal to the current changes nothing; otherwise
    // copies it and, with notify, calls on_scale_changed.
    void SetScale(Scale* newScale, bool notify);
    Scale* GetScale() { return &scale; }
    PRect NoteRect();
    PRect ScaleRect();
    // The selectors' contents (the caller owns them).
    UIElement* PrepareNoteSelector();
    UIElement* PrepareScaleSelector();

    const char* NoteText() const;
    const char* ScaleText() const;
    bool IsNoteHovered() const { return m_hoverNote; }
    bool IsScaleHovered() const { return m_hoverScale; }
    // The open selector bubble, 0 for none.
    int32_t SelectorLayer() const { return m_bubble; }

    // The name of a root in the table chord_notation chooses.
    static const char* RootName(int root);

    Scale scale;
    // Not owned; when set, both selectors end with the "Chords follow scale
    // changes" check box bound to it.
    int* chords_follow_scale = nullptr;
    std::function<void(UIScaleController2*)> on_scale_changed;

private:
    void OpenSelector(PRect area, UIElement* selector);
    // Hands the scale to SetScale with notification and closes the bubble;
    // the callback may take the control away.
    void ChooseAndClose(Scale* chosen);
    // The named scale of the database at the current root, then as above;
    // an unknown name or no database only closes the bubble.
    void ChooseNamedAndClose(const char* name);
    void AddFollowCheckBox(UIElement* group);

    std::unique_ptr<PText2> m_noteText;
    std::unique_ptr<PText2> m_scaleText;
    bool m_hoverNote = false;
    bool m_hoverScale = false;
    bool m_rootOnly = false;
    bool m_readOnly = false;
    float m_spaceWidth = 0.0f;
    int32_t m_bubble = 0;
};

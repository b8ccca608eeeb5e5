#pragma once
// The motive or rhythm letter row of a section's column: letters A to H as
// many as the melody uses, the section's letter filled, the whole frame in
// the colour of that letter. A click picks a letter, a click on the
// current one asks for it to be regenerated.
#include <cstdint>
#include <functional>

#include "MelodyEditorSettings.h"
#include "PString.h"
#include "UIElement.h"

class PFont;

class UIABCDSwitch : public UIElement
{
public:
    using Section = MelodyEditorSettings::MelodySegment;

    UIABCDSwitch(Section* section, int count, bool rhythmRow, PFont* font);
    ~UIABCDSwitch() override;
    UIABCDSwitch(const UIABCDSwitch&) = delete;
    UIABCDSwitch& operator=(const UIABCDSwitch&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void HelpWillShow(PPoint point) override;

    // The square of letter n (1..count); (0, 0, -1, -1) for any other n.
    PRect PosLetter(int n) const;
    // The letter colour of index i (0 a rest, 1..8 the letters' tokens)
    // resolved through the colour manager.
    uint32_t LetterColour(int i) const;
    bool Hovered(int n) const { return n >= 1 && n <= 8 && m_hover[n - 1]; }
    bool IsRhythmRow() const { return m_rhythmRow; }

    Section* section = nullptr;
    // Letters shown, 1 to 8 (the headers write it at every layout).
    int32_t count = 0;

    std::function<void(Section*)> OnChanged;
    std::function<void(Section*)> OnReselectMotive;
    std::function<void(Section*)> OnReselectRhythm;
    std::function<void(Section*, PPoint)> OnContextMenu;

private:
    int CurrentLetter() const;
    float LetterHeight() const;

    bool m_rhythmRow = false;
    PFont* m_font = nullptr;
    float m_letterStep = 0.0f;
    bool m_hover[8] = {};
    PString m_rememberedHelp;
};

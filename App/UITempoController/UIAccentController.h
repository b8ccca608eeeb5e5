#pragma once
// UIAccentController: edits the accent of a note, an explicit velocity
// 0..127 or one of the symbolic accents strong (-1), medium (-2) and weak
// (-3), as a row of three icon buttons, a "Velocity:" button and a velocity
// slider. The callback runs after every change the user makes; the owner
// reads `accent` in it.
//
// Threads: the window's thread, like its children.
#include "UIElement.h"

#include <functional>

class UIButton;
class UISliderControl;

class UIAccentController : public UIElement
{
public:
    UIAccentController(signed char accent, std::function<void(UIAccentController*)> callback);
    ~UIAccentController() override;
    UIAccentController(const UIAccentController&) = delete;
    UIAccentController& operator=(const UIAccentController&) = delete;

    // Sets the buttons and the slider; does not call the callback.
    void SetAccent(signed char accent);

    // What the slider shows for an accent: the velocity itself, 127, 100 or
    // 80 for strong, medium and weak, 0 for anything else.
    static int DisplayedVelocity(signed char accent);

    UIButton* WeakButton() const { return m_weak; }
    UIButton* MediumButton() const { return m_medium; }
    UIButton* StrongButton() const { return m_strong; }
    UIButton* VelocityButton() const { return m_velocity; }
    UISliderControl* Slider() const { return m_slider; }

    signed char accent = 0;

private:
    void SetButtonStates();
    void UpdateChildren();
    // A symbolic accent chosen with its button.
    void ChooseSymbolic(signed char code);
    // The slider's whole value as an explicit velocity.
    signed char SliderVelocity() const;
    void TakeSliderValue();
    void SliderMoved();
    void Report();

    std::function<void(UIAccentController*)> m_callback;
    signed char m_strongCode = -1;
    signed char m_mediumCode = -2;
    signed char m_weakCode = -3;
    UIButton* m_weak = nullptr;
    UIButton* m_medium = nullptr;
    UIButton* m_strong = nullptr;
    UIButton* m_velocity = nullptr;
    UISliderControl* m_slider = nullptr;
};

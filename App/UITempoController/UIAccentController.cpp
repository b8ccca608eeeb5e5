/*
 * Keeps one signed byte, the accent, in step with four radio buttons and a slider. A symbolic
 * button stores its code and moves the slider to the velocity shown for it; the velocity button
 * and a slider move go the other way and store the slider's value. Both routes end by handing the
 * control to the owner's callback. Setting the accent from outside updates the children without
 * that call.
 */
#include "UIAccentController.h"

#include "PFontEngine.h"
#include "UIButton.h"
#include "UISliderControl.h"

#include <algorithm>
#include <cmath>

namespace
{

// Icon codes of the three symbolic accents.
constexpr unsigned kIconWeak = 0x7765616B;   // 'weak'
constexpr unsigned kIconMedium = 0x6D656469; // 'medi'
constexpr unsigned kIconStrong = 0x7374726F; // 'stro'
constexpr unsigned kHoverToken = 0xA30000;
constexpr float kIconScale = 0.8f;
// The slider's mode that moves the knob and reports nothing.
constexpr int kSliderQuietMode = 3;

constexpr const char* kWeakHelp = "Weak accent:\na special velocity value that can be automated by "
                                  "the track [b]Expression[/b] variation.";
constexpr const char* kMediumHelp = "Medium accent:\na special velocity value that can be "
                                    "automated by the track [b]Expression[/b] variation.";
constexpr const char* kStrongHelp = "Strong accent:\na special velocity value that can be "
                                    "automated by the track [b]Expression[/b] variation.";
constexpr const char* kSliderHelp =
    "Set note on velocity.\nThe displayed velocity for strong, medium and weak accents\nshould be "
    "ignored, because it is the 'Expression' variation\nthat decides the velocity for "
    "strong/medium/weak accents.";

UIButton* MakeAccentButton(const char* name, unsigned icon)
{
    auto* button = new UIButton("", std::function<void(UIButton*)>());
    button->MakeToolButton(icon, icon, true, nullptr, 0, kIconScale, 0, 0);
    PFontEngine* engine = PFontEngine::Default();
    // Half the button height, rounded down: 25 gives 12. Without a font engine it is 0.
    const float height = engine != nullptr ? engine->GetStandardButtonHeight() : 0.0f;
    button->MakeHoverBackground(kHoverToken, static_cast<int>(std::floor(height * 0.5f)), false);
    button->SetName(name);
    return button;
}

} // namespace

UIAccentController::UIAccentController(signed char initial,
                                       std::function<void(UIAccentController*)> callback)
    : UIElement(HORIZONTAL, nullptr, 0, 0), m_callback(std::move(callback))
{
    SetGroupKind(HORIZONTAL);
    accent = initial;

    m_weak = MakeAccentButton("Weak", kIconWeak);
    m_medium = MakeAccentButton("Medium", kIconMedium);
    m_strong = MakeAccentButton("Strong", kIconStrong);
    m_weak->SetHelpText(kWeakHelp);
    m_medium->SetHelpText(kMediumHelp);
    m_strong->SetHelpText(kStrongHelp);
    // Push buttons report at the release, after they were drawn unpressed:
    // the handlers then mark the chosen one.
    m_weak->SetPressCallback([this](UIButton*) { ChooseSymbolic(m_weakCode); });
    m_medium->SetPressCallback([this](UIButton*) { ChooseSymbolic(m_mediumCode); });
    m_strong->SetPressCallback([this](UIButton*) { ChooseSymbolic(m_strongCode); });

    m_velocity = new UIButton("Velocity:", [this](UIButton*) { TakeSliderValue(); });
    m_velocity->SetBehaviour(1);
    m_velocity->SetName("Velocity:");

    for (UIButton* button : {m_weak, m_medium, m_strong, m_velocity})
    {
        button->SetFlags(button->Flags() | UI_RADIO_BUTTON);
        AddElement(button);
    }

    m_slider = new UISliderControl(128, "Velocity", "%.0f", 0, 127, "0", "127", nullptr, 0);
    m_slider->SetSizeLimits(128, 256, 8, 200, 0, 0);
    m_slider->SetHelpText(kSliderHelp);
    m_slider->callback = [this](UISliderControl*, ui_action) { SliderMoved(); };
    AddElement(m_slider);

    // Needs all five children. The quiet slider mode keeps the owner's callback from running
    // inside the constructor.
    UpdateChildren();
}

UIAccentController::~UIAccentController() = default;

// The mapping goes one way only: 127, 100 and 80 are also ordinary velocities, so an accent cannot
// be recovered from what the slider shows.
int UIAccentController::DisplayedVelocity(signed char value)
{
    if (value >= 0)
        return value;
    switch (value)
    {
    case -1:
        return 127;
    case -2:
        return 100;
    case -3:
        return 80;
    default:
        return 0;
    }
}

void UIAccentController::SetAccent(signed char value)
{
    accent = value;
    UpdateChildren();
}

// Exactly one button is lit for accents from -3 upwards; -4 or lower lights none.
void UIAccentController::SetButtonStates()
{
    m_weak->SetState(accent == m_weakCode ? 1 : 0);
    m_medium->SetState(accent == m_mediumCode ? 1 : 0);
    m_strong->SetState(accent == m_strongCode ? 1 : 0);
    m_velocity->SetState(accent >= 0 ? 1 : 0);
}

void UIAccentController::UpdateChildren()
{
    SetButtonStates();
    // A reporting mode would lead to SliderMoved, which would turn a strong accent (-1, shown as
    // 127) into the explicit velocity 127.
    m_slider->SetValue(static_cast<float>(DisplayedVelocity(accent)), kSliderQuietMode);
}

void UIAccentController::ChooseSymbolic(signed char code)
{
    accent = code;
    UpdateChildren();
    Report();
}

signed char UIAccentController::SliderVelocity() const
{
    const float v = m_slider->Value();
    // NaN is caught first, because the clamp would let it through and converting it to int is
    // undefined. After the clamp, the value fits a signed char.
    if (std::isnan(v))
        return 0;
    // Value() is whole for the "%.0f" format; truncated like the velocity it
    // becomes.
    return static_cast<signed char>(static_cast<int>(std::clamp(v, 0.0f, 127.0f)));
}

// The slider already stands at the shown velocity, so pressing the button after a medium accent
// turns -2 into an explicit 100. The slider needs no update, as the value comes from it.
void UIAccentController::TakeSliderValue()
{
    accent = SliderVelocity();
    SetButtonStates();
    Report();
}

void UIAccentController::SliderMoved()
{
    // The slider is being dragged: only the buttons follow, the knob stays
    // where the user has it.
    accent = SliderVelocity();
    SetButtonStates();
    Report();
}

void UIAccentController::Report()
{
    // Last in every handler: the callback may delete the control.
    if (m_callback)
    {
        // Runs from a copy, because deleting the control would destroy m_callback while it is
        // still executing.
        auto callback = m_callback;
        callback(this);
    }
}

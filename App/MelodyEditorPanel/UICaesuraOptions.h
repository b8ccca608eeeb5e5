#pragma once
// The rest/hold row of a section's column: the caesura as a double arrow.
// A drag draws a new caesura or moves an end or the whole arrow, a click
// beside the arrow sets an end, a click on it cycles none, rest and held
// note, any other button removes it.
#include <functional>

#include "MelodyEditorSettings.h"
#include "UIElement.h"

class MelodyEditorContext;
class PFont;
class UIWindowBase;

class UICaesuraOptions : public UIElement
{
public:
    using Section = MelodyEditorSettings::MelodySegment;

    UICaesuraOptions(Section* section, PFont* font);
    ~UICaesuraOptions() override;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int button, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void HelpWillShow(PPoint point) override;

    Section* section = nullptr;
    // After every change of the caesura; may rebuild the headers, so the
    // strip touches nothing of itself once it has called it.
    std::function<void(Section*)> OnChanged;

    static constexpr const char* kHelpText =
        "[b]Caesura options[/b]\n\nPlace rest (blue) or held note (green)\nusually at the end "
        "of a melody section.\nRight-click to remove the arrow.\nClick inside the arrow to flip "
        "rest or held note.";

private:
    // Where the caesura lies on screen: its ends' window x (each end held
    // to 0..length), and the section's start tick.
    struct Place
    {
        MelodyEditorContext* context = nullptr;
        int start = 0;
        bool exists = false;
        float x1 = 0.0f;
        float x2 = 0.0f;
    };
    // False without a context or when the section is not the melody's.
    bool Locate(Place& place) const;
    // The tick of window x within the section, snapped from its start.
    int TickAt(const Place& place, float x) const;
    int ClampedTickAt(const Place& place, float x) const;
    void Drag(const Place& place, float px, UIWindowBase* window);
    void Click(const Place& place, float px);
    void Changed();

    PFont* m_font = nullptr;
};

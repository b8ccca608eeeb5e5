#pragma once
// The variation row of a section's column: the variation list's menu icon,
// shift, transposition, the two mirrors and the contour factor.
#include <functional>
#include <memory>

#include "MelodyEditorSettings.h"
#include "PRect.h"
#include "PString.h"
#include "UIElement.h"

class MelodyEditorContext;
class PFont;
class PText2;

class UITransformOptions : public UIElement
{
public:
    using Section = MelodyEditorSettings::MelodySegment;

    // Kinds of OnApplyToAll.
    enum ApplyKind : int
    {
        kApplyShift = 0,
        kApplyTranspose = 1,
        kApplyMirrorH = 2,
        kApplyMirrorV = 3,
        kApplyContour = 4,
        kApplyVariationsOff = 5,
    };

    UITransformOptions(Section* section, PFont* font, bool firstSection);
    ~UITransformOptions() override;
    UITransformOptions(const UITransformOptions&) = delete;
    UITransformOptions& operator=(const UITransformOptions&) = delete;

    // Writes value into every section of the model by kind (0 shift, 1
    // transposition, 2 and 3 the mirrors, 4 contour, 5 every variation off);
    // other kinds do nothing.
    static void ApplyToAll(MelodyEditorSettings* model, int kind, float value);

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void HelpWillShow(PPoint point) override;

    // Zones in window points.
    PRect PosMenu() const;
    PRect PosMoveLR() const;
    PRect PosMoveTB() const;
    PRect PosMirrorLR() const;
    PRect PosMirrorTB() const;
    PRect PosContour() const;

    // The section's variation list: a new tree owned by the layer showing
    // it. Its controls write the section's records and call OnChanged; each
    // first checks that this widget and its section still exist and closes
    // the list (the top modal layer) when they do not.
    UIElement* PrepareVariationsList();

    bool FirstSection() const { return m_firstSection; }
    float ValueWidth() const { return m_valueWidth; }
    // Menu, shift, transposition, the two mirrors, contour.
    bool Hovered(int zone) const { return zone >= 0 && zone < kZones && m_hover[zone]; }

    Section* section = nullptr;
    std::function<void(Section*)> OnChanged;
    std::function<void(int, float)> OnApplyToAll;

    // What outlives the widget in its open list: cleared when it goes.
    struct Link
    {
        UITransformOptions* widget = nullptr;
    };

private:
    static constexpr int kZones = 6;
    enum Zone : int
    {
        kMenu = 0,
        kShift,
        kTranspose,
        kMirrorH,
        kMirrorV,
        kContour,
    };

    float FontHeight() const;
    PRect ZoneRect(int zone) const;
    // The zone under the point, or -1.
    int ZoneAt(const PPoint& point) const;
    MelodyEditorContext* EditorContext() const;
    void Changed();
    void Drag(int zone, const PPoint& start, bool control);
    void OpenVariationsList();

    PFont* m_font = nullptr;
    bool m_firstSection = false;
    float m_valueWidth = 0.0f;
    float m_margin = 4.0f;
    bool m_hover[kZones] = {};
    PText2* m_text = nullptr;
    PString m_help;
    std::shared_ptr<Link> m_link;
};

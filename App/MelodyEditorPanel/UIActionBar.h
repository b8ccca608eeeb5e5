#pragma once
// The top row of a section's column: Delete, Rest, Add (a new motive under
// a new letter) and Clone (a new letter holding a copy of the motive).
#include <atomic>
#include <cstdint>
#include <functional>

#include "MelodyEditorSettings.h"
#include "PString.h"
#include "UIElement.h"

class PFont;
class PText2;

class UIActionBar : public UIElement
{
public:
    using Section = MelodyEditorSettings::MelodySegment;

    // The int and the flag are not used (the headers write the letter count
    // at every layout and set the single-section flag afterwards).
    UIActionBar(Section* section, int motives, bool flag, PFont* font);
    ~UIActionBar() override;
    UIActionBar(const UIActionBar&) = delete;
    UIActionBar& operator=(const UIActionBar&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void HelpWillShow(PPoint point) override;

    // Icon squares; (0, 0, -1, -1) for an icon that is not shown.
    PRect PosDelete() const;
    PRect PosRest() const;
    PRect PosAdd() const;
    PRect PosClone() const;
    // Hover of Rest, Delete, Add, Clone (in that order).
    bool Hovered(int index) const { return index >= 0 && index < 4 && m_hover[index]; }

    // The message a refused Add or Clone shows when its counter holds k.
    static const char* RefusalText(int32_t k);
    // Refused Add and Clone presses over every bar of the process; both
    // start at 0 and are never reset. Window threads of several plug-in
    // instances write them.
    static std::atomic<int32_t> addTries;
    static std::atomic<int32_t> cloneTries;

    Section* section = nullptr;
    // Motive letters of the melody (the headers write it at every layout).
    int32_t motives = 1;
    // At most one section: no Delete.
    bool singleSection = false;

    std::function<void(Section*)> OnChanged;
    std::function<void(Section*)> OnDelete;
    std::function<void(Section*)> OnAdd;
    std::function<void(Section*)> OnClone;
    std::function<void(Section*, PPoint)> OnContextMenu;

private:
    PRect Slot(int slot) const;
    void Refuse(std::atomic<int32_t>& tries);

    PFont* m_font = nullptr;
    float m_iconStep = 0.0f;
    bool m_hover[4] = {};
    PText2* m_text = nullptr;
    PString m_rememberedHelp;
};

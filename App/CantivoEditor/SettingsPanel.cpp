// The "Settings" tab: its tab group and the "Miscellaneous" page. Every
// control is bound to a variable of the editor, of the Melody Editor's context
// or of the process; check boxes and menu items post "ptr" messages that the
// window's dispatch applies, so each of those variables is registered here.
#include "CantivoEditor.h"

#include "MelodyEditorContext.h"
#include "Object.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "PText2.h"
#include "PreferenceCollectionItem.h"
#include "UIBackground.h"
#include "UICheckBox.h"
#include "UILabelGroup.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UIStringItem.h"
#include "UITabGroup.h"
#include "UIUniversalController.h"
#include "UIValueSelector.h"

#include <algorithm>

namespace
{

constexpr uint32_t kWindowBackgroundToken = 0xF00000;
constexpr uint32_t kLabelToken = 0xFF0000;
constexpr int kNoteHeightMinimum = 16;
constexpr int kNoteHeightMaximum = 64;

// A fixed-size gap of a box layout.
UIElement* Spacer(float width, float height, float weight)
{
    return new UIElement(PRect(0, 0, width, height), nullptr, 0, width, width, height, height,
                         weight, 0);
}

// The width of the page's label column: the longest label the page was
// designed for, plus 10.
float LabelColumnWidth()
{
    PText2 text("Move Playback Position For Click On The Workspace:", nullptr, 0xFF000000);
    return static_cast<float>(text.Width()) + 10.0f;
}

// Heading rows: bold, not selectable; the rows after them are their children.
UIListItem* AddHeading(UIList* list, const char* text, PFont* font)
{
    UIStringItem* row = list->AddItem(text, -1, nullptr, font);
    if (row != nullptr)
        row->MakeSelectable(false);
    return row;
}

UICheckBox* BoundCheckBox(float divider, const char* label, unsigned code, int32_t* variable,
                          const char* help)
{
    RegisterSettingsVariable(variable, sizeof(int32_t));
    PMessage message(code);
    message.AddPointer("ptr", variable);
    auto* box = new UICheckBox(divider, label, &message);
    box->SetState(*variable != 0 ? 1 : 0);
    box->SetHelpText(help);
    return box;
}

// Nearest multiple of 2 (halves up) within the selector's range.
int CorrectedNoteHeight(int height)
{
    const int clamped = std::clamp(height, kNoteHeightMinimum, kNoteHeightMaximum);
    return (clamped + 1) / 2 * 2;
}

} // namespace

UITabGroup* CantivoEditor::GenerateSettingsPanel()
{
    auto* tabs = new UITabGroup(0);
    tabs->SetFlags(tabs->Flags() | UI_MAXIMUM_HEIGHT_IS_MINIMUM_OF_MAXHS);
    m_settingsTabs = tabs;
    tabs->SetUserData(this);
    tabs->AddTab("Miscellaneous", GenerateUISettingsPanel());
    tabs->AddTab("User Interface", GenerateColorSettingsPanel());
    tabs->AddTab("Keyboard Shortcuts", GenerateKeyboardShortcutsPanel());
    return tabs;
}

UIElement* CantivoEditor::GenerateUISettingsPanel()
{
    const float divider = LabelColumnWidth();

    auto* root = new UIBackground(kWindowBackgroundToken);
    root->SetFlags(root->Flags() | UI_REQUIRES_MOUSE_DOWN_EVENTS);
    root->SetGroupKind(HORIZONTAL);
    // Weight 0: the column shares the width by its preferred size and so
    // takes all the spacers leave; a positive weight would get only what
    // that share leaves, nothing, and the list would stay at its minimum.
    auto* column = new UIElement(VERTICAL, nullptr, 0.0f, 0.0f);
    root->AddElement(Spacer(8, 1, 0));
    root->AddElement(column);
    root->AddElement(Spacer(8, 1, 0));

    auto* list = new UIList(3);
    list->SetSizeLimits(400, 64000, 440, 64000, 0);
    auto* scroller = new UIScrollGroup(2, "prefscroller", 0, 2, list, nullptr);
    if (UIScrollbar* bar = scroller->Scrollbar(1))
    {
        bar->SetStep(23, 0, 0);
        bar->SetBehaviour(0);
    }
    column->AddElement(Spacer(1, 16, -2));
    column->AddElement(scroller);
    column->AddElement(Spacer(1, 16, -2));

    PFont* heading = PFontEngine::Default()->GetSystemBoldFont();

    // ---- Editing ----
    UIListItem* editing = AddHeading(list, "Editing", heading);
    noteHeight = CorrectedNoteHeight(noteHeight);
    UIValueSelector<int>* height =
        CreateValueSelector<int>(&noteHeight, kNoteHeightMinimum, kNoteHeightMaximum, 2, 2, "%d",
                                 "Pixels",
                                 "The maximum height of a note in pixels when zoomed vertically.");
    list->AddItem(new UILabelGroup("Maximum note height in editor", divider, height, 0, nullptr,
                                   kLabelToken),
                  -1, editing);

    auto* shape = new UIUniversalController(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    shape->SetLabel("Note shape:");
    shape->SetDivider(divider);
    shape->AddState("Rectangle", 0);
    shape->AddState("Rectangle with narrowing end", 1);
    shape->AddState("Rectangle with notched end", 2);
    shape->AddState("Rectangle with notched end at the top", 3);
    shape->SetExternalData(&global_phraseditor_note_rendering_type);
    shape->SetHelpText("Notes are graphically displayed as either a rectangle, with or without a "
                       "narrowing end.");
    list->AddItem(shape, -1, editing);

    auto* overlapped = new UIUniversalController(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    overlapped->SetLabel("Overlapped notes:");
    overlapped->SetDivider(divider);
    overlapped->AddState("Off", 0);
    overlapped->AddState("Parallel notes", 1);
    overlapped->AddState("Stacked notes", 2);
    overlapped->SetExternalData(&overlap);
    overlapped->SetHelpText("Specify how overlapped notes are displayed.\nOverlapping analysis "
                            "takes some time,\nso it can be disabled if needed.");
    list->AddItem(overlapped, -1, editing);

    if (m_melodyEditor != nullptr)
        list->AddItem(BoundCheckBox(divider, "Save/restore scale", p_fourcc("!i32"),
                                    &m_melodyEditor->restoreScale,
                                    "Enable/disable restoring the scale"),
                      -1, editing);

    if (PreferenceCollection* rows = GetPreferenceCollection())
    {
        for (int index = 0;; ++index)
        {
            PreferenceCollectionItem* row = rows->ItemAt(index, "Editing");
            if (row == nullptr)
                break;
            if (UIElement* element = row->GenerateUI(divider))
                list->AddItem(element, -1, editing);
        }
    }

    // ---- Host ----
    UIListItem* host = AddHeading(list, "Cantivo VST/VST3/AU", heading);
    list->AddItem(BoundCheckBox(divider, "Use host tempo", p_fourcc("!i32"), &useHostTempo,
                                "When checked, the tempo is read from the plug-in host."),
                  -1, host);
    list->AddItem(BoundCheckBox(divider, "Use host signature", p_fourcc("!i32"),
                                &useHostSignature,
                                "When checked, the signature is read from the plug-in host."),
                  -1, host);

    // ---- Help ----
    UIListItem* help = AddHeading(list, "Help", heading);
    list->AddItem(BoundCheckBox(divider, "Show pop-up help", p_fourcc("Pi32"), &enableHelp,
                                "Enable/disable showing popup help windows\nwhen you leave the "
                                "mouse over a UI element."),
                  -1, help);

    RegisterSettingsVariable(&helpDelay, sizeof(int32_t));
    auto* delays = new UIPopUp();
    static const char* const kDelayNames[] = {"Short", "Medium", "Long"};
    for (int index = 0; index < 3; ++index)
    {
        PMessage message(p_fourcc("Pdly"));
        message.AddPointer("ptr", &helpDelay);
        message.AddInt32("value", index);
        UIMenuItem* item = delays->AddItem(new UIMenuItem(kDelayNames[index], &message));
        // An index outside 0..2 marks nothing and the field keeps "Select".
        if (item != nullptr && index == helpDelay)
            item->SetMarked(true);
    }
    auto* delay = new UIMenuField("Pop-up help delay:", "Select", divider, delays, 3, nullptr);
    // At least as wide as it is showing its widest value, measured by the
    // field itself: a choice made later is never cut.
    float widest = 10.0f;
    for (const char* name : kDelayNames)
    {
        delay->SetMenuLabel(name);
        delay->CalculatePreferredSize();
        float width = 0.0f;
        delay->GetPreferredSize(&width, nullptr);
        widest = std::max(widest, width);
    }
    delay->SetMenuLabel("Select");
    delay->SetSizeLimits(widest, 64000, 10, 50, -2);
    delay->UpdateMenuLabel();
    delay->SetHelpText("Specify the delay before the pop-up help appears.\nShort: 0.5 sec\n"
                       "Medium: 1 sec\nLong: 2 secs");
    list->AddItem(delay, -1, help);

    if (heading != nullptr)
        heading->Release();
    return root;
}

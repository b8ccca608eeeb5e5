// The "Keyboard Shortcuts" page: one row per action of the Melody Editor's
// group with a button showing its shortcut; a click on the button captures
// the next key of the window for that action. Everything runs on the
// window's looper thread.
#include "CantivoEditor.h"

#include "KeyboardFocusHandler.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PText2.h"
#include "UIBackground.h"
#include "UIButton.h"
#include "UILayers.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIRoundedBackground.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UIString.h"
#include "UIStringItem.h"
#include "UIWindowBase.h"
#include "UIWindowKeys.h"

#include <cmath>

namespace
{

// The page, the prompt and the page's other parts pass these tokens where a colour is expected, so
// a change here reaches all of them.
constexpr uint32_t kWindowBackgroundToken = 0xF00000;
constexpr uint32_t kLabelToken = 0xFF0000;
// This text is measured and never shown. Its width fixes the name column, so a longer action name
// would not widen that column.
constexpr const char* kWidestLabel =
    "Toggle Between Composition View And Last Part/Line, Start Playback XX";
// The header and the menu field stay when the rows are rebuilt.
constexpr int kFixedListItems = 2;
constexpr LayerFlag kPromptLayerFlags = 0x124;

// A modifier pressed on its own comes before the key it modifies.
bool IsModifierKey(int key)
{
    // Both the left and the right key of each table row count, so either Shift or Ctrl key is
    // recognised.
    const UIModifierRow* rows = UIModifierTable();
    for (int i = 0; i < kModifierRowCount; i++)
        if (key == static_cast<int>(rows[i].leftKey) || key == static_cast<int>(rows[i].rightKey))
            return true;
    return false;
}

float TextWidth(const char* text, PFont* font)
{
    PText2 measure(text, font, 0xFF000000);
    return static_cast<float>(measure.Width());
}

// Computed the first time rows are built, for the life of the process.
float MinimumShortcutButtonWidth()
{
    static const float width = TextWidth("<<<<Ctrl+Shift+Right>>>>", nullptr);
    return width;
}

// Minimum and maximum are equal in both directions, so the layout cannot stretch or shrink the
// gap.
UIElement* Spacer(float width, float height, float weight)
{
    return new UIElement(PRect(0, 0, width, height), nullptr, 0, width, width, height, height,
                         weight, 0);
}

} // namespace

// Builds the page once. The order of insertion matters: the header and the menu field must be the
// first two list items, because UpdateKeyboardShortcutsPanelV3 keeps exactly kFixedListItems from
// the top and removes whatever follows. A further permanent row needs that constant raised.
UIElement* CantivoEditor::GenerateKeyboardShortcutsPanel()
{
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
    // Kept for later rebuilds; until it is set, UpdateKeyboardShortcutsPanelV3 returns without
    // doing anything.
    m_shortcutsList = list;
    auto* scroller = new UIScrollGroup(2, "prefscroller", 0, 2, list, nullptr);
    if (UIScrollbar* bar = scroller->Scrollbar(1))
    {
        bar->SetStep(23, 0, 0);
        bar->SetBehaviour(0);
    }
    column->AddElement(Spacer(1, 16, -2));
    column->AddElement(scroller);
    column->AddElement(Spacer(1, 16, -2));

    PFont* bold = PFontEngine::Default()->GetSystemBoldFont();
    UIStringItem* header = list->AddItem("Shortcuts", -1, nullptr, bold);
    if (header != nullptr)
        header->MakeSelectable(false);
    if (bold != nullptr)
        bold->Release();

    auto* menu = new UIPopUp();
    menu->AddItem(new UIMenuItem("Import...", p_fourcc("ShCI")));
    menu->AddItem(new UIMenuItem("Export...", p_fourcc("ShCE")));
    menu->AddItem(new UIMenuItem("Export HTML...", p_fourcc("ShCH")));
    menu->AddItem(new UIMenuItem("Open HTML In Browser (1 Column)", p_fourcc("ShCB")));
    menu->AddItem(new UIMenuItem("Open HTML In Browser (2 Columns)", p_fourcc("ShC2")));
    // The divider is measured from the same text as the name column of the action rows, so the
    // field's label takes the same width as theirs.
    auto* field = new UIMenuField("Shortcuts:", "Select... ", TextWidth(kWidestLabel, nullptr),
                                  menu, kMenuFieldButtonBehaviour400, nullptr);
    field->SetSizeLimits(10, 6000, 10, 50, -2);
    field->SetHelpText("Import or export keyboard shortcuts.");
    list->AddItem(field, -1, header);

    // Without a shortcut registry this adds nothing, and the page shows just its two fixed items.
    AddShortcutsToList(list);
    return root;
}

// Appends the group header and its action rows to the end of the list. It removes nothing, so a
// caller that refills the list must first cut it back to the fixed items, or every row would
// appear twice.
void CantivoEditor::AddShortcutsToList(UIList* list)
{
    if (list == nullptr || m_shortcuts == nullptr)
        return;
    const float buttonWidth = MinimumShortcutButtonWidth();
    const float labelWidth = TextWidth(kWidestLabel, nullptr);

    PFont* bold = PFontEngine::Default()->GetSystemBoldFont();
    const PString groupName = m_shortcuts->FocusNameForID(kMelodyFocus);
    UIStringItem* header = list->AddItem(groupName.String(), -1, nullptr, bold);
    if (bold != nullptr)
        bold->Release();
    if (header == nullptr)
        return;
    header->MakeSelectable(false);

    // ActionAt runs over the actions of all groups and gives null past the last one. An action of
    // another group is therefore skipped and does not end the loop.
    for (int index = 0;; ++index)
    {
        action_info* action = m_shortcuts->ActionAt(index);
        if (action == nullptr)
            break;
        if (action->focusID != kMelodyFocus)
            continue;
        auto* row = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
        auto* name = new UIString(action->name.String(), nullptr, kLabelToken, false);
        // Equal minimum and maximum widths make each name as wide as the next, which lines up the
        // buttons behind them.
        name->SetSizeLimits(labelWidth, labelWidth, 1, 128, -2, 0.5f);
        row->AddElement(name);
        // The same two flags are used when a label is refreshed after a capture or an
        // unassignment, so the text keeps one form. Change them together.
        const PString shortcut = m_shortcuts->GetActionShortcut(action, true, false);
        auto* button = new UIButton(shortcut.String(),
                                    [this](UIButton* pressed) { StartShortcutCapture(pressed); });
        button->SetSizeLimits(buttonWidth, 1024, 1, 128, -2, 0.5f);
        button->SetHelpText("Click to assign a shortcut");
        // StartShortcutCapture reads the action back from here. It is a plain pointer, so the rows
        // have to be rebuilt before the action objects are replaced or freed.
        button->SetUserData(action);
        row->AddElement(button);
        list->AddItem(row, -1, header);
    }
}

// Refills the list from the registry while keeping the fixed items. Drawing is suspended for
// window and list during the change and resumed in reverse order.
void CantivoEditor::UpdateKeyboardShortcutsPanelV3()
{
    UIWindowBase* window = m_window;
    UIList* list = m_shortcutsList;
    if (window == nullptr || list == nullptr)
        return;
    // The captured button is about to go with its row.
    EndShortcutCapture(true);
    // If the lock is refused the old rows stay, but a running capture has already been ended.
    if (!window->LockViewHierarchy())
        return;
    window->DisableUpdatesNoInvalidate();
    list->EnableUpdates(false);
    // Removing from the end takes the action rows before their header. With three actions the list
    // holds 2 + 1 + 3 = 6 items, so indexes 5 down to 2 go and 0 and 1 remain.
    while (list->CountItems() > kFixedListItems)
        list->RemoveItem(list->ItemAt(list->CountItems() - 1), true);
    AddShortcutsToList(list);
    list->EnableUpdates(true);
    window->EnableUpdatesNoInvalidate();
    window->UnlockViewHierarchy();
    window->Invalidate();
}

// Shows the prompt and directs the window's next keys to keyboard_capture. It returns false, with
// no capture running, when there is no window, no action on the button or no layer for the prompt.
bool CantivoEditor::StartShortcutCapture(UIButton* button)
{
    UIWindowBase* window = m_window;
    auto* action = button != nullptr ? static_cast<action_info*>(button->UserData()) : nullptr;
    if (window == nullptr || action == nullptr)
        return false;
    // A second click while a prompt is shown starts over.
    EndShortcutCapture(true);

    PFont* font = PFontEngine::Default()->GetSystemFont();
    const int fontHeight = font != nullptr ? font->GetHeight(nullptr, nullptr, nullptr) : 14;
    if (font != nullptr)
        font->Release();

    auto* prompt = new UIRoundedBackground(kWindowBackgroundToken, 0);
    prompt->SetGroupKind(VERTICAL);
    // Scales the radius with the font: height 14 gives 8, height 20 gives 160 / 14 = 11. The
    // multiplication must come first, since 8 / 14 in integers is 0.
    prompt->cornerRadius = fontHeight * 8 / 14;
    prompt->borderStyle = 1;
    prompt->borderColour = 0xFF00FF00u;
    prompt->borderWidth = 2.0f;
    prompt->SetSizeLimits(120, -1, -1, -1);
    prompt->SetInsideMargins(10, 10, 10, 10);
    auto* text = new UIString("[b]Press a key (+modifier)[/b]", nullptr, kLabelToken, false);
    text->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.5f);
    prompt->AddElement(text);
    auto* group = new UIElement(VERTICAL, nullptr, 1.0f, 0.5f);
    group->SetSizeLimits(200, 600, 15, 150);
    auto* unassign =
        new UIButton("Set <Unassigned>", [this](UIButton*) { UnassignCapturedShortcut(); });
    unassign->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.5f);
    unassign->AddLayoutRule_NoResizeVertically();
    group->AddElement(unassign);
    prompt->AddElement(group);

    const PRect bounds = window->Bounds();
    // Measured from the middle of the window, with floor keeping whole pixels: a 1001 by 600
    // window gives x = 500 - 100 = 400 and y = 300 - 70 = 230.
    const PPoint where(std::floor(bounds.Width() / 2) - 100, std::floor(bounds.Height() / 2) - 70);
    const layer_id id = window->AddLayer(prompt, where, 1.0f, kPromptLayerFlags, 0, true,
                                         window->CurrentLayerGroup(), 0);
    // A refused prompt still belongs to this method and is deleted here; an accepted one belongs
    // to the window. The capture fields are set only after this point, so a failure leaves none of
    // them behind.
    if (id == 0)
    {
        delete prompt;
        return false;
    }
    m_captureLayer = id;
    m_captureButton = button;
    // The serial is stored beside the pointer so that HasElement can later tell whether this very
    // button is still in the window before it is touched.
    m_captureButtonSerial = button->Serial();
    m_captureAction = action;
    // The callback is a free function and gets the editor back through the cookie, so both fields
    // are set and cleared together.
    m_keyCapture = &keyboard_capture;
    m_keyCaptureCookie = this;
    // However the prompt goes (window closed, layer removed), the capture
    // goes with it.
    if (window->LockViewHierarchy())
    {
        if (layer_info* layer = window->FindLayer(id))
            layer->closeCallback = [window](layer_id closed)
            {
                // The editor is looked up again instead of being captured, as it may be gone when
                // the layer closes. Comparing ids keeps a late close of an earlier prompt from
                // ending a newer capture. The layer is already closing, hence false.
                CantivoEditor* editor = CantivoEditor::FromWindow(window);
                if (editor != nullptr && editor->m_captureLayer == closed)
                    editor->EndShortcutCapture(false);
            };
        window->UnlockViewHierarchy();
    }
    window->Invalidate();
    return true;
}

// Clears all capture state, then removes the prompt if asked. The id is zeroed before RemoveLayer,
// so the close callback finds no match and does not come back in here. A call without a running
// capture changes nothing.
void CantivoEditor::EndShortcutCapture(bool removeLayer)
{
    const layer_id layer = m_captureLayer;
    m_keyCapture = nullptr;
    m_keyCaptureCookie = nullptr;
    m_captureLayer = 0;
    m_captureButton = nullptr;
    m_captureButtonSerial = 0;
    m_captureAction = nullptr;
    if (removeLayer && layer != 0 && m_window != nullptr)
        m_window->RemoveLayer(layer, true, true);
}

// Gives the captured action key 0 and no modifiers, then closes the prompt. The action changes
// even when its button has left the window; only the label update depends on the button.
void CantivoEditor::UnassignCapturedShortcut()
{
    action_info* action = m_captureAction;
    UIButton* button = m_captureButton;
    const UIElementRef reference{button, m_captureButtonSerial};
    if (action != nullptr)
    {
        action->key = 0;
        action->modifiers = 0;
        if (button != nullptr && m_window != nullptr && m_window->HasElement(reference))
            button->SetLabel(m_shortcuts->GetActionShortcut(action, true, false));
    }
    EndShortcutCapture(true);
}

// Receives the keys while a prompt is up and returns true on every path. For Ctrl+K, the Ctrl
// press is passed over and the capture goes on; K then arrives with the Ctrl bit in modifiers and
// completes it.
bool keyboard_capture(void* cookie, int key, int modifiers, int character)
{
    (void)character;
    auto* editor = static_cast<CantivoEditor*>(cookie);
    if (editor == nullptr || IsModifierKey(key))
        return true;
    // Copied first, because EndShortcutCapture clears these members.
    action_info* action = editor->m_captureAction;
    UIButton* button = editor->m_captureButton;
    const UIElementRef reference{button, editor->m_captureButtonSerial};
    editor->EndShortcutCapture(true);
    if (action == nullptr)
        return true;
    KeyboardFocusHandler* registry = editor->ShortcutRegistry();
    // Other bits are dropped, and the same masked value is both checked and stored.
    const int masked = modifiers & KeyboardFocusHandler::kModifierBits;
    // Asked before the action takes the key, so the answer describes the shortcuts as they stood.
    // A non-empty result is itself the text shown to the user.
    const PString conflict = registry->CheckForDuplicateShortcuts(action->focusID, key, masked);
    if (conflict.Length() > 0)
        editor->AddAnimatedMessageV2(0xFFEE6688, 8, 10, conflict.String(), 20, 0xFF000000, nullptr,
                                     0, 0, true);
    // Assigned even with a conflict; the user settles it.
    action->key = key;
    action->modifiers = masked;
    UIWindowBase* window = editor->Window();
    if (button != nullptr && window != nullptr && window->HasElement(reference))
        button->SetLabel(registry->GetActionShortcut(action, true, false));
    return true;
}

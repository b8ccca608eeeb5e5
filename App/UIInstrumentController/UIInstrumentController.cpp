/*
 * A control with a group menu and a preset menu that edits one Instrument slot, either its own or
 * one lent by an owner. A choice or a drop goes through ReplaceInstrumentWith, which loads the new
 * content into the slot, redraws through UpdateUI and reports through Changed. Changed uses the
 * callback if there is one and otherwise posts a message to the window. The control also
 * subscribes to instrument_database, whose events rebuild the menus and drop pointers that may no
 * longer hold. The flag named external decides who frees the slot, so it must change together with
 * the instrument pointer.
 */
#include "UIInstrumentController.h"

#include "Database2.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "InstrumentMenus.h"
#include "MenuUsage.h"
#include "PMessage.h"
#include "PFontEngine.h"
#include "PText2.h"
#include "UIButton.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "UIWindowDialogs.h"

#include <cstring>
#include <random>

namespace
{
// Same value as kInstrumentAddPreset, so the Save button and the preset menu's "Add Current VSTi
// State As New Preset" item send the same code.
constexpr uint32_t kSaveCode = 0x56535461;     // 'VSTa'
constexpr uint32_t kInstanceItem = 0x496E7321; // 'Ins!'
constexpr uint32_t kLabelColour = 0xFF0000;
constexpr uint32_t kDropGreen = 0xFF00D000u;
constexpr uint32_t kDropRed = 0xFFD00000u;

void Limits(UIElement* element, float weight)
{
    element->SetSizeLimits(10, 64000, 10, 64000, weight);
    element->AddLayoutRule_NoResizeVertically();
}

// Tells whether a group menu item stands for the slot's instrument. Group items compare by name;
// instance items compare ids without their low eight bits, so 0x1203 and 0x12FF match. An item
// without a message never matches.
bool Matches(UIMenuItem* item, const char* group, const Instrument* slot)
{
    PMessage* message = item->Message();
    if (message == nullptr)
        return false;
    if (message->what == kInstrumentGroupChosen)
    {
        const char* name = message->GetString("group");
        return name != nullptr && std::strcmp(name, group) == 0;
    }
    if (message->what == kInstanceItem)
        return (static_cast<uint32_t>(message->GetInt32("id")) & ~0xFFu) ==
               (slot->instrumentId & ~0xFFu);
    return false;
}

// A number of this process, never zero, that its own drags carry.
long long DragToken()
{
    // Drawn once, on the first call, from two 32-bit random values, one for each half. Zero is
    // swapped for 1 because the drop handler starts its own token at 0, and a drag without a token
    // must not compare equal.
    static const long long token = [] {
        std::random_device device;
        const long long value = (static_cast<long long>(device()) << 32) ^ device();
        return value != 0 ? value : 1;
    }();
    return token;
}

// Whether the record still belongs to the database (a record pointer of a
// slot may outlive its record).
bool HasRecord(Database2* db, const Record2* record)
{
    // Compares addresses only and never reads through record, so it also works for a pointer whose
    // record is gone. A null database or record gives false.
    for (int i = 0; db != nullptr && record != nullptr && i < db->CountPhysicalRecords(); ++i)
        if (db->PhysicalRecordAt(i) == record)
            return true;
    return false;
}
} // namespace

// Builds the child elements, lays them out in one or two rows, then subscribes to the database and
// registers for drops. Only the code of message is kept; with a null message it is 0 and Changed
// posts nothing. Option 0x1 is forced on because AttachedToParent needs it to install handlers.
// Option 0x8 leaves out the Save button, 0x10 together with 0x8 gives the single row, and 0x4
// allows the add-preset item in UpdateUI.
UIInstrumentController::UIInstrumentController(PRect frame, const char* name, const char* label, int options_,
                                               uint64_t ownerId_, PMessage* message)
    : UIBackground(0, 1), labelText(label != nullptr ? label : ""), options(options_ | 0x1), ownerId(ownerId_),
      messageCode(message != nullptr ? message->what : 0)
{
    SetFrame(frame);
    SetFlags(Flags() | UI_REQUIRES_MOUSE_MOVED_EVENTS);
    SetName(name);
    SetGroupKind(VERTICAL);

    presetMenu = new UIMenuField("", "Select", 0, nullptr, kMenuFieldMarkChoice | kMenuFieldShowChoice);
    presetMenu->callback = preset_selected_hook_function;
    Limits(presetMenu, -2);
    // The static hook gets only the field and the item, and finds its controller through this user
    // data.
    presetMenu->SetUserData(this);
    presetMenu->SetHelpText("Select a preset from the current\nVST, SF2 or MIDI instrument.");
    // Shows something before an instrument is assigned; UpdateUI later replaces these items with
    // the presets of the slot's group.
    BuildInstrumentMenu(presetMenu->Menu(), "GeneralMIDI", nullptr, false, true);
    presetMenu->UpdateMenuLabel();

    groupMenu = new UIMenuField("", "Select", 0, nullptr, kMenuFieldMarkChoice | kMenuFieldShowChoice);
    groupMenu->callback = group_selected_hook_function;
    Limits(groupMenu, 0);
    groupMenu->SetUserData(this);
    groupMenu->SetHelpText("Select a VST, SF2 or MIDI instrument.");
    BuildInstrumentGroupMenuSmart(&instrument_menu_usage, groupMenu->Menu(), ownerId != 0);
    groupMenu->UpdateMenuLabel();

    labelElement = new UIString(labelText.String(), nullptr, kLabelColour, false);
    presetCaption = new UIString("Preset:", nullptr, kLabelColour, false);

    PMessage edit(kInstrumentEdit);
    edit.AddPointer("source", this);
    editButton = new UIButton("Edit", &edit);
    // UpdateUI hides this button for instruments without a plug-in, and the flag takes it out of
    // the layout meanwhile.
    editButton->SetFlags(editButton->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    editButton->SetHelpText("Open plug-in editor window.");
    if (!(options & 0x8))
    {
        PMessage save(kSaveCode);
        save.AddPointer("source", this);
        saveButton = new UIButton("Save", &save);
        saveButton->SetHelpText("Store current plug-in state as an instrument preset.\nYou can recall this "
                                "state anytime by selecting\nthe preset.");
    }

    PText2 caption("Instrument: ");
    // Measured from a fixed text, not from labelText, so the width does not depend on the label
    // passed in. SetDivider treats it as the lower limit.
    captionWidth = float(caption.Width()) + 8;
    labelElement->SetSizeLimits(captionWidth, captionWidth, 2, 64000, -2, 0.5f);

    if ((options & 0x10) && (options & 0x8))
    {
        auto* row = new UIElement(HORIZONTAL, nullptr, 0, 0);
        row->AddElement(labelElement);
        row->AddElement(groupMenu);
        row->AddElement(editButton);
        row->AddElement(PFontEngine::Unit(1.5f));
        row->AddElement(presetCaption);
        row->AddElement(presetMenu);
        AddElement(row);
    }
    else
    {
        // Same width as the label in the row above, so that the two menus start at the same
        // position.
        presetCaption->SetSizeLimits(captionWidth, captionWidth, 2, 64000, -2, 0.5f);
        auto* first = new UIElement(HORIZONTAL, nullptr, 0, 0);
        first->SetMinimumViewDistance(0);
        first->AddElement(labelElement);
        first->AddElement(groupMenu);
        first->AddElement(editButton);
        auto* second = new UIElement(HORIZONTAL, nullptr, 0, 0);
        second->SetMinimumViewDistance(0);
        second->AddElement(presetCaption);
        second->AddElement(presetMenu);
        if (saveButton != nullptr)
            second->AddElement(saveButton);
        AddElement(first);
        AddElement(second);
    }
    SetSizeLimits(1, 64000, 1, 64000, 0, 0);
    CalculatePreferredSize();

    // Hands out this pointer, so the destructor has to unsubscribe.
    if (instrument_database != nullptr)
        instrument_database->AddSubscriber(this, instrument_changed_callback);
    // Takes the first of four entries that is free or already holds this type. If other types fill
    // all four, nothing is registered.
    uint32_t* accepted = AcceptedDropTypes();
    for (int i = 0; i < 4; ++i)
        if (accepted[i] == 0 || accepted[i] == kInstrumentDrop)
        {
            accepted[i] = kInstrumentDrop;
            break;
        }
    OnDrop([](UIElement* element, PMessage* message) {
        auto* self = static_cast<UIInstrumentController*>(element);
        if (message == nullptr || message->what != kInstrumentDrop)
            return;
        // Only pointers this process put into its own drag are followed:
        // dropped bytes from elsewhere lack the process's token.
        void* pointer = nullptr;
        long long token = 0;
        // The look-ups return 0 on success. The token test has to come before the pointer is used,
        // as the pointer means something only in the process that made the drag.
        if (message->FindPointer("instrument", &pointer) == 0 && pointer != nullptr &&
            message->FindInt64("instrument_token", &token) == 0 && token == DragToken())
            self->ReplaceInstrumentWith(static_cast<Instrument*>(pointer));
    });
}

// Handlers and the subscription go first, so neither the window nor the database keeps a pointer
// to this control. A lent slot is left to its owner; only an own one is unloaded and deleted.
UIInstrumentController::~UIInstrumentController()
{
    RemoveHandler();
    if (instrument_database != nullptr)
        instrument_database->RemoveSubscriber(this);
    if (!external && instrument != nullptr)
    {
        instrument->Unload();
        delete instrument;
    }
    changed = nullptr;
}

void UIInstrumentController::MouseMoved(PPoint, UITransitMode transit, PMessage* message)
{
    if (transit == 2)
    {
        UIElement* first = CountChildren() > 0 ? ChildAt(0) : nullptr;
        if (message == nullptr || first == nullptr || !first->IsEnabled())
            return;
        // Green hatching announces an instrument drag, red any other message. Transit 3 below
        // clears it again.
        hatchColour = message->what == kInstrumentDrop ? kDropGreen : kDropRed;
        Invalidate();
    }
    else if (transit == 3)
    {
        colour = 0;
        hatchColour = 0;
        Invalidate();
    }
}

void UIInstrumentController::CalculatePreferredSize()
{
    SetPreferredSize(240, 64);
    ApplyLayoutPostProcessing();
}

// With buttons false the Edit and Save buttons keep their state. The Save button may not exist,
// depending on option 0x8.
void UIInstrumentController::EnableMenus(bool enabled, bool buttons)
{
    groupMenu->SetEnabled(enabled);
    presetMenu->SetEnabled(enabled);
    if (buttons)
    {
        editButton->SetEnabled(enabled);
        if (saveButton != nullptr)
            saveButton->SetEnabled(enabled);
    }
}

void UIInstrumentController::SetEnabled(bool enabled)
{
    labelElement->SetEnabled(enabled);
    presetCaption->SetEnabled(enabled);
    EnableMenus(enabled, true);
}

// Installs the message handlers on the window, at most once per window. It may run again for the
// same window, since AttachedToWindow calls it too; comparing with handlerWindow stops a second
// registration.
void UIInstrumentController::AttachedToParent()
{
    // The control may not know its window yet when it joins a parent, so the parent is asked next.
    // With neither known, a later AttachedToWindow gets another chance.
    UIWindowBase* window = Window();
    if (window == nullptr && Parent() != nullptr)
        window = Parent()->Window();
    if (window == nullptr || !(options & 0x1) || window == handlerWindow)
        return;
    // Moving to another window must first release the handlers held by the old one.
    RemoveHandler();
    for (uint32_t code : {kInstrumentEdit, kInstrumentVstC, kInstrumentVstP})
        window->AddMessageHandler(code, &instrument_controller_generic_message_handler, this);
    handlerWindow = window;
}

// The window must not keep the control as a handler's cookie once the
// control left it.
void UIInstrumentController::RemoveHandler()
{
    // Clearing handlerWindow at the end makes a further call do nothing, which matters because
    // both detaching and the destructor come here. The codes must be the same three that
    // AttachedToParent adds.
    if (handlerWindow == nullptr)
        return;
    for (uint32_t code : {kInstrumentEdit, kInstrumentVstC, kInstrumentVstP})
        handlerWindow->RemoveMessageHandler(code, &instrument_controller_generic_message_handler, this);
    handlerWindow = nullptr;
}

void UIInstrumentController::AttachedToWindow()
{
    UIBackground::AttachedToWindow();
    AttachedToParent();
}

void UIInstrumentController::DetachedFromWindow()
{
    RemoveHandler();
    UIBackground::DetachedFromWindow();
}

bool UIInstrumentController::instrument_controller_generic_message_handler(void*, PMessage*)
{
    return false;
}

void UIInstrumentController::SetDivider(float divider)
{
    // Written as a negated comparison so that NaN is refused as well. A divider at or below the
    // caption's width changes nothing.
    if (!(divider > captionWidth))
        return;
    const float width = divider - MinimumViewDistance();
    labelElement->SetSizeLimits(width, width, 2, 90, -2, 0.5f);
    if (!(options & 0x10))
        presetCaption->SetSizeLimits(width, width, 2, 90, -2, 0.5f);
}

// New items carry no marks, so UpdateUI has to follow; it also refills the preset menu. Without an
// instrument or a record UpdateUI returns early, and the presets stay as they were.
void UIInstrumentController::RebuildMenus()
{
    groupMenu->Menu()->RemoveAllItems();
    BuildInstrumentGroupMenuSmart(&instrument_menu_usage, groupMenu->Menu(), ownerId != 0);
    UpdateUI();
}

// Lends the control a slot that the caller keeps owning and that must stay alive while it is
// assigned. An own slot is unloaded and deleted first. A null slot is accepted and leaves the
// menus as they are.
void UIInstrumentController::AssignExternalInstrument(Instrument* slot, uint64_t owner)
{
    if (!external && instrument != nullptr)
    {
        instrument->Unload();
        delete instrument;
    }
    instrument = slot;
    ownerId = owner;
    external = true;
    UpdateUI();
}

// Gives the control a slot of its own, which the destructor frees. An own slot that already exists
// is reused and its content replaced; a null source leaves that content alone.
void UIInstrumentController::SetInternalInstrument(Instrument* source)
{
    // A lent slot is only let go here, not deleted, because it belongs to its owner.
    if (instrument == nullptr || external)
        instrument = new Instrument();
    PString error;
    if (source != nullptr)
        instrument->ReplaceWithV5(source, ownerId, error);
    external = false;
    UpdateUI();
}

// Shows the error in the window, or as a stand-alone alert when there is none, and then resets the
// slot to the default instrument. Both callers run UpdateUI afterwards, so the menus show that
// default.
void UIInstrumentController::Alert(const char* headline, const PString& error)
{
    if (UIWindowBase* window = Window())
        window->SimpleAlert(headline, error.String(), false);
    else
        PSimpleAlertImmediate(headline, error.String(), true);
    if (instrument_database != nullptr)
        instrument_database->SetupAsDefaultInstrument(instrument);
}

// Reports a replaced instrument. The callback takes precedence, and no message is posted when it
// is set. Otherwise a window and a nonzero messageCode are needed, and the slot must not be null,
// since its record and name are read.
void UIInstrumentController::Changed(int oldKind, bool withOldKind)
{
    if (changed)
    {
        changed(this);
        return;
    }
    UIWindowBase* window = Window();
    if (window == nullptr || messageCode == 0)
        return;
    // With this code the menus stay disabled after the post until EnableMenus or SetEnabled turns
    // them on again.
    if (messageCode == kInstrumentMenuDrop)
        EnableMenus(false, false);
    // The window queues a copy.
    PMessage message(messageCode);
    message.AddPointer("controller", this);
    message.AddPointer("instrument", instrument);
    // Only ReplaceInstrumentWith knows the former kind; the instance variant leaves the field out.
    if (withOldKind)
        message.AddInt32("old_kind", oldKind);
    const PString group =
        instrument_database != nullptr ? instrument_database->TopLevelGroupName(instrument->record) : PString();
    message.AddString("group", group.String());
    message.AddString("preset", instrument->name.String());
    window->PostMessage(&message, GetContext());
}

// Loads source into the existing slot, so the slot's address stays the same for its owner. Drops
// and both menu hooks end up here. A null slot or source changes nothing and reports nothing.
void UIInstrumentController::ReplaceInstrumentWith(Instrument* source)
{
    if (instrument == nullptr || source == nullptr)
        return;
    // Read before the replacement, which may change the kind.
    const int oldKind = instrument->kind;
    PString error;
    instrument->ReplaceWithV5(source, ownerId, error);
    if (error.Length() > 0)
        Alert("Instrument plug-in could not be loaded", error);
    UpdateUI();
    Changed(oldKind, true);
}

// file is used only for a new instance and id only for an existing one. Reporting works as in
// ReplaceInstrumentWith, but without the old kind.
void UIInstrumentController::ReplaceInstrumentWithNewOrExistingInstanceV5(bool newInstance, const char* file,
                                                                          instrument_id id)
{
    if (instrument == nullptr)
        return;
    PString error;
    if (newInstance)
        instrument->ReplaceWithNewInstanceV5(file, ownerId, error);
    else
        instrument->ReplaceWithExistingInstanceV5(id, ownerId, error);
    if (error.Length() > 0)
        Alert("VST3 plug-in could not be loaded", error);
    UpdateUI();
    Changed(0, false);
}

// Brings marks, labels, presets and buttons in line with the slot. It only reads the slot and does
// not call Changed, so it can run after any change without sending a notification.
void UIInstrumentController::UpdateUI()
{
    if (instrument == nullptr || instrument->record == nullptr || instrument_database == nullptr)
        return;
    // Without a window there is nothing to lock and the update goes ahead; a failed lock gives it
    // up. Once locked, the code must reach the unlock at the end, so no return may be put in
    // between.
    UIWindowBase* window = Window();
    if (window != nullptr && !window->LockViewHierarchy())
        return;
    const PString group = instrument_database->TopLevelGroupName(instrument->record);
    colour = 0;
    Invalidate();

    UIPopUp* groups = groupMenu->Menu();
    // Marks are cleared in a pass of their own because the next loop stops at the first plain
    // match and would leave marks behind it standing.
    for (int i = 0; i < groups->CountItems(); ++i)
        groups->ItemAt(i)->SetMarked(false);
    for (int i = 0; i < groups->CountItems(); ++i)
    {
        UIMenuItem* item = groups->ItemAt(i);
        if (UIPopUp* sub = item->SubMenu())
        {
            for (int j = 0; j < sub->CountItems(); ++j)
                sub->ItemAt(j)->SetMarked(false);
            for (int j = 0; j < sub->CountItems(); ++j)
            {
                UIMenuItem* subItem = sub->ItemAt(j);
                if (subItem->SubMenu() == nullptr && Matches(subItem, group.String(), instrument))
                {
                    subItem->SetMarked(true);
                    break;
                }
            }
            // A match inside a submenu ends only the inner loop; the search goes on with the next
            // top-level item.
            continue;
        }
        if (Matches(item, group.String(), instrument))
        {
            item->SetMarked(true);
            break;
        }
    }
    groupMenu->UpdateMenuLabel();
    presetMenu->Menu()->RemoveAllItems();
    // The kind alone is not enough: the slot must also hold a plug-in object. Otherwise Edit and
    // Save are hidden and the add-preset item is left out.
    const bool plugin = instrument->kind == kInstrumentVSTi && instrument->VSTi() != nullptr;
    BuildInstrumentMenu(presetMenu->Menu(), group.String(), instrument->name.String(),
                        plugin && (options & 0x4), true);
    presetMenu->UpdateMenuLabel();

    const bool hide = !plugin;
    // Hide and Show run only when the state changes. The two buttons have separate flags because
    // the Save button is optional.
    if (hide != editHidden)
    {
        hide ? editButton->Hide() : editButton->Show();
        editHidden = hide;
    }
    if (saveButton != nullptr && hide != saveHidden)
    {
        hide ? saveButton->Hide() : saveButton->Show();
        saveHidden = hide;
    }
    if (window != nullptr)
        window->UnlockViewHierarchy();
}

// Loads the first preset of the chosen group and records the choice in the usage statistics. A
// missing controller or message ends it at once.
void group_selected_hook_function(UIMenuField* field, UIMenuItem* item)
{
    auto* self = field != nullptr ? static_cast<UIInstrumentController*>(field->UserData()) : nullptr;
    PMessage* message = item != nullptr ? item->Message() : nullptr;
    if (self == nullptr || message == nullptr)
        return;
    const char* group = message->GetString("group");
    // An owner using this code turns the menus back on itself, so the re-enabling at the end is
    // skipped.
    const bool waits = self->messageCode == kInstrumentMenuDrop;
    if (waits)
        self->EnableMenus(false, true);
    if (message->what != kInstrumentGroupChosen || instrument_database == nullptr)
        return;
    // UpdateUI, reached through ReplaceInstrumentWith, puts the real preset label back.
    self->presetMenu->SetMenuLabel("Loading...");
    self->presetMenu->SetEnabled(false);
    if (Instrument* first = instrument_database->FindInstrumentInGroup(group, static_cast<const char*>(nullptr)))
    {
        // Copied out first, so that first is not read again after the replacement.
        const InstrumentKind kind = first->kind;
        self->ReplaceInstrumentWith(first);
        instrument_menu_usage.ItemSelected(group, kind);
    }
    if (!waits)
    {
        self->groupMenu->SetEnabled(true);
        self->presetMenu->SetEnabled(true);
        self->editButton->SetEnabled(true);
    }
}

// Handles two sorts of item: one with a "preset" string loads that preset, and the one with
// kSaveCode passes a save request to the window.
void preset_selected_hook_function(UIMenuField* field, UIMenuItem* item)
{
    auto* self = field != nullptr ? static_cast<UIInstrumentController*>(field->UserData()) : nullptr;
    PMessage* message = item != nullptr ? item->Message() : nullptr;
    if (self == nullptr || message == nullptr || self->instrument == nullptr || instrument_database == nullptr)
        return;
    const char* preset = message->GetString("preset");
    // The preset is looked up in the group of the slot's current record, since the message holds
    // only a name.
    const PString group = instrument_database->TopLevelGroupName(self->instrument->record);
    if (preset != nullptr)
    {
        if (Instrument* found = instrument_database->FindInstrumentInGroup(group.String(), preset))
        {
            if (self->messageCode == kInstrumentMenuDrop)
                self->EnableMenus(false, true);
            self->ReplaceInstrumentWith(found);
        }
        return;
    }
    if (message->what == kSaveCode)
    {
        // The slot's instrument has not changed, so the mark goes back from the action item to the
        // current preset before the label is refreshed.
        UIPopUp* menu = self->presetMenu->Menu();
        for (int i = 0; i < menu->CountItems(); ++i)
            menu->ItemAt(i)->SetMarked(false);
        if (UIMenuItem* mine = menu->FindItem(self->instrument->name.String()))
            mine->SetMarked(true);
        self->presetMenu->UpdateMenuLabel();
        // The saving itself is left to whoever handles the message in the window.
        if (UIWindowBase* window = self->Window())
            window->PostMessage(message, self->GetContext());
    }
}

// Counterpart of the drop handler in the constructor, which needs both the pointer and the token.
// Only the address travels, so the instrument must live until the drop.
void AddInstrumentToDrag(PMessage* message, Instrument* instrument)
{
    if (message == nullptr)
        return;
    message->what = kInstrumentDrop;
    // Keeps a reused message from holding an older pointer next to the new one.
    message->RemoveName("instrument");
    message->AddPointer("instrument", instrument);
    message->SetInt64("instrument_token", DragToken());
}

// After a removed or changed record the control drops what may be stale, then rebuilds its menus.
// Other events only rebuild. With the slot or its record cleared, UpdateUI returns early and no
// group is marked.
void instrument_changed_callback(Database2* db, void* user, int kind)
{
    auto* self = static_cast<UIInstrumentController*>(user);
    if (self == nullptr)
        return;
    if (kind == Database2::kEventRecordRemoved || kind == Database2::kEventRecordChanged)
    {
        // The lent slot is forgotten, not freed. The control then ignores choices and drops until
        // its owner assigns a slot again.
        if (self->external)
            self->instrument = nullptr;
        // An own slot must not keep a record that is gone.
        else if (self->instrument != nullptr && !HasRecord(db, self->instrument->record))
            self->instrument->record = nullptr;
    }
    self->RebuildMenus();
}

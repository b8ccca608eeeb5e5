/*
 * Keeps a wrapping list of toggle buttons, one per entry, optionally with a "+" button before each
 * entry and one after the last. The selection is the pair selected_index and insert_mode: an entry
 * when insert_mode is off, the gap before that index when it is on. Button presses come back as
 * messages through the window to MessageHandler, which checks that list and button still exist
 * before it changes the selection. Edits to the entries end in Relayout or GenerateChildButtons,
 * except AddItem, which leaves placing to the next layout. LayoutChildButtons also renumbers the
 * buttons, so it has to run after entries shift.
 */
#include "UIButtonList2.h"

#include "PMessage.h"
#include "UIButton.h"
#include "UIPopUp.h"
#include "UIWindowBase.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{

constexpr int kInsertButtonSide = 16;
constexpr unsigned kSelectedGreen = 0xFF328728;
constexpr float kItemMaximumSide = 100.0f;
constexpr float kDefaultPreferredWidth = 600.0f;

// Button messages carry the list as a raw cookie and reach it through the
// window's queue, after the list may have gone. The registry tells a live
// list (with the serial it had when registered) from a freed address, and
// keeps the list's window: the element's own pointer changes under the view
// lock, which the handler takes only once it knows the window.
struct Registered
{
    // Tells this list from a later one that was allocated at the same address.
    uint64_t serial = 0;
    // Null while the list is in no window; MessageHandler then drops the message.
    UIWindowBase* window = nullptr;
};

// A static inside the function exists from the first call on, so a list built during static
// initialisation can use it too.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

// Call it only with RegistryLock held, and keep the lock for as long as the entry found is in use.
std::unordered_map<const void*, Registered>& Registry()
{
    static std::unordered_map<const void*, Registered> registry;
    return registry;
}

// The data item holds the entry index of both kinds of button. The user data differs: an insert
// button keeps its index there as well, an item button keeps the list.
int UserInt(UIElement* element)
{
    return element->GetDataItem().GetInt32();
}

void SetUserInt(UIElement* element, int value)
{
    element->GetDataItem() = DataItem(value);
}

// Accepts null, because an entry whose button could not be added keeps a null pointer.
void SetStateIfChanged(UIButton* button, int state)
{
    if (button != nullptr && button->State() != state)
        button->SetState(state);
}

} // namespace

// ---- Construction ----

UIButtonList2::UIButtonList2(bool has_insert_buttons, bool flag2, bool flag3, bool mirror_marks,
                             int button_width, int button_height, PMessage* selection_message,
                             PMessage* release_message, int spacing)
    : UIElement(PRect(0.0f, 0.0f, 1.0f, 1.0f), "buttonlist",
                UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1.0f, 64000.0f, 1.0f, 64000.0f, 0.0f,
                0.0f),
      button_width(button_width), button_height(button_height), spacing(spacing),
      has_insert_buttons(has_insert_buttons), flag2(flag2), flag3(flag3), mirror_marks(mirror_marks)
{
    SetGroupKind(BUTTON_LIST_GROUP);
    if (selection_message != nullptr)
        this->selection_message = new PMessage(*selection_message);
    if (release_message != nullptr)
        this->release_message = new PMessage(*release_message);
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        // Registered before the first button is made, since each button's message carries this
        // address as its cookie.
        Registry()[this] = Registered{Serial(), nullptr};
    }
    if (has_insert_buttons)
    {
        // The list is still empty, so the insert point after the last entry is 0.
        trailing_insert_button = MakeInsertButton(0);
        if (AddElement(trailing_insert_button) == nullptr)
        {
            delete trailing_insert_button;
            trailing_insert_button = nullptr;
        }
    }
}

UIButtonList2::~UIButtonList2()
{
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        // From here on a message still in the queue finds no entry for its cookie and is dropped
        // without touching the list.
        Registry().erase(this);
    }
    delete selection_message;
    delete release_message;
    // The buttons are children and go with the element.
}

void UIButtonList2::AttachedToWindow()
{
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        Registry()[this].window = Window();
    }
    UIElement::AttachedToWindow();
}

void UIButtonList2::DetachedFromWindow()
{
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        Registry()[this].window = nullptr;
    }
    UIElement::DetachedFromWindow();
}

UIButton* UIButtonList2::MakeInsertButton(int index)
{
    PMessage message(kButtonList2InsertCode);
    message.SetCallback(uibuttonlist2_message_handler);
    message.SetCookie(this);
    auto* button = new UIButton("+", &message);
    // The button's address is known only after construction, so it is added to the message the
    // button holds and not to the local one.
    button->Message()->AddPointer("button", button);
    button->SetName("insert");
    button->SetFrame(PRect(0.0f, 0.0f, float(kInsertButtonSide), float(kInsertButtonSide)));
    button->SetSizeLimits(float(kInsertButtonSide), float(kInsertButtonSide),
                          float(kInsertButtonSide), float(kInsertButtonSide), -2.0f, 0.5f);
    button->SetBehaviour(kButtonToggle);
    button->SetSelectedColor(kSelectedGreen);
    // HandleInsertMessage reads the insert point from the user data, so this must stay equal to
    // the data item; LayoutChildButtons rewrites both.
    button->SetUserData(reinterpret_cast<void*>(static_cast<intptr_t>(index)));
    SetUserInt(button, index);
    return button;
}

UIButton* UIButtonList2::MakeItemButton(const char* label, int index)
{
    PMessage message(kButtonList2ItemCode);
    message.SetCallback(uibuttonlist2_message_handler);
    message.SetCookie(this);
    auto* button = new UIButton(label, &message, chord_button_state_change_hook);
    button->Message()->AddPointer("button", button);
    button->SetName("button");
    button->SetFrame(PRect(0.0f, 0.0f, float(button_width), float(button_height)));
    // An item button may be larger than the list's button size, up to 100 each way, but not
    // smaller.
    button->SetSizeLimits(float(button_width), kItemMaximumSide, float(button_height),
                          kItemMaximumSide, -2.0f, 0.5f);
    button->SetBehaviour(kButtonToggle | kButtonNotifyEveryMouseUp);
    button->SetSelectedColor(kSelectedGreen);
    // ItemButtonHook compares this with the parent list to recognise an item button.
    button->SetUserData(this);
    SetUserInt(button, index);
    return button;
}

// ---- Drawing and layout ----

void UIButtonList2::Render(PBufferWindow*) {}

bool UIButtonList2::CalculateLayoutTopToBottom(float, float)
{
    if (m_groupKind == BUTTON_LIST_GROUP)
        LayoutChildButtons();
    return false;
}

// Walks the entries as LayoutChildButtons does, but only to find the height. The two must step and
// wrap alike, or the buttons would not fit the height reported here.
void UIButtonList2::CalculateLayoutBottomToTop()
{
    const float left = m_frame.left;
    // The last x at which an insert button, a gap and an item button still fit. With left 0, right
    // 200, width 40 and spacing 4 it is 140; with insert buttons x runs 64, 128, 192, so the third
    // entry ends the row.
    const float wrapAt =
        m_frame.right - float(kInsertButtonSide) - float(spacing) - float(button_width);
    float x = left;
    float y = m_frame.top;
    const int n = entries.CountItems();
    for (int i = 0; i < n; i++)
    {
        if (has_insert_buttons)
            x = x + float(spacing) + float(kInsertButtonSide);
        x = x + float(spacing) + float(button_width);
        if (x > wrapAt)
        {
            x = left;
            y = y + float(button_height) + float(spacing);
        }
    }
    // The wrap is tested after each entry, so when the last entry fills its row, y is already on
    // the next one and the height includes it. The trailing insert button goes there. An empty
    // list is one row high.
    const float contentHeight = (y - m_frame.top) + float(button_height) + float(spacing);
    m_minHeight = m_maxHeight = contentHeight;
    if (m_groupKind == BUTTON_LIST_GROUP)
    {
        // Only a list that has no preferred width yet takes the default of 600; later passes keep
        // the width of the frame.
        m_preferredWidth = m_preferredWidth < 0.0f ? kDefaultPreferredWidth : m_frame.Width();
        m_preferredHeight = contentHeight;
    }
    ApplyLayoutPostProcessing();
}

void UIButtonList2::LayoutChildButtons()
{
    const float left = m_frame.left;
    const float wrapAt =
        m_frame.right - float(kInsertButtonSide) - float(spacing) - float(button_width);
    // Integer division centres the insert button on whole pixels: a height of 40 gives 12, and so
    // does 41.
    const float insertOffset = float((button_height - kInsertButtonSide) / 2);
    float x = left;
    float y = m_frame.top;
    const int n = entries.CountItems();
    for (int i = 0; i < n; i++)
    {
        button_entry2* entry = entries.ItemAt(i);
        if (has_insert_buttons && entry->insert_button != nullptr)
        {
            UIButton* plus = entry->insert_button;
            plus->MoveTo(PPoint(x, y + insertOffset), false);
            plus->SetUserData(reinterpret_cast<void*>(static_cast<intptr_t>(i)));
            SetUserInt(plus, i);
            SetStateIfChanged(plus, insert_mode && selected_index == i ? 1 : 0);
        }
        // The space is used even when this entry's insert button is missing, so positions agree
        // with the sizing pass.
        if (has_insert_buttons)
            x = x + float(spacing) + float(kInsertButtonSide);
        if (entry->button != nullptr)
        {
            UIButton* button = entry->button;
            button->MoveTo(PPoint(x, y), false);
            button->SetUserData(this);
            SetUserInt(button, i);
            // With mirror_marks the button shows the entry's own mark, otherwise the list's
            // selection. ReplaceEntry and DeselectAll clear marks without changing selected_index,
            // so the two can differ.
            const bool on = mirror_marks ? entry->marked : (!insert_mode && selected_index == i);
            SetStateIfChanged(button, on ? 1 : 0);
        }
        x = x + float(spacing) + float(button_width);
        if (x > wrapAt)
        {
            x = left;
            y = y + float(button_height) + float(spacing);
        }
    }
    if (trailing_insert_button != nullptr)
    {
        trailing_insert_button->MoveTo(PPoint(x, y + insertOffset), false);
        // The trailing button stands for the gap after the last entry, so its index equals the
        // entry count.
        trailing_insert_button->SetUserData(reinterpret_cast<void*>(static_cast<intptr_t>(n)));
        SetUserInt(trailing_insert_button, n);
        SetStateIfChanged(trailing_insert_button, insert_mode && selected_index == n ? 1 : 0);
    }
    Invalidate();
}

void UIButtonList2::Relayout()
{
    // Both are read first because CalculateLayoutBottomToTop overwrites them.
    const float oldHeight = m_preferredHeight;
    const float oldWidth = m_preferredWidth;
    CalculateLayoutBottomToTop();
    const float newHeight = m_preferredHeight;
    LayoutChildButtons();
    // A changed row count changes the list's height: the window lays out
    // again, at the width the list has now rather than the default one.
    if (newHeight != oldHeight && m_window != nullptr)
    {
        InvalidateLayout();
        // A width that was still unset goes back to its negative value, so the window's next
        // sizing pass applies the default as if this one had not run.
        m_preferredWidth = oldWidth < 0.0f ? oldWidth : m_frame.Width();
    }
}

// Replaces the child buttons with new ones for the present entries and button size. It keeps the
// entries, the marks and the selection.
void UIButtonList2::GenerateChildButtons()
{
    AutoDisableUpdates suspend(m_window, true);
    RemoveAllChildElements(false, true);
    // The old buttons are gone from the element, so the stored pointers are cleared here and in
    // the loop before anything can use them.
    trailing_insert_button = nullptr;

    // A simpler wrap point than the one in LayoutChildButtons; the positions set here hold only
    // until that method runs.
    const float provisionalRight = m_frame.right - float(kInsertButtonSide);
    const float insertOffset = float((button_height - kInsertButtonSide) / 2);
    float x = m_frame.left;
    float y = m_frame.top;
    const int n = entries.CountItems();
    for (int i = 0; i < n; i++)
    {
        button_entry2* entry = entries.ItemAt(i);
        entry->insert_button = nullptr;
        entry->button = nullptr;
        if (has_insert_buttons)
        {
            UIButton* plus = MakeInsertButton(i);
            plus->MoveTo(PPoint(x, y + insertOffset), false);
            plus->SetStateInternal(insert_mode && selected_index == i ? 1 : 0);
            if (AddElement(plus) != nullptr)
                entry->insert_button = plus;
            else
                delete plus;
            x = x + float(spacing) + float(kInsertButtonSide);
        }
        UIButton* button = MakeItemButton(entry->label, i);
        button->MoveTo(PPoint(x, y), false);
        const bool on = mirror_marks ? entry->marked : (!insert_mode && selected_index == i);
        button->SetStateInternal(on ? 1 : 0);
        if (AddElement(button) != nullptr)
            entry->button = button;
        else
            delete button;
        x = x + float(spacing) + float(button_width);
        if (x > provisionalRight)
        {
            x = m_frame.left;
            y = y + float(button_height) + float(spacing);
        }
    }
    if (has_insert_buttons)
    {
        UIButton* plus = MakeInsertButton(n);
        // No state is set here even if the gap at the end is selected; LayoutChildButtons does
        // that.
        plus->MoveTo(PPoint(x, y + insertOffset), false);
        if (AddElement(plus) != nullptr)
            trailing_insert_button = plus;
        else
            delete plus;
    }
}

// ---- Entries ----

button_entry2* UIButtonList2::MakeEntry(char* label, void* data, unsigned value, bool flag,
                                        int index)
{
    auto* entry = new button_entry2;
    entry->label = label;
    entry->data = data;
    entry->value = value;
    entry->negated_flag = !flag;
    if (has_insert_buttons)
    {
        UIButton* plus = MakeInsertButton(index);
        if (AddElement(plus) != nullptr)
            entry->insert_button = plus;
        else
            delete plus;
    }
    UIButton* button = MakeItemButton(label, index);
    if (AddElement(button) != nullptr)
        entry->button = button;
    else
        delete button;
    return entry;
}

void UIButtonList2::AddItem(char* label, void* data, unsigned value, bool flag)
{
    const int index = entries.CountItems();
    entries.AddItem(MakeEntry(label, data, value, flag, index));
}

void UIButtonList2::ReplaceEntry(button_entry2* entry, char* label, void* data, unsigned value,
                                 bool flag)
{
    entry->label = label;
    entry->data = data;
    entry->value = value;
    entry->negated_flag = !flag;
    // A replaced entry loses its mark, so the next press on it selects it instead of clearing the
    // selection.
    entry->marked = false;
    if (entry->button != nullptr)
        entry->button->SetLabel(label);
}

void UIButtonList2::InsertItem(char* label, void* data, unsigned value, bool flag)
{
    const int count = entries.CountItems();
    // The count itself is a valid insert point: it is the trailing button's and appends.
    if (has_insert_buttons && insert_mode && selected_index >= 0 && selected_index <= count)
    {
        const int index = selected_index;
        entries.AddItem(MakeEntry(label, data, value, flag, index), index);
        // Further inserts follow the new entry.
        selected_index = index + 1;
        // The entries behind the new one have moved up by one and their buttons still hold the old
        // index; this renumbers them.
        Relayout();
    }
    else if (!insert_mode && selected_index >= 0 && selected_index < count)
    {
        ReplaceEntry(entries.ItemAt(selected_index), label, data, value, flag);
        Relayout();
    }
    Invalidate();
}

void UIButtonList2::SetItem(int index, char* label, void* data, unsigned value, bool flag)
{
    if (index < 0 || index >= entries.CountItems())
        return;
    ReplaceEntry(entries.ItemAt(index), label, data, value, flag);
    Relayout();
}

void UIButtonList2::DeleteItem()
{
    // Nothing is deleted while an insert point is chosen, because selected_index then names a gap
    // and not an entry.
    if (insert_mode || selected_index < 0 || selected_index >= entries.CountItems())
        return;
    button_entry2* entry = entries.ItemAt(selected_index);
    // The buttons are reached through the entry, so they are taken out before the entry leaves the
    // list.
    if (entry->insert_button != nullptr)
        RemoveElement(entry->insert_button, false);
    if (entry->button != nullptr)
        RemoveElement(entry->button, false);
    entries.RemoveItem(selected_index);
    // The old index would now name the following entry.
    selected_index = -1;
    Relayout();
}

void UIButtonList2::Reset()
{
    entries.MakeEmpty();
    selected_index = -1;
    insert_mode = false;
    // With no entries left, this leaves at most the trailing insert button.
    GenerateChildButtons();
}

void UIButtonList2::SetButtonSize(int width, int height)
{
    button_width = width;
    button_height = height;
    GenerateChildButtons();
}

// Clears only the marks. Unlike ClearAll it keeps the selection and does not touch the buttons'
// states, which are brought up to date by the next LayoutChildButtons.
void UIButtonList2::DeselectAll()
{
    const int n = entries.CountItems();
    for (int i = 0; i < n; i++)
        entries.ItemAt(i)->marked = false;
    Invalidate();
}

void* UIButtonList2::ItemAt(int index) const
{
    button_entry2* entry = entries.ItemAt(index);
    return entry != nullptr ? entry->data : nullptr;
}

char* UIButtonList2::StringItemAt(int index) const
{
    button_entry2* entry = entries.ItemAt(index);
    return entry != nullptr ? entry->label : nullptr;
}

// ---- Selection ----

void UIButtonList2::ClearAll()
{
    selected_index = -1;
    insert_mode = false;
    const int n = entries.CountItems();
    for (int i = 0; i < n; i++)
    {
        button_entry2* entry = entries.ItemAt(i);
        entry->marked = false;
        SetStateIfChanged(entry->button, 0);
        SetStateIfChanged(entry->insert_button, 0);
    }
    SetStateIfChanged(trailing_insert_button, 0);
    Invalidate();
}

// Changes no mark or button state and posts nothing; the caller goes on to DeleteItem or Relayout,
// which bring the buttons into line.
void UIButtonList2::SelectEntryQuietly(int index)
{
    selected_index = index;
    insert_mode = false;
}

void UIButtonList2::HandleItemMessage(PMessage* message)
{
    auto* button = static_cast<UIButton*>(message->FindPointer("button"));
    // A message without a set "mousedown" is a release: it only passes on release_message and
    // leaves the selection as it is. It comes before the button is looked at, because
    // MessageHandler lets a release through even when the button is gone.
    if (!message->FindBool("mousedown"))
    {
        if (release_message != nullptr && m_window != nullptr)
            m_window->PostMessage(release_message, GetContext());
        return;
    }
    if (button == nullptr)
        return;
    const int index = UserInt(button);
    button_entry2* entry = entries.ItemAt(index);
    if (entry == nullptr)
        return;
    // Pressing the marked entry again clears the whole selection, and no selection message is
    // posted for that.
    if (entry->marked)
    {
        ClearAll();
        return;
    }
    const int n = entries.CountItems();
    for (int i = 0; i < n; i++)
    {
        button_entry2* other = entries.ItemAt(i);
        if (i == index)
            continue;
        other->marked = false;
        SetStateIfChanged(other->button, 0);
        SetStateIfChanged(other->insert_button, 0);
    }
    entry->marked = true;
    // The button toggles on its own when pressed, so its state is set to match the mark and not
    // assumed.
    SetStateIfChanged(entry->button, 1);
    SetStateIfChanged(entry->insert_button, 0);
    SetStateIfChanged(trailing_insert_button, 0);
    selected_index = index;
    insert_mode = false;
    Invalidate();
    if (selection_message != nullptr && m_window != nullptr)
    {
        // The same message object is used for each selection, so the fields are replaced and not
        // added, and a null label goes out as an empty string.
        selection_message->ReplacePointer("dataptr", entry->data);
        selection_message->ReplaceString("label", entry->label != nullptr ? entry->label : "");
        m_window->PostMessage(selection_message, GetContext());
    }
}

void UIButtonList2::HandleInsertMessage(PMessage* message)
{
    auto* button = static_cast<UIButton*>(message->FindPointer("button"));
    if (button == nullptr)
        return;
    const intptr_t point = reinterpret_cast<intptr_t>(button->UserData());
    const int n = entries.CountItems();
    // The point may equal n, which is the gap after the last entry.
    if (point < 0 || point > n)
        return;
    const int index = static_cast<int>(point);
    // Pressing the active insert button again leaves insert mode.
    if (insert_mode && selected_index == index)
    {
        ClearAll();
        return;
    }
    for (int i = 0; i < n; i++)
    {
        button_entry2* entry = entries.ItemAt(i);
        entry->marked = false;
        SetStateIfChanged(entry->button, 0);
        // The pressed button is left out of the clearing so that it does not go off and on again.
        if (entry->insert_button != button)
            SetStateIfChanged(entry->insert_button, 0);
    }
    if (trailing_insert_button != button)
        SetStateIfChanged(trailing_insert_button, 0);
    SetStateIfChanged(button, 1);
    selected_index = index;
    insert_mode = true;
    Invalidate();
}

// Runs for messages from both kinds of button and returns true whether or not it could act on one.
// The cookie is only a key until the registry and the window have confirmed the list.
bool UIButtonList2::MessageHandler(void* cookie, PMessage* message)
{
    if (cookie == nullptr || message == nullptr)
        return true;
    UIWindowBase* window = nullptr;
    UIElementRef reference;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        auto found = Registry().find(cookie);
        if (found == Registry().end())
            return true;
        window = found->second.window;
        // Serial and window are copied out so that the registry lock is free before the view lock
        // is taken. AttachedToWindow takes the registry lock while the hierarchy is changing, so
        // holding both here in the opposite order could deadlock.
        reference = UIElementRef{static_cast<UIButtonList2*>(cookie), found->second.serial};
    }
    if (window == nullptr || !window->LockViewHierarchy())
        return true;
    // Only a list still in this window, and only its own buttons: the
    // message may have waited in the queue while either went.
    if (window->HasElement(reference))
    {
        auto* list = static_cast<UIButtonList2*>(reference.element);
        auto* button = static_cast<UIElement*>(message->FindPointer("button"));
        // The pointer is only compared with the list's children at this stage, since the button
        // may already have been deleted.
        const bool ownButton = button != nullptr && list->HasChildElement(button);
        if (message->what == kButtonList2ItemCode && (ownButton || !message->FindBool("mousedown")))
            list->HandleItemMessage(message);
        else if (message->what == kButtonList2InsertCode && ownButton)
            list->HandleInsertMessage(message);
    }
    window->UnlockViewHierarchy();
    return true;
}

// ---- Right click ----

void UIButtonList2::RunRemoveMenu(UIButton* button, PPoint point)
{
    UIWindowBase* window = m_window;
    if (window == nullptr)
        return;
    const int index = UserInt(button);
    // A weak reference does not keep the list alive; it lets the callback ask the window whether
    // the list is still there.
    const UIElementRef self = WeakRef();
    auto menu = std::make_shared<UIPopUp>();
    menu->AddItem(new UIMenuItem("Remove Chord", kButtonList2DeleteCode));
    // The choice comes once the menu closed: the list may be gone by then.
    menu->Go2Async(point, window, button,
                   [this, menu, window, self, index](UIMenuItem* chosen)
                   {
                       if (!window->HasElement(self))
                           return;
                       const bool remove = chosen != nullptr && chosen->Message() != nullptr &&
                                           chosen->Message()->what == kButtonList2DeleteCode;
                       // Entries may have been removed while the menu was open, so the index from
                       // before is checked again.
                       if (index < 0 || index >= entries.CountItems())
                           return;
                       // DeleteItem works on the selection, so the entry is selected first.
                       // Closing the menu without a choice therefore still leaves this entry
                       // selected.
                       SelectEntryQuietly(index);
                       if (remove)
                           DeleteItem();
                       else
                           Relayout();
                   });
}

bool UIButtonList2::ItemButtonHook(UIButton* button, PPoint point, int buttons, int, int)
{
    // Only a value of exactly 2 opens the menu; a press with another button held as well returns
    // false.
    if (buttons != 2)
        return false;
    auto* list = dynamic_cast<UIButtonList2*>(button != nullptr ? button->Parent() : nullptr);
    // The user data of an insert button is an index and not the list, so this lets only item
    // buttons through.
    if (list != nullptr && button->UserData() == list)
        list->RunRemoveMenu(button, point);
    return true;
}

// Plain functions that can be given to messages and buttons as callbacks; the work is done in the
// class's static methods.
bool uibuttonlist2_message_handler(void* list, PMessage* message)
{
    return UIButtonList2::MessageHandler(list, message);
}

bool chord_button_state_change_hook(UIButton* button, PPoint point, int buttons, int clicks,
                                    int modifiers)
{
    return UIButtonList2::ItemButtonHook(button, point, buttons, clicks, modifiers);
}

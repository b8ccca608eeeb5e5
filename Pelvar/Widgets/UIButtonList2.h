#pragma once
// UIButtonList2: an editable row of item buttons that wraps into further
// rows. Every entry is one labelled button carrying the caller's data
// pointer; optional small "+" buttons before every entry and after the last
// choose an insertion point for InsertItem; a right click on an item offers
// "Remove Chord". Choosing an item posts the selection message with
// "dataptr" and "label" to the window.
//
// Button states are derived from selected_index, insert_mode and the
// entries' marked flags at every placement. All work runs on the window's
// looper thread under the view-hierarchy lock (or on a detached list by
// whoever builds it).
#include "TList.h"
#include "UIElement.h"

#include <cstdint>

class PMessage;
class UIButton;

// The group kind that marks a button list for the layout.
inline constexpr UIGroupKind BUTTON_LIST_GROUP = static_cast<UIGroupKind>(101);

// The four-character codes the list's buttons send and its menu uses.
inline constexpr uint32_t kButtonList2ItemCode = 0x42757474;   // 'Butt'
inline constexpr uint32_t kButtonList2InsertCode = 0x496E7372; // 'Insr'
inline constexpr uint32_t kButtonList2DeleteCode = 0x44656C21; // 'Del!'

// One entry of the list.
struct button_entry2
{
    // The item button (a child of the list).
    UIButton* button = nullptr;
    // The "+" before this entry, or null without insert buttons.
    UIButton* insert_button = nullptr;
    // The caller's text, not copied: it must stay valid while the entry
    // exists (the button keeps a copy for display).
    char* label = nullptr;
    void* data = nullptr;
    // Kept for the caller; the list does not read them.
    uint32_t value = 0;
    bool negated_flag = false;
    bool marked = false;
};

class UIButtonList2 : public UIElement
{
public:
    // Copies both messages (either may be null). With insert buttons the
    // trailing "+" is made at once. flag2 and flag3 are stored only.
    UIButtonList2(bool has_insert_buttons, bool flag2, bool flag3, bool mirror_marks,
                  int button_width, int button_height, PMessage* selection_message,
                  PMessage* release_message, int spacing);
    ~UIButtonList2() override;
    UIButtonList2(const UIButtonList2&) = delete;
    UIButtonList2& operator=(const UIButtonList2&) = delete;

    // Draws nothing of its own: the buttons draw themselves.
    void Render(PBufferWindow* bitmap) override;
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;

    // Appends an entry with its "+" (with insert buttons) and its item
    // button; they are placed at the next layout.
    void AddItem(char* label, void* data, unsigned value, bool flag);
    // At a chosen insertion point: inserts there and moves the point past
    // the new entry. Else, with a selected entry: replaces it. Repaints.
    void InsertItem(char* label, void* data, unsigned value, bool flag);
    // Replaces the entry at index; other indices are ignored.
    void SetItem(int index, char* label, void* data, unsigned value, bool flag);
    // Removes the selected entry; nothing without one or while an
    // insertion point is chosen.
    void DeleteItem();
    // Removes every entry and rebuilds the buttons.
    void Reset();
    void SetButtonSize(int width, int height);
    // Clears every marked flag; button states follow at the next layout.
    void DeselectAll();
    int CountItems() const { return entries.CountItems(); }
    // The data pointer, or null outside the entries.
    void* ItemAt(int index) const;
    // The label pointer, or null outside the entries.
    char* StringItemAt(int index) const;
    // The entry record, or null outside the entries.
    button_entry2* EntryAt(int index) const { return entries.ItemAt(index); }
    UIButton* TrailingInsertButton() const { return trailing_insert_button; }

    // Deletes and recreates every button child.
    void GenerateChildButtons();
    // Places the buttons and sets their states.
    void LayoutChildButtons();

    int SelectedIndex() const { return selected_index; }
    bool IsInsertMode() const { return insert_mode; }
    bool HasInsertButtons() const { return has_insert_buttons; }
    bool MirrorsMarks() const { return mirror_marks; }
    PMessage* SelectionMessage() const { return selection_message; }
    PMessage* ReleaseMessage() const { return release_message; }

    // The handler of the buttons' 'Butt' and 'Insr' messages (cookie: the
    // list); runs on the window's looper and always reports handled.
    static bool MessageHandler(void* list, PMessage* message);
    // The item buttons' hook: a right click (buttons 2) opens the
    // "Remove Chord" menu and reports true; anything else reports false.
    static bool ItemButtonHook(UIButton* button, PPoint point, int buttons, int clicks,
                               int modifiers);

protected:
    // Fields in the order of the record.
    int32_t button_width = 0;
    int32_t button_height = 0;
    int32_t spacing = 0;
    int32_t selected_index = -1;
    PMessage* selection_message = nullptr;
    PMessage* release_message = nullptr;
    bool insert_mode = false;
    bool has_insert_buttons = false;
    // Kept for callers that pass them; the list does not read them.
    bool flag2 = false;
    bool flag3 = false;
    bool mirror_marks = false;
    TObjectList<button_entry2*> entries;
    UIButton* trailing_insert_button = nullptr;

private:
    UIButton* MakeInsertButton(int index);
    UIButton* MakeItemButton(const char* label, int index);
    // A new entry with its buttons added; the caller stores it in entries.
    button_entry2* MakeEntry(char* label, void* data, unsigned value, bool flag, int index);
    // Replaces the entry's fields and relabels its button.
    void ReplaceEntry(button_entry2* entry, char* label, void* data, unsigned value, bool flag);
    void HandleItemMessage(PMessage* message);
    void HandleInsertMessage(PMessage* message);
    // Clears selection, insertion point and marks; every button off.
    void ClearAll();
    // Selects the entry (no insertion point) without posting.
    void SelectEntryQuietly(int index);
    void RunRemoveMenu(UIButton* button, PPoint point);
    void Relayout();
};

// The names the buttons' messages and hook use.
bool uibuttonlist2_message_handler(void* list, PMessage* message);
bool chord_button_state_change_hook(UIButton* button, PPoint point, int buttons, int clicks,
                                    int modifiers);

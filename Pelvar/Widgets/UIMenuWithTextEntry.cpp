/*
 * Each constructor stores the texts, fills the menu, marks the entries matching the current value,
 * appends the other-entry and then builds the two children in SetupUI. Whether a proposal matched
 * decides both if the other-entry is marked and if the text field starts hidden. Later changes
 * arrive through MenuChosen or TextEntered, which write the shared value first and call the
 * owner's callback last. The function form also rebuilds its rows before the menu opens, while the
 * list forms keep theirs.
 */
#include "UIMenuWithTextEntry.h"

#include "DataItem.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UITextControl.h"

#include <cstring>

namespace
{

constexpr const char* kDefaultOtherLabel = "Other...";
// Menu field flags: a choice marks the chosen entry alone and shows it.
constexpr int kFieldFlags = kMenuFieldMarkChoice | kMenuFieldShowChoice;
// Text field flags of the free entry.
constexpr int kTextFlags = 195;

// The text an entry stands for: its text value, else its label.
const char* ValueOf(UIMenuItem* item)
{
    // An entry labelled "Large" with text data "L" stands for "L", so a current value of "Large"
    // does not match it.
    const char* text = item->Data().GetString();
    return text != nullptr ? text : item->Label();
}

} // namespace

UIMenuWithTextEntry::UIMenuWithTextEntry(TArray<PString> proposals, PString valueIn,
                                         PString otherText, PString otherLabel)
    : UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f)
{
    // Must come first: marking compares against value, and appending the other-entry reads
    // other_label.
    InitGroup(valueIn, otherText, otherLabel);
    auto* menu = new UIPopUp(proposals);
    field = new UIMenuField(menu, kFieldFlags);
    const bool found = MarkTheValueItem(menu);
    AppendOther(menu, !found);
    SetupUI(!found);
}

UIMenuWithTextEntry::UIMenuWithTextEntry(TArray<char const*> proposals, PString valueIn,
                                         PString otherText, PString otherLabel)
    : UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f)
{
    InitGroup(valueIn, otherText, otherLabel);
    auto* menu = new UIPopUp(proposals);
    field = new UIMenuField(menu, kFieldFlags);
    const bool found = MarkTheValueItem(menu);
    AppendOther(menu, !found);
    SetupUI(!found);
}

UIMenuWithTextEntry::UIMenuWithTextEntry(std::function<void(UIPopUp*)> build, PString valueIn,
                                         PString otherText, PString otherLabel)
    : UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f), m_build(std::move(build))
{
    InitGroup(valueIn, otherText, otherLabel);
    field = new UIMenuField(new UIPopUp(), kFieldFlags);
    // The proposals are built anew at every click, so the menu always shows
    // what the function offers now, with the current value marked.
    field->prepare_menu = [this](UIPopUp* menu) { Rebuild(menu); };
    // The first fill cannot wait for a click, since SetupUI needs its result and takes the field's
    // label from the marked entry.
    const bool found = Rebuild(field->Menu());
    SetupUI(!found);
}

UIMenuWithTextEntry::~UIMenuWithTextEntry() = default;

void UIMenuWithTextEntry::InitGroup(PString valueIn, PString otherText, PString otherLabel)
{
    value = valueIn;
    other_text = otherText;
    other_label = otherLabel;
}

bool UIMenuWithTextEntry::Rebuild(UIPopUp* menu)
{
    menu->RemoveAllItems();
    // The old rows are gone here. A stale pointer could equal the address of a new proposal, which
    // MarkTheValueItem would then skip.
    m_otherItem = nullptr;
    if (m_build)
        m_build(menu);
    const bool found = MarkTheValueItem(menu);
    AppendOther(menu, !found);
    return found;
}

// Adds marks but clears none, so it relies on freshly built rows. Duplicates of the value are all
// marked.
bool UIMenuWithTextEntry::MarkTheValueItem(UIPopUp* menu)
{
    bool found = false;
    for (int i = 0; i < menu->CountItems(); i++)
    {
        UIMenuItem* item = menu->ItemAt(i);
        if (item->IsSeparator() || item == m_otherItem)
            continue;
        if (item->Data().GetString() == nullptr)
            item->SetData(DataItem(PString(item->Label())));
        if (value == ValueOf(item))
        {
            item->SetMarked(true);
            found = true;
        }
    }
    return found;
}

// With proposals "5" and "6" and the value "7", nothing matches, so marked is true and the text
// field starts visible with "7".
void UIMenuWithTextEntry::AppendOther(UIPopUp* menu, bool marked)
{
    menu->AddSeparatorItem();
    const char* label = other_label.Length() > 0 ? other_label.String() : kDefaultOtherLabel;
    m_otherItem = menu->AddItem(new UIMenuItem(label, DataItem(PString(kOtherValue))));
    if (m_otherItem != nullptr && marked)
        m_otherItem->SetMarked(true);
}

void UIMenuWithTextEntry::SetupUI(bool showText)
{
    auto* text = new UITextControl(UIElement::Unit(10.0f), kTextFlags);
    field->callback = [this](UIMenuField*, UIMenuItem* item) { MenuChosen(item); };
    field->UpdateMenuLabel();
    text->SetText(value.String(), "");
    text->OnEnter([this](UITextControl* control) { TextEntered(control); });
    // The order matters: TextField() casts the child at index 1 without checking its type.
    AddElement(field, -1, true);
    AddElement(text, -1, true);
    if (!showText)
        text->Hide();
}

UITextControl* UIMenuWithTextEntry::TextField() const
{
    return static_cast<UITextControl*>(ChildAt(1));
}

void UIMenuWithTextEntry::MenuChosen(UIMenuItem* item)
{
    UITextControl* text = TextField();
    if (item == m_otherItem)
    {
        // The value becomes other_text, not the entry's own "other" data.
        value = other_text;
        if (text != nullptr)
        {
            text->SetText(value.String());
            if (text->HiddenCounter() > 0)
                text->Show();
        }
    }
    else
    {
        value = ValueOf(item);
        // Hides only a visible field, so that choosing several proposals in a row does not raise
        // the hidden counter beyond what one Show undoes.
        if (text != nullptr && text->HiddenCounter() <= 0)
            text->Hide();
    }
    field->UpdateMenuLabel();
    if (callback)
        callback(this);
}

void UIMenuWithTextEntry::TextEntered(UITextControl* text)
{
    value = text->Text();
    if (callback)
        callback(this);
}

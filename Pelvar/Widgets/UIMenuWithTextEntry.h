#pragma once
// UIMenuWithTextEntry: picks a text value from a menu of proposals or takes
// any other typed value. A horizontal group of a menu field (the proposals,
// a separator and the other-entry, "Other..." by default) and a text field
// shown while the value is not one of the proposals. The proposals come
// from a list, or from a build function that fills the menu at every click.
//
// Threads: the window's looper thread, like its two children.
#include "PString.h"
#include "TArray.h"
#include "UIElement.h"

#include <functional>

class UIMenuField;
class UIMenuItem;
class UIPopUp;
class UITextControl;

class UIMenuWithTextEntry : public UIElement
{
public:
    UIMenuWithTextEntry(TArray<PString> proposals, PString value, PString otherText,
                        PString otherLabel);
    UIMenuWithTextEntry(TArray<char const*> proposals, PString value, PString otherText,
                        PString otherLabel);
    // An empty build function lists no proposals.
    UIMenuWithTextEntry(std::function<void(UIPopUp*)> build, PString value, PString otherText,
                        PString otherLabel);
    ~UIMenuWithTextEntry() override;
    UIMenuWithTextEntry(const UIMenuWithTextEntry&) = delete;
    UIMenuWithTextEntry& operator=(const UIMenuWithTextEntry&) = delete;

    // Gives top-level entries without a text value their label as value and
    // marks every entry carrying the current value; true when one did.
    bool MarkTheValueItem(UIPopUp* menu);
    // Makes the text field and wires both children.
    void SetupUI(bool showText);

    const PString& Value() const { return value; }
    UIMenuField* Field() const { return field; }
    // The second child.
    UITextControl* TextField() const;

    PString value;
    PString other_label;
    PString other_text;
    // Called after every change of the value; assigned by the owner.
    std::function<void(UIMenuWithTextEntry*)> callback;
    UIMenuField* field = nullptr;

    // The value the other-entry carries.
    static constexpr const char* kOtherValue = "other";

private:
    void InitGroup(PString value, PString otherText, PString otherLabel);
    // Appends the separator and the other-entry, marked when marked is true.
    void AppendOther(UIPopUp* menu, bool marked);
    // The function constructor's menu step: rebuilds and marks; true when
    // a proposal carries the value.
    bool Rebuild(UIPopUp* menu);
    void MenuChosen(UIMenuItem* item);
    void TextEntered(UITextControl* text);

    std::function<void(UIPopUp*)> m_build;
    // The other-entry of the menu as last built: told apart by identity, so
    // that a proposal whose value is "other" stays a proposal.
    UIMenuItem* m_otherItem = nullptr;
};

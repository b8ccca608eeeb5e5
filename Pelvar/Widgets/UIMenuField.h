#pragma once
// UIMenuField: the drop-down field. A button drawn with layout 39 showing a
// caption and the current choice; a click opens its pop-up at the top-left
// corner of its box. After a choice it marks entries, recomputes the shown
// text from the marks (as its flags say) and reports the choice through its
// callback or by posting the chosen entry's message.
//
// Threads: mouse handling on the window's looper thread, which the open
// menu blocks; marking and label changes take the view-hierarchy lock; the
// callback and the message post run after it is released.
#include "UIButton.h"

#include <cstddef>
#include <cstdint>
#include <functional>

class PText2;
class UIMenuItem;
class UIPopUp;

// Behaviour flags of a menu field.
enum : uint32_t
{
    // A choice unmarks the top-level entries and marks the chosen one.
    kMenuFieldMarkChoice = 0x1,
    // With 0x1 a choice shows the chosen label; with 0x1 or 0x2 the
    // constructors and UpdateMenuLabel show the marked entry's label.
    kMenuFieldShowChoice = 0x2,
    // A click anywhere on the element opens the menu.
    kMenuFieldClickAnywhere = 0x4,
    // With 0x1 and 0x2 the shown label is cut before its first "(".
    kMenuFieldCutAtParenthesis = 0x10,
    // A choice toggles the chosen entry's mark.
    kMenuFieldToggleMark = 0x800,
    // After a choice the field lists every marked entry.
    kMenuFieldListMarked = 0x1000,
    // The field lists the leading entries (up to the first "-" label).
    kMenuFieldListLeading = 0x2000,
    // With 0x2000: "(n) " in front and "<none>" for an empty list.
    kMenuFieldCountPrefix = 0x4000,
    // A choice marks the entry alone among the plain entries of its menu.
    kMenuFieldMarkInSubmenu = 0x8000,
    // The button gets behaviour 0x400.
    kMenuFieldButtonBehaviour400 = 0x20000,
    // The caption constructor clears UI_ADJUST_MINIMUM_WIDTH.
    kMenuFieldNoMinimumWidth = 0x40000,
};

class UIMenuField : public UIButton
{
public:
    using Callback = std::function<void(UIMenuField*, UIMenuItem*)>;

    // A null menu is replaced by a new empty one; a given one is taken over.
    UIMenuField(const char* caption, const char* menuLabel, float divider, UIPopUp* menu, int flags,
                Callback callback = nullptr);
    UIMenuField(UIPopUp* menu, int flags);
    UIMenuField(int flags, Callback callback);
    ~UIMenuField() override;
    UIMenuField(const UIMenuField&) = delete;
    UIMenuField& operator=(const UIMenuField&) = delete;

    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;

    // The caption (the button's selected label).
    const char* Label() const;
    UIMenuField* SetLabel(const char* caption);
    // The shown choice (the button's label).
    const char* MenuLabel() const;
    UIMenuField* SetMenuLabel(const char* text);
    UIPopUp* Menu() const { return m_menu; }
    // Takes the menu over and deletes the previous one (null: a new empty one).
    void SetMenu(UIPopUp* menu);
    uint32_t MenuFlags() const { return m_menuFlags; }
    // Recomputes the shown text from the marked entries.
    void UpdateMenuLabel();

    // The reaction to a choice, and the hook that may rebuild the menu at
    // the start of every click; owners assign them directly.
    Callback callback;
    std::function<void(UIPopUp*)> prepare_menu;

private:
    void Init(UIPopUp* menu, int flags);
    // With 0x1 or 0x2: the marked entry's label is shown.
    void ShowMarkedAtStart();
    // The shown text of an entry: symbols converted, cut before "(" when
    // the flags ask for it.
    PString ShownLabelOf(UIMenuItem* item) const;
    // Runs the flag steps of a choice; false when the field left its window.
    bool ApplyChoice(UIMenuItem* item);
    // What a choice does once the menu closed (item null: none).
    void AfterChoice(UIWindowBase* window, const UIElementRef& self, UIPopUp* menu,
                     UIMenuItem* item);

    UIPopUp* m_menu = nullptr;
    uint32_t m_menuFlags = 0;
};

// The bytes 0xAE, 0xB2 and 0xA9 (Latin-1 registered sign, superscript two,
// copyright sign) standing alone become their UTF-8 forms; bytes that belong
// to a valid UTF-8 sequence stay as they are.
PString ConvertMenuSymbols(const char* label);

// Writes string, or a shortened form with "..." (at the end, or at the
// start with fromEnd), into out, never more than outSize bytes including the
// terminator; cuts fall between UTF-8 characters. Widths are measured in the
// font of text (the system font when text is null). Returns true.
bool LimitStringWidth(PText2* text, const char* string, char* out, int outSize, int maxWidth,
                      int fromEnd);

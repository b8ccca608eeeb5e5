#pragma once
// UIMenuSelector: a button showing "label: value" whose value the user
// changes through a pop-up menu of named values, stepping arrows with
// auto-repeat, the mouse wheel or a number typed into the in-place editor.
// The values come from a table of up to 128 named values (texts with an
// integer or a float), from an integer or float range (with named special
// values), or from a plain pop-up menu.
//
// Changes are reported to the callback, then (without a hook) by posting
// the notification message; the hook is called last.
//
// Threads: mouse handling on the window's looper thread, which an open menu,
// a held arrow and the short pauses block; the typed entry completes on the
// thread that ended the edit and changes the value under the view-hierarchy
// lock.
#include "UIButton.h"

#include <cstdint>
#include <functional>

class PFont;
class PMessage;
class UIMenuItem;
class UIPopUp;
class UIMenuSelector;

using UIMenuSelectorHook = void (*)(UIMenuSelector*, int);

// Behaviour flags of a menu selector.
enum : uint32_t
{
    // A primary click in the rightmost 20 points steps the value.
    kSelectorArrows = 0x2,
    // A primary single click elsewhere does nothing.
    kSelectorNoClick = 0x4,
    // A primary single click opens the table's menu (when there is a table).
    kSelectorClickOpensMenu = 0x8,
    // Clicks with other buttons do nothing.
    kSelectorNoOtherButtons = 0x10,
    // A primary double click opens the text entry.
    kSelectorDoubleClickEdits = 0x40,
    // The button gets behaviour 0x400.
    kSelectorButtonBehaviour400 = 0x80,
    // "Next" moves to the following table entry (else the preceding one).
    kSelectorAscending = 0x100,
    // In mode 1 a value without entry is shown with the caption as format.
    kSelectorCaptionFormat = 0x200,
};

// What the selector's value is.
enum : int32_t
{
    kSelectorPlainMenu = 0,
    kSelectorIntRange = 1,
    kSelectorFloatRange = 2,
    kSelectorIntTable = 3,
    kSelectorFloatTable = 4,
};

class UIMenuSelector : public UIButton
{
public:
    static constexpr int kMaxPairs = 128;
    static constexpr int kTextSize = 128;

    struct Pair
    {
        char text[kTextSize];
        char display[kTextSize];
        int32_t int_value;
        float float_value;
    };

    // The menu is taken over (a new empty one when null); the font is not
    // read.
    UIMenuSelector(const char* label, const char* caption, UIPopUp* menu, int flags,
                   UIMenuSelectorHook hook, PFont* font = nullptr);
    UIMenuSelector(const char* label, const char* caption, UIPopUp* menu, int flags,
                   std::function<void(UIMenuSelector*)> callback, PFont* font = nullptr);
    ~UIMenuSelector() override;
    UIMenuSelector(const UIMenuSelector&) = delete;
    UIMenuSelector& operator=(const UIMenuSelector&) = delete;

    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseUp(PPoint point) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;

    void SetHookFunction(UIMenuSelectorHook hook) { m_hook = hook; }
    void GetHookFunction(UIMenuSelectorHook* hook) const;
    // Keeps a copy; null clears.
    void SetNotificationMessage(PMessage* message);
    PMessage* NotificationMessage() const { return m_notification; }
    void SetCallback(std::function<void(UIMenuSelector*)> callback);

    UIPopUp* Menu() const { return m_menu; }
    const char* Label() const { return m_selectorLabel; }
    const char* Caption() const { return m_selectorCaption; }
    int Selection() const { return m_selection; }
    void SetSelection(int index);
    // caption null: the label.
    void SetLabel(const char* label, const char* caption);
    // The text goes to the button unchanged.
    void SetMenuLabel(const char* text);
    // The button's box in window coordinates.
    PRect PopupFrame() const;
    int Mode() const { return m_mode; }
    uint32_t SelectorFlags() const { return m_selectorFlags; }

    // ---- Values ----
    int GetInt() const;
    float GetFloat() const;
    void SetInt(int value);
    void SetFloat(float value);
    void SetAssignedInt(int value);
    void SetAssignedFloat(float value);
    int GetAssignedIntValue() const;
    float GetAssignedFloatValue() const;
    int LocateSpecialValueIndex(int value) const;
    int LocateSpecialValueIndex(float value) const;
    int Current() const { return m_current; }

    // ---- Ranges (mode 1 and 2) ----
    // Switches to mode 1 with the bounds, step and value.
    void SetIntRange(int minimum, int maximum, int step, bool showSign);
    // Switches to mode 2; format is a printf format of one float (cut to 15
    // bytes; null or one that is not a single float conversion gives "%g").
    void SetFloatRange(float minimum, float maximum, float step, const char* format,
                       bool integerSteps);

    // ---- Table ----
    // Each appends one entry when there is room; the returning forms give
    // the new entry count (the refused entry not counted).
    void AssignStringValuePair(const char* text, int value, const char* display = nullptr);
    int AssignStringFloatValuePair(const char* text, float value);
    int AssignSpecialStringValuePair(const char* text, int value);
    int AssignSpecialStringFloatValuePair(const char* text, float value);
    void Reset();
    // naming 0 mixed, 1 sharp, other flat; the third argument is not read.
    void AssignMIDINotes(int first, int last, int unused, int naming);
    int AssignTwelveNotes(int naming);
    int AssignTwelveRelativeNotes();
    // count is limited to 0..12.
    int AssignTwelveRelativeNotesWithBs(int count);
    int AssignTwelveScaleDegrees();
    int CountPairs() const { return m_pairCount; }
    // Null outside the table.
    const Pair* PairAt(int index) const;

    void SetNextValue();
    void SetPrevValue();
    void GenerateMenu();

private:
    void Init(const char* label, const char* caption, UIPopUp* menu, int flags);
    // Appends an entry; false when the table is full.
    bool AppendPair(const char* text, const char* display, int intValue, float floatValue);
    const char* ShownTextOf(int index) const;
    void ShowText(const char* text);
    void ShowEntry(int index, bool useText);
    void ShowCurrentValue();
    int NearestIntEntry(int value) const;
    int NearestFloatEntry(float value) const;
    void StepTable(bool forward);
    // Callback, then (with postMessage, without a hook) the notification
    // message; false when the callback removed the selector.
    bool Notify(bool postMessage);
    void TextEntered(const PString& text, bool accepted);
    void CallHookAfter(int milliseconds, int value);
    void Pause(int milliseconds);
    void OpenTableMenu();
    void OpenPlainMenu();
    void Step(PPoint point);
    void StartTextEntry();
    PPoint MenuPoint() const;
    bool InBox(PPoint point) const;

    int32_t m_selection = 0;
    char m_selectorLabel[kTextSize] = {};
    char m_selectorCaption[kTextSize] = {};
    bool m_labelsPrefixed = false;
    PMessage* m_notification = nullptr;
    int32_t m_mode = kSelectorPlainMenu;
    int32_t m_intMin = 0;
    int32_t m_intMax = 1;
    int32_t m_intStep = 1;
    int32_t m_intValue = 0;
    bool m_showSign = false;
    float m_floatMin = 0.0f;
    float m_floatMax = 1.0f;
    float m_floatStep = 1.0f;
    char m_floatFormat[16] = {};
    bool m_integerSteps = false;
    float m_floatValue = 0.0f;
    int32_t m_pairCount = 0;
    Pair* m_pairs = nullptr;
    int32_t m_current = -1;
    UIPopUp* m_menu = nullptr;
    uint32_t m_selectorFlags = 0;
    bool m_menuDirty = true;
    UIMenuSelectorHook m_hook = nullptr;
    std::function<void(UIMenuSelector*)> m_callback;
};

#pragma once
// UIUniversalController: a labelled control for one integer setting with a
// fixed list of named states, shown as a row of buttons, a menu field or a
// check box; each layout pass shows the widest built presentation that fits.
// The value lives in up to four bindings (typed data, observed DataItem,
// caller's integer, local copy); a user choice writes them all, calls
// on_change and refreshes.
//
// Threads: used on its window's thread. A bound DataItem set on another
// thread refreshes the controller on that thread.
#include "PString.h"
#include "TList.h"
#include "UIElement.h"

#include <cstdint>
#include <functional>

class DataItem;
class UIButton;
class UIButtonGroup;
class UICheckBox;
class UIMenuField;
class UIMenuItem;
class UIString;
template <class T> class TData;

// Kind of report passed to change callbacks; the universal controllers
// always pass 0.
typedef uint8_t ui_action;

// One state of a universal controller.
struct ui_value_info
{
    // The state's own on/off setting (type 2 only).
    bool selected = false;
    PString label;
    // With type 3 the bit or bits the state sets.
    int32_t value = 0;
};

// What the states mean.
typedef int32_t UniType;
enum : UniType
{
    // The value equals the current state's value.
    UNI_SINGLE = 1,
    // Each state's selected flag is its own on/off setting.
    UNI_FLAGS = 2,
    // The value is a bit mask; a state is on when any of its bits is set.
    UNI_BITMASK = 3,
};

// Which presentations are built and how they look.
typedef uint32_t UniOption;
enum : UniOption
{
    UNI_CHECKBOX = 0x1,
    UNI_MENU = 0x2,
    UNI_BUTTONS = 0x4,
    UNI_BUTTONS_WRAP = 0x8,
    UNI_BUTTONS_WRAP_ANY = 0x10,
    UNI_CHECKBOX_WITH_LABEL = 0x20,
    UNI_GROUP_PADDED_BUTTONS = 0x100,
    UNI_FIXED_MENU_SIZE = 0x200,
    UNI_ALT_BUTTON_LOOK = 0x400,
    UNI_PADDED_BUTTONS = 0x800,
    // Typed controller only.
    UNI_ALT_BUTTON_FONT = 0x1000,
};

// Shown presentation.
enum : int32_t
{
    UNI_PRESENTATION_NONE = -1,
    UNI_PRESENTATION_BUTTONS = 0,
    UNI_PRESENTATION_MENU = 1,
    UNI_PRESENTATION_CHECKBOX = 2,
};

class UIUniversalController : public UIElement
{
public:
    UIUniversalController(UniType type, UniOption options);
    // Type 1 over the data's choices; its description becomes the help
    // text. Exactly "No" and "Yes" make a check box unless options are 0x20.
    UIUniversalController(TData<int>& data, UniOption options);
    ~UIUniversalController() override;
    UIUniversalController(const UIUniversalController&) = delete;
    UIUniversalController& operator=(const UIUniversalController&) = delete;

    void FontSizeChanged() override;
    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;
    virtual void SetEnabled(bool enabled);

    // ---- Set-up; each takes effect at the next rebuild or refresh ----
    UIUniversalController* SetLabel(const char* text);
    UIUniversalController* SetDivider(float width);
    UIUniversalController* AddState(const char* label, int value);
    // "label|value|label|value"; a final label without a value is dropped.
    UIUniversalController* AddStates(const char* text);
    UIUniversalController* MakeEmpty();
    UIUniversalController* SetExternalData(int* variable);
    UIUniversalController* SetDataItem(DataItem* item);
    UIUniversalController* SetMenuLabel(const PString& text);

    // ---- Value ----
    int GetValue() const;
    // By the program: no on_change.
    void SetValue(int value);
    // Null when no state matches.
    const char* GetValueString() const;
    const char* StringForValue(int value) const;
    // -1 when no state matches.
    int ValueForString(const char* text) const;
    int ValueForString(const PString& text) const;
    static bool is_selected_condition(ui_value_info* state);

    // ---- Internal operations, public for the layout and the hooks ----
    void SetupElementsForWidth(float width);
    void UpdateCurrentUIElement();
    void SetValueInternal(int value);
    static bool universal_controller_button_hook(UIButton* button, PPoint point, int buttons,
                                                 int clicks, int modifiers);
    static bool universal_controller_checkbox_hook(UIButton* button, PPoint point, int buttons,
                                                   int clicks, int modifiers);
    static void universal_controller_data_event_handler(DataItem* item, void* cookie);

    // ---- Read access for owners and tests ----
    UniType Type() const { return m_type; }
    UniOption Options() const { return m_options; }
    int CountStates() const { return m_states.CountItems(); }
    // Null out of range.
    ui_value_info* StateAt(int index) const;
    int32_t Presentation() const { return m_presentation; }
    UIButtonGroup* ButtonGroup() const { return m_buttonGroup; }
    UIMenuField* MenuField() const { return m_menuField; }
    UICheckBox* CheckBox() const { return m_checkBox; }
    UIString* LabelElement() const { return m_labelElement; }
    int LocalValue() const { return m_localValue; }

    // Called after every user choice that writes the value, action 0.
    std::function<void(UIUniversalController*, ui_action)> on_change;
    // Called at the end of every rebuild of the elements.
    std::function<void(UIUniversalController*)> on_setup;

private:
    // The state a menu item or check box message points at, only while it
    // is still in the list (stale pointers after MakeEmpty are skipped).
    ui_value_info* LiveState(const void* pointer) const;
    bool StateIsOn(const ui_value_info* state, int value) const;
    void FillMenu();
    void ApplyMenuChoice(UIMenuItem* item);
    // The shown and hidden elements of a presentation.
    UIElement* ElementOf(int32_t presentation) const;

    UniType m_type;
    UniOption m_options;
    TObjectList<ui_value_info*> m_states;
    bool m_menuRebuild = false;
    int32_t m_localValue = 0;
    int32_t* m_externalValue = nullptr;
    DataItem* m_dataItem = nullptr;
    TData<int>* m_typedData = nullptr;
    PString m_label;
    float m_divider = -1.0f;
    int32_t m_pendingEnabled = -1;
    PString m_pendingMenuLabel;
    int32_t m_presentation = UNI_PRESENTATION_NONE;
    UIButtonGroup* m_buttonGroup = nullptr;
    UIMenuField* m_menuField = nullptr;
    UICheckBox* m_checkBox = nullptr;
    UIString* m_labelElement = nullptr;
};

#pragma once
// UIUniversalControllerT<T>: the universal controller over a value type T
// (int or signed char). Same states, types, options and presentations as
// UIUniversalController; it never hides its caption but moves it above the
// controls when the row is too narrow, binds a second (unobserved) DataItem
// in place of typed data, and its menu hides, separates or disables states
// by their label's first characters.
//
// Threads: used on its window's thread; rebuild and refresh take the
// window's view-hierarchy lock, or the controller's own lock while detached.
#include "PLocker.h"
#include "UIUniversalController.h"

template <class T> class UIUniversalControllerT : public UIElement
{
public:
    struct ui_value_info
    {
        bool selected = false;
        PString label;
        T value{};
    };

    UIUniversalControllerT(UniType type, UniOption options);
    ~UIUniversalControllerT() override;
    UIUniversalControllerT(const UIUniversalControllerT&) = delete;
    UIUniversalControllerT& operator=(const UIUniversalControllerT&) = delete;

    bool CalculateLayoutTopToBottom(float width, float height) override;
    void CalculateLayoutBottomToTop() override;
    virtual void SetEnabled(bool enabled);

    // ---- Set-up ----
    UIUniversalControllerT* SetLabel(const char* text);
    UIUniversalControllerT* SetDivider(float width);
    UIUniversalControllerT* AddState(const char* label, T value);
    // "label|value|label|value"; a final label without a value is dropped.
    UIUniversalControllerT* AddStates(const char* text);
    UIUniversalControllerT* MakeEmpty();
    UIUniversalControllerT* SetExternalData(T* variable);
    UIUniversalControllerT* SetDataItem(DataItem* item);
    // Read first and written first; not observed.
    UIUniversalControllerT* SetSecondDataItem(DataItem* item);
    UIUniversalControllerT* SetMenuLabel(const PString& text);

    // ---- Value ----
    T GetValue() const;
    // By the program: no on_change.
    void SetValue(T value);
    const char* GetValueString() const;
    const char* StringForValue(T value) const;
    // -1 when no state matches.
    T ValueForString(const char* text) const;
    T ValueForString(const PString& text) const;
    static bool is_selected_condition(ui_value_info* state);

    // ---- Internal operations ----
    void SetupElementsForWidth(float width);
    void UpdateCurrentUIElement();
    void SetValueInternal(T value);
    static bool universal_controllert_button_hook(UIButton* button, PPoint point, int buttons,
                                                  int clicks, int modifiers);
    static bool universal_controllert_checkbox_hook(UIButton* button, PPoint point, int buttons,
                                                    int clicks, int modifiers);
    static void universal_controllert_data_event_handler(DataItem* item, void* cookie);

    // ---- Read access for owners and tests ----
    UniType Type() const { return m_type; }
    UniOption Options() const { return m_options; }
    int CountStates() const { return m_states.CountItems(); }
    ui_value_info* StateAt(int index) const;
    int32_t Presentation() const { return m_presentation; }
    UIButtonGroup* ButtonGroup() const { return m_buttonGroup; }
    UIMenuField* MenuField() const { return m_menuField; }
    UICheckBox* CheckBox() const { return m_checkBox; }
    UIString* LabelElement() const { return m_labelElement; }
    T LocalValue() const { return m_localValue; }

    std::function<void(UIUniversalControllerT<T>*, ui_action)> on_change;

private:
    ui_value_info* LiveState(const void* pointer) const;
    bool StateIsOn(const ui_value_info* state, T value) const;
    void FillMenu();
    void ApplyMenuChoice(UIMenuItem* item);
    UIElement* ElementOf(int32_t presentation) const;
    void SetLabelLimits(bool vertical);

    UniType m_type;
    UniOption m_options;
    TObjectList<ui_value_info*> m_states;
    bool m_menuRebuild = false;
    T m_localValue{};
    T* m_externalValue = nullptr;
    DataItem* m_dataItem = nullptr;
    DataItem* m_secondDataItem = nullptr;
    PString m_label;
    float m_divider = -1.0f;
    int32_t m_pendingEnabled = -1;
    PString m_pendingMenuLabel;
    int32_t m_presentation = UNI_PRESENTATION_NONE;
    UIButtonGroup* m_buttonGroup = nullptr;
    UIMenuField* m_menuField = nullptr;
    UICheckBox* m_checkBox = nullptr;
    UIString* m_labelElement = nullptr;
    // Used while the controller is not in a window.
    PLocker m_lock;
};

extern template class UIUniversalControllerT<int>;
extern template class UIUniversalControllerT<signed char>;

// A type-1 controller whose check box carries the caption, with the states
// "No" (0) and "Yes" (1) and the help text.
UIUniversalControllerT<int>* MakeTraditionalCheckBox(const char* label, const char* help);

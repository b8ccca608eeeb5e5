#pragma once
// UIUniversalController2T<T>: the compact one-line universal controller for
// a value of type T (int or short). It draws the current state's label and
// steps through the states by vertical drag (one state per 20 points), by
// wheel or trackpad (one state per event, at most one trackpad step per
// 300 ms for all controls of one type), or through a pop-up menu that any
// button other than the primary one opens.
//
// Threads: used on its window's thread; takes no lock.
#include "PString.h"
#include "TList.h"
#include "UIElement.h"

#include <atomic>
#include <cstdint>
#include <functional>

class DataItem;
class PText2;

template <class T> class UIUniversalController2T : public UIElement
{
public:
    struct ui_value_info
    {
        bool selected = false;
        PString label;
        T value{};
    };

    UIUniversalController2T();
    ~UIUniversalController2T() override;
    UIUniversalController2T(const UIUniversalController2T&) = delete;
    UIUniversalController2T& operator=(const UIUniversalController2T&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode mode, PMessage* dragged) override;
    void MouseWheel(PPoint point, float delta, int modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int modifiers) override;
    void CalculatePreferredSize() override;

    // ---- Set-up and value ----
    UIUniversalController2T* AddState(const char* label, T value);
    UIUniversalController2T* SetExternalData(T* variable);
    // Observed: its notifications update the text.
    UIUniversalController2T* SetDataItem(DataItem* item);
    // Read first and written first; not observed.
    UIUniversalController2T* SetSecondDataItem(DataItem* item);
    UIUniversalController2T* SetInverted(bool inverted);
    UIUniversalController2T* SetSizeToText(bool sizeToText);
    T GetValue() const;
    // By the program: no on_change.
    void SetValue(T value);
    void UpdateTextAfterValueChange();
    static void universal_controllert_data_event_handler(DataItem* item, void* cookie);

    // ---- Read access for owners and tests ----
    int CountStates() const { return m_states.CountItems(); }
    ui_value_info* StateAt(int index) const;
    // Index of the first state whose value equals the current value, -1.
    int CurrentIndex() const;
    PText2* Text() const { return m_text; }
    bool IsHovered() const { return m_hover; }
    bool IsInverted() const { return m_inverted; }

    // Called with the controller after every user change.
    std::function<void(UIUniversalController2T<T>*)> on_change;

    // Milliseconds of the last accepted trackpad event, shared by all
    // controls of this type.
    static std::atomic<int64_t> last_wheel_timestamp;

private:
    // The frame cut to the text's width.
    PRect TextArea();
    void ChooseState(int index);
    // One state towards the start for a positive delta, else towards the
    // end; nothing at the ends.
    void Step(float delta);

    TObjectList<ui_value_info*> m_states;
    bool m_rebuild = false;
    T m_localValue{};
    T* m_externalValue = nullptr;
    DataItem* m_dataItem = nullptr;
    DataItem* m_secondDataItem = nullptr;
    PText2* m_text = nullptr;
    bool m_hover = false;
    bool m_sizeToText = false;
    bool m_inverted = false;
};

extern template class UIUniversalController2T<int>;
extern template class UIUniversalController2T<short>;

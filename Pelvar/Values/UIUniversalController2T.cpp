/*
 * Shows the label of the current state on one line and lets the user change it. Drag, wheel,
 * trackpad and the pop-up menu all end in ChooseState, which stores the value and then calls
 * on_change. The value can live in a second data item, a data item, an external variable or the
 * control's own field, and GetValue reads the first of these that is set. No current index is
 * stored: it is looked up from the value each time, so a value without a matching state shows an
 * empty text.
 */
#include "UIUniversalController2T.h"

#include "DataItem.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PSystemTime.h"
#include "PText2.h"
#include "UIColorManager.h"
#include "UIPopUp.h"
#include "UIWindowBase.h"
#include "UniversalControllerShared.h"

#include <cmath>
#include <memory>

namespace
{

constexpr UIFlags kFlags = UI_REQUIRES_MOUSE_MOVED_EVENTS | UI_REQUIRES_MOUSE_DOWN_EVENTS |
                           UI_SHOW_HELP_TEXT | UI_WILL_DRAW;
// Drag distance per state: 1 / 20 points.
constexpr float kStatesPerPoint = 0.05f;
// At most one trackpad step per this many milliseconds.
constexpr int64_t kTrackpadInterval = 300;
constexpr int32_t kCursorArrow = 0;
constexpr int32_t kCursorUpDown = 2;
constexpr uint32_t kTokenHover = 0xF10000;
constexpr uint32_t kTokenText = 0xB20000;

uint32_t ResolveColour(uint32_t colour)
{
    // Without a manager the result is opaque black.
    UIColorManager* manager = ui_color_manager.load();
    return manager != nullptr ? manager->GetRGBColor(colour) : 0xFF000000u;
}

float Rounded(float x)
{
    // Adding 0.499 instead of 0.5 sends an exact half down: 2.5 gives floor(2.999) = 2, while 2.6
    // gives floor(3.099) = 3.
    return std::floor(x + 0.499f);
}

// Milliseconds of the window's clock (a headless window may run a virtual one).
int64_t NowMilliseconds(const UIWindowBase* window)
{
    return (window != nullptr ? window->PlatformTime() : p_system_time()) / 1000;
}

} // namespace

// No trackpad event accepted yet.
template <class T>
std::atomic<int64_t> UIUniversalController2T<T>::last_wheel_timestamp{INT64_MIN / 2};

template <class T>
UIUniversalController2T<T>::UIUniversalController2T() : UIElement(kFlags, 1, 64000, 1, 64000, -2, 0)
{
    AddLayoutRule_NoResize();
    // Owned here and deleted in the destructor. The "0" stays until a value update or a size
    // calculation puts in a state's label.
    m_text = new PText2(static_cast<const char*>(nullptr), nullptr, 0xFF000000u);
    m_text->SetText("0");
    if (PFontEngine* engine = PFontEngine::Default())
    {
        // The text takes a reference of its own.
        if (PFont* font = engine->GetSystemHeaderFont())
        {
            m_text->SetFont(font);
            font->Release();
        }
    }
}

template <class T> UIUniversalController2T<T>::~UIUniversalController2T()
{
    // The item holds this control as a bare cookie, so the subscription must end first. The second
    // data item was never subscribed to and needs no such step.
    if (m_dataItem != nullptr)
        m_dataItem->Unsubscribe(&universal_controllert_data_event_handler, this);
    delete m_text;
}

// ---- Set-up and value ----

template <class T>
UIUniversalController2T<T>* UIUniversalController2T<T>::AddState(const char* label, T value)
{
    auto* state = new ui_value_info;
    state->label = label != nullptr ? label : "";
    state->value = value;
    m_states.AddItem(state);
    m_rebuild = true;
    return this;
}

template <class T>
UIUniversalController2T<T>* UIUniversalController2T<T>::SetExternalData(T* variable)
{
    // The pointer is kept, so the variable must stay valid until another one or null is set. Null
    // leaves m_localValue as it stands.
    m_externalValue = variable;
    if (variable != nullptr)
        m_localValue = *variable;
    UpdateTextAfterValueChange();
    return this;
}

template <class T>
UIUniversalController2T<T>* UIUniversalController2T<T>::SetDataItem(DataItem* item)
{
    if (m_dataItem != nullptr)
        m_dataItem->Unsubscribe(&universal_controllert_data_event_handler, this);
    m_dataItem = item;
    if (item != nullptr)
        item->Subscribe(&universal_controllert_data_event_handler, this);
    return this;
}

template <class T>
UIUniversalController2T<T>* UIUniversalController2T<T>::SetSecondDataItem(DataItem* item)
{
    m_secondDataItem = item;
    return this;
}

template <class T>
UIUniversalController2T<T>* UIUniversalController2T<T>::SetInverted(bool inverted)
{
    m_inverted = inverted;
    return this;
}

template <class T>
UIUniversalController2T<T>* UIUniversalController2T<T>::SetSizeToText(bool sizeToText)
{
    m_sizeToText = sizeToText;
    return this;
}

template <class T> T UIUniversalController2T<T>::GetValue() const
{
    if (m_secondDataItem != nullptr)
        return unicontrol::ReadSecondItem<T>(m_secondDataItem);
    if (m_dataItem != nullptr)
        return unicontrol::ReadItem<T>(m_dataItem);
    if (m_externalValue != nullptr)
        return *m_externalValue;
    return m_localValue;
}

template <class T> void UIUniversalController2T<T>::SetValue(T value)
{
    // Written before the first item, because that item's notification reads the value back through
    // GetValue, which prefers the second item and would find the old value there.
    if (m_secondDataItem != nullptr)
        m_secondDataItem->Set(static_cast<int>(value));
    if (m_dataItem != nullptr)
    {
        // Its notification updates the text.
        m_dataItem->Set(static_cast<int>(value));
        // The external variable and m_localValue are not written in this case; GetValue does not
        // look at them while a data item is set.
        return;
    }
    if (m_externalValue != nullptr)
        *m_externalValue = value;
    m_localValue = value;
    UpdateTextAfterValueChange();
}

template <class T>
typename UIUniversalController2T<T>::ui_value_info*
UIUniversalController2T<T>::StateAt(int index) const
{
    if (index < 0 || index >= m_states.CountItems())
        return nullptr;
    return m_states.ItemAt(index);
}

template <class T> int UIUniversalController2T<T>::CurrentIndex() const
{
    const T value = GetValue();
    for (int i = 0; i < m_states.CountItems(); i++)
        if (m_states.ItemAt(i)->value == value)
            return i;
    return -1;
}

template <class T> void UIUniversalController2T<T>::UpdateTextAfterValueChange()
{
    // With size-to-text the preferred width follows the label, so a new label also needs a new
    // layout. Otherwise the width already covers the widest label and a redraw is enough.
    const ui_value_info* state = StateAt(CurrentIndex());
    m_text->SetText(state != nullptr ? state->label.String() : "");
    if (m_sizeToText)
        InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
    Invalidate();
}

template <class T>
void UIUniversalController2T<T>::universal_controllert_data_event_handler(DataItem*, void* cookie)
{
    if (auto* self = static_cast<UIUniversalController2T<T>*>(cookie))
        self->UpdateTextAfterValueChange();
}

template <class T> void UIUniversalController2T<T>::ChooseState(int index)
{
    const ui_value_info* state = StateAt(index);
    if (state == nullptr)
        return;
    // Copied before an item is written, since a notification could run code that changes the state
    // list.
    const T value = state->value;
    if (m_secondDataItem != nullptr)
        m_secondDataItem->Set(static_cast<int>(value));
    if (m_dataItem != nullptr)
        m_dataItem->Set(static_cast<int>(value));
    else
    {
        if (m_externalValue != nullptr)
            *m_externalValue = value;
        m_localValue = value;
        UpdateTextAfterValueChange();
    }
    if (on_change)
    {
        // The copy keeps the function alive while it runs, even if it replaces on_change. It is
        // called last, when the value is already stored, and no member is used here afterwards.
        auto callback = on_change;
        callback(this);
    }
}

// ---- Drawing and sizing ----

template <class T> PRect UIUniversalController2T<T>::TextArea()
{
    // Also the hit area for mouse, wheel and trackpad, so the empty room beside a short label does
    // not react.
    PRect area = m_frame;
    area.right = area.left + static_cast<float>(m_text->Width());
    return area;
}

template <class T> void UIUniversalController2T<T>::Render(PBufferWindow* bitmap)
{
    uint32_t colour = ResolveColour(m_hover ? kTokenHover : kTokenText);
    if (!IsEnabled())
    {
        const UIWindowBase* window = Window();
        const uint32_t overlay = window != nullptr ? window->ScrollbarDisabledOverlay() : 0;
        const uint32_t alpha = window != nullptr ? window->DisabledAlpha() : 0x80;
        colour = OverlayColorAndSetAlpha(colour, overlay, alpha);
    }
    m_text->SetColor(colour);
    const PPoint data = DataPosition();
    m_text->Render(bitmap, PPoint(Rounded(m_frame.left - data.x), Rounded(m_frame.top - data.y)));
}

template <class T> void UIUniversalController2T<T>::CalculatePreferredSize()
{
    const ui_value_info* current = StateAt(CurrentIndex());
    float width = 0.0f;
    if (m_sizeToText)
    {
        m_text->SetText(current != nullptr ? current->label.String() : "");
        width = static_cast<float>(m_text->Width());
    }
    else
    {
        // The widest label sets the width, so stepping does not resize the control: labels of 30,
        // 52 and 41 give 52. m_text serves as the measure and must get the current label back, as
        // Render draws whatever it holds.
        int widest = 0;
        for (int i = 0; i < m_states.CountItems(); i++)
        {
            m_text->SetText(m_states.ItemAt(i)->label);
            const int w = m_text->Width();
            if (w > widest)
                widest = w;
        }
        width = static_cast<float>(widest);
        m_text->SetText(current != nullptr ? current->label.String() : "");
    }
    SetPreferredSize(width, unicontrol::StandardButtonHeight());
}

// ---- Mouse ----

template <class T>
void UIUniversalController2T<T>::MouseMoved(PPoint point, UITransitMode mode, PMessage* dragged)
{
    if (mode == 0)
        return;
    if (mode == UI_TRANSIT_EXITED)
    {
        m_hover = false;
        if (dragged == nullptr && Window() != nullptr)
            Window()->SetCursor(kCursorArrow, false);
        Invalidate();
        return;
    }
    const bool over = TextArea().Contains(point);
    if (over != m_hover)
    {
        m_hover = over;
        Invalidate();
    }
}

template <class T> void UIUniversalController2T<T>::MouseDown(PPoint point, int buttons, int, int)
{
    if (!TextArea().Contains(point))
        return;
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    if (buttons == 1)
    {
        // The step rule needs a state to land on.
        const int count = m_states.CountItems();
        if (count == 0)
            return;
        const int current = CurrentIndex();
        // A value without a matching state starts the drag at the first state.
        const float startIndex = static_cast<float>(current >= 0 ? current : 0);
        const float startY = point.y;
        window->SetCursor(kCursorUpDown, false);
        window->TrackMouse(
            [this, startIndex, startY, count](PPoint where)
            {
                const float moved = m_inverted ? startY - where.y : where.y - startY;
                // Worked out from the start point, so moving back undoes the steps. From index 2,
                // 50 points down give floor(4.5) = 4, while 1 point up already gives floor(1.95) =
                // 1.
                const float exact = std::floor(startIndex + moved * kStatesPerPoint);
                // Clamped as a float first: a far drag must not overflow int.
                float clamped = exact < 0.0f ? 0.0f : exact;
                if (clamped > static_cast<float>(count - 1))
                    clamped = static_cast<float>(count - 1);
                // The count dates from the start of the drag; if the list has shrunk since,
                // ChooseState ignores an index past its end.
                ChooseState(static_cast<int>(clamped));
            },
            true, false);
        window->SetCursor(kCursorArrow, false);
        return;
    }
    auto menu = std::make_shared<UIPopUp>();
    const T value = GetValue();
    for (int i = 0; i < m_states.CountItems(); i++)
    {
        const ui_value_info* state = m_states.ItemAt(i);
        // Items choose by index: the state list may change while the menu shows.
        auto* item = new UIMenuItem(
            state->label.String(), [this, i](UIMenuItem*) { ChooseState(i); }, false);
        if (state->value == value)
            item->SetMarked(true);
        menu->AddItem(item);
    }
    // The items act themselves once the menu closed; it lives until then.
    menu->Go2Async(point, window, this, [menu](UIMenuItem*) {});
}

template <class T> void UIUniversalController2T<T>::Step(float delta)
{
    const int count = m_states.CountItems();
    const int f = CurrentIndex();
    // An unmatched value (-1) counts as index 0 for a step towards the end, as it does for a drag;
    // towards the start it does nothing.
    const int i = f > 0 ? f : 0;
    if (delta > 0.0f)
    {
        if (f > 0)
            ChooseState(i - 1);
    }
    else if (i < count - 1)
    {
        ChooseState(i + 1);
    }
}

template <class T> void UIUniversalController2T<T>::MouseWheel(PPoint point, float delta, int)
{
    if (!TextArea().Contains(point))
        return;
    Step(m_inverted ? -delta : delta);
}

template <class T> void UIUniversalController2T<T>::Trackpad(PPoint point, float, float dy, int)
{
    const int64_t now = NowMilliseconds(Window());
    // The initial INT64_MIN / 2 lets the first event pass and leaves room for the subtraction.
    // With 1000 stored, an event at 1250 is dropped and one at 1300 passes.
    const int64_t last = last_wheel_timestamp.load();
    // A time before the last one comes from another clock: never drop for it.
    if (now >= last && now - last < kTrackpadInterval)
        return;
    // Dropped events do not move the stored time, so a steady stream still gets through once per
    // interval.
    last_wheel_timestamp.store(now);
    if (!TextArea().Contains(point))
        return;
    Step(m_inverted ? -dy : dy);
}

// The member bodies are defined here and not in the header, so other sources can use just the
// types instantiated here.
template class UIUniversalController2T<int>;
template class UIUniversalController2T<short>;

/*
 * Presents one value as a button group, a menu or a check box: the options decide which are built,
 * the free width which one shows. The first bottom-to-top layout pass builds them through
 * SetupElementsForWidth, and the top-to-bottom pass switches between them. User choices arrive in
 * the button and check box hooks or the menu callback; those that change the value go through
 * SetValueInternal, while flag choices just set a state's selected mark. UpdateCurrentUIElement
 * brings the built elements in line with GetValue and the marks.
 */
#include "UIUniversalControllerT.h"

#include "DataItem.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIButton.h"
#include "UIButtonGroup.h"
#include "UICheckBox.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "UniversalControllerShared.h"

#include <climits>
#include <cstring>
#include <limits>

namespace
{

constexpr UIGroupKind kHorizontalGroup = static_cast<UIGroupKind>(1);
constexpr UIGroupKind kVerticalGroup = static_cast<UIGroupKind>(2);
constexpr UILayoutRule kRuleDivider = 0x135;
constexpr UILayoutRule kRuleAddToWidth = 0x112;
// With less room than this beside the label, the top-to-bottom layout stacks label and elements
// vertically.
constexpr float kMinimumFreeWidth = 10.0f;
constexpr int kMenuModeSingle = 3;
constexpr int kMenuModeToggle = 0x800;

using unicontrol::HidePresentationElement;
using unicontrol::MinimumWidthOf;
using unicontrol::ParseStateValue;
using unicontrol::PreferredWidthOf;
using unicontrol::ReadItem;
using unicontrol::ReadSecondItem;
using unicontrol::StandardButtonHeight;

PMessage StateMessage(void* control, void* state)
{
    // The pointers are raw, so a receiver must pass the state through LiveState before using it. A
    // null state leaves its key out; the check box uses this, as it stands for the whole control
    // and not for one state.
    PMessage message;
    message.AddPointer("control", control);
    if (state != nullptr)
        message.AddPointer("ui_value_info", state);
    return message;
}

// The window's view-hierarchy lock while the controller is in a window,
// else the controller's own; a lock reserved to another thread (a window
// being torn down) is not waited for and the work runs unguarded.
class ControllerLock
{
public:
    ControllerLock(UIWindowBase* window, PLocker* own)
    {
        // The members record a lock only if it was really taken, so the destructor does not
        // release a refused one. The window is remembered and not asked for again, because the
        // controller may have left it in the meantime.
        if (window != nullptr)
        {
            if (!window->IsReservedToOtherThread() && window->LockViewHierarchy())
                m_window = window;
        }
        else if (own != nullptr && !own->IsReservedToOtherThread())
        {
            own->lock();
            m_own = own;
        }
    }
    ~ControllerLock()
    {
        if (m_window != nullptr)
            m_window->UnlockViewHierarchy();
        if (m_own != nullptr)
            m_own->unlock();
    }
    // A copy would release the same lock twice.
    ControllerLock(const ControllerLock&) = delete;
    ControllerLock& operator=(const ControllerLock&) = delete;

private:
    UIWindowBase* m_window = nullptr;
    PLocker* m_own = nullptr;
};

} // namespace

template <class T>
UIUniversalControllerT<T>::UIUniversalControllerT(UniType type, UniOption options)
    : UIElement(kHorizontalGroup, nullptr, 0.0f, 0.0f), m_type(type), m_options(options)
{
    SetMinimumViewDistance(0.0f);
}

template <class T> UIUniversalControllerT<T>::~UIUniversalControllerT()
{
    // The item holds a bare pointer to this controller, which must not be notified once it is
    // gone.
    if (m_dataItem != nullptr)
        m_dataItem->Unsubscribe(&universal_controllert_data_event_handler, this);
}

// ---- Set-up ----

template <class T> UIUniversalControllerT<T>* UIUniversalControllerT<T>::SetLabel(const char* text)
{
    // Read when the elements are built; a label element that already exists keeps its text.
    m_label = text != nullptr ? text : "";
    return this;
}

template <class T> UIUniversalControllerT<T>* UIUniversalControllerT<T>::SetDivider(float width)
{
    m_divider = width;
    return this;
}

template <class T>
UIUniversalControllerT<T>* UIUniversalControllerT<T>::AddState(const char* label, T value)
{
    // Setting m_menuRebuild lets the next refresh bring the new state into an existing menu.
    // Buttons are made in SetupElementsForWidth, one for each state present at that time.
    auto* state = new ui_value_info;
    state->label = label != nullptr ? label : "";
    state->value = value;
    m_states.AddItem(state);
    m_menuRebuild = true;
    return this;
}

// Reads pairs of label and value and appends them to the states already there. "Off|0|On|1" gives
// Off with 0 and On with 1, the last value running to the end of the text. In "A|1|B" the rest "B"
// has no bar and is dropped. Null or a text without a bar adds nothing.
template <class T> UIUniversalControllerT<T>* UIUniversalControllerT<T>::AddStates(const char* text)
{
    if (text == nullptr || std::strchr(text, '|') == nullptr)
        return this;
    const char* cursor = text;
    for (;;)
    {
        const char* bar = std::strchr(cursor, '|');
        if (bar == nullptr)
            break; // a final label without a value
        const char* valueStart = bar + 1;
        const char* valueEnd = std::strchr(valueStart, '|');
        const bool last = valueEnd == nullptr;
        if (last)
            valueEnd = valueStart + std::strlen(valueStart);
        const PString label(cursor, static_cast<int>(bar - cursor));
        AddState(label.String(), ParseStateValue<T>(valueStart, valueEnd));
        if (last)
            break;
        cursor = valueEnd + 1;
        if (std::strchr(cursor, '|') == nullptr)
            break;
    }
    m_menuRebuild = true;
    return this;
}

template <class T> UIUniversalControllerT<T>* UIUniversalControllerT<T>::MakeEmpty()
{
    // Buttons and menu items built earlier still carry pointers to the removed states; LiveState
    // lets the refresh and the hooks skip them.
    m_states.MakeEmpty();
    m_menuRebuild = true;
    return this;
}

template <class T>
UIUniversalControllerT<T>* UIUniversalControllerT<T>::SetExternalData(T* variable)
{
    // Null leaves the last local value in place. The refresh below does nothing until the elements
    // are built.
    m_externalValue = variable;
    if (variable != nullptr)
        m_localValue = *variable;
    UpdateCurrentUIElement();
    return this;
}

template <class T> UIUniversalControllerT<T>* UIUniversalControllerT<T>::SetDataItem(DataItem* item)
{
    if (m_dataItem != nullptr)
        m_dataItem->Unsubscribe(&universal_controllert_data_event_handler, this);
    m_dataItem = item;
    if (item != nullptr)
        item->Subscribe(&universal_controllert_data_event_handler, this);
    return this;
}

template <class T>
UIUniversalControllerT<T>* UIUniversalControllerT<T>::SetSecondDataItem(DataItem* item)
{
    m_secondDataItem = item;
    return this;
}

template <class T>
UIUniversalControllerT<T>* UIUniversalControllerT<T>::SetMenuLabel(const PString& text)
{
    // Before anything is built the text waits in m_pendingMenuLabel, and the first refresh that
    // finds a menu field hands it over.
    if (m_presentation == UNI_PRESENTATION_NONE)
        m_pendingMenuLabel = text;
    else if (m_presentation == UNI_PRESENTATION_MENU && m_menuField != nullptr)
        m_menuField->SetMenuLabel(text.String());
    return this;
}

template <class T> void UIUniversalControllerT<T>::SetEnabled(bool enabled)
{
    // Before the elements exist the request is kept as 1 or 0 and applied while they are built.
    // The base class is told in either case, since SetupElementsForWidth asks IsEnabled.
    switch (m_presentation)
    {
    case UNI_PRESENTATION_BUTTONS:
        if (m_buttonGroup != nullptr)
            m_buttonGroup->SetEnabled(enabled);
        break;
    case UNI_PRESENTATION_MENU:
        if (m_menuField != nullptr)
            m_menuField->SetEnabled(enabled);
        break;
    case UNI_PRESENTATION_CHECKBOX:
        if (m_checkBox != nullptr)
            m_checkBox->SetEnabled(enabled);
        break;
    default:
        m_pendingEnabled = enabled ? 1 : 0;
        break;
    }
    UIElement::SetEnabled(enabled);
}

// ---- Value ----

template <class T> T UIUniversalControllerT<T>::GetValue() const
{
    // The first source that is set wins. A lower one may hold an older value, because SetValue
    // leaves the external variable and the local value alone when a data item is set.
    if (m_secondDataItem != nullptr)
        return ReadSecondItem<T>(m_secondDataItem);
    if (m_dataItem != nullptr)
        return ReadItem<T>(m_dataItem);
    if (m_externalValue != nullptr)
        return *m_externalValue;
    return m_localValue;
}

template <class T> void UIUniversalControllerT<T>::SetValue(T value)
{
    // This must come before the first item is written: its notification refreshes the elements
    // through GetValue, which would still find the old second value.
    if (m_secondDataItem != nullptr)
        m_secondDataItem->Set(static_cast<int>(value));
    // The cast through int keeps the sign: a signed char of -1 becomes the int -1 and then
    // 0xFFFFFFFF.
    if (m_dataItem != nullptr)
    {
        // Its notification refreshes the control.
        m_dataItem->SetUInt32(static_cast<unsigned>(static_cast<int>(value)));
        return;
    }
    if (m_externalValue != nullptr)
        *m_externalValue = value;
    m_localValue = value;
    UpdateCurrentUIElement();
}

template <class T> const char* UIUniversalControllerT<T>::GetValueString() const
{
    return StringForValue(GetValue());
}

template <class T> const char* UIUniversalControllerT<T>::StringForValue(T value) const
{
    // The first match wins if values repeat. The returned pointer belongs to the state's label, so
    // it is good only while that state stays and its label is unchanged.
    for (int i = 0; i < m_states.CountItems(); i++)
        if (m_states.ItemAt(i)->value == value)
            return m_states.ItemAt(i)->label.String();
    return nullptr;
}

template <class T> T UIUniversalControllerT<T>::ValueForString(const char* text) const
{
    if (text != nullptr)
        for (int i = 0; i < m_states.CountItems(); i++)
            if (std::strcmp(m_states.ItemAt(i)->label.String(), text) == 0)
                return m_states.ItemAt(i)->value;
    // No match and a null text both give -1, so this cannot be told from a state whose own value
    // is -1. The comparison is exact, including case.
    return static_cast<T>(-1);
}

template <class T> T UIUniversalControllerT<T>::ValueForString(const PString& text) const
{
    return ValueForString(text.String());
}

template <class T> bool UIUniversalControllerT<T>::is_selected_condition(ui_value_info* state)
{
    return state != nullptr && state->selected;
}

template <class T>
typename UIUniversalControllerT<T>::ui_value_info*
UIUniversalControllerT<T>::StateAt(int index) const
{
    if (index < 0 || index >= m_states.CountItems())
        return nullptr;
    return m_states.ItemAt(index);
}

template <class T>
typename UIUniversalControllerT<T>::ui_value_info*
UIUniversalControllerT<T>::LiveState(const void* pointer) const
{
    // Compares addresses and does not read through the pointer, so it can be given one whose state
    // has been deleted.
    if (pointer == nullptr)
        return nullptr;
    for (int i = 0; i < m_states.CountItems(); i++)
        if (m_states.ItemAt(i) == pointer)
            return m_states.ItemAt(i);
    return nullptr;
}

template <class T>
bool UIUniversalControllerT<T>::StateIsOn(const ui_value_info* state, T value) const
{
    // One shared bit is enough: the value 6 turns on states 2 and 4 but not 1. A state with value
    // 0 is never on.
    if (m_type == UNI_BITMASK)
        return (static_cast<int>(value) & static_cast<int>(state->value)) != 0;
    // With flags the value plays no part; each state carries its own mark.
    if (m_type == UNI_FLAGS)
        return state->selected;
    return value == state->value;
}

template <class T> UIElement* UIUniversalControllerT<T>::ElementOf(int32_t presentation) const
{
    switch (presentation)
    {
    case UNI_PRESENTATION_BUTTONS:
        return m_buttonGroup;
    case UNI_PRESENTATION_MENU:
        return m_menuField;
    case UNI_PRESENTATION_CHECKBOX:
        return m_checkBox;
    default:
        return nullptr;
    }
}

// ---- Building ----

// The refresh's menu: "#..." states get no item, "--" a separator, "-word"
// a disabled "word".
template <class T> void UIUniversalControllerT<T>::FillMenu()
{
    UIPopUp* menu = m_menuField != nullptr ? m_menuField->Menu() : nullptr;
    if (menu == nullptr)
        return;
    // No marks are set on the new items, so the caller has to set them afterwards, as
    // UpdateCurrentUIElement does.
    menu->RemoveAllItems();
    for (int i = 0; i < m_states.CountItems(); i++)
    {
        ui_value_info* state = m_states.ItemAt(i);
        const char* label = state->label.String();
        if (label[0] == '#')
            continue;
        const PMessage message = StateMessage(this, state);
        // Tested before the single dash, which would also match "--" and turn it into a disabled
        // "-".
        if (std::strcmp(label, "--") == 0)
        {
            menu->AddItem(new UIMenuItem("-", &message, 0, 4));
            continue;
        }
        const bool disabled = label[0] == '-';
        // A lone "-" would itself make a separator; its text is empty.
        auto* item = new UIMenuItem(disabled ? label + 1 : label, &message, 0, 4);
        if (disabled)
            item->SetEnabled(false);
        menu->AddItem(item);
    }
}

// Builds the elements from scratch; the width is not used. Several presentations can be built side
// by side: the first in the order buttons, menu, check box is shown, and the others stay hidden
// until a layout pass picks one.
template <class T> void UIUniversalControllerT<T>::SetupElementsForWidth(float)
{
    // UpdateCurrentUIElement at the end takes the same lock again, so the lock has to allow
    // nesting on one thread.
    ControllerLock lock(Window(), &m_lock);
    RemoveAllChildElements(false, true);
    // Cleared because parts that are not built this time must read as null; layout and refresh
    // take null to mean that the part is absent.
    m_buttonGroup = nullptr;
    m_menuField = nullptr;
    m_checkBox = nullptr;
    m_labelElement = nullptr;
    int32_t presentation = UNI_PRESENTATION_NONE;
    const int stateCount = m_states.CountItems();
    // A disabled controller builds disabled elements.
    if (!IsEnabled())
        m_pendingEnabled = 0;
    // A value other than 0 and 1 means that no request is waiting, and the elements keep the state
    // they are created with.
    const bool applyEnabled = m_pendingEnabled == 0 || m_pendingEnabled == 1;
    const bool enabled = m_pendingEnabled == 1;

    // A check box that carries the label itself needs no separate label element.
    if (m_label.Length() > 0 && !(m_options & UNI_CHECKBOX_WITH_LABEL))
    {
        auto* label = new UIString(m_label.String(), nullptr, 0xFF0000, true);
        label->CalculatePreferredSize();
        if (m_divider > 0.0f)
        {
            label->SetSizeLimits(10, 1000, 1, 1000, -2, 0.5f);
            label->ClearLayoutRules();
            label->AddLayoutRule(kRuleDivider, m_divider);
        }
        else
        {
            label->ClearLayoutRules();
            label->AddLayoutRule(kRuleAddToWidth, 10);
        }
        label->AddLayoutRule_NoResize();
        AddElement(label);
        m_labelElement = label;
        // The arrangement is chosen again by the next top-to-bottom pass.
        SetGroupKind(kHorizontalGroup);
    }

    if (m_options & (UNI_BUTTONS | UNI_BUTTONS_WRAP | UNI_BUTTONS_WRAP_ANY))
    {
        // The style is a sum: UNI_ALT_BUTTON_LOOK and UNI_ALT_BUTTON_FONT with
        // UNI_BUTTONS_WRAP_ANY give 4 + 8 + 2 = 14. If several button options are set, UNI_BUTTONS
        // wins, then UNI_BUTTONS_WRAP_ANY.
        int style = (m_options & UNI_ALT_BUTTON_LOOK) ? 4 : 0;
        if (m_options & UNI_ALT_BUTTON_FONT)
            style += 8;
        if (m_options & UNI_BUTTONS)
            style += 0;
        else if (m_options & UNI_BUTTONS_WRAP_ANY)
            style += 2;
        else
            style += 1;
        // A lone button must be able to go off again, which the button hook stores as 0; an
        // exclusive group would keep it on.
        const bool exclusive = m_type == UNI_SINGLE && stateCount != 1;
        auto* group = new UIButtonGroup(style, exclusive, false, 0, 2, 400, false,
                                        !(m_options & UNI_GROUP_PADDED_BUTTONS));
        for (int i = 0; i < stateCount; i++)
        {
            ui_value_info* state = m_states.ItemAt(i);
            PMessage message = StateMessage(this, state);
            auto* button =
                new UIButton(state->label.String(), &message, &universal_controllert_button_hook);
            if (m_options & UNI_PADDED_BUTTONS)
                button->SetPreferredSizeOffsets(PFontEngine::Unit(0.5f), -1.0f);
            group->AddElement(button);
        }
        group->CalculateLayoutBottomToTop();
        // While another presentation is shown, the hidden group must take up no room.
        group->SetFlags(group->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        AddElement(group);
        m_buttonGroup = group;
        presentation = UNI_PRESENTATION_BUTTONS;
        if (applyEnabled)
            group->SetEnabled(enabled);
    }

    if (m_options & UNI_MENU)
    {
        // Plain labels are enough here: with m_menuRebuild set, the refresh at the end refills
        // this menu through FillMenu, which handles the "#" and "-" forms.
        auto* menu = new UIPopUp;
        for (int i = 0; i < stateCount; i++)
        {
            const PMessage message = StateMessage(this, m_states.ItemAt(i));
            menu->AddItem(new UIMenuItem(m_states.ItemAt(i)->label.String(), &message, 0, 4));
        }
        auto* field =
            new UIMenuField(menu, m_type == UNI_SINGLE ? kMenuModeSingle : kMenuModeToggle);
        m_menuField = field;
        field->callback = [this](UIMenuField*, UIMenuItem* item) { ApplyMenuChoice(item); };
        field->SetFlags(field->Flags() & ~UI_ADJUST_MINIMUM_WIDTH);
        if (m_type == UNI_FLAGS || m_type == UNI_BITMASK)
            field->SetMenuLabel("Select");
        if (m_options & UNI_FIXED_MENU_SIZE)
            field->SetFlags(field->Flags() & ~(UI_ALLOW_H_RESIZE | UI_ALLOW_V_RESIZE));
        field->SetSizeLimits(40, 64000, 1, StandardButtonHeight(), 0, 0);
        field->CalculateLayoutBottomToTop();
        field->SetFlags(field->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        AddElement(field);
        if (presentation == UNI_PRESENTATION_NONE)
            presentation = UNI_PRESENTATION_MENU;
        if (applyEnabled)
            field->SetEnabled(enabled);
    }

    // Two states map to off and on, and a single one to its selected mark. A box cannot express
    // more, so with other counts none is built even if the options ask for it.
    if ((m_options & (UNI_CHECKBOX | UNI_CHECKBOX_WITH_LABEL)) &&
        (stateCount == 1 || stateCount == 2))
    {
        PMessage message = StateMessage(this, nullptr);
        auto* box = new UICheckBox((m_options & UNI_CHECKBOX_WITH_LABEL) ? m_label.String() : "",
                                   &message, &universal_controllert_checkbox_hook, false);
        box->CalculateLayoutBottomToTop();
        box->SetFlags(box->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        AddElement(box);
        m_checkBox = box;
        if (presentation == UNI_PRESENTATION_NONE)
            presentation = UNI_PRESENTATION_CHECKBOX;
        if (applyEnabled)
            box->SetEnabled(enabled);
    }

    AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, 1, 1, 1, 0));

    // Must be set before the refresh below, which returns at once for UNI_PRESENTATION_NONE.
    m_presentation = presentation;
    // The loop counts on the constants for buttons, menu and check box being consecutive, in
    // ascending order.
    for (int32_t other = UNI_PRESENTATION_BUTTONS; other <= UNI_PRESENTATION_CHECKBOX; other++)
        if (presentation != UNI_PRESENTATION_NONE && other != presentation)
            HidePresentationElement(ElementOf(other));

    UpdateCurrentUIElement();
}

// ---- Layout ----

template <class T> void UIUniversalControllerT<T>::SetLabelLimits(bool vertical)
{
    // Not tested for null: the caller must have made sure that there is a label element.
    UIString* label = m_labelElement;
    if (vertical)
    {
        if (m_divider > 0.0f)
        {
            label->SetSizeLimits(10, 1000, 1, 1000, -2, 0);
            label->ClearLayoutRules();
            label->AddLayoutRule(kRuleDivider, m_divider);
            label->AddLayoutRule_NoResize();
        }
        else
        {
            label->SetSizeLimits(1, 1000, 1, 1000, -2, 0);
        }
        return;
    }
    label->SetSizeLimits(10, 1000, 1, 1000, -2, 0.5f);
    if (m_divider > 0.0f)
    {
        label->ClearLayoutRules();
        label->AddLayoutRule(kRuleDivider, m_divider);
        label->AddLayoutRule_NoResize();
    }
}

template <class T>
bool UIUniversalControllerT<T>::CalculateLayoutTopToBottom(float width, float height)
{
    // The label's share is taken off first: a width of 100 with a label of 95 leaves 5, below 10,
    // so the group turns vertical. A label of 60 leaves 40 and the group is horizontal.
    const float freeWidth =
        m_labelElement != nullptr ? width - PreferredWidthOf(m_labelElement) : width;
    const bool vertical = freeWidth < kMinimumFreeWidth;
    const UIGroupKind wanted = vertical ? kVerticalGroup : kHorizontalGroup;
    // One change per pass: a new arrangement or presentation returns true before the children are
    // laid out. The base class gets its turn only when both already fit.
    if (GroupKind() != wanted)
    {
        SetGroupKind(wanted);
        if (m_labelElement != nullptr)
            SetLabelLimits(vertical);
        return true;
    }

    const int32_t chosen =
        unicontrol::ChoosePresentation(freeWidth, m_buttonGroup, m_menuField, m_checkBox);

    if (chosen == m_presentation)
        return UIElement::CalculateLayoutTopToBottom(width, height);
    if (chosen == UNI_PRESENTATION_NONE)
    {
        // In this state refreshes are skipped; the pass that next chooses an element makes up for
        // it with a refresh.
        m_presentation = UNI_PRESENTATION_NONE;
        return true;
    }
    unicontrol::ShowOnly(ElementOf(chosen), m_buttonGroup, m_menuField, m_checkBox);
    // Set before the refresh, which would do nothing if the old presentation was
    // UNI_PRESENTATION_NONE.
    m_presentation = chosen;
    UpdateCurrentUIElement();
    return true;
}

template <class T> void UIUniversalControllerT<T>::CalculateLayoutBottomToTop()
{
    // A negative preferred width is taken to mean that the elements still have to be built. The
    // 300 has no effect, since the callee ignores its width.
    if (m_preferredWidth < 0.0f)
        SetupElementsForWidth(300.0f);
    UIElement::CalculateLayoutBottomToTop();
    m_maxWidth = 64000.0f;
    // Replaces the minimum found by the base class, so it must come after that call. The check box
    // counts first, then the menu, then the buttons, which lets the control get narrow enough for
    // the top-to-bottom pass to change presentation.
    if (m_checkBox != nullptr)
        m_minWidth = PreferredWidthOf(m_checkBox);
    else if (m_menuField != nullptr)
        m_minWidth = MinimumWidthOf(m_menuField);
    else if (m_buttonGroup != nullptr)
        m_minWidth = MinimumWidthOf(m_buttonGroup);
    else
        m_minWidth = 1.0f; // nothing built: any safe width
    ApplyLayoutPostProcessing();
}

// ---- Refresh and user choices ----

template <class T> void UIUniversalControllerT<T>::UpdateCurrentUIElement()
{
    if (m_presentation == UNI_PRESENTATION_NONE)
        return;
    ControllerLock lock(Window(), &m_lock);
    // Read once, so that all elements show the same value. Hidden ones are refreshed too.
    const T value = GetValue();
    if (m_buttonGroup != nullptr)
    {
        for (int i = 0; i < m_buttonGroup->CountChildren(); i++)
        {
            auto* button = dynamic_cast<UIButton*>(m_buttonGroup->ChildAt(i));
            if (button == nullptr || button->Message() == nullptr)
                continue;
            // After MakeEmpty without a rebuild the state may be gone.
            ui_value_info* state = LiveState(button->Message()->FindPointer("ui_value_info"));
            if (state == nullptr)
                continue;
            const int on = StateIsOn(state, value) ? 1 : 0;
            if (button->State() != on)
                button->SetState(on);
            if (!(state->label == button->Label()))
                button->SetLabel(state->label, true);
        }
    }
    if (m_menuField != nullptr)
    {
        // The mark stays set: every later refresh rebuilds the items.
        if (m_menuRebuild)
            FillMenu();
        if (UIPopUp* menu = m_menuField->Menu())
        {
            for (int i = 0; i < menu->CountItems(); i++)
            {
                UIMenuItem* item = menu->ItemAt(i);
                if (item == nullptr || item->Message() == nullptr || item->IsSeparator())
                    continue;
                const ui_value_info* state =
                    LiveState(item->Message()->FindPointer("ui_value_info"));
                if (state != nullptr)
                    item->SetMarked(StateIsOn(state, value));
            }
        }
        // The pending text is set after this call so that it has the last word, and it is cleared
        // because it is meant to be used once.
        m_menuField->UpdateMenuLabel();
        if (m_pendingMenuLabel.Length() > 0)
        {
            m_menuField->SetMenuLabel(m_pendingMenuLabel.String());
            m_pendingMenuLabel = "";
        }
    }
    if (m_checkBox != nullptr)
    {
        const int count = m_states.CountItems();
        // With two states, anything but the first value counts as on: for states 0 and 1, a value
        // of 5 checks the box. With other counts, possible after MakeEmpty, the box stays as it
        // is.
        int on = m_checkBox->State();
        if (count == 2)
            on = value != m_states.ItemAt(0)->value ? 1 : 0;
        else if (count == 1)
            on = m_states.ItemAt(0)->selected ? 1 : 0;
        if (m_checkBox->State() != on)
            m_checkBox->SetState(on);
    }
}

// The path for user choices. Unlike SetValue it also fills the external variable and the local
// value when a data item is set, and it calls on_change once everything is stored, so the callback
// can read the new value.
template <class T> void UIUniversalControllerT<T>::SetValueInternal(T value)
{
    if (m_secondDataItem != nullptr)
        m_secondDataItem->Set(static_cast<int>(value));
    if (m_dataItem != nullptr)
        m_dataItem->SetUInt32(static_cast<unsigned>(static_cast<int>(value)));
    if (m_externalValue != nullptr)
        *m_externalValue = value;
    m_localValue = value;
    // Both are taken before the callback, because afterwards the controller may be gone and its
    // members must not be read.
    UIWindowBase* window = Window();
    const UIElementRef self = WeakRef();
    if (on_change)
    {
        // The local copy stays valid if the callback replaces on_change or deletes the controller.
        auto callback = on_change;
        callback(this, 0);
    }
    // on_change may have removed and deleted the controller: a controller
    // that was in a window is refreshed only while the window still has it.
    if (window != nullptr && !window->IsReservedToOtherThread() && !window->HasElement(self))
        return;
    UpdateCurrentUIElement();
}

template <class T> void UIUniversalControllerT<T>::ApplyMenuChoice(UIMenuItem* item)
{
    if (item == nullptr || item->Message() == nullptr)
        return;
    ui_value_info* state = LiveState(item->Message()->FindPointer("ui_value_info"));
    if (state == nullptr)
        return;
    // The exclusive or flips the state's bits: value 5 and state 4 give 1, and choosing the item
    // again gives 5. The item's mark is not consulted.
    if (m_type == UNI_BITMASK)
        SetValueInternal(static_cast<T>(GetValue() ^ state->value));
    else if (m_type == UNI_FLAGS)
    {
        // The item's mark is taken as already switched by the menu. The value does not change, so
        // on_change is not called.
        state->selected = item->IsMarked();
        UpdateCurrentUIElement();
    }
    else
        SetValueInternal(state->value);
}

template <class T>
bool UIUniversalControllerT<T>::universal_controllert_button_hook(UIButton* button, PPoint,
                                                                  int buttons, int, int)
{
    if (buttons == 0 || button == nullptr || button->Message() == nullptr)
        return true;
    auto* self = static_cast<UIUniversalControllerT<T>*>(button->Message()->FindPointer("control"));
    // Accepts a button only if it sits in the current group; one left from an earlier build has
    // another parent.
    if (self == nullptr || self->m_buttonGroup == nullptr ||
        button->Parent() != self->m_buttonGroup)
        return true;
    ui_value_info* state = self->LiveState(button->Message()->FindPointer("ui_value_info"));
    if (state == nullptr)
        return true;
    const bool on = button->State() != 0;
    T value;
    switch (self->m_type)
    {
    // Sets or clears the state's bits: with value 5, switching on 2 gives 7 and switching off 4
    // gives 1. The operators yield int, hence the cast back to T.
    case UNI_BITMASK:
        value = static_cast<T>(on ? (self->GetValue() | state->value)
                                  : (self->GetValue() & ~state->value));
        break;
    case UNI_FLAGS:
        // The button already shows its new state, so no refresh is needed, and on_change is not
        // called.
        state->selected = on;
        return true;
    default:
        value = (self->m_states.CountItems() == 1 && !on) ? T(0) : state->value;
        break;
    }
    self->SetValueInternal(value);
    return true;
}

template <class T>
bool UIUniversalControllerT<T>::universal_controllert_checkbox_hook(UIButton* button, PPoint,
                                                                    int buttons, int, int)
{
    if (buttons == 0 || button == nullptr || button->Message() == nullptr)
        return true;
    auto* self = static_cast<UIUniversalControllerT<T>*>(button->Message()->FindPointer("control"));
    if (self == nullptr || self->m_checkBox != button)
        return true;
    // The reverse of the refresh: with two states a checked box picks index 1, else index 0. With
    // a single state just its mark changes, without on_change, and with other counts nothing
    // happens.
    const int count = self->m_states.CountItems();
    if (count == 1)
    {
        self->m_states.ItemAt(0)->selected = button->State() == 1;
        return true;
    }
    if (count == 2)
        self->SetValueInternal(self->m_states.ItemAt(button->State() == 1 ? 1 : 0)->value);
    return true;
}

template <class T>
void UIUniversalControllerT<T>::universal_controllert_data_event_handler(DataItem*, void* cookie)
{
    // The cookie is the controller passed to Subscribe. The new value is read through GetValue and
    // not from the notifying item, so a second data item keeps its precedence.
    if (auto* self = static_cast<UIUniversalControllerT<T>*>(cookie))
        self->UpdateCurrentUIElement();
}

// The member bodies are defined here, so int and signed char are the types this template can be
// used with elsewhere.
template class UIUniversalControllerT<int>;
template class UIUniversalControllerT<signed char>;

UIUniversalControllerT<int>* MakeTraditionalCheckBox(const char* label, const char* help)
{
    // The order of the states matters: unchecked picks the first and checked the second, so the
    // box yields 0 or 1. "No" and "Yes" do not appear beside the box, which carries the control's
    // label; they serve lookups such as GetValueString.
    auto* control = new UIUniversalControllerT<int>(UNI_SINGLE, UNI_CHECKBOX_WITH_LABEL);
    control->SetLabel(label);
    control->AddState("No", 0);
    control->AddState("Yes", 1);
    if (help != nullptr)
        control->SetHelpText(help);
    return control;
}

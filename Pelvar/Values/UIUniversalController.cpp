/*
 * Builds and runs a control that shows one integer against a list of named states. Set-up mostly
 * stores data; CalculateLayoutBottomToTop builds the child elements through SetupElementsForWidth,
 * and CalculateLayoutTopToBottom then chooses which one is visible. Clicks arrive in the static
 * hooks and menu choices in ApplyMenuChoice; these either change a state's flag or compute a new
 * value for SetValueInternal. UpdateCurrentUIElement is the common refresh: it reads GetValue and
 * sets the built elements, hidden ones included, but does nothing while m_presentation is
 * UNI_PRESENTATION_NONE.
 */
#include "UIUniversalController.h"

#include "DataItem.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "TData.h"
#include "UIButton.h"
#include "UIButtonGroup.h"
#include "UICheckBox.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "UniversalControllerShared.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr UIGroupKind kHorizontalGroup = static_cast<UIGroupKind>(1);
// Preferred width = the larger of the minimum width and the operand.
constexpr UILayoutRule kRuleDivider = 0x135;
// Preferred width plus the operand.
constexpr UILayoutRule kRuleAddToWidth = 0x112;
// The caption needs this much room beside the controls.
constexpr float kMinimumFreeWidth = 10.0f;
constexpr int kMenuModeSingle = 3;
constexpr int kMenuModeToggle = 0x800;

using unicontrol::HidePresentationElement;
using unicontrol::MinimumWidthOf;
using unicontrol::ParseStateValue;
using unicontrol::PreferredWidthOf;
using unicontrol::StandardButtonHeight;

} // namespace

UIUniversalController::UIUniversalController(UniType type, UniOption options)
    : UIElement(kHorizontalGroup, nullptr, 0.0f, 0.0f), m_type(type), m_options(options)
{
    SetMinimumViewDistance(0.0f);
}

// Only the address of data is kept, so the object must outlive the controller. The choices are
// copied into states once, here; later changes to the choice list are not followed.
UIUniversalController::UIUniversalController(TData<int>& data, UniOption options)
    : UIUniversalController(UNI_SINGLE, options)
{
    m_typedData = &data;
    for (int i = 0; i < data.CountChoices(); i++)
    {
        const auto* choice = data.ChoiceAt(i);
        AddState(choice->label.String(), choice->value);
    }
    if (data.Description().Length() > 0)
        SetHelpText(data.Description());
    // Order counts as well as spelling: "No" must be index 0, because the check box treats index 0
    // as unticked. The replacement drops all other option bits, so no menu or buttons are built.
    if (CountStates() == 2 && StateAt(0)->label == "No" && StateAt(1)->label == "Yes" &&
        options != UNI_CHECKBOX_WITH_LABEL)
        m_options = UNI_CHECKBOX;
}

UIUniversalController::~UIUniversalController()
{
    // Without this the item would go on calling the handler with a pointer to a destroyed
    // controller. The item must therefore still exist at this point.
    if (m_dataItem != nullptr)
        m_dataItem->Unsubscribe(&universal_controller_data_event_handler, this);
}

// ---- Set-up ----

UIUniversalController* UIUniversalController::SetLabel(const char* text)
{
    // Null is stored as empty text, and an empty label gets no caption element. The text is read
    // while the elements are built, so a later change waits for the next SetupElementsForWidth.
    m_label = text != nullptr ? text : "";
    return this;
}

UIUniversalController* UIUniversalController::SetDivider(float width)
{
    m_divider = width;
    return this;
}

UIUniversalController* UIUniversalController::AddState(const char* label, int value)
{
    auto* state = new ui_value_info;
    state->label = label != nullptr ? label : "";
    state->value = value;
    m_states.AddItem(state);
    // Only the menu is refilled by a refresh. Buttons and the check box are created in
    // SetupElementsForWidth, so a state added after that gets its button at the next rebuild.
    m_menuRebuild = true;
    return this;
}

UIUniversalController* UIUniversalController::AddStates(const char* text)
{
    // Text with no bar holds no complete pair and adds nothing. "Off|0|On|5" adds Off with 0 and
    // On with 5; "Off|0|On" stops after the first pair because no bar follows "On".
    if (text == nullptr || std::strchr(text, '|') == nullptr)
        return this;
    const char* cursor = text;
    for (;;)
    {
        const char* bar = std::strchr(cursor, '|');
        if (bar == nullptr)
            break; // a final label without a value
        const char* valueStart = bar + 1;
        // The last value has no closing bar, so its end is the terminating zero of the text.
        const char* valueEnd = std::strchr(valueStart, '|');
        const bool last = valueEnd == nullptr;
        if (last)
            valueEnd = valueStart + std::strlen(valueStart);
        const PString label(cursor, static_cast<int>(bar - cursor));
        AddState(label.String(), ParseStateValue<int>(valueStart, valueEnd));
        if (last)
            break;
        cursor = valueEnd + 1;
        if (std::strchr(cursor, '|') == nullptr)
            break;
    }
    m_menuRebuild = true;
    return this;
}

UIUniversalController* UIUniversalController::MakeEmpty()
{
    m_states.MakeEmpty();
    m_menuRebuild = true;
    return this;
}

UIUniversalController* UIUniversalController::SetExternalData(int* variable)
{
    // The variable is not owned and must stay valid while bound. Passing null drops the binding
    // but keeps the local copy, which GetValue returns if nothing else is bound. A direct change
    // to the variable shows only at the next refresh.
    m_externalValue = variable;
    if (variable != nullptr)
        m_localValue = *variable;
    UpdateCurrentUIElement();
    return this;
}

UIUniversalController* UIUniversalController::SetDataItem(DataItem* item)
{
    // The old item is released before the pointer is replaced; otherwise it would keep calling the
    // handler and the destructor could no longer reach it. Setting the same item again simply
    // renews the subscription.
    if (m_dataItem != nullptr)
        m_dataItem->Unsubscribe(&universal_controller_data_event_handler, this);
    m_dataItem = item;
    if (item != nullptr)
        item->Subscribe(&universal_controller_data_event_handler, this);
    return this;
}

UIUniversalController* UIUniversalController::SetMenuLabel(const PString& text)
{
    // With no presentation chosen yet the text waits in m_pendingMenuLabel, and the refresh
    // applies it once and clears it. While buttons or a check box are showing, the text is not
    // kept.
    if (m_presentation == UNI_PRESENTATION_NONE)
        m_pendingMenuLabel = text;
    else if (m_presentation == UNI_PRESENTATION_MENU && m_menuField != nullptr)
        m_menuField->SetMenuLabel(text.String());
    return this;
}

void UIUniversalController::SetEnabled(bool enabled)
{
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
        // The request is held as 1 or 0 for the elements that SetupElementsForWidth creates; the
        // initial -1 means none was made.
        m_pendingEnabled = enabled ? 1 : 0;
        break;
    }
    UIElement::SetEnabled(enabled);
}

// ---- Value ----

int UIUniversalController::GetValue() const
{
    // The first binding present decides, in the order typed data, data item, caller's integer,
    // local copy. The lower ones are not consulted, even if they differ.
    if (m_typedData != nullptr)
        return m_typedData->Get();
    // Negative values survive the unsigned storage: -1 is stored as 4294967295 and the cast turns
    // it back into -1.
    if (m_dataItem != nullptr)
        return static_cast<int>(m_dataItem->GetUInt32());
    if (m_externalValue != nullptr)
        return *m_externalValue;
    return m_localValue;
}

// Typed data and the data item are both written when both are bound. With an item the method
// returns early, leaving the caller's integer and the local copy as they were; SetValueInternal
// writes all of them.
void UIUniversalController::SetValue(int value)
{
    if (m_typedData != nullptr)
        m_typedData->Set(value);
    if (m_dataItem != nullptr)
    {
        // Its notification refreshes the control.
        m_dataItem->SetUInt32(static_cast<unsigned>(value));
        return;
    }
    if (m_externalValue != nullptr)
        *m_externalValue = value;
    m_localValue = value;
    UpdateCurrentUIElement();
}

const char* UIUniversalController::GetValueString() const
{
    return StringForValue(GetValue());
}

const char* UIUniversalController::StringForValue(int value) const
{
    // If two states share a value, the one added first supplies the text.
    for (int i = 0; i < m_states.CountItems(); i++)
        if (m_states.ItemAt(i)->value == value)
            return m_states.ItemAt(i)->label.String();
    return nullptr;
}

// The match is exact, including case, and the first equal label wins. A state may itself have the
// value -1, so that result alone does not prove that the label is absent.
int UIUniversalController::ValueForString(const char* text) const
{
    if (text == nullptr)
        return -1;
    for (int i = 0; i < m_states.CountItems(); i++)
        if (std::strcmp(m_states.ItemAt(i)->label.String(), text) == 0)
            return m_states.ItemAt(i)->value;
    return -1;
}

int UIUniversalController::ValueForString(const PString& text) const
{
    return ValueForString(text.String());
}

bool UIUniversalController::is_selected_condition(ui_value_info* state)
{
    return state != nullptr && state->selected;
}

ui_value_info* UIUniversalController::StateAt(int index) const
{
    if (index < 0 || index >= m_states.CountItems())
        return nullptr;
    return m_states.ItemAt(index);
}

// The pointer is only compared with the list's entries and is not followed, so one that was stored
// in a menu item before MakeEmpty can still be tested here.
ui_value_info* UIUniversalController::LiveState(const void* pointer) const
{
    if (pointer == nullptr)
        return nullptr;
    for (int i = 0; i < m_states.CountItems(); i++)
        if (m_states.ItemAt(i) == pointer)
            return m_states.ItemAt(i);
    return nullptr;
}

bool UIUniversalController::StateIsOn(const ui_value_info* state, int value) const
{
    // One shared bit is enough: a state with value 6 is on when the value is 2. A state with value
    // 0 is never on in this type.
    if (m_type == UNI_BITMASK)
        return (value & state->value) != 0;
    if (m_type == UNI_FLAGS)
        return state->selected;
    return value == state->value;
}

// The result is null for a presentation that was not built, so callers must allow for that.
UIElement* UIUniversalController::ElementOf(int32_t presentation) const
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

namespace
{

// Both pointers are stored raw. Menu items carry their state as well as the control, while the
// check box passes null for the state and finds its controller through "control".
PMessage StateMessage(void* control, void* state)
{
    PMessage message;
    message.AddPointer("control", control);
    if (state != nullptr)
        message.AddPointer("ui_value_info", state);
    return message;
}

} // namespace

// ---- Building ----

void UIUniversalController::FillMenu()
{
    UIPopUp* menu = m_menuField != nullptr ? m_menuField->Menu() : nullptr;
    if (menu == nullptr)
        return;
    // Emptying the menu first keeps a refill from doubling the items. Each new item is tied to its
    // state by the pointer in its message, not by its position.
    menu->RemoveAllItems();
    for (int i = 0; i < m_states.CountItems(); i++)
    {
        ui_value_info* state = m_states.ItemAt(i);
        const PMessage message = StateMessage(this, state);
        menu->AddItem(new UIMenuItem(state->label.String(), &message, 0, 4));
    }
}

// The width is not used: every presentation that the options and state count permit is built, and
// the layout pass picks among them later.
void UIUniversalController::SetupElementsForWidth(float)
{
    RemoveAllChildElements(false, true);
    // These pointers refer to the children just removed. They are cleared at once because the
    // refresh and the layout take a non-null pointer as a built element.
    m_buttonGroup = nullptr;
    m_menuField = nullptr;
    m_checkBox = nullptr;
    m_labelElement = nullptr;
    int32_t presentation = UNI_PRESENTATION_NONE;
    const int stateCount = m_states.CountItems();

    // With UNI_CHECKBOX_WITH_LABEL the check box carries the text itself, so a separate caption
    // would show it twice.
    if (m_label.Length() > 0 && !(m_options & UNI_CHECKBOX_WITH_LABEL))
    {
        auto* label = new UIString(m_label.String(), nullptr, 0xFF0000, true);
        label->CalculatePreferredSize();
        // The layout pass hides the label when room is short, and this flag makes a hidden label
        // give up its space.
        label->SetFlags(label->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        // A positive divider fixes the caption column: 120 gives a label 120 wide unless its
        // minimum is larger, so rows with the same divider line up. Otherwise the label takes its
        // own width plus 10.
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
    }

    if (m_options & (UNI_BUTTONS | UNI_BUTTONS_WRAP | UNI_BUTTONS_WRAP_ANY))
    {
        // The style number adds 4 for the alternative look to 0, 1 or 2 for the wrapping, so
        // UNI_ALT_BUTTON_LOOK with UNI_BUTTONS_WRAP gives 5. UNI_BUTTONS wins if a wrap option is
        // set too.
        int style = (m_options & UNI_ALT_BUTTON_LOOK) ? 4 : 0;
        if (m_options & UNI_BUTTONS)
            style += 0;
        else if (m_options & UNI_BUTTONS_WRAP_ANY)
            style += 2;
        else
            style += 1;
        // A lone button has to be able to go off again, so a single state does not use exclusive
        // mode; the button hook writes 0 when it goes off.
        const bool exclusive = m_type == UNI_SINGLE && stateCount != 1;
        auto* group = new UIButtonGroup(style, exclusive, false, 0, 2, 400, false,
                                        !(m_options & UNI_GROUP_PADDED_BUTTONS));
        for (int i = 0; i < stateCount; i++)
        {
            auto* button =
                new UIButton(m_states.ItemAt(i)->label.String(), static_cast<PMessage*>(nullptr),
                             &universal_controller_button_hook);
            // The button's position in the group is its state's index.
            button->SetUserData(this);
            if (m_options & UNI_PADDED_BUTTONS)
                button->SetPreferredSizeOffsets(PFontEngine::Unit(0.5f), -1.0f);
            group->AddElement(button);
        }
        group->CalculateLayoutBottomToTop();
        group->SetFlags(group->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        AddElement(group);
        m_buttonGroup = group;
        presentation = UNI_PRESENTATION_BUTTONS;
        if (m_pendingEnabled == 0 || m_pendingEnabled == 1)
            group->SetEnabled(m_pendingEnabled == 1);
    }

    if (m_options & UNI_MENU)
    {
        auto* field =
            new UIMenuField(new UIPopUp, m_type == UNI_SINGLE ? kMenuModeSingle : kMenuModeToggle);
        m_menuField = field;
        FillMenu();
        // The menu has just been filled, so the flag is cleared to spare the refresh below a
        // second fill.
        m_menuRebuild = false;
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
        // Buttons come before the menu and the menu before the check box as the first
        // presentation. This is only a start; the layout pass may change it.
        if (presentation == UNI_PRESENTATION_NONE)
            presentation = UNI_PRESENTATION_MENU;
        if (m_pendingEnabled == 0 || m_pendingEnabled == 1)
            field->SetEnabled(m_pendingEnabled == 1);
    }

    // A check box has two positions, so it is built for one or two states only, even if the option
    // is set.
    if ((m_options & (UNI_CHECKBOX | UNI_CHECKBOX_WITH_LABEL)) &&
        (stateCount == 1 || stateCount == 2))
    {
        PMessage message = StateMessage(this, nullptr);
        auto* box = new UICheckBox((m_options & UNI_CHECKBOX_WITH_LABEL) ? m_label.String() : "",
                                   &message, &universal_controller_checkbox_hook, false);
        box->CalculateLayoutBottomToTop();
        box->SetFlags(box->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        AddElement(box);
        m_checkBox = box;
        if (presentation == UNI_PRESENTATION_NONE)
            presentation = UNI_PRESENTATION_CHECKBOX;
        if (m_pendingEnabled == 0 || m_pendingEnabled == 1)
            box->SetEnabled(m_pendingEnabled == 1);
    }

    AddElement(new UIElement(PRect(0, 0, 1, 1), nullptr, 0, 1, 1, 1, 1, 1, 0));

    // This must be set before the refresh below, which returns at once while the presentation is
    // UNI_PRESENTATION_NONE.
    m_presentation = presentation;
    for (int32_t other = UNI_PRESENTATION_BUTTONS; other <= UNI_PRESENTATION_CHECKBOX; other++)
        if (presentation != UNI_PRESENTATION_NONE && other != presentation)
            HidePresentationElement(ElementOf(other));

    UpdateCurrentUIElement();
    if (on_setup)
        on_setup(this);
}

// ---- Layout ----

bool UIUniversalController::CalculateLayoutTopToBottom(float width, float height)
{
    float freeWidth = width;
    if (m_labelElement != nullptr)
    {
        // A label 120 wide in a width of 200 leaves 80 and stays visible; in a width of 125 it
        // leaves 5, less than the 10 required, and is hidden.
        freeWidth = width - PreferredWidthOf(m_labelElement);
        const bool show = freeWidth >= kMinimumFreeWidth;
        const bool shown = m_labelElement->HiddenCounter() <= 0;
        if (show != shown)
        {
            if (show)
                m_labelElement->Show();
            else
                m_labelElement->Hide();
            // The label's visibility has changed, so this call stops before choosing a
            // presentation or laying out the children.
            return true;
        }
    }

    const int32_t chosen =
        unicontrol::ChoosePresentation(freeWidth, m_buttonGroup, m_menuField, m_checkBox);

    if (chosen == m_presentation)
        return UIElement::CalculateLayoutTopToBottom(width, height);
    // Nothing is hidden here; the result is only recorded, and refreshes pause until an element is
    // chosen. A following call with the same result matches m_presentation and goes on to the
    // normal layout above.
    if (chosen == UNI_PRESENTATION_NONE)
    {
        m_presentation = UNI_PRESENTATION_NONE;
        return true;
    }
    unicontrol::ShowOnly(ElementOf(chosen), m_buttonGroup, m_menuField, m_checkBox);
    m_presentation = chosen;
    // A value change while nothing was chosen shows now.
    UpdateCurrentUIElement();
    return true;
}

void UIUniversalController::CalculateLayoutBottomToTop()
{
    // A negative preferred width means that the control has not been measured yet, so the elements
    // are built here before the base class measures them.
    if (m_preferredWidth < 0.0f)
        SetupElementsForWidth(300.0f);
    UIElement::CalculateLayoutBottomToTop();
    m_maxWidth = 64000.0f;
    // The minimum is taken from the check box if there is one, then the menu, then the buttons.
    // With both buttons and a menu, the row can thus shrink to the menu's minimum. It is set after
    // the base call so that these limits replace the ones computed there.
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

void UIUniversalController::FontSizeChanged()
{
    if (m_presentation == UNI_PRESENTATION_NONE)
        return;
    // Hidden elements are measured again too, because a later layout pass compares them and may
    // show them.
    if (m_buttonGroup != nullptr)
        for (int i = 0; i < m_buttonGroup->CountChildren(); i++)
            if (auto* button = dynamic_cast<UIButton*>(m_buttonGroup->ChildAt(i)))
                button->CalculatePreferredSize();
    if (m_menuField != nullptr)
        m_menuField->CalculatePreferredSize();
    if (m_checkBox != nullptr)
        m_checkBox->CalculatePreferredSize();
}

// ---- Refresh and user choices ----

void UIUniversalController::UpdateCurrentUIElement()
{
    if (m_presentation == UNI_PRESENTATION_NONE)
        return;
    const int value = GetValue();
    if (m_buttonGroup != nullptr)
    {
        for (int i = 0; i < m_buttonGroup->CountChildren(); i++)
        {
            auto* button = dynamic_cast<UIButton*>(m_buttonGroup->ChildAt(i));
            // Only buttons made by SetupElementsForWidth carry the controller as user data; other
            // children are passed over.
            if (button == nullptr || button->UserData() == nullptr)
                continue;
            // After MakeEmpty without a rebuild a button may have no state.
            const ui_value_info* state = StateAt(i);
            if (state == nullptr)
                continue;
            const int on = StateIsOn(state, value) ? 1 : 0;
            if (button->State() != on)
                button->SetState(on);
        }
    }
    if (m_menuField != nullptr)
    {
        // The refill has to come before the marking, so that the marks land on items belonging to
        // the current states.
        if (m_menuRebuild)
        {
            FillMenu();
            m_menuRebuild = false;
        }
        if (UIPopUp* menu = m_menuField->Menu())
        {
            for (int i = 0; i < menu->CountItems(); i++)
            {
                UIMenuItem* item = menu->ItemAt(i);
                if (item == nullptr || item->Message() == nullptr)
                    continue;
                const ui_value_info* state =
                    LiveState(item->Message()->FindPointer("ui_value_info"));
                if (state != nullptr)
                    item->SetMarked(StateIsOn(state, value));
            }
        }
        m_menuField->UpdateMenuLabel();
        // The waiting label is applied after UpdateMenuLabel so that it has the last word, and
        // then cleared so that later refreshes do not bring it back.
        if (m_pendingMenuLabel.Length() > 0)
        {
            m_menuField->SetMenuLabel(m_pendingMenuLabel.String());
            m_pendingMenuLabel = "";
        }
    }
    if (m_checkBox != nullptr)
    {
        const int count = m_states.CountItems();
        // Starting from the present tick leaves the box unchanged if the number of states is no
        // longer one or two.
        int on = m_checkBox->State();
        // Anything but the first state's value counts as ticked: with states 0 and 1, a stored 7
        // shows a tick.
        if (count == 2)
            on = value != m_states.ItemAt(0)->value ? 1 : 0;
        else if (count == 1)
            on = m_states.ItemAt(0)->selected ? 1 : 0; // the tick lives in the flag
        if (m_checkBox->State() != on)
            m_checkBox->SetState(on);
    }
}

// All bindings are written before on_change runs, so the callback finds the new value whichever
// one it reads.
void UIUniversalController::SetValueInternal(int value)
{
    if (m_typedData != nullptr)
        m_typedData->Set(value);
    if (m_dataItem != nullptr)
        m_dataItem->SetUInt32(static_cast<unsigned>(value));
    if (m_externalValue != nullptr)
        *m_externalValue = value;
    m_localValue = value;
    // on_change may remove or delete the controller: afterwards only the
    // window is asked, through a weak reference.
    UIWindowBase* window = Window();
    // The window and the weak reference are taken before the callback, since neither could be read
    // from a controller that the callback deleted.
    const UIElementRef self = WeakRef();
    if (on_change)
    {
        // The callback may replace on_change or delete the controller that holds it; the local
        // copy keeps the running function alive.
        auto callback = on_change;
        callback(this, 0);
    }
    // Without a window there is no way to ask whether the controller still exists, so no member is
    // touched after the callback.
    if (window == nullptr)
        return;
    if (window->LockViewHierarchy())
    {
        // The lookup needs the hierarchy locked. The lock is released before the result is used,
        // so both paths leave it unlocked.
        const bool held = window->HasElement(self);
        window->UnlockViewHierarchy();
        if (!held)
            return;
    }
    UpdateCurrentUIElement();
}

void UIUniversalController::ApplyMenuChoice(UIMenuItem* item)
{
    if (item == nullptr || item->Message() == nullptr)
        return;
    ui_value_info* state = LiveState(item->Message()->FindPointer("ui_value_info"));
    if (state == nullptr)
        return;
    // The exclusive or flips the state's bit: with value 5 a state of 4 gives 1, and choosing it
    // again gives 5.
    if (m_type == UNI_BITMASK)
        SetValueInternal(GetValue() ^ state->value);
    else if (m_type == UNI_FLAGS)
    {
        // The field has toggled the item's mark; the flag follows it.
        state->selected = item->IsMarked();
        // Only the state's flag has changed: no binding is written and on_change is not called.
        // The refresh carries the flag over to the buttons.
        UpdateCurrentUIElement();
    }
    else
        SetValueInternal(state->value);
}

bool UIUniversalController::universal_controller_button_hook(UIButton* button, PPoint, int buttons,
                                                             int, int)
{
    // The release report of a button carries no buttons.
    if (buttons == 0 || button == nullptr)
        return true;
    auto* self = static_cast<UIUniversalController*>(button->UserData());
    // The index below means something only in the current group, so a report from a button of an
    // earlier build is ignored.
    if (self == nullptr || self->m_buttonGroup == nullptr ||
        button->Parent() != self->m_buttonGroup)
        return true;
    ui_value_info* state = self->StateAt(self->m_buttonGroup->IndexOfChild(button));
    if (state == nullptr)
        return true;
    const bool on = button->State() != 0;
    int value;
    switch (self->m_type)
    {
    case UNI_BITMASK:
        // The button's own setting decides, not a flip: for a state of 4, switching on turns 1
        // into 5 and switching off turns 5 into 1. A state with several bits sets or clears them
        // together.
        value = on ? (self->GetValue() | state->value) : (self->GetValue() & ~state->value);
        break;
    case UNI_FLAGS:
        // The flag is the whole result in this type, so SetValueInternal is skipped and on_change
        // is not called.
        state->selected = on;
        return true;
    default:
        // A single state works as an on/off button, writing its value when on and 0 when off. With
        // more states the pressed one supplies the value.
        value = (self->m_states.CountItems() == 1 && !on) ? 0 : state->value;
        break;
    }
    self->SetValueInternal(value);
    return true;
}

bool UIUniversalController::universal_controller_checkbox_hook(UIButton* button, PPoint,
                                                               int buttons, int, int)
{
    if (buttons == 0 || button == nullptr || button->Message() == nullptr)
        return true;
    auto* self = static_cast<UIUniversalController*>(button->Message()->FindPointer("control"));
    // A report from a box that has since been replaced by a rebuild is ignored.
    if (self == nullptr || self->m_checkBox != button)
        return true;
    const int count = self->m_states.CountItems();
    if (count == 1)
    {
        // With one state the tick is kept in the flag alone; the bindings stay unchanged and
        // on_change is not called.
        self->m_states.ItemAt(0)->selected = button->State() == 1;
        return true;
    }
    // A tick writes the value at index 1 and no tick the value at index 0, matching how the
    // refresh reads the value back into the box.
    if (count == 2)
        self->SetValueInternal(self->m_states.ItemAt(button->State() == 1 ? 1 : 0)->value);
    return true;
}

// The cookie is the controller given to Subscribe. The item argument is ignored, since the refresh
// asks GetValue, where typed data still comes first if both are bound.
void UIUniversalController::universal_controller_data_event_handler(DataItem*, void* cookie)
{
    if (auto* self = static_cast<UIUniversalController*>(cookie))
        self->UpdateCurrentUIElement();
}

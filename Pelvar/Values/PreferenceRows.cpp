/*
 * Turns one settings row into its on-screen control. Build switches on the row's kind and passes
 * the row to a helper, which creates a state controller, a value selector or a text field and ties
 * it to the row's variable. Where a row has a callback, the controller and selector helpers hook a
 * change handler that captures the bare row pointer and reports through ReportValue. Selectors and
 * text fields get their caption from LabelledRow, while state controllers draw their own.
 * InstallPreferenceRows registers Build with the row class, and BuildPreferenceRow calls it
 * directly.
 */
#include "PreferenceRows.h"

#include "PreferenceCollectionItem.h"
#include "UILabelGroup.h"
#include "UITextControl.h"
#include "UIUniversalController.h"
#include "UIUniversalControllerT.h"
#include "UIValueSelector.h"

#include <cmath>
#include <limits>

namespace
{

constexpr float kTextRowMinimumWidth = 200.0f;
// Sets the minimum width to the operand.
constexpr UILayoutRule kMinimumWidthRule = static_cast<UILayoutRule>(UI_RULE_SET) |
                                           static_cast<UILayoutRule>(UI_TO_OPERAND) |
                                           static_cast<UILayoutRule>(UI_SET_MINW);
// The text row's field flags (single line and framed among them).
constexpr int kTextRowFieldFlags = 0xC3;

void SetHelp(UIElement* element, const PreferenceCollectionItem* row)
{
    // A row with an empty tooltip leaves the element's help text as it was.
    if (row->Tooltip().Length() > 0)
        element->SetHelpText(row->Tooltip());
}

// The label column and the control, in a horizontal group of their own.
UIElement* LabelledRow(const PreferenceCollectionItem* row, float divider, UIElement* control)
{
    auto* group = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    group->AddElement(new UILabelGroup(row->Label().String(), divider, control, 0, nullptr,
                                       kLabelGroupCaptionColour));
    return group;
}

UIElement* BuildController(PreferenceCollectionItem* row, float divider)
{
    const int kind = row->Kind();
    // Only kFlags can have several states on at once, combined in one integer; the other kinds
    // hold the value of a single state.
    const UniType type = kind == PreferenceCollectionItem::kFlags ? UNI_BITMASK : UNI_SINGLE;
    const UniOption options =
        kind == PreferenceCollectionItem::kSwitch ? UNI_CHECKBOX : (UNI_MENU | UNI_BUTTONS);
    auto* controller = new UIUniversalController(type, options);
    controller->SetLabel(row->Label().String());
    controller->SetDivider(divider);
    SetHelp(controller, row);
    if (kind == PreferenceCollectionItem::kSwitch)
    {
        // The order matters: with two states the check box takes index 0 as unticked and index 1
        // as ticked, so ticking writes 1.
        controller->AddState("off", 0);
        controller->AddState("on", 1);
    }
    else
    {
        for (int i = 0; i < row->CountStates(); ++i)
        {
            const PreferenceCollectionItem::PCIState* state = row->StateAt(i);
            controller->AddState(state->label.String(), state->value);
        }
    }
    // A null variable is accepted; the controller then works on its local copy, which starts at 0.
    controller->SetExternalData(row->IntVariable());
    // By the time on_change runs the controller has written its bindings, so GetValue returns the
    // new choice.
    if (row->HasCallback())
        controller->on_change = [row](UIUniversalController* c, ui_action)
        { row->ReportValue(c->GetValue()); };
    return controller;
}

UIElement* BuildInt8Controller(PreferenceCollectionItem* row, float divider)
{
    // The bound variable is one byte wide, so it needs the typed controller: an int written
    // through its address would run over the bytes beside it.
    auto* controller = new UIUniversalControllerT<signed char>(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    controller->SetLabel(row->Label().String());
    controller->SetDivider(divider);
    SetHelp(controller, row);
    // AddState marks the list as changed, so the next layout rebuilds it.
    for (int i = 0; i < row->CountStates(); ++i)
    {
        const PreferenceCollectionItem::PCIState* state = row->StateAt(i);
        // Only values from -128 to 127 keep their meaning through this cast; 200 would become -56.
        controller->AddState(state->label.String(), static_cast<signed char>(state->value));
    }
    controller->SetExternalData(row->Int8Variable());
    controller->UpdateCurrentUIElement();
    if (row->HasCallback())
        controller->on_change = [row](UIUniversalControllerT<signed char>* c, ui_action)
        { row->ReportValue(static_cast<int>(c->GetValue())); };
    return controller;
}

// The selector's value as the row reports it: from its data item when bound.
template <typename T> T SelectorValue(UIValueSelector<T>* selector)
{
    return selector->data_item != nullptr ? selector->StartValue() : selector->value;
}

// NaN has to be tested first: it fails both range comparisons and would reach the cast, whose
// result is undefined for it. Ordinary values lose their fraction, so 2.9 gives 2 and -2.9 gives
// -2.
int ToReportedInt(float v)
{
    // Truncation toward zero, defined for every float the range allows.
    if (std::isnan(v))
        return 0;
    // The int maximum 2147483647 rounds up to 2147483648 as a float, so the test must be >= to
    // stop that value too. The next float below, 2147483520, converts exactly.
    if (v >= static_cast<float>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<float>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

UIElement* BuildIntRange(PreferenceCollectionItem* row, float divider)
{
    const char* format =
        row->Kind() == PreferenceCollectionItem::kIntRange ? "%d" : row->Format().String();
    UIValueSelector<int>* selector =
        CreateValueSelector<int>(row->IntVariable(), row->IntMinimum(), row->IntMaximum(), 1, 1,
                                 format, "", row->Tooltip().String());
    if (row->HasCallback())
        selector->on_change = [row](UIValueSelector<int>* s)
        { row->ReportValue(SelectorValue(s)); };
    return LabelledRow(row, divider, selector);
}

UIElement* BuildFloatRange(PreferenceCollectionItem* row, float divider)
{
    UIValueSelector<float>* selector =
        CreateValueSelector<float>(row->FloatVariable(), row->FloatMinimum(), row->FloatMaximum(),
                                   1.0f, 1.0f, row->Format().String(), "", row->Tooltip().String());
    // The report carries a whole number, so a selected 2.75 is reported as 2.
    if (row->HasCallback())
        selector->on_change = [row](UIValueSelector<float>* s)
        { row->ReportValue(ToReportedInt(SelectorValue(s))); };
    return LabelledRow(row, divider, selector);
}

UIElement* BuildText(PreferenceCollectionItem* row, float divider)
{
    auto* field = new UITextControl(static_cast<const char*>(nullptr), -1.0f, kTextRowFieldFlags);
    if (PString* variable = row->TextVariable())
        field->SetText(variable->String());
    field->AddLayoutRule(kMinimumWidthRule, kTextRowMinimumWidth);
    SetHelp(field, row);
    // The variable is fetched again at each enter instead of being captured, and a null one makes
    // the handler do nothing.
    field->OnEnter(
        [row](UITextControl* f)
        {
            if (PString* variable = row->TextVariable())
                *variable = f->Text();
        });
    // A row labelled kNoLabel gets the bare field without a caption column, and divider goes
    // unused.
    if (row->Label() == PreferenceCollectionItem::kNoLabel)
        return field;
    return LabelledRow(row, divider, field);
}

UIElement* Build(PreferenceCollectionItem* row, float divider)
{
    if (row == nullptr)
        return nullptr;
    switch (row->Kind())
    {
    // These three kinds share a builder because they differ only in the controller's type, its
    // options and the source of its states.
    case PreferenceCollectionItem::kSwitch:
    case PreferenceCollectionItem::kChoice:
    case PreferenceCollectionItem::kFlags:
        return BuildController(row, divider);
    case PreferenceCollectionItem::kIntRange:
    case PreferenceCollectionItem::kIntFormatted:
        return BuildIntRange(row, divider);
    case PreferenceCollectionItem::kFloatRange:
        return BuildFloatRange(row, divider);
    case PreferenceCollectionItem::kText:
        return BuildText(row, divider);
    case PreferenceCollectionItem::kInt8Choice:
        return BuildInt8Controller(row, divider);
    default:
        return nullptr;
    }
}

} // namespace

void InstallPreferenceRows()
{
    // Registering the function's address lets Build stay local to this file while the row class
    // can still call it.
    PreferenceCollectionItem::SetPreferenceUIBuilder(&Build);
}

UIElement* BuildPreferenceRow(PreferenceCollectionItem* row, float divider)
{
    return Build(row, divider);
}

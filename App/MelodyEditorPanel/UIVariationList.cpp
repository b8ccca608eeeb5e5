// The variation list of a section's variation controls: one row per melody
// variation with its check box, random button, title and parameters. The
// rows keep the section pointer and the variation type, never a record
// (adding a record moves the others); undo, a preset or the host's state may
// free the section while the list is open, so every action looks it up
// first and closes the list when it is gone.
#include "UITransformOptions.h"

#include "MelodyEditorContext.h"
#include "MelodyEditorPanelPort.h"
#include "PFontEngine.h"
#include "UIButton.h"
#include "UICheckBox.h"
#include "UISliderControl2.h"
#include "UIString.h"
#include "UIUniversalController.h"
#include "rnd_context.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using Settings = MelodyEditorSettings;
using Variation = Settings::MelodyVariation;
using Section = Settings::MelodySegment;

constexpr uint32_t kDiceIcon = 0x64696365; // 'dice'
constexpr unsigned kToolHoverToken = 0xA30000;
constexpr UniOption kChoiceOptions = static_cast<UniOption>(0x404);
constexpr float kSliderWidth = 120.0f;
// Sizes ControlDef's state array. The longest choices in kRows fill all four places; shorter ones
// leave null labels, which the list builder skips.
constexpr int kMaxStates = 4;
constexpr int kMaxControls = 3;

// One entry of a choice. The value, not the place in the list, is what goes into the record, so
// picking "1/8" in Rhythm Displacement stores 128.
struct State
{
    const char* label;
    int value;
};

enum ControlKind
{
    // Must stay zero: the places a row leaves out of its controls array are zero-initialised and
    // so read as "no control".
    kNone = 0,
    kChoice,
    kCount,
};

struct ControlDef
{
    ControlKind kind;
    int field; // 1..3: param1..param3
    // Shown while the section has no record of the row's type. It is never written to a record; a
    // new record starts from RowDef::start, which may differ.
    int withoutRecord;
    const char* help;
    State states[kMaxStates];
};

struct RowDef
{
    int32_t type;
    const char* title;
    const char* help;
    // param1 to param3 of a record added by ticking the box. They are not used when a record
    // already exists.
    int start[3];
    // Gives the row's choices the no-resize layout rule; the count sliders get that rule in any
    // case.
    bool fixedChoices;
    ControlDef controls[kMaxControls];
};

// The order here is the order on screen. Lead-in Notes has to follow at least one row with a
// random button, because its spacer takes the width measured there. The callbacks keep pointers
// into this table, so it must live as long as the program.
const RowDef kRows[] = {
    {Settings::kRhythmDisplacement,
     "[m]Rhythm Displacement[/m]",
     "Move a single note or range of notes to left or right,\nwhich introduces a shift in the "
     "rhythm.",
     {0, 0, 256},
     false,
     {{kChoice, 1, 0, "Select displacement direction", {{"Left", 0}, {"Right", 1}}},
      {kChoice,
       2,
       0,
       "Select if a range of notes are affected or just a single note",
       {{"Range", 0}, {"Note", 1}}},
      {kChoice,
       3,
       0,
       "Select horizontal offset.\n'Auto' selects the longest sensible value for the notes "
       "involved.",
       {{"Auto", 0}, {"1/4", 256}, {"1/8", 128}, {"1/16", 64}}}}},
    {Settings::kSimplify,
     "[m]Simplify[/m]",
     "Simplify the phrase by joining neighboring notes.",
     {1, 0, 0},
     true,
     {{kCount,
       1,
       1,
       "'Simplify' joins neighboring notes to make a simpler phrase.\nSet the number of "
       "simplification steps.",
       {}}}},
    {Settings::kTransposeNotes,
     "[m]Transpose Notes[/m]",
     "Transpose notes up or down by 1 or 2 scale steps.\nThis is an often used melodic "
     "variation.",
     {1, 0, 0},
     true,
     {{kCount,
       1,
       1,
       "'Transpose Notes' moves notes up or down by 1 or 2 scale steps.\nSet the number of "
       "notes to transpose.",
       {}},
      {kChoice,
       2,
       0,
       "Select transposition direction. 'Any' means random direction.",
       {{"Up", 0}, {"Down", 1}, {"Any", 2}}},
      {kChoice,
       3,
       1,
       "Select the maximum number of scale steps to transpose.",
       {{"1 Step", 1}, {"2 Steps", 2}, {"3 Steps", 3}}}}},
    {Settings::kSplitLongNotes,
     "[m]Split Long Notes[/m]",
     "Splitting long notes adds repetition,\na slight change in rhythm.",
     {1, 0, 0},
     true,
     {{kCount, 1, 1, "Number of notes to split", {}}}},
    {Settings::kConnectingNotes,
     "[m]Connecting Notes[/m]",
     "Insert 'connecting' notes between melody notes,\nto make a smoother transition from one "
     "note to the other.\nYou can set connection direction too.",
     {1, 0, 128},
     true,
     {{kCount, 1, 1, "Number of connecting notes to insert", {}},
      {kChoice,
       2,
       0,
       "Select the position connecting notes are added.\n\n'Approach' and 'Opposite' depend on "
       "the previous note,\n'Top' adds a new note one scale step higher,\n'Bottom' inserts a "
       "note one scale step lower.",
       {{"Approach", 0}, {"Opposite", 1}, {"Top", 2}, {"Bottom", 3}}},
      {kChoice,
       3,
       0,
       "Select note length used for connecting notes.",
       {{"1/4", 256}, {"1/8", 128}, {"1/16", 64}, {"1/32", 32}}}}},
    {Settings::kLeadInNotes,
     "[m]Lead-in Notes[/m]",
     "Insert lead-in (pick-up) notes before the section, at the end of the prevous section.\n"
     "For the very first section this is not available.",
     {1, 128, 0},
     true,
     {{kChoice,
       1,
       0,
       "Select number of lead-in (pick-up) notes.\nThe notes are added before the section, at "
       "the end of the prevous section.",
       {{"1 note", 1}, {"2 notes", 2}}},
      {kChoice,
       2,
       0,
       "Select note length used for lead-in (pick-up).",
       {{"1/4", 256}, {"1/8", 128}, {"1/16", 64}}}}},
};

// Serves both reading and writing, as it returns a reference into the record. Use that reference
// at once: adding a record moves the others. A number other than 1 or 2 selects param3.
int32_t& Field(Variation& variation, int field)
{
    return field == 1 ? variation.param1 : field == 2 ? variation.param2 : variation.param3;
}

// One parameter control of a row.
struct Control
{
    const ControlDef* def = nullptr;
    // Only one of choice and slider is set, depending on def->kind; the code that walks the
    // controls tells the two apart by the null pointer.
    UIUniversalController* choice = nullptr;
    UISliderControl2* slider = nullptr;
};

// Brings a control in line with its record after the box is ticked. It touches only the control
// and leaves the record as it is.
void ShowValue(Control& control, int value)
{
    if (control.choice != nullptr)
        control.choice->SetValue(value);
    else if (control.slider != nullptr)
        control.slider->SetValue(static_cast<float>(value), 3);
}

// What each action of one list shares: the widget's link, the section and
// its context at the time the list was built.
struct ListScope
{
    // Shared with the widget, which may go before the list does. Reading the widget through it
    // gives null then, where a plain pointer would dangle.
    std::shared_ptr<UITransformOptions::Link> link;
    Section* section = nullptr;
    // Taken together with the pointer, so that another section later placed at the same address is
    // not mistaken for this one.
    uint64_t serial = 0;
    // May be null; the section is then checked only against the widget's own pointer, and the list
    // cannot be closed from here.
    MelodyEditorContext* context = nullptr;

    // The widget when it and its section still exist; otherwise the list
    // closes and nothing of the section is touched.
    UITransformOptions* Live() const
    {
        UITransformOptions* widget = link->widget;
        // The order matters: the widget is tested for null before its section is read, and the
        // stored section pointer is only compared or passed to the context, never followed.
        const bool live = widget != nullptr && widget->section == section &&
                          (context == nullptr || context->HasSection(section, serial));
        if (live)
            return widget;
        // After a null result a callback has to return without using its controls, since the layer
        // being closed owns the whole list.
        if (context != nullptr)
            if (MelodyEditorPanelPort* port = context->PanelPort())
                port->CloseTopModalLayer();
        return nullptr;
    }
};

} // namespace

// Builds one horizontal line per entry of kRows, with the starting state read from the section's
// records. The callbacks copy the shared scope and the row's type or table entry, so they stay
// usable after this method has returned, and each calls Live() before it touches the section.
UIElement* UITransformOptions::PrepareVariationsList()
{
    auto* list = new UIElement(VERTICAL, nullptr, 0.0f, 0.0f);
    // Without a section the caller still gets a valid, empty element rather than null.
    if (section == nullptr)
        return list;
    auto scope = std::make_shared<ListScope>();
    scope->link = m_link;
    scope->section = section;
    scope->serial = section->serial;
    scope->context = EditorContext();

    PFontEngine* fonts = PFontEngine::Default();
    const float buttonHeight = fonts != nullptr ? fonts->GetStandardButtonHeight() : 20.0f;
    // Zero until the first random button has been measured; the lead-in row uses it in place of
    // that button.
    float spacerWidth = 0.0f;

    for (const RowDef& row : kRows)
    {
        const int32_t type = row.type;
        // Used only while the row is being built. The callbacks search by type again, because this
        // pointer may be out of date by the time they run.
        Variation* record = section->FindMelodyVariationType(type);
        // Transpose Notes' step 0 is one step to the melody: the choice shows it.
        if (record != nullptr && type == Settings::kTransposeNotes && record->param3 == 0)
            record->param3 = 1;
        // A record can exist and be switched off. Its row then shows the stored values with the
        // controls disabled.
        const bool on = record != nullptr && record->enabled != 0;

        auto* line = new UIElement(HORIZONTAL, nullptr, 0.0f, 0.0f);

        auto* box =
            new UICheckBox(static_cast<const char*>(nullptr), static_cast<PMessage*>(nullptr));
        box->SetHelpText("Enable variation");
        box->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.0f);
        // Set before the press callback is attached further down, so building the row cannot run
        // that callback.
        box->SetState(on ? 1 : 0);
        if (type == Settings::kLeadInNotes && m_firstSection)
            box->SetEnabled(false);
        line->AddElement(box);

        // Stays null for the lead-in row, which is why the box's callback tests it.
        UIButton* random = nullptr;
        if (type != Settings::kLeadInNotes)
        {
            random = new UIButton("random", std::function<void(UIButton*)>());
            random->MakeToolButton(kDiceIcon, kDiceIcon, true, "Randomize", -1, 0.85f, 0, 0);
            // Half of the button height less 6, cut to a whole number: the fallback height of 20
            // gives 7, a height of 25 gives 9.
            random->MakeHoverBackground(
                kToolHoverToken, static_cast<int>(std::trunc((buttonHeight - 6.0f) * 0.5f)), false);
            random->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.0f);
            random->SetEnabled(on);
            // Measured once, on the first button. The preferred size has to be calculated before
            // the limits are read back.
            if (spacerWidth <= 0.0f)
            {
                random->CalculatePreferredSize();
                random->GetSizeLimits(&spacerWidth, nullptr, nullptr, nullptr);
            }
            random->SetPressCallback(
                [scope, type](UIButton*)
                {
                    UITransformOptions* widget = scope->Live();
                    if (widget == nullptr)
                        return;
                    // Pressing the button never adds a record; if there is none of this type,
                    // nothing changes and no change is reported.
                    Variation* v = widget->section->FindMelodyVariationType(type);
                    if (v == nullptr)
                        return;
                    // Both halves of the seed are replaced, while the parameters and the enabled
                    // flag stay as they are.
                    v->seed.s0 = rnd64bit();
                    v->seed.s1 = rnd64bit();
                    widget->Changed();
                });
            line->AddElement(random);
        }
        else
        {
            // Lines the lead-in row's columns up with the rows above.
            auto* spacer = new UIElement(PRect(0, 0, 1, 1), nullptr, 0, spacerWidth, spacerWidth,
                                         1.0f, 1.0f, 0.0f, 0.0f);
            line->AddElement(spacer);
        }

        auto* title = new UIString(row.title, true);
        title->SetHelpText(row.help);
        line->AddElement(title);

        auto* controls = new UIElement(HORIZONTAL, nullptr, 0.0f, 0.0f);
        // Shared because the box's callback needs the controls long after this loop has ended.
        auto shown = std::make_shared<std::vector<Control>>();
        for (const ControlDef& def : row.controls)
        {
            if (def.kind == kNone)
                continue;
            const int field = def.field;
            // A record that is switched off still supplies its values; only a missing record falls
            // back to the table.
            const int value = record != nullptr ? Field(*record, field) : def.withoutRecord;
            Control control;
            control.def = &def;
            if (def.kind == kChoice)
            {
                auto* choice = new UIUniversalController(UNI_SINGLE, kChoiceOptions);
                // Unfilled places have a null label: the direction choice with "Left" and "Right"
                // adds two states out of four places.
                for (const State& state : def.states)
                    if (state.label != nullptr)
                        choice->AddState(state.label, state.value);
                choice->SetHelpText(def.help);
                choice->SetValue(value);
                if (row.fixedChoices)
                    choice->AddLayoutRule_NoResize();
                choice->SetEnabled(on);
                // Captures the field's number, not a reference to the parameter, since the record
                // may have moved before the user picks a state.
                choice->on_change = [scope, type, field](UIUniversalController* c, ui_action)
                {
                    UITransformOptions* widget = scope->Live();
                    if (widget == nullptr)
                        return;
                    // Without a record the new value is dropped and no change is reported.
                    if (Variation* v = widget->section->FindMelodyVariationType(type))
                    {
                        Field(*v, field) = c->GetValue();
                        widget->Changed();
                    }
                };
                control.choice = choice;
                controls->AddElement(choice);
            }
            else
            {
                // Every kCount control has the same range of 1 to 20, whatever its row.
                auto* slider = new UISliderControl2(nullptr, "%.0f", 1.0f, 20.0f, "1", "20", 0);
                slider->SetHelpText(def.help);
                slider->SetValue(static_cast<float>(value), 3);
                slider->AddLayoutRule_NoResize();
                slider->AddLayoutRuleForceWidth(kSliderWidth);
                slider->SetEnabled(on);
                slider->callback = [scope, type, field](UISliderControl2* s, ui_action)
                {
                    UITransformOptions* widget = scope->Live();
                    if (widget == nullptr)
                        return;
                    if (Variation* v = widget->section->FindMelodyVariationType(type))
                    {
                        // The slider works in floats and the record in whole numbers; the fraction
                        // is cut, so 3.7 is stored as 3.
                        Field(*v, field) = static_cast<int32_t>(std::trunc(s->Value()));
                        widget->Changed();
                    }
                };
                control.slider = slider;
                controls->AddElement(slider);
            }
            shown->push_back(control);
        }
        // The controls follow the check box, also for a first section whose
        // lead-in record was switched on elsewhere.
        controls->SetEnabledRecursively(on);
        line->AddElement(controls);

        // Points at the table entry itself, not at a loop copy, so the callback may keep it.
        const RowDef* def = &row;
        // The row's controls follow the box first, then the record is changed, then the widget is
        // told. The captured element pointers belong to the same tree as the box, so they last as
        // long as it does.
        box->SetPressCallback(
            [scope, def, random, controls, shown](UIButton* b)
            {
                UITransformOptions* widget = scope->Live();
                if (widget == nullptr)
                    return;
                const bool set = b->State() != 0;
                if (random != nullptr)
                    random->SetEnabled(set);
                controls->SetEnabledRecursively(set);
                for (Control& control : *shown)
                {
                    if (control.choice != nullptr)
                        control.choice->SetEnabled(set);
                    else if (control.slider != nullptr)
                        control.slider->SetEnabled(set);
                }
                Section* s = widget->section;
                Variation* v = s->FindMelodyVariationType(def->type);
                if (set)
                {
                    // An existing record is switched on again with the values it had. Only a
                    // missing one is added from the start values: Connecting Notes begins with 1,
                    // 0 and 128.
                    if (v != nullptr)
                        v->enabled = 1;
                    else
                        v = s->AddNewVariation(def->type, def->start[0], def->start[1],
                                               def->start[2], 0.0f, 0.0f);
                    // A new record may differ from what the row was showing. Connecting Notes'
                    // length was set to 0 without a record and now moves to 128, the "1/8" state.
                    if (v != nullptr)
                        for (Control& control : *shown)
                            ShowValue(control, Field(*v, control.def->field));
                }
                else if (v != nullptr)
                {
                    // Only the flag is cleared. The parameters and the seed stay in the record, so
                    // ticking the box again brings the same variation back.
                    v->enabled = 0;
                }
                widget->Changed();
            });
        list->AddElement(line);
    }
    return list;
}

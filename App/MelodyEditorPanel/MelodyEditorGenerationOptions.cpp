// The Generation Options panel and the option rows of one motive letter.
// The panel writes the context's members and the model of the moment (a new
// melody may replace the model while it is open); the letter rows act only
// while their letter, and the formula's section, are still in the model.
#include "MelodyEditorContext.h"

#include "internal/OptionRows.h"

#include "MelodyEditorPanelPort.h"
#include "MelodyEditorSettings.h"
#include "MotiveNoteGenerators.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "UIButton.h"
#include "UIGenericValueController.h"
#include "UILabelGroup.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UISliderControl2.h"
#include "UIString.h"
#include "UITabGroup.h"
#include "UITextControl.h"
#include "UIUniversalControllerT.h"

#include <algorithm>
#include <memory>
#include <cstdio>

namespace
{
using namespace option_rows;

using IntController = UIUniversalControllerT<int>;

// Stored method values, not positions in the control: "Subdivision" is 0, and the states are
// listed in a different order from their numbers.
constexpr int kMethodWeightedRandom = 3;
constexpr int kMethodModern = 4;

constexpr const char* kMethodHelp =
    "Rhythm generation method:\n\n\u2022 [b]Weighted Random[/b]: probabilities used for notes: "
    "\n    downbeats > on-beats > off-beats > 1/8 notes.\n    The 'randomness' setting affects "
    "these probabilities.\n\u2022 [b]Subdivision[/b]: works by dividing time into halves\n\u2022 "
    "[b]Modern[/b]: rhythm used in deep house and other modern genres";
constexpr const char* kRandomnessHelp =
    "Distribution of notes from random to expected when 'Weighted Random' is used.\n0% : "
    "expected; 100 % : random note placement";
constexpr const char* kWrongFormula = "Wrong formula, please check pop-up help for format";

// The chord-options menu: each item's code, the bits it owns and stores.
struct ChordRule
{
    // Items with the same mask exclude one another: choosing one clears the mask's bits and sets
    // its own value. The two masks, 0x3 and 0x1C, do not overlap, so the first-note choice and the
    // chord-note choice are kept independently in one word.
    const char* label;
    uint32_t code;
    int32_t mask;
    int32_t value;
};
constexpr ChordRule kChordRules[] = {
    {"First note is chord root", 0x31726F6F, 0x3, 1},                           // '1roo'
    {"First note is any chord notes", 0x31616E79, 0x3, 2},                      // '1any'
    {"First note is any scale notes", 0x316E6F6E, 0x3, 0},                      // '1non'
    {"Downbeats (1st beat) are chord notes", 0x43315F5F, 0x1C, 0x4},            // 'C1__'
    {"Downbeats and on-beats (1st and 3rd beat) are chord notes", 0x4331335F, 0x1C, 0xC}, // 'C13_'
    {"All notes are chord notes", 0x43616C6C, 0x1C, 0x10},                      // 'Call'
};

float LabelWidth()
{
    // Measuring one fixed caption gives the rows built by Row the same label width, so their
    // controls line up.
    return TextWidth("Max. Leap Down:") + 8;
}

// The weight arrays hold 12 degrees and 11 leaps (2 to 12 steps); a stored
// count outside 0..12 must not index beyond them.
int ClampedNoteCount(int count)
{
    // A count of 7 stays 7, -3 becomes 0 and 15 becomes 12. With 12 the largest leap is 12 steps,
    // stored at index 10, the last of the 11 leap weights.
    return count < 0 ? 0
                     : (count > MelodyOptions::kScaleWeightCount ? MelodyOptions::kScaleWeightCount
                                                                 : count);
}

// Returns the whole row, caption included, so that callers can hide or disable it as one.
UIElement* Row(UIElement* group, const char* label, UIElement* control)
{
    auto* row = new UILabelGroup(label, LabelWidth(), control, 0, nullptr, kLabelGroupCaptionColour);
    group->AddElement(row);
    return row;
}

UISliderControl2* RowSlider(const char* format, float low, float high, const char* minText,
                            const char* maxText, int flags, const char* help)
{
    auto* slider = new UISliderControl2(nullptr, format, low, high, minText, maxText, flags);
    slider->AddLayoutRuleForceWidth(240);
    slider->SetHelpText(help);
    return slider;
}

IntController* MethodController(int value)
{
    // Shared by the panel and the letter rows. The change handler is left to the caller, because
    // one stores into the model and the other into a single letter.
    auto* controller = new IntController(UNI_SINGLE, static_cast<UniOption>(6));
    controller->AddState("Weighted Random", kMethodWeightedRandom)
        ->AddState("Subdivision", 0)
        ->AddState("Modern", kMethodModern);
    controller->SetValue(value);
    controller->SetHelpText(kMethodHelp);
    return controller;
}

// Shows or hides a row once, whatever its state was (Hide counts).
void ShowRow(UIElement* row, bool show)
{
    if (row == nullptr)
        return;
    // Asking for the present state keeps the hide count at 0 or 1. Hiding an already hidden row
    // would raise it to 2, and one later Show would then leave the row invisible.
    const bool hidden = row->IsHiddenComparedTo();
    if (show && hidden)
        row->Show();
    else if (!show && !hidden)
        row->Hide();
}

UIElement* Page()
{
    UIElement* page = new UIElement(VERTICAL, nullptr, 0, 0);
    page->SetInsideMargins(20, 20, 0, 20);
    return page;
}

PString FormulaHelp()
{
    PString help("Edit the melody formula and press Enter...\nUse the following characters for "
                 "melody movement:\n\n[b]");
    // The bold tags run across entries: the introduction opens one for the first character, and
    // each line closes it and opens the next. The last line opens none, so an entry added at the
    // end must move that opening tag along.
    const struct
    {
        const char* letter;
        const char* line;
    } lines[] = {{FORMULA_SAME, "[/b]: repeat note\n[b]"},
                 {FORMULA_RETURN, "[/b]: repeat note before last note\n[b]"},
                 {FORMULA_STEP_UP, "[/b]: step up\n[b]"},
                 {FORMULA_STEP_DOWN, "[/b]: step down\n[b]"},
                 {FORMULA_LEAP_UP, "[/b]: leap up\n[b]"},
                 {FORMULA_LEAP_DOWN, "[/b]: leap down\n"}};
    for (const auto& l : lines)
    {
        help += l.letter;
        help += l.line;
    }
    return help;
}

} // namespace

// Finds the letter that owns an options block by comparing addresses, without reading through the
// given pointer, so a pointer to a freed letter may be passed. Either the rhythm or the melody
// block identifies the letter. The result 0 means that no letter matches.
uint64_t MelodyEditorContext::LetterSerial(const void* options) const
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr || options == nullptr)
        return 0;
    for (int i = 0; i < model->letters.CountItems(); ++i)
    {
        const NoteListWithOptions* letter = model->letters.ItemAt(i);
        if (letter != nullptr &&
            (options == &letter->rhythm_options || options == &letter->melody_options))
            return letter->serial;
    }
    return 0;
}

// Tests the address alone, which suits a pointer just obtained from the model. Callbacks that
// outlive the call need the variant with the serial.
bool MelodyEditorContext::HasLetterOptions(const void* options) const
{
    return LetterSerial(options) != 0;
}

bool MelodyEditorContext::HasLetterOptions(const void* options, uint64_t serial) const
{
    // The test against 0 matters: LetterSerial returns 0 for an unknown address, which would
    // otherwise equal a serial of 0 captured when the letter was not found.
    return serial != 0 && LetterSerial(options) == serial;
}

// Builds four tabs and the generate button. Values are read from the model once, while the tabs
// are built, but the callbacks call Model() again on each change, so they reach the model of that
// moment. Without a model the controls are still created, and changes meant for the model are
// dropped. The callbacks hold this context, so the panel must not outlive it.
UIElement* MelodyEditorContext::PrepareGenerationOptionsMenu()
{
    UIElement* outer = new UIElement(VERTICAL, nullptr, 0, 0);
    auto* tabs = new UITabGroup(0xA0);
    outer->AddElement(tabs);
    MelodyEditorSettings* model = Model();

    // ---- Global ----
    UIElement* global = Page();
    {
        // A numerator of 1 or less counts as 1, which keeps the division and the remainder below
        // away from zero.
        const int n = model != nullptr && static_cast<int8_t>(model->signature.numerator) > 1
                          ? static_cast<int8_t>(model->signature.numerator)
                          : 1;
        UIElement* length = new UIElement(HORIZONTAL, nullptr, 0, 0);
        auto* bars = new UIGenericValueController(1, 32, 1, "%d Bar", kGenericValuePlural);
        auto* quarters =
            new UIGenericValueController(0, 64, 1, "%d Quarter Note", kGenericValuePlural);
        bars->SetHelpText("Melody length in bars.\nThe signature above is used for "
                          "calculations.\nThe minimum length is one bar.");
        quarters->SetHelpText("Melody length in quarter notes, added to bar length.");
        // Shown before the actions are set: every SetValue runs on_change.
        bars->SetValue(melodyLength / n);
        // The length is split by the numerator: 18 quarters in a meter of 4 show as 4 bars and 2
        // quarters, and in a meter of 3 as 6 bars and 0.
        quarters->SetValue(melodyLength % n);
        // The numerator of the moment: the melody may change while shown.
        auto store = [this, bars, quarters]()
        {
            // Both controls are read on a change of either, as the stored length is their sum. If
            // the numerator has gone from 4 to 3 since the tab was built, 4 bars and 2 quarters
            // now store 14 rather than 18.
            MelodyEditorSettings* m = Model();
            const int num = m != nullptr && static_cast<int8_t>(m->signature.numerator) > 1
                                ? static_cast<int8_t>(m->signature.numerator)
                                : 1;
            melodyLength = num * bars->GetValue() + quarters->GetValue();
        };
        bars->on_change = [store](UIGenericValueController*) { store(); };
        quarters->on_change = [store](UIGenericValueController*) { store(); };
        length->AddElement(bars);
        length->AddElement(quarters);
        Row(global, "Melody Length:", length);

        auto* melodyVarietySlider = RowSlider(
            "%.0f", 1, 8, "1", "8", 0,
            "The number of melody motives to use.\nThe ideal count is between 2 and 4 but it is "
            "possible\nto make a catchy melody with one motive \nand using variations in other "
            "sections.\nUsing too many (>4) may not be a good idea.");
        melodyVarietySlider->SetValue(static_cast<float>(melodyVariety), 3);
        melodyVarietySlider->callback = [this](UISliderControl2* s, ui_action)
        { melodyVariety = static_cast<int32_t>(s->Value()); };
        Row(global, "Melody Variety:", melodyVarietySlider);

        auto* rhythmVarietySlider = RowSlider(
            "%.0f", 1, 8, "1", "8", 0,
            "The number of rhythm patterns to use.\nYou can use a single rhythm pattern for "
            "different motives,\nor multiple rhythm patterns for a single melody motive.\nUsing "
            "too many (>4) may not be a good idea.");
        rhythmVarietySlider->SetValue(static_cast<float>(rhythmVariety), 3);
        rhythmVarietySlider->callback = [this](UISliderControl2* s, ui_action)
        { rhythmVariety = static_cast<int32_t>(s->Value()); };
        Row(global, "Rhythm Variety:", rhythmVarietySlider);

        auto* range = RowSlider("%s", 36, 84, "[b]C[/b]2", "[b]C[/b]6", kSlider2RangeMode,
                                "Melody note range. The range should be at least one octave.");
        if (model != nullptr)
            range->SetRangeValues(static_cast<float>(model->note_range[0]),
                                  static_cast<float>(model->note_range[1]));
        // Twelve semitones between the two ends keep the range at an octave or more while it is
        // dragged.
        range->SetMinimumDistance(12);
        range->callback = [this](UISliderControl2* s, ui_action)
        {
            // In range mode Value is the lower end and Value2 the upper one; both are stored
            // together so that the pair stays consistent.
            if (MelodyEditorSettings* m = Model())
            {
                m->note_range[0] = static_cast<int32_t>(s->Value());
                m->note_range[1] = static_cast<int32_t>(s->Value2());
            }
        };
        Row(global, "Note Range:", range);
    }
    tabs->AddTab("Global", global);

    // ---- Rhythm ----
    UIElement* rhythm = Page();
    {
        const int method = model != nullptr ? model->rhythm_method : 0;
        auto* style = new IntController(UNI_SINGLE, static_cast<UniOption>(6));
        style->AddState("Straight", 0)
            ->AddState("Triplet", 1)
            ->AddState("Swing", 2)
            ->AddState("Syncopation", 3);
        // Bound straight to the context's member, so no change handler is needed.
        // GenerateNewMelody copies the member into the model.
        style->SetExternalData(&rhythmStyle);
        style->UpdateCurrentUIElement();
        style->SetHelpText("Rhythm to use");
        UIElement* styleRow = Row(rhythm, "Rhythm:", style);
        // The "Modern" method makes no use of this choice in the panel, so the row starts disabled
        // for it. The method's handler below repeats both calls and must stay in step with them.
        styleRow->SetEnabledRecursively(method != kMethodModern);
        style->SetEnabled(method != kMethodModern);

        auto* density = RowSlider("%0F %%", 0, 1, "Simple", "Complex", kSlider2RangeMode,
                                  "The number of melody notes used.\nMaximum density means a note "
                                  "on each 1/8 grid.");
        if (model != nullptr)
            density->SetRangeValues(model->rhythm_density[0], model->rhythm_density[1]);
        // A distance of 0 lets both ends meet, which asks for one fixed density.
        density->SetMinimumDistance(0);
        density->callback = [this](UISliderControl2* s, ui_action)
        {
            if (MelodyEditorSettings* m = Model())
            {
                m->rhythm_density[0] = s->Value();
                m->rhythm_density[1] = s->Value2();
            }
        };
        Row(rhythm, "Density:", density);

        IntController* methodControl = MethodController(method);
        Row(rhythm, "Method:", methodControl);

        auto* randomness = RowSlider("%0F %%", 0, 1, "Expected", "Random", 0, kRandomnessHelp);
        if (model != nullptr)
            randomness->SetValue(model->rhythm_randomness, 3);
        randomness->callback = [this](UISliderControl2* s, ui_action)
        {
            if (MelodyEditorSettings* m = Model())
                m->rhythm_randomness = s->Value();
        };
        UIElement* randomnessRow = Row(rhythm, "Randomness:", randomness);
        // With this flag a hidden row also gives up its space, so the page closes up instead of
        // showing a gap.
        randomnessRow->SetFlags(randomnessRow->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
        ShowRow(randomnessRow, method == kMethodWeightedRandom);

        // Stores the method first, then adjusts the rows that depend on it. The rows follow the
        // control even when there is no model to store into. The captured controls belong to the
        // same page as the method control.
        methodControl->on_change = [this, style, styleRow, randomnessRow](IntController* c, ui_action)
        {
            const int value = c->GetValue();
            if (MelodyEditorSettings* m = Model())
                m->rhythm_method = value;
            ShowRow(randomnessRow, value == kMethodWeightedRandom);
            styleRow->SetEnabledRecursively(value != kMethodModern);
            style->SetEnabled(value != kMethodModern);
        };
    }
    tabs->AddTab("Rhythm", rhythm);

    // ---- Motive ----
    UIElement* motive = Page();
    // The chord track's state is read once: with the track on the page offers chord rules,
    // otherwise start notes. Switching the track while the panel is open changes nothing here
    // until it is built again.
    if (chordsTrackOn != 0)
    {
        auto* field = new UIMenuField(nullptr, "Select", kLabelGroupCaptionWidthDivider, nullptr, 0);
        // The menu is filled anew each time it is prepared, so its marks show the rules now stored
        // and not those from when the panel was built.
        field->prepare_menu = [this](UIPopUp* menu)
        {
            menu->RemoveAllItems();
            MelodyEditorSettings* m = Model();
            const int32_t rules = m != nullptr ? m->chord_note_rules : 0;
            for (const ChordRule& rule : kChordRules)
            {
                // Picks out the first item of the chord-note group, so the line falls between the
                // two groups. Reordering the table would move it.
                if (rule.mask == 0x1C && rule.value == 0x4)
                    menu->AddSeparatorItem();
                // The first-note items test their own bit ("any scale note"
                // both bits clear); the chord-note items their whole group.
                const bool marked = rule.mask == 0x3 && rule.value != 0
                                        ? (rules & rule.value) != 0
                                        : (rules & rule.mask) == rule.value;
                // With rules 0x6, "First note is any chord notes" is marked through bit 0x2 and
                // "Downbeats (1st beat)" through 0x6 & 0x1C = 0x4. With rules 0x4 the first-note
                // mark moves to "any scale notes", because both low bits are clear.
                menu->AddItem(new UIMenuItem(rule.label, rule.code))->SetMarked(marked);
            }
        };
        field->callback = [this](UIMenuField*, UIMenuItem* item)
        {
            MelodyEditorSettings* m = Model();
            const PMessage* message = item != nullptr ? item->Message() : nullptr;
            if (m == nullptr || message == nullptr)
                return;
            // The item is recognised by its message code, and only its own group changes. Rules
            // 0x6 with "All notes are chord notes" chosen become (0x6 & ~0x1C) | 0x10 = 0x12, so
            // the first-note choice 0x2 survives.
            for (const ChordRule& rule : kChordRules)
                if (rule.code == message->what)
                    m->chord_note_rules = (m->chord_note_rules & ~rule.mask) | rule.value;
        };
        Row(motive, "Chord Options:", field);
    }
    else
    {
        // An empty set is corrected in the model itself, not just on screen, so that the model and
        // the buttons agree even if the user changes nothing.
        if (model != nullptr && model->start_notes == 0)
            model->start_notes = 1;
        auto* start = new IntController(UNI_BITMASK, static_cast<UniOption>(UNI_BUTTONS));
        const char* names[] = {"I", "II", "III", "IV", "V", "VI", "VII"};
        // One bit per degree: I, III and V together are 1 + 4 + 16 = 21.
        for (int i = 0; i < 7; ++i)
            start->AddState(names[i], 1 << i);
        start->SetValue(model != nullptr ? model->start_notes : 1);
        start->SetHelpText("Possible start notes. At least one scale note has to be selected.");
        start->on_change = [this](IntController* c, ui_action)
        {
            int value = c->GetValue();
            if (value == 0)
            {
                // At least one start note: I.
                value = 1;
                // The button has to be set back as well; otherwise the row would show no start
                // note while the model holds I.
                c->SetValue(value);
            }
            if (MelodyEditorSettings* m = Model())
                m->start_notes = value;
        };
        Row(motive, "Start Note:", start);
    }
    if (UIElement* rows = GetGlobalMelodyOptionsUI())
        motive->AddElement(rows);
    tabs->AddTab("Motive", motive);

    // ---- Variations ----
    UIElement* variations = Page();
    if (UIElement* rows = GetGlobalVariationOptionsUI())
        variations->AddElement(rows);
    tabs->AddTab("Variations", variations);

    UIElement* bottom = new UIElement(HORIZONTAL, nullptr, 0, 0);
    bottom->AddElement(new UIElement(UI_FLAGS_NONE, 1, 64000, 1, 1, 1, 0));
    // The controls above store their values as they change, so the button has nothing to collect
    // before generating.
    auto* generate = new UIButton("['flsh'] Generate Melody!",
                                  [this](UIButton*) { GenerateNewMelody(); });
    generate->AddLayoutRule_NoResize();
    bottom->AddElement(generate);
    outer->AddElement(bottom);
    return outer;
}

namespace
{
// A vertical rows group that tells the context when it goes, so the kept
// controls inside it are never reached after that.
class KeptRowsGroup : public UIElement
{
public:
    // Creating a group raises the generation of its kind, which makes it the current owner of the
    // context's kept pointers for that kind. Groups made earlier lose that role.
    KeptRowsGroup(std::shared_ptr<MelodyEditorContext::KeptControlsToken> token, int kind)
        : UIElement(VERTICAL, nullptr, 0, 0), m_token(std::move(token)), m_kind(kind),
          m_generation(++m_token->generation[kind])
    {
    }
    ~KeptRowsGroup() override
    {
        // Only the newest group of a kind may clear the pointers. If a second group is built
        // before the first is destroyed, the first holds 1 while the token says 2, so its end
        // leaves the new controls reachable. A null context means there is nobody left to tell.
        if (m_token->context != nullptr && m_token->generation[m_kind] == m_generation)
            m_token->context->ForgetKeptControls(m_kind);
    }

private:
    // Declared before m_generation on purpose: members are initialised in declaration order, and
    // the generation is read through this pointer. The constructor's parameter has been moved from
    // by then and cannot be used for it.
    std::shared_ptr<MelodyEditorContext::KeptControlsToken> m_token;
    int m_kind;
    int m_generation;
};
} // namespace

UIElement* MelodyEditorContext::NewKeptRowsGroup(int kind)
{
    // One token is shared by all groups of this context and made on first use. Shared ownership
    // keeps it readable for a group that is destroyed after the context.
    if (keptControls == nullptr)
    {
        keptControls = std::make_shared<KeptControlsToken>();
        keptControls->context = this;
    }
    // The kind indexes the generation counters, so it is forced into 0 to 2. Kind 0 stands for a
    // letter's rhythm rows, 1 for its melody rows and 2 for the global weight sliders.
    return new KeptRowsGroup(keptControls, std::clamp(kind, 0, 2));
}

// Drops pointers without deleting anything, as the controls belong to the elements that hold them.
// A control newly kept by the context has to be cleared here too, or it would dangle once its rows
// are gone.
void MelodyEditorContext::ForgetKeptControls(int kind)
{
    switch (kind)
    {
    case 0:
        rhythmDensitySlider = nullptr;
        rhythmMethodController = nullptr;
        rhythmRandomnessSlider = nullptr;
        rhythmRandomnessRow = nullptr;
        break;
    case 1:
        stepsLeapsSlider = repetitionSlider = returningSlider = nullptr;
        afterLeapController = nullptr;
        formulaField = nullptr;
        motiveLeapSliders.MakeEmpty();
        motiveScaleWeightSliders.MakeEmpty();
        break;
    default:
        globalLeapSliders.MakeEmpty();
        globalScaleWeightSliders.MakeEmpty();
        break;
    }
}

// Builds the rhythm rows of one letter and keeps their controls for UpdateRhythmOptionsUI. The new
// group is created before the old pointers are cleared, so an earlier group destroyed later can no
// longer clear the new ones. Null options give an empty group with nothing kept.
UIElement* MelodyEditorContext::GetRhythmOptionsUI(RhythmOptions* options)
{
    UIElement* group = NewKeptRowsGroup(0);
    rhythmDensitySlider = nullptr;
    rhythmMethodController = nullptr;
    rhythmRandomnessSlider = nullptr;
    rhythmRandomnessRow = nullptr;
    if (options == nullptr)
        return group;
    // The rows act on this letter only, not on a new one at its address.
    const uint64_t serial = LetterSerial(options);

    auto* density = RowSlider("%0F %%", 0, 1, "Simple", "Complex", 0,
                              "Density is proportional to the number of melody notes "
                              "used.\nMaximum density means a note on each 1/8 grid for "
                              "'Weighted Random' and 'Subdivision'.");
    density->SetValue(options->density, 3);
    density->callback = [this, options, serial](UISliderControl2* s, ui_action)
    {
        // The options pointer is used only after its address and serial match a letter in the
        // model. Once the letter is gone, moving the slider has no effect.
        if (HasLetterOptions(options, serial))
            options->density = s->Value();
    };
    Row(group, "Density:", density);

    IntController* method = MethodController(options->method);
    Row(group, "Method:", method);

    auto* randomness = RowSlider("%0F %%", 0, 1, "Expected", "Random", 0, kRandomnessHelp);
    randomness->SetValue(options->randomness, 3);
    randomness->callback = [this, options, serial](UISliderControl2* s, ui_action)
    {
        if (HasLetterOptions(options, serial))
            options->randomness = s->Value();
    };
    UIElement* randomnessRow = Row(group, "Randomness:", randomness);
    randomnessRow->SetFlags(randomnessRow->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    ShowRow(randomnessRow, options->method == kMethodWeightedRandom);

    // The members are set before the update call below, which works through them. That call also
    // installs the method control's change handler, which is not set in this method.
    rhythmDensitySlider = density;
    rhythmMethodController = method;
    rhythmRandomnessSlider = randomness;
    rhythmRandomnessRow = randomnessRow;
    UpdateRhythmOptionsUI(options);
    return group;
}

// Shows the letter's present values in the kept controls, after the rows are built and again after
// a mutation. Each control is tested for null, since the rows may have been destroyed. Options
// that belong to no letter of the model change nothing.
void MelodyEditorContext::UpdateRhythmOptionsUI(RhythmOptions* options)
{
    if (!HasLetterOptions(options))
        return;
    // The letter now; the controls keep it.
    const uint64_t serial = LetterSerial(options);
    if (rhythmDensitySlider != nullptr)
        rhythmDensitySlider->SetValue(options->density, 3);
    if (rhythmMethodController != nullptr)
    {
        rhythmMethodController->SetValue(options->method);
        // Copied so that the handler works on the row that belongs to its own control; the member
        // may later name a row from another group.
        UIElement* row = rhythmRandomnessRow;
        // Set after SetValue, so showing the value on a newly built control finds no handler to
        // run.
        rhythmMethodController->on_change =
            [this, options, serial, row](IntController* c, ui_action)
        {
            if (!HasLetterOptions(options, serial))
                return;
            options->method = c->GetValue();
            ShowRow(row, options->method == kMethodWeightedRandom);
        };
    }
    if (rhythmRandomnessSlider != nullptr)
        rhythmRandomnessSlider->SetValue(options->randomness, 3);
    // Needed besides the handler, because a mutation can change the method without any press on
    // the control.
    ShowRow(rhythmRandomnessRow, options->method == kMethodWeightedRandom);
}

// Builds the melody rows of one letter: three sliders, the after-leap choice, leap weights, scale
// note weights and the formula field. The slider callbacks write into the letter's options, while
// the preset buttons change a whole array and let UpdateMelodyOptionsUI show it. The section is
// needed by the formula field alone, which regenerates the motive there.
UIElement* MelodyEditorContext::GetMelodyOptionsUI(MelodyOptions* options, Section* section)
{
    UIElement* group = NewKeptRowsGroup(1);
    stepsLeapsSlider = repetitionSlider = returningSlider = nullptr;
    afterLeapController = nullptr;
    formulaField = nullptr;
    motiveLeapSliders.MakeEmpty();
    motiveScaleWeightSliders.MakeEmpty();
    if (options == nullptr)
        return group;
    // The rows act on this letter and section only, not on new ones at
    // their addresses.
    const uint64_t serial = LetterSerial(options);
    // An unknown section gets serial 0 without being read, as the pointer may be stale.
    const uint64_t sectionSerial = HasSection(section) ? section->serial.value : 0;

    const struct
    {
        const char* label;
        // A pointer to member names the option, so one loop can both show and store three
        // different fields. The kept entry is the address of the context's pointer that receives
        // the slider.
        float MelodyOptions::*field;
        const char* minText;
        const char* maxText;
        const char* help;
        UISliderControl2** kept;
    } sliders[] = {
        {"Steps/Leaps:", &MelodyOptions::steps_leaps, "Steps", "Leaps",
         "The melody consist of steps (jump to previous or next scale note)\nand leaps (bigger "
         "jumps on the scale up or down).\nYou can set the proportion of steps and leaps.\n100% "
         "means only steps, 0% means only leaps will be used.",
         &stepsLeapsSlider},
        {"Repetition:", &MelodyOptions::repetition, "Never", "Always",
         "The probability of repeating the previous melody note.\nMelodies often have repeated "
         "notes.",
         &repetitionSlider},
        {"Returning:", &MelodyOptions::returning, "Never", "Often",
         "The probability of repeating the note \nbefore the previous melody note, like in "
         "C\u2BC8D\u2BC8C.",
         &returningSlider},
    };
    for (const auto& row : sliders)
    {
        auto* slider = RowSlider("%0F %%", 0, 1, row.minText, row.maxText, 0, row.help);
        slider->SetValue(options->*row.field, 3);
        // Copied out of the table because the callback runs long after this method has returned,
        // when the local table no longer exists.
        float MelodyOptions::*field = row.field;
        slider->callback = [this, options, serial, field](UISliderControl2* s, ui_action)
        {
            if (HasLetterOptions(options, serial))
                options->*field = s->Value();
        };
        *row.kept = slider;
        Row(group, row.label, slider);
    }

    auto* afterLeap = new IntController(UNI_SINGLE, static_cast<UniOption>(UNI_MENU));
    afterLeap->AddState("Step in the opposite direction", 0)
        ->AddState("Step anywhere", 1)
        ->AddState("Step or small leap in the opposite direction", 2)
        ->AddState("Leap in the opposite direction", 3)
        ->AddState("Anything", 4);
    // Neither value nor change handler is set here; UpdateMelodyOptionsUI, called at the end,
    // supplies both.
    afterLeapController = afterLeap;
    Row(group, "After Leap:", afterLeap);

    // Leap weights: three presets, then a column per leap.
    UIElement* leapHeader = Header("Leap Weights:");
    const struct
    {
        const char* icon;
        const char* help;
    } leapButtons[] = {{"|||m", "Set all values to maximum"},
                       {"|||p", "Set all values to allow bigger leaps"},
                       {"|||n", "Set values to default (small leaps)"}};
    for (int p = 0; p < 3; ++p)
    {
        auto* button = PresetButton(leapButtons[p].icon, leapButtons[p].help);
        button->SetPressCallback(
            [this, options, serial, p](UIButton* b)
            {
                if (!HasLetterOptions(options, serial))
                    return;
                // Both directions receive the same preset row, p being the button's position. All
                // leap weights are written, including those beyond the scale's note count that
                // have no slider below.
                for (int k = 0; k < MelodyOptions::kLeapWeightCount; ++k)
                    options->leap_up_weights[k] = options->leap_down_weights[k] =
                        kLeapPresets[p][k];
                UpdateMelodyOptionsUI(options);
                ReleasePresetButton(b);
            });
        leapHeader->AddElement(button);
    }
    group->AddElement(leapHeader);

    // The count fixes how many columns are built: 7 notes give leaps of 2 to 7 steps each way,
    // thus 12 leap sliders and 7 note sliders. A count below 2 gives no leap columns.
    const int count = ClampedNoteCount(options->scale_note_count);
    UIElement* leaps = new UIElement(HORIZONTAL, nullptr, 0, 0);
    leaps->AddElement(new UIElement(UI_FLAGS_NONE, 24, 24, 1, 1, 0, 0));
    char text[96];
    for (int side = 0; side < 2; ++side)
    {
        const bool up = side == 1;
        for (int i = 2; i <= count; ++i)
        {
            // The downward side runs backwards so that the columns read from left to right. With 7
            // notes, i from 2 to 7 gives d from 7 to 2, shown as -7 to -2, and the upward side
            // then continues with +2 to +7.
            const int d = up ? i : count + 2 - i;
            const int leap = up ? d : -d;
            std::snprintf(text, sizeof text,
                          up ? "Weight (probability) for using a leap of %+d scale steps"
                             : "Weight (probability) for using a leap of %+d scale steps.",
                          leap);
            const float* weights = up ? options->leap_up_weights : options->leap_down_weights;
            UISliderControl2* slider = WeightSlider(weights[d - 2], text);
            slider->callback = [this, options, serial, up, d](UISliderControl2* s, ui_action)
            {
                // Leaps start at 2 steps, so the weight for d lies at index d - 2: a leap of 7
                // uses index 5 in either array.
                if (HasLetterOptions(options, serial))
                    (up ? options->leap_up_weights : options->leap_down_weights)[d - 2] =
                        s->Value();
            };
            // The order of adding matters. UpdateMelodyOptionsUI finds the sliders by position,
            // downward leaps from the largest first and upward leaps from the smallest, so both
            // loops must change together.
            motiveLeapSliders.Add(slider);
            std::snprintf(text, sizeof text, "%+d:", leap);
            leaps->AddElement(WeightColumn(slider, text));
        }
    }
    group->AddElement(leaps);

    UIElement* weightHeader = Header("Scale Note Weights:");
    const struct
    {
        const char* icon;
        const char* help;
        bool maximum;
    } weightButtons[] = {
        {"|||m", "Set all values to maximum\n(Use all scale notes with equal weight)", true},
        {"|||s", "Set all values to default", false}};
    for (const auto& wb : weightButtons)
    {
        auto* button = PresetButton(wb.icon, wb.help);
        const bool maximum = wb.maximum;
        button->SetPressCallback(
            [this, options, serial, maximum](UIButton* b)
            {
                if (!HasLetterOptions(options, serial))
                    return;
                // Covers all the stored weights, not just the degrees that have a slider, so none
                // keeps an old value.
                for (int k = 0; k < MelodyOptions::kScaleWeightCount; ++k)
                    options->scale_note_weights[k] = maximum ? 1.0f : kScaleWeightDefaults[k];
                UpdateMelodyOptionsUI(options);
                ReleasePresetButton(b);
            });
        weightHeader->AddElement(button);
    }
    group->AddElement(weightHeader);

    UIElement* weights = new UIElement(HORIZONTAL, nullptr, 0, 0);
    weights->AddElement(new UIElement(UI_FLAGS_NONE, 24, 24, 1, 1, 0, 0));
    for (int i = 0; i < count; ++i)
    {
        std::snprintf(text, sizeof text, "Weight (probability) for using scale note '%s'",
                      kDegreeNames[i]);
        UISliderControl2* slider = WeightSlider(options->scale_note_weights[i], text);
        slider->callback = [this, options, serial, i](UISliderControl2* s, ui_action)
        {
            if (HasLetterOptions(options, serial))
                options->scale_note_weights[i] = s->Value();
        };
        // Position i in this list is the weight of degree i, which the update method relies on.
        motiveScaleWeightSliders.Add(slider);
        weights->AddElement(WeightColumn(slider, kDegreeNames[i]));
    }
    group->AddElement(weights);

    auto* formula = new UITextControl(200, 0xC3);
    formula->SetText(options->formula.String(), "Formula");
    formula->AddLayoutRule_NoResizeVertically();
    formula->SetHelpText(FormulaHelp());
    formula->OnEnter(
        [this, options, serial, section, sectionSerial](UITextControl* field)
        {
            // Escape ends the edit too: only a kept text regenerates. The
            // melody may have been replaced since the rows were built.
            if (!field->EndAccepted() || !HasSection(section, sectionSerial) ||
                !HasLetterOptions(options, serial))
                return;
            const char* typed = field->Text();
            // A formula that fails the check is reported and goes no further: the letter keeps its
            // old formula and its notes.
            if (!MelodyOptions::CheckFormula(typed))
            {
                if (m_port != nullptr)
                    m_port->AnimatedError(kWrongFormula);
                return;
            }
            // Stored before the call below, which reads the formula from the letter's options and
            // not from the field.
            options->formula = typed != nullptr ? typed : "";
            RegenerateShapeOnlyUsingFormula(section);
        });
    // Kept so that the "Generate Melody" button of the section's settings panel can show the
    // letter's formula after a regeneration.
    formulaField = formula;
    group->AddElement(new UILabelGroup("Formula:", kLabelGroupCaptionWidthDivider, formula, 0,
                                       nullptr, kLabelGroupCaptionColour));

    // Comes last, when all controls are kept, and gives the after-leap control its value and
    // handler.
    UpdateMelodyOptionsUI(options);
    return group;
}

// Brings the kept melody controls in line with the letter's options after a build, a preset or a
// mutation. The formula field is not among them; its text is set when it is built and by the code
// that regenerates the melody.
void MelodyEditorContext::UpdateMelodyOptionsUI(MelodyOptions* options)
{
    if (!HasLetterOptions(options))
        return;
    // The letter now; the controls keep it.
    const uint64_t serial = LetterSerial(options);
    PanelLock lock(this);
    if (stepsLeapsSlider != nullptr)
        stepsLeapsSlider->SetValue(options->steps_leaps, 3);
    if (repetitionSlider != nullptr)
        repetitionSlider->SetValue(options->repetition, 3);
    if (returningSlider != nullptr)
        returningSlider->SetValue(options->returning, 3);
    if (afterLeapController != nullptr)
    {
        afterLeapController->SetValue(options->after_leap);
        // The handler is installed again on each update, so it follows the letter whose options
        // were passed in last.
        afterLeapController->on_change = [this, options, serial](IntController* c, ui_action)
        {
            if (HasLetterOptions(options, serial))
                options->after_leap = c->GetValue();
        };
    }
    const int count = ClampedNoteCount(options->scale_note_count);
    // One index runs through both loops, since the list holds the two sides one after the other.
    // With 7 notes, positions 0 to 5 are -7 to -2 and positions 6 to 11 are +2 to +7. The
    // comparison with the list's size stops at the last slider.
    int index = 0;
    for (int d = count; d >= 2; --d)
        if (index < motiveLeapSliders.CountItems())
            motiveLeapSliders.ItemAt(index++)->SetValue(options->leap_down_weights[d - 2], 3);
    for (int d = 2; d <= count; ++d)
        if (index < motiveLeapSliders.CountItems())
            motiveLeapSliders.ItemAt(index++)->SetValue(options->leap_up_weights[d - 2], 3);
    // Bounded by both the note count and the number of sliders, so a count that has grown since
    // the rows were built cannot reach past the list.
    for (int i = 0; i < count && i < motiveScaleWeightSliders.CountItems(); ++i)
        motiveScaleWeightSliders.ItemAt(i)->SetValue(options->scale_note_weights[i], 3);
}

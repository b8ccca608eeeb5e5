// The Melody Editor's option panels: the display and playback options, the
// global variation probabilities and the mutation settings, and the
// context's colour tokens. Each panel is a new element tree that the modal
// layer (or tab) showing it owns; the context keeps no pointer to it, so its
// actions reach only the context, the port and the model.
#include "MelodyEditorContext.h"

#include "MelodyEditorPanelPort.h"
#include "MelodyEditorSettings.h"
#include "PFontEngine.h"
#include "UICheckBox.h"
#include "AppColors.h"
#include "UILabelGroup.h"
#include "UISliderControl.h"
#include "UISliderControl2.h"
#include "UIString.h"
#include "UIUniversalControllerT.h"

#include <cstddef>
#include <iterator>

namespace
{

using IntController = UIUniversalControllerT<int>;

// The phrase editor's editing-flag bits of the scale shading.
constexpr uint64_t kShadeBlackKeys = 0x100;
// Used by two choices, "Scale notes" and "Non-scale notes"; the shading mode set along with the
// bit tells them apart.
constexpr uint64_t kShadeScale = 0x200;
// Bit 36, beyond the reach of a 32-bit integer, so the ull suffix and the uint64_t type are needed
// here and in the flag arguments of the port.
constexpr uint64_t kShadeWhiteKeys = 0x1000000000ull;

// One state of a button row: the caption shown on the button and the number stored in the bound
// option when it is chosen.
struct Choice
{
    const char* text;
    int value;
};

// Lengths in ticks, with 256 to a quarter note. Triplet lengths are two thirds of the plain length
// with the fraction dropped: 256 * 2 / 3 gives 170 and 128 * 2 / 3 gives 85. "Off" is 1, a grid of
// single ticks. It has to stay last, because the grid row takes the first nine entries and uses 0
// for its own "(Snap)" state.
constexpr Choice kSnapChoices[] = {
    {"2/4", 512}, {"1/4", 256},  {"1/8", 128}, {"1/16", 64},  {"1/32", 32},
    {"1/64", 16}, {"1/4T", 170}, {"1/8T", 85}, {"1/16T", 42}, {"Off", 1},
};
constexpr Choice kNoYes[] = {{"No", 0}, {"Yes", 1}};
// Shown in this order although "White keys" has the value 4.
constexpr Choice kShadingChoices[] = {
    {"None", 0}, {"Black keys", 1}, {"White keys", 4}, {"Scale notes", 2}, {"Non-scale notes", 3},
};
constexpr Choice kParameterChoices[] = {{"None", 0}, {"Scale degree", 1}, {"Note", 2}};
// The values are separate bits, since the row is a bitmask and several occasions can be on
// together: Adding with Resizing is stored as 1 | 4 = 5. The value of "Adding" must stay equal to
// the bit that Undo and Redo test in zoomOutAuto.
constexpr Choice kZoomChoices[] = {
    {"Adding", 1}, {"Removing", 2}, {"Resizing", 4}, {"Generating", 8}};

// Measures with the default font, so that caption columns fit the text that is really drawn.
// Without a font engine the result is 0, and a caller that adds a margin is left with the margin
// alone.
float TextWidth(const char* text)
{
    int width = 0;
    PFontEngine* fonts = PFontEngine::Default();
    if (fonts != nullptr)
        fonts->GetTextSize(text, &width, nullptr);
    return static_cast<float>(width);
}

UIElement* VerticalGroup()
{
    return new UIElement(VERTICAL, nullptr, 0, 0);
}

UIElement* HorizontalGroup()
{
    return new UIElement(HORIZONTAL, nullptr, 0, 0);
}

// A plain element of a fixed size.
UIElement* Spacer(float width, float height, float weight)
{
    // The width and the height are each given twice, as minimum and maximum, which is what fixes
    // the size.
    return new UIElement(UI_FLAGS_NONE, width, width, height, height, weight, 0);
}

// A button row bound to value; first..last in table order.
IntController* ChoiceRow(UniType type, const Choice* first, const Choice* last, int32_t* value)
{
    // The type decides what the bound number means: one chosen value for UNI_SINGLE, a set of bits
    // for UNI_BITMASK.
    auto* controller = new IntController(type, static_cast<UniOption>(UNI_BUTTONS));
    for (const Choice* c = first; c != last; ++c)
        controller->AddState(c->text, c->value);
    // The controller works on the caller's variable itself, so that variable must live as long as
    // the row does. The panels pass fields of the context, and their change handlers read the new
    // choice from the field and not from the controller.
    controller->SetExternalData(value);
    // Done after the states and the variable are both in place, so that the button matching the
    // stored value shows as chosen.
    controller->UpdateCurrentUIElement();
    return controller;
}

// Rows given the same width have their controls start in one column; the width comes from the
// caller because it has to cover the longest caption of the group.
void AddRow(UIElement* group, const char* label, float width, UIElement* control)
{
    group->AddElement(
        new UILabelGroup(label, width, control, 0, nullptr, kLabelGroupCaptionColour));
}

// The shading choice as editing-flag bits and a shading mode.
void ApplyScaleShading(MelodyEditorPanelPort* port, int value)
{
    // The starting values stand for "None": no shading bit and mode 0. The black-key and white-key
    // choices change the bits and leave the mode at 0, while the two scale choices share a bit and
    // differ in the mode. Choice 3, for example, ends as bit 0x200 with mode 2. An unknown value
    // falls back to "None".
    uint64_t set = 0;
    int mode = 0;
    switch (value)
    {
    case 1:
        set = kShadeBlackKeys;
        break;
    case 2:
        set = kShadeScale;
        mode = 1;
        break;
    case 3:
        set = kShadeScale;
        mode = 2;
        break;
    case 4:
        set = kShadeWhiteKeys;
        break;
    default:
        break;
    }
    // The three shading bits are cleared together before the new one is set, so a former choice
    // can't remain beside it. The editor's other flags are outside the mask and keep their state.
    port->ChangeEditingFlags(kShadeBlackKeys | kShadeScale | kShadeWhiteKeys, set);
    port->SetScaleNoteShading(mode);
}

// One row of the global variation probabilities.
struct VariationRow
{
    const char* label;
    // A pointer to a member, not to a number: the table is constant and holds no model, and the
    // field is looked up in whichever model is current at the time of use.
    float MelodyEditorSettings::*field;
    const char* help;
};

constexpr VariationRow kVariationRows[] = {
    {"Apply Vertical Offset:", &MelodyEditorSettings::prob_vertical_offset,
     "Set the probability for using vertical offset for a section."},
    {"Apply Vertical Inversion:", &MelodyEditorSettings::prob_vertical_inversion,
     "Set the probability for using vertical inversion (mirroring) for a section."},
    {"Apply Horizontal Offset:", &MelodyEditorSettings::prob_horizontal_offset,
     "Set the probability for using horizontal offset for a section."},
    {"Apply Horizontal Inversion:", &MelodyEditorSettings::prob_horizontal_inversion,
     "Set the probability for using horizontal inversion (mirroring) for a section."},
    {"Apply Contour Transformation:", &MelodyEditorSettings::prob_contour,
     "Set the probability for using contour transformation for a section."},
    {"Use Rest:", &MelodyEditorSettings::prob_rest,
     "Set the probability for using rest at the end of a section."},
    {"Use Held Note:", &MelodyEditorSettings::prob_held_note,
     "Set the probability for using held note at the end of a section."},
    {"Use 'Rhythm Displacement':", &MelodyEditorSettings::prob_rhythm_displacement,
     "Set the probability for using 'Rhythm Displacement' in a section."},
    {"Use 'Simplify':", &MelodyEditorSettings::prob_simplify,
     "Set the probability for using 'Simplify' in a section."},
    {"Use 'Transpose Notes':", &MelodyEditorSettings::prob_transpose_notes,
     "Set the probability for using 'Transpose Notes' in a section."},
    {"Use 'Split Long Notes':", &MelodyEditorSettings::prob_split_long_notes,
     "Set the probability for using 'Split Long Notes' in a section."},
    {"Use 'Connecting Notes':", &MelodyEditorSettings::prob_connecting_notes,
     "Set the probability for using 'Connecting Notes' in a section."},
    {"Use 'Lead-in Notes':", &MelodyEditorSettings::prob_lead_in_notes,
     "Set the probability for using 'Lead-in Notes' in a section."},
};

// One row of the mutation settings.
struct MutationRow
{
    const char* title;
    const char* help;
    // The packed settings word of this mutation: 0x100 switches it on, 0x10 selects replacing, and
    // the low four bits hold the scope. As an example, 0x112 means on, replace, "One".
    int32_t MelodyEditorSettings::*word;
    // True adds the "Change"/"Replace" selector to the row, which edits the 0x10 bit of the word.
    bool variations;
};

constexpr MutationRow kMutationRows[] = {
    {"[m]Mutate Rhythm[/m]", "Mutate only the rhythm in one/some/all of the sections.",
     &MelodyEditorSettings::rhythm_mutation, false},
    {"[m]Mutate Motive[/m]", "Mutate only the motive in one/some/all of the sections.",
     &MelodyEditorSettings::motive_mutation, false},
    {"[m]Mutate Variations[/m]",
     "Mutate only the variations in one/some/all of the sections.\nWhen replacing variations, "
     "the probabilities in the 'Generation Options' are used.",
     &MelodyEditorSettings::variation_mutation, true},
};

constexpr int32_t kMutationOn = 0x100;
constexpr int32_t kMutationReplace = 0x10;
// A mask and not a single value: the scope is a number from 0 to 2 kept in these four bits.
constexpr int32_t kMutationScope = 0xF;

} // namespace

void MelodyEditorContext::RegisterColors()
{
    RegisterMelodyEditorColors();
}

// The rows write straight into the context's option fields, and the handlers then pass the new
// value to the port. The fields therefore keep a choice even when there is no port to show it.
// Handlers capture the context, which has to outlive the returned tree.
UIElement* MelodyEditorContext::PrepareMelodyEditorOptionsMenu()
{
    UIElement* group = VerticalGroup();
    const float w1 = TextWidth("Snap:") + 8;
    // Two caption columns: w1 for the snap and grid rows, w2 for the rows below them, each with 8
    // units of space before the control.
    const float w2 = TextWidth("Show Scale Degrees On Keyboard:") + 8;

    IntController* snapRow =
        ChoiceRow(UNI_SINGLE, std::begin(kSnapChoices), std::end(kSnapChoices), &snap);
    snapRow->SetHelpText("Snap setting in the editor.\nHold down Shift during moving notes to "
                         "disable snap.");
    snapRow->on_change = [this](IntController*, ui_action)
    {
        if (m_port == nullptr)
            return;
        m_port->SetSnap(snap);
        // A grid that follows the snap changes with it.
        if (grid == 0)
        {
            // Grid 0 means "(Snap)", so the new snap length is also the new grid length. With any
            // other grid the snap change alters nothing that is drawn, and no repaint is asked
            // for.
            m_port->SetGrid(snap);
            m_port->RepaintPhraseEditor();
        }
    };
    AddRow(group, "Snap:", w1, snapRow);

    // The first nine snap lengths (no "Off"), then "(Snap)".
    IntController* gridRow =
        ChoiceRow(UNI_SINGLE, std::begin(kSnapChoices), std::begin(kSnapChoices) + 9, &grid);
    // ChoiceRow has already updated the row, at a time when it had no state for the value 0. The
    // second update below is what lets a stored grid of 0 show as "(Snap)".
    gridRow->AddState("(Snap)", 0);
    gridRow->UpdateCurrentUIElement();
    gridRow->SetHelpText("Grid setting in the editor.");
    gridRow->on_change = [this](IntController*, ui_action)
    {
        if (m_port == nullptr)
            return;
        // The port gets a real length in place of the 0 of "(Snap)": with grid 0 and snap 64 it is
        // told 64.
        m_port->SetGrid(grid != 0 ? grid : snap);
        m_port->RepaintPhraseEditor();
    };
    AddRow(group, "Grid:", w1, gridRow);

    IntController* notesRow =
        ChoiceRow(UNI_SINGLE, std::begin(kNoYes), std::end(kNoYes), &showAllKeyboardNotes);
    notesRow->on_change = [this](IntController*, ui_action)
    {
        if (m_port == nullptr)
            return;
        m_port->SetShowAllNotes(showAllKeyboardNotes);
        m_port->RepaintPhraseEditor();
    };
    AddRow(group, "Show note names on keyboard:", w2, notesRow);

    IntController* degreesRow =
        ChoiceRow(UNI_SINGLE, std::begin(kNoYes), std::end(kNoYes), &showAllKeyboardScaleDegrees);
    degreesRow->on_change = [this](IntController*, ui_action)
    {
        if (m_port == nullptr)
            return;
        m_port->SetShowAllScaleDegrees(showAllKeyboardScaleDegrees);
        m_port->RepaintPhraseEditor();
    };
    AddRow(group, "Show scale degrees on keyboard:", w2, degreesRow);

    IntController* shadingRow = ChoiceRow(UNI_SINGLE, std::begin(kShadingChoices),
                                          std::end(kShadingChoices), &shadeScaleNotes);
    shadingRow->on_change = [this](IntController*, ui_action)
    {
        if (m_port == nullptr)
            return;
        // The stored value is one choice number, which the port needs as editing flags plus a
        // mode; the repaint follows once both are set.
        ApplyScaleShading(m_port, shadeScaleNotes);
        m_port->RepaintPhraseEditor();
    };
    AddRow(group, "Background shading:", w2, shadingRow);

    IntController* chordNotesRow =
        ChoiceRow(UNI_SINGLE, std::begin(kNoYes), std::end(kNoYes), &shadeChordNotes);
    // Applied whether or not the chord track is shown.
    chordNotesRow->on_change = [this](IntController*, ui_action)
    {
        if (m_port == nullptr)
            return;
        m_port->SetChordNoteColoring(shadeChordNotes);
        m_port->RepaintPhraseEditor();
    };
    AddRow(group, "Shade chord notes:", w2, chordNotesRow);

    IntController* namesRow =
        ChoiceRow(UNI_SINGLE, std::begin(kNoYes), std::end(kNoYes), &shortChordNames);
    namesRow->SetHelpText("Display long or short chord names.\n'M' is displayed for Major chords "
                          "instead of omitting the name.");
    // The chord track reads the preference when it rebuilds.
    namesRow->on_change = [this](IntController*, ui_action)
    {
        if (m_port != nullptr)
            m_port->RebuildChordTrack();
    };
    AddRow(group, "Display short chord names:", w2, namesRow);

    IntController* parametersRow = ChoiceRow(UNI_SINGLE, std::begin(kParameterChoices),
                                             std::end(kParameterChoices), &showParameters);
    parametersRow->on_change = [this](IntController*, ui_action)
    {
        if (m_port == nullptr)
            return;
        m_port->ShowNoteParameters(showParameters);
        m_port->RepaintPhraseEditor();
    };
    AddRow(group, "Show note information:", w2, parametersRow);

    // Read by the section commands; nothing happens at once.
    IntController* zoomRow =
        ChoiceRow(UNI_BITMASK, std::begin(kZoomChoices), std::end(kZoomChoices), &zoomOutAuto);
    AddRow(group, "Zoom out when:", w2, zoomRow);
    return group;
}

// Unlike the display options, these controls are not bound to the fields: the fields are copied in
// when the panel is built and written back by the callbacks. Nothing is sent to the port, so a
// change has no effect here beyond the stored value.
UIElement* MelodyEditorContext::PreparePlaybackOptionsMenu()
{
    UIElement* group = VerticalGroup();
    group->AddElement(Spacer(1, 8, -2));

    auto* playBox = new UICheckBox("Play back chords track", static_cast<PMessage*>(nullptr));
    // The field is an integer in which any nonzero value counts as on; the box gets exactly 0 or
    // 1, and its callback stores the same two values.
    playBox->SetState(playChords != 0 ? 1 : 0);
    playBox->SetHelpText("You can play the chords together with the melody");
    playBox->SetPressCallback([this](UIButton* box) { playChords = box->State() != 0 ? 1 : 0; });
    group->AddElement(playBox);

    // Indented by the width of a check box.
    const float indent = TextWidth("[X]");
    UIElement* rootRow = HorizontalGroup();
    rootRow->AddElement(Spacer(indent, 1, 0));
    auto* rootBox = new UICheckBox("Play root position", static_cast<PMessage*>(nullptr));
    rootBox->SetState(chordsInRootPosition != 0 ? 1 : 0);
    rootBox->SetHelpText("You can play the chords as root position or with voice leading");
    rootBox->SetPressCallback([this](UIButton* box)
                              { chordsInRootPosition = box->State() != 0 ? 1 : 0; });
    rootRow->AddElement(rootBox);
    group->AddElement(rootRow);

    UIElement* velocityRow = HorizontalGroup();
    velocityRow->AddElement(Spacer(indent, 1, 0));
    // The range 0 to 127 is that of a MIDI velocity, so the callback needs no clamping of its own.
    auto* slider = new UISliderControl(250, "Velocity", "%.0f", 0, 127, "0", "127", nullptr, 0);
    slider->SetValue(static_cast<float>(chordVelocity), 3);
    slider->SetHelpText("'Note On' velocity for chord notes.");
    // Whole numbers only: the value is truncated, not rounded.
    slider->callback = [this](UISliderControl* s, ui_action)
    { chordVelocity = static_cast<int32_t>(s->Value()); };
    velocityRow->AddElement(
        new UILabelGroup("Chords 'Note On' velocity:", kLabelGroupCaptionWidthDivider, slider, 0,
                         nullptr, kLabelGroupCaptionColour));
    group->AddElement(velocityRow);
    return group;
}

// Builds one slider for each entry of kVariationRows, so a new probability needs a table entry and
// no code here. Without a model the caller still gets a group it can show, but an empty one.
UIElement* MelodyEditorContext::GetGlobalVariationOptionsUI()
{
    UIElement* group = VerticalGroup();
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return group;
    const float width = TextWidth("Use 'Rhythm Displacement':") + 8;
    for (const VariationRow& row : kVariationRows)
    {
        // The model holds probabilities from 0 to 1, which is also the slider's range; no
        // conversion is made in either direction.
        auto* slider = new UISliderControl2(nullptr, "%0F %%", 0, 1, "Never", "Always", 0);
        slider->AddLayoutRuleForceWidth(240);
        slider->SetValue(model->*row.field, 3);
        slider->SetHelpText(row.help);
        // The callback keeps the member pointer and not the address of the number, which would
        // dangle once its model was gone.
        float MelodyEditorSettings::*field = row.field;
        // The model is looked up again: a new melody may have replaced it.
        slider->callback = [this, field](UISliderControl2* s, ui_action)
        {
            if (MelodyEditorSettings* m = Model())
                m->*field = s->Value();
        };
        AddRow(group, row.label, width, slider);
    }
    return group;
}

// Builds a line per mutation: a check box for the on bit, the title, and a group of selectors for
// the remaining bits. The controls share one settings word, so each callback changes its own bits
// and carries the others over. Without a model the returned group is empty.
UIElement* MelodyEditorContext::PrepareMutationOptionsMenu()
{
    UIElement* group = VerticalGroup();
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return group;
    for (const MutationRow& row : kMutationRows)
    {
        // A snapshot for the starting state of the controls. The callbacks read the word anew from
        // the model, because another control of the same line may have changed it since.
        const int32_t word = model->*row.word;
        int32_t MelodyEditorSettings::*field = row.word;
        UIElement* line = HorizontalGroup();

        auto* box =
            new UICheckBox(static_cast<const char*>(nullptr), static_cast<PMessage*>(nullptr));
        box->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0); // top of the row
        box->SetHelpText("Enable mutation");
        box->SetState((word & kMutationOn) != 0 ? 1 : 0);
        line->AddElement(box);

        auto* title = new UIString(row.title, true);
        title->SetHelpText(row.help);
        line->AddElement(title);

        // The selectors get a group of their own so that the check box can enable or disable them
        // in one call without touching itself or the title.
        UIElement* controls = HorizontalGroup();
        auto* scope = new UIUniversalController(UNI_SINGLE, static_cast<UniOption>(0x404));
        scope->AddLayoutRule_NoResize();
        scope->AddState("All", 0)->AddState("Some", 1)->AddState("One", 2);
        scope->SetHelpText("Select the number of sections affected by mutation.");
        scope->SetValue(word & kMutationScope);
        scope->on_change = [this, field](UIUniversalController* c, ui_action)
        {
            // 0x1F0 keeps the on bit and the replace bit and clears the old scope. With the word
            // 0x112, choosing "Some" gives 0x110 | 1 = 0x111.
            if (MelodyEditorSettings* m = Model())
                m->*field = (m->*field & 0x1F0) | (c->GetValue() & kMutationScope);
        };
        controls->AddElement(scope);
        if (row.variations)
        {
            auto* replace = new UIUniversalController(UNI_SINGLE, static_cast<UniOption>(0x404));
            replace->AddLayoutRule_NoResize();
            // The state's value is the bit itself and not 1, so it can be merged into the word
            // without shifting.
            replace->AddState("Change", 0)->AddState("Replace", kMutationReplace);
            replace->SetHelpText(
                "Select if existing variations are modified, or replaced by new variations.");
            replace->SetValue(word & kMutationReplace);
            replace->on_change = [this, field](UIUniversalController* c, ui_action)
            {
                // 0x1EF is the word without the 0x10 bit, so the on bit and the scope survive.
                // With 0x112, choosing "Change" gives 0x102; choosing "Replace" again brings back
                // 0x112.
                if (MelodyEditorSettings* m = Model())
                    m->*field = (m->*field & 0x1EF) | (c->GetValue() & kMutationReplace);
            };
            controls->AddElement(replace);
        }
        // Matches the selectors to the stored on bit at the start, as the check box callback runs
        // only on a press.
        controls->SetEnabledRecursively((word & kMutationOn) != 0);
        line->AddElement(controls);

        // The scope bits stay when the mutation is switched off.
        box->SetPressCallback(
            [this, field, controls](UIButton* b)
            {
                const bool on = b->State() != 0;
                // 0xFF drops just the on bit and keeps the replace bit too: 0x112 becomes 0x012
                // when switched off and 0x112 again when switched on.
                if (MelodyEditorSettings* m = Model())
                    m->*field = (m->*field & 0xFF) | (on ? kMutationOn : 0);
                // The group is reached through a plain pointer. That works because the box and the
                // group hang in the same line and belong to the same tree.
                controls->SetEnabledRecursively(on);
            });
        group->AddElement(line);
    }
    return group;
}

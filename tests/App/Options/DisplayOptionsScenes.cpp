// The gallery's display, playback, global variation and mutation options,
// each on the gallery's context, with the xdotool checks of their rows.
#include "OptionsScenes.h"

#include "MelodyEditorContext.h"
#include "MelodyEditorSettings.h"
#include "UIButton.h"
#include "UISliderControl.h"
#include "UISliderControl2.h"

#include <string>

namespace
{

// The phrase editor's editing-flag bits of the scale shading.
constexpr int64_t kShadingBits = 0x100 | 0x200 | 0x1000000000ll;

// Number of recorded port calls with this name. The checks clear the port just before a press when
// they need the count to cover that press alone.
size_t Count(OptionsCheck& check, const char* call)
{
    return check.gallery.port.CallsNamed(call).size();
}

// First argument of the newest recorded call of this name, or -1 if there was none. The values
// expected in this file are zero or more, so a missing call fails the comparison instead of
// matching by chance.
int64_t Last(OptionsCheck& check, const char* call)
{
    auto calls = check.gallery.port.CallsNamed(call);
    return calls.empty() ? -1 : calls.back().a;
}

// The rows of a panel under names prefix.0, prefix.1, ...
void NameRows(OptionsGallery& gallery, UIElement* panel, const char* prefix)
{
    // The number is the child's position in the panel, so a row added or moved in the panel shifts
    // the names after it, and the checks below that look rows up by number must follow.
    for (int i = 0; i < panel->CountChildren(); i++)
        gallery.elements[std::string(prefix) + "." + std::to_string(i)] = panel->ChildAt(i);
}

} // namespace

UIElement* DisplayOptionsScene(OptionsGallery& gallery)
{
    UIElement* panel = gallery.context->PrepareMelodyEditorOptionsMenu();
    NameRows(gallery, panel, "display");
    return panel;
}

// Presses the rows in a fixed order, and later steps build on the state left by earlier ones: the
// first snap step needs the grid still at "(Snap)", the second needs it at "1/4".
bool DisplayOptionsCheck(OptionsCheck& check)
{
    MelodyEditorContext& c = *check.gallery.context;
    GalleryPort& port = check.gallery.port;
    UIElement* snapRow = check.gallery.Element("display.0");
    UIElement* gridRow = check.gallery.Element("display.1");
    UIElement* shadingRow = check.gallery.Element("display.4");
    UIElement* zoomRow = check.gallery.Element("display.8");
    // Results are gathered with &=, which does not short-circuit, so a failed step is reported and
    // the later ones still run.
    bool ok = true;

    port.Clear();
    check.Press(gridRow, "(Snap)");
    // The stored 0 is a marker for following the snap; the port must receive the snap value
    // itself, not 0.
    ok &= check.Expect(c.grid == 0 && Last(check, "SetGrid") == c.snap &&
                           Count(check, "RepaintPhraseEditor") == 1,
                       "Grid \"(Snap)\" stores 0 and the grid follows the snap");
    port.Clear();
    check.Press(snapRow, "1/8");
    // The grid is still 0 here, so one press has to send 128 through both SetSnap and SetGrid.
    ok &=
        check.Expect(c.snap == 128 && Last(check, "SetSnap") == 128 &&
                         Last(check, "SetGrid") == 128 && Count(check, "RepaintPhraseEditor") == 1,
                     "then Snap \"1/8\" sets snap and grid 128 and repaints");
    // Pressed before the port is cleared, so that the calls this press makes itself do not spoil
    // the zero counts expected of the snap change that follows.
    check.Press(gridRow, "1/4");
    port.Clear();
    check.Press(snapRow, "1/16");
    ok &= check.Expect(c.snap == 64 && c.grid == 256 && Last(check, "SetSnap") == 64 &&
                           Count(check, "SetGrid") == 0 && Count(check, "RepaintPhraseEditor") == 0,
                       "with Grid \"1/4\" a snap change sets only the snap, without repaint");
    check.Press(snapRow, "Off");
    // Off is 1 rather than 0. The port is not cleared because just the stored field is looked at.
    ok &= check.Expect(c.snap == 1, "Snap \"Off\" stores 1");

    // Shown in this order; the values are 0, 1, 4, 2, 3.
    const struct
    {
        const char* label;
        int value;
        // Expected second argument of ChangeEditingFlags. "Scale notes" and "Non-scale notes"
        // share 0x200, so the mode below is what tells them apart: 1 against 2.
        int64_t bits;
        int mode;
    } shading[] = {{"None", 0, 0, 0},
                   {"Black keys", 1, 0x100, 0},
                   {"White keys", 4, 0x1000000000ll, 0},
                   {"Scale notes", 2, 0x200, 1},
                   {"Non-scale notes", 3, 0x200, 2}};
    for (const auto& s : shading)
    {
        port.Clear();
        check.Press(shadingRow, s.label);
        auto flags = port.CallsNamed("ChangeEditingFlags");
        // The first argument must name the whole group of shading bits even when one is set, so
        // going from "Black keys" to "White keys" covers 0x100 as well as the new bit.
        ok &= check.Expect(c.shadeScaleNotes == s.value && flags.size() == 1 &&
                               flags[0].a == kShadingBits && flags[0].b == s.bits &&
                               Last(check, "SetScaleNoteShading") == s.mode,
                           (std::string("shading \"") + s.label + "\" stores its value").c_str());
    }

    port.Clear();
    check.Press(zoomRow, "Removing");
    // Calls() must be empty whatever the call name, which is stricter than a zero Count and
    // depends on the clear just above.
    ok &= check.Expect(c.zoomOutAuto == 13 && port.Calls().empty(),
                       "\"Zoom out when:\" without Removing stores 13 and does nothing else");
    return ok;
}

UIElement* PlaybackOptionsScene(OptionsGallery& gallery)
{
    UIElement* panel = gallery.context->PreparePlaybackOptionsMenu();
    NameRows(gallery, panel, "playback");
    return panel;
}

bool PlaybackOptionsCheck(OptionsCheck& check)
{
    MelodyEditorContext& c = *check.gallery.context;
    // Rows are named from the panel's children, so a row's parent is the panel; the presses below
    // can then find their labels in any row.
    UIElement* panel = check.gallery.Element("playback.1")->Parent();
    bool ok = true;
    check.Press(panel, "Play back chords track");
    check.Press(panel, "Play root position");
    ok &=
        check.Expect(c.playChords == 1 && c.chordsInRootPosition == 1, "both check boxes store 1");
    check.Press(panel, "Play back chords track");
    // Velocity 100 is the value before the slider is touched, so this step has to stay ahead of
    // the slider click.
    ok &= check.Expect(c.playChords == 0 && c.chordsInRootPosition == 1 && c.chordVelocity == 100,
                       "unchecking the chords track leaves root position and velocity");

    // Depth-first search with an explicit stack. Children are pushed in order and popped from the
    // back, so with several sliders the one under the last child would be found first.
    UISliderControl* slider = nullptr;
    std::vector<UIElement*> todo{panel};
    while (!todo.empty() && slider == nullptr)
    {
        UIElement* e = todo.back();
        todo.pop_back();
        slider = dynamic_cast<UISliderControl*>(e);
        for (int i = 0; i < e->CountChildren(); i++)
            todo.push_back(e->ChildAt(i));
    }
    check.ClickAt(slider, 0.3f, 0.5f);
    // The cast drops the slider's fraction before comparing, so a slider at 38.6 would have to be
    // stored as 38.
    ok &= check.Expect(slider != nullptr && c.chordVelocity != 100 && c.chordVelocity >= 0 &&
                           c.chordVelocity <= 127 &&
                           c.chordVelocity == static_cast<int>(slider->Value()),
                       "a click on the velocity slider stores its whole value");
    return ok;
}

UIElement* VariationOptionsScene(OptionsGallery& gallery)
{
    UIElement* panel = gallery.context->GetGlobalVariationOptionsUI();
    NameRows(gallery, panel, "variations");
    return panel;
}

UIElement* MutationOptionsScene(OptionsGallery& gallery)
{
    UIElement* panel = gallery.context->PrepareMutationOptionsMenu();
    NameRows(gallery, panel, "mutation");
    return panel;
}

// Follows the stored bits through a sequence of clicks: 0x100 is the on switch, and the lower
// digits keep the choices made while it is on.
bool MutationOptionsCheck(OptionsCheck& check)
{
    MelodyEditorSettings* model = check.gallery.context->Model();
    UIElement* motive = check.gallery.Element("mutation.1");
    UIElement* variations = check.gallery.Element("mutation.2");
    bool ok = true;
    // The check box is the row's first element.
    check.Click(motive->ChildAt(0));
    UIElement* motiveControls = motive->ChildAt(2);
    ok &= check.Expect(model->motive_mutation == 0x100 && motiveControls->IsEnabled(),
                       "turning Mutate Motive on stores 0x100 and enables its scope");
    check.Press(motive, "Some");
    check.Click(motive->ChildAt(0));
    // "Some" had added 0x001 to 0x100; the second click on the check box takes away 0x100 alone,
    // leaving 0x001 for the next time it is turned on.
    ok &= check.Expect(model->motive_mutation == 0x001 && !motiveControls->IsEnabled(),
                       "turning it off keeps the scope bits and disables the buttons");
    check.Click(variations->ChildAt(0));
    check.Press(variations, "Replace");
    // The on switch 0x100 plus 0x010 for Replace; scope All adds nothing.
    ok &= check.Expect(model->variation_mutation == 0x110, "Replace with scope All stores 0x110");
    check.Press(variations, "One");
    // The scope changes just the last digit, so 0x110 becomes 0x112 and Replace stays set.
    ok &= check.Expect(model->variation_mutation == 0x112, "then One stores 0x112");
    return ok;
}

UIElement* GlobalMelodyOptionsScene(OptionsGallery& gallery)
{
    UIElement* panel = gallery.context->GetGlobalMelodyOptionsUI();
    NameRows(gallery, panel, "global");
    return panel;
}

bool GlobalMelodyOptionsCheck(OptionsCheck& check)
{
    MelodyEditorContext& c = *check.gallery.context;
    MelodyEditorSettings* model = c.Model();
    // Rows: three ranges, After Leap, the leap header and columns, the
    // scale-weight header and columns; the header's buttons follow its text.
    UIElement* leapHeader = check.gallery.Element("global.4");
    UIElement* weightHeader = check.gallery.Element("global.6");
    bool ok = true;
    // Child 0 is the header's text, so child 2 is its second button.
    check.Click(leapHeader->ChildAt(2));
    // Entry k weighs a leap of k + 2, the same up and down: entry 0 is a leap of 2 at 1.0, entry 4
    // a leap of 6 at 0.2. The sliders stop at 7, which is entry 5; the loop also checks entries
    // beyond them.
    const float bigger[] = {1.0f, 0.8f, 0.6f, 0.4f, 0.2f, 0, 0, 0, 0, 0, 0};
    bool stored = true;
    for (int k = 0; k < 11; k++)
        stored &=
            model->leap_up_weights[k] == bigger[k] && model->leap_down_weights[k] == bigger[k];
    // Leap sliders: -7..-2 then +2..+7; -2 is entry 5 and shows 1.0, -6 shows 0.2.
    ok &= check.Expect(stored && c.globalLeapSliders.CountItems() == 12 &&
                           c.globalLeapSliders.ItemAt(5)->Value() == 1.0f &&
                           c.globalLeapSliders.ItemAt(1)->Value() == 0.2f &&
                           c.globalLeapSliders.ItemAt(8)->Value() == 0.6f,
                       "'|||p' stores the bigger leaps and the sliders show them");
    check.Click(weightHeader->ChildAt(1));
    bool all = true;
    for (int k = 0; k < 12; k++)
        all &= model->scale_note_weights[k] == 1.0f;
    ok &= check.Expect(all && c.globalScaleWeightSliders.ItemAt(6)->Value() == 1.0f,
                       "'|||m' sets every scale weight to 1 and the sliders show it");
    // A click low on the +2 column's slider lowers its weight.
    UIElement* column = check.gallery.Element("global.5")->ChildAt(7);
    // The +2 column is child 7 of its row, but its slider is item 6 of globalLeapSliders. The
    // button pressed earlier left this weight at 1.0, so a value under 0.5 can only come from this
    // click.
    check.ClickAt(column->ChildAt(0), 0.5f, 0.85f);
    ok &= check.Expect(model->leap_up_weights[0] < 0.5f &&
                           model->leap_up_weights[0] == c.globalLeapSliders.ItemAt(6)->Value(),
                       "a click on the +2 slider stores its weight in leap_up_weights[0]");
    return ok;
}

bool VariationOptionsCheck(OptionsCheck& check)
{
    MelodyEditorSettings* model = check.gallery.context->Model();
    // Row 5 is "Use Rest:"; its slider sits beside the caption.
    UIElement* rest = check.gallery.Element("variations.5")->ChildAt(0);
    check.ClickAt(rest, 0.75f, 0.5f);
    // The click at three quarters of the width should land between 0.5 and 1. The other two fields
    // are compared with the values they held before the click, to catch a slider wired to the
    // wrong field.
    return check.Expect(model->prob_rest > 0.5f && model->prob_rest < 1.0f &&
                            model->prob_held_note == 0.0f && model->prob_vertical_offset == 0.4f,
                        "a click on \"Use Rest:\" stores prob_rest and nothing else");
}

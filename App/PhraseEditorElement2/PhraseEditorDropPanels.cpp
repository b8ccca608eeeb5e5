// The MIDI import options panel and the auto-regeneration options panel.
#include "PhraseEditorElement2.h"

#include "BasicChord.h"
#include "DataItem.h"
#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "MIDIController.h"
#include "MIDIDragState.h"
#include "PFontEngine.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "Track.h"
#include "UICheckBox.h"
#include "UILabelGroup.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UIUniversalController.h"
#include "UIUniversalController2T.h"
#include "UIValueSelector.h"
#include "UIWindowBase.h"

#include <cstdio>
#include <memory>
#include <string>

// Builds two option panels whose handlers write each choice straight into the state it belongs to,
// so closing a panel has nothing to apply. The MIDI import panel works on the process-wide
// variables below, which outlive any panel and seed the controls of the next one. Picking a track
// there imports the file again and then refreshes the line of found controllers from the resulting
// phrase. The regeneration panel packs its choices into bit fields of one phrase's flags word
// through ReadBits and WriteBits. Its handlers keep the raw phrase pointer, so the phrase must
// outlive the panel.
int32_t midi_import_with_cc = 0;
int32_t add_cc_to_track = 1;
int32_t midi_import_trim_silence = 0;
int32_t midi_import_keyswitch_on = 0;
int16_t midi_import_keyswitch_from = 0;
int16_t midi_import_keyswitch_to = 36;
int32_t midi_import_keyswitch_on2 = 0;
int16_t midi_import_keyswitch_from2 = 93;
int16_t midi_import_keyswitch_to2 = 127;

namespace
{
constexpr unsigned kLabelColour = 0xFF0000;
constexpr int kFoundLineLength = 61;

using NoteSelector = UIUniversalController2T<short>;

// "Found: " and the controller names, a line break after the name that
// brings a line to 61 characters or more.
std::string FoundText(MIDICCCurveList* curves)
{
    if (curves == nullptr)
        return "Found: none";
    std::string text;
    std::string line;
    const int count = curves->CountCurves();
    for (int i = 0; i < count; i++)
    {
        MIDICCCurve* curve = curves->CurveAt(i);
        const char* name = curve != nullptr ? GetControllerName(curve->Controller()) : nullptr;
        line += name != nullptr ? name : "";
        // Measured before the separator is added, so ", " does not count. Names of 30 and 29
        // characters give 30 + 2 + 29 = 61, which breaks the line after the second name.
        const bool full = line.size() >= size_t(kFoundLineLength);
        if (i + 1 < count)
            line += ", ";
        if (full)
        {
            text += line + "\n";
            line.clear();
        }
    }
    if (!line.empty())
        text += line + "\n";
    return "Found: " + text;
}

// The controls the found text decides on.
struct FoundControls
{
    // Plain pointers, filled in one by one while the import panel is built. Update dereferences
    // all three, so it must not run before the last one is set.
    UIString* text = nullptr;
    UICheckBox* import_cc = nullptr;
    UICheckBox* show_lanes = nullptr;

    void Update(MIDICCCurveList* curves)
    {
        text->SetText(FoundText(curves).c_str());
        // Without curves both boxes are disabled, but midi_import_with_cc keeps its value and
        // applies again when another track has curves.
        import_cc->SetEnabled(curves != nullptr);
        show_lanes->SetEnabled(curves != nullptr && midi_import_with_cc != 0);
    }
};

NoteSelector* MakeNoteSelector(int16_t* variable, const char* help)
{
    auto* selector = new NoteSelector();
    for (short note = 0; note < 128; note++)
        selector->AddState(BasicChord::GetNoteName(note, true, nullptr, false).String(), note);
    // The selector is given the variable's address, so the variable must outlive it; the callers
    // pass process-wide ones.
    selector->SetExternalData(variable);
    selector->SetHelpText(help);
    return selector;
}

// One key-switch row; from never ends above to.
UIElement* KeySwitchRow(const char* label, int32_t* on, int16_t* from, int16_t* to)
{
    auto* row = new UIElement(HORIZONTAL, nullptr, 1.0f, 1.0f);
    NoteSelector* low = MakeNoteSelector(from, "Select the lowest note of the key-switch range");
    NoteSelector* high = MakeNoteSelector(to, "Select the highest note of the key-switch range");
    // The selectors are created before the box because its handler captures their pointers,
    // although the box comes first in the row.
    auto* box = new UICheckBox(label, [on, low, high](UIButton* button) {
        *on = button->State() != 0 ? 1 : 0;
        low->SetEnabled(*on != 0);
        high->SetEnabled(*on != 0);
    });
    box->SetState(*on != 0 ? 1 : 0);
    box->SetHelpText("Select if you want to lock key-switch notes to prevent transposition.");
    // The check reads the bound variables, so it relies on the new value being stored before
    // on_change runs. With to at 36, picking 40 as from sets this selector back to 36; the other
    // end stays put.
    low->on_change = [from, to](NoteSelector* selector) {
        if (*from > *to)
            selector->SetValue(*to);
    };
    high->on_change = [from, to](NoteSelector* selector) {
        if (*to < *from)
            selector->SetValue(*from);
    };
    low->SetEnabled(*on != 0);
    high->SetEnabled(*on != 0);
    row->AddElement(box);
    row->AddElement(low);
    row->AddElement(new UIString("to", nullptr, kLabelColour, false));
    row->AddElement(high);
    return row;
}

// The word's bits first..first+count-1 set to value.
void WriteBits(PhraseInstance* phrase, int first, int count, uint32_t value)
{
    // For first 3 and count 4 the mask is 15 << 3 = 0x78. Bits outside it survive, and a value too
    // wide for the field loses its upper bits. The count must stay below 32, since shifting by the
    // full word width is undefined.
    const uint32_t mask = ((1u << count) - 1u) << first;
    phrase->flags = (phrase->flags & ~mask) | ((value << first) & mask);
}

// Inverse of WriteBits. The panel uses bit 0 for when, 1-2 for what, 3-6 for past states, 7 for
// enabled, 8-15 for the initial counter, 16-23 for the interval less one and 24-31 for the current
// counter.
uint32_t ReadBits(const PhraseInstance* phrase, int first, int count)
{
    return (phrase->flags >> first) & ((1u << count) - 1u);
}

std::string Unsigned(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%u", value);
    return text;
}

Song* SongOf(PhraseInstance* phrase)
{
    // A phrase on no track has no song, and the song-wide buttons then do nothing.
    return phrase->track != nullptr ? phrase->track->GetSong() : nullptr;
}

UIValueSelector<int>* BitsSelector(PhraseInstance* phrase, int minimum, int maximum, int shown,
                                   const char* help, int first, int count, int offset)
{
    UIValueSelector<int>* selector =
        CreateValueSelector<int>(nullptr, minimum, maximum, 1, 1, "%u", nullptr, help);
    // The value is set before on_change is installed, so filling the control cannot write to the
    // phrase. The caller passes shown with the offset already added; the handler takes it off
    // again.
    selector->SetValue(shown);
    selector->on_change = [phrase, first, count, offset](UIValueSelector<int>* s) {
        WriteBits(phrase, first, count, uint32_t(s->StartValue() - offset));
    };
    return selector;
}
} // namespace

UIElement* PhraseEditorElement2::BuildMIDIImportWithCCElement(MIDICCCurveList* curves)
{
    auto* panel = new UIElement(VERTICAL, nullptr, 1.0f, 1.0f);

    // The controls the handlers reach; they live as long as the panel.
    auto found = std::make_shared<FoundControls>();

    // The handler captures this element as well as the shared controls, so the element must
    // outlive the panel.
    auto* field = new UIMenuField(kMenuFieldMarkChoice | kMenuFieldShowChoice,
                                  [this, found](UIMenuField*, UIMenuItem* item) {
                                      if (item == nullptr)
                                          return;
                                      ReimportMIDIFile(item->Data().GetInt32());
                                      if (PhraseInstance* chosen = ChosenDragPhrase())
                                          found->Update(chosen->def.ccCurves);
                                  });
    if (Song* song = MIDIDragState::GetInstance()->GetCurrentMIDIDragSong(
            nullptr, !drag_uses_plain_variant))
    {
        for (int i = 0; i < song->CountTracks(); i++)
        {
            Track* track = song->TrackAt(i);
            PhraseInstance* first = track != nullptr ? track->PhraseAt(0) : nullptr;
            const int notes = first != nullptr ? first->def.noteList.CountEvents() : 0;
            // Tracks whose first phrase has no notes are left out, so a menu position is not a
            // track index. If track 0 is empty and track 1 is not, the first item carries 1 in its
            // DataItem, and that number goes to ReimportMIDIFile.
            if (notes < 1)
                continue;
            const char* name = track->Name();
            char label[160];
            if (name != nullptr && name[0] != 0)
                std::snprintf(label, sizeof(label), "%s (%d notes)", name, notes);
            else
                std::snprintf(label, sizeof(label), "Track %d (%d notes)", i, notes);
            field->Menu()->AddItem(new UIMenuItem(label, DataItem(i)));
        }
        if (UIMenuItem* item = field->Menu()->ItemAt(0))
        {
            item->SetMarked(true);
            field->UpdateMenuLabel();
        }
    }
    panel->AddElement(new UILabelGroup("Import track:", kLabelGroupCaptionWidthDivider, field));

    auto* trim = new UICheckBox("Trim silence", [](UIButton* button) {
        midi_import_trim_silence = button->State() != 0 ? 1 : 0;
    });
    trim->SetState(midi_import_trim_silence != 0 ? 1 : 0);
    panel->AddElement(trim);

    auto* ccGroup = new UIElement(VERTICAL, nullptr, 1.0f, 1.0f);
    ccGroup->SetMinimumViewDistance(0.0f);
    auto* boxes = new UIElement(HORIZONTAL, nullptr, 1.0f, 1.0f);
    // show_lanes is still null when this handler is made, so it is reached through the shared
    // struct at click time instead of being captured.
    found->import_cc = new UICheckBox("Import MIDI CC's", [found](UIButton* button) {
        midi_import_with_cc = button->State() != 0 ? 1 : 0;
        found->show_lanes->SetEnabled(midi_import_with_cc != 0);
    });
    found->import_cc->SetState(midi_import_with_cc != 0 ? 1 : 0);
    found->import_cc->SetHelpText("Select if you want to import the MIDI CC's.\nThe MIDI CC's are "
                                  "attached to the phrase\nso moving the phrase will move the CC's "
                                  "with it.");
    found->show_lanes = new UICheckBox("and display CC lane(s)", [](UIButton* button) {
        add_cc_to_track = button->State() != 0 ? 1 : 0;
    });
    found->show_lanes->SetState(add_cc_to_track != 0 ? 1 : 0);
    found->show_lanes->SetHelpText(
        "Display CC lane below the track.\nThis inserts the MIDI CC to the track (if not already "
        "added).");
    boxes->AddElement(found->import_cc);
    boxes->AddElement(found->show_lanes);
    auto* foundRow = new UIElement(HORIZONTAL, nullptr, 1.0f, 1.0f);
    foundRow->AddElement(UIElement::Unit(1.5f));
    found->text = new UIString("Found: ", nullptr, kLabelColour, false);
    found->text->SetPlain(true);
    foundRow->AddElement(found->text);
    ccGroup->AddElement(boxes);
    ccGroup->AddElement(foundRow);
    panel->AddElement(ccGroup);
    found->Update(curves);

    // Each row orders only its own two ends; the lower and upper ranges are independent and may
    // overlap.
    panel->AddElement(KeySwitchRow("Lower key-switch range:", &midi_import_keyswitch_on,
                                   &midi_import_keyswitch_from, &midi_import_keyswitch_to));
    panel->AddElement(KeySwitchRow("Upper key-switch range:", &midi_import_keyswitch_on2,
                                   &midi_import_keyswitch_from2, &midi_import_keyswitch_to2));
    panel->AddElement(new UIString("['info'] Click outside to finish importing", false));
    return panel;
}

UIElement* PhraseEditorElement2::PrepareAutoGenerationOptions(PhraseInstance* phrase)
{
    if (phrase == nullptr)
        return nullptr;
    int textWidth = 0;
    int textHeight = 0;
    // One sample text sets the label width for all rows, which lines up their contents.
    PFontEngine::Default()->GetTextSize("Auto regenerationXXX:", &textWidth, &textHeight);
    const float labelWidth = float(textWidth);
    auto* panel = new UIElement(VERTICAL, nullptr, 1.0f, 1.0f);
    // This captures by reference, so it must not be kept by a control; the handlers below outlive
    // the function and capture by value.
    auto row = [&](const char* label, UIElement* content) {
        panel->AddElement(new UILabelGroup(label, labelWidth, content, 0, nullptr, kLabelColour));
    };

    // Auto regeneration on or off, and off for the whole song.
    auto* onOff = new UIElement(HORIZONTAL, nullptr, 1.0f, 1.0f);
    auto* enabled = new UIUniversalController(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    enabled->AddState("Disabled", 0)->AddState("Enabled", 1);
    enabled->SetValue(int(ReadBits(phrase, 7, 1)));
    enabled->on_change = [this, phrase](UIUniversalController* c, ui_action) {
        WriteBits(phrase, 7, 1, c->GetValue() != 0 ? 1 : 0);
        if (UIWindowBase* window = ParentWindow())
            window->Invalidate(PhraseAutoGeneratePosition(phrase), 3, this);
    };
    auto* disableAll = new UIButton("['warn'] Disable All", [this, phrase, enabled](UIButton*) {
        Song* song = SongOf(phrase);
        if (song == nullptr)
            return;
        song->DisableAllAutoGenerationCounters();
        if (UIWindowBase* window = ParentWindow())
            window->Invalidate(Frame(), 3, this);
        // The song call works on the phrases, not on this panel, so the menu is brought in line by
        // hand.
        enabled->SetValue(0);
    });
    disableAll->SetHelpText("Disables auto regeneration for all phrases in the composition");
    onOff->AddElement(enabled);
    onOff->AddElement(disableAll);
    row("Auto regeneration:", onOff);

    auto* when = new UIUniversalController(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    when->AddState("For end of loop", 0)->AddState("For STOP", 1);
    when->SetValue(int(ReadBits(phrase, 0, 1)));
    when->on_change = [phrase](UIUniversalController* c, ui_action) {
        WriteBits(phrase, 0, 1, c->GetValue() != 0 ? 1 : 0);
    };
    row("", when);

    // Shown 0 Rhythm, 1 Shape, 2 Both; stored 2 rhythm, 1 shape, 0 (or 3) both.
    auto* what = new UIUniversalController(UNI_SINGLE, UNI_MENU | UNI_BUTTONS);
    what->AddState("Rhythm", 0)->AddState("Shape", 1)->AddState("Both", 2);
    // Picking Both writes 0, so a stored 3 is read but never written here. Picking Rhythm stores
    // 2, which sets bit 2 of the word and clears bit 1.
    const uint32_t stored = ReadBits(phrase, 1, 2);
    what->SetValue(stored == 2 ? 0 : stored == 1 ? 1 : 2);
    what->on_change = [phrase](UIUniversalController* c, ui_action) {
        const int shown = c->GetValue();
        WriteBits(phrase, 1, 2, shown == 0 ? 2u : shown == 1 ? 1u : 0u);
    };
    row("Regenerate", what);

    auto* counter = new UIElement(HORIZONTAL, nullptr, 1.0f, 1.0f);
    auto* current = new UIString(Unsigned(ReadBits(phrase, 24, 8)).c_str(), nullptr, kLabelColour,
                                 false);
    auto* reset = new UIButton("Reset", [phrase, current](UIButton*) {
        // Copies the initial counter in bits 8-15 into the current counter in bits 24-31, then
        // reads it back for the label: an initial 5 shows as 5.
        WriteBits(phrase, 24, 8, ReadBits(phrase, 8, 8));
        current->SetText(Unsigned(ReadBits(phrase, 24, 8)).c_str());
    });
    reset->SetHelpText("Reset the counter for this phrase only");
    auto* resetAll = new UIButton("['warn'] Reset All", [this, phrase, current](UIButton*) {
        Song* song = SongOf(phrase);
        if (song == nullptr)
            return;
        song->ResetAllAutoGenerationCounters();
        if (UIWindowBase* window = ParentWindow())
            window->Invalidate(Frame(), 3, this);
        current->SetText(Unsigned(ReadBits(phrase, 8, 8)).c_str());
    });
    resetAll->SetHelpText("Reset the counter for all phrases in the composition");
    counter->AddElement(current);
    counter->AddElement(reset);
    counter->AddElement(resetAll);
    row("Current counter:", counter);

    // The field holds the interval less one: a shown 4 is stored as 3, and a zeroed field reads as
    // every cycle.
    row("Regeneration every:",
        BitsSelector(phrase, 1, 100, int(ReadBits(phrase, 16, 8)) + 1,
                     "Regeneration happens every Nth cycle.\n1 means every time, 2 is every 2nd "
                     "time, etc.",
                     16, 8, 1));
    // A new initial value leaves the running counter alone until Reset copies it over.
    row("Initial counter:", BitsSelector(phrase, 0, 100, int(ReadBits(phrase, 8, 8)),
                                         "Initial cycle counter", 8, 8, 0));
    // 15 is the largest number the four bits can hold.
    row("Past states to store:",
        BitsSelector(phrase, 0, 15, int(ReadBits(phrase, 3, 4)),
                     "The number of past phrases to be stored in the phrase history.\n'Show "
                     "history for phrases' must be enabled to display\nthe navigation in the "
                     "history above the phrases.",
                     3, 4, 0));
    return panel;
}

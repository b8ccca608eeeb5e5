// The section context menu and the section's generation settings panel on a
// melody of every kind of section: each section button opens the section's
// menu in the window; the checks choose entries with the menu's keys and
// press the panel's mutate buttons with the real mouse buttons.
#include "OptionsScenes.h"

#include "MelodyEditorContext.h"
#include "MelodyEditorSettings.h"
#include "MenuModel.h"
#include "NoteList.h"
#include "UIButton.h"
#include "UIPopUp.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Section = MelodyEditorContext::Section;

// Labels of the last menu a section button opened ("-": separator).
std::vector<std::string> g_shownLabels;

struct Part
{
    int motive;
    int rhythm;
    int length;
    const char* button;
};

// Same letters; split letters; a rest; the same letters as the last section.
const Part kParts[] = {{1, 1, 1024, "Section A"},
                       {2, 3, 1024, "Section B/C"},
                       {0, 0, 512, "Rest"},
                       {1, 1, 512, "Last A"}};

std::vector<std::string> Labels(MenuModel* model)
{
    std::vector<std::string> out;
    for (int i = 0; i < model->CountItems(); i++)
    {
        const MenuEntry* e = model->ItemAt(i);
        out.push_back(e->IsSeparator() ? "-" : e->Label().String());
    }
    return out;
}

bool Has(const std::vector<std::string>& labels, const char* label)
{
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

void SetMelody(MelodyEditorSettings* model)
{
    model->sections.MakeEmpty();
    model->letters.MakeEmpty();
    model->active_section = nullptr;
    model->signature = Signature{4, 4};
    for (int n = 1; n <= 3; ++n)
    {
        auto* letter = new NoteListWithOptions(new NoteList(1024));
        for (int i = 0; i < 2; ++i)
        {
            BasicNote note;
            note.position = i * 256;
            note.length = 256;
            note.note = 60 + n + i;
            note.velocity = 1.0f;
            letter->notes->notes.AddItem(note);
        }
        model->letters.AddItem(letter);
    }
    for (const Part& part : kParts)
    {
        auto* s = new Section();
        s->motive = part.motive;
        s->rhythm = part.rhythm;
        s->length = part.length;
        model->sections.AddItem(s);
    }
}

// Opens the section's menu in the window below button, as a right click on
// a section header does.
void OpenMenu(MelodyEditorContext* context, Section* section, UIButton* button)
{
    std::unique_ptr<UIPopUp> menu(context->BuildContextMenuForSegment(section));
    g_shownLabels = Labels(menu->Model());
    const PRect f = FrameOf(button);
    menu->Go2(PPoint(f.left, f.bottom), button->Window(), button);
}

// Opens the menu of the section button named name and types keys into it
// once it shows; false when no menu window appeared or it stayed open.
bool TypeIntoMenu(OptionsCheck& check, const char* name, const std::string& keys)
{
    return TypeIntoOpenedMenu(
        check.window, check.backend, [&] { check.Click(check.gallery.Element(name)); }, keys);
}

// The keys that choose label: Down to it from no highlight, then Return.
std::string KeysFor(MelodyEditorContext* context, Section* section, const char* label)
{
    std::unique_ptr<UIPopUp> menu(context->BuildContextMenuForSegment(section));
    std::string keys;
    for (int i = 0; i < menu->Model()->CountItems(); i++)
    {
        const MenuEntry* e = menu->Model()->ItemAt(i);
        if (e->IsSeparator())
            continue;
        keys += "Down ";
        if (e->Label() == label)
            return keys + "Return";
    }
    return "Escape";
}

bool SameMelodyOptions(const MelodyOptions& a, const MelodyOptions& b)
{
    return a.steps_leaps == b.steps_leaps && a.after_leap == b.after_leap &&
           a.repetition == b.repetition && a.returning == b.returning &&
           a.lowest_note == b.lowest_note && a.highest_note == b.highest_note &&
           a.start_notes == b.start_notes &&
           std::memcmp(a.leap_up_weights, b.leap_up_weights, sizeof a.leap_up_weights) == 0 &&
           std::memcmp(a.leap_down_weights, b.leap_down_weights, sizeof a.leap_down_weights) == 0 &&
           std::memcmp(a.scale_note_weights, b.scale_note_weights, sizeof a.scale_note_weights) ==
               0;
}

} // namespace

UIElement* SectionMenuScene(OptionsGallery& gallery)
{
    MelodyEditorContext* context = gallery.context.get();
    MelodyEditorSettings* model = context->Model();
    SetMelody(model);
    context->ResetHistory();

    auto* panel = new UIElement(VERTICAL, "sectionmenu", 1.0f, 0.0f);
    auto* row = new UIElement(HORIZONTAL, "sections", 1.0f, 0.0f);
    row->SetMinimumViewDistance(8);
    for (int i = 0; i < model->CountSections(); i++)
    {
        Section* section = model->sections.ItemAt(i);
        auto* button = new UIButton(kParts[i].button, [context, section](UIButton* b)
                                    { OpenMenu(context, section, b); });
        row->AddElement(button);
        gallery.elements[std::string("section.") + std::to_string(i)] = button;
    }
    panel->AddElement(row);
    // The generation settings of the split section (rhythm C, motive B).
    UIElement* settings = context->PrepareSegmentOptionsMenu(model->sections.ItemAt(1));
    panel->AddElement(settings);
    gallery.elements["settings"] = settings;
    return panel;
}

bool SectionMenuCheck(OptionsCheck& check)
{
    MelodyEditorContext* context = check.gallery.context.get();
    MelodyEditorSettings* model = context->Model();
    GalleryPort& port = check.gallery.port;
    bool ok = true;

    // Escape closes each menu with nothing done; the entries follow the kind.
    const struct
    {
        const char* has;
        const char* lacks;
    } kinds[] = {{"Generate New Motive And Rhythm For 'A'", nullptr},
                 {"Generate New Rhythm For 'C'", "Render Motive With Variations"},
                 {"Reset Variations", "Generation Settings..."},
                 {"Mute Section", "Glue Section With Next"}};
    for (int i = 0; i < 4; i++)
    {
        g_shownLabels.clear();
        const std::string name = "section." + std::to_string(i);
        const bool shown = TypeIntoMenu(check, name.c_str(), "Escape");
        ok &= check.Expect(shown && Has(g_shownLabels, kinds[i].has) &&
                               (kinds[i].lacks == nullptr || !Has(g_shownLabels, kinds[i].lacks)) &&
                               model->CountSections() == 4,
                           (std::string("the menu of \"") + kParts[i].button +
                            "\" shows in the window with its entries; Escape changes nothing")
                               .c_str());
    }
    ok &= check.Expect(Has(g_shownLabels, "Split Section At Playback Position") &&
                           !Has(g_shownLabels, "Glue Section With Next"),
                       "the last section cannot be glued with a next one");

    Section* last = model->sections.ItemAt(3);
    TypeIntoMenu(check, "section.3", KeysFor(context, last, "Mute Section"));
    ok &= check.Expect(last->motive == 0 && last->rhythm == 0 &&
                           model->sections.ItemAt(0)->motive == 1,
                       "\"Mute Section\" chosen by keys mutes only that section");

    port.Clear();
    Section* split = model->sections.ItemAt(1);
    TypeIntoMenu(check, "section.1", KeysFor(context, split, "Generation Settings..."));
    ok &= check.Expect(port.CallsNamed("OpenAnchoredModalLayer").size() == 1,
                       "\"Generation Settings...\" opens the settings layer by the section");

    // The mutate buttons draw from the options' own working context: a right
    // press as Mutate(1), a left press as Mutate(0.3), each on its letter.
    UIElement* settings = check.gallery.Element("settings");
    NoteListWithOptions* melody = model->GetOptions(2);
    NoteListWithOptions* rhythm = model->GetOptions(3);
    if (melody == nullptr || rhythm == nullptr)
        return check.Expect(false, "letters B and C have options");
    MelodyOptions randomly = melody->melody_options;
    randomly.Mutate(1.0f);
    const RhythmOptions rhythmBefore = rhythm->rhythm_options;
    check.Click(check.FindButton(settings, "Mutate Melody"), "click 3");
    ok &= check.Expect(SameMelodyOptions(melody->melody_options, randomly) &&
                           rhythm->rhythm_options.density == rhythmBefore.density,
                       "a right press on Mutate Melody draws motive B's options anew");
    MelodyOptions gently = melody->melody_options;
    gently.Mutate(0.3f);
    check.Click(check.FindButton(settings, "Mutate Melody"), "click 1");
    ok &= check.Expect(SameMelodyOptions(melody->melody_options, gently),
                       "a left press moves them gently");

    Section* first = model->sections.ItemAt(0);
    TypeIntoMenu(check, "section.0", KeysFor(context, first, "Duplicate Section"));
    ok &= check.Expect(model->CountSections() == 5 && model->sections.ItemAt(1)->motive == 1 &&
                           model->sections.ItemAt(1)->length == 1024,
                       "\"Duplicate Section\" chosen by keys adds a copy after it");
    return ok;
}

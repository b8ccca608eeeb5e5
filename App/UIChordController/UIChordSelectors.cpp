// The chord control's selectors: note, octave, bass, chord type (with the
// "Other..." menu and the interval builder) and voicing. Each is built anew
// when it opens; every choice edits a copy of the chord and hands it to
// SetChord(copy, true).
#include "UIChordController2.h"

#include "ChordDB.h"
#include "MenuModel.h"
#include "MusicControlSupport.h"
#include "PColorSpace.h"
#include "UIButton.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UIWindowBase.h"

#include <memory>

using namespace musiccontrol;

namespace
{

constexpr uint32_t kTokenWindowBackground = 0xF00000;
constexpr uint32_t kTokenCurrentChoiceText = 0xA10000;
constexpr uint32_t kTokenHover = 0xA30000;
constexpr uint32_t kTokenLabel = 0xFF0000;
constexpr int kLayoutOther = 39;

// StyleButton takes these values as a plain int, because the enum is local to this file and the
// class header cannot name it. kStyleOther has no case of its own and lands in the default branch.
enum ButtonStyle
{
    kStyleCurrent,
    kStyleOutOfScale,
    kStyleOther,
};

// The selection colour at alpha 0x50 over the window background.
uint32_t SelectionOverlay()
{
    // The mask drops the token's own alpha byte before 0x50 is set. Without it the two alphas
    // would be OR-ed together.
    return OverlayColor(ResolveColour(kTokenWindowBackground),
                        (ResolveColour(kTokenSelectionActive) & 0xFFFFFFu) | 0x50000000u);
}

// Half a button's height rounds the hover shape's ends fully. The shift drops a remainder, so a
// height of 25 gives 12.
int HoverRadius()
{
    return static_cast<int>(StandardButtonHeight()) >> 1;
}

PFont* HeaderFont()
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? engine->GetSystemHeaderFont() : nullptr;
}

// Leaves the button's default font in place when there is no font engine or header font. The font
// obtained from HeaderFont is released here once the button has been given it, so callers have
// nothing to free.
void SetHeaderFont(UIButton* button)
{
    PFont* font = HeaderFont();
    if (font == nullptr)
        return;
    button->SetFont(font);
    font->Release();
}

// With a null label the row holds the content alone, which is how the octave and bass selectors
// wrap their buttons before they are nested in a labelled row of the note selector.
UIElement* MakeRow(const char* label, UIElement* content)
{
    UIElement* row = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    row->SetMinimumViewDistance(0);
    if (label != nullptr)
    {
        UIString* text = new UIString(label, nullptr, kTokenLabel, true);
        text->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.6f);
        row->AddElement(text);
    }
    row->AddElement(content);
    return row;
}

UIElement* MakeSpacer()
{
    const float unit = UIElement::Unit(1);
    return new UIElement(UI_FLAGS_NONE, unit, unit, 1, 1, 0.0f, 0.0f);
}

// Closes the bubble the button sits in, unless the choice's callback took
// the control (and with it the bubble) away.
void CloseAfterChoice(UIWindowBase* window, UIElementRef control)
{
    // The control is looked up through its weak reference and not dereferenced, because SetChord
    // may already have deleted it. A button without a window closes nothing.
    if (window != nullptr && window->HasElement(control))
        window->CloseTopModalLayer();
}

} // namespace

// Sets text and hover colours for one choice. Colour tokens are passed to SetTextColor with 1 and
// the ARGB member with 2, so the second argument must change along with the kind of colour.
void UIChordController2::StyleButton(UIButton* button, int style)
{
    const int radius = HoverRadius();
    switch (style)
    {
    case kStyleCurrent:
        button->SetTextColor(kTokenCurrentChoiceText, 1);
        button->MakeHoverBackground(SelectionOverlay(), radius, false);
        break;
    case kStyleOutOfScale:
        button->SetTextColor(out_of_scale_text, 2);
        // The hover colour is translucent (alpha 0x40 by default), so it is first blended with the
        // window background.
        button->MakeHoverBackground(
            OverlayColor(ResolveColour(kTokenWindowBackground), out_of_scale_hover), radius, false);
        break;
    default:
        button->MakeHoverBackground(kTokenHover, radius, false);
        break;
    }
}

// The meaning of value follows the chord's form: a zero-based scale degree when degreeForm is set,
// otherwise a semitone from 0 to 11. The handler tests the form again on its own copy when
// pressed, and bass selects which pair of chord fields it writes.
UIButton* UIChordController2::MakeNoteButton(int value, bool bass)
{
    Scale* current = GetScale();
    const bool degree = chord.degreeForm != 0;
    PString label;
    bool inside = false;
    if (degree)
    {
        // A degree index is first turned into its note and the label is made from that note,
        // whereas the absolute branch names the semitone directly.
        label = current->GetDegreeLabelUTF8(current->GetDegreeNote(value));
        inside = current->IncludesRelativeNoteUnmapped(static_cast<short>(value), 0);
    }
    else
    {
        label = BasicChord::GetNoteName(static_cast<short>(value), false, current,
                                        use_utf8_for_sharp_flat != 0);
        inside = current->IncludesNote(static_cast<short>(value));
    }
    // Captured by the handler so that, after SetChord, it can ask the window whether the control
    // still exists.
    const UIElementRef self = WeakRef();
    UIButton* button = new UIButton(
        label.String(),
        [this, self, value, bass](UIButton* pressed)
        {
            // Read before SetChord: the owner's callback may delete the control together with the
            // bubble and this button, and pressed could then no longer be asked for its window.
            UIWindowBase* window = pressed->Window();
            BasicChord copy(chord);
            Scale* s = GetScale();
            if (copy.degreeForm != 0)
            {
                // The index is converted to a note and back, which yields the degree together with
                // the accidental the scale reports for it. Both are stored, so an accidental
                // chosen earlier is replaced.
                signed char accidental = 0;
                const int degreeValue = s->GetDegreeOf(s->GetDegreeNote(value), &accidental);
                if (bass)
                {
                    copy.bass = static_cast<int16_t>(degreeValue);
                    copy.bassAlteration = accidental;
                }
                else
                {
                    copy.root = static_cast<int16_t>(degreeValue);
                    copy.rootAlteration = accidental;
                    // A negative bass means that there is no slash bass and must stay negative. An
                    // existing one is derived again from the scale in the same way as the root.
                    if (copy.bass >= 0)
                    {
                        signed char bassAccidental = 0;
                        copy.bass = static_cast<int16_t>(
                            s->GetDegreeOf(s->GetDegreeNote(copy.bass), &bassAccidental));
                        copy.bassAlteration = bassAccidental;
                    }
                }
            }
            else if (bass)
            {
                // A semitone value already names the exact pitch, so the alteration is cleared. A
                // leftover +1 would otherwise remain attached to the newly chosen note.
                copy.bass = static_cast<int16_t>(value);
                copy.bassAlteration = 0;
            }
            else
            {
                copy.root = static_cast<int16_t>(value);
                copy.rootAlteration = 0;
            }
            // No member of the control may be read after this call, since on_chord_changed is
            // allowed to delete it.
            SetChord(&copy, true);
            CloseAfterChoice(window, self);
        });
    SetHeaderFont(button);
    const int currentValue = bass ? chord.bass : chord.root;
    // The current choice takes precedence over the scale test, so a current root outside the scale
    // still gets the selection look. With no slash bass, chord.bass is negative and no note button
    // matches; the "Root" button is marked instead.
    StyleButton(button,
                value == currentValue ? kStyleCurrent : (inside ? kStyleOther : kStyleOutOfScale));
    return button;
}

// Used for chords in degree form only, where the buttons offer scale degrees and a note between
// them needs an accidental. Each button sets the alteration outright and does not add to it:
// pressing sharp twice leaves it at 1.
void UIChordController2::AddAccidentalButtons(UIElement* group, bool bass)
{
    struct Accidental
    {
        const char* label;
        const char* help;
        int8_t alteration;
    };
    static const Accidental kAccidentals[] = {
        {"\u266D", "Make the note flat (lowered by a semitone from its natural or original pitch)",
         -1},
        {"\u266E", "Reset the note to its natural or original pitch", 0},
        {"\u266F", "Make the note sharp (raised by a semitone from its natural or original pitch)",
         1},
    };
    const UIElementRef self = WeakRef();
    const int current = bass ? chord.bassAlteration : chord.rootAlteration;
    for (const Accidental& accidental : kAccidentals)
    {
        // A copy for the handler, which runs long after the loop has ended.
        const int8_t alteration = accidental.alteration;
        UIButton* button = new UIButton(accidental.label,
                                        [this, self, alteration, bass](UIButton* pressed)
                                        {
                                            UIWindowBase* window = pressed->Window();
                                            BasicChord copy(chord);
                                            if (bass)
                                                copy.bassAlteration = alteration;
                                            else
                                                copy.rootAlteration = alteration;
                                            SetChord(&copy, true);
                                            CloseAfterChoice(window, self);
                                        });
        SetHeaderFont(button);
        button->SetHelpText(accidental.help);
        StyleButton(button, alteration == current ? kStyleCurrent : kStyleOther);
        group->AddElement(button);
    }
}

// Stacks the root row and, as the control's flags allow, the octave and bass rows in one bubble. A
// seven-note scale in degree form gives buttons for degrees 0 to 6 plus the accidentals; the
// absolute form gives all twelve semitones and needs no accidentals.
UIElement* UIChordController2::PrepareNoteSelector()
{
    UIElement* selector = new UIElement(VERTICAL, nullptr, 1.0f, 0.0f);
    UIElement* notes = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    if (chord.degreeForm != 0)
    {
        const int count = GetScale()->noteCount;
        for (int degree = 0; degree < count; degree++)
            notes->AddElement(MakeNoteButton(degree, false));
        notes->AddElement(MakeSpacer());
        UIElement* accidentals = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
        AddAccidentalButtons(accidentals, false);
        notes->AddElement(accidentals);
    }
    else
    {
        for (int value = 0; value < 12; value++)
            notes->AddElement(MakeNoteButton(value, false));
    }
    selector->AddElement(MakeRow("Root:", notes));
    if ((flags & CHORD_CONTROLLER_OCTAVE) != 0)
        selector->AddElement(MakeRow("Octave:", PrepareOctaveSelector()));
    if ((flags & CHORD_CONTROLLER_BASS) != 0)
        selector->AddElement(MakeRow("Bass:", PrepareBassSelector()));
    return selector;
}

// Stored octaves are one higher than the labels: 0 is shown as "-1", 5 as "4" and 10 as "9". The
// stored value -1 stands for no octave and gets the text label.
UIElement* UIChordController2::PrepareOctaveSelector()
{
    UIElement* selector = new UIElement(VERTICAL, nullptr, 1.0f, 0.0f);
    UIElement* buttons = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    for (int octave = -1; octave <= 10; octave++)
    {
        const PString label = octave < 0 ? PString("Not Specified") : PStringF("%d", octave - 1);
        UIButton* button = new UIButton(label.String(),
                                        [this, octave](UIButton*)
                                        {
                                            // The bubble stays open for the note.
                                            BasicChord copy(chord);
                                            copy.octave = octave;
                                            SetChord(&copy, true);
                                        });
        StyleButton(button, kStyleOther);
        buttons->AddElement(button);
    }
    selector->AddElement(MakeRow(nullptr, buttons));
    return selector;
}

// Serves as a row of the note selector and as a selector of its own. The "Root" button removes the
// slash bass by storing -1 and also clears its alteration, so none is left over for the next bass.
UIElement* UIChordController2::PrepareBassSelector()
{
    UIElement* selector = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    UIElement* buttons = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    buttons->SetMinimumViewDistance(0);
    const UIElementRef self = WeakRef();
    UIButton* root = new UIButton("Root",
                                  [this, self](UIButton* pressed)
                                  {
                                      UIWindowBase* window = pressed->Window();
                                      BasicChord copy(chord);
                                      copy.bass = -1;
                                      copy.bassAlteration = 0;
                                      SetChord(&copy, true);
                                      CloseAfterChoice(window, self);
                                  });
    SetHeaderFont(root);
    StyleButton(root, chord.bass < 0 ? kStyleCurrent : kStyleOther);
    buttons->AddElement(root);
    if (chord.degreeForm != 0)
    {
        const int count = GetScale()->noteCount;
        for (int degree = 0; degree < count; degree++)
            buttons->AddElement(MakeNoteButton(degree, true));
        buttons->AddElement(MakeSpacer());
        AddAccidentalButtons(buttons, true);
    }
    else
    {
        for (int value = 0; value < 12; value++)
            buttons->AddElement(MakeNoteButton(value, true));
    }
    selector->AddElement(MakeRow(nullptr, buttons));
    return selector;
}

// Looks the name up in a fresh chord, then carries over what belongs to the old one. On an unknown
// name or without a database it returns before touching the control's chord, and the owner is not
// notified.
bool UIChordController2::ApplyChordType(const char* name)
{
    BasicChord next;
    if (chord_database == nullptr || chord_database->FindChord(name, &next) != 0)
        return false;
    next.root = chord.root;
    next.bass = chord.bass;
    next.rootAlteration = chord.rootAlteration;
    next.bassAlteration = chord.bassAlteration;
    next.degreeForm = chord.degreeForm;
    next.octave = chord.octave;
    next.position = chord.position;
    next.length = chord.length;
    next.SetUniversalVoicing(chord.GetUniversalVoicing());
    // Must follow the assignments above, because the notes are rendered from the root, bass and
    // alterations set there. Rendering earlier would leave notes belonging to the database entry.
    next.RenderNotes(GetScale());
    SetChord(&next, true);
    return true;
}

// Builds three rows of common types and, below them, the interval builder. A fixed type closes the
// bubble when chosen, while a choice from the "Other..." menu leaves it open and refreshes the
// builder.
UIElement* UIChordController2::PrepareChordSelector()
{
    struct ChordType
    {
        const char* label;
        const char* name;
    };
    // The label is what the user sees and the name is the key for the chord database. They can
    // differ: "Major 6th" is looked up as "6th".
    static const ChordType kRow1[] = {{"Major", "Major"},
                                      {"Major 6th", "6th"},
                                      {"Major 7th", "Major 7th"},
                                      {"Dominant 7th", "Dominant 7th"}};
    static const ChordType kRow2[] = {{"Minor", "Minor"},
                                      {"Minor 6th", "Minor 6th"},
                                      {"Minor 7th", "Minor 7th"},
                                      {"Minor Major 7th", "Minor Major 7th"}};
    static const ChordType kRow3[] = {{"5th", "5th"},
                                      {"Diminished", "Diminished"},
                                      {"Augmented", "Augmented"},
                                      {"Sus 2", "Sus 2"},
                                      {"Sus 4", "Sus 4"}};

    const UIElementRef self = WeakRef();
    auto addButtons = [this, self](UIElement* row, const ChordType* types, int count)
    {
        for (int i = 0; i < count; i++)
        {
            // Points at a string literal, so the handler can keep the bare pointer after this
            // function returns.
            const char* name = types[i].name;
            UIButton* button = new UIButton(types[i].label,
                                            [this, self, name](UIButton* pressed)
                                            {
                                                UIWindowBase* window = pressed->Window();
                                                ApplyChordType(name);
                                                CloseAfterChoice(window, self);
                                            });
            int style = kStyleOther;
            BasicChord found;
            // Builds a trial chord of this type on the current root and bass to test it against
            // the scale. In C major with root C, "Minor" contains E flat and is styled as out of
            // scale. A name the database lacks keeps the ordinary style.
            if (chord_database != nullptr && chord_database->FindChord(name, &found) == 0)
            {
                found.root = chord.root;
                found.bass = chord.bass;
                found.rootAlteration = chord.rootAlteration;
                found.bassAlteration = chord.bassAlteration;
                found.degreeForm = chord.degreeForm;
                found.RenderNotes(GetScale());
                if (!GetScale()->IncludesChord(&found))
                    style = kStyleOutOfScale;
            }
            StyleButton(button, style);
            row->AddElement(button);
        }
    };

    UIElement* selector = new UIElement(VERTICAL, nullptr, 1.0f, 0.0f);
    UIElement* row1 = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    addButtons(row1, kRow1, 4);
    UIElement* row2 = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    addButtons(row2, kRow2, 4);
    UIElement* row3 = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    row3->SetMinimumViewDistance(0);
    addButtons(row3, kRow3, 5);

    // Created before the "Other..." button, whose handler captures a weak reference to it. The
    // selector takes the group in at the end, and the member is only a plain pointer that the next
    // call replaces.
    chord_builder = new UIElement(HORIZONTAL, nullptr, 1.0f, 0.0f);
    const UIElementRef builder = chord_builder->WeakRef();
    UIButton* other = new UIButton(
        "Other...",
        [this, self, builder](UIButton* pressed)
        {
            UIWindowBase* window = pressed->Window();
            // Without a window there is nowhere to show the menu, and without the database there
            // is nothing to list.
            if (window == nullptr || chord_database == nullptr)
                return;
            auto model = std::make_unique<MenuModel>();
            chord_database->PrepareMenuItems(model.get(), 0, nullptr, 1, nullptr);
            // Shared because the menu outlives this handler: the completion callback below holds a
            // copy, which keeps the menu alive until the choice has been delivered.
            auto menu = std::make_shared<UIPopUp>(std::move(model));
            const PRect frame = pressed->Frame();
            // The choice comes once the menu closed: the control
            // may have gone meanwhile.
            menu->Go2Async(PPoint(frame.left, frame.bottom), window, pressed,
                           [this, menu, window, self, builder](UIMenuItem* item)
                           {
                               // A null item means nothing was chosen. The window is asked about
                               // the control before any member is used, as this callback runs
                               // later than the click.
                               if (item == nullptr || !window->HasElement(self))
                                   return;
                               const PString name = item->Label();
                               ApplyChordType(name.String());
                               // Checked again because ApplyChordType notifies the owner, who may
                               // delete the control. The builder is checked separately, since the
                               // bubble holding it can close while the control lives on.
                               if (window->HasElement(self) && window->HasElement(builder))
                                   RegenerateChordBuilder(builder.element);
                           });
        });
    other->MakeHoverBackground(OverlayColor(ResolveColour(kTokenWindowBackground), other_hover),
                               HoverRadius(), false);
    other->SetLayout(kLayoutOther);
    row3->AddElement(other);

    // The same call fills the new group here and refills it after a menu choice, as it empties the
    // group first.
    RegenerateChordBuilder(chord_builder);

    selector->AddElement(row1);
    selector->AddElement(row2);
    selector->AddElement(row3);
    selector->AddElement(chord_builder);
    return selector;
}

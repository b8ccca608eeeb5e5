// The note editor of the allowed-notes control: a panel of standard controls
// that edits one entry in place (kind, chord note and its skip bit, scale
// degree, absolute note, the three offsets). Every change writes the entry at
// once and marks the control changed; the control commits when the layer
// closes.
#include "UIAllowedNotesController.h"

#include "BasicChord.h"
#include "PFontEngine.h"
#include "UICheckBox.h"
#include "UILabelGroup.h"
#include "UIUniversalController2T.h"
#include "UIValueSelector.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

// Caption colour shared by the rows that the editor's row helper builds.
constexpr unsigned kTokenLabel = 0xFF0000;
// The four kind bits, cleared together before a new kind is set so that two kinds are not left on
// one entry. kNoteExtendedChord is not in the mask, so the skip choice outlives a change of kind.
constexpr NoteFlag kKindBits = kNoteChord | kNoteScale | kNoteBass | kNoteAbsolute;

constexpr const char* kChordHelp =
    "Select chord note. Right-click for menu.\nExplanation:\n#1: the root note ('C' in C  "
    "Major)\n#2: second chord note, typically 3rd above the root\n#3: third chord note, typically "
    "5th above root\n#-1: highest chord note, e.g. A# in C Major 7th\n#-2: second highest chord "
    "note, e.g. G in C Major 7th\n#-3: third highest chord note, e.g. E in C Major "
    "7th.\n\n[b]Note[/b]: in Tonarc chords can be anything, so unless you use\ntraditional chords, "
    "it is not guaranteed that the second chord note will be a 3rd,\nor the third chord note is a "
    "5th, e.g. in 'chords' C2-C3-C4, or C4-D4-E4-F4";
constexpr const char* kSkipHelp =
    "When you create a phrase that includes a 7th (#4),\n9th (#5) or higher chord note, but the "
    "highest\nchord note - which the phrase will be rendered with - is 5th,\nyou can decide to "
    "ignore (remove) the note, or transpose the\nlower chord notes to higher octaves in the "
    "rendered phrase";

// One choice of the chord note selector: the text shown and the number stored in the entry's
// noteValue.
struct ChordState
{
    const char* label;
    short value;
};
// Listed from high to low. Notes counted from the root are stored zero-based, so "#3" is 2 and
// "#1" is 0, while notes counted from the top keep their label's number, so "#-2" is -2. Label and
// value therefore differ by one on the positive side only.
constexpr ChordState kChordStates[] = {
    {"#7 (typically 13th)", 6},       {"#6 (typically 11th)", 5},
    {"#5 (typically 9th)", 4},        {"#4 (typically 7th)", 3},
    {"#3 (typically 5th)", 2},        {"#2 (typically 3rd)", 1},
    {"#1 (chord root)", 0},           {"#-1 (chord highest)", -1},
    {"#-2 (chord 2nd highest)", -2},  {"#-3 (chord 3rd highest)", -3},
    {"#-4 (chord 4th highest)", -4},  {"#-5 (chord 5th highest)", -5},
    {"#-6 (chord 6th highest)", -6},  {"#-7 (chord 7th highest)", -7},
};
// Listed from high to low like the chord states. The loop that adds them stores 11 - i, so "XII"
// at index 0 becomes 11 and "I" at index 11 becomes 0; the loop's bound of 12 must match this
// array.
constexpr const char* kScaleStates[] = {"XII", "XI", "X",   "IX", "VIII", "VII",
                                        "VI",  "V",  "IV",  "III", "II",  "I"};

// Hands back the element from the layout call so that a row can be wrapped right inside
// AddElement.
UIElement* KeepSize(UIElement* element)
{
    return element->AddLayoutRule_NoResize();
}

// Adds the flag to those already set, so the groups and offset rows of the kinds not chosen leave
// no gap in the panel.
void ExcludeWhenHidden(UIElement* element)
{
    element->SetFlags(element->Flags() | UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
}

// Calls Show or Hide only when the state really differs, so repeating a request does nothing and
// the two calls stay balanced.
void SetShown(UIElement* element, bool shown)
{
    const bool hidden = element->IsHiddenComparedTo();
    if (shown && hidden)
        element->Show();
    else if (!shown && !hidden)
        element->Hide();
}

// The weight can only be set together with the four size limits, so these are read first and
// written back unchanged.
void SetWeight(UIElement* element, float weight)
{
    float minW, maxW, minH, maxH;
    element->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    element->SetSizeLimits(minW, maxW, minH, maxH, weight);
}

} // namespace

// A typed note: a note name as shown, in any case ("db4" finds Db4), else a
// note name of the other naming, else the leading number (0 without one);
// the selector clamps it.
short AllowedNoteFromText(const PString& text)
{
    // A null string is treated as empty text; it then matches no letter and ends as 0 in the
    // number branch.
    const char* typed = text.String() != nullptr ? text.String() : "";
    // Uses the same GetNoteName arguments as the absolute note selector, so a name it displays is
    // found again. If two notes had equal names, the lower one would win.
    for (short note = 0; note < 128; note++)
    {
        const PString name = BasicChord::GetNoteName(note, true, nullptr, false);
        if (name.String() != nullptr && strcasecmp(name.String(), typed) == 0)
            return note;
    }
    // A flat name while sharps are shown (or the reverse) still names a note.
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[0])));
    // Only a leading letter A to G, in either case, goes to the name parser. Text such as "60" or
    // "-5" falls through to the number.
    if (first >= 'A' && first <= 'G')
        return BasicChord::ParseAbsoluteNote(typed);
    const long value = std::atol(typed);
    // Limited before the cast because a plain narrowing would wrap: 70000 becomes 32767 here, not
    // 4464.
    return static_cast<short>(value < -32768 ? -32768 : value > 32767 ? 32767 : value);
}

// Builds the rows of all kinds at once and merely shows or hides them, so a change of kind needs
// no new panel. The entry must not be null, since its fields are read right away for the starting
// values.
UIElement* UIAllowedNotesController::CreateNoteEditorUI(PhraseNoteEvent* entry)
{
    // The entry is found again on every change: by its index when it lies in
    // the list (which the "+" tail or the owner may rebuild), else as given.
    std::weak_ptr<Shared> token = m_shared;
    const int index = IndexOf(entry);
    auto target = [token, index, entry]() -> PhraseNoteEvent*
    {
        // The token is checked before anything else of the control is touched, because the panel's
        // callbacks may run after the control was destroyed.
        UIAllowedNotesController* control = Alive(token);
        if (control == nullptr)
            return nullptr;
        // Gives null when the list no longer reaches the index. An entry from outside the list is
        // used through its pointer and must therefore outlive the panel.
        return index >= 0 ? control->EntryAt(index) : entry;
    };
    auto changed = [token]()
    {
        if (UIAllowedNotesController* control = Alive(token))
            control->SetChanged();
    };

    // Without a font engine the width stays 0 and the divider falls back to the 8 of padding.
    int width = 0, height = 0;
    if (PFontEngine* engine = PFontEngine::Default())
        engine->GetTextSize("Note Kind:", &width, &height);
    // One divider for all rows lines up their controls; a caption measured at 60 puts it at 68.
    const float divider = float(width + 8);
    auto row = [divider](const char* caption, UIElement* child)
    { return new UILabelGroup(caption, divider, child, 0, nullptr, kTokenLabel); };

    auto* top = new UIElement(VERTICAL, "note editor", 0, 0);
    // A snapshot for the starting state only. The callbacks fetch the entry anew and read its
    // current flags.
    const NoteFlag flags = entry->flags;
    const bool isChord = (flags & kNoteChord) != 0;
    const bool isScale = (flags & kNoteScale) != 0;
    const bool isAbsolute = (flags & kNoteAbsolute) != 0;

    auto* kind = new UIUniversalController2T<int>();
    SetWeight(kind, -2);
    kind->AddState("Chord Note", 0)->AddState("Scale Note", 1)->AddState("Bass Note", 2)->AddState(
        "Absolute Note", 3);
    kind->SetHelpText("Note kind. Right-click for menu.");
    // If several kind bits are set, the first match in the order chord, scale, bass, absolute is
    // shown.
    kind->SetValue(isChord ? 0 : isScale ? 1 : (flags & kNoteBass) != 0 ? 2 : isAbsolute ? 3 : 0);
    top->AddElement(KeepSize(row("Kind:", kind)));

    auto* chordGroup = new UIElement(VERTICAL, "chord group", 0, 0);
    ExcludeWhenHidden(chordGroup);
    auto* chordNote = new UIUniversalController2T<short>();
    SetWeight(chordNote, -2);
    for (const ChordState& state : kChordStates)
        chordNote->AddState(state.label, state.value);
    // The value of another kind has no meaning here: an absolute 60 is not among the chord states,
    // so the selector starts at the root instead.
    chordNote->SetValue(isChord ? entry->noteValue : 0);
    chordNote->SetHelpText(kChordHelp);
    chordGroup->AddElement(KeepSize(row("Note:", chordNote)));
    // Changes just the one bit, leaving the kind and other flags of the entry alone.
    auto* skip = new UICheckBox("Ignore non-existent\nchord note",
                                [target, changed](UIButton* box)
                                {
                                    if (PhraseNoteEvent* e = target())
                                    {
                                        if (box->State() != 0)
                                            e->flags |= kNoteExtendedChord;
                                        else
                                            e->flags &= ~kNoteExtendedChord;
                                    }
                                    changed();
                                });
    skip->SetState((flags & kNoteExtendedChord) != 0 ? 1 : 0);
    skip->SetHelpText(kSkipHelp);
    chordGroup->AddElement(row("", skip));
    top->AddElement(chordGroup);

    auto* scaleGroup = new UIElement(HORIZONTAL, "scale group", 0, 0);
    ExcludeWhenHidden(scaleGroup);
    auto* scaleNote = new UIUniversalController2T<short>();
    SetWeight(scaleNote, -2);
    for (int i = 0; i < 12; i++)
        scaleNote->AddState(kScaleStates[i], short(11 - i));
    // As with the chord note, an entry of another kind starts at degree I.
    scaleNote->SetValue(isScale ? entry->noteValue : 0);
    scaleNote->SetHelpText(
        "Select scale note. Right-click for menu.\nScale notes are relative to the scale base note.");
    scaleGroup->AddElement(KeepSize(row("Note:", scaleNote)));
    top->AddElement(scaleGroup);

    auto* absoluteGroup = new UIElement(HORIZONTAL, "absolute group", 0, 0);
    ExcludeWhenHidden(absoluteGroup);
    auto* absolute = new UIValueSelector<short>(UIVS_MODERN);
    // The two functions form a pair: one turns a note number into its name, the other turns typed
    // text back into a number.
    absolute->SetSpecialFormatting(
        [](short value) { return BasicChord::GetNoteName(value, true, nullptr, false); },
        [](PString text) { return AllowedNoteFromText(text); });
    absolute->minimum = 0;
    absolute->maximum = 127;
    absolute->step = 1;
    absolute->increment = 1;
    absolute->format = " (%d)";
    absolute->unit = "";
    absolute->SetSizeLimits(1.0f, 64000.0f, -1.0f, -1.0f);
    absolute->SetLabel(absolute->GetLabelForMaximumWidthValue(), true);
    // Set for other kinds too, where the number is not a note. The row is hidden then, and
    // switching to the absolute kind replaces the value with 60.
    absolute->SetValue(entry->noteValue);
    absolute->SetHelpText("Set absolute note");
    absoluteGroup->AddElement(KeepSize(row("Note:", absolute)));
    top->AddElement(absoluteGroup);

    // The offset ranges, 8 octaves and 60 steps or semitones either way, fit the signed char each
    // is stored in. Wider ranges would need wider casts in the callbacks below.
    auto* octave = CreateModernValueSelector<short>(entry->octave, -8, 8, 1, 1, "%+d", " octaves",
                                                    "Select octave offset", false);
    auto* steps = CreateModernValueSelector<short>(entry->scaleSteps, -60, 60, 1, 1, "%+d",
                                                   " scale steps", "Select scale step offset",
                                                   false);
    auto* semi = CreateModernValueSelector<short>(entry->semitoneOffset, -60, 60, 1, 1, "%+d",
                                                  " semitones", "Select semitone offset", false);
    // These rows hang directly under the panel and not in a kind's group, because chord, scale and
    // bass notes share them.
    UIElement* octaveRow = KeepSize(row("Offsets:", octave));
    UIElement* stepRow = KeepSize(row("", steps));
    UIElement* semiRow = KeepSize(row("", semi));
    for (UIElement* r : {octaveRow, stepRow, semiRow})
    {
        ExcludeWhenHidden(r);
        top->AddElement(r);
    }

    // Every control writes its field whatever kind is shown.
    chordNote->on_change = [target, changed](UIUniversalController2T<short>* c)
    {
        if (PhraseNoteEvent* e = target())
            e->noteValue = static_cast<signed char>(c->GetValue());
        changed();
    };
    // Both selectors have the same type and write noteValue, so one callback serves both.
    scaleNote->on_change = chordNote->on_change;
    absolute->on_change = [target, changed](UIValueSelector<short>* s)
    {
        // The selector's range of 0 to 127 is exactly the non-negative half of signed char, so the
        // cast loses nothing.
        if (PhraseNoteEvent* e = target())
            e->noteValue = static_cast<signed char>(s->value);
        changed();
    };
    octave->on_change = [target, changed](UIValueSelector<short>* s)
    {
        if (PhraseNoteEvent* e = target())
            e->octave = static_cast<signed char>(s->value);
        changed();
    };
    steps->on_change = [target, changed](UIValueSelector<short>* s)
    {
        if (PhraseNoteEvent* e = target())
            e->scaleSteps = static_cast<signed char>(s->value);
        changed();
    };
    semi->on_change = [target, changed](UIValueSelector<short>* s)
    {
        if (PhraseNoteEvent* e = target())
            e->semitoneOffset = static_cast<signed char>(s->value);
        changed();
    };
    // Copies the pointers to the groups and selectors, so it has to be assigned after they exist.
    // They sit in the same tree as the kind selector. Assigning it after the first SetValue also
    // keeps the panel's setup from resetting the entry.
    kind->on_change = [=](UIUniversalController2T<int>* c)
    {
        // Without an entry the rows stay as they are and the control is not marked changed.
        PhraseNoteEvent* e = target();
        if (e == nullptr)
            return;
        const int k = c->GetValue();
        e->flags &= ~kKindBits;
        const bool offsets = k != 3;
        if (k == 0)
        {
            e->flags |= kNoteChord;
            // The old number would mean something else under the new kind, so each branch starts
            // from a default: 0 for chord, scale and bass, 60 for absolute.
            e->noteValue = 0;
            SetShown(chordGroup, true);
            SetShown(scaleGroup, false);
            SetShown(absoluteGroup, false);
            chordNote->SetValue(0);
            // The skip bit was not cleared with the kind bits, so the box shows what the entry
            // still holds.
            skip->SetState((e->flags & kNoteExtendedChord) != 0 ? 1 : 0);
        }
        else if (k == 1)
        {
            e->flags |= kNoteScale;
            e->noteValue = 0;
            SetShown(scaleGroup, true);
            SetShown(chordGroup, false);
            SetShown(absoluteGroup, false);
            scaleNote->SetValue(0);
        }
        else if (k == 2)
        {
            // A bass note has no value to choose, so the three groups are hidden and just the
            // offsets remain.
            e->flags |= kNoteBass;
            e->noteValue = 0;
            SetShown(chordGroup, false);
            SetShown(scaleGroup, false);
            SetShown(absoluteGroup, false);
        }
        else
        {
            e->flags |= kNoteAbsolute;
            // MIDI note 60 is middle C, near the centre of the selector's range.
            e->noteValue = 60;
            SetShown(chordGroup, false);
            SetShown(scaleGroup, false);
            SetShown(absoluteGroup, true);
            absolute->SetValue(60);
        }
        // Only the rows are hidden for an absolute note. The entry keeps its offsets, and they
        // reappear when another kind is chosen.
        for (UIElement* r : {octaveRow, stepRow, semiRow})
            SetShown(r, offsets);
        if (k == 2)
        {
            absoluteGroup->InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
            top->Invalidate(false);
        }
        changed();
    };

    // The starting view follows the same pattern as a change of kind: a scale entry shows its
    // degree and the offsets, an absolute entry its note alone.
    SetShown(chordGroup, isChord);
    SetShown(scaleGroup, isScale);
    SetShown(absoluteGroup, isAbsolute);
    for (UIElement* r : {octaveRow, stepRow, semiRow})
        SetShown(r, !isAbsolute);
    return top;
}

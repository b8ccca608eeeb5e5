// The interval builder of the chord-type selector: twenty toggles, one per
// interval above the root, in ten columns whose buttons exclude each other.
// A press edits the chord's notes and lets the chord database name them.
#include "UIChordController2.h"

#include "ChordDB.h"
#include "DataItem.h"
#include "MusicControlSupport.h"
#include "UIButton.h"
#include "UILayout.h"
#include "UIWindowBase.h"

using namespace musiccontrol;

namespace
{

// One toggle of the builder. The table's order is the layout order: buttons stack into the open
// column until an entry with endsColumn closes it.
struct Interval
{
    const char* label;
    // Distance above the chord's root, not a pitch. This is the value handed to HasNote, AddNote
    // and RemoveNote; only the scale test adds the root to it.
    int semitones;
    // The button closes its column.
    bool endsColumn;
};

// "b11" is 16 semitones, the same pitch as the major tenth.
constexpr Interval kIntervals[] = {
    {"Root", 0, true},      {"2", 2, true},         {"\u266D3", 3, false},
    {"3", 4, true},         {"4", 5, true},         {"\u266D5", 6, false},
    {"5", 7, false},        {"\u266F5", 8, true},   {"6", 9, true},
    {"\u266D7", 10, false}, {"7", 11, true},        {"\u266D9", 13, false},
    {"9", 14, false},       {"\u266F9", 15, true},  {"\u266D11", 16, false},
    {"11", 17, false},      {"\u266F11", 18, true}, {"\u266D13", 20, false},
    {"13", 21, false},      {"\u266F13", 22, true},
};

constexpr uint64_t kBuilderBehaviour = 0x180000001ULL;
constexpr uint32_t kScaleEdge = 0xFF00FF00;
constexpr uint32_t kOutsideEdge = 0xFFFF0000;

// Turning an interval on removes the other notes of its alternative group
// (3 and 4 are the thirds, 6 to 8 the fifths, and so on).
void RemoveAlternatives(BasicChord& chord, int semitones)
{
    // The -1 pads the groups of two and is skipped by the v >= 0 test below. 0, 2, 5 and 9
    // semitones belong to no group, so turning those on removes nothing.
    static const int kGroups[][3] = {{3, 4, -1},   {6, 7, 8},    {10, 11, -1},
                                     {13, 14, 15}, {16, 17, 18}, {20, 21, 22}};
    for (const auto& group : kGroups)
    {
        // Membership is settled before anything is removed, because the matching entry may come
        // last in its group. Turning on 7 finds {6, 7, 8} and takes out 6 and 8; the pressed
        // interval itself is left alone.
        bool member = false;
        for (int v : group)
            member = member || v == semitones;
        if (!member)
            continue;
        for (int v : group)
            if (v >= 0 && v != semitones)
                chord.RemoveNote(static_cast<short>(v));
    }
}

} // namespace

// Fills the group with fresh buttons showing the current chord. Nothing is updated in place, so it
// has to run again for the toggles to show another chord or scale.
void UIChordController2::RegenerateChordBuilder(UIElement* group)
{
    if (group == nullptr)
        return;
    group->SetGroupKind(HORIZONTAL);
    // The scale test needs the root as a pitch, which a scale-relative chord does not hold, so a
    // copy is converted. The chord itself keeps its form.
    BasicChord converted(chord);
    if (converted.degreeForm != 0)
        converted.ConvertFromScaleRelativeMode(GetScale(), false);
    const int root = converted.root;

    UIWindowBase* window = group->Window();
    // A group that is not in a window yet is filled without a lock. In a window that cannot be
    // locked the method leaves before the removal below, so the old buttons stay whole.
    AutoLockAndDisableUpdates lock(window, true);
    if (window != nullptr && !lock.IsLocked())
        return;
    group->RemoveAllChildElements(true, true);

    PFontEngine* engine = PFontEngine::Default();
    // Without a font engine both stay 0, and the buttons come out 0 high and 8 wide.
    int h = 0;
    int w = 0;
    PFont* font = nullptr;
    if (engine != nullptr)
    {
        // The height is measured in the default font and the width again in the chord font, which
        // is a quarter taller. With h = 16 the chord font is asked for at 16 + 4 = 20, and the
        // buttons get that height too.
        engine->GetTextSize("Root", &w, &h, nullptr);
        font = engine->GetFontForHeight(h + (h >> 2), engine->GetChordFontName(), 0);
        engine->GetTextSize("Root", &w, nullptr, font);
    }
    const float height = static_cast<float>(h + (h >> 2));
    const float width = static_cast<float>(w + 8);

    // Null means that no column is open. The last table entry has to close its column, since a
    // column joins the group only at endsColumn.
    UIElement* column = nullptr;
    for (const Interval& interval : kIntervals)
    {
        if (column == nullptr)
            column = new UIElement(VERTICAL, nullptr, 1.0f, 0.5f);
        const bool inScale =
            GetScale()->IncludesNote(static_cast<short>(root + interval.semitones));
        const int semitones = interval.semitones;
        const UIElementRef self = WeakRef();
        UIButton* button = new UIButton(
            interval.label,
            [this, self, semitones](UIButton* pressed)
            {
                // The button has already switched when this runs, so State() is the new state:
                // nonzero means the interval was just turned on.
                const int modifiers = pressed->LastModifiers();
                BasicChord copy(chord);
                if (pressed->State() != 0)
                {
                    // With either of the two lowest modifier bits held the alternatives stay in
                    // the chord, so 3 and 4 semitones can sound together.
                    if ((modifiers & 3) == 0)
                        RemoveAlternatives(copy, semitones);
                    copy.AddNote(static_cast<short>(semitones));
                }
                else if (semitones != 0)
                    copy.RemoveNote(static_cast<short>(semitones));
                else
                {
                    // The root cannot be turned off: the user gets the hint and the button is
                    // switched back on. The notes are unchanged, yet the code below still runs
                    // with them.
                    if (UIWindowBase* window = pressed->Window())
                    {
                        const PRect frame = pressed->Frame();
                        window->ShowHelpText("The root note must always be turned on.\nUsing "
                                             "rootless chords is possible by editing the voicing.",
                                             PPoint(frame.left, frame.bottom), pressed);
                    }
                    pressed->SetState(1);
                }
                // The lookup writes its result into the chord it reads from, so the root and the
                // form are saved here and put back afterwards. Any nonzero degreeForm comes back
                // as 1.
                const int16_t keptRoot = copy.root;
                const uint8_t keptForm = copy.degreeForm != 0 ? 1 : 0;
                // Without a database the notes stay as edited and get the
                // interval name the database gives chords it does not know,
                // so the old name does not stay on other notes.
                if (chord_database != nullptr)
                    chord_database->FindChordByChordNotes(&copy, &copy, false, false, false);
                else
                {
                    copy.name = ChordDB::GetNameForUnknownChord(copy.noteCount, copy.notes);
                    copy.shortNames = "";
                }
                copy.root = keptRoot;
                copy.degreeForm = keptForm;
                // This stays the last step, because the notification may lead the owner to delete
                // the control.
                SetChord(&copy, true);
            });
        button->SetBehaviour(static_cast<long long>(kBuilderBehaviour));
        button->SetFlags(button->Flags() | UI_RADIO_BUTTON);
        const uint32_t edge = inScale ? kScaleEdge : kOutsideEdge;
        // Both states get the same edge, so the scale marking stays visible while the interval is
        // on.
        button->SetEdgeStyle(edge, 2, 8);
        button->SetSelectedEdgeStyle(edge, 2, 8);
        button->SetState(chord.HasNote(static_cast<short>(semitones)) ? 1 : 0);
        button->GetDataItem() = DataItem(semitones);
        if (font != nullptr)
            button->SetFont(font);
        button->ClearLayoutRules();
        button->AddLayoutRule_NoResize();
        // Preferred, minimum and maximum width are one value, so each button is as wide as "Root"
        // plus 8 whatever its own label, and the columns line up.
        button->AddLayoutRule(static_cast<UILayoutRule>(UI_SET_PREFW | UI_SET_MINW | UI_SET_MAXW),
                              width);
        button->AddLayoutRule(static_cast<UILayoutRule>(UI_SET_PREFH | UI_SET_MINH | UI_SET_MAXH),
                              height);
        button->CalculatePreferredSize();
        column->AddElement(button);
        if (interval.endsColumn)
        {
            group->AddElement(column);
            column = nullptr;
        }
    }
    // Gives back the reference from GetFontForHeight, once all buttons have been given the font.
    if (font != nullptr)
        font->Release();
}

/*
 * Shows a chord as a row of labels for root, name, bass and voicing, and lets the user edit it
 * with clicks and the wheel. SetChord is the hub: edits arrive there as a changed copy, it
 * rebuilds the four texts and reports the change as its last act. The label rectangles are chained
 * from the text widths, and drawing, hit tests and hover share them. A click opens the label's
 * selector in a bubble, of which one at a time is remembered, and it is closed when the control
 * leaves its window. Names and scale marking follow GetScale, which picks the caller's scale or
 * the control's own.
 */
#include "UIChordController2.h"

#include "ChordDB.h"
#include "MusicControlSupport.h"
#include "PModifiers.h"
#include "PText2.h"
#include "UIStandardPanels.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <algorithm>

using namespace musiccontrol;

namespace
{

constexpr uint32_t kOptionKeys = 0x4;

// Roots and basses of a pitch-class chord are pitch classes; anything else
// is folded in, so that a damaged chord still steps and names.
int PitchClass(int value)
{
    // The remainder of a negative number is negative in C++, hence the second step: -1 gives (-1 +
    // 12) % 12 = 11, and 14 gives 2.
    return ((value % 12) + 12) % 12;
}

// One wheel step of a root or bass (value and alteration); count is the
// scale's note count for a degree chord, 12 otherwise. An alteration against
// the direction is cleared first.
void WheelStep(int16_t& value, int8_t& alteration, bool degree, int count, bool up)
{
    // Pitch classes wrap at the ends: 11 up gives 0 and 0 down gives 11. They carry no alteration,
    // so any left over is dropped.
    if (!degree)
    {
        const int v = PitchClass(value);
        value = static_cast<int16_t>(up ? (v + 1 >= 12 ? v - 11 : v + 1)
                                        : (v - 1 < 0 ? v + 11 : v - 1));
        alteration = 0;
        return;
    }
    // The old alteration decides whether this step is used up by clearing it. A raised degree 4
    // goes down to plain 4 and only then to 3, but goes up straight to 5. In a scale of seven, 6
    // up wraps to 0.
    const int a = alteration;
    alteration = 0;
    // A degree past the scale is taken as its nearest degree.
    int v = std::clamp(static_cast<int>(value), 0, count - 1);
    // Stored before the early returns below, so a step that only clears the alteration still
    // leaves the degree in range. count must be at least 1, which MouseWheel checks before
    // calling.
    value = static_cast<int16_t>(v);
    if (!up)
    {
        if (a > 0)
            return;
        v -= 1;
        if (v < 0)
            v += count;
    }
    else
    {
        if (a < 0)
            return;
        v += 1;
        if (v >= count)
            v -= count;
    }
    value = static_cast<int16_t>(v);
}

// Hover wins over the out-of-scale colour, and dimming is applied to whichever was chosen.
uint32_t LabelColour(bool hover, bool outOfScale, bool disabled)
{
    const uint32_t token =
        hover ? kTokenSelectionActive : (outOfScale ? kChordOutOfScaleToken : kTokenButtonText);
    return DimmedColour(token, disabled);
}

} // namespace

// The texts set here are placeholders that give the labels a size until the first SetChord
// replaces them.
UIChordController2::UIChordController2(ChordControllerFlag flags_)
    : UIElement(kControlFlags | UI_ASK_ACCEPTS_MOUSE_DOWN, 1, 64000, 1, 64000, -2, 0)
{
    flags = flags_;
    note_text = MakeHeaderText(" ");
    // Measured while the note label still holds the single space, so it has to come before the
    // next line. This width is the gap between labels.
    space_width = TextWidth(*note_text);
    note_text->SetText("C#/Db");
    chord_text = MakeHeaderText("Major");
    voicing_text = MakeHeaderText("(Closed)");
    bass_text = MakeHeaderText("");
    AddLayoutRule_NoResize();
}

// A control deleted while still in its window is only deleted with the
// window, whose layers go with it; the bubble is closed when the control
// leaves the window.
UIChordController2::~UIChordController2() = default;

void UIChordController2::DetachedFromWindow()
{
    CloseOwnBubble();
    UIElement::DetachedFromWindow();
}

void UIChordController2::CloseOwnBubble()
{
    // The selectors' handlers hold this control and its chord: a bubble that
    // outlives the control (the chord track rebuilt while it is open) would
    // write into freed memory.
    UIWindowBase* window = m_bubbleWindow;
    // Both fields are cleared before the layer is removed, so a call that comes back here
    // meanwhile finds nothing to close. The bubble may be gone already, as its id is not reset
    // when the user dismisses it, hence the IsLayerValid test.
    const int32_t bubble = m_bubble;
    m_bubbleWindow = nullptr;
    m_bubble = 0;
    if (window != nullptr && bubble != 0 && window->IsLayerValid(bubble))
        window->RemoveLayer(bubble, true, false);
}

const char* UIChordController2::NoteText() const
{
    return note_text->Text();
}

const char* UIChordController2::ChordText() const
{
    return chord_text->Text();
}

const char* UIChordController2::BassText() const
{
    return bass_text->Text();
}

const char* UIChordController2::VoicingText() const
{
    return voicing_text->Text();
}

Scale* UIChordController2::GetScale()
{
    // Never null: a null external scale falls back to the control's own one.
    return (use_external_scale && external_scale != nullptr) ? external_scale : &scale;
}

BasicChord* UIChordController2::GetAbsoluteChord()
{
    // An absolute chord is returned itself, any other as a converted copy in absolute_chord. That
    // copy is overwritten by the next such call, and writing to it does not change the chord.
    if (chord.IsAbsolute())
        return &chord;
    absolute_chord = chord;
    absolute_chord.MakeAbsolute();
    return &absolute_chord;
}

PString UIChordController2::RootLabel(int value, int alteration)
{
    PString label;
    if (chord.degreeForm != 0)
    {
        // A degree is written as sign plus numeral. Only the sign of the alteration counts, so -2
        // shows one flat like -1, and a degree beyond the numerals shows the last one.
        const TArray<const char*>& numerals = Scale::RomanNumbers();
        const int count = numerals.CountItems();
        if (alteration < 0)
            label = use_utf8_for_sharp_flat != 0 ? "\u266D" : "b";
        else if (alteration > 0)
            label = use_utf8_for_sharp_flat != 0 ? "\u266F" : "#";
        if (count > 0)
            label += numerals.ItemAt(std::clamp(value, 0, count - 1));
        return label;
    }
    return BasicChord::GetNoteName(static_cast<short>(PitchClass(value)), false, GetScale(),
                                   use_utf8_for_sharp_flat != 0);
}

// Passing the control's own chord is allowed: the assignment is skipped and the labels are rebuilt
// from what it holds now.
void UIChordController2::SetChord(BasicChord* newChord, bool notify)
{
    if (newChord == nullptr)
        return;
    if (newChord != &chord)
        chord = *newChord;

    out_of_scale = false;
    if ((flags & CHORD_CONTROLLER_MARK_OUT_OF_SCALE) != 0)
        out_of_scale = !GetScale()->IncludesChord(&chord);

    // A negative octave means none is shown. The label is one below the stored number, so a stored
    // 5 on C reads "C4".
    PString note = RootLabel(chord.root, chord.rootAlteration);
    if ((flags & CHORD_CONTROLLER_OCTAVE) != 0 && chord.octave >= 0)
        note += PStringF("%d", chord.octave - 1);
    note_text->SetText(note);

    PString name;
    if ((flags & CHORD_CONTROLLER_SHORT_NAME) != 0)
    {
        // An empty short name would leave nothing to see or click, so it becomes "M" unless the
        // owner asked to hide it. In that case MouseDown offers the chord types through the root
        // label.
        name = chord.DefaultShortName();
        if (name.Length() == 0 && (flags & CHORD_CONTROLLER_HIDE_MAJOR) == 0)
            name = "M";
    }
    else
        name = chord.name;
    if (use_utf8_for_sharp_flat != 0)
        name = name.ReplaceChar('#', PString("\u266F")).ReplaceChar('b', PString("\u266D"));
    chord_text->SetText(name);

    PString bass;
    // A negative bass means the chord has none. The label is then empty, which also takes it out
    // of drawing and out of the preferred width.
    if ((flags & CHORD_CONTROLLER_BASS) != 0 && chord.bass >= 0)
    {
        bass = "/";
        bass += RootLabel(chord.bass, chord.bassAlteration);
    }
    bass_text->SetText(bass);

    PString voicing;
    if ((flags & CHORD_CONTROLLER_VOICING) != 0)
    {
        // A voicing that leaves the root out still is a voicing: the first
        // entry of the inversion data is a left-out marker then, not 0.
        const bool voiced = chord.inversion[0] != 0;
        if (voiced || (flags & CHORD_CONTROLLER_ALWAYS_SHOW_VOICING) != 0)
        {
            voicing = "[";
            // Only the part of the voicing text before '@' is shown. If that part is empty the
            // result is "[]", which is replaced by "[Closed]".
            voicing += chord.GetUniversalVoicing().UntilChar('@');
            voicing += "]";
            if (voicing == "[]")
                voicing = "[Closed]";
        }
    }
    voicing_text->SetText(voicing);

    Invalidate(false);
    InvalidateLayout();
    if (notify && on_chord_changed)
    {
        // The owner may delete the control: nothing is touched afterwards.
        auto callback = on_chord_changed;
        // A local copy is called, because deleting the control inside the callback would destroy
        // the member function object while it runs.
        callback(this);
    }
}

void UIChordController2::SetScale(Scale* newScale, bool notify)
{
    if (newScale == nullptr)
        return;
    // Taken before the scale is replaced, as GetScale would answer for the new one afterwards.
    // Labels are rebuilt only if the flat or sharp spelling differs, so a change that keeps it
    // sends no notification.
    const int before = GetScale()->IsFlatOrSharp();
    scale = *newScale;
    use_external_scale = false;
    if (scale.IsFlatOrSharp() != before)
    {
        BasicChord copy(chord);
        SetChord(&copy, notify);
    }
}

void UIChordController2::SetScaleExternal(Scale* newScale)
{
    const int before = GetScale()->IsFlatOrSharp();
    // The pointer is kept, not copied, so the scale must live as long as it is in use here;
    // SetScale switches back to the control's own. Unlike SetScale, a changed spelling here always
    // notifies.
    external_scale = newScale;
    use_external_scale = true;
    if (GetScale()->IsFlatOrSharp() != before)
    {
        BasicChord copy(chord);
        SetChord(&copy, true);
    }
}

void UIChordController2::SetChordsHeight(float factor)
{
    chords_height = factor;
    PFontEngine* engine = PFontEngine::Default();
    if (engine != nullptr)
    {
        // The text height follows the standard button height less 4: with 24 and a factor of 1.5
        // that is 20 * 1.5 = 30.
        const int height = static_cast<int>((engine->GetStandardButtonHeight() - 4) * factor);
        PFont* font = engine->GetFontForHeight(height, nullptr, 0);
        if (font != nullptr)
        {
            for (PText2* text :
                 {note_text.get(), chord_text.get(), bass_text.get(), voicing_text.get()})
                text->SetFont(font);
            font->Release();
        }
    }
    // The gap depends on the font, so it is measured again. The note label is borrowed for this
    // and gets its text back before the preferred size is computed.
    const PString saved = note_text->Text();
    note_text->SetText(" ");
    space_width = TextWidth(*note_text);
    note_text->SetText(saved);
    CalculatePreferredSize();
}

namespace
{

float ExtentWidth(PText2& text)
{
    int width = 0;
    int height = 0;
    text.GetExtents(&width, &height);
    return static_cast<float>(width);
}

} // namespace

// The first link of the chain: each following rectangle starts at the right edge of the one before
// plus the gap, so a longer root name moves all the others. From left 10, a note 30 wide and a gap
// of 5 put the chord name at 45.
PRect UIChordController2::NoteRect()
{
    const PRect frame = Frame();
    return PRect(frame.left, frame.top, frame.left + ExtentWidth(*note_text), frame.bottom);
}

PRect UIChordController2::ChordRect()
{
    const PRect note = NoteRect();
    const float left = note.right + space_width;
    return PRect(left, note.top, left + ExtentWidth(*chord_text), note.bottom);
}

PRect UIChordController2::BassRect()
{
    const PRect chordArea = ChordRect();
    const float left = chordArea.right + space_width;
    return PRect(left, chordArea.top, left + ExtentWidth(*bass_text), chordArea.bottom);
}

// An empty bass label has no width but its left edge already includes a gap, so the voicing starts
// there and not a second gap further on. With the chord name ending at 100 and a gap of 5 it
// starts at 105, or at 130 behind a bass 20 wide.
PRect UIChordController2::VoicingRect()
{
    if ((flags & CHORD_CONTROLLER_VOICING) == 0)
        return PRect();
    const PRect bass = BassRect();
    const float left = bass.Width() != 0 ? bass.right + space_width : bass.left;
    return PRect(left, bass.top, left + ExtentWidth(*voicing_text), bass.bottom);
}

void UIChordController2::Render(PBufferWindow* bitmap)
{
    const bool disabled = !IsEnabled();
    const float top = Frame().top;
    struct Part
    {
        PText2* text;
        bool hover;
        PRect area;
    };
    const Part parts[] = {{note_text.get(), hover_note, NoteRect()},
                          {chord_text.get(), hover_chord, ChordRect()},
                          {voicing_text.get(), hover_voicing, VoicingRect()},
                          {bass_text.get(), hover_bass, BassRect()}};
    for (const Part& part : parts)
    {
        // Labels without text are skipped; their rectangles still exist as links in the chain.
        if (part.text->Text()[0] == 0)
            continue;
        part.text->SetColor(LabelColour(part.hover, out_of_scale, disabled));
        part.text->Render(bitmap, DrawingPoint(*this, part.area.left, top), 1);
    }
}

// A press with the kOptionKeys bit held is turned down, so it opens no selector here.
bool UIChordController2::AcceptsMouseDown(PPoint)
{
    return (p_modifiers() & kOptionKeys) == 0;
}

// Takes over the selector: without a window it is deleted here, otherwise it goes to the layer.
// chord_builder may point into it, so it is cleared wherever the selector is lost.
void UIChordController2::OpenSelector(UIElement* selector, PRect area)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
    {
        delete selector;
        chord_builder = nullptr;
        return;
    }
    // The previous bubble goes first, since there is room to remember only one.
    CloseOwnBubble();
    const int32_t bubble = window->OpenStandardModalLayer(area, UI_SIDE_BELOW, selector, nullptr,
                                                          UIWindowBase::MODAL_BUTTON_NONE, 0,
                                                          nullptr, true, false, false, false);
    if (bubble != 0)
    {
        m_bubbleWindow = window;
        m_bubble = bubble;
    }
    else
        chord_builder = nullptr; // deleted with the refused selector
}

void UIChordController2::MouseDown(PPoint point, int buttons, int clicks, int modifiers)
{
    // Other buttons and repeated clicks are handled before any label is tested, so they open no
    // selector wherever they land. Nothing is touched after those callbacks.
    if (buttons != 1)
    {
        if (on_other_button)
            on_other_button(this);
        return;
    }
    if (clicks >= 2)
    {
        if (on_double_click)
            on_double_click(this);
        return;
    }
    if (NoteRect().Contains(point))
    {
        UIElement* selector = PrepareNoteSelector();
        // A major chord may have an empty name label when its name is hidden, leaving nothing to
        // click. Its type selector is therefore added below the root selector.
        if ((flags & CHORD_CONTROLLER_HIDE_MAJOR) != 0 && chord.IsMajor())
            selector->AddElement(PrepareChordSelector());
        OpenSelector(selector, NoteRect());
    }
    else if (ChordRect().Contains(point))
        OpenSelector(PrepareChordSelector(), ChordRect());
    else if (BassRect().Contains(point))
        OpenSelector(PrepareBassSelector(), BassRect());
    else if (VoicingRect().Contains(point))
        OpenSelector(PrepareVoicingSelector(), VoicingRect());
    else if (on_click)
        on_click(this, point, static_cast<unsigned>(modifiers));
}

void UIChordController2::MouseMoved(PPoint point, UITransitMode transit, PMessage* message)
{
    if (transit == 0)
        return;
    if (transit == UI_TRANSIT_EXITED)
    {
        // Leaving the control clears all four marks at once, as no further move would come to
        // reset them.
        hover_note = hover_chord = hover_bass = hover_voicing = false;
        if (message == nullptr)
            UICursor::SetTo(kCursorArrow, Window());
        Invalidate(false);
    }
    else
    {
        const bool note = NoteRect().Contains(point);
        const bool chordArea = ChordRect().Contains(point);
        const bool bass = BassRect().Contains(point);
        const bool voicing = VoicingRect().Contains(point);
        // Redraws only when the pointer enters or leaves a label, not on each move inside one.
        if (note != hover_note || chordArea != hover_chord || bass != hover_bass ||
            voicing != hover_voicing)
        {
            hover_note = note;
            hover_chord = chordArea;
            hover_bass = bass;
            hover_voicing = voicing;
            Invalidate(false);
        }
    }
    UIElement::MouseMoved(point, transit, message);
}

void UIChordController2::MouseWheel(PPoint point, float delta, int)
{
    // A delta of 0 counts as up.
    const bool up = delta >= 0.0f;
    const bool degree = chord.degreeForm != 0;
    const int count = degree ? GetScale()->noteCount : 12;
    if (NoteRect().Contains(point) || BassRect().Contains(point))
    {
        // A degree chord on an empty scale has no degree to step to.
        if (count <= 0)
            return;
        // The step is made on a copy, so that the chord, its labels and the notification change
        // together in SetChord.
        BasicChord copy(chord);
        if (NoteRect().Contains(point))
            WheelStep(copy.root, copy.rootAlteration, degree, count, up);
        else
            WheelStep(copy.bass, copy.bassAlteration, degree, count, up);
        SetChord(&copy, true);
        return;
    }
    PString name;
    // Away from the root and bass labels the wheel swaps major and minor in the name and looks the
    // result up, in either direction: "Major 7" becomes "Minor 7". A name with neither word, a
    // missing database or an unknown result leaves the chord as it is.
    if (chord.name / "Major")
        name = chord.name.Replace("Major", "Minor");
    else if (chord.name / "Minor")
        name = chord.name.Replace("Minor", "Major");
    else
        return;
    BasicChord found;
    if (chord_database == nullptr || chord_database->FindChord(name.String(), &found) != 0)
        return;
    // Only notes and names come from the entry found; root, bass and the rest stay those of the
    // current chord. The count is limited to kMaxNotes before it bounds the copy, and the notes
    // are rendered once they are in place.
    BasicChord copy(chord);
    copy.noteCount = std::clamp(found.noteCount, 0, BasicChord::kMaxNotes);
    std::copy(found.notes, found.notes + copy.noteCount, copy.notes);
    copy.name = found.name;
    copy.shortNames = found.shortNames;
    copy.RenderNotes(GetScale());
    SetChord(&copy, true);
}

void UIChordController2::HelpWillShow(PPoint point)
{
    // The text is composed each time help is about to show, so it names the chord of that moment.
    // The flags pick the wording: bass and voicing together give "Click on the root note, bass
    // note, chord name or voicing to edit".
    UIElement::HelpWillShow(point);
    const PString name = chord.GetLongName(kChordNamingDegreeOnly, GetScale());
    PString text;
    if ((flags & (CHORD_CONTROLLER_OCTAVE | CHORD_CONTROLLER_VOICING)) != 0)
    {
        text = PStringF("[b]Chord[/b] is %s\n\nClick on the root note, ", name.String());
        if ((flags & CHORD_CONTROLLER_BASS) != 0)
            text += "bass note, ";
        text += "chord name ";
        if ((flags & CHORD_CONTROLLER_VOICING) != 0)
            text += "or voicing ";
        text += "to edit";
    }
    else
        text = PStringF("[b]Chord[/b] is %s\n\nClick on the root note or chord name to edit",
                        name.String());
    if ((flags & CHORD_CONTROLLER_SPLIT_JOIN_HELP) != 0)
        text += "\nAlt-click to split/join chords";
    if ((flags & CHORD_CONTROLLER_DROP_HELP) != 0)
        text += "\n\nDrop a MIDI or MusicXML file to replace the chord.\nMusicXML (.musicxml, "
                ".xml) should include harmony description.";
    SetHelpText(text);
}

// Has to add up to the same widths as the rectangles, or the last label would be cut. Note 30,
// name 40 and gap 5 give 75; a bass of 20 makes it 100, which is where BassRect ends. Empty bass
// and voicing labels add no gap.
void UIChordController2::CalculatePreferredSize()
{
    const float note = ExtentWidth(*note_text);
    const float chordWidth = ExtentWidth(*chord_text);
    const float bass = ExtentWidth(*bass_text);
    const float voicing = ExtentWidth(*voicing_text);
    float width = note + chordWidth + space_width;
    if (bass > 0)
        width += bass + space_width;
    if (voicing > 0)
        width += voicing + space_width;
    m_preferredWidth = width;
    m_preferredHeight = StandardButtonHeight() * chords_height;
    ApplyLayoutPostProcessing();
}

// The chord control: labels by flags, the four areas, help texts, the wheel,
// mouse dispatch, scale changes and a control destroyed while its bubble is
// open.
#include "ChordControlTestSupport.h"

#include <memory>
#include <random>
#include <string>

using chordtest::ChordControlTest;
using chordtest::ChordWindow;
using chordtest::Named;
using musictest::Centre;

namespace
{

// One row of the label test: the flags and chord to build a control from, and the four texts it
// must then show. An empty string means that the part shows no text.
struct LabelCase
{
    // Goes into the trace, so a failure names its row.
    const char* what;
    ChordControllerFlag flags;
    int utf8;
    // Changes the chord after it was taken from the database.
    void (*edit)(BasicChord&);
    // The name looked up in the database. The text expected on the control is the separate field
    // name, which differs for short symbols and replaced flat signs.
    const char* chordName;
    const char* note;
    const char* name;
    const char* bass;
    const char* voicing;
};

// Fills the edit column of rows that use the chord as it is, so the loop can call edit without a
// null check.
void Nothing(BasicChord&) {}

} // namespace

TEST_F(ChordControlTest, LabelsFollowFlagsAndChord)
{
    // In these rows 0x1 shows the octave, 0x8 the slash bass, 0x2 the voicing and 0x20 the short
    // symbol. Adding 0x4 to 0x2 shows a voicing even when the chord has none, and adding 0x40 to
    // 0x20 leaves a major chord without a symbol. The octave is written one lower than it is
    // stored, so 5 reads C4 and 0 reads C-1.
    const LabelCase cases[] = {
        {"chord track", 0x90, 1, Nothing, "Major", "C", "Major", "", ""},
        {"octave 5 reads 4", 0x1, 1, [](BasicChord& c) { c.octave = 5; }, "Major", "C4", "Major",
         "", ""},
        {"octave 0 reads -1", 0x1, 1, [](BasicChord& c) { c.octave = 0; }, "Major", "C-1", "Major",
         "", ""},
        {"relative: no octave", 0x1, 1, Nothing, "Major", "C", "Major", "", ""},
        {"short symbol", 0x20, 1, [](BasicChord& c) { c.root = 9; }, "Minor 7th", "A", "m7", "",
         ""},
        {"empty symbol is M", 0x20, 1, Nothing, "Major", "C", "M", "", ""},
        {"hidden major", 0x60, 1, Nothing, "Major", "C", "", "", ""},
        {"flat degree root, utf8", 0x0, 1,
         [](BasicChord& c)
         {
             c.degreeForm = 1;
             // Degrees count from 0, so 1 is II, and the alteration of -1 puts the flat sign
             // before the numeral.
             c.root = 1;
             c.rootAlteration = -1;
         },
         "Major", "\u266DII", "Major", "", ""},
        {"sharp degree root, ascii", 0x0, 0,
         [](BasicChord& c)
         {
             c.degreeForm = 1;
             c.root = 3;
             c.rootAlteration = 1;
         },
         "Major", "#IV", "Major", "", ""},
        {"degree root past the numerals", 0x0, 1,
         [](BasicChord& c)
         {
             c.degreeForm = 1;
             // A negative degree has no numeral of its own and must fall back to I.
             c.root = -4;
         },
         "Major", "I", "Major", "", ""},
        {"b in a long name", 0x0, 1, Nothing, "Sus 2 b5", "C", "Sus 2 \u266D5", "", ""},
        {"b kept without utf8", 0x0, 0, Nothing, "Sus 2 b5", "C", "Sus 2 b5", "", ""},
        {"slash bass", 0x8, 1, [](BasicChord& c) { c.bass = 4; }, "Major", "C", "Major", "/E", ""},
        {"bass without flag", 0x0, 1, [](BasicChord& c) { c.bass = 4; }, "Major", "C", "Major", "",
         ""},
        {"degree bass", 0x8, 1,
         [](BasicChord& c)
         {
             c.degreeForm = 1;
             // With degreeForm set, 4 is the fifth degree, V. In the slash bass row above, the
             // same 4 is a semitone and reads E.
             c.bass = 4;
             c.bassAlteration = -1;
         },
         "Major", "I", "Major", "/\u266DV", ""},
        {"voicing flag, no voicing", 0x2, 1, Nothing, "Major", "C", "Major", "", ""},
        {"always show voicing", 0x6, 1, Nothing, "Major", "C", "Major", "", "[Closed]"},
        {"named voicing", 0x2, 1,
         [](BasicChord& c) { c.SetUniversalVoicing("Drop 2@0;0;-1$0;0;-1;0"); }, "Major", "C",
         "Major", "", "[Drop 2]"},
        {"unnamed voicing", 0x2, 1,
         [](BasicChord& c) { c.SetUniversalVoicing("@0;0;-1$0;0;-1;0"); }, "Major", "C", "Major",
         "", "[Closed]"},
        {"out-of-range root folds", 0x0, 1, [](BasicChord& c) { c.root = 302; }, "Major", "D",
         "Major", "", ""},
    };
    for (const LabelCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Set before the window is built, because the control makes its texts from it.
        use_utf8_for_sharp_flat = c.utf8;
        BasicChord chord = Named(c.chordName);
        // Edits the row's own chord before the control sees it. The last row sets root 302, which
        // is 25 * 12 + 2 and so folds to 2, D.
        c.edit(chord);
        ChordWindow w(c.flags, chord);
        EXPECT_STREQ(w.control->NoteText(), c.note);
        EXPECT_STREQ(w.control->ChordText(), c.name);
        EXPECT_STREQ(w.control->BassText(), c.bass);
        EXPECT_STREQ(w.control->VoicingText(), c.voicing);
        // Building the control with a chord is not a change by the user, so nothing may be
        // reported.
        EXPECT_EQ(w.reports, 0);
    }
}

TEST_F(ChordControlTest, AreasAreHalfOpenAndFollowEachOther)
{
    BasicChord chord = Named("Major");
    chord.bass = 4;
    chord.SetUniversalVoicing("Drop 2@0;0;-1$0;0;-1;0");
    // The flags 0xB are 0x1, 0x2 and 0x8 together, so the bass and voicing areas exist beside the
    // note and name.
    ChordWindow w(0xB, chord);
    UIChordController2* c = w.control;
    const float s = c->SpaceWidth();
    // The blank must have a width, or the name would start right at note.right and the half-open
    // check below could not hold.
    ASSERT_GT(s, 0);
    // These are copies from the first layout. After the chord changes, the checks ask the control
    // for its areas again.
    const PRect note = c->NoteRect();
    const PRect name = c->ChordRect();
    const PRect bass = c->BassRect();
    const PRect voicing = c->VoicingRect();
    EXPECT_EQ(note.left, c->Frame().left);
    EXPECT_EQ(name.left, note.right + s);
    EXPECT_EQ(bass.left, name.right + s);
    EXPECT_EQ(voicing.left, bass.right + s);
    EXPECT_GT(voicing.Width(), 0);
    EXPECT_EQ(note.top, c->Frame().top);
    EXPECT_EQ(note.bottom, c->Frame().bottom);
    // Half-open: the right edge of the note belongs to nothing.
    const float y = note.top + 1;
    EXPECT_TRUE(note.Contains(PPoint(note.left, y)));
    EXPECT_FALSE(note.Contains(PPoint(note.right, y)));
    EXPECT_FALSE(name.Contains(PPoint(note.right, y)));

    // Without a bass the bass area is empty and the voicing starts where it
    // would have started, one blank after the name.
    chord.bass = -1;
    w.Set(chord);
    EXPECT_EQ(c->BassRect().Width(), 0);
    // An empty area does not even contain its own left edge, so no click or wheel step can land on
    // a bass that is not shown.
    EXPECT_FALSE(c->BassRect().Contains(PPoint(c->BassRect().left, y)));
    EXPECT_EQ(c->VoicingRect().left, c->ChordRect().right + s);

    // Without the voicing flag there is no voicing area.
    ChordWindow plain(0x8, chord);
    EXPECT_FALSE(plain.control->VoicingRect().IsValid());

    // The preferred width is the texts plus a blank per shown part.
    float pw = 0;
    float ph = 0;
    c->GetPreferredSize(&pw, &ph);
    // The bass is off by now, so only the name and the voicing follow the note, and each adds its
    // width and one blank.
    EXPECT_FLOAT_EQ(pw, c->NoteRect().Width() + c->ChordRect().Width() + s +
                            c->VoicingRect().Width() + s);
}

TEST_F(ChordControlTest, HelpTextsByFlags)
{
    struct Case
    {
        // The text follows the flags and not the chord: 0xB offers the bass note and voicing to
        // edit although the plain C major shown has no bass.
        ChordControllerFlag flags;
        const char* text;
    } cases[] = {
        {0x90, "[b]Chord[/b] is C Major\n\nClick on the root note or chord name to edit\nAlt-click "
               "to split/join chords\n\nDrop a MIDI or MusicXML file to replace the chord.\n"
               "MusicXML (.musicxml, .xml) should include harmony description."},
        {0xB, "[b]Chord[/b] is C Major\n\nClick on the root note, bass note, chord name or "
              "voicing to edit"},
        {0x1, "[b]Chord[/b] is C Major\n\nClick on the root note, chord name to edit"},
        {0x0, "[b]Chord[/b] is C Major\n\nClick on the root note or chord name to edit"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.flags);
        ChordWindow w(c.flags);
        // The text is read only after this call, which is where the control is told to prepare its
        // help.
        w.control->HelpWillShow(Centre(w.control->NoteRect()));
        ASSERT_NE(w.control->HelpText(), nullptr);
        EXPECT_STREQ(w.control->HelpText(), c.text);
    }
}

// Up and down wrap within 12 semitones for an absolute root and within 7 degrees for a degree root
// in C major. A step against the alteration only clears it: sharp IV down becomes IV. A step along
// with it moves on and drops it: flat IV down becomes III.
TEST_F(ChordControlTest, WheelStepsRootAndBassAndClearsAlterationsFirst)
{
    struct Case
    {
        const char* what;
        bool degree;
        int root;
        int alteration;
        float delta;
        int wantRoot;
        int wantAlteration;
    } cases[] = {
        {"absolute 11 up", false, 11, 0, 1, 0, 0},
        {"absolute 0 down", false, 0, 0, -1, 11, 0},
        {"absolute 5 down", false, 5, 0, -1, 4, 0},
        {"sharp degree down clears", true, 3, 1, -1, 3, 0},
        {"plain degree down", true, 3, 0, -1, 2, 0},
        {"degree 0 down wraps", true, 0, 0, -1, 6, 0},
        {"flat degree up clears", true, 3, -1, 1, 3, 0},
        {"degree 6 up wraps", true, 6, 0, 1, 0, 0},
        {"flat degree down steps", true, 3, -1, -1, 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BasicChord chord = Named("Major");
        chord.degreeForm = c.degree ? 1 : 0;
        chord.root = static_cast<int16_t>(c.root);
        chord.rootAlteration = static_cast<int8_t>(c.alteration);
        // The bass gets the same start values as the root, so one pair of expected values serves
        // both halves of the test.
        chord.bass = static_cast<int16_t>(c.root);
        chord.bassAlteration = static_cast<int8_t>(c.alteration);
        ChordWindow w(0x8, chord);
        w.control->MouseWheel(Centre(w.control->NoteRect()), c.delta, 0);
        EXPECT_EQ(w.reports, 1);
        EXPECT_EQ(w.control->GetChord()->root, c.wantRoot);
        EXPECT_EQ(w.control->GetChord()->rootAlteration, c.wantAlteration);
        // The new root can change the width of the note text and so move the bass. The layout must
        // be brought up to date before aiming at BassRect.
        w.Layout();
        w.control->MouseWheel(Centre(w.control->BassRect()), c.delta, 0);
        // The count goes from 1 to 2, so each wheel step reports exactly once.
        EXPECT_EQ(w.reports, 2);
        EXPECT_EQ(w.control->GetChord()->bass, c.wantRoot);
        EXPECT_EQ(w.control->GetChord()->bassAlteration, c.wantAlteration);
    }
}

// The wheel swaps Major and Minor in the chord's name and looks the result up. A name with neither
// word, or a result the database lacks, leaves the chord as it was.
TEST_F(ChordControlTest, WheelOverTheNameSwitchesMajorAndMinorThroughTheDatabase)
{
    struct Case
    {
        const char* from;
        const char* to; // null: unchanged, no report
    } cases[] = {
        {"Minor 7th", "Major 7th"},
        {"Major", "Minor"},
        {"Dominant 7th", nullptr},
        // "Minor Minor 7th" is not in the library.
        {"Minor Major 7th", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        // Root 2, bass 7 and octave 4 differ from what Named gives by default, so taking over the
        // whole database chord instead of just its type would show.
        BasicChord chord = Named(c.from, 2);
        chord.octave = 4;
        chord.bass = 7;
        ChordWindow w(0x8, chord);
        w.control->MouseWheel(Centre(w.control->ChordRect()), 1, 0);
        // Without a report w.last holds nothing to compare, so these rows end here.
        if (c.to == nullptr)
        {
            EXPECT_EQ(w.reports, 0);
            EXPECT_STREQ(w.control->ChordText(), c.from);
            continue;
        }
        EXPECT_EQ(w.reports, 1);
        const BasicChord want = Named(c.to);
        EXPECT_STREQ(w.last.name.String(), c.to);
        EXPECT_EQ(chordtest::Notes(w.last), chordtest::Notes(want));
        // Root, bass and octave stay.
        EXPECT_EQ(w.last.root, 2);
        EXPECT_EQ(w.last.bass, 7);
        EXPECT_EQ(w.last.octave, 4);
    }
}

TEST_F(ChordControlTest, WheelSurvivesAnEmptyScaleAndAMissingDatabase)
{
    BasicChord chord = Named("Minor");
    // With a degree root and an empty scale there are no degrees to step through or wrap within,
    // so the wheel must do nothing.
    chord.degreeForm = 1;
    ChordWindow w(0x0, chord);
    Scale empty;
    w.control->SetScaleExternal(&empty);
    // Switching the scale may itself report, so the count restarts here and covers only the wheel.
    w.reports = 0;
    w.control->MouseWheel(Centre(w.control->NoteRect()), -1, 0);
    EXPECT_EQ(w.reports, 0);

    ChordDB* saved = chord_database;
    chord_database = nullptr;
    // Minor would normally become Major here, as in the test above, so the missing report is due
    // to the missing database.
    w.control->MouseWheel(Centre(w.control->ChordRect()), -1, 0);
    chord_database = saved;
    EXPECT_EQ(w.reports, 0);
}

TEST_F(ChordControlTest, MouseDownDispatch)
{
    ChordWindow w(0x90);
    int other = 0;
    int doubles = 0;
    int clicks = 0;
    PPoint clicked;
    unsigned clickModifiers = 0;
    w.control->on_other_button = [&](UIChordController2*) { other++; };
    w.control->on_double_click = [&](UIChordController2*) { doubles++; };
    w.control->on_click = [&](UIChordController2*, PPoint p, unsigned m)
    {
        clicks++;
        clicked = p;
        clickModifiers = m;
    };
    const PPoint name = Centre(w.control->ChordRect());
    // The arguments after the point are the button, the click count and the modifiers. This is a
    // single click with button 2, and the next line is a double click with button 1.
    w.control->MouseDown(name, 2, 1, 0);
    w.control->MouseDown(name, 1, 2, 0);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(doubles, 1);
    // Both events went to the owner's callbacks, so neither may open a selector, even though they
    // hit the chord name.
    EXPECT_EQ(w.control->OpenBubble(), 0);

    // Right of the chord name: no area, so the owner's click.
    const PPoint right(w.control->ChordRect().right + 1, name.y);
    w.control->MouseDown(right, 1, 1, 1);
    EXPECT_EQ(clicks, 1);
    // The owner gets the point and the modifiers just as they came in.
    EXPECT_EQ(clicked.x, right.x);
    EXPECT_EQ(clickModifiers, 1u);
    EXPECT_EQ(w.control->OpenBubble(), 0);

    // The name opens the chord-type selector in a bubble below it.
    w.ClickAt(name);
    ASSERT_NE(w.Bubble(), nullptr);
    // A button with a chord type's name shows that this is the type selector and not the one for
    // notes.
    EXPECT_NE(w.Button("Dominant 7th"), nullptr);
}

TEST_F(ChordControlTest, AltClickIsRefused)
{
    ChordWindow w(0x90);
    const PPoint name = Centre(w.control->ChordRect());
    // AcceptsMouseDown takes only a point, so the held key has to be set as global state.
    p_set_modifiers(kModifierOption);
    EXPECT_FALSE(w.control->AcceptsMouseDown(name));
    w.ClickAt(name, kModifierOption);
    EXPECT_EQ(w.control->OpenBubble(), 0);
    // Released before the last check, which shows that the key alone caused the refusal. It also
    // keeps the state from reaching later tests.
    p_set_modifiers(0);
    EXPECT_TRUE(w.control->AcceptsMouseDown(name));
}

TEST_F(ChordControlTest, HoverColoursAndOutOfScaleMark)
{
    BasicChord chord = Named("Major", 1); // C# major is outside C major
    ChordWindow w(0x100, chord);
    EXPECT_TRUE(w.control->IsOutOfScale());
    const uint32_t red = musiccontrol::ResolveColour(kChordOutOfScaleToken);
    const uint32_t hover = musiccontrol::ResolveColour(0xF10000);
    // Reads the pixels again at each call, because the mouse moves in between change the colours.
    const auto noteColours = [&] { return chordtest::ColoursIn(w, w.control->NoteRect()); };
    // Only nearly opaque pixels count, with an alpha of at least 0xF0, so the faint edges of the
    // letters cannot pass for a match.
    auto near = [](const std::set<uint32_t>& colours, uint32_t colour)
    {
        for (uint32_t c : colours)
            if ((c >> 24) >= 0xF0 && musictest::Distance(c, colour) < 12)
                return true;
        return false;
    };
    EXPECT_TRUE(near(noteColours(), red));
    // The hover colour replaces the red mark while the mouse is over the note, and the mark
    // returns once the mouse has left.
    w.control->MouseMoved(Centre(w.control->NoteRect()), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_TRUE(near(noteColours(), hover));
    EXPECT_FALSE(near(noteColours(), red));
    w.control->MouseMoved(Centre(w.control->NoteRect()), UI_TRANSIT_EXITED, nullptr);
    EXPECT_TRUE(near(noteColours(), red));

    // Inside the scale nothing is marked.
    ChordWindow inside(0x100, Named("Minor", 2));
    EXPECT_FALSE(inside.control->IsOutOfScale());
}

TEST_F(ChordControlTest, ScaleChangesRenameOnlyWhenSharpsAndFlatsSwitch)
{
    // Root 10 can be written as A sharp or B flat, so its text depends on which of the two the
    // scale prefers.
    ChordWindow w(0x0, Named("Major", 10));
    Scale g;
    // FindScale returns 0 on success and fills g.
    ASSERT_EQ(scale_database->FindScale("Major", &g), 0);
    g.SetBaseNote(7); // G major: sharps, as C major
    w.control->SetScale(&g, true);
    EXPECT_EQ(w.reports, 0);

    Scale f = g;
    f.SetBaseNote(5); // F major: flats
    // The test only means something if the two scales really differ in their signs.
    ASSERT_NE(f.IsFlatOrSharp(), g.IsFlatOrSharp());
    w.control->SetScale(&f, true);
    EXPECT_EQ(w.reports, 1);
    EXPECT_STREQ(w.control->NoteText(), "B\u266D");
    EXPECT_EQ(w.control->GetScale()->BaseNote(), 5);

    // The external scale is used from then on, and a switch notifies.
    w.control->SetScaleExternal(&g);
    // Going from F back to G switches from flats to sharps again, which makes the second report.
    EXPECT_EQ(w.reports, 2);
    // The same address shows that the control uses the caller's scale itself and not a copy, so
    // that scale must stay alive while the control uses it.
    EXPECT_EQ(w.control->GetScale(), &g);
}

TEST_F(ChordControlTest, ControlDestroyedWhileItsBubbleIsOpenClosesTheBubble)
{
    ChordWindow w(0x99);
    w.ClickAt(Centre(w.control->NoteRect()));
    // Kept as a value, because w.control may not be touched after the removal below.
    const layer_id bubble = w.control->OpenBubble();
    ASSERT_NE(bubble, 0);
    ASSERT_NE(w.window->LayerByID(bubble), nullptr);
    // The chord track rebuilds its boxes: the control goes with the bubble
    // still open.
    ASSERT_TRUE(w.window->LockViewHierarchy());
    w.root->RemoveElement(w.control);
    w.window->UnlockViewHierarchy();
    // The layer is looked up by its id, which can still be asked for after the layer itself is
    // gone.
    EXPECT_EQ(w.window->LayerByID(bubble), nullptr);
}

TEST_F(ChordControlTest, GetAbsoluteChordGivesOctaveFiveToARelativeChord)
{
    ChordWindow w(0x0);
    // The default chord has octave -1, which means relative. It yields a separate chord with
    // octave 5, and the control's own chord keeps its -1.
    BasicChord* absolute = w.control->GetAbsoluteChord();
    EXPECT_NE(absolute, w.control->GetChord());
    EXPECT_EQ(absolute->octave, 5);
    EXPECT_EQ(w.control->GetChord()->octave, -1);
    BasicChord chord = Named("Major");
    chord.octave = 3;
    w.Set(chord);
    // A chord that already has an octave is returned as it is, without a second object.
    EXPECT_EQ(w.control->GetAbsoluteChord(), w.control->GetChord());
}

// Random chords, flags and scales, bad values included: roots and basses out
// of range, degree roots past the scale, empty scales, chords without notes
// and names of any UTF-8. The label, wheel, help and every selector must
// cope; the wheel keeps root and bass in range.
TEST_F(ChordControlTest, RandomChordsAndScalesNeverBreakTheControl)
{
    // The fixed seed makes a failing round come up again at the same index, which the trace
    // prints.
    std::mt19937 random(53);
    // Both ends are included, so pick(0, 7) reaches all eight names.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const char* const names[] = {
        "Major",    "Minor 7th",       "",           "b#b#", "\u00E9t\u00E9 \U0001F3B5",
        "\xC3\xA9", "Dominant 7th b9", "Minor Major"};
    // The scales stand before the window so that they outlive it, since its control refers to them
    // directly. The second is never filled and serves as the empty scale.
    Scale scales[3];
    scales[0].SetToCMajor();
    const short three[] = {0, 3, 7};
    scales[2] = Scale("Three", 3, three);
    ChordWindow w(0);
    for (int i = 0; i < 300; i++)
    {
        SCOPED_TRACE(i);
        BasicChord chord;
        chord.name = names[pick(0, 7)];
        chord.shortNames = names[pick(0, 7)];
        chord.noteCount = pick(0, 5);
        for (int n = 0; n < chord.noteCount; n++)
            chord.notes[n] = static_cast<int16_t>(pick(0, 24));
        chord.root = static_cast<int16_t>(pick(-50, 300));
        chord.bass = static_cast<int16_t>(pick(-3, 300));
        chord.rootAlteration = static_cast<int8_t>(pick(-3, 3));
        chord.bassAlteration = static_cast<int8_t>(pick(-3, 3));
        chord.degreeForm = static_cast<uint8_t>(pick(0, 1));
        chord.octave = pick(-2, 12);
        Scale* scale = &scales[pick(0, 2)];
        const auto flags = static_cast<ChordControllerFlag>(pick(0, 0x1FF));
        ChordWindow* target = &w;
        std::unique_ptr<ChordWindow> own;
        // Flags are fixed when a window is built, so every 30th round, 10 of the 300, gets a
        // window of its own. The other rounds share w, which has no flags set.
        if (i % 30 == 0)
        {
            own = std::make_unique<ChordWindow>(flags);
            target = own.get();
        }
        UIChordController2* c = target->control;
        c->SetScaleExternal(scale);
        c->SetChord(&chord, false);
        target->Layout();
        // Whatever the root, the note text must never be empty, as it is what the user clicks.
        ASSERT_NE(c->NoteText()[0], 0);
        c->HelpWillShow(Centre(c->NoteRect()));
        // The selectors are only prepared and never put into a bubble, so the test owns and
        // deletes them. The list is built first, so all four exist at once before the first is
        // deleted.
        for (UIElement* selector : {c->PrepareNoteSelector(), c->PrepareBassSelector(),
                                    c->PrepareOctaveSelector(), c->PrepareChordSelector()})
            delete selector;
        for (float delta : {1.0f, -1.0f})
        {
            c->MouseWheel(Centre(c->NoteRect()), delta, 0);
            c->MouseWheel(Centre(c->ChordRect()), delta, 0);
            target->Layout();
            // A width of 0 means that no bass is shown, so there is nothing to aim the wheel at.
            if (c->BassRect().Width() > 0)
                c->MouseWheel(Centre(c->BassRect()), delta, 0);
            const BasicChord* now = c->GetChord();
            // A degree root must stay below the number of notes in the scale, so 0 to 2 for the
            // scale Three. An absolute root must stay within 0 to 11.
            const int count = now->degreeForm != 0 ? scale->noteCount : 12;
            // An empty scale has no valid range, and without a report the chord may still hold its
            // random root.
            if (count > 0 && target->reports > 0)
            {
                EXPECT_GE(now->root, 0);
                EXPECT_LT(now->root, count);
            }
        }
        // The shared window lives on, so the count is cleared to keep this round's reports out of
        // the next round's check.
        target->reports = 0;
    }
}

// The chord track rebuilds its boxes from on_chord_changed: the control goes
// while a press in its bubble is still running. The bubble goes with it, and
// the press closes no other layer.
TEST_F(ChordControlTest, OwnerRemovingTheControlDuringASelectorPress)
{
    ChordWindow w(0x90);
    UIElement* other = new UIElement(UI_FLAGS_NONE, 40, 40, 40, 40, 0, 0);
    // An unrelated layer, opened before the bubble, stands for whatever else is on screen. Closing
    // the topmost layer once too often would take it away.
    const layer_id below = w.window->OpenStandardModalLayer(
        PRect(600, 300, 610, 310), UI_SIDE_BELOW, other, nullptr, UIWindowBase::MODAL_BUTTON_NONE,
        0, nullptr, true, false, false, false);
    ASSERT_NE(below, 0);
    w.control->MouseDown(Centre(w.control->NoteRect()), 1, 1, 0);
    // The id is saved now because the control that holds it is destroyed during the press.
    const layer_id bubble = w.control->OpenBubble();
    ASSERT_NE(bubble, 0);
    UIButton* a = w.Button("A");
    ASSERT_NE(a, nullptr);
    bool removed = false;
    w.control->on_chord_changed = [&](UIChordController2* c)
    {
        // A failed ASSERT leaves only the callback, and removed then stays false, which the check
        // after the press catches.
        ASSERT_TRUE(w.window->LockViewHierarchy());
        w.root->RemoveElement(c);
        w.window->UnlockViewHierarchy();
        removed = true;
    };
    // The callback runs inside this call, so the code that handles the press goes on after its
    // control is gone. From here on the test uses only the window and the saved ids.
    w.Press(a);
    EXPECT_TRUE(removed);
    EXPECT_EQ(w.window->LayerByID(bubble), nullptr);
    EXPECT_NE(w.window->LayerByID(below), nullptr);
}

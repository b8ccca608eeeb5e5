// The click gestures on a headless window with a scripted pointer over a
// virtual clock: the keyboard column, the gestures on notes and on empty
// space, the guitar-track message of mode 101, and clicks with counts,
// buttons and points no user makes.
#include "PModifiers.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace
{

// One note reduced to what the gestures change, so a test can compare the whole phrase with a
// literal list in a single EXPECT_EQ.
struct Note
{
    int start, length, pitch;
    bool selected;
    bool operator==(const Note& o) const
    {
        return start == o.start && length == o.length && pitch == o.pitch &&
               selected == o.selected;
    }
};

// GoogleTest finds this operator through the argument's type and prints notes readably when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Note& n)
{
    return os << "{" << n.start << ", " << n.length << ", " << n.pitch << (n.selected ? ", sel" : "")
              << "}";
}

// A 400 x 200 element in a headless window with an editor object, editing
// mode 2, one phrase of 2048 ticks at 0 with absolute notes. 32 pixels per
// beat (x = ticks / 8), rows of 10 pixels from note 50 at the bottom
// (note n covers y in (200 - 10 (n - 49), 200 - 10 (n - 50)]).
struct ClickRig
{
    // The editor object must be set before any press: without one a click changes nothing, as the
    // last test checks.
    explicit ClickRig(std::vector<Note> notes, EditingFlags2 flags = 0)
    {
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 400, 200), "w", "w", 1, 0, nullptr, nullptr,
                                    backend);
        root = new UIElement(PRect(0, 0, 400, 200), "root", UI_FLAGS_NONE, 400, 400, 200, 200, 1,
                             0);
        element = new PhraseEditorElement2(nullptr, flags, 2);
        root->AddElement(element);
        window->SetRootElement(root, false, true, false);
        window->SetEditorObject(&editorStandIn);
        element->SetFrame(PRect(0, 0, 400, 200));
        element->SetStartEndTime(0, 2048);
        // 256 ticks make a beat at this scale, so the phrase ends at x 256 and a press at x 200
        // (tick 1600) still falls inside it.
        element->one_beat_width = 32;
        element->zoom_note_height = 10;
        element->zoom_lowest_note = 50;
        element->SetSnap(64);
        phrase.length = 2048;
        phrase.def.length = 2048;
        phrase.editingNotes.MakeEmpty(2048);
        for (const Note& n : notes)
        {
            PhraseNoteEvent e(n.start, n.length, short(n.pitch), -1);
            e.renderedNote = short(n.pitch);
            if (n.selected)
                e.flags |= kNoteSelected;
            phrase.editingNotes.AddEvent(e);
        }
        element->phrase_list.AddItem(&phrase);
        // Runs once the zoom fields and the notes are in place. A test that changes the zoom
        // fields later and wants ordinary clicks again calls it again.
        element->CalculateHighestLowestNote();
        // The callbacks write to one shared log, so tests can check the order of calls as well as
        // their arguments. They are installed after the set-up, which therefore leaves no entries
        // of its own.
        element->notes_changed_callback = [this] { log.push_back("changed"); };
        element->note_selected_callback = [this](PhraseInstance* p, int i)
        { log.push_back("selected " + std::to_string(p == &phrase) + " " + std::to_string(i)); };
        element->selection_changed_callback = [this](int i)
        { log.push_back("selection " + std::to_string(i)); };
        element->context_menu_callback = [this](bool empty, PPoint p)
        {
            log.push_back("menu " + std::to_string(empty) + " " + std::to_string(int(p.x)) + "," +
                          std::to_string(int(p.y)));
        };
        backend->UseVirtualClock(1000000);
    }
    // The modifiers are state outside the rig, so they are cleared here for the next test, even
    // when an ASSERT left this one early. The phrase is a member of the rig, not a heap object, so
    // the element's list drops it before the window goes.
    ~ClickRig()
    {
        p_set_modifiers(0);
        element->phrase_list.MakeEmpty();
        window->SetEditorObject(nullptr);
        delete window;
    }

    // The middle of a pitch's row, e.g. 200 - 100 - 5 = 95 for note 60 and 75 for note 62. It
    // assumes the rig's first zoom (lowest note 50, rows of 10 pixels) and does not follow later
    // changes.
    static float Y(int pitch) { return 200.0f - 10.0f * float(pitch - 50) - 5.0f; }

    // A press at from, moves through the points, a release at the last (a
    // click without moves when none are given).
    void Press(PPoint from, std::vector<PPoint> through, int buttons = 1, int clicks = 1,
               int modifiers = 0)
    {
        // The moves and the release are queued before MouseDown, so a gesture that tracks the
        // pointer inside that call finds them waiting. Steps are 20000 apart on the virtual clock:
        // two moves and a release come at t + 20000, t + 40000 and t + 60000.
        std::vector<UIPointerEvent> script;
        int64_t t = window->PlatformTime();
        for (PPoint p : through)
            script.push_back({t += 20000, p, 1, UIWindowBase::kTrackingLeftDrag});
        const PPoint end = through.empty() ? from : through.back();
        script.push_back({t += 20000, end, 0, UIWindowBase::kTrackingLeftUp});
        backend->SetMouse(from, from, 1);
        backend->ScriptPointer(script);
        // This goes straight to the element, not through the window's dispatch. Only this call
        // sees buttons, clicks and modifiers: the scripted moves report button 1 whatever was
        // asked for, and the state set by p_set_modifiers is left alone.
        element->MouseDown(from, buttons, clicks, modifiers);
        backend->SetMouse(end, end, 0);
    }

    // A copy in the list's own order, so expected lists must name the notes in that order too. The
    // pitch is noteValue, not renderedNote.
    std::vector<Note> Notes() const
    {
        std::vector<Note> out;
        const PhraseNoteList& list = phrase.editingNotes;
        for (int i = 0; i < list.CountEvents(); i++)
        {
            const PhraseNoteEvent& e = list.EventAt(i);
            out.push_back({e.start, e.length, e.noteValue, e.IsSelected()});
        }
        return out;
    }

    // Only its address is used, as a non-null editor object.
    int editorStandIn = 0;
    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    UIElement* root;
    PhraseEditorElement2* element;
    PhraseInstance phrase{nullptr};
    // Oldest call first: front() is the first callback of a gesture, back() the last.
    std::vector<std::string> log;
};

// The column is 40 pixels wide, so presses at x 10 and x 39 land in it and x 104 does not.
TEST(PhraseEditorClick, KeyboardColumnScrollsZoomsAndResets)
{
    const EditingFlags2 flags = PE_KEYBOARD_CLICKS | PE_SHOW_KEYBOARD;
    ClickRig r({}, flags);
    r.element->keyboard_column_width = 40;
    const int lowest = r.element->zoom_lowest_note;
    // Down by 20 pixels: two rows higher.
    r.Press(PPoint(10, 100), {PPoint(10, 110), PPoint(10, 120)});
    // 20 pixels over rows of 10 make two rows, so the lowest note goes from 50 to 52 while the row
    // height stays 10.
    EXPECT_EQ(r.element->zoom_lowest_note, lowest + 2);
    EXPECT_EQ(r.element->one_note_height, 10);
    const std::vector<int32_t> cursors = r.backend->CursorHistory();
    EXPECT_NE(std::find(cursors.begin(), cursors.end(), 2), cursors.end());
    // With control held: one zoom step per move, up is larger.
    p_set_modifiers(0x602);
    // Press passes no modifiers here, so control comes from the state set above. Each move is
    // compared with the one before it, not with the press: 100 to 90 and 90 to 80 add a step each,
    // 80 to 85 takes one away, and 10 ends at 11. Measured from the press, the last move would
    // count as up too.
    r.Press(PPoint(10, 100), {PPoint(10, 90), PPoint(10, 80), PPoint(10, 85)});
    EXPECT_EQ(r.element->zoom_note_height, 11);
    p_set_modifiers(0);
    EXPECT_EQ(r.window->TrackingDepth(), 0);
    // The right button and a double click reset the zoom to automatic.
    for (int buttons : {2, 1})
    {
        // Both fields get other values before each pass, so the second pass cannot succeed on what
        // the first one left.
        r.element->zoom_lowest_note = 30;
        r.element->zoom_note_height = 7;
        // The passes are the right button with one click, then the left button with two. x 39 is
        // the last whole pixel inside the column.
        r.Press(PPoint(39, 100), {}, buttons, buttons == 1 ? 2 : 1);
        EXPECT_EQ(r.element->zoom_lowest_note, -1);
        EXPECT_EQ(r.element->zoom_note_height, -1.0f);
        EXPECT_TRUE(r.element->recalc_layout);
    }
    // Outside the column the click is an ordinary one: a new note.
    r.element->zoom_lowest_note = 50;
    // The resets above left both zoom fields at -1, so the rig's scale is restored before an
    // ordinary click.
    r.element->zoom_note_height = 10;
    r.element->CalculateHighestLowestNote();
    r.Press(PPoint(40 + 64, ClickRig::Y(60)), {});
    EXPECT_EQ(r.phrase.editingNotes.CountEvents(), 1);
}

// One press on empty space per case. Without a modifier it draws one note, at least 16 ticks long
// even at snap 8; with modifier 4 it stacks six notes of exactly the snap's length.
TEST(PhraseEditorClick, PencilDrawsOneNoteOrAChordStack)
{
    struct Case
    {
        const char* what;
        int snap, modifiers;
        int expectedCount, expectedLength;
    };
    const Case cases[] = {
        {"snap 8 gives 16 ticks", 8, 0, 1, 16},
        {"snap 64 gives 64 ticks", 64, 0, 1, 64},
        {"a chord stack takes the snap", 8, 4, 6, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The old note starts at tick 0, before the new ones, so it stays at index 0 and the new
        // ones follow from index 1.
        ClickRig r({{0, 256, 48, true}});
        r.element->SetSnap(c.snap);
        // x 70 is tick 560: floored to the snap.
        r.Press(PPoint(70, ClickRig::Y(62)), {}, 1, 1, c.modifiers);
        // The old note lost its selection; the new ones have it.
        ASSERT_EQ(r.phrase.editingNotes.CountEvents(), 1 + c.expectedCount);
        EXPECT_FALSE(r.phrase.editingNotes.EventAt(0).IsSelected());
        for (int i = 1; i <= c.expectedCount; i++)
        {
            const PhraseNoteEvent& e = r.phrase.editingNotes.EventAt(i);
            // The integer division floors: at snap 64, 560 / 64 is 8, so the start is 512 and not
            // the nearer 576. At snap 8, 560 is already on the grid.
            EXPECT_EQ(e.start, 560 / c.snap * c.snap);
            EXPECT_EQ(e.length, c.expectedLength);
            EXPECT_TRUE(e.IsSelected());
            if (c.expectedCount == 6)
            {
                // Every note of a stack must carry all three of these bits; further bits are not
                // checked.
                EXPECT_EQ(e.flags & 0x111u, 0x111u);
            }
        }
        // Both position lists hold the new notes' song position, chord
        // stacks included.
        ASSERT_EQ(r.element->positions_before_edit.CountItems(), 1);
        // Six stacked notes share one start, so they add a single position and not six.
        EXPECT_EQ(r.element->positions_before_edit.ItemAt(0), 560 / c.snap * c.snap);
        EXPECT_EQ(r.element->positions_after_edit.ItemAt(0), 560 / c.snap * c.snap);
        EXPECT_EQ(r.log.back(), "changed");
        EXPECT_EQ(r.window->TrackingDepth(), 0);
    }
}

TEST(PhraseEditorClick, PencilOutsideThePitchRangeOrWithoutPhrase)
{
    ClickRig r({});
    r.element->zoom_lowest_note = 0;
    r.element->lowest_note = 0;
    r.element->note_area_offset = 0;
    r.element->one_note_height = 10;
    // Below the lowest row the note is negative.
    r.element->zoom_lowest_note = -1;
    // lowest_note is written directly to put chosen pitches under the pointer. y 190 is one row
    // above the bottom, so the note would be -4.
    r.element->lowest_note = -5;
    r.Press(PPoint(70, 190), {});
    EXPECT_TRUE(r.phrase.editingNotes.IsEmpty());
    EXPECT_EQ(r.backend->CursorHistory().back(), 0);
    // y 100 is ten rows up, so the note would be 135, above MIDI's highest note, 127.
    r.element->lowest_note = 125;
    r.Press(PPoint(70, 100), {});
    EXPECT_TRUE(r.phrase.editingNotes.IsEmpty());
    EXPECT_EQ(r.backend->CursorHistory().back(), 0);
    // No phrase at all.
    r.element->phrase_list.MakeEmpty();
    // The pitch would now be 60, which is valid, so only the missing phrase keeps a note from
    // being drawn. The rig still owns the phrase, so its notes can be read after the list was
    // emptied.
    r.element->lowest_note = 50;
    r.Press(PPoint(70, 100), {});
    EXPECT_EQ(r.window->TrackingDepth(), 0);
    EXPECT_TRUE(r.phrase.editingNotes.IsEmpty());
}

TEST(PhraseEditorClick, EmptySpaceControlClickAndRightClick)
{
    ClickRig r({{0, 256, 60, true}});
    // Control on empty space with the pencil: the rubber box, never a note.
    r.Press(PPoint(200, ClickRig::Y(55)), {}, 1, 1, 2);
    EXPECT_EQ(r.phrase.editingNotes.CountEvents(), 1);
    EXPECT_FALSE(r.phrase.editingNotes.EventAt(0).IsSelected());
    EXPECT_EQ(r.log.back(), "selection -1");
    // The rubber box cleared the selection, so it is set again by hand to show that the right
    // click leaves it.
    r.phrase.editingNotes.EventAt(0).flags |= kNoteSelected;
    r.Press(PPoint(200, ClickRig::Y(55)), {}, 2);
    // The 1 says the menu was opened over empty space; a right click on a note logs 0.
    EXPECT_EQ(r.log.back(), "menu 1 200," + std::to_string(int(ClickRig::Y(55))));
    EXPECT_TRUE(r.phrase.editingNotes.EventAt(0).IsSelected()) << "a right click keeps it";
}

TEST(PhraseEditorClick, GesturesOnNotes)
{
    // Notes at x 0..32 (pitch 60), 64..96 (pitch 62) and 128..160 (pitch 62).
    const std::vector<Note> start = {{0, 256, 60, false}, {512, 256, 62, false},
                                     {1024, 256, 62, false}};
    const float y60 = ClickRig::Y(60), y62 = ClickRig::Y(62);
    {
        SCOPED_TRACE("a click selects only this note");
        ClickRig r({{0, 256, 60, true}, {512, 256, 62, false}});
        // x 70 is tick 560, inside the second note (512 to 768). The first note starts out
        // selected so that losing its selection shows.
        r.Press(PPoint(70, y62), {});
        EXPECT_EQ(r.Notes(), (std::vector<Note>{{0, 256, 60, false}, {512, 256, 62, true}}));
        // The first 1 says the callback got the rig's own phrase, the second is the note's index.
        EXPECT_EQ(r.log.front(), "selected 1 1");
    }
    {
        SCOPED_TRACE("control-click toggles without a drag");
        ClickRig r(start);
        r.Press(PPoint(70, y62), {}, 1, 1, 2);
        r.Press(PPoint(10, y60), {}, 1, 1, 2);
        EXPECT_EQ(r.Notes()[0].selected, true);
        EXPECT_EQ(r.Notes()[1].selected, true);
        r.Press(PPoint(70, y62), {}, 1, 1, 2);
        EXPECT_EQ(r.Notes()[1].selected, false);
        // Control with a drag duplicates notes, so the unchanged count shows that these clicks
        // were not taken for drags.
        EXPECT_EQ(r.phrase.editingNotes.CountEvents(), 3);
    }
    {
        SCOPED_TRACE("a double click deletes");
        ClickRig r(start);
        r.Press(PPoint(70, y62), {}, 1, 1);
        // A double click arrives as two presses, the second with a click count of 2. Only the note
        // under the pointer goes; the other one of the same pitch stays.
        r.Press(PPoint(70, y62), {}, 1, 2);
        EXPECT_EQ(r.Notes(), (std::vector<Note>{{0, 256, 60, false}, {1024, 256, 62, false}}));
        EXPECT_EQ(r.log.back(), "changed");
    }
    {
        SCOPED_TRACE("option-click splits at the snapped position");
        ClickRig r(start);
        r.Press(PPoint(82, y62), {}, 1, 1, 4); // tick 656: 640 at snap 64
        const std::vector<Note> notes = r.Notes();
        ASSERT_EQ(notes.size(), 4u);
        // The parts cover the old note exactly: 512 to 640 and 640 to 768.
        EXPECT_EQ(notes[1].start, 512);
        EXPECT_EQ(notes[1].length, 128);
        EXPECT_EQ(notes[2].start, 640);
        EXPECT_EQ(notes[2].length, 128);
        EXPECT_EQ(r.log.back(), "changed");
    }
    {
        SCOPED_TRACE("option-click in the end zone does not resize; on the start it joins");
        ClickRig r({{0, 256, 60, false}, {256, 256, 60, false}});
        // Tick 256 is also where the first note ends, so the press falls on the border of both.
        // Joined, they run from 0 for 256 + 256 = 512 ticks.
        r.Press(PPoint(32, y60), {}, 1, 1, 4); // tick 256: the second note's start
        const std::vector<Note> notes = r.Notes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].start, 0);
        EXPECT_EQ(notes[0].length, 512);
    }
    {
        SCOPED_TRACE("a right click selects and opens the owner's menu");
        ClickRig r(start);
        r.Press(PPoint(70, y62), {}, 2);
        EXPECT_TRUE(r.Notes()[1].selected);
        EXPECT_EQ(r.log.back(), "menu 0 70," + std::to_string(int(y62)));
        EXPECT_EQ(r.phrase.editingNotes.CountEvents(), 3);
    }
    {
        SCOPED_TRACE("control-drag duplicates the selection and leaves the originals");
        ClickRig r({{0, 256, 60, true}, {512, 256, 62, false}, {1024, 256, 62, false}});
        // The pressed note joins the one already selected, so two notes are copied and 3 + 2 = 5
        // remain. Two selected means one set only; with originals and copies both selected it
        // would be four.
        r.Press(PPoint(70, y62), {PPoint(90, y62), PPoint(110, y62)}, 1, 1, 2);
        int selected = 0;
        for (const Note& n : r.Notes())
            selected += n.selected;
        EXPECT_EQ(r.phrase.editingNotes.CountEvents(), 5);
        EXPECT_EQ(selected, 2);
    }
}

TEST(PhraseEditorClick, GuitarModeAndDisplayOnly)
{
    ClickRig r({{0, 256, 60, false}});
    r.element->SetEditingMode(101);
    const int layers = r.window->Layers().CountItems();
    r.Press(PPoint(10, ClickRig::Y(60)), {});
    // The message appears as a further layer of the window. The click must not select the note as
    // it would in mode 2.
    EXPECT_GT(r.window->Layers().CountItems(), layers);
    EXPECT_FALSE(r.phrase.editingNotes.EventAt(0).IsSelected());

    r.element->SetEditingMode(2);
    r.element->edit_flags |= PE_DISPLAY_ONLY;
    // In mode 2 without the flag, these two presses would select the note and draw a new one.
    r.Press(PPoint(10, ClickRig::Y(60)), {});
    r.Press(PPoint(200, ClickRig::Y(60)), {});
    EXPECT_EQ(r.Notes(), (std::vector<Note>{{0, 256, 60, false}}));
}

TEST(PhraseEditorClick, ClicksNoUserMakes)
{
    ClickRig r({{0, 256, 60, true}, {512, 256, 62, false}});
    // One point on a note and three far outside the element. x 1e9 still fits an int, but at 8
    // ticks per pixel it is 8e9 ticks, more than 32 bits hold.
    const PPoint points[] = {PPoint(10, ClickRig::Y(60)), PPoint(-1e9f, 50), PPoint(1e9f, 1e9f),
                             PPoint(70, -1e9f)};
    for (PPoint p : points)
        for (int clicks : {0, -1, 3, INT_MAX, INT_MIN})
            for (int buttons : {0, 3, 7})
                r.Press(p, {}, buttons, clicks, 0xFF);
    EXPECT_EQ(r.window->TrackingDepth(), 0);
    EXPECT_EQ(r.phrase.editingNotes.CountEvents(), 2);

    // Without an editor object nothing happens.
    r.window->SetEditorObject(nullptr);
    // With an editor object this press on empty space would draw a third note.
    r.Press(PPoint(200, ClickRig::Y(60)), {});
    EXPECT_EQ(r.phrase.editingNotes.CountEvents(), 2);
}

} // namespace

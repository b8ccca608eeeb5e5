// The element's drags on a real editor object's headless window with a
// scripted pointer over a virtual clock: the length drag, the move drag
// (recomputed from the start, so returning restores time and pitch), a song
// reserved to another thread skipping steps, the rubber box and its 8-point
// rule, note creation and the owner's selection callbacks, and the hover's
// cursors and ghost note.
#include "../../Pelvar/Windows/WindowTestSupport.h"

#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "PApplication.h"
#include "PModifiers.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "ThreadSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

namespace
{
constexpr int kDrag = UIWindowBase::kTrackingLeftDrag;
constexpr int kUp = UIWindowBase::kTrackingLeftUp;

struct Modifiers
{
    explicit Modifiers(uint32_t bits) : before(p_set_modifiers(bits)) {}
    ~Modifiers() { p_set_modifiers(before); }
    uint32_t before;
};

// An editor object's window holding an element 1000 x 400 in mode 2, one
// beat 64 points wide, snap 64, rows 10 points high from note 40. The
// element shows one phrase at `phrase_at` (no tracks) unless a test
// attaches the track.
class DragRig
{
public:
    DragRig()
    {
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
        window = editor->Window();
        backend = dynamic_cast<UIHeadlessBackend*>(static_cast<UIWindowVisage*>(window)->Backend());
        backend->UseVirtualClock(1000000);
        if (window->RootElement() == nullptr)
            window->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true,
                                   false);
        element = new PhraseEditorElement2(nullptr, 0, 2);
        window->RootElement()->AddElement(element);
        element->SetFrame(PRect(0, 0, 1000, 400));
        element->SetStartEndTime(0, 8192);
        element->one_beat_width = 64.0f;
        element->one_note_height = 10.0f;
        element->lowest_note = 40;
        element->highest_note = 79;
        element->SetSnap(64);
        element->current_scale.SetToCMajor();
        element->current_chord.SetToCMajor();
        phrase.position = 0;
        phrase.length = 4096;
        phrase.def.length = 4096;
        phrase.editingNotes.MakeEmpty(4096);
        element->phrase_list.AddItem(&phrase);
        // One C major chord over the whole song: phrases need a fragment.
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        auto* part = new SongFragment();
        root->AddChild(part);
        auto* line = new SongFragment();
        part->AddChild(line);
        auto* chord = new SongFragment();
        chord->length = 65536;
        chord->chord.SetTo("Major", 0, 4, 7);
        line->AddChild(chord);
        song.MakeStructureDirty();
        song.Consolidate();
        track = new Track(kTrackInstrument, 1, nullptr, &song, false);
        song.AddTrack(track);
    }
    ~DragRig()
    {
        element->phrase_list.RemoveItem(&phrase);
        if (phrase.GetTrack() != nullptr)
            phrase.GetTrack()->RemovePhrase(&phrase, false, false);
        window->RootElement()->RemoveElement(element); // deletes it
        delete editor;
        unit->Release();
        delete app;
    }

    PhraseNoteEvent& Add(int start, int length, int pitch, bool selected = true)
    {
        PhraseNoteEvent note;
        note.InitAsAbsoluteNote(start, length, short(pitch), -1);
        note.renderedNote = short(pitch);
        if (selected)
            note.flags |= kNoteSelected;
        const int index = phrase.editingNotes.InsertEvent(&note, false);
        return phrase.editingNotes.EventAt(index);
    }
    PhraseNoteEvent& Note(int i) { return phrase.editingNotes.EventAt(i); }

    // The drags refit the shown note range when they end; the rig pins it so
    // that rows keep their y.
    void PinZoom()
    {
        element->lowest_note = lowest;
        element->one_note_height = 10.0f;
    }
    float X(int ticks) { return element->GetXForPosition(ticks); }
    float Y(int row)
    {
        PinZoom();
        return element->GetYForNoteAsFloat(float(row)) - 5.0f;
    }

    // Presses at `at` (button held) and scripts the moves, one every 10 ms,
    // then the release.
    void Script(PPoint at, const std::vector<PPoint>& moves)
    {
        int64_t t = backend->Now() + 5000;
        std::vector<UIPointerEvent> script;
        PPoint last = at;
        for (const PPoint& p : moves)
        {
            script.push_back({t, p, 1u, kDrag});
            last = p;
            t += 10000;
        }
        script.push_back({t, last, 0u, kUp});
        backend->SetMouse(at, at, 1u);
        backend->ScriptPointer(script);
        PinZoom();
    }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    UIWindowBase* window = nullptr;
    UIHeadlessBackend* backend = nullptr;
    PhraseEditorElement2* element = nullptr;
    PhraseInstance phrase{nullptr};
    Song song;
    Track* track = nullptr;
    short lowest = 40;

private:
    cantivo_test::TempHome m_home;
};

std::vector<int> Lengths(DragRig& rig)
{
    std::vector<int> out;
    for (int i = 0; i < rig.phrase.editingNotes.CountEvents(); i++)
        out.push_back(rig.Note(i).length);
    return out;
}
} // namespace

// Lengths follow the pointer from their values at the start, never below 16
// ticks or the snap; Control gives every note the grabbed note's length.
TEST(PhraseEditorDrag, ResizeLengths)
{
    struct Row
    {
        const char* name;
        float dx;
        uint32_t modifiers;
        int snap;
        bool grab;
        std::vector<int> expected;
        int second = 100; // the second note's length
        NoteFlag first = kNoteSelected; // the first (grabbed) note's marks
    };
    const NoteFlag locked = kNoteSelected | kNoteLocked;
    const Row rows[] = {
        {"32 points right", 32, 0, 64, false, {384, 256}},
        {"300 points left", -300, 0, 64, false, {64, 64}},
        {"shift: unsnapped, at least 16", 5, kModifierShift, 64, false, {276, 120}},
        {"shift far left", -300, kModifierShift, 64, false, {16, 16}},
        // 21 points are 84 ticks: 99 - 84 is 15, still too short.
        {"shift to exactly 15 ticks", -21, kModifierShift, 64, false, {172, 16}, 99},
        {"snap 16 far left", -300, 0, 16, false, {16, 16}},
        {"control with a grabbed note", 32, kModifierControl, 64, true, {384, 384}},
        {"control without a grabbed note", 32, kModifierControl, 64, false, {384, 256}},
        // A grabbed note that is not dragged (locked, or not selected) keeps
        // its length and sets no other note's.
        {"control, grabbed note locked", 32, kModifierControl, 64, true, {256, 256}, 100, locked},
        {"control, grabbed note unselected", 32, kModifierControl, 64, true, {256, 256}, 100, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        DragRig rig;
        rig.Add(0, 256, 60, false).flags |= row.first;
        rig.Add(512, row.second, 64);
        rig.element->SetSnap(row.snap);
        Modifiers held(row.modifiers);
        const PPoint at(rig.X(256), rig.Y(60));
        rig.Script(at, {PPoint(at.x + row.dx / 2, at.y), PPoint(at.x + row.dx, at.y)});
        EXPECT_EQ(rig.element->NoteResizeLoop(at, false, 0, row.grab ? &rig.phrase : nullptr,
                                              row.grab ? 0 : -1, false, true),
                  row.dx != 0);
        EXPECT_EQ(Lengths(rig), row.expected);
        EXPECT_EQ(rig.Note(0).start, 0);
        EXPECT_EQ(rig.Note(1).start, 512);
    }
}

// Returning to the start restores the lengths; a purely vertical move
// re-snaps from the start lengths and re-pitches only the first note, and an
// absolute pitch dragged past the top stays at 127.
TEST(PhraseEditorDrag, ResizeReturnsAndRepitchesTheFirstNoteOnly)
{
    DragRig rig;
    rig.Add(0, 256, 60);
    rig.Add(512, 100, 64);
    const PPoint at(rig.X(256), rig.Y(60));
    rig.Script(at, {PPoint(at.x + 64, at.y), at});
    rig.element->NoteResizeLoop(at, false, 0, nullptr, -1, false, true);
    EXPECT_EQ(Lengths(rig), (std::vector<int>{256, 128})); // 100 re-snapped to 128

    rig.Script(at, {PPoint(at.x, rig.Y(62))});
    EXPECT_TRUE(rig.element->NoteResizeLoop(at, false, 0, nullptr, -1, true, true));
    EXPECT_EQ(rig.Note(0).noteValue, 62);
    EXPECT_EQ(rig.Note(1).noteValue, 64);

    // Rows far above 127: the pitch byte saturates instead of wrapping.
    rig.lowest = 100;
    rig.Note(0).renderedNote = 120;
    rig.Note(0).noteValue = 120;
    const PPoint top(at.x, rig.Y(100));
    rig.Script(top, {PPoint(at.x, rig.Y(139))});
    rig.element->NoteResizeLoop(top, false, 0, nullptr, -1, true, true);
    EXPECT_EQ(rig.Note(0).noteValue, 127);
}

// Editing mode 4 converts a relative note by the song's chord and scale at
// its place; a phrase on no track has no song, so the note is converted on
// the editor's chord and scale with the phrase's own mode, not the
// application's.
TEST(PhraseEditorDrag, ModeFourRepitchOfAPhraseWithoutTrackUsesItsOwnMode)
{
    auto convert = [](DragRig& rig, int mode, short pitch)
    {
        PhraseNoteEvent n;
        PhraseInstance::ConvertToRelativeNoteV2(RelativeMode(mode), pitch, &rig.element->current_scale,
                                                &rig.element->current_chord, &n.flags, &n.noteValue,
                                                &n.scaleSteps, &n.semitoneOffset, &n.octave);
        return std::vector<int>{n.noteValue, n.scaleSteps, n.semitoneOffset, n.octave};
    };
    DragRig rig;
    rig.element->edit_mode = 4;
    rig.phrase.relativeMode = kRelativeBassSemitones;
    PhraseNoteEvent& note = rig.Add(0, 256, 60);
    note.flags &= ~kNoteAbsolute;
    const std::vector<int> own = convert(rig, kRelativeBassSemitones, 63);
    ASSERT_NE(own, convert(rig, PhraseEditorElement2::app_pe_conversion_to_relative_algo, 63));
    const PPoint at(rig.X(256), rig.Y(60));
    rig.Script(at, {PPoint(at.x, rig.Y(63))});
    EXPECT_TRUE(rig.element->NoteResizeLoop(at, false, 0, nullptr, -1, true, true));
    const PhraseNoteEvent& moved = rig.Note(0);
    EXPECT_EQ((std::vector<int>{moved.noteValue, moved.scaleSteps, moved.semitoneOffset, moved.octave}), own);
    EXPECT_EQ(moved.flags & kNoteAbsolute, 0u);
}

// Each start snaps on its own within the phrase; returning to the start after
// a vertical excursion restores time and pitch; Shift turns snapping off.
TEST(PhraseEditorDrag, MoveRecomputesFromTheStart)
{
    DragRig rig;
    rig.phrase.position = 1000; // off the snap grid
    rig.Add(100, 64, 60);
    rig.Add(300, 64, 62);
    const PPoint at(rig.X(1100), rig.Y(60));
    const float sixteenTicks = 4.0f; // pointer positions are whole points
    rig.Script(at, {PPoint(at.x + sixteenTicks, at.y)});
    EXPECT_TRUE(rig.element->NoteMoveLoop(at, true));
    EXPECT_EQ(rig.Note(0).start, 128); // the start inside the phrase snaps
    EXPECT_EQ(rig.Note(1).start, 320);
    EXPECT_EQ(rig.Note(0).noteValue, 60);
    ASSERT_EQ(rig.element->positions_after_edit.CountItems(), 2);
    EXPECT_EQ(rig.element->positions_before_edit.ItemAt(0), 1100);
    EXPECT_EQ(rig.element->positions_after_edit.ItemAt(0), 1128);

    rig.Note(0).start = 100;
    rig.Note(1).start = 300;
    rig.Script(at, {PPoint(at.x + 200, rig.Y(65)), PPoint(at.x - 90, rig.Y(55)), at});
    rig.element->NoteMoveLoop(at, true);
    EXPECT_EQ(rig.Note(0).start, 128); // 100 and 300 snapped at delta 0
    EXPECT_EQ(rig.Note(1).start, 320);
    EXPECT_EQ(rig.Note(0).noteValue, 60);
    EXPECT_EQ(rig.Note(1).noteValue, 62);

    Modifiers shift(kModifierShift);
    rig.Note(0).start = 100;
    rig.Note(1).start = 300;
    rig.Script(at, {PPoint(at.x + sixteenTicks, rig.Y(67))});
    rig.element->NoteMoveLoop(at, true);
    EXPECT_EQ(rig.Note(0).start, 116);
    EXPECT_EQ(rig.Note(1).start, 316);
    EXPECT_EQ(rig.Note(0).noteValue, 67);
    EXPECT_EQ(rig.Note(1).noteValue, 69);
}

// Pitches saturate at 0..127; locked and unselected notes stay; nothing
// selected means no drag.
TEST(PhraseEditorDrag, MoveLimitsAndRefusals)
{
    DragRig rig;
    rig.lowest = 100;
    rig.Add(0, 64, 125);
    rig.Add(256, 64, 110).flags |= kNoteLocked;
    rig.Add(512, 64, 111, false);
    const PPoint at(rig.X(0), rig.Y(110));
    rig.Script(at, {PPoint(at.x, rig.Y(130))});
    EXPECT_TRUE(rig.element->NoteMoveLoop(at, true));
    EXPECT_EQ(rig.Note(0).noteValue, 127);
    EXPECT_EQ(rig.Note(1).noteValue, 110);
    EXPECT_EQ(rig.Note(2).noteValue, 111);

    for (int i = 0; i < 3; i++)
        rig.Note(i).flags &= ~kNoteSelected;
    rig.Script(at, {PPoint(at.x + 64, at.y)});
    EXPECT_FALSE(rig.element->NoteMoveLoop(at, true));

    // Without an editor object on the window nothing is dragged.
    PhraseEditorElement2 loose(nullptr, 0, 2);
    EXPECT_FALSE(loose.NoteMoveLoop(at, true));
    EXPECT_FALSE(loose.NoteResizeLoop(at, false, 0, nullptr, -1, true, true));
}

// A song reserved to another thread refuses its lock: the steps are skipped
// and nothing is lost; once free, the next drag applies in full.
TEST(PhraseEditorDrag, ReservedSongSkipsSteps)
{
    DragRig rig;
    rig.element->phrase_list.RemoveItem(&rig.phrase);
    rig.track->AddPhrase(&rig.phrase, 0);
    rig.element->AddTrack(rig.track);
    rig.Add(256, 64, 60);
    const PPoint at(rig.X(256), rig.Y(60));

    cantivo_test::OtherThread other;
    rig.song.Locker()->AllowLockingForOneThread(other.Id());
    rig.Script(at, {PPoint(at.x + 64, rig.Y(63)), PPoint(at.x + 128, rig.Y(64))});
    rig.element->NoteMoveLoop(at, true);
    EXPECT_EQ(rig.Note(0).start, 256);
    EXPECT_EQ(rig.Note(0).noteValue, 60);
    EXPECT_EQ(rig.phrase.editingNotes.CountEvents(), 1);

    rig.song.Locker()->AllowLockingForOneThread(0);
    rig.Script(at, {PPoint(at.x + 128, rig.Y(64))});
    rig.element->NoteMoveLoop(at, true);
    EXPECT_EQ(rig.Note(0).start + rig.phrase.Position(), 768);
    EXPECT_EQ(rig.Note(0).noteValue, 64);
}

namespace
{
struct BoxCall
{
    int state;
    float x0, y0, x1, y1;
};
std::vector<BoxCall> g_calls;
void Record(PhraseEditorElement2* element, int state, float x0, float y0, float x1, float y1)
{
    g_calls.push_back({state, x0, y0, x1, y1});
    PhraseEditorElement2::rubberbox_callback_phrase_editor(element, state, x0, y0, x1, y1);
}
} // namespace

// No box without horizontal movement; a vertical move first still anchors the
// box at the press; a tiny drag gives 8 x 8; a box dragged up-left selects
// what the same box dragged down-right does; a note leaving the box is
// deselected again.
TEST(PhraseEditorDrag, RubberBox)
{
    DragRig rig;
    rig.Add(0, 64, 60, false);
    rig.Add(512, 64, 62, false);
    rig.Add(1024, 64, 70, false);
    const PPoint at(rig.X(0) + 2, rig.Y(58));

    g_calls.clear();
    rig.Script(at, {});
    EXPECT_FALSE(rig.element->HandleRubberSelection(at, Record));
    EXPECT_TRUE(g_calls.empty());

    rig.Script(at, {PPoint(at.x, at.y - 30), PPoint(at.x + 2, at.y - 31),
                    PPoint(at.x + 3, at.y - 31)});
    EXPECT_TRUE(rig.element->HandleRubberSelection(at, Record));
    ASSERT_GE(g_calls.size(), 2u);
    EXPECT_EQ(g_calls.front().state, 0);
    EXPECT_EQ(g_calls.back().state, 2);
    EXPECT_FLOAT_EQ(g_calls.front().x0, at.x);
    EXPECT_FLOAT_EQ(g_calls.front().y0, at.y);
    const BoxCall& last = g_calls.back();
    EXPECT_FLOAT_EQ(last.x1, at.x + 8); // 3 points: kept 8 points away
    EXPECT_FLOAT_EQ(last.y1, at.y - 31);
    EXPECT_FALSE(rig.element->IsRubberBoxActive());

    auto selected = [&rig]
    {
        std::vector<bool> out;
        for (int i = 0; i < 3; i++)
            out.push_back(rig.Note(i).IsSelected());
        return out;
    };
    const PPoint a(rig.X(0) - 3, rig.Y(63)), b(rig.X(600), rig.Y(59));
    for (auto [from, to] : {std::pair{a, b}, std::pair{b, a}})
    {
        for (int i = 0; i < 3; i++)
            rig.Note(i).flags &= ~kNoteSelected;
        // The first move starts the box (8 x 8), the next ones size it.
        rig.Script(from, {PPoint(from.x + 1, from.y), to});
        EXPECT_TRUE(rig.element->HandleRubberSelection(from, Record));
        EXPECT_EQ(selected(), (std::vector<bool>{true, true, false}));
    }
    // Growing past the third note, then shrinking back, leaves it unselected.
    rig.Script(a, {PPoint(a.x + 1, a.y), PPoint(rig.X(1100), rig.Y(72)), b});
    rig.element->HandleRubberSelection(a, Record);
    EXPECT_EQ(selected(), (std::vector<bool>{true, true, false}));
}

TEST(PhraseEditorDrag, RubberBoxCornersAndSelectPhrases)
{
    DragRig rig;
    rig.element->StartRubberbox(100, 50);
    EXPECT_TRUE(rig.element->IsRubberBoxActive());
    for (auto [x, y, ex, ey] : {std::tuple{101.f, 49.f, 108.f, 42.f}, {93.f, 58.f, 92.f, 58.f}, {91.f, 58.f, 91.f, 58.f},
                                {95.f, 50.f, 92.f, 58.f}})
    {
        rig.element->SetRubberBoxAndRedraw(x, y);
        EXPECT_EQ(rig.element->rubber_box_current_x, ex);
        EXPECT_EQ(rig.element->rubber_box_current_y, ey);
    }
    rig.element->StopRubberbox();
    EXPECT_FALSE(rig.element->IsRubberBoxActive());

    // Phrases [0, 512), [512, 1024), [2048, 2048) on the track.
    rig.element->phrase_list.RemoveItem(&rig.phrase);
    rig.element->AddTrack(rig.track);
    PhraseInstance* p[3];
    for (int i = 0; i < 3; i++)
    {
        p[i] = new PhraseInstance(nullptr);
        p[i]->length = i == 2 ? 0 : 512;
        p[i]->def.length = p[i]->length;
        rig.track->AddPhrase(p[i], i == 2 ? 2048 : 512 * i);
        p[i]->length = i == 2 ? 0 : 512;
    }
    struct Row
    {
        int from, to;
        std::vector<bool> expected;
    } rows[] = {{600, 600, {false, true, false}},
                {100, 600, {true, true, false}},
                {512, 512, {false, true, false}},
                {1100, 1500, {false, false, false}}};
    for (const Row& row : rows)
    {
        rig.element->SelectPhrases(PRect(rig.X(row.from), 0, rig.X(row.to), 10));
        std::vector<bool> got;
        for (PhraseInstance* phrase : p)
            got.push_back(phrase->selected);
        EXPECT_EQ(got, row.expected) << row.from << ".." << row.to;
    }
}

// A "New" phrase at the snapped beat on the track when nothing is in focus;
// without tracks a pasted note goes into the first shown phrase; an element
// with no phrase at all keeps the "New" phrase in its list (and frees it).
TEST(PhraseEditorDrag, CreationAndNewPhrase)
{
    DragRig rig;
    rig.element->phrase_list.RemoveItem(&rig.phrase);
    rig.element->AddTrack(rig.track);
    std::vector<std::pair<PhraseInstance*, int>> told;
    rig.element->note_selected_callback = [&told](PhraseInstance* p, int i) { told.push_back({p, i}); };
    for (auto [position, phraseAt, start] : {std::tuple{700, 512, 188}, {900, 768, 132}})
    {
        rig.element->phrase_in_focus = nullptr;
        rig.element->NoteEditing_CreateNewNote(position, 60, true, true, false, false, PPoint(),
                                               0);
        ASSERT_NE(rig.element->phrase_in_focus, nullptr);
        PhraseInstance* made = rig.element->phrase_in_focus;
        EXPECT_EQ(made->GetTrack(), rig.track);
        EXPECT_EQ(made->Position(), phraseAt);
        EXPECT_STREQ(made->def.name.String(), "New");
        ASSERT_EQ(made->editingNotes.CountEvents(), 1);
        EXPECT_EQ(made->editingNotes.EventAt(0).start, start);
        EXPECT_EQ(made->editingNotes.EventAt(0).length, 64);
        EXPECT_EQ(made->editingNotes.EventAt(0).flags & 0x4410u, 0x4410u);
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back(), std::make_pair(made, 0));
    }

    // A chord stack: six selected notes with indices 0..5 at one start; with
    // notes selected in two phrases no phrase is in focus.
    PhraseInstance* first = rig.element->phrase_in_focus;
    rig.element->NoteEditing_CreateNewNote(800, 60, false, true, true, false, PPoint(), 0);
    EXPECT_EQ(first->editingNotes.CountSelectedNotes(), 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(first->editingNotes.EventAt(i).noteValue, i); // before the note at 132
    EXPECT_EQ(told.back(), std::make_pair(first, 0));
    rig.track->PhraseAt(0)->editingNotes.EventAt(0).flags |= kNoteSelected;
    rig.element->NoteEditing_FindPhraseInFocus();
    EXPECT_EQ(rig.element->phrase_in_focus, nullptr);

    // Without tracks: into the first shown phrase, keeping the selection
    // unless told otherwise.
    DragRig shown;
    shown.Add(0, 64, 50);
    PhraseNoteEvent paste;
    paste.InitAsAbsoluteNote(10, 32, 52, -1);
    shown.element->CreateNewNote2(500, &paste, false, false);
    ASSERT_EQ(shown.phrase.editingNotes.CountEvents(), 2);
    EXPECT_EQ(shown.Note(1).start, 510);
    EXPECT_EQ(shown.phrase.editingNotes.CountSelectedNotes(), 2);
    shown.element->CreateNewNote2(600, &paste, true, false);
    EXPECT_EQ(shown.phrase.editingNotes.CountSelectedNotes(), 1);

    shown.element->phrase_list.RemoveItem(&shown.phrase);
    shown.element->phrase_in_focus = nullptr;
    shown.element->CreateNewNote2(700, &paste, true, false);
    ASSERT_EQ(shown.element->phrase_list.CountItems(), 1);
    PhraseInstance* own = shown.element->phrase_list.ItemAt(0);
    EXPECT_EQ(own, shown.element->own_new_phrase);
    EXPECT_EQ(own->Position(), 512);
    EXPECT_EQ(own->editingNotes.EventAt(0).start, 198);
    shown.element->phrase_list.AddItem(&shown.phrase); // the rig removes its own
}

// The pencil and a ghost note one row high and one snap long under the
// mouse; Control swaps pencil and arrow; leaving restores the arrow; the
// hover does nothing while a box is drawn.
TEST(PhraseEditorDrag, HoverCursorAndGhostNote)
{
    DragRig rig;
    const PPoint at(rig.X(300), rig.Y(60));
    rig.element->MouseMoved(at, UI_TRANSIT_ENTERED, nullptr);
    EXPECT_TRUE(rig.element->pencil_hover);
    rig.element->MouseMoved(at, UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(rig.element->second_cursor_position, 256);
    EXPECT_EQ(rig.element->second_cursor_note, 60);
    EXPECT_FLOAT_EQ(rig.element->second_cursor_right - rig.element->second_cursor_left, 16.0f);
    EXPECT_FLOAT_EQ(rig.element->second_cursor_bottom - rig.element->second_cursor_top, 10.0f);
    EXPECT_EQ(rig.backend->CursorHistory().back(), 4);

    rig.backend->ClearRedrawRequests();
    rig.element->MouseMoved(PPoint(at.x + 1, at.y), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(rig.backend->CountRedrawRequests(), 0); // same cell and row

    {
        Modifiers control(kModifierControl);
        rig.element->MouseMoved(at, UI_TRANSIT_INSIDE, nullptr);
        EXPECT_EQ(rig.backend->CursorHistory().back(), 0);
        EXPECT_EQ(rig.element->second_cursor_top, 0.0f);
    }
    rig.element->StartRubberbox(10, 10);
    rig.element->MouseMoved(at, UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(rig.element->second_cursor_top, 0.0f);
    rig.element->StopRubberbox();

    rig.element->MouseMoved(at, UI_TRANSIT_INSIDE, nullptr);
    rig.element->MouseMoved(at, UI_TRANSIT_EXITED, nullptr);
    EXPECT_FALSE(rig.element->pencil_hover);
    EXPECT_EQ(rig.backend->CursorHistory().back(), 0);
    EXPECT_EQ(rig.element->second_cursor_top, 0.0f);
}

// A move drag over a track phrase while a painter thread draws the element
// under the view-hierarchy lock, a control thread renders the song under its
// lock, and wheel events keep the smooth scroll running on the window's
// animation thread: no deadlock, and every note moves by the same time and
// pitch (the scroll changes which row is under the pointer, never a part of
// the move). Run under ThreadSanitizer in a build-tsan tree.
TEST(PhraseEditorDragThreads, MoveWhilePaintingRenderingAndScrolling)
{
    DragRig rig;
    rig.element->phrase_list.RemoveItem(&rig.phrase);
    rig.track->AddPhrase(&rig.phrase, 0);
    rig.element->AddTrack(rig.track);
    for (int i = 0; i < 64; i++)
        rig.Add(64 * i, 64, 48 + i % 24);
    rig.phrase.ApplyEditing(true);
    const PPoint at(rig.X(0), rig.Y(48));
    std::vector<PPoint> moves;
    for (int i = 1; i <= 200; i++)
        moves.push_back(PPoint(at.x + float(i % 50), at.y - float(i % 7) * 10.0f));
    moves.push_back(PPoint(at.x + 16, rig.Y(50)));
    rig.Script(at, moves);

    std::atomic<bool> stop{false};
    std::atomic<int> painted{0}, rendered{0};
    std::thread painter(
        [&]
        {
            PBufferWindow bitmap(PRect(0, 0, 1000, 400), 4);
            while (!stop.load())
            {
                if (rig.window->LockViewHierarchy())
                {
                    rig.element->Render(&bitmap);
                    rig.window->UnlockViewHierarchy();
                    painted++;
                }
                std::this_thread::yield();
            }
        });
    std::thread control(
        [&]
        {
            while (!stop.load())
            {
                if (rig.song.Lock())
                {
                    rig.song.RenderMIDI(0, 4096, 0, false);
                    rig.song.Unlock();
                    rendered++;
                }
                std::this_thread::yield();
            }
        });
    // Wheel kicks from the event side, a few frames apart and alternating in
    // direction so that the view stays near the notes; the window's
    // animation thread steps each scroll through DoAnimation.
    std::atomic<int> wheels{0};
    const int ticksBefore = rig.window->CountAnimationTicks();
    std::thread wheel(
        [&]
        {
            while (!stop.load())
            {
                const int n = wheels.fetch_add(1);
                rig.element->MouseWheel(at, (n / 3) % 2 == 0 ? 1.0f : -1.0f, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
            }
        });
    std::atomic<bool> moved{false};
    const bool finished = cantivo_test::FinishesWithin(
        [&]
        {
            rig.element->NoteMoveLoop(at, true);
            moved.store(true);
        },
        std::chrono::seconds(120));
    EXPECT_TRUE(cantivo_test::WaitUntil(
        [&]
        {
            return painted.load() > 0 && rendered.load() > 0 &&
                   rig.window->CountAnimationTicks() > ticksBefore;
        }));
    stop.store(true);
    painter.join();
    control.join();
    wheel.join();
    ASSERT_TRUE(finished && moved.load());
    EXPECT_GT(wheels.load(), 0);
    // Once the wheel is still the scroll coasts to a stop (the rig then
    // takes the phrase off its track without the song's lock).
    EXPECT_TRUE(cantivo_test::WaitUntil([&] { return rig.window->CountAnimations() == 0; }));
    ASSERT_EQ(rig.phrase.editingNotes.CountEvents(), 64);
    // The last position is 16 points (64 ticks) right; the rows moved depend
    // on the scroll at that step, but are the same for every note.
    const int rows = rig.Note(0).noteValue - 48;
    for (int i = 0; i < 64; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(rig.Note(i).start, 64 * i + 64);
        EXPECT_EQ(rig.Note(i).noteValue, std::clamp(48 + i % 24 + rows, 0, 127));
    }
}

// Option over a note: the scissors inside it with a marker at the snapped
// position; over its start the glue only when a note of the same pitch ends
// within 256 ticks before it, else the arrow and no second cursor.
TEST(PhraseEditorDrag, HoverCutAndGlue)
{
    DragRig rig;
    rig.Add(0, 256, 60, false);
    rig.Add(384, 256, 60, false);
    rig.Add(1024, 256, 64, false);
    Modifiers option(kModifierOption);
    rig.element->MouseMoved(PPoint(rig.X(512), rig.Y(60)), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(rig.backend->CursorHistory().back(), 9);
    EXPECT_TRUE(rig.element->second_cursor_is_marker);
    EXPECT_EQ(rig.element->second_cursor_position, 512);

    rig.element->MouseMoved(PPoint(rig.X(384) + 1, rig.Y(60)), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(rig.backend->CursorHistory().back(), 10);

    rig.element->MouseMoved(PPoint(rig.X(1024) + 1, rig.Y(64)), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(rig.backend->CursorHistory().back(), 0);
    EXPECT_EQ(rig.element->second_cursor_top, 0.0f);
}

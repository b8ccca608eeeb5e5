// The vertical keyboard beside a real phrase editor element with a track of
// a real song, in a headless window with a scripted pointer on a virtual
// clock. Each gesture is checked against a twin editor that receives the
// calls the gesture should make, so the test states the arithmetic of the
// gesture (truncated movement per poll, a zoom step per moved poll, the
// wheel's rounding) and leaves the editor's own arithmetic to the editor.
#include "UIVerticalKeyboard.h"
#include "../../BaseClasses/Phrases/TrackRecordFixtures.h"
#include "Instrument.h"
#include "PModifiers.h"
#include "PhraseEditorElement2.h"
#include "PhraseEditorSongs.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "Track.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace
{

struct Zoom
{
    int lowest;
    int offset;
    float height;
    float zoomHeight;
    bool operator==(const Zoom& o) const
    {
        return lowest == o.lowest && offset == o.offset && height == o.height &&
               zoomHeight == o.zoomHeight;
    }
};

std::ostream& operator<<(std::ostream& os, const Zoom& z)
{
    return os << "{lowest " << z.lowest << ", offset " << z.offset << ", height " << z.height
              << ", zoom " << z.zoomHeight << "}";
}

Zoom ZoomOf(const PhraseEditorElement2* e)
{
    return {e->zoom_lowest_note, e->note_area_offset, e->one_note_height, e->zoom_note_height};
}

// An editor of 400 x 200 with rows of 10 pixels from note 50, as the
// keyboard's editor and its twin start.
void SetUpEditor(PhraseEditorElement2* e, PRect frame)
{
    e->SetFrame(frame);
    e->SetStartEndTime(0, 2048);
    e->one_beat_width = 32;
    e->zoom_note_height = 10;
    e->zoom_lowest_note = 50;
    e->CalculateHighestLowestNote();
}

// Window 480 x 240: the keyboard at (0, 20, 40, 220), the editor beside it
// at (40, 20, 440, 220), both in one group; the song's first track is the
// editor's, with one phrase of four notes.
struct KeyboardRig
{
    explicit KeyboardRig(int mode = 1)
    {
        cantivo_test::BuildChordStructure(song, 4);
        Instrument instrument;
        instrument.kind = kInstrumentMIDI;
        track = new Track(kTrackInstrument, 0, &instrument, &song, false);
        song.AddTrack(track);
        auto* phrase = new PhraseInstance(nullptr);
        phrase->length = 2048;
        phrase->def.length = 2048;
        for (int i = 0; i < 4; i++)
        {
            PhraseNoteEvent note(i * 256, 256, short(55 + i * 3), 90);
            note.flags |= kNoteAbsolute;
            phrase->def.noteList.AddEvent(note);
        }
        if (!track->AddPhrase(phrase, 0))
            delete phrase;

        backend = new UIHeadlessBackend;
        window =
            new UIWindowVisage(PRect(0, 0, 480, 240), "w", "w", 1, 0, nullptr, nullptr, backend);
        root =
            new UIElement(PRect(0, 0, 480, 240), "root", UI_FLAGS_NONE, 480, 480, 240, 240, 1, 0);
        group =
            new UIElement(PRect(0, 20, 440, 220), "group", UI_FLAGS_NONE, 0, 64000, 0, 64000, 1, 0);
        keyboard = new UIVerticalKeyboard(mode);
        editor = new PhraseEditorElement2(nullptr, 0, 2);
        group->AddElement(keyboard);
        group->AddElement(editor);
        root->AddElement(group);
        window->SetRootElement(root, false, true, false);
        keyboard->SetFrame(PRect(0, 20, 40, 220));
        editor->AddTrack(track);
        SetUpEditor(editor, PRect(40, 20, 440, 220));
        twin.AddTrack(track);
        SetUpEditor(&twin, PRect(40, 20, 440, 220));
        keyboard->editor = editor;
        backend->UseVirtualClock(1000000);
    }
    ~KeyboardRig()
    {
        p_set_modifiers(0);
        delete window;
        twin.track_list.MakeEmpty();
    }

    // A press at y, the pointer at each y at the following polls (one
    // every 40 ms), released after the last.
    void Drag(float y, std::vector<float> polls, int clicks = 1)
    {
        std::vector<UIPointerEvent> script;
        int64_t t = window->PlatformTime();
        for (float p : polls)
        {
            // A move half-way between two polls is never seen by itself.
            script.push_back({t + 20000, PPoint(20, p + 100), 1, UIPointerEvent::kStateOnly});
            t += UIVerticalKeyboard::kPollInterval;
            script.push_back({t, PPoint(20, p), 1, UIPointerEvent::kStateOnly});
        }
        const float end = polls.empty() ? y : polls.back();
        script.push_back({t + 1000, PPoint(20, end), 0, UIWindowBase::kTrackingLeftUp});
        backend->SetMouse(PPoint(20, y), PPoint(20, y), 1);
        backend->ScriptPointer(script);
        keyboard->MouseDown(PPoint(20, y), 1, clicks, 0);
        backend->SetMouse(PPoint(20, end), PPoint(20, end), 0);
    }

    Song song;
    Track* track;
    UIHeadlessBackend* backend;
    UIWindowVisage* window;
    UIElement* root;
    UIElement* group;
    UIVerticalKeyboard* keyboard;
    PhraseEditorElement2* editor;
    PhraseEditorElement2 twin{nullptr, 0, 2};
};

TEST(VerticalKeyboard, DragScrollsByTheTruncatedMovementOfEachPoll)
{
    KeyboardRig r;
    // Up 12 points, no move, down 7, down 1, up 30 (the headless pointer
    // moves by whole pixels).
    r.Drag(100, {88, 88, 95, 96, 66});
    for (int pixels : {-12, 7, 1, -30})
    {
        r.twin.IncrementPianoRollY(pixels);
        r.twin.CalculateHighestLowestNote();
    }
    EXPECT_EQ(ZoomOf(r.editor), ZoomOf(&r.twin));
    EXPECT_NE(r.editor->zoom_lowest_note, 50);
    // The loop showed the up-down cursor, put the old one back and lowered
    // the tracking depth it raised.
    const std::vector<int32_t> cursors = r.backend->CursorHistory();
    ASSERT_GE(cursors.size(), 2u);
    EXPECT_EQ(cursors[cursors.size() - 2], 2);
    EXPECT_EQ(r.window->TrackingDepth(), 0);
    // Five polls of 40 ms and the release.
    EXPECT_GE(r.window->PlatformTime(), 1000000 + 5 * 40000);
}

TEST(VerticalKeyboard, ModifierDragsZoomOneStepPerMovedPoll)
{
    for (uint32_t modifier : {kModifierControl, kModifierOption})
    {
        SCOPED_TRACE(modifier);
        KeyboardRig r;
        p_set_modifiers(modifier);
        // Up, up, still, down by one, up.
        r.Drag(100, {90, 60, 60, 61, 59});
        for (int step : {1, 1, -1, 1})
            r.twin.IncrementPianoRollNoteHeight(step);
        r.twin.CalculateHighestLowestNote();
        EXPECT_EQ(ZoomOf(r.editor), ZoomOf(&r.twin));
        EXPECT_EQ(r.editor->zoom_note_height, 12.0f);
    }
    // Shift and Command scroll.
    KeyboardRig r;
    p_set_modifiers(kModifierShift | kModifierCommand);
    r.Drag(100, {90});
    r.twin.IncrementPianoRollY(-10);
    EXPECT_EQ(ZoomOf(r.editor), ZoomOf(&r.twin));
}

TEST(VerticalKeyboard, ReleaseStoresTheZoomInTheFirstTrackAndTheSongKeepsIt)
{
    KeyboardRig r;
    p_set_modifiers(kModifierOption);
    r.Drag(100, {90, 80});
    p_set_modifiers(0);
    r.Drag(100, {75});
    ASSERT_EQ(r.editor->zoom_note_height, 12.0f);
    EXPECT_EQ(r.track->editorNoteHeight, 12.0f);
    EXPECT_EQ(r.track->editorTopNote, r.editor->zoom_lowest_note);
    EXPECT_EQ(r.track->editorScrollOffset, r.editor->note_area_offset);

    // The wheel leaves the stored state alone.
    const int stored = r.track->editorTopNote;
    r.keyboard->MouseWheel(PPoint(20, 100), 40.0f, 0);
    EXPECT_NE(r.editor->zoom_lowest_note, stored);
    EXPECT_EQ(r.track->editorTopNote, stored);

    // Reading a track needs its instrument in the database.
    trackrecord_test::Catalogues catalogues;
    r.track->SetInstrumentButDontInstantiate(
        catalogues.Instruments().FindInstrumentInGroup("GeneralMIDI", "Acoustic Piano"));
    cantivo_test::TempDir folder;
    const std::string path = folder / "zoom.sng";
    ASSERT_EQ(r.song.Write(path.c_str()), 0);
    Song reloaded;
    ASSERT_EQ(reloaded.SetTo(path.c_str()), 0);
    ASSERT_GE(reloaded.CountTracks(), 1);
    EXPECT_EQ(reloaded.TrackAt(0)->editorNoteHeight, 12.0f);
    EXPECT_EQ(reloaded.TrackAt(0)->editorTopNote, stored);
    // A new editor on the reloaded track starts from the stored zoom.
    PhraseEditorElement2 fresh(nullptr, 0, 2);
    fresh.AddTrack(reloaded.TrackAt(0));
    EXPECT_EQ(fresh.zoom_note_height, 12.0f);
    EXPECT_EQ(fresh.zoom_lowest_note, stored);
}

TEST(VerticalKeyboard, DoubleClickResetsToAutomaticAndRepaintsBoth)
{
    KeyboardRig r(2);
    r.editor->zoom_note_height = 14;
    r.editor->zoom_lowest_note = 30;
    r.backend->ClearRedrawRequests();
    r.keyboard->MouseDown(PPoint(20, 100), 1, 2, 0);
    EXPECT_EQ(r.editor->zoom_lowest_note, -1);
    EXPECT_EQ(r.editor->zoom_note_height, -1.0f);
    EXPECT_TRUE(r.editor->recalc_layout);
    // Mode 2 repaints the editor's parent, which holds the keyboard too.
    r.backend->PumpAndDraw();
    const std::vector<PRect> asked = r.backend->RedrawRequests();
    const PRect g = r.group->Frame();
    bool group = false;
    for (const PRect& rect : asked)
        group = group || (rect.left <= g.left && rect.top <= g.top && rect.right >= g.right &&
                          rect.bottom >= g.bottom);
    EXPECT_TRUE(group) << asked.size() << " requests";
    // The next render fits the notes (55 to 64) into the height again.
    r.editor->CalculateHighestLowestNote();
    EXPECT_LE(r.editor->zoom_lowest_note, 55);
}

TEST(VerticalKeyboard, WheelScrollsByTheRoundedDeltaOrZoomsAStep)
{
    const struct
    {
        float delta;
        int modifiers;
        int pixels; // scroll, when no zoom step
        int step;   // zoom step, 0 for a scroll
    } rows[] = {
        {2.5f, 0, 3, 0},
        {-2.5f, 0, -2, 0},
        {0.49f, 0, 0, 0},
        {-0.51f, 0, -1, 0},
        {17.0f, 0, 17, 0},
        {0.0f, 2, 0, 1},
        {-0.1f, 2, 0, -1},
        {3.0f, 4, 0, 1},
        {-3.0f, 6, 0, -1},
        {5.0f, 1, 5, 0},
        {5.0f, 8, 5, 0},
        // Deltas no wheel gives: infinity scrolls nothing, huge values clamp.
        {std::numeric_limits<float>::infinity(), 0, 0, 0},
        {1e30f, 0, INT_MAX, 0},
        {-1e30f, 0, INT_MIN + 1, 0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.delta) + " / " + std::to_string(row.modifiers));
        KeyboardRig r;
        r.keyboard->MouseWheel(PPoint(20, 100), row.delta, row.modifiers);
        if (row.step != 0)
            r.twin.IncrementPianoRollNoteHeight(row.step);
        else
            r.twin.IncrementPianoRollY(row.pixels);
        r.twin.CalculateHighestLowestNote();
        EXPECT_EQ(ZoomOf(r.editor), ZoomOf(&r.twin));
    }
    // NaN does nothing.
    KeyboardRig r;
    r.keyboard->MouseWheel(PPoint(20, 100), std::nanf(""), 2);
    EXPECT_EQ(ZoomOf(r.editor), ZoomOf(&r.twin));
}

TEST(VerticalKeyboard, InvalidateAllRepaintsByMode)
{
    PRect frameSeen;
    const struct
    {
        const char* what;
        int mode;
        bool detach; // the keyboard without a parent
        bool noEditor;
        bool callback;
        const char* expected; // "group", "editor", "custom", "" (invalid)
    } rows[] = {
        {"0: the keyboard's parent", 0, false, false, false, "group"},
        {"0 without a parent: as 1", 0, true, false, false, "editor"},
        {"1: the editor", 1, false, false, false, "editor"},
        {"1 without an editor", 1, false, true, false, ""},
        {"2: the editor's parent", 2, false, false, false, "group"},
        {"2 without an editor", 2, false, true, false, ""},
        {"3: the callback's", 3, false, false, true, "custom"},
        {"3 without a callback", 3, false, false, false, ""},
        {"unknown mode", 9, false, false, true, ""},
        {"negative mode", -1, false, false, true, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.what);
        KeyboardRig r(row.mode);
        UIVerticalKeyboard* keyboard = r.keyboard;
        if (row.detach)
        {
            ASSERT_EQ(r.group->RemoveElementButDontDelete(keyboard), 0);
        }
        if (row.noEditor)
            keyboard->editor = nullptr;
        int calls = 0;
        if (row.callback)
            keyboard->on_invalidate = [&calls](UIVerticalKeyboard*)
            {
                ++calls;
                return PRect(1, 2, 3, 4);
            };
        const PRect got = keyboard->InvalidateAll();
        const std::string expected = row.expected;
        if (expected == "group")
            EXPECT_EQ(got, r.group->Frame());
        else if (expected == "editor")
            EXPECT_EQ(got, r.editor->Frame());
        else if (expected == "custom")
        {
            EXPECT_EQ(got, PRect(1, 2, 3, 4));
            EXPECT_EQ(calls, 1);
        }
        else
        {
            EXPECT_EQ(got, PRect(0, 0, -1, -1));
            EXPECT_EQ(calls, 0);
        }
        if (row.detach)
            delete keyboard;
    }
}

TEST(VerticalKeyboard, DrawsTheEditorsKeysInItsOwnFrame)
{
    KeyboardRig r;
    PBufferWindow* bitmap = r.window->BufferWindow();
    ASSERT_NE(bitmap, nullptr);
    auto pixel = [bitmap](int x, int y)
    {
        uint32_t value = 0;
        std::memcpy(&value, bitmap->pixels + (size_t(y) * bitmap->width + x) * 4, 4);
        return value;
    };
    std::memset(bitmap->pixels, 0x11, size_t(bitmap->width) * bitmap->height * 4);
    r.keyboard->Render(bitmap);
    // The keys take the keyboard's width (below six rows) and end at its
    // right edge; nothing is drawn past it.
    EXPECT_EQ(r.editor->keyboard_label_width, 40.0f);
    int changed = 0;
    for (int y = 20; y < 220; y++)
    {
        for (int x = 0; x < 40; x++)
            changed += pixel(x, y) != 0x11111111u;
        for (int x = 40; x < 60; x++)
            ASSERT_EQ(pixel(x, y), 0x11111111u) << x << "," << y;
    }
    EXPECT_GT(changed, 40 * 200 / 2);
    // White and black keys: both colours appear in one column.
    std::vector<uint32_t> colours;
    for (int y = 20; y < 220; y++)
        if (std::find(colours.begin(), colours.end(), pixel(5, y)) == colours.end())
            colours.push_back(pixel(5, y));
    EXPECT_GE(colours.size(), 2u);
}

TEST(VerticalKeyboard, WithoutAnEditorNothingHappens)
{
    KeyboardRig r;
    r.keyboard->editor = nullptr;
    r.backend->SetMouse(PPoint(20, 100), PPoint(20, 100), 1);
    r.backend->ScriptPointer(
        {{r.window->PlatformTime() + 40000, PPoint(20, 50), 0, UIWindowBase::kTrackingLeftUp}});
    for (int clicks : {1, 2})
        r.keyboard->MouseDown(PPoint(20, 100), 1, clicks, 0);
    r.keyboard->MouseWheel(PPoint(20, 100), 5.0f, 2);
    r.keyboard->Render(r.window->BufferWindow());
    EXPECT_EQ(ZoomOf(r.editor), ZoomOf(&r.twin));
    EXPECT_TRUE(r.backend->CursorHistory().empty());
    // An editor outside any window is driven only by the keyboard's window.
    UIVerticalKeyboard loose(1);
    PhraseEditorElement2 editor(nullptr, 0, 2);
    SetUpEditor(&editor, PRect(0, 0, 400, 200));
    loose.editor = &editor;
    loose.MouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(editor.zoom_lowest_note, 50);
    loose.MouseWheel(PPoint(1, 1), -10.0f, 0);
    EXPECT_NE(editor.zoom_lowest_note, 50);
}

} // namespace

// Phrase boxes, icons, handles and note rectangles, as tables of rectangles
// worked out by hand. The element: frame (0, 0, 400, 300), beat width 32
// (8 ticks a pixel), lowest row 48, rows 10 pixels high, so row n has its
// bottom edge at y(n) = 300 - (n - 48) x 10.
#include "PhraseEditorElement2.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Song.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace
{

using Box = std::array<float, 4>;

// The array form gives the tests ==, so a rectangle is compared whole and exactly, in the order
// left, top, right, bottom.
Box B(PRect r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// Two different "nothing" results that the tests keep apart: kEmpty comes back for an icon or
// handle that is not shown, kNone for a null phrase, a mode without a note list, or the history
// parts of a phrase with a ghost source. Because the comparison is exact, one cannot stand in for
// the other.
const Box kEmpty{0, 0, -1, -1};
const Box kNone{0, 0, 0, 0};

// Each overlap byte holds the lane count in its high four bits and the lane index in its low four:
// 0x21 is lane 1 of 2, 0x32 lane 2 of 3. A marker of 0 leaves the note its full row.
PhraseNoteEvent Note(int start, int length, int pitch, uint8_t overlap = 0, uint8_t tabOverlap = 0)
{
    PhraseNoteEvent note;
    note.start = start;
    note.length = length;
    note.renderedNote = int16_t(pitch);
    note.overlapMarker = overlap;
    note.tabOverlapMarker = tabOverlap;
    return note;
}

// A phrase at tick 512 (x 64), rendered 1024 ticks long, with notes 60 and
// 64 (and one at -70, which no box counts) in every list.
std::unique_ptr<PhraseInstance> MakePhrase()
{
    auto phrase = std::make_unique<PhraseInstance>(nullptr);
    phrase->position = 512;
    phrase->length = 1024;
    phrase->temporaryLength = 1024;
    phrase->temporaryPositionOffset = 0;
    // The three lists hold equal notes, so only their addresses and lengths can show which one a
    // mode picked.
    for (PhraseNoteList* list : {&phrase->renderedNotes, &phrase->editingNotes, &phrase->def.noteList})
    {
        list->events.AddItem(Note(0, 256, 60));
        list->events.AddItem(Note(256, 512, 64));
        list->events.AddItem(Note(512, 64, -70));
        list->phraseLength = 768;
    }
    // Three lengths that differ on purpose: 1024 for the phrase, 768 for the lists, 640 for the
    // definition. A box width then tells its source: 1024 / 8 = 128 pixels, 768 / 8 = 96.
    phrase->def.length = 640;
    return phrase;
}

// The scale fields are written after SetFrame and SetStartEndTime, so these values are the ones in
// force whatever those calls set. Tests that need another row height or frame change it on the
// returned element.
std::unique_ptr<PhraseEditorElement2> MakeElement(uint64_t flags, int mode)
{
    auto e = std::make_unique<PhraseEditorElement2>(nullptr, flags, mode);
    e->SetFrame(PRect(0, 0, 400, 300));
    e->SetStartEndTime(0, 8192);
    e->one_beat_width = 32;
    e->lowest_note = 48;
    e->highest_note = 72;
    e->one_note_height = 10;
    e->icon_size = 14;
    e->resize_handle_width = 6;
    return e;
}

} // namespace

// Checks which list each mode shows and which length goes with it. Pointers are compared, so a
// copy of the right notes would fail. Mode 3 must report 640, the definition's own length,
// although its list says 768.
TEST(PhraseEditorGeometry, NoteListByMode)
{
    auto phrase = MakePhrase();
    Song song;
    Track track(kTrackInstrument, 1, nullptr, &song, false);
    phrase->track = &track;
    struct Case
    {
        int mode;
        PhraseNoteList* list;
        int length;
    };
    for (Case c : {Case{1, &phrase->renderedNotes, 768}, Case{2, &phrase->editingNotes, 768},
                   Case{3, &phrase->def.noteList, 640}, Case{4, &phrase->editingNotes, 768},
                   Case{5, nullptr, -5}, Case{6, &phrase->renderedNotes, 768},
                   Case{7, nullptr, -5}, Case{9, nullptr, -5}, Case{10, &phrase->renderedNotes, 768},
                   Case{11, &phrase->renderedNotes, 768}, Case{100, &phrase->renderedNotes, 768},
                   Case{101, &phrase->renderedNotes, 768}, Case{0, nullptr, -5}})
    {
        auto e = MakeElement(0, c.mode);
        EXPECT_EQ(e->GetNoteList(phrase.get()), c.list) << c.mode;
        // -5 is a marker no list has as its length: where a mode has no list, GetEvents must leave
        // the caller's variable as it was.
        int length = -5;
        TArray<PhraseNoteEvent>* events = e->GetEvents(phrase.get(), &length);
        EXPECT_EQ(events, c.list != nullptr ? &c.list->events : nullptr) << c.mode;
        EXPECT_EQ(length, c.length) << c.mode;
        EXPECT_EQ(e->GetNoteList(nullptr), nullptr);
    }
    // With guitarNotes set, mode 101 moves from the rendered list to the working one; the table
    // above ran with it off.
    track.guitarNotes = true;
    EXPECT_EQ(MakeElement(0, 101)->GetNoteList(phrase.get()), &phrase->editingNotes);
    // Mode 5 had no list in the table because the phrase had no controller; it shows the
    // controller's rhythm list once there is one.
    phrase->def.controller = new PhraseController;
    phrase->def.controller->rhythm = std::make_unique<PhraseNoteList>();
    EXPECT_EQ(MakeElement(0, 5)->GetNoteList(phrase.get()), phrase->def.controller->rhythm.get());
    // The track and song are destroyed before the phrase, being declared after it, so the phrase
    // must not keep the pointer.
    phrase->track = nullptr;
}

TEST(PhraseEditorGeometry, PhraseBoxes)
{
    // The single-row height follows the font engine's unit, so the expected bottom is computed
    // from it and not written as a number.
    const float unit = std::trunc(PFontEngine::Unit(1.3f));
    enum Kind
    {
        Ordinary,
        Empty,
        Audio,
        Rhythm
    };
    struct Case
    {
        const char* what;
        uint64_t flags;
        int mode;
        Kind kind;
        bool daw;
        float row;
        Box box;
    };
    // Worked from the formula: note 64 has its bottom at 140 and its top at 130, note 60 its
    // bottom at 180, and the box ends one pixel short, at 179. Without notes, rows 60 to 71 give
    // 70 - 10 = 60 for the top. For a rhythm phrase, rows 58 to 62 give 160 - 10 = 150 down to 200
    // - 1 = 199, and its width is the 96 pixels of the list's 768 ticks.
    const Case cases[] = {
        {"piano roll: rows 60 to 64", 0, 1, Ordinary, false, 10, {64, 130, 192, 179}},
        {"border: the margin counts twice", PE_BORDER, 1, Ordinary, false, 10, {66, 129, 194, 178}},
        {"keyboard and inset shift the area", PE_SHOW_KEYBOARD | PE_LEFT_INSET, 1, Ordinary, false,
         10, {64 + 6, 130, 192 + 6, 179}},
        {"working list: its own length", 0, 2, Ordinary, false, 10, {64, 130, 160, 179}},
        {"no notes: rows 60 to 71", 0, 1, Empty, false, 10, {64, 60, 192, 179}},
        {"DAW view: full height", 0, 1, Ordinary, true, 10, {64, 0, 192, 299}},
        {"row height 1: full height", 0, 1, Ordinary, false, 1, {64, 0, 192, 299}},
        {"DAW view outside mode 1 keeps the rows", 0, 6, Ordinary, true, 10, {64, 130, 192, 179}},
        {"single row", PE_SINGLE_ROW, 1, Ordinary, false, 10, {64, 0, 192, unit - 2}},
        {"audio: full height, no extra margin", PE_BORDER, 1, Audio, false, 10, {65, 1, 193, 299}},
        {"rhythm: rows 58 to 62", 0, 1, Rhythm, false, 10, {64, 150, 160, 199}},
        {"rhythm, single row", PE_SINGLE_ROW | PE_BORDER, 1, Rhythm, false, 10,
         {65, 1, 161, 1 + unit - 2}},
        {"mode 8 has no note list", 0, 8, Ordinary, false, 10, kNone},
        // Before the first tab drawing the spacing is 0: every line at the top.
        {"tablature before its layout", 0, 100, Ordinary, false, 10, {64, 0, 192, 0}},
    };
    for (const Case& c : cases)
    {
        auto e = MakeElement(c.flags, c.mode);
        e->keyboard_column_width = 30;
        // Starting the frame 30 pixels further left cancels the 30-pixel keyboard column, so note
        // time starts at x 0 again and the 6 pixels left in the expected box are the inset alone.
        if (c.flags & PE_SHOW_KEYBOARD)
            e->SetFrame(PRect(-30, 0, 370, 300));
        e->daw_view_on = c.daw;
        e->one_note_height = c.row;
        auto phrase = MakePhrase();
        // Emptying the rendered list is enough, since the row that uses this kind is in mode 1,
        // which reads that list.
        if (c.kind == Empty)
            phrase->renderedNotes.events.MakeEmpty();
        if (c.kind == Audio)
            phrase->def.flags |= kPDefAudioClip;
        if (c.kind == Rhythm)
        {
            phrase->def.controller = new PhraseController;
            // The flag makes the difference: a controller without it leaves the ordinary box, as
            // the icon test relies on.
            phrase->def.controller->flags = PCF_REST;
        }
        EXPECT_EQ(B(e->PhrasePosition(phrase.get())), c.box) << c.what;
    }
    EXPECT_EQ(B(MakeElement(0, 1)->PhrasePosition(nullptr)), kNone);
}

TEST(PhraseEditorGeometry, IconsNameAndHandles)
{
    struct Case
    {
        const char* what;
        uint64_t flags;
        int mode;
        bool daw;
        bool generator;
        // Icons are 14 pixels square and sit on the box's top edge, 130 - 14 = 116, in slots at x
        // 64, 78, 92 and 106. The name begins two slots and 2 pixels in, 64 + 28 + 2 = 94, or one
        // slot in with the drum map, at 80, and runs to the box's right edge. It keeps that place
        // when icons are missing.
        Box magnet, lock, mute, generate, name;
    };
    // The box is (64, 130, 192, 179); in the compact form (64, 0, 192, 299).
    const Case cases[] = {
        {"piano roll", 0, 1, false, true, {64, 116, 78, 130}, {78, 116, 92, 130},
         {92, 116, 106, 130}, {106, 116, 120, 130}, {94, 116, 192, 130}},
        {"no generator", 0, 1, false, false, {64, 116, 78, 130}, {78, 116, 92, 130},
         {92, 116, 106, 130}, kEmpty, {94, 116, 192, 130}},
        {"drum map: one slot earlier", PE_DRUM_MAP, 1, false, true, {64, 116, 78, 130},
         {64, 116, 78, 130}, {64, 116, 78, 130}, {78, 116, 92, 130}, {80, 116, 192, 130}},
        {"compact: mute inside the box", 0, 1, true, true, kEmpty, kEmpty, {64, 0, 78, 15}, kEmpty,
         {94, -14, 192, 0}},
        {"compact drum map: no mute", PE_DRUM_MAP, 1, true, true, kEmpty, kEmpty, kEmpty, kEmpty,
         {80, -14, 192, 0}},
        {"tablature: mute above its box", 0, 100, false, true, kEmpty, kEmpty, {64, -14, 78, 0},
         kEmpty, {94, -14, 192, 0}},
    };
    for (const Case& c : cases)
    {
        auto e = MakeElement(c.flags, c.mode);
        e->daw_view_on = c.daw;
        auto phrase = MakePhrase();
        // Having a controller is what brings up the generate square; the other rectangles do not
        // depend on it.
        if (c.generator)
            phrase->def.controller = new PhraseController;
        PhraseInstance* p = phrase.get();
        EXPECT_EQ(B(e->PhraseMagnetPosition(p)), c.magnet) << c.what;
        EXPECT_EQ(B(e->PhraseLockPosition(p)), c.lock) << c.what;
        EXPECT_EQ(B(e->PhraseMutePosition(p)), c.mute) << c.what;
        EXPECT_EQ(B(e->PhraseAutoGeneratePosition(p)), c.generate) << c.what;
        EXPECT_EQ(B(e->PhraseNameRectangle(p)), c.name) << c.what;
    }

    // The compact mute square needs the process-wide switch.
    auto e = MakeElement(0, 1);
    e->daw_view_on = true;
    auto phrase = MakePhrase();
    phrase_editor_daw_display_mute = 0;
    EXPECT_EQ(B(e->PhraseMutePosition(phrase.get())), kEmpty);
    // Back to 1 for later tests in the same process; the compact row of the table above also
    // expects the switch on.
    phrase_editor_daw_display_mute = 1;

    // Move handles step 8 pixels right per stacking index.
    e = MakeElement(0, 1);
    // The handle is 8 by 12 pixels and starts 9 above the box top: 130 - 9 = 121, down to 133.
    // Index 2 gives 64 + 2 x 8 = 80; a negative index counts as 0.
    for (auto [index, left] : {std::pair{0, 64.0f}, {1, 72.0f}, {2, 80.0f}, {-3, 64.0f}})
    {
        phrase->editorStackIndex = index;
        EXPECT_EQ(B(e->PhraseHandlePosition(phrase.get())), (Box{left, 121, left + 8, 133}))
            << index;
    }
    // Both resize handles lie inside the box at its full height, 6 pixels wide: 192 - 6 = 186 at
    // the back, 64 + 6 = 70 at the front.
    EXPECT_EQ(B(e->PhraseResizeHandlePosition(phrase.get())), (Box{186, 130, 192, 179}));
    EXPECT_EQ(B(e->PhraseFrontResizeHandlePosition(phrase.get())), (Box{64, 130, 70, 179}));
    // An audio clip offers neither resize handle.
    phrase->def.flags |= kPDefAudioClip;
    EXPECT_EQ(B(e->PhraseResizeHandlePosition(phrase.get())), kEmpty);
    EXPECT_EQ(B(e->PhraseFrontResizeHandlePosition(phrase.get())), kEmpty);
}

// The history arrows stand on the box's top edge, at its right end. The right arrow ends at 192
// and the left one ends a label width before that, 192 - 30 = 162; the whole rectangle spans from
// the left arrow's start to the right arrow's end.
TEST(PhraseEditorGeometry, HistoryRectangles)
{
    auto e = MakeElement(0, 1);
    auto phrase = MakePhrase();
    phrase->editorHistoryLabelWidth = 30;
    // The image is dereferenced next, so a missing one has to end the test here.
    ASSERT_NE(e->history_arrow_images[0], nullptr);
    const float w = float(e->history_arrow_images[0]->BufferWidth());
    const float h = float(e->history_arrow_images[0]->BufferHeight());
    ASSERT_GT(w, 0);
    EXPECT_EQ(B(e->PhraseHistoryRightArrowPosition(phrase.get())), (Box{192 - w, 130 - h, 192, 130}));
    EXPECT_EQ(B(e->PhraseHistoryLeftArrowPosition(phrase.get())),
              (Box{162 - w, 130 - h, 162, 130}));
    EXPECT_EQ(B(e->PhraseHistoryRectangle(phrase.get())), (Box{162 - w, 130 - h, 192, 130}));

    PhraseInstance source(nullptr);
    phrase->ghostSource = &source;
    EXPECT_EQ(B(e->PhraseHistoryRightArrowPosition(phrase.get())), kNone);
    EXPECT_EQ(B(e->PhraseHistoryLeftArrowPosition(phrase.get())), kNone);
    EXPECT_EQ(B(e->PhraseHistoryRectangle(phrase.get())), kNone);
    // The source is destroyed before the phrase, so the pointer is cleared first.
    phrase->ghostSource = nullptr;
}

// Note rectangles keep the full row, 170 to 180 for note 60, where the phrase box stops at 179.
// With 12-pixel rows the same note fills 300 - 144 = 156 up to 144, the range the lane cases
// divide. A drum mark ignores its length and is half a row wide: 5 pixels at height 10, 6 at
// height 12. A start of 16 ticks moves the left edge to (512 + 16) / 8 = 66.
TEST(PhraseEditorGeometry, NoteRectangles)
{
    const float unit = std::trunc(PFontEngine::Unit(1.3f));
    struct Case
    {
        const char* what;
        uint64_t flags;
        float row;
        int overlapMode;
        PhraseNoteEvent note;
        Box rect;
    };
    const Case cases[] = {
        {"piano roll", 0, 10, 0, Note(0, 256, 60), {64, 170, 96, 180}},
        {"border: one pixel left of the box", PE_BORDER, 10, 0, Note(0, 256, 60), {65, 169, 97, 179}},
        {"zero length: one pixel", 0, 10, 0, Note(16, 0, 60), {66, 170, 67, 180}},
        {"tiny length rounds to nothing: one pixel", 0, 10, 0, Note(0, 3, 60), {64, 170, 65, 180}},
        {"drum mark: half a row wide", PE_DRUM_MAP, 10, 0, Note(0, 5000, 62), {64, 150, 69, 160}},
        {"half-pixel rows: one pixel high", 0, 0.5f, 0, Note(0, 256, 60), {64, 294, 96, 295}},
        {"lanes side by side, lane 0", 0, 12, 1, Note(0, 256, 60, 0x20), {64, 144, 96, 148}},
        {"lanes side by side, lane 1", 0, 12, 1, Note(0, 256, 60, 0x21), {64, 148, 96, 152}},
        {"stacked lanes, lane 1", 0, 12, 0, Note(0, 256, 60, 0x21), {64, 147, 96, 156}},
        {"stacked lanes, lane 2 of 3", 0, 12, 2, Note(0, 256, 60, 0x32), {64, 148, 96, 156}},
        {"arrangement view reads slot 1", PE_ARRANGEMENT_VIEW, 12, 1, Note(0, 256, 60, 0x21, 0x20),
         {64, 144, 96, 148}},
        {"slot 0 ignored in arrangement view", PE_ARRANGEMENT_VIEW, 12, 1,
         Note(0, 256, 60, 0x21, 0), {64, 144, 96, 156}},
        {"lane past its count stays in the row", 0, 12, 1, Note(0, 256, 60, 0x05),
         {64, 144, 96, 153}},
        {"drum map ignores lanes", PE_DRUM_MAP, 12, 1, Note(0, 256, 60, 0x21), {64, 144, 70, 156}},
        {"single row: fixed width", PE_SINGLE_ROW, 10, 0, Note(0, 256, 60),
         {64, 0, 64 + std::floor(unit / 2), unit - 2}},
        {"single row with lengths", PE_SINGLE_ROW | PE_RHYTHM_NOTE_LENGTHS, 10, 0,
         Note(0, 256, 60), {64, 0, 96, unit - 2}},
    };
    for (const Case& c : cases)
    {
        auto e = MakeElement(c.flags, 1);
        e->one_note_height = c.row;
        e->overlap_display_mode = c.overlapMode;
        auto phrase = MakePhrase();
        PhraseNoteEvent note = c.note;
        Box r;
        // The four outputs are written in Box order, so the result compares directly with the
        // table.
        e->NotePosition(phrase.get(), &note, &r[0], &r[1], &r[2], &r[3]);
        EXPECT_EQ(r, c.rect) << c.what;
    }

    // Extreme starts and lengths give finite rectangles.
    auto e = MakeElement(0, 1);
    auto phrase = MakePhrase();
    // Position plus start comes to 4294967294, beyond a 32-bit int, before the length is even
    // added. The test asks only for finite numbers and fixes no values.
    phrase->position = INT32_MAX;
    PhraseNoteEvent far = Note(INT32_MAX, INT32_MAX, INT16_MIN);
    Box r;
    e->NotePosition(phrase.get(), &far, &r[0], &r[1], &r[2], &r[3]);
    for (float v : r)
        EXPECT_TRUE(std::isfinite(v));

    // The cursor's frame is the stored rectangle grown by one pixel on each side: 10 becomes 9 and
    // 40 becomes 41.
    e->second_cursor_left = 10;
    e->second_cursor_top = 20;
    e->second_cursor_right = 30;
    e->second_cursor_bottom = 40;
    EXPECT_EQ(B(e->SecondCursorFrame()), (Box{9, 19, 31, 41}));
}

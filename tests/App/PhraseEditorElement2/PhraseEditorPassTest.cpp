// The drawing pass: layout without a bitmap, background, grid against the
// Python reference, row shading and chord rows, time pointer, caption, the
// phrase order and stacking indexes, the song lock (a reserved song's
// tracks and envelope are left alone), bad input and drawing while another
// thread edits.
#include "PhraseEditorElement2.h"
#include "PhraseEditorPassTestSupport.h"

#include "PhraseController.h"
#include "PhraseEditorSongs.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "SanitizerAllocationCounting.h"
#include "Song.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr uint32_t kBackground = 0xFF202020u;

// The workspace tokens with values of their own, so each band can be told
// apart.
struct TokenValue
{
    uint32_t token;
    uint32_t value;
    const char* name;
};
constexpr TokenValue kTokens[] = {
    {0x200000, 0xFF303840u, "Workspace"},
    {0x210000, 0x40FFFFFFu, "Workspace Grid"},
    {0x220000, 0x80FFFFFFu, "Workspace Grid Beat"},
    {0x230000, 0xFF404850u, "Workspace Shaded Key"},
    {0x250000, 0xFF505000u, "Workspace Chord Note"},
    {0x260000, 0xFF700000u, "Workspace Chord Root Note"},
    {0x270000, 0xFF005050u, "Workspace Chord Note Transposed"},
    {0x280000, 0xFF500050u, "Workspace Chord Root Note Transposed"},
    {0x290000, 0x40FF8000u, "Workspace Rubberbox Selection"},
    {0x1C0000, 0xFFFF2020u, "Timeline Vertical Bar Selected Color"},
};

void UseTokens()
{
    petest::UseFontsAndColours();
    for (const TokenValue& t : kTokens)
    {
        UIColorManager::Default()->RegisterRGBColor(t.token, t.value, t.name);
        UIColorManager::Default()->SetRGBColor(t.token, t.value);
    }
}

uint32_t Value(uint32_t token)
{
    for (const TokenValue& t : kTokens)
        if (t.token == token)
            return t.value;
    return 0;
}

std::unique_ptr<PhraseEditorElement2> Element(EditingFlags2 flags, EditingMode2 mode, PRect frame)
{
    auto element = std::make_unique<PhraseEditorElement2>(nullptr, flags, mode);
    element->SetFrame(frame);
    element->view_start = 0;
    element->view_end = 4096;
    element->one_beat_width = 20;
    element->one_note_height = 8;
    element->highest_note = 72;
    element->lowest_note = 48;
    return element;
}

PhraseInstance* Phrase(int position, int length)
{
    auto* phrase = new PhraseInstance(nullptr);
    phrase->length = length;
    phrase->def.length = length;
    phrase->def.noteList.AddEvent(PhraseNoteEvent(0, 128, 60, 100));
    phrase->SetPosition(position);
    return phrase;
}

TEST(PhraseEditorPass, LayoutIsFittedWithoutABitmap)
{
    UseTokens();
    auto element = Element(PE_FIT_WIDTH | PE_FIT_HEIGHT, 2, PRect(0, 0, 400, 200));
    element->view_end = 384; // under two beats: the whole width is one beat
    element->target_highest_note = 60;
    element->target_lowest_note = 48;
    element->Render(nullptr);
    EXPECT_EQ(element->one_beat_width, 400.0f);
    EXPECT_EQ(element->wanted_height, 200.0f);
    EXPECT_EQ(element->one_note_height, 15.0f); // 200 / 13 rows, quantised
    EXPECT_EQ(element->content_width, 600.0f);  // 384 ticks at 400 per beat
    EXPECT_EQ(element->content_height, 200.0f);

    element->SetFrame(PRect(0, 0, 800, 300));
    element->view_end = 2048;
    element->Render(nullptr);
    EXPECT_EQ(element->one_beat_width, 100.0f);
    EXPECT_EQ(element->content_width, 800.0f);
    EXPECT_EQ(element->wanted_height, 300.0f);
}

// The range is computed when the highest note is 0; the content height of
// that pass is the one from before (12 rows at least, 2 pixels each).
TEST(PhraseEditorPass, ZeroHighestNoteComputesTheRangeAfterTheSizes)
{
    UseTokens();
    auto element = Element(0, 2, PRect(0, 0, 200, 100));
    element->highest_note = 0;
    element->one_note_height = 2;
    element->Render(nullptr);
    EXPECT_EQ(element->content_height, 24.0f);
    EXPECT_NE(element->highest_note, 0);
}

TEST(PhraseEditorPass, BackgroundIsTheWorkspaceColourUnlessTransparent)
{
    UseTokens();
    for (uint32_t back : {0xFFFFFFFFu, 0x00FFFFFFu})
    {
        SCOPED_TRACE(petest::Hex(back));
        auto element = Element(0, 2, PRect(0, 0, 200, 100));
        element->back_color = back;
        auto bitmap = petest::Canvas(200, 100, kBackground);
        element->Render(bitmap.get());
        EXPECT_EQ(bitmap->GetPixel(5, 5), back == 0xFFFFFFFFu ? Value(0x200000) : kBackground);
        EXPECT_EQ(bitmap->clip, PRect(0, 0, 200, 100));
    }
}

struct GridCase
{
    float beatWidth;
    int grid;
    float left;
};

TEST(PhraseEditorPass, GridMatchesTheReference)
{
    UseTokens();
    const GridCase cases[] = {
        {20, 64, 10},   // 5 pixels: every other line, beat every second
        {40, 42, 10},   // sixth-beat triplets thinned to beats
        {48, 42, -100}, // 8-pixel triplets from left of the bitmap
        {30, 85, 0},  {30, 170, 3}, {100, 256, 0}, {8, 128, -37},
        {25, 1024, 5}, {2, 64, 0},   {300, 16, 1},
    };
    for (const GridCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.beatWidth) + " " + std::to_string(c.grid));
        auto bitmap = petest::Canvas(240, 3, kBackground);
        const PRect rect(c.left, 0, 230, 3);
        PhraseEditorElement2::RenderBackgroundAndGrid(bitmap.get(), rect, c.beatWidth, c.grid,
                                                      false);
        const petest::Reference reference = petest::RunReference(
            {"grid", "240", "3", petest::Hex(kBackground), std::to_string(rect.left), "0",
             std::to_string(rect.right), "3", std::to_string(c.beatWidth), std::to_string(c.grid),
             petest::Hex(Value(0x220000)), petest::Hex(Value(0x210000))});
        EXPECT_EQ(petest::FirstDifference(*bitmap, reference, 240), "");
    }
}

// A wide grid under a narrow clip visits only the clip's columns and keeps
// the beat pattern of the full drawing.
TEST(PhraseEditorPass, GridUnderAClipKeepsItsPattern)
{
    UseTokens();
    auto full = petest::Canvas(240, 2, kBackground);
    const PRect rect(-100000, 0, 240, 2);
    PhraseEditorElement2::RenderBackgroundAndGrid(full.get(), rect, 20, 64, false);
    auto clipped = petest::Canvas(240, 2, kBackground);
    clipped->clip = PRect(100, 0, 140, 2);
    PhraseEditorElement2::RenderBackgroundAndGrid(clipped.get(), rect, 20, 64, false);
    for (int x = 0; x < 240; ++x)
        EXPECT_EQ(clipped->GetPixel(x, 0), x >= 100 && x < 140 ? full->GetPixel(x, 0) : kBackground)
            << x;
}

// Rows of 8 pixels from note 48 at the bottom of a frame of that height:
// row n spans y = height - 8 (n - 47) to height - 8 (n - 48).
int RowTop(int note, int height = 104)
{
    return height - 8 * (note - 47);
}

TEST(PhraseEditorPass, KeyShadingAndLinesGiveWayToScaleShading)
{
    UseTokens();
    const uint32_t shaded = Value(0x230000);
    const uint32_t workspace = Value(0x200000);
    for (int scaleShading : {0, 1})
    {
        SCOPED_TRACE(scaleShading);
        auto element = Element(PE_SHADE_BLACK_KEYS | PE_WHITE_KEY_LINES, 2, PRect(0, 0, 200, 104));
        element->scale_shading_mode = scaleShading;
        auto bitmap = petest::Canvas(200, 104, kBackground);
        element->Render(bitmap.get());
        // C sharp 49 is a black key; the line between E (52) and F (53)
        // lies on F's bottom edge, the top of E's row.
        if (scaleShading == 0)
        {
            EXPECT_EQ(bitmap->GetPixel(50, RowTop(49) + 4), shaded);
            EXPECT_EQ(bitmap->GetPixel(50, RowTop(52)), shaded);
            EXPECT_EQ(bitmap->GetPixel(50, RowTop(52) + 4), workspace);
            // No line below a black key: the top of C's row is under C sharp.
            EXPECT_EQ(bitmap->GetPixel(50, RowTop(48)), workspace);
        }
        else
        {
            // No scale regions: nothing shaded at all.
            EXPECT_EQ(petest::CountOther(*bitmap, 0, 0, 200, 104, workspace), 0);
        }
    }
}

chord_region* Region(int start, int length, std::initializer_list<int> notes)
{
    auto* region = new chord_region;
    region->region_start = start;
    region->region_length = length;
    for (int note : notes)
    {
        region->region_notes[region->pitch_count++] = int16_t(note);
        region->pitch_class_marks[note % 12] = 1;
    }
    region->first_chord_note = int16_t(*notes.begin());
    return region;
}

// C major then F major, two beats each at 20 pixels a beat: each region
// paints its rows over its own span, inset by a pixel at top and bottom.
TEST(PhraseEditorPass, ChordRowsFollowTheRegions)
{
    UseTokens();
    auto element = Element(0, 2, PRect(0, 0, 200, 200));
    element->chord_coloring_mode = 1;
    element->chord_regions.AddItem(Region(0, 512, {48, 52, 55}));
    element->chord_regions.AddItem(Region(512, 4096, {53, 57, 60}));
    auto bitmap = petest::Canvas(200, 200, kBackground);
    element->Render(bitmap.get());
    struct Row
    {
        int x;
        int note;
        uint32_t token; // 0x200000: not painted
    } rows[] = {
        {20, 48, 0x260000}, {20, 52, 0x250000}, {20, 60, 0x280000}, {20, 64, 0x270000},
        {20, 53, 0x200000}, {60, 53, 0x260000}, {60, 60, 0x250000}, {60, 48, 0x270000},
        {60, 65, 0x280000}, {60, 52, 0x200000},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.x) + " " + std::to_string(row.note));
        EXPECT_EQ(bitmap->GetPixel(row.x, RowTop(row.note, 200) + 3), Value(row.token));
        // Inset by one pixel at the top.
        EXPECT_EQ(bitmap->GetPixel(row.x, RowTop(row.note, 200)), Value(0x200000));
    }
    // The view starts inside no region: nothing.
    element->view_start = -100;
    auto none = petest::Canvas(200, 200, kBackground);
    element->Render(none.get());
    EXPECT_EQ(petest::CountOther(*none, 0, 0, 200, 200, Value(0x200000)), 0);
}

TEST(PhraseEditorPass, TimePointerIsMeasuredFromTickZero)
{
    UseTokens();
    auto element = Element(PE_SHOW_TIME_POINTER | PE_BORDER, 2, PRect(0, 0, 200, 104));
    element->margin = 1;
    element->view_start = 1024;
    element->time_pointer_pos = 0;
    auto bitmap = petest::Canvas(200, 104, kBackground);
    element->Render(bitmap.get());
    // L = 1 with the margin; the line runs from y0 + m for the content height.
    EXPECT_EQ(bitmap->GetPixel(1, 10), Value(0x1C0000));
    EXPECT_NE(bitmap->GetPixel(2, 10), Value(0x200000));
    EXPECT_NE(bitmap->GetPixel(2, 10), Value(0x1C0000));
    EXPECT_EQ(bitmap->GetPixel(3, 10), Value(0x200000));
    // The border: top and left dark, bottom and right light.
    EXPECT_EQ(bitmap->GetPixel(0, 50), 0xFF808080u);
    EXPECT_EQ(bitmap->GetPixel(100, 0), 0xFF808080u);
}

TEST(PhraseEditorPass, CaptionForOverlayTextOrTheEditedMark)
{
    UseTokens();
    const uint32_t workspace = Value(0x200000);
    struct Case
    {
        const char* overlay;
        bool edited;
        EditingFlags2 flags;
        bool shown;
    } cases[] = {
        {"Overlay", false, 0, true},
        {"", false, 0, false},
        {"", true, 0, true},
        {"", true, PE_NO_EDITED_MARK, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.overlay) + (c.edited ? " edited" : ""));
        auto element = Element(c.flags, 2, PRect(0, 0, 300, 104));
        element->SetOverlayString(c.overlay);
        PhraseInstance phrase(nullptr);
        phrase.SetPosition(8192); // outside the view: only the mark shows
        if (c.edited)
            phrase.def.flags |= kPDefEditedByHand;
        element->phrase_list.AddItem(&phrase);
        auto bitmap = petest::Canvas(300, 104, kBackground);
        element->Render(bitmap.get());
        // The box starts 8 pixels right of the note area and below the top.
        EXPECT_EQ(petest::CountOther(*bitmap, 0, 0, 8, 104, workspace), 0);
        EXPECT_EQ(petest::CountOther(*bitmap, 0, 0, 300, 8, workspace), 0);
        EXPECT_EQ(petest::CountOther(*bitmap, 8, 8, 120, 40, workspace) > 0, c.shown);
        element->phrase_list.MakeEmpty();
    }
}

// Two phrases at the same position on different tracks, visited one after
// the other, get stacking indexes 0 and 1; a phrase elsewhere in between
// starts the count again.
TEST(PhraseEditorPass, StackingIndexesCountAcrossTracks)
{
    UseTokens();
    struct Case
    {
        const char* what;
        std::vector<std::vector<int>> tracks; // phrase positions per track
        std::vector<int> expected;            // indexes in the same order
    } cases[] = {
        {"same position on two tracks", {{0}, {0}}, {0, 1}},
        {"another position visited between", {{0, 1024}, {0}}, {0, 0, 0}},
        {"three in a row", {{512}, {512}, {512}}, {0, 1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<Track>> tracks;
        std::vector<PhraseInstance*> phrases;
        auto element = Element(0, 1, PRect(0, 0, 400, 104));
        for (const std::vector<int>& positions : c.tracks)
        {
            tracks.push_back(std::make_unique<Track>(kTrackInstrument, 1, nullptr, nullptr, false));
            for (int position : positions)
            {
                PhraseInstance* phrase = Phrase(position, 1024);
                phrase->editorStackIndex = 9;
                ASSERT_TRUE(tracks.back()->AddPhrase(phrase, position));
                phrases.push_back(phrase);
            }
            element->track_list.AddItem(tracks.back().get());
        }
        auto bitmap = petest::Canvas(400, 104, kBackground);
        element->Render(bitmap.get());
        for (size_t i = 0; i < phrases.size(); ++i)
            EXPECT_EQ(phrases[i]->editorStackIndex, c.expected[i]) << i;
        element.reset();
    }
}

// A thread that only waits, so a song can be reserved to it.
struct OtherThread
{
    OtherThread() : thread([this] { while (!stop.load()) std::this_thread::yield(); }) {}
    ~OtherThread()
    {
        stop.store(true);
        thread.join();
    }
    pthread_t Handle() { return thread.native_handle(); }
    std::atomic<bool> stop{false};
    std::thread thread;
};

// A song reserved to another thread: its track is left out of the pass and
// the envelope copy, which writes the track, does not happen.
TEST(PhraseEditorPass, ReservedSongIsLeftAlone)
{
    UseTokens();
    for (int mode : {1, 10, 11})
    {
        SCOPED_TRACE(mode);
        Song song;
        cantivo_test::BuildChordStructure(song, 4);
        auto* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
        song.AddTrack(track);
        PhraseInstance* phrase = Phrase(0, 1024);
        ASSERT_TRUE(track->AddPhrase(phrase, 0));
        phrase->editorStackIndex = 9;
        track->phraseEnvelope.ClearControlPoints(0);
        track->phraseEnvelope.AddControlPoint(0, 128, 40.0f);
        const int before = track->phraseEnvelope.CountRows() > 0 ? 1 : 0;
        auto element = Element(0, mode, PRect(0, 0, 300, 104));
        element->show_counterpoint_envelope = true;
        element->track_list.AddItem(track);
        OtherThread other;
        song.Locker()->AllowLockingForOneThread(other.Handle());
        auto bitmap = petest::Canvas(300, 104, kBackground);
        element->Render(bitmap.get());
        EXPECT_EQ(phrase->editorStackIndex, 9);
        int tick = -1;
        float value = 0;
        ASSERT_EQ(before, 1);
        EXPECT_GE(track->phraseEnvelope.ControlPointAt(0, 0, &tick, &value), 0);
        EXPECT_EQ(tick, 128);
        EXPECT_EQ(value, 40.0f);
        // Free again: the pass draws the phrase and copies the envelope.
        song.Locker()->AllowLockingForOneThread(0);
        element->Render(bitmap.get());
        EXPECT_EQ(phrase->editorStackIndex, 0);
        tick = -1;
        track->phraseEnvelope.ControlPointAt(0, 0, &tick, &value);
        EXPECT_EQ(tick, 0);
        EXPECT_EQ(value, 72.0f);
    }
}

// Values from stored records, setters and outside ticks: every one drawn or
// skipped without writing outside the bitmap and without long walks.
TEST(PhraseEditorPass, BadValuesAreDrawnOrSkipped)
{
    UseTokens();
    struct Case
    {
        const char* what;
        void (*set)(PhraseEditorElement2&);
    } cases[] = {
        {"NaN row height", [](PhraseEditorElement2& e) { e.one_note_height = std::nanf(""); }},
        {"tiny row height", [](PhraseEditorElement2& e) { e.one_note_height = 1e-30f; }},
        {"huge row height", [](PhraseEditorElement2& e) { e.one_note_height = 1e30f; }},
        {"NaN beat width", [](PhraseEditorElement2& e) { e.one_beat_width = std::nanf(""); }},
        {"zero beat width", [](PhraseEditorElement2& e) { e.one_beat_width = 0; }},
        {"huge beat width", [](PhraseEditorElement2& e) { e.one_beat_width = 1e30f; }},
        {"view reversed",
         [](PhraseEditorElement2& e) {
             e.view_start = 5000;
             e.view_end = -5000;
         }},
        {"view over the whole range",
         [](PhraseEditorElement2& e) {
             e.view_start = std::numeric_limits<int32_t>::min();
             e.view_end = std::numeric_limits<int32_t>::max();
         }},
        {"time pointer far out",
         [](PhraseEditorElement2& e) { e.time_pointer_pos = std::numeric_limits<int32_t>::min(); }},
        {"huge offset", [](PhraseEditorElement2& e) { e.note_area_offset = 2000000000; }},
        {"negative offset", [](PhraseEditorElement2& e) { e.note_area_offset = -2000000000; }},
        {"lowest note far down", [](PhraseEditorElement2& e) { e.lowest_note = -32768; }},
        {"NaN wanted height", [](PhraseEditorElement2& e) { e.wanted_height = std::nanf(""); }},
        {"infinite keyboard",
         [](PhraseEditorElement2& e) {
             e.edit_flags |= PE_SHOW_KEYBOARD;
             e.keyboard_column_width = std::numeric_limits<float>::infinity();
         }},
        {"second cursor far out",
         [](PhraseEditorElement2& e) {
             e.second_cursor_top = -1e30f;
             e.second_cursor_bottom = 1e30f;
             e.second_cursor_is_marker = true;
         }},
        {"rubber box NaN",
         [](PhraseEditorElement2& e) {
             e.rubber_box_anchor_x = 1;
             e.rubber_box_current_x = std::nanf("");
         }},
        {"region of negative length",
         [](PhraseEditorElement2& e) {
             e.edit_flags |= PE_REGION_HOVER_SELECT;
             e.AddRegion(100, -500, nullptr, 0);
             e.current_region = 7;
             e.scale_shading_mode = 1;
             e.scale_regions.AddItem(Region(0, -10, {0}));
         }},
    };
    for (const Case& c : cases)
    {
        for (EditingFlags2 flags : {EditingFlags2(0), EditingFlags2(PE_SHOW_BARS | PE_SHADE_BLACK_KEYS |
                                                                    PE_WHITE_KEY_LINES | PE_BORDER)})
        {
            SCOPED_TRACE(c.what);
            auto element = Element(flags | PE_SHOW_TIME_POINTER, 2, PRect(0, 0, 320, 200));
            PhraseInstance* phrase = Phrase(0, 1024);
            element->phrase_list.AddItem(phrase);
            c.set(*element);
            auto bitmap = petest::Canvas(320, 200, kBackground);
            element->Render(bitmap.get());
            EXPECT_EQ(bitmap->clip, PRect(0, 0, 320, 200));
            element->phrase_list.MakeEmpty();
            delete phrase;
        }
    }
}

// Another thread edits a track's notes under the song lock while this one
// draws: the pass reads them only under the same lock.
TEST(PhraseEditorPass, DrawingWhileAnotherThreadEdits)
{
    UseTokens();
    Song song;
    cantivo_test::BuildChordStructure(song, 4);
    auto* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.AddTrack(track);
    PhraseInstance* phrase = Phrase(0, 4096);
    ASSERT_TRUE(track->AddPhrase(phrase, 0));
    auto element = Element(0, 1, PRect(0, 0, 320, 200));
    element->track_list.AddItem(track);
    element->show_counterpoint_envelope = true;
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        for (int i = 0; !stop.load(); ++i)
        {
            if (!song.Lock())
                continue;
            PhraseNoteList& notes = phrase->def.noteList;
            if (notes.CountEvents() > 64)
                notes.MakeEmpty(4096);
            notes.AddEvent(PhraseNoteEvent((i * 64) % 4096, 64, short(40 + i % 40), 90));
            phrase->renderedNotes = notes;
            if (i % 64 == 0)
                song.globalEnvelope.ClearControlPoints(0);
            song.globalEnvelope.AddControlPoint(0, (i * 32) % 4096, float(i % 100));
            song.Unlock();
        }
    });
    auto bitmap = petest::Canvas(320, 200, kBackground);
    for (int pass = 0; pass < 200; ++pass)
        element->Render(bitmap.get());
    stop.store(true);
    editor.join();
    EXPECT_EQ(bitmap->clip, PRect(0, 0, 320, 200));
}

// After the first pass a pass allocates nothing per note or phrase: the
// four-track song of 8 bars and of 32 bars cost the same allocations.
TEST(PhraseEditorPass, LaterPassesAllocateNothingPerNoteOrPhrase)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "allocations are counted through the sanitizer runtime";
    UseTokens();
    long counts[2] = {};
    int notes[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        Song song;
        cantivo_test::BuildFourTrackSong(song, i == 0 ? 8 : 32);
        notes[i] = cantivo_test::CountRenderedNotes(song);
        auto element = Element(PE_SHOW_BARS | PE_SHOW_KEYBOARD | PE_SHADE_BLACK_KEYS |
                                   PE_WHITE_KEY_LINES | PE_BORDER | PE_FIT_WIDTH,
                               1, PRect(0, 0, 1200, 600));
        element->SetStartEndTime(0, (i == 0 ? 8 : 32) * 1024);
        element->SetKeyboardWidth(48);
        for (int t = 0; t < song.CountTracks(); ++t)
            element->AddTrack(song.TrackAt(t));
        element->CalculateHighestLowestNote();
        auto bitmap = petest::Canvas(1200, 600, kBackground);
        element->Render(bitmap.get());
        cantivo_test::ThreadAllocationScope scope;
        element->Render(bitmap.get());
        counts[i] = scope.Allocations();
    }
    EXPECT_GT(notes[1], 3 * notes[0]);
    EXPECT_EQ(counts[1], counts[0]);
}

} // namespace

// The element itself: construction, setters, queries, the zoom state kept on
// a real track, the track and drum-map look-ups, the preferred size and the
// ownership of phrases.
#include "PhraseEditorElement2.h"

#include "PFont.h"
#include "PFontEngine.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "Track.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

constexpr uint64_t kMelodyEditorFlags = 0x2016030074393ull;
// An element built with these flags in mode 6 deletes its phrases, so phrases on the stack must
// not be added to it.
constexpr uint64_t kPreviewFlags = 0x200000180E2ull;
constexpr uint32_t kDrop = 0x5F445250; // '_DRP'

// The scale is set on the backend before the window is built on it. Only the window is deleted
// here, as the backend has been handed over to it.
struct Window
{
    explicit Window(float dpi = 1.0f)
    {
        backend = new UIHeadlessBackend;
        backend->SetDPIScale(dpi);
        window = new UIWindowVisage(PRect(0, 0, 200, 100), "w", "w", 1, 0, nullptr, nullptr, backend);
    }
    ~Window() { delete window; }
    UIHeadlessBackend* backend;
    UIWindowVisage* window;
};

// Each track gets a pointer to the song, so the tracks are deleted in the destructor body, before
// the song member goes. Create an element after this struct, so that it is destroyed while its
// tracks still exist.
struct Tracks
{
    Tracks()
    {
        for (int i = 0; i < 3; i++)
            track[i] = new Track(kTrackInstrument, i + 1, nullptr, &song, false);
    }
    ~Tracks()
    {
        for (Track* t : track)
            delete t;
    }
    Song song;
    Track* track[3];
};

} // namespace

TEST(PhraseEditorElement, ConstructionByMode)
{
    struct Case
    {
        uint64_t flags;
        int mode;
        bool working;
    };
    // Modes 2 and 4 work on the working notes; modes 1 and 6 do not.
    for (Case c : {Case{kMelodyEditorFlags, 2, true}, Case{0, 4, true}, Case{0x400000, 6, false},
                   Case{kPreviewFlags, 6, false}, Case{0x400000, 1, false}})
    {
        PhraseEditorElement2 e(nullptr, c.flags, c.mode);
        EXPECT_EQ((e.edit_flags & PE_EDIT_WORKING_NOTES) != 0, c.working) << c.mode;
        // The working-notes bit follows the mode, so it is masked out on both sides; all other
        // bits must pass through unchanged.
        EXPECT_EQ(e.edit_flags & ~PE_EDIT_WORKING_NOTES, c.flags & ~PE_EDIT_WORKING_NOTES);
        EXPECT_EQ(e.margin, (c.flags & PE_BORDER) ? 1.0f : 0.0f);
    }

    PhraseEditorElement2 e(nullptr, kMelodyEditorFlags, 2);
    EXPECT_STREQ(e.Name(), "phraseeditorelement");
    EXPECT_EQ(e.Flags(), UIFlags(0x4A));
    float minW, maxW, minH, maxH, weight, ortho;
    e.GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    EXPECT_EQ(minW, 64);
    EXPECT_EQ(maxW, 64000);
    EXPECT_EQ(minH, 16);
    EXPECT_EQ(maxH, 64000);
    EXPECT_EQ(weight, -2);
    EXPECT_EQ(ortho, 0);

    // The font is handed out with a reference that the test must give back, and the height has to
    // be read before that.
    PFont* system = PFontEngine::Default()->GetSystemFont();
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(e.icon_size, system->GetHeight(nullptr, nullptr, nullptr) + 2);
    system->Release();
    for (PBufferWindow* arrow : e.history_arrow_images)
        EXPECT_NE(arrow, nullptr);
    EXPECT_NE(e.history_arrow_images[0], e.history_arrow_images[3]);
    EXPECT_EQ(e.AcceptedDropTypes()[0], kDrop);
    // The list of drop types ends with a zero, which a reader needs to find its end.
    EXPECT_EQ(e.AcceptedDropTypes()[1], 0u);
    EXPECT_EQ(e.resize_handle_width, UIElement::Unit(0.5f));
    EXPECT_EQ(e.current_chord.renderedCount >= 0, true);
    EXPECT_EQ(e.current_chord.root, 0);
    EXPECT_EQ(e.current_scale.BaseNote(), 0);
    // Note 64 is 4 semitones above a multiple of 12 and note 61 is 1 above, so the first fits a
    // major scale on base note 0 and the second does not.
    EXPECT_TRUE(e.current_scale.IncludesNote(64));
    EXPECT_FALSE(e.current_scale.IncludesNote(61));
    EXPECT_EQ(e.coloring_scheme, 139);
    EXPECT_EQ(e.highest_note, 60);
    EXPECT_EQ(e.lowest_note, 48);
    // Both overlap flags start out set, since nothing has been worked out yet.
    EXPECT_TRUE(e.overlap_dirty[0] && e.overlap_dirty[1]);
}

TEST(PhraseEditorElement, EditingModeChanges)
{
    PhraseEditorElement2 e(nullptr, 0, 2);
    PhraseInstance phrase(nullptr);
    e.phrase_in_focus = &phrase;
    // Setting the current mode again must do nothing, or a repeated call would drop the phrase
    // being edited.
    e.SetEditingMode(2);
    EXPECT_EQ(e.phrase_in_focus, &phrase) << "same mode: nothing changes";
    EXPECT_TRUE(e.edit_flags & PE_EDIT_WORKING_NOTES);
    // A real change forgets the phrase in focus and works out the working-notes bit anew: off in
    // mode 3, on again in mode 4.
    e.SetEditingMode(3);
    EXPECT_EQ(e.phrase_in_focus, nullptr);
    EXPECT_FALSE(e.edit_flags & PE_EDIT_WORKING_NOTES);
    e.SetEditingMode(4);
    EXPECT_TRUE(e.edit_flags & PE_EDIT_WORKING_NOTES);
}

TEST(PhraseEditorElement, MaximumNoteHeightScalesWithTheWindow)
{
    PhraseEditorElement2 e(nullptr, 0, 1);
    e.SetMaximumNoteHeightInPixels(12);
    EXPECT_EQ(e.max_note_height_px, 12) << "no window: unscaled";

    Window scaled(1.5f);
    UIElement host(PRect(0, 0, 10, 10), "host", 0, 0, 100, 0, 100, 1, 0);
    host.SetWindow(scaled.window);
    // The element has no window of its own here and finds the scale through its parent element.
    e.SetParentElement(&host);
    e.SetMaximumNoteHeightInPixels(11);
    EXPECT_EQ(e.max_note_height_px, 16) << "11 x 1.5 truncated";
    EXPECT_EQ(e.ParentWindow(), scaled.window);

    Window plain(2.0f);
    // A window set directly is used before the one of the parent element, so the scale changes
    // from 1.5 to 2 and 12 becomes 24.
    e.SetParentWindow(plain.window);
    EXPECT_EQ(e.ParentWindow(), plain.window) << "the host window comes first";
    e.SetMaximumNoteHeightInPixels(12);
    EXPECT_EQ(e.max_note_height_px, 24);
    // -5 x 2 would give -10; the lower limit of 1 applies instead, so rows always have a height.
    e.SetMaximumNoteHeightInPixels(-5);
    EXPECT_EQ(e.max_note_height_px, 1) << "a row is at least one pixel high";
    host.SetWindow(nullptr);
}

TEST(PhraseEditorElement, SettersAndQueries)
{
    PhraseEditorElement2 e(nullptr, 0, 1);
    // Values other than -1 stand for a zoom the user has chosen, so that a reset can be seen.
    e.zoom_lowest_note = 40;
    e.zoom_note_height = 9;
    e.SetDAWView(false);
    EXPECT_EQ(e.zoom_lowest_note, 40) << "false changes nothing else";
    // Turning the view on throws the stored zoom away, with -1 meaning that none is set, and asks
    // for a new layout.
    e.SetDAWView(true);
    EXPECT_TRUE(e.daw_view_on);
    EXPECT_TRUE(e.recalc_layout);
    EXPECT_EQ(e.zoom_lowest_note, -1);
    EXPECT_EQ(e.zoom_note_height, -1.0f);
    e.recalc_layout = false;
    // Turning it off asks for no layout and does not bring back the earlier 40 and 9.
    e.SetDAWView(false);
    EXPECT_FALSE(e.daw_view_on);
    EXPECT_FALSE(e.recalc_layout);
    EXPECT_EQ(e.zoom_note_height, -1.0f);

    e.SetOverlayString("Edited");
    EXPECT_TRUE(e.has_overlay_text);
    EXPECT_STREQ(e.overlay_text.String(), "Edited");
    // An empty text and a null pointer both mean that there is no overlay.
    e.SetOverlayString("");
    EXPECT_FALSE(e.has_overlay_text);
    e.SetOverlayString(nullptr);
    EXPECT_FALSE(e.has_overlay_text);

    // The high note takes effect at once, while the low note is stored as a target and not in
    // lowest_note.
    e.SetHighestLowestNote(70, 50);
    EXPECT_EQ(e.highest_note, 70);
    EXPECT_EQ(e.target_lowest_note, 50);
    e.SetColors(1, 2, 3, 4);
    EXPECT_EQ(e.back_color, 1u);
    EXPECT_EQ(e.fourth_color, 4u);

    // NaN leaves the old value; infinities are limited.
    e.SetKeyboardWidth(40);
    // NaN fails every ordinary comparison, so a plain minimum and maximum might let it through and
    // spoil all later layout sums.
    e.SetKeyboardWidth(NAN);
    EXPECT_EQ(e.keyboard_column_width, 40);
    e.SetKeyboardWidth(INFINITY);
    EXPECT_TRUE(std::isfinite(e.keyboard_column_width));
    e.SetPreferredHeight(80);
    e.SetPreferredHeight(NAN);
    EXPECT_EQ(e.wanted_height, 80);

    // The time pointer is reported in modes 2 and 6 only.
    e.time_pointer_pos = 700;
    // The stored position stays 700 throughout; only what is reported depends on the mode.
    // Starting from mode 1, each step of the loop is a real change of mode.
    for (auto [mode, expected] : {std::pair{2, 700}, {6, 700}, {4, 0}, {1, 0}})
    {
        e.SetEditingMode(mode);
        EXPECT_EQ(e.TimePointer(), expected) << mode;
    }

    EXPECT_FALSE(e.IsRubberBoxActive());
    // Zero is a valid position, the left edge, and must count as active; -1 in either coordinate
    // means that there is no box.
    e.rubber_box_anchor_x = 0;
    EXPECT_TRUE(e.IsRubberBoxActive());
    e.rubber_box_current_x = -1;
    EXPECT_FALSE(e.IsRubberBoxActive());

    EXPECT_FALSE(e.NeedsRedraw() || e.IsPhraseResizing() || e.IsPhraseFrontResizing() ||
                 e.DoubleClickHandled());
    EXPECT_EQ(PhraseEditorElement2::GetRelativeMode(), 3);
}

TEST(PhraseEditorElement, AllowTransposition)
{
    // Rows 3 pixels high allow transposing and rows of 2 do not. A single row, fixed notes and
    // modes 100 and 101 refuse it even at a height of 10, where height cannot be the reason.
    struct Case
    {
        float height;
        uint64_t flags;
        int mode;
        bool allowed;
    };
    for (Case c : {Case{10, 0, 2, true}, Case{2, 0, 2, false}, Case{3, 0, 2, true},
                   Case{10, PE_SINGLE_ROW, 2, false}, Case{10, PE_NOTES_FIXED, 1, false},
                   Case{10, 0, 100, false}, Case{10, 0, 101, false}, Case{10, 0, 6, true}})
    {
        PhraseEditorElement2 e(nullptr, c.flags, c.mode);
        e.one_note_height = c.height;
        EXPECT_EQ(e.AllowTransposition(), c.allowed) << c.height << " " << c.mode;
    }
}

TEST(PhraseEditorElement, PhraseListBoundsAndClear)
{
    PhraseEditorElement2 e(nullptr, 0, 1);
    // These phrases live on the stack, which works because an element with flags 0 does not delete
    // what it lists.
    PhraseInstance a(nullptr), b(nullptr);
    e.overlap_dirty[0] = e.overlap_dirty[1] = false;
    e.AddPhrase(&a);
    EXPECT_TRUE(e.overlap_dirty[0] && e.overlap_dirty[1]);
    e.AddPhrase(&b);
    EXPECT_EQ(e.PhraseAt(1), &b);
    // An index past either end gives null, so callers may probe without checking the count first.
    EXPECT_EQ(e.PhraseAt(2), nullptr);
    EXPECT_EQ(e.PhraseAt(-1), nullptr);
    // Just one flag is cleared before each call, so the check cannot pass on a value left over
    // from an earlier step.
    e.overlap_dirty[1] = false;
    e.InvalidatePhrases();
    EXPECT_TRUE(e.overlap_dirty[1]);
    e.overlap_dirty[0] = false;
    // Clearing empties the list and marks the overlaps as outdated, since they were worked out
    // from phrases no longer shown.
    e.Clear();
    EXPECT_TRUE(e.overlap_dirty[0]);
    EXPECT_EQ(e.PhraseAt(0), nullptr);
}

TEST(PhraseEditorElement, ZoomStateThroughTheFirstTrack)
{
    Tracks t;
    t.track[0]->editorNoteHeight = 9.0f;
    t.track[0]->editorTopNote = 36;
    t.track[0]->editorScrollOffset = 4;
    t.track[1]->editorNoteHeight = 5.0f;
    t.track[1]->editorTopNote = 20;

    PhraseEditorElement2 e(nullptr, 0, 1);
    EXPECT_EQ(e.WriteZoomStateToTracks(), 0.0f) << "no tracks";
    // Adding the first track loads its stored zoom into the element; the second track has
    // different values so that a second load would be noticed.
    e.AddTrack(t.track[0]);
    EXPECT_EQ(e.zoom_note_height, 9.0f);
    EXPECT_EQ(e.zoom_lowest_note, 36);
    EXPECT_EQ(e.note_area_offset, 4);
    e.AddTrack(t.track[1]);
    EXPECT_EQ(e.zoom_note_height, 9.0f) << "only the first track is read";
    EXPECT_TRUE(e.HasTrack(t.track[1]));
    EXPECT_FALSE(e.HasTrack(t.track[2]));

    e.zoom_note_height = 12.0f;
    e.zoom_lowest_note = 50;
    e.note_area_offset = 3;
    // The stored height is also the return value, and it is 0 when there is no track to write to.
    EXPECT_EQ(e.WriteZoomStateToTracks(), 12.0f);
    EXPECT_EQ(t.track[0]->editorNoteHeight, 12.0f);
    EXPECT_EQ(t.track[0]->editorTopNote, 50);
    EXPECT_EQ(t.track[0]->editorScrollOffset, 3);
    // Writing touches the first track alone, just as reading does.
    EXPECT_EQ(t.track[1]->editorNoteHeight, 5.0f);

    e.ForceRecalcLowestHighestNotes();
    EXPECT_EQ(e.highest_note, 0);
    // A valid frame is needed first. Making it invalid afterwards means that the next layout
    // cannot take the frame for unchanged.
    e.last_frame = PRect(0, 0, 10, 10);
    e.ForceRecalc();
    EXPECT_FALSE(e.last_frame.IsValid());
}

// Stored zoom values come from track records: out-of-range values are
// limited on reading and writing, so no row walk runs for billions of rows.
TEST(PhraseEditorElement, StoredZoomValuesAreLimited)
{
    // The first three fields go in and the last three are expected back.
    struct Case
    {
        float height;
        int lowest;
        int offset;
        float height_out;
        int lowest_out;
        int offset_out;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A height of -1 means not set, and NaN, infinity, 0, 0.1 and negative heights all become
    // that; 0.2 is still accepted and 5000 is cut to 1024. Lowest notes outside 0 to 127 become
    // -1. The offset must stay below the row height: 2000000000 becomes 9 with rows of 10, and
    // 5000 becomes 1023 when no height is set.
    for (Case c : {Case{nan, 40, 2, -1, 40, 2}, Case{0.0f, 40, 0, -1, 40, 0},
                   Case{0.1f, 40, 0, -1, 40, 0}, Case{0.2f, 40, 0, 0.2f, 40, 0},
                   Case{INFINITY, 40, 0, -1, 40, 0}, Case{5000.0f, 40, 0, 1024, 40, 0},
                   Case{-3.0f, 40, 0, -1, 40, 0}, Case{10.0f, 200, 0, 10, -1, 0},
                   Case{10.0f, -7, 0, 10, -1, 0}, Case{10.0f, 127, 0, 10, 127, 0},
                   Case{10.0f, 40, 2000000000, 10, 40, 9}, Case{10.0f, 40, -50, 10, 40, 0},
                   Case{7.5f, 40, 7, 7.5f, 40, 7}, Case{-1.0f, -1, 5000, -1, -1, 1023}})
    {
        Tracks t;
        t.track[0]->editorNoteHeight = c.height;
        t.track[0]->editorTopNote = c.lowest;
        t.track[0]->editorScrollOffset = c.offset;
        PhraseEditorElement2 e(nullptr, 0, 1);
        e.AddTrack(t.track[0]);
        EXPECT_EQ(e.zoom_note_height, c.height_out) << c.height;
        EXPECT_EQ(e.zoom_lowest_note, c.lowest_out) << c.lowest;
        EXPECT_EQ(e.note_area_offset, c.offset_out) << c.offset;

        // Writing limits the same way.
        e.zoom_note_height = c.height;
        // The field has 16 bits, so the value is limited before the cast; otherwise a large test
        // value could wrap into the valid range. The raw values are put back into the element
        // because reading has already limited them.
        e.zoom_lowest_note = int16_t(std::clamp(c.lowest, -32768, 32767));
        e.note_area_offset = c.offset;
        e.WriteZoomStateToTracks();
        EXPECT_EQ(t.track[0]->editorNoteHeight, c.height_out) << c.height;
        EXPECT_EQ(t.track[0]->editorTopNote, c.lowest_out) << c.lowest;
        EXPECT_EQ(t.track[0]->editorScrollOffset, c.offset_out) << c.offset;
    }
}

TEST(PhraseEditorElement, TrackDrumMapAndGuitarLookUps)
{
    Tracks t;
    PhraseEditorElement2 e(nullptr, 0, 1);
    // Without tracks the element uses its own drum map and the global guitar setup, but has no
    // track to add to.
    EXPECT_EQ(e.FindTrackToAddTo(), nullptr);
    EXPECT_EQ(e.DrumMap(), &e.own_drum_map);
    EXPECT_EQ(e.GetGuitarSetup(), &global_guitar_setup);

    for (Track* track : t.track)
        e.AddTrack(track);
    EXPECT_EQ(e.FindTrackToAddTo(), t.track[0]) << "no choice: the first track";
    t.track[2]->selected = true;
    EXPECT_EQ(e.FindTrackToAddTo(), t.track[2]) << "the first selected track";
    Tracks other;
    // A preferred track counts only while it is in the element's list, so one from another set is
    // passed over and the selected track wins.
    e.track_to_add_to = other.track[1];
    EXPECT_EQ(e.FindTrackToAddTo(), t.track[2]) << "a preferred track not in the list";
    e.track_to_add_to = t.track[1];
    // Once it is in the list, the preferred track comes before the selected one.
    EXPECT_EQ(e.FindTrackToAddTo(), t.track[1]);

    // These look-ups use the first track, not the selected or preferred one.
    EXPECT_EQ(e.DrumMap(), &t.track[0]->drumMap);
    EXPECT_EQ(e.GetGuitarSetup(), &t.track[0]->guitarSetup);
    guitar_setup drop_d;
    drop_d.notes[0] = 38;
    drop_d.name = "Drop D";
    // A setup given to the element wins over that of the first track, and it is stored as a copy.
    e.SetGuitarSetup(drop_d);
    EXPECT_EQ(e.GetGuitarSetup(), &e.own_guitar_setup);
    EXPECT_EQ(e.own_guitar_setup.notes[0], 38);
    EXPECT_STREQ(e.own_guitar_setup.name.String(), "Drop D");

    drummap map;
    map.SetName("kit");
    map.AddEntry("Kick", 36, 1);
    map.AddEntry("Snare", 38, 1);
    e.SetDrumMapForEditor(&map);
    // Null is ignored and leaves the stored map alone, as the name checked below shows.
    e.SetDrumMapForEditor(nullptr);
    map.MakeEmpty();
    EXPECT_STREQ(e.own_drum_map.name, "kit");
    ASSERT_EQ(e.own_drum_map.entries.CountItems(), 2) << "a copy, not the caller's map";
    EXPECT_STREQ(e.own_drum_map.entries.ItemAt(1)->name, "Snare");
    e.Clear();
    // With its tracks gone, the element falls back to its own map.
    EXPECT_EQ(e.DrumMap(), &e.own_drum_map);
}

TEST(PhraseEditorElement, PreferredSize)
{
    struct Case
    {
        uint64_t flags;
        int start, end;
        float beat, wantedW, wantedH;
        short hi, lo;
        float row;
        float width, height;
    };
    // A single row has a fixed height taken from the font unit, cut to whole pixels, and the
    // wanted height of 90 does not change it.
    const float singleRow = std::trunc(PFontEngine::Unit(1.3f));
    // Width is ticks / 256 x beat width, at least 1: (4196 - 100) / 256 = 16 beats, times 12.5
    // gives 200. Height counts both end notes: 72 - 60 + 1 = 13 rows of 0.5 pixels give 6.5, cut
    // to 6. The left inset adds 6 to the width. Wanted sizes above 0 replace the computed ones.
    for (Case c : {Case{0, 0, 0, 1, 0, 0, 60, 48, 1, 1, 13},
                   Case{PE_LEFT_INSET, 0, 0, 1, 0, 0, 60, 48, 1, 7, 13},
                   Case{0, 0, 4096, 32, 0, 0, 72, 48, 10, 512, 250},
                   Case{0, 100, 4196, 12.5f, 0, 0, 72, 60, 0.5f, 200, 6},
                   Case{0, 0, 4096, 32, 300, 90, 72, 48, 10, 300, 90},
                   Case{PE_SINGLE_ROW, 0, 4096, 32, 0, 90, 72, 48, 10, 512, singleRow}})
    {
        PhraseEditorElement2 e(nullptr, c.flags, 1);
        // Limits that let the computed size through unchanged.
        e.SetSizeLimits(1, 64000, 1, 64000);
        e.SetStartEndTime(c.start, c.end);
        e.one_beat_width = c.beat;
        e.wanted_width = c.wantedW;
        e.wanted_height = c.wantedH;
        e.highest_note = c.hi;
        e.lowest_note = c.lo;
        e.one_note_height = c.row;
        // The size comes from the fields set above, so this call has to follow them and precede
        // the query.
        e.CalculatePreferredSize();
        float w, h;
        e.GetPreferredSize(&w, &h);
        EXPECT_EQ(w, c.width) << c.end;
        EXPECT_EQ(h, c.height) << c.end;
    }
}

// The preview owns its phrase (LeakSanitizer reports it otherwise); the
// Melody Editor's element leaves its phrase to the editor.
TEST(PhraseEditorElement, OwnershipOfPhrases)
{
    {
        PhraseEditorElement2 preview(nullptr, kPreviewFlags, 6);
        preview.AddPhrase(new PhraseInstance(nullptr));
    }
    PhraseInstance phrase(nullptr);
    phrase.position = 512;
    {
        // The inner scope destroys the element before the phrase is read again; had it deleted the
        // stack phrase, the test would fail there.
        PhraseEditorElement2 melody(nullptr, kMelodyEditorFlags, 2);
        melody.AddPhrase(&phrase);
        // The regions are given the element's own chord and scale, which exist as long as the
        // element does.
        melody.AddChordRegion(0, 1024, &melody.current_chord, &melody.current_scale);
        melody.AddScaleRegion(0, 1024, &melody.current_scale);
        melody.InitLabelTextFontForCurrentNoteHeight();
    }
    EXPECT_EQ(phrase.position, 512);
}

// The editor's bookkeeping on instances is neither copied nor kept by copies.
TEST(PhraseEditorElement, InstanceBookkeepingIsNotCopied)
{
    PhraseInstance a(nullptr);
    // Values other than 0 are needed here, because 0 is what a fresh instance holds.
    a.editorStackIndex = 3;
    a.editorHistoryLabelWidth = 42.0f;
    PhraseInstance b(nullptr);
    // Assignment and the copying constructor are separate paths, so both are checked: each must
    // leave the stack index and label width at 0.
    b = a;
    EXPECT_EQ(b.editorStackIndex, 0);
    EXPECT_EQ(b.editorHistoryLabelWidth, 0.0f);
    PhraseInstance c(&a, true);
    EXPECT_EQ(c.editorStackIndex, 0);
    EXPECT_EQ(c.editorHistoryLabelWidth, 0.0f);
}

// Hit testing, selection, phrase fitting and the edit commands on real
// phrases, tracks and songs. The element: frame (0, 0, 400, 300), beat width
// 32 (8 ticks a pixel), lowest row 48, rows 10 pixels high.
#include "PhraseEditorElement2.h"

#include "../../BaseClasses/Song/SongCoreFixtures.h"

#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>
#include <vector>

namespace
{

// Start is counted in ticks from the start of the phrase and may be negative or lie past its end;
// the fitting tests rely on that. Flags and overlap default to 0, so a plain note needs three
// numbers.
struct Span
{
    int start, length;
    short pitch;
    NoteFlag flags = 0;
    uint8_t overlap = 0;
};

// The extra flags are OR-ed in, so whatever flags the constructor sets stay on the note. The
// rendered pitch is set to the same pitch by hand because no rendering runs in these tests.
PhraseNoteEvent Note(const Span& s)
{
    PhraseNoteEvent n(s.start, s.length, s.pitch, -1);
    n.renderedNote = s.pitch;
    n.flags |= s.flags;
    n.overlapMarker = s.overlap;
    return n;
}

// The spans go into the working, rendered and definition lists.
PhraseInstance* MakePhrase(int position, int length, const std::vector<Span>& spans)
{
    // The caller gets a bare pointer and must hand it to an owner: ListRig deletes what its
    // element lists, while TrackRig passes it to a track.
    auto* p = new PhraseInstance(nullptr);
    p->position = position;
    p->SetLength(length);
    // Which list the element works on depends on its mode, so all three get the same notes and the
    // same length. A test can then choose any mode without building its phrase differently.
    for (PhraseNoteList* list : {&p->editingNotes, &p->renderedNotes, &p->def.noteList})
    {
        for (const Span& s : spans)
            list->events.AddItem(Note(s));
        list->phraseLength = length;
    }
    return p;
}

// One beat is 256 ticks and 32 pixels wide, so tick 256 is drawn at pixel 32 and the 400 pixel
// frame covers 3200 ticks. The fields are set directly, without a layout pass, so tests may change
// single values afterwards.
void Configure(PhraseEditorElement2& e)
{
    e.SetFrame(PRect(0, 0, 400, 300));
    e.view_start = 0;
    e.view_end = 8192;
    e.one_beat_width = 32;
    e.lowest_note = 48;
    e.highest_note = 72;
    e.one_note_height = 10;
}

// Pairs come out in list order, so a comparison also fails when an edit leaves the right notes in
// the wrong order.
std::vector<std::pair<int, int>> Spans(const PhraseNoteList& list)
{
    std::vector<std::pair<int, int>> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length});
    return out;
}

// An element over shown phrases it deletes itself.
struct ListRig
{
    explicit ListRig(int mode = 2, uint64_t flags = 0) : e(nullptr, flags, mode) { Configure(e); }
    // The destructor body runs before the member e is destroyed, so the list can still be read
    // here.
    ~ListRig()
    {
        // Walking the element's own list, not remembered pointers, also frees phrases that a
        // command added, such as the one made by NoteEditing_MoveSelectedNotesToNewPhrase. Flags
        // that make the element delete its phrases must not be used with this rig, or they would
        // be deleted twice.
        for (PhraseInstance* p : e.phrase_list)
            delete p;
    }
    PhraseInstance* Add(int position, int length, const std::vector<Span>& spans)
    {
        PhraseInstance* p = MakePhrase(position, length, spans);
        e.AddPhrase(p);
        return p;
    }
    PhraseEditorElement2 e;
};

// An element over two tracks of a song of eight 4/4 bars.
struct TrackRig
{
    // The element is declared after the song and is therefore destroyed first, while the tracks it
    // points to still exist.
    explicit TrackRig(int mode = 2, uint64_t flags = 0) : e(nullptr, flags, mode)
    {
        Configure(e);
        // Eight bars of 1024 ticks make 8192, the same end as the view set by Configure.
        songcore_test::BuildLine(song, {1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024});
        first = songcore_test::AddKindTrack(song, kInstrumentMIDI);
        second = songcore_test::AddKindTrack(song, kInstrumentMIDI);
        e.AddTrack(first);
        e.AddTrack(second);
    }
    PhraseInstance* Add(Track& track, int position, int length, const std::vector<Span>& spans)
    {
        PhraseInstance* p = MakePhrase(position, length, spans);
        // A refused phrase would leave the test working on one that is not in the track, so the
        // result is checked here for each caller.
        EXPECT_TRUE(track.AddPhrase(p, position));
        return p;
    }
    Song song;
    Track* first = nullptr;
    Track* second = nullptr;
    PhraseEditorElement2 e;
};

// Asking the element for the rectangle keeps the tests free of fixed pixel positions. The index
// refers to the list GetNoteList picks for the current mode and must exist there. Call it again
// after changing a flag that affects drawing, as the drum map test does.
PRect NoteRect(PhraseEditorElement2& e, PhraseInstance* p, int index)
{
    float x0, y0, x1, y1;
    e.NotePosition(p, &e.GetNoteList(p)->EventAt(index), &x0, &y0, &x1, &y1);
    return PRect(x0, y0, x1, y1);
}

// ---- Hit testing ----

TEST(PhraseEditorHitTest, NoteEdgesEndZoneAndDrumMapWidening)
{
    // The note starts at pixel 32 and ends at 64. Its left and top edges belong to it, its right
    // and bottom edges do not, so two notes that touch never both claim the point between them.
    ListRig rig;
    PhraseInstance* p = rig.Add(0, 2048, {{256, 256, 60}});
    const PRect r = NoteRect(rig.e, p, 0); // 32 wide, 10 high
    PhraseInstance* found = nullptr;
    int index = -1;
    bool atEnd = true;
    EXPECT_TRUE(rig.e.FindPhraseNote(PPoint(r.left, r.top), &found, &index, &atEnd));
    EXPECT_EQ(found, p);
    EXPECT_EQ(index, 0);
    EXPECT_FALSE(atEnd);
    // Each of the three result pointers may be null when the caller only wants to know whether
    // something was hit.
    EXPECT_FALSE(rig.e.FindPhraseNote(PPoint(r.right, r.top), nullptr, nullptr, nullptr));
    EXPECT_FALSE(rig.e.FindPhraseNote(PPoint(r.left, r.bottom), nullptr, nullptr, nullptr));
    // zone = min(16, max(7.5, 2 units)): a point just inside the end resizes.
    EXPECT_TRUE(rig.e.FindPhraseNote(PPoint(r.right - 1, r.top), nullptr, nullptr, &atEnd));
    EXPECT_TRUE(atEnd);

    // A drum mark (5 wide) is hit up to its width left of its start, never at its end.
    rig.e.edit_flags |= PE_DRUM_MAP;
    // The rectangle is taken again because the drum map flag replaces the 32 pixel width by a
    // fixed mark width.
    const PRect d = NoteRect(rig.e, p, 0);
    const float w = d.right - d.left;
    // With a mark 5 pixels wide, the point 5 pixels left of its start still hits and the point 6
    // pixels left misses. A mark shows no length, so even its last pixel must not report the end
    // zone.
    EXPECT_TRUE(rig.e.FindPhraseNote(PPoint(d.left - w, d.top), nullptr, nullptr, &atEnd));
    EXPECT_FALSE(atEnd);
    EXPECT_TRUE(rig.e.FindPhraseNote(PPoint(d.right - 1, d.top), nullptr, nullptr, &atEnd));
    EXPECT_FALSE(atEnd);
    EXPECT_FALSE(rig.e.FindPhraseNote(PPoint(d.left - w - 1, d.top), nullptr, nullptr, nullptr));
}

TEST(PhraseEditorHitTest, HigherLaneWinsInThePhraseListAndFlaggedNotesAreSkipped)
{
    // All three notes share start, length and pitch, so only the lane and the list order can
    // decide which is found.
    ListRig rig;
    // Lane 1 listed first, then lane 0, then lane 1 again: the first lane-1 note wins.
    PhraseInstance* p =
        rig.Add(0, 2048, {{0, 256, 60, 0, 0x21}, {0, 256, 60, 0, 0x20}, {0, 256, 60, 0, 0x21}});
    const PRect r = NoteRect(rig.e, p, 0);
    int index = -1;
    ASSERT_TRUE(rig.e.FindPhraseNote(PPoint(r.left + 1, r.top + 1), nullptr, &index, nullptr));
    EXPECT_EQ(index, 0);
    // With note 0 skipped, notes 1 and 2 remain. Note 2 is found although it comes later, which
    // shows that the lane counts before the order. The flag is set in the working list because
    // mode 2 searches that one.
    p->editingNotes.EventAt(0).flags |= 0x800;
    ASSERT_TRUE(rig.e.FindPhraseNote(PPoint(r.left + 1, r.top + 1), nullptr, &index, nullptr));
    EXPECT_EQ(index, 2);
    // This flag lets marked notes be hit again, so the answer returns to note 0.
    rig.e.edit_flags |= PE_HIT_FLAGGED_NOTES;
    ASSERT_TRUE(rig.e.FindPhraseNote(PPoint(r.left + 1, r.top + 1), nullptr, &index, nullptr));
    EXPECT_EQ(index, 0);
}

TEST(PhraseEditorHitTest, NearestPhraseSkipsExcludedHiddenAndCounterpointTracks)
{
    // Phrase a covers pixels 0 to 128 and b covers 256 to 384, so both lie within the frame and
    // the middle of b is far from a.
    TrackRig rig(1);
    PhraseInstance* a = rig.Add(*rig.first, 0, 1024, {{0, 256, 60}});
    PhraseInstance* b = rig.Add(*rig.second, 2048, 1024, {{0, 256, 62}});
    const PRect box = rig.e.PhrasePosition(b);
    ASSERT_LT(box.left, box.right);
    ASSERT_LT(box.top, box.bottom);
    const PPoint inside((box.left + box.right) / 2, box.bottom - 2);
    PhraseInstance* found = nullptr;
    EXPECT_TRUE(rig.e.FindNearestPhrase(inside, &found, false, nullptr));
    EXPECT_EQ(found, b);
    // Excluding b leaves only a, which is too far away to be taken as nearest: the search has a
    // limit and does not simply return whatever remains.
    EXPECT_FALSE(rig.e.FindNearestPhrase(inside, &found, false, b));
    EXPECT_FALSE(rig.e.PointIsInsidePhraseNote(inside, a));

    rig.second->SetHiddenInEditor(1);
    EXPECT_FALSE(rig.e.FindNearestPhrase(inside, nullptr, false, nullptr));
    // The track is shown again first, so the next miss can only come from the counterpoint mode.
    rig.second->SetHiddenInEditor(0);
    rig.song.SetCounterpointEnvelopeMode(1);
    EXPECT_FALSE(rig.e.FindNearestPhrase(inside, nullptr, false, nullptr));
}

TEST(PhraseEditorHitTest, RhythmNoteKeepsTheTruncatedBestDistance)
{
    ListRig rig;
    // The tolerance grows with the row height, and 5 pixels let both notes qualify. Otherwise the
    // comparison between them would never take place.
    rig.e.one_note_height = 20; // tolerance 5
    PhraseInstance* p = rig.Add(0, 2048, {{800, 64, 60}, {856, 64, 60}});
    // 800 / 8 = 100 and 856 / 8 = 107. The distances below depend on these exact pixels, so the
    // test stops if the geometry differs.
    ASSERT_EQ(NoteRect(rig.e, p, 0).left, 100.0f);
    ASSERT_EQ(NoteRect(rig.e, p, 1).left, 107.0f);
    // 3.6 and 3.4 pixels away: the stored best is 3, and 3.4 is not below it.
    PhraseInstance* found = nullptr;
    int index = -1;
    // Note 0 is kept although note 1 is nearer by 0.2 pixels. A change that stores the distance as
    // a float would return 1 here and alter which note a click picks.
    ASSERT_TRUE(rig.e.FindRhythmNote(PPoint(103.6f, 150), &found, &index, nullptr));
    EXPECT_EQ(index, 0);

    int position = 0;
    // All three pointers are required by this function, unlike FindRhythmNote, which accepted a
    // null position just above.
    EXPECT_FALSE(rig.e.FindRhythmNoteAtPosition(nullptr, &index, &position));
    EXPECT_FALSE(rig.e.FindRhythmNoteAtPosition(&found, nullptr, &position));
    EXPECT_FALSE(rig.e.FindRhythmNoteAtPosition(&found, &index, nullptr));
}

TEST(PhraseEditorHitTest, RhythmFallbackComparesAbsoluteTicksWhenScrolled)
{
    ListRig rig;
    // Scrolling by 1024 ticks makes the distance from the view start differ from the song
    // position: the note is at 256 in the view but at 1280 in the song.
    rig.e.view_start = 1024;
    rig.e.SetSnap(256);
    PhraseInstance* p = rig.Add(1024, 2048, {{256, 64, 60}}); // absolute 1280
    const PRect r = NoteRect(rig.e, p, 0);
    // Ten pixels right of the start: outside the tolerance, snapping back to 1280.
    PhraseInstance* found = nullptr;
    int index = -1, position = -1;
    // The point is at pixel 42, which is 336 ticks into the view or 1360 in the song. Snapping to
    // 256 gives 1280, the note's absolute start. Comparing the view-relative 256 instead would
    // find no note.
    ASSERT_TRUE(rig.e.FindRhythmNote(PPoint(r.left + 10, r.top), &found, &index, &position));
    EXPECT_EQ(position, 1280);
    EXPECT_EQ(found, p);
    EXPECT_EQ(index, 0);
}

// ---- Selection ----

TEST(PhraseEditorSelection, EmptyElementAndModeEight)
{
    // With nothing to work on, the calls report that nothing changed, count zero or return null;
    // the reference phrase is not in the element and is never returned.
    ListRig empty;
    TArray<SelectedPhraseAndNote> records;
    EXPECT_FALSE(empty.e.DeselectAllNotes());
    EXPECT_EQ(empty.e.GetAllSelectedNotes(&records, true), 0);
    EXPECT_EQ(records.CountItems(), 0);
    PhraseInstance ref(nullptr);
    EXPECT_EQ(empty.e.FindClosestSelectedPhrase(&ref), nullptr);

    // Both the phrase and its note start out selected, so a deselect that wrongly acted in this
    // mode would show in the last two checks.
    ListRig eight(8);
    PhraseInstance* p = eight.Add(0, 1024, {{0, 256, 60, kNoteSelected}});
    p->selected = true;
    EXPECT_FALSE(eight.e.DeselectAllNotes());
    eight.e.SelectAllPhrases(nullptr, 0, 4096);
    EXPECT_EQ(eight.e.GetAllSelectedNotes(&records, true), 0);
    EXPECT_EQ(eight.e.FindClosestSelectedPhrase(p), nullptr);
    EXPECT_TRUE(p->selected);
    EXPECT_TRUE(p->editingNotes.EventAt(0).IsSelected());
}

TEST(PhraseEditorSelection, LockedNotesAndLinkedCopies)
{
    TrackRig rig;
    // Phrase a holds one locked and one free note, both selected; the second argument of
    // GetAllSelectedNotes decides whether the locked one counts.
    PhraseInstance* a = rig.Add(*rig.first, 0, 1024,
                                {{0, 256, 60, kNoteSelected | kNoteLocked}, {256, 256, 62, kNoteSelected}});
    PhraseInstance* copy = rig.Add(*rig.first, 1024, 1024, {{0, 256, 64, kNoteSelected}});
    // On a track a linked copy is passed over, so its selected note adds nothing to the counts
    // below. Otherwise the first count would be 3.
    copy->ghostSource = a;
    TArray<SelectedPhraseAndNote> records;
    EXPECT_EQ(rig.e.GetAllSelectedNotes(&records, true), 2);
    // Records are appended and the array is not emptied first: 2 from the first call and 1 from
    // this one make 3, and the new record is item 2. A caller that reuses an array must clear it
    // itself.
    EXPECT_EQ(rig.e.GetAllSelectedNotes(&records, false), 1);
    ASSERT_EQ(records.CountItems(), 3);
    EXPECT_EQ(records.ItemAt(2).phrase, a);
    EXPECT_EQ(records.ItemAt(2).index, 1);
    EXPECT_EQ(records.ItemAt(2).notes, &a->editingNotes);
    TList<PhraseNoteEvent*> events;
    // This overload has no argument for locked notes and includes them.
    EXPECT_EQ(rig.e.GetAllSelectedNotes(&events), 2);
    copy->ghostSource = nullptr; // the track's tear-down must not follow it

    // Shown phrases: a linked copy is collected.
    ListRig shown;
    PhraseInstance* b = shown.Add(0, 1024, {{0, 256, 60, kNoteSelected}});
    PhraseInstance* c = shown.Add(1024, 1024, {{0, 256, 60, kNoteSelected}});
    c->ghostSource = b;
    // A null array is allowed and gives just the count; the cast is needed to choose between the
    // two overloads.
    EXPECT_EQ(shown.e.GetAllSelectedNotes(static_cast<TArray<SelectedPhraseAndNote>*>(nullptr), true), 2);
    // The rig deletes b before c, so the link must be cut while b still exists.
    c->ghostSource = nullptr;
}

TEST(PhraseEditorSelection, PhraseOperations)
{
    TrackRig rig;
    // Phrase a covers 0 to 1024, b 2048 to 3072 and c, on the other track, 1024 to 1536. These
    // borders touch the ranges used below on purpose.
    PhraseInstance* a = rig.Add(*rig.first, 0, 1024, {{0, 256, 60}});
    PhraseInstance* b = rig.Add(*rig.first, 2048, 1024, {{0, 256, 60}});
    PhraseInstance* c = rig.Add(*rig.second, 1024, 512, {{0, 256, 60}});
    // A selected phrase alone: deselecting reports it.
    b->selected = true;
    EXPECT_TRUE(rig.e.DeselectAllNotes());
    EXPECT_FALSE(b->selected);

    // A range of no length selects nothing, even though c starts exactly at 1024 and a ends there.
    rig.e.SelectAllPhrases(nullptr, 1024, 1024);
    EXPECT_FALSE(a->selected || b->selected || c->selected);
    rig.e.SelectAllPhrases(nullptr, 0, 2048); // 2048 itself is out
    EXPECT_TRUE(a->selected && c->selected);
    EXPECT_FALSE(b->selected);
    // Only the first track's selected phrases are candidates.
    EXPECT_EQ(rig.e.FindClosestSelectedPhrase(c), a);
    // Given a track, only its phrases are deselected; a on the first track keeps its mark.
    EXPECT_TRUE(rig.e.DeselectAllPhrases(rig.second));
    EXPECT_FALSE(c->selected);
    EXPECT_TRUE(a->selected);

    b->editingNotes.EventAt(0).flags |= kNoteSelected;
    c->editingNotes.EventAt(0).flags |= kNoteSelected;
    // The result is true because b lost a selected note, while c is protected by its track.
    EXPECT_TRUE(rig.e.DeselectAllNotesExceptInTrack(rig.second));
    EXPECT_FALSE(b->editingNotes.EventAt(0).IsSelected());
    EXPECT_TRUE(c->editingNotes.EventAt(0).IsSelected());

    // Phrase c was deselected above, so the flag on its note is what makes it count here. The note
    // in b is no longer selected and gets no copy.
    rig.e.DuplicateSelectedPhraseNotes();
    EXPECT_EQ(c->editingNotes.CountEvents(), 2);
    EXPECT_EQ(b->editingNotes.CountEvents(), 1);
}

// ---- Fitting ----

TEST(PhraseEditorFitting, ShownPhraseCutsOrExtends)
{
    // Notes are cut when autoExtend is 0. Otherwise the phrase grows in whole beats with half a
    // beat of room after the last note: an end at 1152 needs 1152 + 128 = 1280, while 1153 needs
    // 1281 and so gets 1536. A note starting exactly at the end is removed in both settings. A
    // note at -10 puts one beat in front, which moves every start by 256.
    struct Case
    {
        const char* what;
        int autoExtend;
        std::vector<Span> notes;
        std::vector<std::pair<int, int>> after;
        int length;
    } cases[] = {
        {"cut front", 0, {{-100, 400, 60}}, {{0, 300}}, 1024},
        {"gone at front", 0, {{-300, 250, 60}}, {}, 1024},
        {"cut end", 0, {{1000, 100, 60}}, {{1000, 24}}, 1024},
        {"at the end", 0, {{1024, 100, 60}}, {}, 1024},
        {"1 past", 1, {{1000, 25, 60}}, {{1000, 25}}, 1280},
        {"128 past", 1, {{1000, 152, 60}}, {{1000, 152}}, 1280},
        {"129 past", 1, {{1000, 153, 60}}, {{1000, 153}}, 1536},
        {"at the end, extending", 1, {{1024, 100, 60}}, {}, 1024},
        {"front", 1, {{-10, 100, 60}, {500, 10, 60}}, {{246, 100}, {756, 10}}, 1280},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ListRig rig;
        rig.e.SetAutoExtend(c.autoExtend);
        // The view ends where the phrase ends, so the last check can show that it follows each new
        // length.
        rig.e.view_end = 1024;
        PhraseInstance* p = rig.Add(0, 1024, c.notes);
        EXPECT_TRUE(rig.e.ExtendPhraseOrCutNotes());
        EXPECT_EQ(Spans(p->editingNotes), c.after);
        EXPECT_EQ(p->Length(), c.length);
        // The length is kept in the phrase and in its note list; both must agree after fitting.
        EXPECT_EQ(p->editingNotes.phraseLength, c.length);
        EXPECT_EQ(rig.e.view_end, c.length);
    }
    ListRig off;
    // This flag turns fitting off altogether, so the note ending at 1100 stays 76 ticks too long
    // and the call returns false.
    off.e.edit_flags |= PE_NO_EXTEND_OR_CUT;
    PhraseInstance* p = off.Add(0, 1024, {{1000, 100, 60}});
    EXPECT_FALSE(off.e.ExtendPhraseOrCutNotes());
    EXPECT_EQ(Spans(p->editingNotes), (std::vector<std::pair<int, int>>{{1000, 100}}));
}

TEST(PhraseEditorFitting, TrackPhrasesSpanTheirNotesInWholeBeats)
{
    // The start of the phrase is rounded down and its end rounded up to 256 ticks, with no extra
    // room. For a note from 900 to 1200 the phrase runs from 768 to 1280: it moves from 1024 to
    // 1792, is 512 long, and the note then starts at 900 - 768 = 132.
    struct Case
    {
        const char* what;
        std::vector<Span> notes;
        int position, length;
        std::vector<std::pair<int, int>> after;
    } cases[] = {
        {"shrinks", {{0, 700, 60}}, 1024, 768, {{0, 700}}},
        {"moves later", {{300, 200, 60}}, 1280, 256, {{44, 200}}},
        {"moves earlier", {{-1, 100, 60}, {200, 100, 60}}, 768, 768, {{255, 100}, {456, 100}}},
        {"grows, then drops its empty front", {{900, 300, 60}}, 1792, 512, {{132, 300}}},
        {"grows", {{0, 10, 60}, {900, 300, 60}}, 1024, 1280, {{0, 10}, {900, 300}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TrackRig rig;
        PhraseInstance* p = rig.Add(*rig.first, 1024, 1024, c.notes);
        // Absolute starts are recorded first because fitting changes both the phrase position and
        // the relative starts. Their sum must stay the same, or the music would shift in time.
        std::vector<long long> before;
        for (const PhraseNoteEvent& n : p->editingNotes.events)
            before.push_back((long long)p->Position() + n.start);
        // False comes back although phrases on the track move and change length, so the result
        // must not be read as "nothing changed".
        EXPECT_FALSE(rig.e.ExtendPhraseOrCutNotes());
        EXPECT_EQ(p->Position(), c.position);
        EXPECT_EQ(p->Length(), c.length);
        EXPECT_EQ(Spans(p->editingNotes), c.after);
        for (int i = 0; i < p->editingNotes.CountEvents(); ++i)
            EXPECT_EQ((long long)p->Position() + p->editingNotes.EventAt(i).start, before[size_t(i)]);
    }
}

TEST(PhraseEditorFitting, ExternalLengthAndLowestNote)
{
    ListRig rig;
    rig.e.SetAutoExtend(1);
    PhraseInstance* p = rig.Add(0, 1024, {{0, 256, 60}, {400, 300, 60}, {600, 10, 60}});
    // The given length wins over auto extend: the note from 400 to 700 is cut to 112 and the one
    // at 600 is removed. The setting itself must still be 1 afterwards.
    rig.e.PhraseEditor_SetPhraseLengthExternally(512, true);
    EXPECT_EQ(Spans(p->editingNotes), (std::vector<std::pair<int, int>>{{0, 256}, {400, 112}}));
    EXPECT_EQ(rig.e.auto_extend_mode, 1);
    EXPECT_EQ(rig.e.view_end, 512);
    EXPECT_EQ(p->def.length, 512);

    rig.e.note_area_offset = 4;
    // Both steps are far larger than the range of notes, so they end at the limits 0 and 96.
    // Moving also drops the pixel offset and stores the current row height along with the lowest
    // note.
    rig.e.IncrementPianoRollLowestNote(-200);
    EXPECT_EQ(rig.e.zoom_lowest_note, 0);
    EXPECT_EQ(rig.e.note_area_offset, 0);
    rig.e.IncrementPianoRollLowestNote(200);
    EXPECT_EQ(rig.e.zoom_lowest_note, 96);
    EXPECT_EQ(rig.e.zoom_note_height, rig.e.one_note_height);
}

// ---- Commands ----

TEST(PhraseEditorCommands, NudgeFitsTrackPhrasesAndSaturatesPitch)
{
    TrackRig rig;
    PhraseInstance* p = rig.Add(*rig.first, 0, 1024, {{0, 64, 60}, {960, 64, 60, kNoteSelected}});
    int reports = 0;
    rig.e.notes_changed_callback = [&] { ++reports; };
    // The note moves from 960 to 1024, exactly the old end of the phrase. On a track the phrase
    // grows around it, to 1280, instead of losing it. Moving and fitting together give one report.
    rig.e.External_MoveSelectedNotes(64, 0, false);
    EXPECT_EQ(p->editingNotes.EventAt(1).start, 1024);
    EXPECT_EQ(p->Length(), 1280);
    EXPECT_EQ(reports, 1);

    ListRig shown;
    PhraseInstance* q = shown.Add(0, 1024,
                                  {{960, 64, 127, kNoteSelected}, {0, 64, 0, kNoteSelected}});
    q->editingNotes.EventAt(0).noteValue = 127; // absolute 127
    // Without the absolute flag the note is relative, and its pitch is held in noteValue and
    // semitoneOffset.
    q->editingNotes.EventAt(1).flags &= ~kNoteAbsolute;
    q->editingNotes.EventAt(1).noteValue = 120; // a relative index byte
    q->editingNotes.EventAt(1).semitoneOffset = -120;
    // 127 + 20 and 120 + 20 both stop at 127. Wrapping round would turn a high note into a low
    // one.
    shown.e.External_MoveSelectedNotes(0, 20, false);
    EXPECT_EQ(q->editingNotes.EventAt(0).noteValue, 127);
    EXPECT_EQ(q->editingNotes.EventAt(1).noteValue, 127);
    // With true as the last argument the relative note's semitone offset moves: -120 - 20 = -140
    // stops at -128, the lowest value of a signed byte.
    shown.e.External_MoveSelectedNotes(0, -20, true);
    EXPECT_EQ(q->editingNotes.EventAt(1).semitoneOffset, -128);
    EXPECT_EQ(shown.e.positions_before_edit.CountItems(), 2);
}

TEST(PhraseEditorCommands, RemovingTheLastNotesRemovesTheTrackPhraseAndForgetsIt)
{
    TrackRig rig;
    PhraseInstance* gone = rig.Add(*rig.first, 0, 1024, {{0, 64, 60, kNoteSelected}});
    // One of the two selected notes is locked and survives the removal, so this phrase never
    // becomes empty and has to stay on the track.
    PhraseInstance* kept = rig.Add(*rig.first, 1024, 1024,
                                   {{0, 64, 60, kNoteSelected | kNoteLocked}, {64, 64, 62, kNoteSelected}});
    // The element remembers phrases by pointer. Both are set to the phrase about to go, since a
    // pointer left behind would be used by the next mouse action.
    rig.e.phrase_in_focus = gone;
    rig.e.phrase_to_drop_onto = gone;
    rig.e.RemoveAllSelectedNotes();
    ASSERT_EQ(rig.first->CountPhrases(), 1);
    EXPECT_EQ(rig.first->PhraseAt(0), kept);
    EXPECT_EQ(rig.e.phrase_in_focus, nullptr);
    EXPECT_EQ(rig.e.phrase_to_drop_onto, nullptr);
    EXPECT_EQ(Spans(kept->editingNotes), (std::vector<std::pair<int, int>>{{0, 64}}));

    // With this flag a phrase stays on its track even after its last note is removed.
    TrackRig keep(2, PE_KEEP_EMPTY_PHRASES);
    keep.Add(*keep.first, 0, 1024, {{0, 64, 60, kNoteSelected}});
    keep.e.RemoveAllSelectedNotes();
    EXPECT_EQ(keep.first->CountPhrases(), 1);

    // Fixed notes cannot be removed, selected or not.
    ListRig fixed(2, PE_NOTES_FIXED);
    PhraseInstance* f = fixed.Add(0, 1024, {{0, 64, 60, kNoteSelected}});
    fixed.e.RemoveAllSelectedNotes();
    EXPECT_EQ(f->editingNotes.CountEvents(), 1);
}

TEST(PhraseEditorCommands, RefusedSongLockSkipsTheEditAndLosesNothing)
{
    TrackRig rig;
    PhraseInstance* p = rig.Add(*rig.first, 0, 1024, {{256, 64, 60, kNoteSelected}});
    // The reservation takes the id of the thread that runs the lambda, and the join makes sure it
    // is in place before the edits start.
    std::thread other([&] { rig.song.Locker()->AllowLockingForOneThread(pthread_self()); });
    other.join();
    // Reserved to a thread that has ended: any other thread is refused.
    rig.e.External_MoveSelectedNotes(64, 1, false);
    rig.e.RemoveAllSelectedNotes();
    // Zero lifts the reservation, so that later use of the song is not refused as well.
    rig.song.Locker()->AllowLockingForOneThread(0);
    EXPECT_EQ(Spans(p->editingNotes), (std::vector<std::pair<int, int>>{{256, 64}}));
    EXPECT_EQ(rig.first->CountPhrases(), 1);
}

TEST(PhraseEditorCommands, ClipboardSplitAndListOperations)
{
    ListRig rig;
    PhraseInstance* p = rig.Add(0, 1024, {{0, 256, 60}, {256, 256, 62}});
    TList<PhraseInstance*> clipboard;
    // Nothing is selected, yet one phrase arrives: it has no notes but keeps the length of 1024.
    rig.e.External_InsertSelectionToClipboard(&clipboard);
    ASSERT_EQ(clipboard.CountItems(), 1);
    EXPECT_EQ(clipboard.FirstItem()->def.noteList.CountEvents(), 0);
    EXPECT_EQ(clipboard.FirstItem()->def.noteList.phraseLength, 1024);
    // The phrase on the clipboard is a new object that belongs to the caller.
    delete clipboard.FirstItem();

    // The time pointer on a note's start splits nothing there.
    rig.e.time_pointer_pos = 256;
    // Tick 256 is the end of the first note and the start of the second, so a split there would
    // leave a piece of length 0.
    rig.e.External_SplitNotesOnPlaybackPosition();
    EXPECT_EQ(p->editingNotes.CountEvents(), 2);
    rig.e.time_pointer_pos = 128;
    // Tick 128 lies inside the first note, which becomes 0 to 128 and 128 to 256; the new piece is
    // placed right behind it, keeping the list in order of start.
    rig.e.External_SplitNotesOnPlaybackPosition();
    EXPECT_EQ(Spans(p->editingNotes),
              (std::vector<std::pair<int, int>>{{0, 128}, {128, 128}, {256, 256}}));
    EXPECT_EQ(rig.e.positions_after_edit.CountItems(), 1);

    // Legato without a selection touches every note.
    p->editingNotes.EventAt(0).length = 10;
    rig.e.External_Legato();
    // The note is stretched from 10 ticks to 128, up to the start of the next one.
    EXPECT_EQ(p->editingNotes.EventAt(0).length, 128);
}

TEST(PhraseEditorCommands, MoveToNewPhraseAndEmptyElements)
{
    // No command may create a phrase or fail when the element shows none.
    ListRig empty;
    empty.e.External_MoveSelectedNotes(64, 1, true);
    empty.e.External_RemoveSelectedNotes();
    empty.e.External_QuantizeAllNotes(4);
    empty.e.NoteEditing_MoveSelectedNotesToNewPhrase();
    EXPECT_TRUE(empty.e.phrase_list.IsEmpty());

    ListRig rig;
    // The phrase begins at 512, so the selected note sounds at 512 + 512 = 1024. A phrase starting
    // at 0 would hide a mistake between relative and absolute ticks.
    PhraseInstance* p = rig.Add(512, 2048, {{0, 256, 60}, {512, 256, 62, kNoteSelected}});
    rig.e.NoteEditing_MoveSelectedNotesToNewPhrase();
    ASSERT_EQ(rig.e.phrase_list.CountItems(), 2);
    EXPECT_EQ(p->editingNotes.CountEvents(), 1);
    PhraseInstance* fresh = rig.e.phrase_list.ItemAt(1);
    ASSERT_EQ(fresh->editingNotes.CountEvents(), 1);
    // Only the sum is checked: the new phrase may start elsewhere as long as the note keeps its
    // place in time.
    EXPECT_EQ((long long)fresh->Position() + fresh->editingNotes.EventAt(0).start, 1024);
    EXPECT_STREQ(fresh->def.name.String(), "New");
}

TEST(PhraseEditorCommands, BadInputChangesNothingOrStaysInRange)
{
    // Mode 8 has no note list: no command finds a note.
    ListRig eight(8);
    PhraseInstance* p = eight.Add(0, 1024, {{0, 64, 60, kNoteSelected}});
    eight.e.External_MoveSelectedNotes(64, 1, false);
    eight.e.RemoveAllSelectedNotes();
    eight.e.External_JoinNotes();
    EXPECT_EQ(Spans(p->editingNotes), (std::vector<std::pair<int, int>>{{0, 64}}));

    // Every note locked: nothing is removed, and the track phrase stays.
    TrackRig locked;
    PhraseInstance* q = locked.Add(*locked.first, 0, 1024,
                                   {{0, 64, 60, kNoteSelected | kNoteLocked}});
    // A phrase is removed only if its notes are really gone, not because all of them were
    // selected.
    locked.e.RemoveAllSelectedNotes();
    ASSERT_EQ(locked.first->CountPhrases(), 1);
    EXPECT_EQ(q->editingNotes.CountEvents(), 1);

    // Extreme starts and lengths: fitting and nudging never overflow.
    TrackRig huge;
    // One note reaches almost to the largest int and the other starts about two billion ticks
    // before the phrase, so the distance between them does not fit into 32 bits.
    PhraseInstance* h = huge.Add(*huge.first, 0, 1024,
                                 {{0, INT32_MAX - 10, 60, kNoteSelected}, {-2000000000, 10, 60}});
    huge.e.ExtendPhraseOrCutNotes();
    EXPECT_GT(h->Length(), 0);
    huge.e.External_MoveSelectedNotes(INT32_MAX, 0, false);
    EXPECT_LE((long long)h->editingNotes.EventAt(0).start, INT32_MAX);

    ListRig shown;
    shown.e.SetAutoExtend(1);
    // The room needed in front and behind adds up to more than an int can hold. A sum that wrapped
    // would show as a negative length.
    PhraseInstance* s1 = shown.Add(0, 1024, {{-2000000000, 10, 60}, {0, INT32_MAX, 60}});
    EXPECT_TRUE(shown.e.ExtendPhraseOrCutNotes());
    EXPECT_GT(s1->Length(), 0);
}

TEST(TrackPhraseList, RemovePhraseLowLevelOnlyUnlinks)
{
    TrackRig rig;
    Track& track = *rig.first;
    PhraseInstance* a = rig.Add(track, 0, 1024, {});
    PhraseInstance* b = rig.Add(track, 1024, 1024, {});
    PhraseInstance outside(nullptr);
    // A phrase that is not in the track and a null pointer are both ignored, and the count stays
    // at 2.
    track.RemovePhrase_LowLevel_NoDelete(&outside);
    track.RemovePhrase_LowLevel_NoDelete(nullptr);
    EXPECT_EQ(track.CountPhrases(), 2);
    track.RemovePhrase_LowLevel_NoDelete(a);
    ASSERT_EQ(track.CountPhrases(), 1);
    EXPECT_EQ(track.PhraseAt(0), b);
    EXPECT_EQ(a->Position(), 0); // untouched and still alive
    // Unlinking ends the track's hold on the phrase, so the test has to delete it.
    delete a;
}

} // namespace

// Time editing of a phrase note list: look-ups by position, cutting,
// inserting and removing time, splitting, joining, duplicating, locking,
// moving notes between lists and trimming the empty space of a phrase.
#include "MIDICCCurveList.h"
#include "NoteListSupport.h"
#include "PhraseNoteList.h"
#include "TList.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

namespace
{
using cantivo_test::ListOf;
using cantivo_test::Note;

// The note is taken by value, so the caller's own note keeps its flags and only the returned copy
// is selected. This lets a test wrap a note in place inside ListOf. Other flag bits are kept.
PhraseNoteEvent Selected(PhraseNoteEvent n)
{
    n.flags |= kNoteSelected;
    return n;
}

// Each note as {start, length, tag}, in list order.
struct Span
{
    int start;
    int length;
    int tag;
    // The defaulted comparison covers start, length and tag, which lets EXPECT_EQ compare whole
    // vectors of spans in one step.
    bool operator==(const Span&) const = default;
};

// The tag is read from articulationId, which the third argument of Note fills. Halves of a split
// note and copied notes keep it, so an expected list shows which source note each piece came from.
// Flags are not part of a span; SelectionOf checks those.
std::vector<Span> SpansOf(const PhraseNoteList& list)
{
    std::vector<Span> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length, static_cast<int>(n.articulationId)});
    return out;
}

std::vector<bool> SelectionOf(const PhraseNoteList& list)
{
    std::vector<bool> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back(n.IsSelected());
    return out;
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the same
// namespace as Span. Without it a failed comparison would print raw bytes.
void PrintTo(const Span& s, std::ostream* os)
{
    *os << "{" << s.start << ", " << s.length << ", #" << s.tag << "}";
}

// Returns a new list holding one curve with one point. The tests pass it to SetCurves and never
// delete it themselves, so they rely on the note to own it from then on.
MIDICCCurveList* OneCurve()
{
    auto* list = new MIDICCCurveList();
    MIDICCCurve* curve = list->AddCC(7, 1, false, -1);
    curve->AddPoint(0, 0.5f, 1.0f, kCurveExponential, false);
    return list;
}
} // namespace

// ---- Look-ups ----

TEST(PhraseNoteListTimeLookups, PositionsAndNominalStarts)
{
    PhraseNoteEvent late = Note(600, 100, 3);
    late.startOffset = 100; // nominal start 500
    const PhraseNoteList list = ListOf({Note(0, 100, 1), Note(256, 100, 2), late});
    EXPECT_EQ(list.FindNoteIndexAt(256), 1);
    // Note 3 nominally begins at 500 but sounds from 600, and this look-up does not go by the
    // nominal start, so it finds nothing.
    EXPECT_EQ(list.FindNoteIndexAt(500), -1);
    EXPECT_EQ(list.FindNextNoteIndexFrom(1), 1);
    EXPECT_EQ(list.FindNextNoteIndexFrom(256), 1);
    // The search includes its own position, as the 256 above shows, but compares starts only. At
    // 601 note 3 still sounds until 700, yet it began at 600 and is not found.
    EXPECT_EQ(list.FindNextNoteIndexFrom(601), -1);

    // The nominal start is start minus startOffset, here 600 - 100 = 500, and it is the one tick
    // in the range [500, 501).
    EXPECT_TRUE(list.HasEvent(500, 501));
    EXPECT_FALSE(list.HasEvent(501, 600)); // 600 is the sounding start, not the nominal one
    EXPECT_FALSE(list.HasEvent(0, 0));     // the range is half open
    EXPECT_TRUE(list.HasEventBeginningAt(500));
    EXPECT_FALSE(list.HasEventBeginningAt(600));

    const PhraseNoteList empty;
    EXPECT_EQ(empty.FindNoteIndexAt(0), -1);
    EXPECT_EQ(empty.FindNextNoteIndexFrom(INT_MIN), -1);
    EXPECT_FALSE(empty.HasEvent(INT_MIN, INT_MAX));
}

TEST(PhraseNoteListTimeLookups, LengthCountsPlayableNotesOnly)
{
    // The ends are 300, 1000 and 300. The length is the largest end in the list, not the end of
    // the last note.
    PhraseNoteList list = ListOf({Note(0, 300), Note(100, 900), Note(200, 100)});
    EXPECT_EQ(list.GetLength(), 1000);
    // Marking the longest note as cut takes its end of 1000 out of the reckoning, which leaves
    // 300.
    list.EventAt(1).renderedNote = kRenderedNoteCut;
    EXPECT_EQ(list.GetLength(), 300);
    for (PhraseNoteEvent& n : list.events)
        n.renderedNote = kRenderedNoteCut;
    // A list that has notes but no playable one gives this large negative value, while a list with
    // no notes gives 0. A caller must be ready for both results.
    EXPECT_EQ(list.GetLength(), -10000000);
    EXPECT_EQ(PhraseNoteList().GetLength(), 0);
}

// The whole list is searched, so the notes need not be sorted, and a negative start is returned as
// it is. The 0 for an empty list looks the same as a first note at 0.
TEST(PhraseNoteListTimeLookups, FirstTimeIsTheSmallestStart)
{
    EXPECT_EQ(ListOf({Note(300, 10), Note(-20, 10), Note(5, 10)}).LocateFirstTime(), -20);
    EXPECT_EQ(PhraseNoteList().LocateFirstTime(), 0);
}

TEST(PhraseNoteListTimeLookups, IndividualRenderedNotesAreDistinctAndDescending)
{
    PhraseNoteList list = ListOf({Note(0, 10, 0, 60), Note(0, 10, 0, 72), Note(10, 10, 0, 60),
                                  Note(20, 10, 0, 48), Note(30, 10, 0, 0)});
    list.AddEvent(Note(40, 10, 0, kRenderedNoteNone));
    list.AddEvent(Note(50, 10, 0, kRenderedNoteCut));
    TArray<int16_t> out;
    out.AddItem(5); // emptied first
    // Pitch 60 occurs twice and is listed once, and pitch 0 counts as a real pitch. The two marker
    // notes at 40 and 50 together add just the one entry 129, which sorts first.
    list.GetIndividualRenderedNotes(out);
    EXPECT_EQ(std::vector<int16_t>(out.begin(), out.end()),
              (std::vector<int16_t>{129, 72, 60, 48, 0}));
}

TEST(PhraseNoteListTimeLookups, FirstAndLastNoteKeepTheFirstOfEquals)
{
    PhraseNoteList list =
        ListOf({Note(100, 400), Note(0, 100), Note(0, 500), Note(300, 200), Note(400, 50)});
    // The 7s are not a possible answer for five notes, so a call that left its outputs unset would
    // show up.
    int first = 7, last = 7;
    list.LocateFirstAndLastNote(first, last);
    EXPECT_EQ(first, 1); // starts 0 at 1 and 2
    EXPECT_EQ(last, 0);  // ends 500 at 0, 2 and 3

    list.LocateFirstAndLastSelectedNote(first, last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
    list.EventAt(3).flags |= kNoteSelected;
    list.EventAt(4).flags |= kNoteSelected | kNoteLocked;
    // Notes 3 and 4 are both selected. Note 3 wins both places, since it starts at 300 against 400
    // and ends at 500 against 450.
    list.LocateFirstAndLastSelectedNote(first, last);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(last, 3);
    list.EventAt(3).flags |= kNoteLocked;
    list.EventAt(4).flags &= ~kNoteLocked;
    // The locks have been swapped, so note 4 is now the only note both selected and unlocked and
    // is first and last at once.
    list.LocateFirstAndLastSelectedUnlockedNote(first, last);
    EXPECT_EQ(first, 4);
    EXPECT_EQ(last, 4);

    // With no notes both outputs are overwritten with -1, so the 4s from the call before do not
    // linger.
    PhraseNoteList().LocateFirstAndLastNote(first, last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
}

TEST(PhraseNoteListTimeLookups, SelectionQueries)
{
    PhraseNoteList list = ListOf({Note(0, 10), Note(10, 10), Note(20, 10)});
    EXPECT_FALSE(list.HasSelectedNote());
    // The result is -1 with nothing selected and also, further down, with two notes selected. A
    // caller that must tell these apart needs CountSelectedNotes.
    EXPECT_EQ(list.FindTheOnlySelectedNote(), -1);
    list.SelectEvent(1);
    list.SelectEvent(3);  // outside: ignored
    list.SelectEvent(-1); // outside: ignored
    EXPECT_TRUE(list.HasSelectedNote());
    EXPECT_EQ(list.CountSelectedNotes(), 1);
    EXPECT_EQ(list.FindTheOnlySelectedNote(), 1);
    list.SelectEvent(2);
    EXPECT_EQ(list.FindTheOnlySelectedNote(), -1);
    list.SelectAllEvents();
    EXPECT_EQ(list.CountSelectedNotes(), 3);
}

// ---- Removal and cutting ----

TEST(PhraseNoteListTimeCutting, RemoveAtAndAfterAPosition)
{
    PhraseNoteList at =
        ListOf({Note(0, 600, 1), Note(256, 10, 2), Note(256, 10, 3), Note(512, 10, 4)});
    // Notes are matched by their start. Both notes starting at 256 go, while note 1, which sounds
    // across 256, stays whole.
    at.RemoveEventAt(256);
    EXPECT_EQ(SpansOf(at), (std::vector<Span>{{0, 600, 1}, {512, 10, 4}}));

    PhraseNoteList after = ListOf({Note(0, 600, 1), Note(256, 10, 2), Note(512, 10, 3)});
    // The position itself is included: the note starting exactly at 256 is removed along with the
    // later one.
    after.RemoveNotesAfter(256);
    EXPECT_EQ(SpansOf(after), (std::vector<Span>{{0, 600, 1}})); // its length untouched
}

TEST(PhraseNoteListTimeCutting, TruncateNotesCutsAtThePosition)
{
    PhraseNoteList list =
        ListOf({Note(0, 512, 1), Note(256, 512, 2), Note(512, 100, 3), Note(700, 10, 4)});
    // The return value is the number of notes left. Note 2 runs from 256 to 768 and is shortened
    // to 512 - 256 = 256 ticks.
    EXPECT_EQ(list.TruncateNotes(512), 2);
    // The note ending at 512 stays, the one starting there goes.
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{0, 512, 1}, {256, 256, 2}}));

    // Notes already unplayable go with the cut ones.
    PhraseNoteList marked = ListOf({Note(0, 10, 1), Note(10, 10, 2, kRenderedNoteNone)});
    // The position lies beyond both notes, so nothing is cut and only the clean-up of the
    // unplayable note can lower the count to 1.
    EXPECT_EQ(marked.TruncateNotes(1000), 1);
}

TEST(PhraseNoteListTimeCutting, TruncateNotesAtBeginningCutsBeforeZero)
{
    PhraseNoteList list =
        ListOf({Note(-300, 300, 1), Note(-100, 300, 2), Note(-500, 100, 3), Note(0, 50, 4)});
    // Note 1 ends exactly at 0 and note 3 ends at -400, so both go. Note 2 runs from -100 to 200;
    // it loses the 100 ticks before zero and becomes a note at 0 of length 200.
    EXPECT_EQ(list.TruncateNotesAtBeginning(), 2);
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{0, 200, 2}, {0, 50, 4}}));
}

TEST(PhraseNoteListTimeCutting, FieldResets)
{
    PhraseNoteList list = ListOf({Note(0, 100), Note(-10, -1), Note(100, 0)});
    EXPECT_EQ(list.RemoveInvalidNotes(), 2); // zero length is not invalid here
    for (PhraseNoteEvent& n : list.events)
    {
        n.articulation = 5;
        n.articulationId = 6;
        n.articulation2 = 7;
        n.articulation2Id = 8;
        n.controllerSet = 9;
        n.articulationSet = 10;
        n.overlapMarker = 1;
        n.tabOverlapMarker = 2;
        // The note's own address serves merely as a pointer that is not null, so that
        // ResetOverlapping has something to clear.
        n.noteGroup = &n;
    }
    list.RemoveNoteArticulations();
    // This reference points into the list's storage and is read again after each reset below. That
    // holds only because none of those calls adds or removes notes.
    const PhraseNoteEvent& n = list.EventAt(0);
    EXPECT_EQ(n.articulation, -1);
    EXPECT_EQ(n.articulationId, 0u);
    EXPECT_EQ(n.controllerSet, 0u);
    EXPECT_EQ(n.articulationSet, 0u);
    // Only the first articulation pair and the two set fields are reset; the second pair keeps its
    // 7 and 8.
    EXPECT_EQ(n.articulation2, 7);
    EXPECT_EQ(n.articulation2Id, 8u);

    // With true the overlapMarker survives while tabOverlapMarker and noteGroup are cleared. With
    // false the overlapMarker is cleared as well.
    list.ResetOverlapping(true);
    EXPECT_EQ(n.overlapMarker, 1);
    EXPECT_EQ(n.tabOverlapMarker, 0);
    EXPECT_EQ(n.noteGroup, nullptr);
    list.ResetOverlapping(false);
    EXPECT_EQ(n.overlapMarker, 0);
}

// ---- Inserting and removing time ----

TEST(PhraseNoteListTimeRanges, InsertTimeMovesStretchesAndCuts)
{
    // Phrase of 2048; 256 ticks inserted at 512.
    struct Case
    {
        // Decides who gets the new time when a note touches the position exactly. When set, note
        // 2, ending at 512, may be stretched and note 3, starting there, moves to 768. When clear,
        // note 2 is left alone and note 3 may be stretched from 100 to 356.
        bool atPosition;
        // When set, no note is stretched: note 1, which sounds across 512, keeps its length of 600
        // instead of growing to 856. Later notes still move.
        bool moveOnly;
        std::vector<Span> expected;
    };
    const Case cases[] = {
        {false, false, {{0, 856, 1}, {256, 256, 2}, {512, 356, 3}, {1856, 192, 5}}},
        {true, false, {{0, 856, 1}, {256, 512, 2}, {768, 100, 3}, {1856, 192, 5}}},
        {false, true, {{0, 600, 1}, {256, 256, 2}, {512, 100, 3}, {1856, 192, 5}}},
        {true, true, {{0, 600, 1}, {256, 256, 2}, {768, 100, 3}, {1856, 192, 5}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("atPosition ") + (c.atPosition ? "set" : "clear") + ", moveOnly " +
                     (c.moveOnly ? "set" : "clear"));
        // 4 is pushed past the phrase end, 6 to exactly the end, 5 across it.
        PhraseNoteList list = ListOf({Note(0, 600, 1), Note(256, 256, 2), Note(512, 100, 3),
                                      Note(1800, 100, 4), Note(1600, 600, 5), Note(1792, 10, 6)},
                                     2048);
        // Three notes are pushed towards the end of 2048. Note 5 moves from 1600 to 1856 and would
        // end at 2456, so it is cut to 192. Note 4 lands on 2056 and note 6 on 2048, and both are
        // dropped, which leaves four.
        const int left = list.InsertTime(512, 256, c.atPosition, c.moveOnly);
        EXPECT_EQ(left, 4);
        EXPECT_EQ(SpansOf(list), c.expected);
        // Inserting time does not lengthen the phrase; what is pushed out at its end is lost.
        EXPECT_EQ(list.phraseLength, 2048);
    }
}

TEST(PhraseNoteListTimeRanges, InsertTimeOfNoTimeStillCutsAtThePhraseEnd)
{
    // Nothing moves, but the note across the end is cut and the one already
    // marked with a negative length goes.
    PhraseNoteList list = ListOf({Note(0, 512, 1), Note(600, 900, 2), Note(10, -1, 3)}, 1024);
    // Note 2 would end at 1500, so it is cut to 1024 - 600 = 424 ticks. Note 1 sounds across 256
    // but gains nothing from an insertion of 0.
    EXPECT_EQ(list.InsertTime(256, 0, true, false), 2);
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{0, 512, 1}, {600, 424, 2}}));
}

TEST(PhraseNoteListTimeRanges, RemoveTime2ClosesTheGap)
{
    // Range [256, 512) of a phrase of 2048.
    const std::vector<Span> kept = {{0, 256, 1}, {0, 800, 2}, {256, 88, 3}, {344, 100, 5}};
    // Differs from the kept list only in note 3, which begins inside the range and ends after it.
    // Kept, its last 600 - 512 = 88 ticks move to 256; dropped, the whole note goes.
    const std::vector<Span> dropped = {{0, 256, 1}, {0, 800, 2}, {344, 100, 5}};
    struct Case
    {
        bool first;
        bool second;
        const std::vector<Span>* expected;
    };
    // The second flag drops note 3 only while the first is clear; with the first set it changes
    // nothing here.
    const Case cases[] = {
        {false, false, &kept}, {true, false, &kept}, {true, true, &kept}, {false, true, &dropped}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.first) + std::to_string(c.second));
        PhraseNoteList list = ListOf({Note(0, 300, 1), Note(0, 1056, 2), Note(300, 300, 3),
                                      Note(400, 50, 4), Note(600, 100, 5)},
                                     2048);
        // Note 1 loses its end inside the range and stops at 256. Note 2 spans the range and
        // shrinks from 1056 to 800. Note 4 lies wholly inside and disappears, and note 5 moves
        // from 600 to 344. The phrase length stays 2048.
        const int left = list.RemoveTime2(256, 256, c.first, c.second);
        EXPECT_EQ(left, static_cast<int>(c.expected->size()));
        EXPECT_EQ(SpansOf(list), *c.expected);
        EXPECT_EQ(list.phraseLength, 2048);
    }
    // No time removed: only the clean-up pass has an effect.
    PhraseNoteList untouched = ListOf({Note(0, 300, 1), Note(10, -1, 2)});
    // Note 1 sounds across 100 and is unchanged, while the note with the negative length is
    // removed.
    EXPECT_EQ(untouched.RemoveTime2(100, 0, true, true), 1);
    EXPECT_EQ(SpansOf(untouched), (std::vector<Span>{{0, 300, 1}}));
}

TEST(PhraseNoteListTimeRanges, RemoveTimeSilencesWithoutMovingLaterNotes)
{
    // Range [256, 512).
    struct Case
    {
        const char* name;
        // Keeps what sounds after the range as a note of its own. Note 2, from 0 to 1000, becomes
        // 0 to 256 plus a second note at 512 of length 488, and note 3 keeps its last 88 ticks.
        // When clear, note 2 just ends at 256 and note 3 goes.
        bool keepTail;
        // Removes each note that touches the range instead of trimming it, and wins over keepTail
        // when both are set. Only note 5 lies clear of the range.
        bool removeWhole;
        std::vector<Span> expected;
    };
    const Case cases[] = {
        {"plain", false, false, {{0, 256, 1}, {0, 256, 2}, {600, 100, 5}}},
        {"keep tail",
         true,
         false,
         {{0, 256, 1}, {0, 256, 2}, {512, 88, 3}, {512, 488, 2}, {600, 100, 5}}},
        {"remove whole", false, true, {{600, 100, 5}}},
        {"both", true, true, {{600, 100, 5}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = ListOf({Note(0, 300, 1), Note(0, 1000, 2), Note(300, 300, 3),
                                      Note(400, 50, 4), Note(600, 100, 5)},
                                     2048);
        // Unlike RemoveTime2, this leaves a gap: note 5 stays at 600 in each case.
        list.RemoveTime(256, 256, c.keepTail, c.removeWhole);
        EXPECT_EQ(SpansOf(list), c.expected);
    }
}

TEST(PhraseNoteListTimeRanges, RemoveTimeOfNoLengthChangesNothing)
{
    struct Case
    {
        int length;
        std::vector<Span> expected;
    };
    // Only a length of exactly 0 skips the clean-up of the marked note; the
    // range [0, 100) of -100 touches no note here.
    const Case cases[] = {
        {0, {{0, 300, 1}, {50, 100, 2}}},
        {-100, {{0, 300, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        PhraseNoteList list = ListOf({Note(0, 300, 1), Note(50, 100, 2, kRenderedNoteCut)});
        list.RemoveTime(100, c.length, true, false);
        EXPECT_EQ(SpansOf(list), c.expected);
    }
}

// ---- Splitting ----

TEST(PhraseNoteListTimeSplitting, SplitNoteMakesTwoHalves)
{
    PhraseNoteEvent held = Selected(Note(256, 512, 2, 64));
    held.velocityLevel = 90;
    held.SetCurves(OneCurve());
    PhraseNoteList list = ListOf({Note(0, 256, 1), held});
    list.EventAt(1).GenerateNoteOnVelocityCurve(1); // copies never carry it

    // A split at a note's own start or end is ignored, since it would leave a half with no length.
    // The count stays at 2 after both calls.
    list.SplitNote(1, 256, true); // at the start
    list.SplitNote(1, 768, true); // at the end
    EXPECT_EQ(list.CountEvents(), 2);

    // The second half takes the remaining ticks: 300 - 256 = 44 for the first and 512 - 44 = 468
    // for the second. With the last argument true the selection ends up on the second half only,
    // although the whole note was selected before.
    list.SplitNote(5, 300, true); // clamped to the last note; its second half is appended
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{0, 256, 1}, {256, 44, 2}, {300, 468, 2}}));
    EXPECT_EQ(SelectionOf(list), (std::vector<bool>{false, false, true}));
    // Both halves must carry the pitch, the velocity and a curve list, not just the half that
    // stays in the old slot.
    for (int i = 1; i <= 2; i++)
    {
        const PhraseNoteEvent& half = list.EventAt(i);
        EXPECT_EQ(half.renderedNote, 64);
        EXPECT_EQ(half.velocityLevel, 90);
        ASSERT_NE(half.Curves(), nullptr);
        EXPECT_EQ(half.Curves()->CountCurves(), 1);
    }
    // The first half still has its velocity curve, so the note is shortened in place rather than
    // replaced by a copy, which would have lost it.
    EXPECT_NE(list.EventAt(1).VelocityCurve(), nullptr);

    list.SplitNote(-3, 100, false); // clamped to the first note
    EXPECT_EQ(SpansOf(list)[0], (Span{0, 100, 1}));
    // The second half goes directly behind the first, ahead of the other notes, so a list in start
    // order stays in order. Its length is 256 - 100 = 156.
    EXPECT_EQ(SpansOf(list)[1], (Span{100, 156, 1}));

    PhraseNoteList empty;
    empty.SplitNote(0, 10, false);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(PhraseNoteListTimeSplitting, SplitNotesAtSeveralPositions)
{
    // Distinct pitches give the final sort one order.
    const PhraseNoteList notes = ListOf({Note(0, 1024, 1, 60), Selected(Note(0, 600, 2, 62)),
                                         Note(512, 512, 3, 64), Selected(Note(700, 300, 4, 65))});
    TArray<int> positions;
    positions.AddItem(256);
    positions.AddItem(800);

    PhraseNoteList all = notes;
    // A piece made at one position can be split again at the next. Note 1 is cut at 256, and its
    // rest of 768 ticks is cut again at 800 into 544 and 224. Note 2 ends at 600, so 800 does not
    // touch it.
    all.SplitNotes(positions, false);
    EXPECT_EQ(SpansOf(all), (std::vector<Span>{{0, 256, 1},
                                               {0, 256, 2},
                                               {256, 544, 1},
                                               {256, 344, 2},
                                               {512, 288, 3},
                                               {700, 100, 4},
                                               {800, 224, 1},
                                               {800, 224, 3},
                                               {800, 200, 4}}));

    PhraseNoteList selected = notes;
    // Only notes 2 and 4 are split. Unlike SplitNote with its last argument true, this leaves each
    // half selected, as the selection check below shows.
    selected.SplitNotes(positions, true);
    EXPECT_EQ(SpansOf(selected), (std::vector<Span>{{0, 1024, 1},
                                                    {0, 256, 2},
                                                    {256, 344, 2},
                                                    {512, 512, 3},
                                                    {700, 100, 4},
                                                    {800, 200, 4}}));
    EXPECT_EQ(SelectionOf(selected), (std::vector<bool>{false, true, true, false, true, true}));
}

TEST(PhraseNoteListTimeSplitting, SplitNotesStopsAtTheFirstLaterNote)
{
    // An unsorted list: the note at 100 ends the visit before the long note.
    PhraseNoteList list = ListOf({Note(100, 10, 1), Note(0, 1000, 2)});
    TArray<int> positions;
    positions.AddItem(50);
    // Sorting comes after the splitting, so an unsorted list can miss notes: 50 lies inside the
    // long note, yet that note stays whole because the note at 100 is met first. A caller that
    // needs complete splits must pass a sorted list.
    list.SplitNotes(positions, false);
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{0, 1000, 2}, {100, 10, 1}})); // sorted only

    // With only selected, the unselected note is passed over untested.
    PhraseNoteList selected = ListOf({Note(100, 10, 1), Selected(Note(0, 1000, 2))});
    selected.SplitNotes(positions, true);
    EXPECT_EQ(SpansOf(selected), (std::vector<Span>{{0, 50, 2}, {50, 950, 2}, {100, 10, 1}}));

    TArray<int> none;
    PhraseNoteList unsorted = ListOf({Note(100, 10, 1), Note(0, 10, 2)});
    unsorted.SplitNotes(none, false);
    EXPECT_EQ(unsorted.EventAt(0).start, 0); // sorted in every case
}

// ---- Joining ----

TEST(PhraseNoteListTimeJoining, JoinHintLooksAQuarterBackAndAhead)
{
    const PhraseNoteList list =
        ListOf({Note(0, 100, 1, 60), Note(150, 100, 2, 62), Note(356, 100, 3, 60),
                Note(456, 100, 4, 60), Note(813, 100, 5, 60)});
    struct Case
    {
        int index;
        bool previous;
        bool expected;
    };
    // The reach is 256 ticks inclusive and runs from the end of one note to the start of the next,
    // among notes of the same pitch. From note 0, ending at 100, the note at 356 is just near
    // enough. From note 3, ending at 556, the note at 813 is one tick too far.
    const Case cases[] = {
        {0, false, true},                                        // note 2 begins 256 after its end
        {2, true, true},                                         // gap 256 back to note 0
        {3, true, true},                                         // touching note 2
        {4, true, false},                                        // 257 after note 3's end
        {3, false, false},                                       // 257 to note 4
        {1, false, false},                                       // no later 62
        {0, true, false},  {-4, true, false}, {9, false, false}, // clamped to the last note
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.index) + (c.previous ? " previous" : " next"));
        EXPECT_EQ(list.HasPreviousOrNextNoteForJoining(c.index, c.previous), c.expected);
    }
    EXPECT_FALSE(PhraseNoteList().HasPreviousOrNextNoteForJoining(0, false));
}

TEST(PhraseNoteListTimeJoining, JoinWithNextTakesTheNearestLaterNote)
{
    PhraseNoteList list = ListOf({Note(0, 100, 1, 60), Note(50, 300, 2, 60), Note(2000, 100, 3, 60),
                                  Note(1100, 100, 4, 60), Note(1100, 500, 5, 60)});
    list.EventAt(0).velocityLevel = 33;
    // Joining forward has no limit of 256 ticks, unlike the hint: the gap from 100 to 1100 is
    // closed. The joined note runs to the end of note 4, 1100 + 100 = 1200, and note 4 is removed.
    list.JoinNotes(0, false);
    // Note 2 starts before the end; of the equal gaps 1000 the first in list order wins.
    EXPECT_EQ(SpansOf(list),
              (std::vector<Span>{{0, 1200, 1}, {50, 300, 2}, {2000, 100, 3}, {1100, 500, 5}}));
    EXPECT_EQ(list.EventAt(0).velocityLevel, 33);

    PhraseNoteList none = ListOf({Note(0, 100, 1, 60), Note(200, 100, 2, 61), Note(50, 10, 3, 60)});
    // Nothing qualifies: the note at 200 has another pitch, and the note at 50 has the right pitch
    // but starts before note 1 ends.
    none.JoinNotes(0, false);
    none.JoinNotes(2, false); // the last note
    EXPECT_EQ(none.CountEvents(), 3);
}

TEST(PhraseNoteListTimeJoining, JoinWithPreviousKeepsTheLaterNoteInItsSlot)
{
    PhraseNoteList list = ListOf(
        {Note(0, 100, 1, 60), Note(150, 50, 2, 60), Note(180, 10, 3, 64), Note(300, 100, 4, 60)});
    list.EventAt(3).velocityLevel = 77;
    // The joined note takes the start of note 2 and keeps its own end, 300 + 100 = 400, which
    // gives a length of 250. It also keeps its own tag and velocity.
    list.JoinNotes(3, true);
    // Note 2 is the nearest (gap 100) and goes; the joined note stays after
    // note 3 although it now starts earlier (the caller sorts).
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{0, 100, 1}, {180, 10, 3}, {150, 250, 4}}));
    EXPECT_EQ(list.EventAt(2).velocityLevel, 77);

    PhraseNoteList far = ListOf({Note(0, 100, 1, 60), Note(357, 100, 2, 60)});
    // Joining backward does enforce the reach: the gap is 357 - 100 = 257, one tick too many. The
    // next call finds no note before the first one.
    far.JoinNotes(1, true);
    far.JoinNotes(0, true);
    EXPECT_EQ(far.CountEvents(), 2);
    far.EventAt(1).start = 356;
    // With the start moved to 356 the gap is exactly 256 and the join goes ahead, giving a note
    // from 0 to 456.
    far.JoinNotes(1, true);
    EXPECT_EQ(SpansOf(far), (std::vector<Span>{{0, 456, 2}}));
}

TEST(PhraseNoteListTimeJoining, JoinAllExceptAtChordBoundaries)
{
    TArray<int> chords;
    chords.AddItem(1024);
    PhraseNoteList list =
        ListOf({Note(0, 256, 1, 60), Note(256, 256, 2, 60), Note(256, 100, 3, 64),
                Note(510, 300, 4, 60), Note(1024, 256, 5, 60), Note(1280, 10, 6, 62)});
    list.EventAt(3).length = 514; // ends at 1024, where a chord begins
    // The tolerance of 2 lets note 4 join although it starts at 510, before the chain's end at
    // 512. Note 5 has the same pitch and touches the chain at 1024, so only the chord there keeps
    // it apart.
    list.JoinAllNotesExceptForChordBoundaries(chords, 2);
    // 0-256-510 chain into one note (510 is 2 ticks early); 1024 starts a chord.
    EXPECT_EQ(SpansOf(list),
              (std::vector<Span>{{0, 1024, 1}, {256, 100, 3}, {1024, 256, 5}, {1280, 10, 6}}));

    TArray<int> noChords;
    PhraseNoteList shorter = ListOf({Note(0, 512, 1, 60), Note(500, 10, 2, 60)});
    // The second note starts 512 - 500 = 12 ticks before the first one ends, just within the
    // tolerance. It ends at 510, and the joined note keeps the later end of 512.
    shorter.JoinAllNotesExceptForChordBoundaries(noChords, 12);
    // A note ending inside the first is absorbed without shortening it.
    EXPECT_EQ(SpansOf(shorter), (std::vector<Span>{{0, 512, 1}}));
}

TEST(PhraseNoteListTimeJoining, JoinAllComparesUnrenderedNotesByTheirFields)
{
    TArray<int> noChords;
    PhraseNoteEvent a;
    a.InitAsScaleNote(0, 256, 2, 0, 0);
    // With a rendered note of 0 there is no pitch to compare, so the join has to go by the note's
    // other fields.
    a.renderedNote = 0;
    PhraseNoteEvent b(a);
    b.start = 256;
    PhraseNoteEvent c(a);
    c.start = 512;
    c.octave = 1;
    PhraseNoteList list = ListOf({a, b, c});
    // The first two notes differ only in start, so they become one note of 512 ticks. The third
    // touches that note but differs in octave and stays separate.
    list.JoinAllNotesExceptForChordBoundaries(noChords, 0);
    ASSERT_EQ(list.CountEvents(), 2);
    EXPECT_EQ(list.EventAt(0).length, 512);

    // Being selected is enough to make two unrendered notes count as different, so selecting part
    // of a phrase can change what is joined.
    PhraseNoteList flagged = ListOf({a, Selected(b)}); // the flags word differs
    flagged.JoinAllNotesExceptForChordBoundaries(noChords, 0);
    EXPECT_EQ(flagged.CountEvents(), 2);

    PhraseNoteList one = ListOf({a});
    one.JoinAllNotesExceptForChordBoundaries(noChords, 0);
    EXPECT_EQ(one.CountEvents(), 1);
}

// Pinned results on varied lists: equal starts, touching, overlapping and
// empty notes, unrendered and negative notes, notes in and out of start
// order, chords on and off the notes' starts, several tolerances.
TEST(PhraseNoteListTimeJoining, JoinAllExceptAtChordBoundariesGolden)
{
    struct Case
    {
        uint32_t seed;
        int count;
        bool shuffled;
        int chordStep; // ticks between chords; 0: none
        int tolerance;
        // Condenses the joined list into one number. It depends on VariedPhrase and NotesDigest as
        // well as on the join, so a change to either helper can alter it while the joining itself
        // is unchanged.
        uint64_t digest;
    };
    const Case cases[] = {
        {1, 40, false, 0, 0, 0x509f2844aefaf314ull},
        {2, 40, false, 128, 0, 0x2715431653385c4dull},
        {3, 60, false, 96, 8, 0xa59cd724d21c6426ull},
        {4, 60, true, 64, 16, 0xe9a5e4bd97df9a26ull},
        {5, 200, false, 160, 32, 0xaf64b97272bd434eull},
        {6, 200, true, 0, 33, 0x45a8a2321a04988eull},
        {7, 300, false, 32, -1, 0x6cc79a7903361227ull},
        {8, 300, false, 224, 1, 0xa5fc8e0ef29070a6ull},
        {9, 120, true, 96, 100, 0x37f8b3edaef4443bull},
        {10, 2, false, 32, 0, 0x2372f889afb19e0full},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.seed);
        PhraseNoteList list = cantivo_test::VariedPhrase(c.seed, c.count, 32, c.shuffled);
        TArray<int> chords;
        // The check on chordStep comes first, so a step of 0 adds no chords and neither divides by
        // zero nor loops forever. Chords are shifted by 0, 1 and 2 ticks in turn: a step of 96
        // gives 0, 97, 194 and then 288.
        for (int t = 0; c.chordStep > 0 && t < list.phraseLength; t += c.chordStep)
            chords.AddItem(t + (t / c.chordStep) % 3);
        list.JoinAllNotesExceptForChordBoundaries(chords, c.tolerance);
        const uint64_t digest = cantivo_test::NotesDigest(list);
        // On a mismatch the actual digest is printed in hexadecimal, the form used in the table.
        EXPECT_EQ(digest, c.digest) << std::hex << "0x" << digest;
    }
}

// ---- Duplicating, selection and locking ----

TEST(PhraseNoteListTimeDuplicate, EachSelectedNoteIsDoubledOnce)
{
    PhraseNoteList all =
        ListOf({Selected(Note(0, 10, 1)), Selected(Note(10, 10, 2)), Selected(Note(20, 10, 3))});
    // Each copy is placed directly behind its original and takes over the selection, while the
    // original is deselected. The copies are selected too, so the pass must step over them or it
    // would double them again.
    all.DuplicateSelectedEvents();
    EXPECT_EQ(SpansOf(all),
              (std::vector<Span>{
                  {0, 10, 1}, {0, 10, 1}, {10, 10, 2}, {10, 10, 2}, {20, 10, 3}, {20, 10, 3}}));
    EXPECT_EQ(SelectionOf(all), (std::vector<bool>{false, true, false, true, false, true}));

    PhraseNoteList some = ListOf({Note(0, 10, 1), Selected(Note(10, 10, 2)), Note(20, 10, 3)});
    some.DuplicateSelectedEvents();
    EXPECT_EQ(SelectionOf(some), (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(some.EventAt(1).articulationId, 2u);
}

TEST(PhraseNoteListTimeLocking, LockAndUnlockBySelection)
{
    const NoteFlag sel = kNoteSelected;
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*op)(PhraseNoteList&);
        std::vector<bool> locked; // of: selected unlocked, unselected unlocked, selected locked,
                                  // unselected locked
    };
    // True restricts LockNotes and UnlockNotes to selected notes, while false covers the whole
    // list. The two unselected variants leave selected notes as they were: the selected locked
    // note stays locked after unlocking the unselected ones.
    const Case cases[] = {
        {"lock selected", [](PhraseNoteList& l) { l.LockNotes(true); }, {true, false, true, true}},
        {"lock all", [](PhraseNoteList& l) { l.LockNotes(false); }, {true, true, true, true}},
        {"unlock selected",
         [](PhraseNoteList& l) { l.UnlockNotes(true); },
         {false, false, false, true}},
        {"unlock all",
         [](PhraseNoteList& l) { l.UnlockNotes(false); },
         {false, false, false, false}},
        {"lock unselected",
         [](PhraseNoteList& l) { l.LockUnselectedNotes(); },
         {false, true, true, true}},
        {"unlock unselected",
         [](PhraseNoteList& l) { l.UnlockUnselectedNotes(); },
         {false, false, true, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = ListOf({Note(0, 1), Note(1, 1), Note(2, 1), Note(3, 1)});
        list.EventAt(0).flags |= sel;
        list.EventAt(2).flags |= sel | kNoteLocked;
        list.EventAt(3).flags |= kNoteLocked;
        c.op(list);
        std::vector<bool> locked;
        for (const PhraseNoteEvent& n : list.events)
            locked.push_back(n.IsLocked());
        EXPECT_EQ(locked, c.locked);
        // Locking must not disturb the selection, whichever operation ran.
        EXPECT_EQ(SelectionOf(list), (std::vector<bool>{true, false, true, false}));
    }
}

TEST(PhraseNoteListTimeLocking, Bookkeeping)
{
    PhraseNoteList list;
    // 300 notes take the index past 127 and past 255, the points where a signed or unsigned byte
    // can no longer hold it.
    for (int i = 0; i < 300; i++)
        list.AddEvent(Note(i, 1));
    list.EventAt(4).flags |= kNoteGenerated | kNoteSelected;
    list.RemoveGeneratedFromAllEvents();
    EXPECT_EQ(list.EventAt(4).flags & (kNoteGenerated | kNoteSelected), kNoteSelected);

    // The owner pointers refer to the notes' present places in the list, so they are set after the
    // last note is added; growing the list later could move the notes and leave the pointers
    // stale.
    list.SetAllPhraseInstancePointersToPhraseNoteEventPtr();
    list.SetAllNoteClassDegreeToPhraseNoteEventIndex();
    list.SetNoteClassIndexTo(-7);
    for (int i : {0, 127, 128, 299})
    {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& n = list.EventAt(i);
        EXPECT_EQ(n.owner, &n);
        // Only the low byte of the index is kept, read as signed: 127 stays 127, 128 becomes -128
        // and 299 becomes 43. The degree therefore identifies a note only within a short list.
        EXPECT_EQ(n.noteClassDegree, static_cast<signed char>(i & 0xFF));
        EXPECT_EQ(n.noteClassIndex, -7);
    }
}

// ---- Moving notes between lists ----

TEST(PhraseNoteListTimeMoving, UnselectedNotesMoveOutAndBack)
{
    PhraseNoteEvent curved = Note(256, 10, 2);
    curved.SetCurves(OneCurve());
    PhraseNoteList list =
        ListOf({Selected(Note(0, 10, 1)), curved, Selected(Note(512, 10, 3)), Note(768, 10, 4)});
    list.EventAt(1).GenerateNoteOnVelocityCurve(1); // copies never carry it
    TList<PhraseNoteEvent*> moved;
    // The unselected notes leave in list order. They arrive with their curve list and their
    // velocity curve, which a plain copy of a note would lose.
    list.MoveUnselectedNotesToList(&moved);
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{0, 10, 1}, {512, 10, 3}}));
    ASSERT_EQ(moved.CountItems(), 2);
    EXPECT_EQ(moved.ItemAt(0)->articulationId, 2u);
    ASSERT_NE(moved.ItemAt(0)->Curves(), nullptr);
    EXPECT_NE(moved.ItemAt(0)->VelocityCurve(), nullptr);

    // Back in start order; the list empties and the notes are deleted (the
    // address sanitizer run checks that nothing leaks).
    list.AddNotesFromListAndDelete(&moved);
    EXPECT_TRUE(moved.IsEmpty());
    EXPECT_EQ(SpansOf(list),
              (std::vector<Span>{{0, 10, 1}, {256, 10, 2}, {512, 10, 3}, {768, 10, 4}}));
    ASSERT_NE(list.EventAt(1).Curves(), nullptr);

    PhraseNoteEvent kept = Note(100, 10, 9);
    TList<PhraseNoteEvent*> borrowed;
    // This note lives on the stack, so only the variant that does not delete may be given its
    // address; the other would delete a local variable.
    borrowed.AddItem(&kept);
    // A null entry is skipped: the final count of 5 is the four earlier notes plus this one.
    borrowed.AddItem(nullptr);
    list.AddNotesFromListDontDelete(&borrowed);
    EXPECT_TRUE(borrowed.IsEmpty());
    EXPECT_EQ(list.EventAt(1).articulationId, 9u);
    EXPECT_EQ(kept.start, 100);

    // Null lists are accepted by both calls and leave the notes as they are.
    list.MoveUnselectedNotesToList(nullptr);
    list.AddNotesFromListAndDelete(nullptr);
    EXPECT_EQ(list.CountEvents(), 5);
}

TEST(PhraseNoteListTimeMoving, AddByIndexClampsAndEmptiesTheIndexes)
{
    const PhraseNoteList source = ListOf({Note(0, 10, 1), Note(100, 10, 2), Note(200, 10, 3)});
    PhraseNoteList list = ListOf({Note(150, 10, 9)});
    TArray<int> indexes;
    for (int i : {2, -5, 7})
        indexes.AddItem(i);
    // The indexes 2, -5 and 7 are clamped to 2, 0 and 2, so the last source note is added twice.
    // With the offset of 50 they start at 250, 50 and 250, and the result is sorted around the
    // existing note at 150.
    list.AddNotesFromList(indexes, &source, 50);
    EXPECT_TRUE(indexes.IsEmpty());
    EXPECT_EQ(SpansOf(list),
              (std::vector<Span>{{50, 10, 1}, {150, 10, 9}, {250, 10, 3}, {250, 10, 3}}));

    PhraseNoteList viaArray;
    indexes.AddItem(1);
    viaArray.AddNotesFromArray(indexes, &source, -100);
    EXPECT_EQ(SpansOf(viaArray), (std::vector<Span>{{0, 10, 2}}));

    // Indexes into the list itself read the notes as they were.
    PhraseNoteList self = ListOf({Note(0, 10, 1), Note(100, 10, 2)});
    indexes.AddItem(0);
    indexes.AddItem(1);
    // Source and target are the same list, so the added and sorted notes must not shift what the
    // later index reads. Index 1 still means the note at 100, which gives 150.
    self.AddNotesFromList(indexes, &self, 50);
    EXPECT_EQ(SpansOf(self),
              (std::vector<Span>{{0, 10, 1}, {50, 10, 1}, {100, 10, 2}, {150, 10, 2}}));

    indexes.AddItem(0);
    PhraseNoteList fromEmpty;
    PhraseNoteList emptySource;
    // An empty source has no note to clamp to, so nothing is added, but the indexes are emptied
    // all the same.
    fromEmpty.AddNotesFromList(indexes, &emptySource, 0);
    EXPECT_TRUE(indexes.IsEmpty());
    EXPECT_TRUE(fromEmpty.IsEmpty());
}

TEST(PhraseNoteListTimeMoving, AddWholeListAndArrays)
{
    PhraseNoteList list = ListOf({Note(0, 10, 1), Note(100, 10, 2)});
    // The added notes must not be visited in turn, or adding a list to itself would never end.
    list.AddNotesFromList(&list, 50); // onto itself: each note once
    EXPECT_EQ(SpansOf(list),
              (std::vector<Span>{{0, 10, 1}, {50, 10, 1}, {100, 10, 2}, {150, 10, 2}}));

    const PhraseNoteList source = ListOf({Note(300, 10, 1), Note(0, 10, 2)});
    PhraseNoteList pitched;
    TArray<int> indexes;
    indexes.AddItem(0);
    indexes.AddItem(1);
    // The given pitch replaces the notes' own. The rendered note holds the whole value 0x1A5,
    // while noteValue holds just the low byte as a signed char, so 0xA5 reads as -91.
    pitched.AddNotesFromArrayNoSort(indexes, &source, 10, 0x1A5); // low byte 0xA5
    EXPECT_TRUE(indexes.IsEmpty());
    EXPECT_EQ(SpansOf(pitched), (std::vector<Span>{{310, 10, 1}, {10, 10, 2}})); // not sorted
    EXPECT_EQ(pitched.EventAt(0).renderedNote, 0x1A5);
    EXPECT_EQ(pitched.EventAt(0).noteValue, static_cast<signed char>(0xA5));

    TArray<PhraseNoteEvent> notes;
    for (int start : {0, 512, 1024, 1536})
        notes.AddItem(Note(start, 10, start));
    PhraseNoteList unsorted = ListOf({Note(700, 1, 7)});
    // The notes are appended as they come: the one starting at 0 stays behind the one at 700.
    unsorted.AddNotesFromArrayNoSort(notes, 0);
    EXPECT_EQ(unsorted.EventAt(1).start, 0);
    EXPECT_EQ(unsorted.CountEvents(), 5);

    struct Case
    {
        int offset;
        int limit;
        std::vector<int> starts;
    };
    // The limit applies to the start after the offset is added and is exclusive: the note at 1024
    // ends the first case. A limit of -1 means none, but 0 is a real limit, so an offset of 100
    // lets nothing in.
    const Case cases[] = {
        {0, 1024, {0, 512}},
        {0, -1, {0, 512, 1024, 1536}},
        {-512, 0, {-512}}, // the note moved to 0 ends it
        {100, 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.offset) + " " + std::to_string(c.limit));
        PhraseNoteList limited;
        limited.AddNotesFromArray(notes, c.offset, c.limit);
        std::vector<int> starts;
        for (const PhraseNoteEvent& n : limited.events)
            starts.push_back(n.start);
        EXPECT_EQ(starts, c.starts);
    }
}

// ---- Empty space ----

TEST(PhraseNoteListTimeEmptySpace, MovesToTheBeatBeforeAndEndsOnTheBeatAfter)
{
    PhraseNoteList list = ListOf({Note(300, 100, 1), Note(400, 300, 2), Note(500, 50, 3)});
    // The first start, 300, snaps down to 256, and each note moves back by that much. The latest
    // end becomes 700 - 256 = 444, which rounds up to a phrase length of 512. The last note in the
    // list ends earlier, so it does not decide the length.
    EXPECT_EQ(list.RemoveEmptySpaceFromBeginningAndEnd(), 256);
    EXPECT_EQ(list.phraseLength, 512);
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{44, 100, 1}, {144, 300, 2}, {244, 50, 3}}));

    PhraseNoteList exact = ListOf({Note(300, 100, 1), Note(400, 300, 2)});
    // Without snapping the notes move by the full 300, and the phrase ends exactly at the latest
    // end, 700 - 300 = 400.
    EXPECT_EQ(exact.RemoveEmptySpaceFromBeginningAndEndNoSnap(), 300);
    EXPECT_EQ(exact.phraseLength, 400);
    EXPECT_EQ(exact.EventAt(0).start, 0);

    PhraseNoteList empty(999);
    // With no notes nothing is trimmed, and the phrase keeps its length of 999 instead of
    // shrinking to 0.
    EXPECT_EQ(empty.RemoveEmptySpaceFromBeginningAndEnd(), 0);
    EXPECT_EQ(empty.RemoveEmptySpaceFromBeginningAndEndNoSnap(), 0);
    EXPECT_EQ(empty.phraseLength, 999);
}

TEST(PhraseNoteListTimeEmptySpace, FirstNoteInListOrderSnappedTowardZero)
{
    // The beat grid truncates toward 0: -100 snaps to 0, so nothing moves and
    // the phrase ends on the beat after 300.
    PhraseNoteList list = ListOf({Note(-100, 200, 1), Note(0, 300, 2)});
    EXPECT_EQ(list.RemoveEmptySpaceFromBeginningAndEnd(), 0);
    EXPECT_EQ(SpansOf(list), (std::vector<Span>{{-100, 200, 1}, {0, 300, 2}}));
    EXPECT_EQ(list.phraseLength, 512);

    // Unsorted: the first note of the list decides, not the earliest one.
    PhraseNoteList unsorted = ListOf({Note(600, 100, 1), Note(300, 100, 2)});
    // The first listed note starts at 600, which snaps to 512. The note at 300 moves by the same
    // amount and lands before zero, at -212. The latest end is then 88 + 100 = 188, which gives a
    // phrase length of 256. Sort first if negative starts are not wanted.
    EXPECT_EQ(unsorted.RemoveEmptySpaceFromBeginningAndEnd(), 512);
    EXPECT_EQ(SpansOf(unsorted), (std::vector<Span>{{88, 100, 1}, {-212, 100, 2}}));
    EXPECT_EQ(unsorted.phraseLength, 256);
}

// Ends and distances near the limits of int are worked out in 64 bits and
// pinned, never wrapped into the opposite sign.
TEST(PhraseNoteListTimeLimits, EndsNearTheIntLimitsDoNotWrap)
{
    PhraseNoteList far = ListOf({Note(INT_MAX - 10, 100, 1)}, INT_MAX);
    // The true end would be 90 ticks past INT_MAX. In plain int arithmetic it would overflow; the
    // result is held at INT_MAX instead.
    EXPECT_EQ(far.GetLength(), INT_MAX);
    EXPECT_EQ(far.InsertTime(0, 100, true, false), 0); // pushed past the phrase end

    // The range runs past INT_MAX.
    PhraseNoteList closed = ListOf({Note(INT_MAX - 150, 150, 1), Note(INT_MAX - 50, 40, 2)});
    // The range begins 100 ticks before INT_MAX and is 200 long. Note 1 keeps the 50 ticks ahead
    // of it, and note 2 lies inside it and goes.
    EXPECT_EQ(closed.RemoveTime2(INT_MAX - 100, 200, true, true), 1);
    EXPECT_EQ(SpansOf(closed), (std::vector<Span>{{INT_MAX - 150, 50, 1}}));

    PhraseNoteList tail = ListOf({Note(INT_MAX - 100, 100, 1)}, INT_MAX);
    // The range ends at INT_MAX - 50. The note begins inside it and ends at INT_MAX, so with the
    // tail kept, its last 50 ticks remain.
    tail.RemoveTime(INT_MAX - 200, 150, true, false);
    EXPECT_EQ(SpansOf(tail), (std::vector<Span>{{INT_MAX - 50, 50, 1}}));
}

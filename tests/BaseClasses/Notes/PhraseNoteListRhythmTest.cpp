// Rhythm extraction and application, stretching and repeating, joining
// continuing notes, start-offset analysis and the overlap passes.
#include "NoteListFields.h"
#include "NoteListSupport.h"
#include "PhraseNoteList.h"
#include "TList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <random>
#include <utility>
#include <vector>

namespace
{
// An absolute note; the articulation id tags it so tests can tell which of
// two equal notes survived.
PhraseNoteEvent Note(int start, int length, short pitch = 60, signed char level = -1, int tag = 0)
{
    // The tag goes third here, ahead of pitch and level, which differs from this wrapper's own
    // order; the arguments all convert between integer types, so a swap would still compile.
    return cantivo_test::Note(start, length, tag, pitch, level);
}

using cantivo_test::ListOf;
using cantivo_test::Spans;

using Span = std::pair<int, int>; // start, length

// Two eighths per beat with distinct levels, repeating every beat.
PhraseNoteList EighthsRhythm()
{
    // The phrase length of 256 is the period that ApplyRhythm and GetCommonNoteSections repeat.
    // The levels 90 and 50 let a test tell which of the two onsets a piece was cut by.
    return ListOf({Note(0, 128, 60, 90), Note(128, 128, 60, 50)}, 256);
}
} // namespace

TEST(PhraseNoteListRhythm, ImprecisionDefaultsTo24Ticks)
{
    // The offset cases that pass 0 as imprecision fall back on this default, so there an offset of
    // 20 ticks is kept and one of 30 is not. A new value can change their expected results.
    EXPECT_EQ(midi_analysis_allowed_imprecision, 24);
}

TEST(PhraseNoteListRhythm, ExtractRhythmMergesChordIntoOneNote)
{
    // The notes at 0, 5 and 10 lie within the tolerance of 16 and form one group, while the note
    // at 400 stands alone. The group's winning values come from different members: the lock from
    // the first, the level 100 from the second and the length 300 from the third.
    PhraseNoteEvent locked = Note(0, 200, 64, 70);
    locked.flags |= kNoteLocked;
    PhraseNoteEvent scaleNote = Note(10, 300, 67, 40);
    scaleNote.flags = kNoteScale;
    scaleNote.scaleSteps = 2;
    PhraseNoteList list =
        ListOf({locked, Note(5, 100, 60, 100), scaleNote, Note(400, 100, 62, 20)}, 1024);
    // The destination starts with a length and a note of its own, so the checks also prove that
    // extraction replaces both rather than adding to them.
    PhraseNoteList out(7);
    out.AddEvent(Note(3000, 10));

    list.ExtractRhythm(&out, 16, false, -1);

    ASSERT_EQ(out.CountEvents(), 2);
    EXPECT_EQ(out.phraseLength, 1024);
    const PhraseNoteEvent& chord = out.EventAt(0);
    // The longest length and the highest level of the group.
    EXPECT_EQ(chord.start, 0);
    EXPECT_EQ(chord.length, 300);
    EXPECT_EQ(chord.velocityLevel, 100);
    // A group with a locked note carries the lock on top of 0x4010, the flags that the unlocked
    // note at 400 ends up with.
    EXPECT_EQ(chord.flags, 0x4010u | kNoteLocked);
    EXPECT_EQ(chord.noteValue, 60);
    EXPECT_EQ(chord.scaleSteps, 0);
    EXPECT_EQ(chord.renderedNote, 64); // kept from the first note of the group
    EXPECT_EQ(out.EventAt(1).start, 400);
    EXPECT_EQ(out.EventAt(1).flags, 0x4010u);

    // Overlapping notes are shortened to the next start (plus 16 on request).
    PhraseNoteList legato = ListOf({Note(0, 500), Note(256, 500)});
    // The first note would sound until 500 and is cut at the next start, 256. The last note has no
    // next start to stop it and keeps its 500.
    legato.ExtractRhythm(&out, 16, false, -1);
    EXPECT_EQ(Spans(out), (std::vector<Span>{{0, 256}, {256, 500}}));
    legato.ExtractRhythm(&out, 16, true, -1);
    EXPECT_EQ(Spans(out), (std::vector<Span>{{0, 272}, {256, 500}}));
}

TEST(PhraseNoteListRhythm, ExtractRhythmOfOnePitchAndIntoItself)
{
    PhraseNoteList list = ListOf({Note(0, 100, 36), Note(0, 400, 42), Note(256, 100, 36)});
    PhraseNoteList out;
    // The group at 0 takes the length 400 from the note of pitch 42 and is then cut at the next
    // start, which gives 256. From the note of pitch 36 alone it would have stayed at 100.
    list.ExtractRhythm(&out, 16, false, 36);
    // The group still takes in notes of other pitches starting with it.
    EXPECT_EQ(Spans(out), (std::vector<Span>{{0, 256}, {256, 100}}));

    // Source and destination are the same list here, so the notes must be read before the
    // destination is cleared; otherwise nothing would be left to extract.
    list.ExtractRhythm(&list, 16, false, -1);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 256}, {256, 100}}));

    // A negative tolerance groups like 0: equal starts only.
    PhraseNoteList chord = ListOf({Note(0, 100), Note(0, 300, 64), Note(5, 50, 67)});
    // The note at 5 is outside the group at 0 and cuts it: the longest length of the two notes at
    // 0 is 300, shortened to 5.
    chord.ExtractRhythm(&out, -5, false, -1);
    EXPECT_EQ(Spans(out), (std::vector<Span>{{0, 5}, {5, 50}}));

    // Levels compare as signed bytes: the default -1 (full velocity) loses
    // to 50.
    PhraseNoteList levels = ListOf({Note(0, 100, 60, -1), Note(4, 100, 64, 50)});
    levels.ExtractRhythm(&out, 16, false, -1);
    EXPECT_EQ(Levels(out), (std::vector<int>{50}));
}

TEST(PhraseNoteListRhythm, ConvertToRhythmKeepsFirstNotePerStart)
{
    // Several notes share a start with different lengths, and the tags show that position in the
    // list decides: tag 1 with length 50 wins over tag 2 with length 300.
    PhraseNoteEvent scaleNote = Note(0, 50, 67, -1, 1);
    scaleNote.flags = kNoteScale | kNoteSelected;
    scaleNote.octave = 1;
    PhraseNoteList list = ListOf({scaleNote, Note(0, 300, 64, -1, 2), Note(256, 100, 62, -1, 3),
                                  Note(256, 100, 61, -1, 4), Note(256, 10, 61, -1, 5)});
    list.ConvertToRhythm();
    ASSERT_EQ(list.CountEvents(), 2);
    EXPECT_EQ(list.EventAt(0).articulationId, 1u);
    EXPECT_EQ(list.EventAt(1).articulationId, 3u);
    for (const PhraseNoteEvent& n : list.events)
    {
        EXPECT_EQ(n.flags, 0x4010u);
        EXPECT_EQ(n.noteValue, 60);
        EXPECT_EQ(n.octave, 0);
    }
    // The pitch fields are reset to a plain 60, but the rendered pitch of the surviving note
    // stays.
    EXPECT_EQ(list.EventAt(0).renderedNote, 67);
}

// The rhythm's onsets repeat every 256 ticks, and a held note is cut into the parts lying under
// the rhythm notes. Each piece takes the level of its onset unless the velocity is to be kept.
TEST(PhraseNoteListRhythm, ApplyRhythmCases)
{
    struct Case
    {
        const char* name;
        PhraseNoteEvent note;
        bool removeUnmatched;
        bool keepVelocity;
        std::vector<Span> spans;
        std::vector<int> levels;
    };
    // In the off-beat case the note covers 64 to 512. The onset at 0 lies before it and gives a
    // copy of the whole note, which the piece at 128 then shortens to 64 ticks; it still has level
    // 90 from that onset. With unmatched notes removed, this head is missing.
    const Case cases[] = {
        {"whole note onto eighths",
         Note(0, 512, 60, 7),
         false,
         false,
         {{0, 128}, {128, 128}, {256, 128}, {384, 128}},
         {90, 50, 90, 50}},
        {"keep velocity",
         Note(0, 512, 60, 7),
         false,
         true,
         {{0, 128}, {128, 128}, {256, 128}, {384, 128}},
         {7, 7, 7, 7}},
        // The head before the first matching onset survives up to it.
        {"off-beat start keeps head",
         Note(64, 448, 60, 7),
         false,
         false,
         {{64, 64}, {128, 128}, {256, 128}, {384, 128}},
         {90, 50, 90, 50}},
        {"off-beat start, unmatched removed",
         Note(64, 448, 60, 7),
         true,
         false,
         {{128, 128}, {256, 128}, {384, 128}},
         {50, 90, 50}},
        {"short note cut at its end", Note(256, 100, 60, 7), false, false, {{256, 100}}, {90}},
        // The remainder truncates: -300 starts its first cycle at -256, and
        // the onset at -384 that would keep the head is never visited.
        {"negative start",
         Note(-300, 600, 60, 7),
         false,
         false,
         {{-256, 128}, {-128, 128}, {0, 128}, {128, 128}, {256, 44}},
         {90, 50, 90, 50, 90}},
        {"negative start inside the first cycle",
         Note(-100, 300, 60, 7),
         false,
         false,
         {{0, 128}, {128, 72}},
         {90, 50}},
    };
    // For a start of -300 the C++ remainder by 256 is -44, so the cycles begin at -256, and the
    // last piece runs from 256 to the note's end at 300, which is 44 ticks. For -100 the remainder
    // is -100 itself, the cycles begin at 0 and the part before 0 is lost.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list = ListOf({c.note}, 1024);
        PhraseNoteList rhythm = EighthsRhythm();
        list.ApplyRhythm(&rhythm, false, c.removeUnmatched, c.keepVelocity);
        EXPECT_EQ(Spans(list), c.spans);
        EXPECT_EQ(Levels(list), c.levels);
        // The period of the rhythm, 256, must not replace the length of the phrase it is applied
        // to.
        EXPECT_EQ(list.phraseLength, 1024);
    }
}

TEST(PhraseNoteListRhythm, ApplyRhythmJoinsFirstAndHandlesEmptyRhythms)
{
    // The second note starts 14 ticks after the first one ends. That gap is small enough to be
    // joined, yet large enough that the onset at 256 misses the second note's start.
    const PhraseNoteList twoHalves = ListOf({Note(0, 256), Note(270, 242)}, 512);
    PhraseNoteList beats = ListOf({Note(0, 256)}, 256);

    PhraseNoteList list = twoHalves;
    // Without joining, the onset at 256 lies before the note at 270 and yields a copy of the whole
    // note, so the late start survives.
    list.ApplyRhythm(&beats, false, false, true);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 256}, {270, 242}}));
    list = twoHalves;
    // Joining first turns the two notes into one from 0 to 512, and the onset at 256 then cuts it
    // exactly on the beat.
    list.ApplyRhythm(&beats, true, false, true);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 256}, {256, 256}}));

    // A rhythm that has a period but no onsets produces no pieces, so the phrase ends up empty
    // with its own length intact.
    PhraseNoteList noNotes(256);
    list = twoHalves;
    list.ApplyRhythm(&noNotes, false, false, false);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.phraseLength, 512);

    // A rhythm without a positive length has no period: the notes stay.
    for (int period : {0, -256})
    {
        SCOPED_TRACE(period);
        PhraseNoteList noLength = ListOf({Note(0, 128)}, period);
        list = twoHalves;
        list.ApplyRhythm(&noLength, false, false, false);
        EXPECT_EQ(Spans(list), Spans(twoHalves));
        TList<PhraseNoteEvent*> out;
        // The query itself returns nothing for a rhythm without a period. It is ApplyRhythm that
        // keeps the notes here, instead of emptying the list as it does for a rhythm without
        // notes.
        list.GetCommonNoteSections(&list.EventAt(0), &noLength, &out, false, false);
        EXPECT_EQ(out.CountItems(), 0);
    }
}

TEST(PhraseNoteListRhythm, GetCommonNoteSectionsAppendsHeapCopies)
{
    PhraseNoteList rhythm = EighthsRhythm();
    PhraseNoteEvent note = Note(100, 200, 64, 7);
    note.flags |= kNoteSelected;
    TList<PhraseNoteEvent*> out;
    PhraseNoteList unrelated;
    // The list the method is called on plays no part: note and rhythm come in as arguments, and
    // the list is still empty afterwards.
    unrelated.GetCommonNoteSections(&note, &rhythm, &out, false, false);
    // The count is asserted rather than expected because the checks below read items 0 to 2.
    ASSERT_EQ(out.CountItems(), 3);
    // Whole copy for the onset before the note, then the pieces at 128 and 256.
    EXPECT_EQ(out.ItemAt(0)->start, 100);
    // This copy is not yet shortened to the next piece. ApplyRhythm's results show such a head
    // trimmed, so a direct caller has to expect it to overlap the pieces that follow.
    EXPECT_EQ(out.ItemAt(0)->length, 200);
    EXPECT_EQ(out.ItemAt(1)->start, 128);
    EXPECT_EQ(out.ItemAt(1)->length, 128);
    EXPECT_EQ(out.ItemAt(2)->start, 256);
    // The note ends at 300, inside the rhythm note that runs from 256 to 384, so 44 ticks remain.
    EXPECT_EQ(out.ItemAt(2)->length, 44);
    EXPECT_EQ(out.ItemAt(2)->renderedNote, 64);
    EXPECT_EQ(out.ItemAt(2)->flags, note.flags);
    EXPECT_TRUE(unrelated.IsEmpty());
    // The appended copies belong to the caller, who has to delete them.
    for (int i = 0; i < out.CountItems(); i++)
        delete out.ItemAt(i);
}

// Two notes of the same pitch are joined when the later one starts within the tolerance of the
// earlier one's end. The gap of 14 between 256 and 270 passes a tolerance of 32, the gap of 44
// between 256 and 300 does not.
TEST(PhraseNoteListRhythm, JoinAllNotesCases)
{
    PhraseNoteEvent selectedA = Note(0, 256);
    selectedA.flags |= kNoteSelected;
    PhraseNoteEvent selectedB = Note(270, 242);
    selectedB.flags |= kNoteSelected;
    // The nominal start is the start minus the offset: 250 + 6 = 256. The joined note also ends by
    // it, at 256 + 100 = 356 and not at 350.
    PhraseNoteEvent late = Note(250, 100);
    late.startOffset = -6; // nominally at 256, right where the first ends
    // The scale notes have a rendered pitch of 0, so the rendered pitch alone cannot separate
    // them. The pair differing in octave stays apart, which shows that the pitch fields are
    // compared.
    PhraseNoteEvent scaleA = Note(0, 256, 0);
    scaleA.flags = kNoteScale;
    scaleA.noteValue = 2;
    PhraseNoteEvent scaleB = scaleA;
    scaleB.start = 256;
    PhraseNoteEvent scaleOther = scaleB;
    scaleOther.octave = 1;
    struct Case
    {
        const char* name;
        std::vector<PhraseNoteEvent> notes;
        bool selectedOnly;
        int tolerance;
        std::vector<Span> spans;
    };
    // A join must not shorten the first note: the absorbed note ends at 230 + 10 = 240, before
    // 256, and the end stays at 256.
    const Case cases[] = {
        {"continuing C4", {Note(0, 256), Note(270, 242)}, false, 32, {{0, 512}}},
        {"C4 and D4", {Note(0, 256), Note(270, 242, 62)}, false, 32, {{0, 256}, {270, 242}}},
        {"gap beyond tolerance", {Note(0, 256), Note(300, 212)}, false, 32, {{0, 256}, {300, 212}}},
        {"chain of three", {Note(0, 100), Note(100, 100), Note(200, 100)}, false, 0, {{0, 300}}},
        // The note at 200 is passed over before the one at 100 makes the
        // first end at 200; the search goes on after the joined note only.
        {"a note passed over stays apart",
         {Note(0, 100), Note(200, 100), Note(100, 100)},
         false,
         0,
         {{0, 200}, {200, 100}}},
        {"note ending earlier is absorbed", {Note(0, 256), Note(230, 10)}, false, 32, {{0, 256}}},
        {"nominal starts", {Note(0, 256), late}, false, 0, {{0, 356}}},
        {"selected only, one unselected",
         {selectedA, Note(270, 242)},
         true,
         32,
         {{0, 256}, {270, 242}}},
        {"selected only, both selected", {selectedA, selectedB}, true, 32, {{0, 512}}},
        {"pitch fields without rendered note", {scaleA, scaleB}, false, 0, {{0, 512}}},
        {"different octave without rendered note",
         {scaleA, scaleOther},
         false,
         0,
         {{0, 256}, {256, 256}}},
        {"single note", {Note(0, 10)}, false, 32, {{0, 10}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The notes must stay in the order given. In the passed-over case a sorted list would run
        // 0, 100, 200 and join into a single note of 300.
        PhraseNoteList list(4096);
        for (const PhraseNoteEvent& n : c.notes)
            list.AddEvent(n);
        list.JoinAllNotes(c.selectedOnly, c.tolerance);
        EXPECT_EQ(Spans(list), c.spans);
    }
}

TEST(PhraseNoteListRhythm, ApplyScaling)
{
    // The last note runs to 1280, past the phrase end at 1024, so that scaling also has something
    // to cut at the new end.
    const PhraseNoteList source = ListOf({Note(0, 256), Note(512, 256), Note(768, 512)}, 1024);
    PhraseNoteList list = ListOf({Note(5, 5)}, 99);
    PhraseNoteList from = source;
    // The factor is 2048 / 1024 = 2. The last note moves from 768 to 1536 and would last 1024
    // ticks, but is cut at the new end: 2048 - 1536 = 512. The old content and length of the
    // target are replaced.
    list.ApplyScaling(2048, &from);
    EXPECT_EQ(list.phraseLength, 2048);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 512}, {1024, 512}, {1536, 512}}));

    // The source was not changed by the first call, so the factor is 512 / 1024 = 0.5. The last
    // note goes to 384, and its 256 ticks are cut to 128.
    list.ApplyScaling(512, &from);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 128}, {256, 128}, {384, 128}}));

    // Equal lengths copy everything, even what lies past the end.
    PhraseNoteList wide = ListOf({Note(0, 256), Note(2000, 100)}, 1024);
    list.ApplyScaling(1024, &wide);
    EXPECT_EQ(Spans(list), Spans(wide));
    // Truncation of the float products.
    PhraseNoteList thirds = ListOf({Note(100, 100)}, 300);
    // Start and length are both 100 * 256 / 300 = 85.33, cut down to 85.
    list.ApplyScaling(256, &thirds);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{85, 85}}));

    // A source without length copies the notes up to the new end.
    PhraseNoteList empty = ListOf({Note(100, 400), Note(600, 10)}, 0);
    // With a length of 0 there is no ratio to scale by. The note at 100 ends at 500 and fits
    // unchanged, while the one at 600 starts past the new end of 512 and is dropped.
    list.ApplyScaling(512, &empty);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{100, 400}}));

    // Scaling a list onto itself keeps its notes.
    PhraseNoteList self = source;
    // As the target is also the source, its notes and its old length have to be taken before
    // either is overwritten.
    self.ApplyScaling(2048, &self);
    EXPECT_EQ(Spans(self), (std::vector<Span>{{0, 512}, {1024, 512}, {1536, 512}}));

    // A negative length keeps the phrase length and no note starts below it.
    PhraseNoteList negative = ListOf({Note(5, 5)}, 99);
    negative.ApplyScaling(-100, &from);
    EXPECT_TRUE(negative.IsEmpty());
    EXPECT_EQ(negative.phraseLength, 99);
}

TEST(PhraseNoteListRhythm, ApplyRepeatOrCut)
{
    PhraseNoteList source = ListOf({Note(0, 256, 60, -1, 1), Note(512, 512)}, 1024);
    PhraseNoteList list;
    // Copies of the source begin at 0, 1024 and 2048. In the third one the second note starts at
    // 2048 + 512 = 2560 and is cut to 3000 - 2560 = 440.
    list.ApplyRepeatOrCut(3000, &source);
    EXPECT_EQ(list.phraseLength, 3000);
    EXPECT_EQ(Spans(list),
              (std::vector<Span>{
                  {0, 256}, {512, 512}, {1024, 256}, {1536, 512}, {2048, 256}, {2560, 440}}));
    // The repeated notes are full copies, so the tag of the source note appears again in the
    // second round.
    EXPECT_EQ(list.EventAt(2).articulationId, 1u);

    // The note at 512 would last until 1024 and is cut at the new end: 700 - 512 = 188.
    list.ApplyRepeatOrCut(700, &source);
    EXPECT_EQ(list.phraseLength, 700);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 256}, {512, 188}}));
    // A note starting exactly at the new end is dropped and not kept with length 0.
    list.ApplyRepeatOrCut(512, &source);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 256}}));

    // A source without length has no period to repeat by, so its notes are taken once although the
    // target has room for more.
    PhraseNoteList noLength = ListOf({Note(0, 100)}, 0);
    list.ApplyRepeatOrCut(1000, &noLength);
    EXPECT_EQ(list.phraseLength, 1000);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 100}}));

    PhraseNoteList self = source;
    // The list grows while it is its own source; reading the notes just added as further source
    // notes would give more than two rounds.
    self.ApplyRepeatOrCut(2048, &self);
    EXPECT_EQ(Spans(self), (std::vector<Span>{{0, 256}, {512, 512}, {1024, 256}, {1536, 512}}));

    // Repeating a source without notes gives no notes, at the new length.
    PhraseNoteList silent(1024);
    list.ApplyRepeatOrCut(3000, &silent);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.phraseLength, 3000);
    // A negative length cuts everything and keeps the phrase length.
    list = ListOf({Note(5, 5)}, 99);
    list.ApplyRepeatOrCut(-100, &source);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.phraseLength, 99);
}

TEST(PhraseNoteListRhythm, EmptyListsStayEmpty)
{
    // The odd length of 777 makes it visible if one of the passes resets the phrase length or
    // takes over the 256 of the rhythm.
    PhraseNoteList list(777);
    PhraseNoteList rhythm = EighthsRhythm();
    list.ConvertToRhythm();
    list.ApplyRhythm(&rhythm, true, false, false);
    list.JoinAllNotes(false, 32);
    list.SetStartTimeOffsets(256, 24);
    list.AdjustStartTimeOffsetOfNotesBeforeAnalysis(24);
    list.CheckOverlappingNotesAndSetLengths();
    list.CheckOverlappingNotesAndSetLengthsOnRenderedDef();
    list.CheckOverlappingNotesAndSetLengths2();
    list.RemoveOverlappedNotes(0, true, true);
    list.RemoveOverlappingNotesFromRhythm();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.phraseLength, 777);

    // The extracted rhythm of nothing is empty but takes the phrase length.
    PhraseNoteList out = ListOf({Note(0, 10)}, 5);
    list.ExtractRhythm(&out, 16, false, -1);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(out.phraseLength, 777);
}

TEST(PhraseNoteListRhythm, SetStartTimeOffsets)
{
    struct Case
    {
        int start, grid, imprecision, offset;
    };
    // The offset is the distance to the nearest grid line, or 0 if it exceeds the imprecision: 250
    // is 6 before 256, while 300 is 44 after it and beyond 24. At 128 both lines are 128 away, and
    // counting from the earlier one gives +128 instead of -128.
    const Case cases[] = {
        {250, 256, 24, -6}, {262, 256, 24, 6},    {300, 256, 24, 0},
        {512, 256, 24, 0},  {128, 256, 200, 128}, // a tie counts as late
        {20, 0, 0, 20},                           // defaults: a beat and 24 ticks
        {30, 0, 0, 0},      {70, 64, 24, 6},      {-5, 256, 24, -5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        PhraseNoteList list = ListOf({Note(c.start, 10)});
        // The preset 99 shows that a result of 0 is really written and not left over from before.
        list.EventAt(0).startOffset = 99;
        list.SetStartTimeOffsets(c.grid, c.imprecision);
        EXPECT_EQ(list.EventAt(0).startOffset, c.offset);
        EXPECT_EQ(list.EventAt(0).start, c.start);
    }
}

TEST(PhraseNoteListRhythm, AdjustStartTimeOffsetBeforeAnalysis)
{
    PhraseNoteList list = ListOf({Note(250, 10), Note(200, 10), Note(506, 10)});
    list.EventAt(2).startOffset = 3;
    // The ticks missing to the next beat are subtracted from the offset already there. The note at
    // 506 lacks 6 ticks to 512, so its offset goes from 3 to -3; the note at 200 lacks 56, more
    // than 24, and is left alone.
    list.AdjustStartTimeOffsetOfNotesBeforeAnalysis(24);
    EXPECT_EQ(list.EventAt(0).startOffset, -6);
    EXPECT_EQ(list.EventAt(1).startOffset, 0);
    EXPECT_EQ(list.EventAt(2).startOffset, -3);

    struct Case
    {
        int position, imprecision, result;
    };
    // The limit is exclusive: 232 lies exactly 24 before the beat and stays, 233 lies 23 before it
    // and moves. Negative positions are not moved, even 10 ticks before 0. The beat after
    // 2147483600 would be 2147483648, one more than an int holds, so the result stops at
    // 2147483647.
    const Case cases[] = {{250, 24, 256},
                          {232, 24, 232},
                          {233, 24, 256},
                          {200, 24, 200},
                          {506, -1, 512},
                          {-10, 24, -10},
                          {2147483600, 200, 2147483647}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(
            PhraseNoteList::AdjustStartTimeOffsetOfNotesBeforeAnalysis(c.position, c.imprecision),
            c.result);
    }
}

TEST(PhraseNoteListRhythm, CheckOverlappingNotesAndSetLengths)
{
    // This note is defined by scale fields but renders as 60, so the case using it shows that a
    // plain note of 60 is cut by the rendered pitch.
    PhraseNoteEvent scaleNote = Note(100, 300, 60, -1, 9);
    scaleNote.flags = kNoteScale;
    scaleNote.noteValue = 4;
    struct Case
    {
        const char* name;
        std::vector<PhraseNoteEvent> notes;
        std::vector<Span> spans;
        std::vector<int> tags;
    };
    // Notes of one pitch and one start are duplicates and leave a single survivor; a later start
    // only shortens the earlier note, as 300 becomes 100 - 0 = 100. For equal lengths the spans
    // look the same either way, so the tags have to tell which one was kept.
    const Case cases[] = {
        {"duplicates keep the shorter",
         {Note(0, 256, 60, -1, 1), Note(0, 128, 60, -1, 2)},
         {{0, 128}},
         {2}},
        {"shorter first", {Note(0, 128, 60, -1, 1), Note(0, 256, 60, -1, 2)}, {{0, 128}}, {1}},
        {"equal lengths keep the later",
         {Note(0, 128, 60, -1, 1), Note(0, 128, 60, -1, 2)},
         {{0, 128}},
         {2}},
        {"three duplicates",
         {Note(0, 300, 60, -1, 1), Note(0, 200, 60, -1, 2), Note(0, 100, 60, -1, 3)},
         {{0, 100}},
         {3}},
        {"duplicate after another note",
         {Note(0, 50, 64, -1, 1), Note(10, 80, 60, -1, 2), Note(10, 40, 60, -1, 3)},
         {{0, 50}, {10, 40}},
         {1, 3}},
        {"later same note cuts",
         {Note(0, 300, 60, -1, 1), Note(100, 100, 60, -1, 2)},
         {{0, 100}, {100, 100}},
         {1, 2}},
        {"other pitch untouched",
         {Note(0, 300, 60, -1, 1), Note(100, 100, 62, -1, 2)},
         {{0, 300}, {100, 100}},
         {1, 2}},
        {"same rendered note cuts",
         {Note(0, 300, 60, -1, 1), scaleNote},
         {{0, 100}, {100, 300}},
         {1, 9}},
        {"touching notes",
         {Note(0, 100, 60, -1, 1), Note(100, 100, 60, -1, 2)},
         {{0, 100}, {100, 100}},
         {1, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list(4096);
        for (const PhraseNoteEvent& n : c.notes)
            list.AddEvent(n);
        list.CheckOverlappingNotesAndSetLengths();
        EXPECT_EQ(Spans(list), c.spans);
        std::vector<int> tags;
        for (const PhraseNoteEvent& n : list.events)
            tags.push_back(static_cast<int>(n.articulationId));
        EXPECT_EQ(tags, c.tags);
    }
}

TEST(PhraseNoteListRhythm, OverlapPassOnRenderedDefMarksAndCuts)
{
    // The first note is both marked and cut: the second has the same start and is shorter, which
    // marks the first as None, and the search then goes on to the note at 300. Marked notes stay
    // in the list, so indices do not shift.
    PhraseNoteList list = ListOf({Note(0, 500, 60), Note(0, 200, 60), Note(50, 100, 64),
                                  Note(300, 100, 60), Note(320, 100, 64)});
    list.CheckOverlappingNotesAndSetLengthsOnRenderedDef();
    ASSERT_EQ(list.CountEvents(), 5);
    EXPECT_EQ(list.EventAt(0).renderedNote, kRenderedNoteNone);
    EXPECT_EQ(list.EventAt(0).length, 300);
    EXPECT_EQ(list.EventAt(1).renderedNote, 60);
    EXPECT_EQ(list.EventAt(1).length, 200);
    EXPECT_EQ(list.EventAt(2).length, 100); // 64 ends before its next at 320
    EXPECT_EQ(list.EventAt(3).length, 100);

    PhraseNoteList equal = ListOf({Note(0, 100, 60), Note(0, 100, 60)});
    // On equal lengths the earlier note in the list is the one marked.
    equal.CheckOverlappingNotesAndSetLengthsOnRenderedDef();
    EXPECT_EQ(equal.EventAt(0).renderedNote, kRenderedNoteNone);
    EXPECT_EQ(equal.EventAt(1).renderedNote, 60);
}

namespace
{
// The quadratic pass as it was: the indexed pass must give the same notes,
// including how notes marked None during the loops meet later notes.
void ReferenceOverlapPassOnRenderedDef(PhraseNoteList& list)
{
    const int count = list.CountEvents();
    for (int i = 0; i < count; i++)
    {
        // Pitch and end are read once, before the inner loop. A note marked None during its own
        // round therefore goes on being compared by its old pitch and can still be cut. A note
        // that is None when its round begins is compared with other None notes.
        const int16_t pitch = list.EventAt(i).renderedNote;
        const int64_t end = list.EventAt(i).End();
        for (int j = i + 1; j < count; j++)
        {
            PhraseNoteEvent& note = list.EventAt(i);
            PhraseNoteEvent& later = list.EventAt(j);
            if (later.renderedNote != pitch)
                continue;
            // The search stops at the first match in list order that starts at or past the end. In
            // an unsorted list, overlapping notes further on are then not reached, and the indexed
            // pass has to reproduce that.
            if (later.start >= end)
                break;
            if (later.start == note.start)
            {
                // There is no break after marking, so later matches still count. A match that
                // starts before the current note falls through both branches and changes nothing.
                if (note.length >= later.length)
                    note.renderedNote = kRenderedNoteNone;
                else
                    later.renderedNote = kRenderedNoteNone;
            }
            else if (later.start > note.start)
            {
                // The new length is at least 1, as the later start is strictly greater. Only the
                // first such match cuts, even if a nearer one follows in an unsorted list.
                note.length = later.start - note.start;
                break;
            }
        }
    }
}

// The note is turned into one vector so that a single assertion covers the listed fields; a field
// added to the event has to be added here too or differences in it go unnoticed.
std::vector<int64_t> AllFields(const PhraseNoteEvent& n)
{
    uint32_t expressionBits = 0;
    // The bytes of the expression value are compared instead of the number, so only an identical
    // bit pattern counts as equal.
    std::memcpy(&expressionBits, &n.expression, sizeof expressionBits);
    return {n.start, n.startOffset, n.length, expressionBits, n.flags, n.renderedNote,
            n.originalNote, n.noteValue, n.scaleSteps, n.semitoneOffset, n.octave,
            n.velocityLevel, n.noteClass, n.noteClassIndex, n.noteClassDegree,
            n.degreeAccidental, n.storedLevel, n.overlapMarker, n.tabOverlapMarker,
            n.articulation, n.articulationId, n.articulation2, n.articulation2Id,
            n.controllerSet, n.articulationSet, n.guitarPosition.string,
            n.guitarPosition.fret, n.guitarPosition.reserved, n.guitarPosition.note};
}

struct OverlapListShape
{
    int count;
    int pitches;      // distinct rendered notes from 60 up
    int startSpan;    // starts in 0..startSpan-1
    int maxLength;    // lengths in 0..maxLength
    int nonePercent;  // notes rendered as None
    int repeatPercent; // start, length or whole note taken from an earlier note
    bool sorted;      // starts in order (ties in drawing order)
};
} // namespace

TEST(PhraseNoteListRhythm, OverlapPassOnRenderedDefMatchesTheQuadraticPass)
{
    // The small shapes with few pitches and short spans force equal starts, zero lengths and None
    // notes to meet; the large ones give longer chains. Twelve shapes with 60 seeds each make 720
    // lists.
    const OverlapListShape shapes[] = {
        {2, 1, 4, 4, 0, 50, false},      {3, 1, 3, 3, 30, 50, false},
        {8, 1, 6, 6, 20, 40, false},     {8, 2, 10, 8, 30, 60, false},
        {12, 3, 20, 15, 10, 30, false},  {20, 1, 8, 10, 50, 50, false},
        {40, 4, 100, 60, 10, 20, false}, {40, 2, 30, 40, 25, 40, true},
        {60, 6, 400, 200, 5, 25, false}, {80, 3, 50, 100, 40, 60, false},
        {200, 12, 2000, 500, 5, 10, false}, {200, 12, 2000, 500, 5, 10, true},
    };
    for (const OverlapListShape& shape : shapes)
    {
        for (unsigned seed = 1; seed <= 60; seed++)
        {
            // The seed depends on the note count, so the last two shapes, which differ in sorting
            // alone, draw the same notes.
            std::mt19937 random(seed * 7919u + static_cast<unsigned>(shape.count));
            // The argument must be greater than 0, since the remainder by 0 is undefined.
            auto below = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
            std::vector<PhraseNoteEvent> notes;
            for (int k = 0; k < shape.count; k++)
            {
                PhraseNoteEvent n = Note(below(shape.startSpan), below(shape.maxLength + 1),
                                         static_cast<short>(60 + below(shape.pitches)), -1, k);
                if (below(100) < shape.nonePercent)
                    n.renderedNote = kRenderedNoteNone;
                // The emptiness test has to come first: it ensures that below(k) further down is
                // called with k of at least 1.
                if (!notes.empty() && below(100) < shape.repeatPercent)
                {
                    const PhraseNoteEvent& earlier = notes[static_cast<size_t>(below(k))];
                    switch (below(3))
                    {
                    case 0: n.start = earlier.start; break;
                    case 1: n.length = earlier.length; break;
                    default:
                        n = earlier;
                        // A whole copy gets its own tag back, so that two otherwise equal notes
                        // can still be told apart in the comparison.
                        n.articulationId = static_cast<uint32_t>(k);
                    }
                }
                notes.push_back(n);
            }
            // Ties must keep their drawing order, because for equal starts and lengths the list
            // order decides which note is marked.
            if (shape.sorted)
                std::stable_sort(notes.begin(), notes.end(),
                                 [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
                                 { return a.start < b.start; });
            PhraseNoteList expected(4096);
            for (const PhraseNoteEvent& n : notes)
                expected.AddEvent(n);
            // The copy is taken before the reference pass changes the list in place, so both
            // passes start from the same notes.
            PhraseNoteList actual = expected;
            ReferenceOverlapPassOnRenderedDef(expected);
            actual.CheckOverlappingNotesAndSetLengthsOnRenderedDef();
            ASSERT_EQ(actual.CountEvents(), expected.CountEvents());
            for (int k = 0; k < expected.CountEvents(); k++)
                ASSERT_EQ(AllFields(actual.EventAt(k)), AllFields(expected.EventAt(k)))
                    << "note " << k << " of " << shape.count << " seed " << seed;
        }
    }
}

TEST(PhraseNoteListRhythm, OverlapPass2CutsAtPhraseEndAndRemovesMarked)
{
    // The extension and the note of pitch 200, which is above the MIDI maximum of 127, overlap no
    // note of their own pitch, yet both are gone afterwards.
    PhraseNoteEvent extension = Note(600, 50, 67);
    extension.flags |= kNoteRenderedAsExtension;
    PhraseNoteList list =
        ListOf({Note(0, 500, 60, -1, 1), Note(0, 200, 60, -1, 2), Note(100, 100, 62, -1, 3),
                Note(150, 400, 62, -1, 4), Note(300, 50, 200, -1, 5), extension,
                Note(900, 400, 64, -1, 6), Note(1100, 50, 65, -1, 7)},
               1024);
    // Tag 1 shares its start with the shorter tag 2 and is removed. Tag 3 is cut by the next 62 at
    // 150 to 50 ticks. Tag 6 would end at 1300 and is cut to 1024 - 900 = 124, and for tag 7 the
    // same sum gives 1024 - 1100 = -76.
    list.CheckOverlappingNotesAndSetLengths2();
    std::vector<int> tags;
    for (const PhraseNoteEvent& n : list.events)
        tags.push_back(static_cast<int>(n.articulationId));
    // A note starting past the phrase end is left with a negative length,
    // the removal mark of the later length-based pass.
    EXPECT_EQ(tags, (std::vector<int>{2, 3, 4, 6, 7}));
    EXPECT_EQ(Spans(list),
              (std::vector<Span>{{0, 200}, {100, 50}, {150, 400}, {900, 124}, {1100, -76}}));
}

TEST(PhraseNoteListRhythm, RemoveOverlappedNotes)
{
    PhraseNoteList list = ListOf({Note(0, 300, 60), Note(0, 100, 60), Note(0, 200, 62),
                                  Note(50, 100, 62), Note(400, 0, 60), Note(400, 50, 60)});
    // With tolerance 0, notes of one pitch are merged only if their starts are equal, and the
    // earlier end wins: 100 over 300, and 0 over 50. The two notes of 62 overlap but start apart,
    // so both stay as they are.
    list.RemoveOverlappedNotes(0, true, true);
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 100}, {0, 200}, {50, 100}, {400, 0}}));

    // Within tolerance: the later start and end; the note at 40 is too far.
    PhraseNoteList near = ListOf({Note(0, 100, 60), Note(10, 200, 60), Note(40, 20, 60)});
    // The first two notes start 10 ticks apart and end at 100 and 210, which leaves 10 to 210. The
    // note at 40 is 30 ticks from that start, more than 16.
    near.RemoveOverlappedNotes(16, false, false);
    EXPECT_EQ(Spans(near), (std::vector<Span>{{10, 200}, {40, 20}}));
    // Now 30 ticks are within 32, and both flags ask for the earlier value: start 10 from one note
    // and end 60 from the other, so the length is 50.
    near.RemoveOverlappedNotes(32, true, true);
    EXPECT_EQ(Spans(near), (std::vector<Span>{{10, 50}}));
}

TEST(PhraseNoteListRhythm, OverlapQueries)
{
    struct Case
    {
        const char* name;
        std::vector<PhraseNoteEvent> notes;
        bool overlapping;
        bool rhythmOverlapping;
        bool parallelToFirst;
    };
    // The first query needs equal pitches, the other two ignore pitch. A note's end does not
    // belong to it, so touching notes do not overlap, and a note of length 0 counts at 100 inside
    // 0 to 200 but not at 200.
    const Case cases[] = {
        {"empty", {}, false, false, false},
        {"one note", {Note(0, 100)}, false, false, false},
        {"same pitch overlapping", {Note(0, 200), Note(100, 100)}, true, true, true},
        {"same pitch same start", {Note(0, 200), Note(0, 100)}, true, true, true},
        {"touching", {Note(0, 100), Note(100, 100)}, false, false, false},
        {"other pitch overlapping", {Note(0, 200), Note(100, 100, 62)}, false, true, true},
        {"zero length inside", {Note(0, 200, 62), Note(100, 0)}, false, true, true},
        {"zero length at the end", {Note(0, 200, 62), Note(200, 0)}, false, false, false},
        {"later pair only", {Note(0, 50), Note(100, 200, 62), Note(150, 10)}, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PhraseNoteList list(4096);
        for (const PhraseNoteEvent& n : c.notes)
            list.AddEvent(n);
        EXPECT_EQ(list.HasOverlappingNotes(false), c.overlapping);
        EXPECT_EQ(list.HasOverlappingNotesRhythm(), c.rhythmOverlapping);
        EXPECT_EQ(list.HasParallelNotesFor(0), c.parallelToFirst);
        // An index below 0 is taken as the first note, so the result has to match that of index 0.
        EXPECT_EQ(list.HasParallelNotesFor(-5), c.parallelToFirst);
    }
    // These are the notes of the last case above: the first note meets nothing, but the third, at
    // 150, lies within the second, which sounds from 100 to 300.
    PhraseNoteList list = ListOf({Note(0, 50), Note(100, 200, 62), Note(150, 10)});
    EXPECT_TRUE(list.HasParallelNotesFor(2));
    EXPECT_TRUE(list.HasParallelNotesFor(99)); // clamped to the last note

    // A reference of length 0 has an empty span: only a note sounding across
    // its start meets it, not one starting there.
    PhraseNoteList point = ListOf({Note(100, 0, 62), Note(100, 200)});
    EXPECT_FALSE(point.HasParallelNotesFor(0));
    EXPECT_TRUE(point.HasParallelNotesFor(1)); // the point lies inside [100, 300)
    PhraseNoteList across = ListOf({Note(50, 200), Note(100, 0, 62)});
    EXPECT_TRUE(across.HasParallelNotesFor(1));
}

TEST(PhraseNoteListRhythm, RemoveOverlappingNotesFromRhythm)
{
    PhraseNoteList list =
        ListOf({Note(0, 300), Note(256, 100, 62), Note(512, 100), Note(900, 400)}, 1024);
    // Pitch does not matter here: the note of 62 at 256 cuts the first one from 300 to 256. The
    // last note would end at 1300 and is cut at the phrase end, 1024 - 900 = 124.
    list.RemoveOverlappingNotesFromRhythm();
    EXPECT_EQ(Spans(list), (std::vector<Span>{{0, 256}, {256, 100}, {512, 100}, {900, 124}}));
}

// The phrase note list: construction and copying, ordered insertion, the
// removal passes, sorting, the queries and the 'nlst' record (checked
// against an independent Python decoder).
#include "PhraseNoteList.h"
#include "BufferSupport.h"
#include "MIDICCCurveList.h"
#include "NoteListFields.h"
#include "NoteListSupport.h"
#include "PBuffer.h"
#include "TList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

using cantivo_test::Bytes;
using cantivo_test::BytesOf;
using cantivo_test::Cut;
using cantivo_test::FloatBits;
using cantivo_test::ListOf;
using cantivo_test::Note;
using cantivo_test::Patched;
using cantivo_test::Put16;
using cantivo_test::Put32;

namespace
{
// The indexes are copied into a vector because the expected values are written as vectors, which
// compare whole and print their contents when a check fails.
std::vector<int> Items(const TArray<int>& array)
{
    return std::vector<int>(array.begin(), array.end());
}

// The result is that of UnflattenBinary: 0 when the record was taken, -1 when it was refused. The
// buffer lives for this one call, so what the list keeps must not point into it.
int ReadList(PhraseNoteList& list, const std::vector<unsigned char>& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return list.UnflattenBinary(buffer);
}
} // namespace

// ---- Construction and copying ----

TEST(PhraseNoteListBasics, EvenlySpacedConstructor)
{
    // 1024 / 256 gives four notes. A fifth would start at 1024, which is already the end of the
    // phrase, so the last start is 768.
    const PhraseNoteList list(1024, 256);
    EXPECT_EQ(list.phraseLength, 1024);
    EXPECT_EQ(Starts(list), (std::vector<int>{0, 256, 512, 768}));
    for (const PhraseNoteEvent& n : list.events)
    {
        EXPECT_EQ(n.length, 256);
        EXPECT_EQ(n.renderedNote, 60);
        EXPECT_EQ(n.flags, 0x4010u);
    }
    // A step longer than the phrase leaves no room for one whole note, so 200 with a step of 256
    // gives an empty list and not one shortened note.
    EXPECT_TRUE(PhraseNoteList(200, 256).IsEmpty());
    // Steps that would never advance give no notes instead of looping.
    EXPECT_TRUE(PhraseNoteList(1024, 0).IsEmpty());
    EXPECT_TRUE(PhraseNoteList(1024, -256).IsEmpty());
    // The step is 1073741824, so one whole step fits. The next start but one would be 2147483648,
    // one more than an int holds, and a loop that adds the step before it compares would overflow
    // there.
    EXPECT_EQ(PhraseNoteList(INT32_MAX, INT32_MAX / 2 + 1).CountEvents(), 1);
}

TEST(PhraseNoteListBasics, CopiesAreDeepAndEmptyingKeepsOrSetsTheLength)
{
    PhraseNoteList list = ListOf({Note(0, 10, 1), Note(20, 10, 2)}, 512);
    // The note takes the curve list over: nothing here deletes it. The second note has curves and
    // the first has none, so the copy below meets both cases.
    list.events.ItemAt(1).SetCurves(new MIDICCCurveList());
    list.events.ItemAt(1).Curves()->AddCC(1, 1, false, -1)->AddPoint(0, 1.0f, 1.0f, 0, false);

    PhraseNoteList copy(list);
    copy.events.ItemAt(0).start = 99;
    EXPECT_EQ(list.events.ItemAt(0).start, 0);
    // The pointers must differ, not just the contents. Two notes that own one curve list would
    // both free it.
    EXPECT_NE(copy.events.ItemAt(1).Curves(), list.events.ItemAt(1).Curves());
    PhraseNoteList assigned;
    assigned = list;
    EXPECT_EQ(assigned.phraseLength, 512);
    EXPECT_EQ(Tags(assigned), (std::vector<int>{1, 2}));
    // Assigning a list to itself must leave it whole. An assignment that emptied its target before
    // reading the source would lose both notes here.
    assigned = assigned;
    EXPECT_EQ(assigned.CountEvents(), 2);

    // A length of -1 means keep the phrase length, so 512 stays; 0 and above is stored, as the 0
    // below shows. RemoveAllEvents takes no length and keeps it.
    assigned.MakeEmpty(-1);
    EXPECT_TRUE(assigned.IsEmpty());
    EXPECT_EQ(assigned.phraseLength, 512);
    assigned = list;
    assigned.MakeEmpty(0);
    EXPECT_EQ(assigned.phraseLength, 0);
    list.RemoveAllEvents();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.phraseLength, 512);
}

// ---- Ordered insertion ----

TEST(PhraseNoteListInsert, EqualStartsKeepInsertionOrderAndCutOverwrites)
{
    const PhraseNoteList base = ListOf({Note(0, 256, 1), Note(256, 256, 2), Note(512, 256, 3)});
    PhraseNoteList plain = base;
    const PhraseNoteEvent added = Note(256, 100, 9);
    // Notes 1, 2 and 3 start at 0, 256 and 512. The new note ties with note 2 and goes behind it,
    // so its index is 2 and the later note moves up to 3.
    EXPECT_EQ(plain.InsertEvent(&added, false), 2);
    EXPECT_EQ(Tags(plain), (std::vector<int>{1, 2, 9, 3}));

    PhraseNoteList cut = base;
    // With cut, a note at the same start is replaced in its slot: the index is 1, the count stays
    // 3, and the length becomes the new note's 100 instead of 256.
    EXPECT_EQ(cut.InsertEvent(&added, true), 1);
    EXPECT_EQ(Tags(cut), (std::vector<int>{1, 9, 3}));
    EXPECT_EQ(cut.events.ItemAt(1).length, 100);
}

TEST(PhraseNoteListInsert, CutShortensTheNoteBefore)
{
    struct Row
    {
        const char* name;
        PhraseNoteList list;
        PhraseNoteEvent added;
        int index;
        std::vector<int> tags;
        std::vector<int> lengths;
    };
    // In the first row the note from 0 to 512 is cut to 300, where the new note starts. In the
    // third it ends at 100, before 300, and keeps its length. Equal starts replace the old note,
    // so the fourth row ends with two notes, not three. Nothing lies before the new note in the
    // last two rows, so nothing is shortened.
    Row rows[] = {
        {"inside",
         ListOf({Note(0, 512, 1), Note(1000, 10, 2)}),
         Note(300, 50, 9),
         1,
         {1, 9, 2},
         {300, 50, 10}},
        {"appended", ListOf({Note(0, 512, 1)}), Note(300, 50, 9), 1, {1, 9}, {300, 50}},
        {"short note stays", ListOf({Note(0, 100, 1)}), Note(300, 50, 9), 1, {1, 9}, {100, 50}},
        {"same start as the last",
         ListOf({Note(0, 10, 1), Note(300, 10, 2)}),
         Note(300, 50, 9),
         1,
         {1, 9},
         {10, 50}},
        {"into an empty list", ListOf({}), Note(300, 50, 9), 0, {9}, {50}},
        {"before everything", ListOf({Note(10, 10, 1)}), Note(0, 50, 9), 0, {9, 1}, {50, 10}},
    };
    for (Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.list.InsertEvent(&row.added, true), row.index);
        EXPECT_EQ(Tags(row.list), row.tags);
        std::vector<int> lengths;
        for (const PhraseNoteEvent& n : row.list.events)
            lengths.push_back(n.length);
        EXPECT_EQ(lengths, row.lengths);
    }
}

TEST(PhraseNoteListInsert, InvalidSlotsAreReused)
{
    // Notes 2 and 3 are invalid but still take up slots 1 and 2 between the valid notes at 0 and
    // 300. An insertion may use up a slot or change a length, so each case below starts from a
    // fresh list.
    auto listWithHoles = []
    {
        PhraseNoteList list =
            ListOf({Note(0, 500, 1), Note(100, 1, 2), Note(200, 1, 3), Note(300, 10, 4)});
        list.MarkEventInvalid(1);
        list.MarkEventInvalid(2);
        return list;
    };
    PhraseNoteList list = listWithHoles();
    const PhraseNoteEvent added = Note(150, 10, 9);
    // The place for 150 is after the note at 0 and before the one at 300, which is where the two
    // holes lie. The first hole takes the note, so the index is 1 and the count stays 4. Without
    // cut the note before keeps its 500 ticks although it sounds past 150.
    EXPECT_EQ(list.InsertEvent(&added, false), 1);
    EXPECT_EQ(list.CountEvents(), 4);
    EXPECT_EQ(list.events.ItemAt(1).articulationId, 9u);
    EXPECT_EQ(list.events.ItemAt(0).length, 500);

    // With cut, the valid note before the hole is shortened...
    list = listWithHoles();
    // The hole is filled as before, but now the note at 0 is cut from 500 to 150 ticks, the
    // distance to the new start.
    EXPECT_EQ(list.InsertEvent(&added, true), 1);
    EXPECT_EQ(list.events.ItemAt(0).length, 150);
    // ... or overwritten when it starts at the same tick.
    list = listWithHoles();
    // Tag 8 replaces tag 1 in slot 0. The equal start decides before the holes behind it are
    // considered.
    const PhraseNoteEvent atZero = Note(0, 7, 8);
    EXPECT_EQ(list.InsertEvent(&atZero, true), 0);
    EXPECT_EQ(list.events.ItemAt(0).articulationId, 8u);
    // A hole at the end is reused too.
    list = ListOf({Note(0, 10, 1), Note(50, 10, 2)});
    list.MarkEventInvalid(1);
    const PhraseNoteEvent late = Note(400, 10, 9);
    EXPECT_EQ(list.InsertEvent(&late, false), 1);
    EXPECT_EQ(list.CountEvents(), 2);
    // A valid note between a hole and the place closes the hole.
    list = listWithHoles();
    // Going back from the place for 350, the valid note at 300 comes before the holes. Putting the
    // new note into one of them would place it ahead of 300 and break the start order, so the list
    // grows to five slots and the index is 4.
    const PhraseNoteEvent after = Note(350, 10, 9);
    EXPECT_EQ(list.InsertEvent(&after, false), 4);
    EXPECT_EQ(list.CountEvents(), 5);
}

TEST(PhraseNoteListInsert, RandomInsertsKeepStartOrderAndArrivalOrder)
{
    PhraseNoteList list;
    // A fixed seed makes the same run of inserts come back each time, so a failing index can be
    // looked at again.
    srand(7);
    for (int i = 0; i < 400; i++)
    {
        // Twenty starts for 400 notes make about twenty notes share a start, which is what tests
        // the order of equal starts. The tag is the loop count, so it also tells the arrival
        // order.
        const PhraseNoteEvent n = Note((rand() % 20) * 64, 64, i);
        list.InsertEvent(&n, false);
        // Holes are made at 0, 37, 74 and so on up to 370, eleven times in all. The insert before
        // it has put at least one slot in the list, so the remainder is not taken by zero, even in
        // the first round.
        if (i % 37 == 0)
            list.MarkEventInvalid(rand() % list.CountEvents());
    }
    // Holes still hold their old starts and tags, so they are taken out before neighbours are
    // compared.
    list.RemoveInvalidEvents();
    for (int i = 1; i < list.CountEvents(); i++)
    {
        const PhraseNoteEvent& a = list.events.ItemAt(i - 1);
        const PhraseNoteEvent& b = list.events.ItemAt(i);
        ASSERT_LE(a.start, b.start) << i;
        // Notes are tagged in arrival order; equal starts keep it, also
        // where a note reused a hole (holes lie after every earlier start).
        if (a.start == b.start)
        {
            EXPECT_LT(a.articulationId, b.articulationId) << i;
        }
    }
}

TEST(PhraseNoteListInsert, InsertingAListAndArrays)
{
    const PhraseNoteList source = ListOf({Note(0, 64, 1), Note(256, 64, 2), Note(512, 64, 3)});
    PhraseNoteList target = ListOf({Note(100, 10, 7)}, 1000);
    // The old note is selected to show that the insertion moves the selection: afterwards it is
    // off and the new notes are selected.
    target.events.ItemAt(0).flags |= kNoteSelected;
    target.InsertEvents(&source, 300); // 300, 556 fit; 812 is within 1000 too
    EXPECT_EQ(Starts(target), (std::vector<int>{100, 300, 556, 812}));
    EXPECT_FALSE(target.events.ItemAt(0).IsSelected());
    EXPECT_TRUE(target.events.ItemAt(1).IsSelected());

    target = ListOf({}, 600);
    // The phrase is 600 long here. The shifted starts are 300, 556 and 812, and the last lies past
    // the end, so that note is left out.
    target.InsertEvents(&source, 300);
    EXPECT_EQ(Starts(target), (std::vector<int>{300, 556}));

    target = ListOf({});
    // The last argument is the limit on starts, in place of the phrase length. Shifted by -256 the
    // notes start at -256, 0 and 256; the last is not below 200 and drops out. A start before 0 is
    // accepted, and the new notes are not selected.
    target.InsertEvents2(&source, -256, 200);
    EXPECT_EQ(Starts(target), (std::vector<int>{-256, 0}));
    EXPECT_FALSE(target.events.ItemAt(0).IsSelected());

    // A list inserted into itself ends.
    PhraseNoteList self = source;
    // Source and target are one list, so the number of notes to copy must be fixed before the
    // first goes in, or the loop would chase its own copies. The count doubles each time: 3, 6,
    // 12.
    self.InsertEvents2(&self, 1, 100000);
    EXPECT_EQ(self.CountEvents(), 6);
    self.InsertEvents(&self, 1);
    EXPECT_EQ(self.CountEvents(), 12);

    PhraseNoteList fromArray = ListOf({Note(0, 1, 5)});
    fromArray.events.ItemAt(0).flags |= kNoteSelected;
    // Adding a note can move the list's storage, and then the pointer passed in would point at
    // freed memory. The notes have to be copied before the list grows.
    fromArray.InsertEvents(fromArray.events.Items(), 1); // the list's own storage
    EXPECT_EQ(fromArray.CountEvents(), 2);
    EXPECT_FALSE(fromArray.events.ItemAt(0).IsSelected());
    EXPECT_TRUE(fromArray.events.ItemAt(1).IsSelected());
    fromArray.events.ItemAt(1).flags &= ~kNoteSelected;
    // A null pointer with a count of 3 and a valid pointer with a count of 0 both insert nothing,
    // so the list stays at two notes.
    fromArray.InsertEvents(static_cast<const PhraseNoteEvent*>(nullptr), 3);
    fromArray.InsertEvents(fromArray.events.Items(), 0);
    EXPECT_EQ(fromArray.CountEvents(), 2);
}

TEST(PhraseNoteListInsert, SpecialInsertDoesNotOverlapTheSameNote)
{
    PhraseNoteList list = ListOf({Note(0, 512, 1)});
    const PhraseNoteEvent added = Note(256, 512, 2);
    // The first note sounds from 0 to 512 and the same pitch comes in at 256. Cutting the first
    // leaves 256 ticks, no less than the minimum of 128, so it is cut and the new note goes in at
    // index 1.
    EXPECT_EQ(list.InsertEventSpecial(&added, 128), 1);
    EXPECT_EQ(list.events.ItemAt(0).length, 256);
    EXPECT_EQ(list.events.ItemAt(1).length, 512);

    list = ListOf({Note(0, 512, 1)});
    // The same cut would leave 256 ticks where at least 300 are asked for. The insertion is
    // refused with -1 and must change nothing: the old note keeps its 512 ticks.
    EXPECT_EQ(list.InsertEventSpecial(&added, 300), -1);
    EXPECT_EQ(list.CountEvents(), 1);
    EXPECT_EQ(list.events.ItemAt(0).length, 512);

    // A later copy of the note ends the new one where it starts; another
    // pitch does not.
    list = ListOf({Note(0, 512, 1), Note(300, 50, 2, 62), Note(400, 50, 3)});
    // The new note runs from 256 to 768 and is cut to 144 ticks by the equal note at 400. The note
    // at 300 has pitch 62 and lies nearer, but does not stop it.
    EXPECT_EQ(list.InsertEventSpecial(&added, 0), 1);
    EXPECT_EQ(list.events.ItemAt(0).length, 256);
    EXPECT_EQ(list.events.ItemAt(1).length, 144);
    list = ListOf({Note(400, 50, 3)});
    // With no equal note before it there is nothing to shorten, so the minimum does not come into
    // play. The new note alone is cut, again to 400 - 256 = 144, and goes in first.
    EXPECT_EQ(list.InsertEventSpecial(&added, 0), 0);
    EXPECT_EQ(list.events.ItemAt(0).length, 144);
}

// Many notes inserted at once end as inserting them one by one: lists in
// start order (the quick path), out of order and with invalid notes, notes of
// one value in two kinds, and cuts refused by the minimum length.
TEST(PhraseNoteListInsert, BatchSpecialInsertMatchesOneByOne)
{
    uint32_t seed = 12345;
    // The result is taken from bit 8 up because the lowest bits of such a generator repeat after a
    // few steps. With them next(4) and the like would fall into a short pattern.
    auto next = [&](int range)
    {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    auto randomNote = [&](int tag)
    {
        // Three pitches within 2048 ticks and lengths of up to 599 make equal notes overlap often,
        // and a length of 0 gives empty notes. About one note in four is turned into a scale note
        // with a value from the same range, so equal values occur in two kinds.
        PhraseNoteEvent note = Note(next(2048), next(600), tag, static_cast<short>(60 + next(3)));
        if (next(4) == 0)
            note.InitAsScaleNote(note.start, note.length, 60 + next(3), 0, 0);
        return note;
    };
    for (int round = 0; round < 60; round++)
    {
        // The shape goes by threes and the minimum length by twos, so six rounds meet each pairing
        // once and sixty rounds meet each ten times.
        const int shape = round % 3; // 0 in order, 1 out of order, 2 with an invalid note
        PhraseNoteList list(4096);
        for (int i = 0; i < 40; i++)
            list.AddEvent(randomNote(i));
        // Shape 2 is sorted before a note is made invalid, so the invalid note is the one thing
        // that sets it apart from shape 0.
        if (shape != 1)
            list.SortEvents();
        if (shape == 2)
            list.MarkEventInvalid(next(40));
        std::vector<PhraseNoteEvent> copies;
        for (int i = 0; i < 60; i++)
            copies.push_back(randomNote(100 + i));
        const int minimum = round % 2 == 0 ? 0 : 64;

        // The reference is copied before the batch changes the list. Both must start from the same
        // notes, and both take the copies in the same order, as each insertion can cut a note that
        // a later one meets.
        PhraseNoteList oneByOne(list);
        for (const PhraseNoteEvent& copy : copies)
            oneByOne.InsertEventSpecial(&copy, minimum);
        list.InsertEventsSpecial(copies.data(), static_cast<int>(copies.size()), minimum);

        // The loop below reads both lists by one index, so unequal counts have to end the test
        // here and not read past the shorter list.
        ASSERT_EQ(list.CountEvents(), oneByOne.CountEvents()) << "round " << round;
        for (int i = 0; i < list.CountEvents(); i++)
        {
            const PhraseNoteEvent& got = list.events.ItemAt(i);
            const PhraseNoteEvent& want = oneByOne.events.ItemAt(i);
            ASSERT_EQ(got.articulationId, want.articulationId)
                << "round " << round << " note " << i;
            ASSERT_EQ(got.start, want.start);
            ASSERT_EQ(got.length, want.length);
            ASSERT_EQ(got.flags, want.flags);
            ASSERT_STREQ(got.Dump().String(), want.Dump().String());
        }
    }
}

// The same on the varied lists of the golden tests: notes of every kind,
// with both kind bits, unrendered, empty and overlapping, many copies of one
// note at one start, and longer lists than above.
TEST(PhraseNoteListInsert, BatchSpecialInsertMatchesOneByOneOnVariedLists)
{
    for (uint32_t seed = 1; seed <= 12; seed++)
    {
        SCOPED_TRACE(seed);
        // The sizes run through 30, 50, 70 and 90 with the seed. The source of the copies has 150
        // notes and is shuffled for odd seeds, so copies come in both in and out of start order.
        PhraseNoteList list = cantivo_test::VariedPhrase(seed, 30 + 20 * (seed % 4), 16);
        const PhraseNoteList source =
            cantivo_test::VariedPhrase(seed + 100, 150, 16, seed % 2 == 1);
        std::vector<PhraseNoteEvent> copies(source.events.begin(), source.events.end());
        // Repeated copies, as an echo of several notes at one start makes.
        for (int i = 0; i < 20; i++)
            copies.push_back(source.events.ItemAt(i % 3));
        // Seeds give minimum lengths of 16, 32 and 0 in turn, so cuts are tried with and without a
        // limit.
        const int minimum = static_cast<int>(seed % 3) * 16;
        PhraseNoteList oneByOne(list);
        for (const PhraseNoteEvent& copy : copies)
            oneByOne.InsertEventSpecial(&copy, minimum);
        list.InsertEventsSpecial(copies.data(), static_cast<int>(copies.size()), minimum);
        EXPECT_EQ(cantivo_test::NotesDigest(list), cantivo_test::NotesDigest(oneByOne));
    }
}

// Repeats written straight into the list end as their copies inserted one
// by one: lists in order (the quick path) and shuffled, repeats that start
// before their note, a repeat of a note outside the list (skipped), notes
// with curves of their own.
TEST(PhraseNoteListInsert, RepeatInsertMatchesCopiesOneByOne)
{
    for (uint32_t seed = 1; seed <= 12; seed++)
    {
        SCOPED_TRACE(seed);
        // Seeds 3, 7 and 11 give a shuffled list and the rest one in order. The sizes are 20, 35,
        // 50 and 65.
        PhraseNoteList list =
            cantivo_test::VariedPhrase(seed, 20 + 15 * (seed % 4), 16, seed % 4 == 3);
        for (int i = 0; i < list.CountEvents(); i += 7)
        {
            auto* own = new MIDICCCurveList();
            // The value depends on the index, 0.25 for note 0 and 0.32 for note 7, so a curve that
            // ends up on the wrong note differs from the right one.
            own->AddCC(1, 0, false, -1)->AddPoint(0, 0.25f + 0.01f * i, 1.0f, 0, false);
            list.EventAt(i).SetCurves(own);
        }
        std::vector<NoteRepeat> repeats;
        const int count = list.CountEvents();
        for (int i = 0; i < count; i++)
        {
            const PhraseNoteEvent& note = list.EventAt(i);
            // One to five repeats per note. For seed 1, note 0 gets 1 + 1 % 5 = 2 and note 4 gets
            // 1 + 5 % 5 = 1.
            const int reps = 1 + static_cast<int>((seed + static_cast<uint32_t>(i)) % 5);
            for (int j = 1; j <= reps; j++)
            {
                // Repeats lie 16 or 24 ticks apart, and the odd ones are moved on by 0, 4 or 8.
                // For seed 1 the first comes 24 + 4 = 28 ticks after its note and the second 48,
                // so the distances are uneven.
                const int delay =
                    (seed % 2 == 0 ? 16 : 24) * j + (j % 2) * static_cast<int>(seed % 3) * 4;
                // For seeds 5 and 11 the second repeat starts 8 ticks before its own note. The
                // repeats of a note are then not in start order, and the insertion cannot take
                // that for granted.
                const int start = seed % 6 == 5 && j == 2 ? note.start - 8 : note.start + delay;
                repeats.push_back(
                    {i, start, j == reps ? note.length : 20 + j, 1.0f / static_cast<float>(j)});
            }
        }
        // The index is one past the last note. InsertRepeatsSpecial has to skip this entry, as the
        // reference does below with its own check on the index.
        repeats.push_back({count, 0, 10, 1.0f});
        const int minimum = static_cast<int>(seed % 3) * 16;

        // The reference is made while the list is untouched, because the index in a repeat counts
        // the notes as they stand before the insertion. Once notes have gone in, the same index
        // would name another note.
        PhraseNoteList oneByOne(list);
        std::vector<PhraseNoteEvent> copies;
        for (const NoteRepeat& r : repeats)
        {
            if (r.note >= count)
                continue;
            PhraseNoteEvent copy = list.EventAt(r.note);
            copy.start = r.start;
            copy.length = r.length;
            // A repeat sets start, length and expression. The rest of the copy, such as its pitch,
            // flags and curves, comes from the note.
            copy.expression = r.expression;
            copies.push_back(copy);
        }
        for (const PhraseNoteEvent& copy : copies)
            oneByOne.InsertEventSpecial(&copy, minimum);
        list.InsertRepeatsSpecial(repeats.data(), static_cast<int>(repeats.size()), minimum);
        EXPECT_EQ(cantivo_test::NotesDigest(list), cantivo_test::NotesDigest(oneByOne));
    }
}

// Notes before the phrase start sort ahead of the rest in the batch too.
TEST(PhraseNoteListInsert, BatchSpecialInsertOrdersNegativeStarts)
{
    PhraseNoteList list = ListOf({Note(-200, 50, 0), Note(0, 100, 1), Note(300, 100, 2)});
    const std::vector<PhraseNoteEvent> copies = {Note(100, 50, 10), Note(-300, 50, 11),
                                                 Note(-100, 400, 12), Note(-300, 20, 13)};
    PhraseNoteList oneByOne(list);
    for (const PhraseNoteEvent& copy : copies)
        oneByOne.InsertEventSpecial(&copy, 0);
    // The copies arrive as 100, -300, -100, -300, so the batch has to order them itself. If starts
    // were compared as unsigned numbers, -300 would land behind 300.
    list.InsertEventsSpecial(copies.data(), static_cast<int>(copies.size()), 0);
    EXPECT_EQ(cantivo_test::NotesDigest(list), cantivo_test::NotesDigest(oneByOne));
    // With a minimum of 0 no copy is refused, so 3 + 4 = 7 notes stay, both copies at -300 among
    // them.
    ASSERT_EQ(list.CountEvents(), 7);
    EXPECT_EQ(list.EventAt(0).start, -300);
    EXPECT_EQ(list.EventAt(6).start, 300);
}

// The notes a batch insert makes in place carry curve lists of their own,
// equal to their model's; a note already in the list keeps its list.
TEST(PhraseNoteListInsert, BatchCopiesOwnTheirCurveLists)
{
    PhraseNoteList list = ListOf({Note(0, 100, 1), Note(400, 100, 2)});
    auto* own = new MIDICCCurveList();
    own->AddCC(11, 1, false, -1)->AddPoint(8, 0.75f, 1.0f, 0, false);
    list.EventAt(0).SetCurves(own);
    // Both repeats are of note 0, which has the curves, so two new notes need a curve list at once
    // and from the same model.
    const std::vector<NoteRepeat> repeats = {{0, 100, 50, 0.5f}, {0, 200, 50, 0.25f}};
    list.InsertRepeatsSpecial(repeats.data(), static_cast<int>(repeats.size()), 0);
    // The model is copied out of the list first, so the insertion reads from storage that does not
    // move as the list grows.
    const std::vector<PhraseNoteEvent> copies = {list.EventAt(0)};
    list.InsertEventsSpecial(copies.data(), 1, 0); // a copy of the first at its start
    ASSERT_EQ(list.CountEvents(), 5);
    // The pointer itself must survive two batches. The old note may be moved within the list, but
    // its curve list must not be copied or freed on the way.
    EXPECT_EQ(list.EventAt(0).Curves(), own);
    std::vector<const MIDICCCurveList*> seen = {own};
    // The order is now the note at 0, its copy at 0, the repeats at 100 and 200, and the note at
    // 400. Places 1 to 3 are the new ones.
    for (int i : {1, 2, 3})
    {
        SCOPED_TRACE(i);
        const MIDICCCurveList* curves = list.EventAt(i).Curves();
        ASSERT_NE(curves, nullptr);
        // The pointers met so far are collected, so this compares a new note with the model and
        // also with the other new notes. Two repeats that shared one list would be caught here.
        EXPECT_EQ(std::find(seen.begin(), seen.end(), curves), seen.end());
        seen.push_back(curves);
        ASSERT_EQ(curves->CountCurves(), 1);
        EXPECT_EQ(curves->CurveAt(0)->Controller(), 11);
        EXPECT_EQ(curves->CurveAt(0)->PointAt(0).time, 8);
    }
    // The note at 400 had no curves and must not gain any when notes are put in front of it.
    EXPECT_EQ(list.EventAt(4).Curves(), nullptr);
}

// ---- Removal passes and sorting ----

TEST(PhraseNoteListRemove, PassesKeepTheOrderOfWhatStays)
{
    // Notes 1 to 6 have one property each that some pass looks for, and note 0 has none, so the
    // tags left after a pass tell what it took out. The passes change the list, so each gets a
    // fresh one.
    auto marked = []
    {
        PhraseNoteList list =
            ListOf({Note(0, 10, 0), Note(10, 0, 1), Note(20, 10, 2), Note(30, 10, 3),
                    Note(40, 10, 4), Note(50, 10, 5), Note(60, 10, 6)});
        list.events.ItemAt(2).flags |= kNoteMarkedForDeletion;
        list.events.ItemAt(3).flags |= kNoteRenderedAsExtension;
        list.events.ItemAt(4).renderedNote = kRenderedNoteCut;
        list.events.ItemAt(5).renderedNote = kRenderedNoteNone;
        list.events.ItemAt(6).flags |= kNoteDuplicatedVoicing;
        return list;
    };
    PhraseNoteList list = marked();
    // The two results count different things: the first is the number of notes marked, here the
    // empty note 1, and the second the number of notes left.
    EXPECT_EQ(list.MarkZeroLengthEventsInvalid(), 1);
    EXPECT_EQ(list.RemoveInvalidEvents(), 6);
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 2, 3, 4, 5, 6}));

    list = marked();
    list.RemoveNotesMarkedForDeletion();
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 1, 3, 4, 5, 6}));
    list = marked();
    // Notes 3, 4 and 5 go: the extension, the cut note and the one without a rendered note. The
    // result is the 4 notes left.
    EXPECT_EQ(list.RemoveInvalidRenderedNotes(), 4);
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 1, 2, 6}));
    list = marked();
    // In spite of the similar name this pass keeps note 3, the extension, and takes out just 4 and
    // 5, so 5 notes are left.
    EXPECT_EQ(list.RemoveEventsWithInvalidRenderedNotes(), 5);
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 1, 2, 3, 6}));
    list = marked();
    list.RemoveDuplicatedVoicingNotes();
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    list = marked();
    // Of these five calls one has an index in the list. -1 and 50 are ignored by both methods, so
    // note 1 alone is gone.
    list.RemoveEvent(1);
    list.RemoveEvent(-1);
    list.RemoveEvent(50);
    list.MarkEventInvalid(-1);
    list.MarkEventInvalid(50);
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 2, 3, 4, 5, 6}));
}

TEST(PhraseNoteListRemove, RemovedNotesFreeTheirCurvesOnce)
{
    PhraseNoteList list = ListOf({Note(0, 10, 0), Note(10, 10, 1), Note(20, 10, 2)});
    for (PhraseNoteEvent& n : list.events)
    {
        n.SetCurves(new MIDICCCurveList());
        n.Curves()->AddCC(7, 1, false, -1)->AddPoint(0, 0.5f, 1.0f, 0, false);
        n.GenerateNoteOnVelocityCurve(1);
    }
    // The pointer is kept to follow the last note's curves as the note moves down from place 2 to
    // place 1.
    MIDICCCurveList* lastCurves = list.events.ItemAt(2).Curves();
    list.MarkEventInvalid(0);
    list.RemoveInvalidEvents();
    // The same pointer means that the note was moved with what it owns. Had the removal copied the
    // note's bytes and then destroyed the old slot, this curve list would be freed there and again
    // with the list.
    EXPECT_EQ(list.events.ItemAt(1).Curves(), lastCurves);
    EXPECT_NE(list.events.ItemAt(1).VelocityCurve(), nullptr);
}

TEST(PhraseNoteListRemove, RemoveEventsByIndexClampsAndSorts)
{
    PhraseNoteList list = ListOf({Note(0, 1, 0), Note(10, 1, 1), Note(5, 1, 2), Note(20, 1, 3)});
    list.events.ItemAt(1).flags |= kNoteMarkedForDeletion; // a stale mark is cleared first
    TArray<int> indexes;
    indexes.AddItem(-5); // clamped to 0
    indexes.AddItem(99); // clamped to the last
    // The indexes become 0 and 3, so tags 0 and 3 go. Tags 1 and 2 stay, at starts 10 and 5, and
    // come out as 2, 1 because the list is also sorted. Note 1 would go too if its earlier mark
    // still counted.
    list.RemoveEvents(indexes);
    EXPECT_EQ(Tags(list), (std::vector<int>{2, 1}));
    PhraseNoteList empty;
    // An empty list has no last note to clamp to, so the indexes must be dropped without touching
    // a slot.
    empty.RemoveEvents(indexes);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(PhraseNoteListRemove, DeselectAll)
{
    PhraseNoteList list = ListOf({Note(0, 1), Note(1, 1)});
    // The result tells whether a note was selected, not whether the call worked: false with
    // nothing selected, true when one was cleared.
    EXPECT_FALSE(list.DeselectAllEvents());
    list.events.ItemAt(1).flags |= kNoteSelected;
    EXPECT_TRUE(list.DeselectAllEvents());
    EXPECT_FALSE(list.events.ItemAt(1).IsSelected());
}

TEST(PhraseNoteListSort, SortsOnlyWhenStartsAreOutOfOrder)
{
    PhraseNoteList ordered = ListOf({Note(0, 1, 0, 64), Note(0, 1, 1, 62), Note(5, 1, 2)});
    // Two notes share start 0 with the higher pitch first. Starts alone decide whether the list
    // needs sorting, so it is left as it is and false comes back.
    EXPECT_FALSE(ordered.SortEvents());
    EXPECT_EQ(Tags(ordered), (std::vector<int>{0, 1, 2}));

    PhraseNoteList mixed = ListOf({Note(5, 1, 0), Note(0, 1, 1, 64), Note(0, 1, 2, 62)});
    // Here 5 comes before 0, so the list is sorted by the whole key. Within start 0 pitch 62 now
    // goes ahead of 64, which puts tag 2 before tag 1.
    EXPECT_TRUE(mixed.SortEvents());
    EXPECT_EQ(Tags(mixed), (std::vector<int>{2, 1, 0}));
    EXPECT_FALSE(ListOf({Note(9, 1)}).SortEvents());
}

// Pinned orders of shuffled lists: equal keys (std::sort decides their
// order) and all keys distinct (the radix path), each note keeping its own
// curves as it moves.
TEST(PhraseNoteListSort, ShuffledListsGolden)
{
    struct Case
    {
        uint32_t seed;
        bool distinct;
        uint64_t digest;
    };
    // The C++ standard leaves the order of equal elements under std::sort open, so the first two
    // digests also depend on the library's choice. The last two come from lists without equal
    // keys, which have one right order.
    const Case cases[] = {
        {1, false, 0x5a9bcf09173f82efull},
        {2, false, 0x6481a1f8c84322eull},
        {3, true, 0xc50053fb265c6cbaull},
        {4, true, 0x80d73678691de98cull},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.seed);
        PhraseNoteList list = cantivo_test::VariedPhrase(k.seed, 300, 16, true);
        const int count = list.CountEvents();
        for (int i = 0; i < count; i++)
        {
            PhraseNoteEvent& note = list.EventAt(i);
            // The place before sorting becomes the tag, so notes that are otherwise equal can
            // still be told apart afterwards.
            note.articulationId = static_cast<uint32_t>(i);
            // With 300 notes, 37 has no factor in common with the count, so i * 37 reaches each
            // remainder once and no two starts are equal. For seed 3 the first notes start at 3 *
            // 8 = 24 and 40 * 8 = 320, far from sorted.
            if (k.distinct)
                note.start = ((i * 37 + static_cast<int>(k.seed)) % count) * 8;
            // Notes with and without curves are mixed, so a sort that moves notes but leaves curve
            // lists behind would show.
            if (i % 5 == 0)
            {
                auto* own = new MIDICCCurveList();
                own->AddCC(1, 0, false, -1)->AddPoint(0, 0.001f * i, 1.0f, 0, false);
                note.SetCurves(own);
            }
        }
        EXPECT_TRUE(list.SortEvents());
        const uint64_t digest = cantivo_test::NotesDigest(list);
        // On a mismatch the digest is printed in hexadecimal, the form used in the table above.
        EXPECT_EQ(digest, k.digest) << std::hex << "0x" << digest;
    }
}

// Equal keys end in the order std::sort gives the (key, place) pairs
// compared by key alone, for lists below and above 2^16 notes (which take
// different paths): starts all over, and a sorted list with notes appended
// in start order (a few runs of rising starts, merged), whose starts hold
// few notes or, in the last shape, one start 200.
TEST(PhraseNoteListSort, EqualKeysKeepTheOrderOfStdSort)
{
    enum Shape
    {
        kScattered,
        kAppended,
        kAppendedCrowded,
    };
    // 70000 is above 65536 and the other counts are below it, so scattered and appended lists each
    // meet both sides of that border.
    const std::pair<Shape, int> rows[] = {
        {kScattered, 300},       {kScattered, 5000}, {kScattered, 70000},
        {kAppended, 300},        {kAppended, 5000},  {kAppended, 70000},
        {kAppendedCrowded, 5000},
    };
    for (const auto& [shape, count] : rows)
    {
        SCOPED_TRACE(testing::Message() << shape << " " << count);
        PhraseNoteList list;
        list.events.resize(count, false);
        const int originals = count / 4;
        for (int i = 0; i < count; i++)
        {
            // Just 97 starts occur, 0 to 768 in steps of 8, so 70000 notes put more than 700 on
            // each.
            int start = ((i * 7919) % 97) * 8;
            if (shape != kScattered)
            {
                // Originals, then three copies of each, in start order.
                start = (i < originals ? i : (i - originals) / 3) * 8;
                // The starts 800 to 992 are 25 steps of 8, with an original and three copies on
                // each. Moving them to 800 crowds 100 notes onto one start, where the other starts
                // have four.
                if (shape == kAppendedCrowded && start >= 800 && start < 1000)
                    start = 800;
            }
            PhraseNoteEvent note(start, 16, 60, 100);
            // The value runs through three numbers and the octave through two, so the same pairs
            // keep coming back and many notes differ in nothing but their tag.
            note.noteValue = static_cast<signed char>(i % 3);
            note.octave = static_cast<signed char>((i / 5) % 2);
            note.articulationId = static_cast<uint32_t>(i);
            list.AddEvent(note);
        }
        std::vector<std::pair<uint64_t, int>> expected;
        for (int i = 0; i < count; i++)
            expected.emplace_back(PhraseNoteEventOrderKey(list.EventAt(i)), i);
        // The comparison leaves out the place, so equal keys stay equal and std::sort's own
        // handling of them decides. Comparing whole pairs would order ties by place, which is a
        // different order from the one wanted here. The pairs are built before SortEvents moves
        // the notes.
        std::sort(expected.begin(), expected.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        EXPECT_TRUE(list.SortEvents());
        ASSERT_EQ(list.CountEvents(), count);
        // Wrong places are counted and checked once, as one early slip could otherwise print tens
        // of thousands of failures.
        int wrong = 0;
        for (int i = 0; i < count; i++)
            wrong += static_cast<int>(list.EventAt(i).articulationId) !=
                     expected[static_cast<size_t>(i)].second;
        EXPECT_EQ(wrong, 0);
    }
}

namespace
{
// The list with each repeat inserted alone, as a copy of its note.
PhraseNoteList CopiesOneByOne(const PhraseNoteList& list, const std::vector<NoteRepeat>& repeats,
                              int minimumLength)
{
    PhraseNoteList oneByOne(list);
    for (const NoteRepeat& r : repeats)
    {
        // The note is read from the unchanged list, not from the growing one, whose indexes shift
        // with each insertion. There is no check on r.note, so callers must pass indexes that are
        // in the list.
        PhraseNoteEvent copy = list.EventAt(r.note);
        copy.start = r.start;
        copy.length = r.length;
        copy.expression = r.expression;
        oneByOne.InsertEventSpecial(&copy, minimumLength);
    }
    return oneByOne;
}

// The repeats inserted at once give the list that inserting each copy
// alone gives.
void ExpectRepeatsAsCopiesOneByOne(PhraseNoteList& list, const std::vector<NoteRepeat>& repeats)
{
    // The reference has to come first because InsertRepeatsSpecial changes the list in place. Both
    // sides use a minimum of 32, so short cuts are refused on both.
    const PhraseNoteList oneByOne = CopiesOneByOne(list, repeats, 32);
    list.InsertRepeatsSpecial(repeats.data(), static_cast<int>(repeats.size()), 32);
    EXPECT_EQ(list.CountEvents(), oneByOne.CountEvents());
    EXPECT_EQ(cantivo_test::NotesDigest(list), cantivo_test::NotesDigest(oneByOne));
}
} // namespace

// Repeats into long lists, many per pitch (one pitch alone in the second):
// the searches for the sounding and the next copy of a note reach across
// wide spans of places.
TEST(PhraseNoteListInsert, RepeatInsertMatchesCopiesOneByOneOnLongLists)
{
    PhraseNoteList onePitch(600 * 48);
    // Starts rise by 40 or 56 ticks while lengths run from 30 to 110, so the list is in order and
    // many notes still sound when the next one of the same pitch begins.
    for (int i = 0; i < 600; i++)
        onePitch.AddEvent(PhraseNoteEvent(i * 48 + (i % 3) * 8, 30 + (i % 5) * 20, 60, 100));
    for (const PhraseNoteList& original : {cantivo_test::VariedPhrase(7, 300, 16), onePitch})
    {
        PhraseNoteList list(original);
        std::vector<NoteRepeat> repeats;
        const int count = list.CountEvents();
        for (int i = 0; i < count; i++)
        {
            const PhraseNoteEvent& note = list.EventAt(i);
            // The repeats come 52, 80, 132, 160 and so on up to 320 ticks after the note, past
            // several later notes of the list. The last one has the note's own length and the
            // others 40.
            for (int j = 1; j <= 8; j++)
                repeats.push_back(
                    {i, note.start + 40 * j + (j % 2) * 12, j == 8 ? note.length : 40, 0.5f});
        }
        ExpectRepeatsAsCopiesOneByOne(list, repeats);
    }
}

// Lists whose equal notes never overlap (their copies go in against the
// equal note just before), and the same with one note of two kinds or one
// overlapping pair (which take the general search): each as copies one by
// one. Copies start at the same ticks as notes, on and off them, and some
// would leave the sounding note too short and go.
TEST(PhraseNoteListInsert, RepeatInsertOnNotesApartMatchesCopiesOneByOne)
{
    enum Variant
    {
        kApart,
        kTwoKinds,
        kOverlap,
    };
    for (const Variant variant : {kApart, kTwoKinds, kOverlap})
    {
        // The variants are built from the same seed, so up to the repeats they differ in nothing
        // but the one note changed below.
        SCOPED_TRACE(variant);
        PhraseNoteList list(400 * 64);
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t range)
        {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % range;
        };
        for (int i = 0; i < 400; i++)
        {
            // Four pitches taking turns: equal notes are 256 apart and at
            // most 256 long; some are empty.
            PhraseNoteEvent note(i * 64, static_cast<int>(next(5)) * 64, 60 + i % 4, 100);
            // Notes at multiples of 7 become chord notes with values 0 to 3. The flags are
            // assigned and not added, so the kind set by the constructor is replaced and these
            // notes have one kind.
            if (i % 7 == 0)
            {
                note.flags = kNoteChord;
                note.noteValue = static_cast<signed char>(i % 4);
            }
            list.AddEvent(note);
        }
        // Note 100 is not a multiple of 7, so it still has the kind its constructor gave it.
        // Adding the scale bit makes it the one note of two kinds in the list.
        if (variant == kTwoKinds)
            list.EventAt(100).flags |= kNoteScale;
        // Note 101 starts at 6464 and now ends at 7064. Note 109 has the same pitch and starts at
        // 6976, so this pair overlaps by 88 ticks.
        if (variant == kOverlap)
            list.EventAt(101).length = 600;
        std::vector<NoteRepeat> repeats;
        for (int i = 0; i < 400; i++)
        {
            // Nothing cuts the long note before the next equal notes and
            // their copies come in, which cut it rather than those notes.
            if (variant == kOverlap && (i == 97 || i == 101))
                continue;
            const int start = list.EventAt(i).start;
            // A repeat starts 40 to 336 ticks after its note, and lengths run from 0 to 299. Equal
            // notes are 256 apart, so some repeats land beyond the next one, and some are empty.
            for (int j = 1; j <= 6; j++)
                repeats.push_back({i, start + static_cast<int>(next(4)) * 32 + j * 40,
                                   static_cast<int>(next(300)), 0.25f * j});
        }
        ExpectRepeatsAsCopiesOneByOne(list, repeats);
    }
}

// The equal note sounding at a copy's start can lie thousands of places
// back, past copies of later arrival that are not in yet.
TEST(PhraseNoteListInsert, RepeatInsertFindsTheSoundingNoteFarBack)
{
    PhraseNoteList list(1024);
    list.AddEvent(PhraseNoteEvent(0, 150, 60, 100));
    // The first repeat starts at 100 and the other 5000 at 50. In start order those 5000 places
    // lie between the note and the copy at 100, which is inserted first and has to look back
    // across them for the note it cuts.
    std::vector<NoteRepeat> repeats(5001, NoteRepeat{0, 50, 10, 0.5f});
    repeats[0].start = 100;
    const PhraseNoteList oneByOne = CopiesOneByOne(list, repeats, 8);
    list.InsertRepeatsSpecial(repeats.data(), static_cast<int>(repeats.size()), 8);
    // The note cut at 100, then at 50 by the first copy there; the rest of
    // them would leave that copy empty and go.
    ASSERT_EQ(list.CountEvents(), 3);
    EXPECT_EQ(list.EventAt(0).length, 50);
    EXPECT_EQ(list.EventAt(1).length, 10);
    EXPECT_EQ(cantivo_test::NotesDigest(list), cantivo_test::NotesDigest(oneByOne));
}

// The next equal note can lie thousands of places on: 5,000 copies at one
// start, the first of which the note after them still cuts.
TEST(PhraseNoteListInsert, RepeatInsertFindsTheNextEqualNoteFarOn)
{
    PhraseNoteList list(1024);
    list.AddEvent(PhraseNoteEvent(0, 20, 60, 100));
    list.AddEvent(PhraseNoteEvent(110, 20, 60, 100));
    // When the first copy goes in, the places of the other 4999 lie between it and the note at
    // 110. The search for what ends it must pass over them, as they are not in the list yet.
    const std::vector<NoteRepeat> repeats(5000, NoteRepeat{0, 100, 50, 0.5f});
    const PhraseNoteList oneByOne = CopiesOneByOne(list, repeats, 8);
    list.InsertRepeatsSpecial(repeats.data(), static_cast<int>(repeats.size()), 8);
    ASSERT_EQ(list.CountEvents(), 3);
    // The first copy is cut from 50 to 110 - 100 = 10 ticks, still above the minimum of 8. A
    // further copy at 100 would leave it with 0, so the rest are refused and three notes remain.
    EXPECT_EQ(list.EventAt(1).length, 10);
    EXPECT_EQ(cantivo_test::NotesDigest(list), cantivo_test::NotesDigest(oneByOne));
}

// ---- Queries ----

TEST(PhraseNoteListQueries, Times)
{
    PhraseNoteList list = ListOf({Note(0, 100), Note(0, 100), Note(256, 100), Note(512, 100)});
    EXPECT_EQ(list.CountTimes(), 3);
    list.events.ItemAt(3).start = 522;
    // The nominal start is the start less its offset: 522 - 10 = 512.
    list.events.ItemAt(3).startOffset = 10; // nominal start 512
    EXPECT_EQ(list.CountTimes(), 3);
    EXPECT_EQ(PhraseNoteList().CountTimes(), 0);

    PhraseNoteList pairs = ListOf({Note(0, 1), Note(0, 1), Note(256, 1), Note(256, 1)});
    struct Row
    {
        int n;
        std::vector<int> indexes;
    };
    // Times count from 0 at the front and from -1 at the back. The list has the two times 0 and
    // 256, so 1 and -1 name the same one, and 5 and -3 lie outside and give no notes.
    const Row rows[] = {{0, {0, 1}}, {1, {2, 3}}, {-1, {2, 3}}, {-2, {0, 1}}, {5, {}}, {-3, {}}};
    for (const Row& row : rows)
    {
        TArray<int> out;
        pairs.GetNthTimeEvents(out, row.n);
        EXPECT_EQ(Items(out), row.indexes) << row.n;
    }
    // Both notes at 256 belong to the time asked for, but the cut one is left out. The pointer
    // that comes back leads to the note in the list, not to a copy.
    pairs.events.ItemAt(3).renderedNote = kRenderedNoteCut;
    TList<PhraseNoteEvent*> pointers;
    pairs.GetNthTimeEventPtrs(&pointers, 1);
    ASSERT_EQ(pointers.CountItems(), 1);
    EXPECT_EQ(pointers.ItemAt(0), &pairs.events.ItemAt(2));
}

TEST(PhraseNoteListQueries, DownBeats)
{
    PhraseNoteList list;
    // Sixteen notes, one on each quarter from 0 to 3840, so that a bar line within the range has a
    // note on it and can be counted.
    for (int start = 0; start < 4096; start += 256)
        list.AddEvent(Note(start, 10));
    // 3/4: bars of 768 at 0, 768, 1536, 2304, 3072, 3840.
    EXPECT_EQ(list.CountDownBeatsBetween(0, 4096, Signature(3, 4)), 6);
    // Starting the range at 1 leaves out the note at 0, so 5 of the 6 bar starts are left.
    EXPECT_EQ(list.CountDownBeatsBetween(1, 4096, Signature(3, 4)), 5);
    // A signature outside the table has bars of one quarter note.
    EXPECT_EQ(list.CountDownBeatsBetween(256, 257, Signature(5, 3)), 1);
    // A bar of 6/8 is six eighths of 128, which is 768 ticks like the bar of 3/4, so the count is
    // again 6.
    EXPECT_EQ(list.CountDownBeatsBetween(0, 4096, Signature(6, 8)), 6);
    // The notes at 256, 512 and 768 count. The one at 1024 does not, as the end of the range is
    // left out.
    EXPECT_EQ(list.CountNotesBeginningBetween(256, 1024), 3);
}

TEST(PhraseNoteListQueries, RangesAndEnds)
{
    // Starts 0, 300, 600 (nominal 590), 1000; ends 512, 400, 700, 1000.
    PhraseNoteList list = ListOf({Note(0, 512), Note(300, 100), Note(600, 100), Note(1000, 0)});
    // Note 2 starts at 600 with a nominal start of 590. The two times differ so that the queries
    // show which of them they use.
    list.events.ItemAt(2).startOffset = 10;
    // A fresh array for each query keeps indexes of an earlier one out of the comparison. Queries
    // that return nothing are wrapped below to give 0, which is also the default expected result.
    auto run = [&](auto query)
    {
        TArray<int> out;
        const int result = query(out);
        return std::make_pair(Items(out), result);
    };
    auto check = [&](const char* name, auto query, std::vector<int> want, int wantResult = 0)
    {
        const auto got = run(query);
        EXPECT_EQ(got.first, want) << name;
        EXPECT_EQ(got.second, wantResult) << name;
    };
    // Note 0 sounds into the range and note 1 begins in it. The result is 400, the end of note 1,
    // although note 0 ends later at 512: a note that merely sounds into the range does not count
    // for it.
    check(
        "crossing 256..512",
        [&](TArray<int>& o) { return list.GetEventsCrossingRange(o, 256, 512); }, {0, 1}, 400);
    // The range now ends at 300, where note 1 starts, so that note is outside. Note 0 is still
    // listed, but as no note begins in the range the result is 0.
    check(
        "crossing, only the sounding note",
        [&](TArray<int>& o) { return list.GetEventsCrossingRange(o, 256, 300); }, {0}, 0);
    // Note 2 is found by its nominal start 590, which is below 600; its start of 600 would be
    // outside. The result is its end, 600 + 100 = 700.
    check(
        "beginning in 300..600",
        [&](TArray<int>& o) { return list.GetEventsBeginningInRange(o, 300, 600); }, {1, 2}, 700);
    check(
        "beginning in nothing",
        [&](TArray<int>& o) { return list.GetEventsBeginningInRange(o, 2000, 3000); }, {}, 0);
    check("in range",
          [&](TArray<int>& o)
          {
              list.GetEventsInRange(o, 290, 700);
              return 0;
          },
          {1, 2});
    check("starting at 590 +-10",
          [&](TArray<int>& o)
          {
              list.GetEventsStartingAtTime(o, 590, 10);
              return 0;
          },
          {2});
    check("ending at 400 +-0",
          [&](TArray<int>& o)
          {
              list.GetEventsEndingAtTime(o, 400, 0);
              return 0;
          },
          {1});
    // Both ends of this span count, since the empty note at 1000 ends exactly on the limit. Note 1
    // ends at 400 and is left out.
    check("ending between",
          [&](TArray<int>& o)
          {
              list.GetEventsEndingBetweenTime(o, 500, 1000);
              return 0;
          },
          {0, 2, 3});
    check("beginning at nominal 590",
          [&](TArray<int>& o)
          {
              list.FindEventsBeginningAt(590, o);
              return 0;
          },
          {2});
    check("same rendered note",
          [&](TArray<int>& o)
          {
              list.GetEventsWithSameRenderedNote(o, 60);
              return 0;
          },
          {0, 1, 2, 3});
    // 300 to either side of 300 reaches from 0 to 600, so three notes count and the one at 1000
    // does not.
    EXPECT_EQ(list.CountEventsStartingAtTime(300, 300), 3);
    EXPECT_TRUE(list.HasNoteCrossing(350));
    // Note 2 starts exactly at 600 and the earlier notes have ended, so nothing crosses. The start
    // itself is used here: with the nominal 590 the note would be sounding already.
    EXPECT_FALSE(list.HasNoteCrossing(600));
    EXPECT_FALSE(PhraseNoteList().HasNoteCrossing(0));
}

TEST(PhraseNoteListQueries, Sections)
{
    struct Row
    {
        const char* name;
        std::vector<int> starts;
        int length;
        bool withEnds;
        bool longest;
        int result;
        std::vector<int> indexes;
    };
    // In the first row the gaps are 256, 0 and 128; the gap of 0 between equal starts is passed
    // over, so 128 after note 2 is the shortest. With ends, the stretch from the last note to the
    // phrase end joins in: 500 - 384 = 116. The stretch before the first note has the index -1, as
    // in the row starting at 64. Where there is no section at all, the shortest search gives
    // 10000000 and the longest 0.
    const Row rows[] = {
        {"shortest gap", {0, 256, 256, 384}, 1024, false, false, 128, {2}},
        {"shortest with ends: tail", {0, 256, 256, 384}, 500, true, false, 116, {3}},
        {"shortest with lead-in", {64, 256, 512}, 1024, true, false, 64, {-1}},
        {"shortest, one note at 0", {0}, 1024, true, false, 1024, {0}},
        {"shortest, one note, no ends", {0}, 1024, false, false, 10000000, {}},
        {"shortest, empty", {}, 1024, true, false, 10000000, {}},
        {"longest, one note at 0", {0}, 1024, true, true, 1024, {0}},
        {"longest gap", {0, 100, 400, 500}, 2000, false, true, 300, {1}},
        {"longest with ends", {0, 100, 400, 500}, 2000, true, true, 1500, {3}},
        {"longest with lead-in", {700, 800}, 1000, true, true, 700, {-1}},
        {"longest, lead-in without ends", {700, 1500, 1600}, 2000, false, true, 100, {1}},
        {"longest, empty", {}, 1024, true, true, 0, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PhraseNoteList list;
        for (int s : row.starts)
            list.AddEvent(Note(s, 1));
        TArray<int> out;
        const int result = row.longest ? list.GetLongestSections(row.length, row.withEnds, &out)
                                       : list.GetShortestSections(row.length, row.withEnds, &out);
        EXPECT_EQ(result, row.result);
        EXPECT_EQ(Items(out), row.indexes);
    }
}

TEST(PhraseNoteListQueries, LengthsAndPitches)
{
    // Two pairs of equal lengths test ties, and the four pitches differ. The changes below make
    // note 2 a cut note and note 3 a scale note without a rendered one, so the pitch queries
    // differ in which notes they take.
    PhraseNoteList list = ListOf(
        {Note(0, 300, 0, 64), Note(10, 100, 0, 50), Note(20, 100, 0, 70), Note(30, 300, 0, 60)});
    list.events.ItemAt(2).renderedNote = kRenderedNoteCut;
    list.events.ItemAt(3).renderedNote = kRenderedNoteNone;
    list.events.ItemAt(3).flags = kNoteScale | kNoteOriginalKept;
    list.events.ItemAt(3).noteValue = -5;
    // With equal lengths the first note wins: 1 before 2 for the shortest and 0 before 3 for the
    // longest. The queries that fill an array give both notes of a tie.
    EXPECT_EQ(list.GetShortestEvent(), 1);
    EXPECT_EQ(list.GetLongestEvent(), 0);
    TArray<int> shortest, longest;
    list.GetShortestEvents(shortest, 0);
    list.GetLongestEvents(longest, 0);
    EXPECT_EQ(Items(shortest), (std::vector<int>{1, 2}));
    EXPECT_EQ(Items(longest), (std::vector<int>{0, 3}));
    // Notes 2 and 3 have no playable rendered note, which leaves 64 and 50.
    EXPECT_EQ(list.GetHighestRenderedNote(), 64);
    EXPECT_EQ(list.GetLowestRenderedNote(), 50);
    // Absolute pitches come from the note's own value, so the cut note 2 counts with its 70. Note
    // 3 is a scale note and its value of -5 does not take part, or it would be the lowest.
    EXPECT_EQ(list.GetHighestAbsoluteNote(), 70);
    EXPECT_EQ(list.GetLowestAbsoluteNote(), 50);
    TArray<int> all;
    list.GetAllRenderedNotes(all);
    // The pitches come out in rising order, 50 before 64, although the note with 64 comes first in
    // the list.
    EXPECT_EQ(Items(all), (std::vector<int>{50, 64}));
    EXPECT_TRUE(list.HasAbsoluteNote());
    EXPECT_TRUE(list.HasNoteIndex(-5));
    EXPECT_FALSE(list.HasNoteIndex(61));
    EXPECT_TRUE(list.HasNotesToRestore());

    EXPECT_EQ(list.GetHighestRenderedNoteIndexInRange(0, 20), 0);
    EXPECT_EQ(list.GetLowestRenderedNoteIndexInRange(0, 20), 1);
    EXPECT_EQ(list.GetLowestRenderedNoteIndexInRange(20, 100), -1);  // unplayable only
    EXPECT_EQ(list.GetLowestRenderedNoteIndexInRange(-100, 50), -1); // all start later
    // The note of pitch 64 still sounds at 5, but it starts at 0, before the range. Starts decide
    // here, which leaves 50.
    EXPECT_EQ(list.GetHighestRenderedNoteInRange(5, 100), 50);

    const PhraseNoteList empty;
    // An empty list also gives 0 for the shortest event, the same as a valid first index, so a
    // caller has to check for an empty list before using it. The pitch queries give 0 as the
    // highest and 127 as the lowest, the opposite ends of the MIDI range.
    EXPECT_EQ(empty.GetShortestEvent(), 0);
    EXPECT_EQ(empty.GetHighestRenderedNote(), 0);
    EXPECT_EQ(empty.GetLowestRenderedNote(), 127);
    EXPECT_EQ(empty.GetHighestAbsoluteNote(), 0);
    EXPECT_EQ(empty.GetLowestAbsoluteNote(), 127);
    EXPECT_EQ(empty.GetHighestRenderedNoteIndexInRange(0, 100), -1);
}

TEST(PhraseNoteListQueries, Monophony)
{
    // A note may end on the tick where the next begins. In the next line the first note runs 44
    // ticks into the second, and that is enough to fail.
    EXPECT_TRUE(ListOf({Note(0, 256), Note(256, 256)}).IsMonophonic());
    EXPECT_FALSE(ListOf({Note(0, 300), Note(256, 256)}).IsMonophonic());
    EXPECT_FALSE(ListOf({Note(0, 10), Note(0, 10)}).IsMonophonic());
    // An empty note takes up no time, so it does not overlap the note at the same start.
    EXPECT_TRUE(ListOf({Note(0, 0), Note(0, 10)}).IsMonophonic());
    EXPECT_TRUE(PhraseNoteList().IsMonophonic());
}

TEST(PhraseNoteListQueries, Selection)
{
    PhraseNoteList list = ListOf({Note(0, 1, 0), Note(64, 1, 1), Note(128, 1, 2)});
    // Without a selection the result is -1 if there are notes but 0 if the list is empty, so 0
    // alone does not prove that a note at 0 is selected.
    EXPECT_EQ(list.GetFirstSelectedNotePosition(), -1);
    EXPECT_EQ(PhraseNoteList().GetFirstSelectedNotePosition(), 0);
    list.events.ItemAt(1).flags |= kNoteSelected;
    list.events.ItemAt(2).flags |= kNoteSelected;
    EXPECT_EQ(list.GetFirstSelectedNotePosition(), 64);

    TArray<SelectedPhraseAndNote> out;
    // Without an array to fill the call just counts, so the size can be asked for first.
    EXPECT_EQ(list.GetSelectedNotes(nullptr, &list.events, nullptr), 2);
    EXPECT_EQ(list.GetSelectedNotes(&out, &list.events, nullptr), 2);
    ASSERT_EQ(out.CountItems(), 2);
    EXPECT_EQ(out.ItemAt(1).index, 2);
    // An entry names a note by its array and index and holds no copy, so it fits the note only
    // while the notes of that array keep their places.
    EXPECT_EQ(out.ItemAt(1).events, &list.events);

    list.GetSelectedNotes(list); // into itself: copies each selected note once
    EXPECT_EQ(Tags(list), (std::vector<int>{0, 1, 2, 1, 2}));
}

TEST(PhraseNoteListQueries, NoteProperties)
{
    short major[] = {0, 2, 4, 5, 7, 9, 11};
    struct Row
    {
        short note;
        bool bass;
        short reference;
        int scaleSize;
        bool result;
        NoteFlag kind;
        int steps;
    };
    // With seven scale notes the steps count along the scale: from 60 to 64 is 2, down to 55 is
    // -3. The pitch 61 is not in the scale, so the result is false and the steps are 0. From 61
    // down to 48 is one step to 60 and seven more, -8. With a size of 0 or -1 the steps are
    // semitones: 64 - 60 = 4 and 50 - 60 = -10.
    const Row rows[] = {
        {64, false, 60, 7, true, 0x41, 2},   {61, false, 60, 7, false, 0x41, 0},
        {60, true, 60, 7, true, 0xC0, 0},    {55, false, 60, 7, true, 0x41, -3},
        {48, false, 61, 7, true, 0x41, -8},  {64, false, 60, 0, true, 0x11, 4},
        {50, true, 60, -1, true, 0x90, -10},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.note);
        NoteFlag kind = 0;
        // The start values 9 and 99 are none of the expected results, so an output that the call
        // leaves unwritten fails the check.
        int index = 9, steps = 99;
        EXPECT_EQ(PhraseNoteList::GetNoteProperties(row.note, row.bass, row.reference, &kind,
                                                    &index, &steps, row.scaleSize, major),
                  row.result);
        EXPECT_EQ(kind, row.kind);
        EXPECT_EQ(index, 0);
        EXPECT_EQ(steps, row.steps);
    }
}

// ---- Record 'nlst' ----

namespace
{
// One note 0..256 of pitch 60 and level -2, as 'PhNo'.
std::vector<unsigned char> OneNoteRecord()
{
    // The order of these calls is the layout. The malformed records further down patch it by
    // offset: tag at 0, version at 4, length at 5, count at 9, the note's tag at 13 and its
    // version at 17. Moving a field here means changing those offsets too.
    std::vector<unsigned char> b;
    Put32(b, 0x6E6C7374);                // tag 'nlst'
    b.push_back(1);                      // version
    Put32(b, 1024);                      // phrase length
    Put32(b, 1);                         // count
    Put32(b, 0x50684E6F);                // 'PhNo'
    Put32(b, 1);                         // its version
    Put32(b, 0);                         // start
    Put32(b, 0);                         // start offset
    Put32(b, 256);                       // length
    Put32(b, 60);                        // note value
    Put32(b, 0x4010);                    // flags
    Put32(b, static_cast<uint32_t>(-2)); // velocity level
    Put32(b, FloatBits(1.0f));           // expression
    Put32(b, 0);                         // octave
    Put32(b, 0);                         // scale steps
    Put32(b, 0);                         // semitone offset
    Put32(b, 60);                        // original note
    Put32(b, 60);                        // rendered note
    Put32(b, 0);                         // controller set
    Put32(b, 0);                         // articulation set
    Put32(b, 0);                         // articulation id
    Put32(b, static_cast<uint32_t>(-1)); // articulation
    Put32(b, 0);                         // second articulation id
    Put32(b, static_cast<uint32_t>(-1)); // second articulation
    Put16(b, 0);                         // no curve list
    Put16(b, 0);                         // end mark
    return b;
}

// Two notes in the layout before notes carried a tag.
std::vector<unsigned char> OlderLayoutRecord()
{
    // An older note begins straight with its start, where the newer layout has a tag and a
    // version. The order also differs: the expression follows the articulation, and the octave
    // comes after the rendered note. The extra high bits in some fields show that the reader keeps
    // just the low byte or the low 16 bits.
    std::vector<unsigned char> b;
    Put32(b, 0x6E6C7374); // tag 'nlst'
    b.push_back(1);       // version
    Put32(b, 768);        // phrase length
    Put32(b, 2);          // count
    for (int i = 0; i < 2; i++)
    {
        Put32(b, 256 * i);         // start
        Put32(b, 3);               // start offset
        Put32(b, 200);             // length
        Put32(b, 0x102 + i);       // note value: low byte 2 or 3
        Put32(b, 0x2);             // flags: scale note
        Put32(b, 0x1FF5A);         // velocity level: low byte 90
        Put32(b, 11);              // controller set
        Put32(b, 12);              // articulation set
        Put32(b, 13);              // articulation id
        Put32(b, 0x3C7F4001);      // articulation
        Put32(b, FloatBits(0.5f)); // expression
        Put32(b, 0x10040);         // original note: low 16 bits 64
        Put32(b, 0x10041);         // rendered note: low 16 bits 65
        Put32(b, 0xFF);            // octave: low byte -1
        Put32(b, 14);              // second articulation id
        Put32(b, 15);              // second articulation
        Put32(b, 0xFE);            // scale steps: low byte -2
        Put32(b, 1);               // semitone offset
        // The filler is not zero, so it cannot pass for an empty field. If it were not skipped,
        // the second note would be read two bytes too early and its fields would come out wrong.
        Put16(b, 0xBEEF);          // two bytes skipped
    }
    return b; // no end mark after older notes
}
} // namespace

TEST(PhraseNoteListRecord, GoldenBytes)
{
    PhraseNoteList list(1024);
    // The writer is held against bytes laid out by hand. A round trip alone would not notice a
    // mistake made in the same way when writing and when reading.
    list.AddEvent(PhraseNoteEvent(0, 256, 60, -2));
    PBuffer buffer;
    list.FlattenBinary(buffer);
    EXPECT_EQ(BytesOf(buffer), OneNoteRecord());
}

TEST(PhraseNoteListRecord, RoundTripWithCurves)
{
    PhraseNoteList list(2048);
    PhraseNoteEvent chord;
    chord.InitAsChordNote(128, 64, -1, 2, -3, 1);
    chord.flags |= kNoteFromTop;
    chord.SetCurves(new MIDICCCurveList());
    chord.Curves()->AddCC(11, 1, false, -1)->AddPoint(32, 0.25f, 1.0f, 0, false);
    list.AddEvent(PhraseNoteEvent(0, 128, 72, 100));
    list.AddEvent(chord);
    PBuffer buffer;
    list.FlattenBinary(buffer);
    // The size is taken before the extra number is appended, so it marks where the record ends.
    // The cursor has to stop exactly there for a record to be followed by other data.
    const int written = buffer.WrittenSize();
    buffer += static_cast<int32_t>(0x12345678); // what follows the record stays unread
    buffer.SetCursor(0);

    // The target starts with a note and another length, so the checks also show that reading
    // replaces the old contents and does not add to them.
    PhraseNoteList read = ListOf({Note(5, 5)});
    ASSERT_EQ(read.UnflattenBinary(buffer), 0);
    EXPECT_EQ(buffer.Cursor(), written);
    EXPECT_EQ(read.phraseLength, 2048);
    ASSERT_EQ(read.CountEvents(), 2);
    EXPECT_EQ(read.events.ItemAt(0).renderedNote, 72);
    EXPECT_EQ(read.events.ItemAt(0).velocityLevel, 100);
    const PhraseNoteEvent& back = read.events.ItemAt(1);
    EXPECT_TRUE(back.SameNoteAs(chord));
    EXPECT_EQ(back.flags, chord.flags);
    EXPECT_EQ(back.start, 128);
    ASSERT_NE(back.Curves(), nullptr);
    EXPECT_EQ(back.Curves()->CurveAt(0)->Controller(), 11);
    EXPECT_EQ(back.Curves()->CurveAt(0)->PointAt(0).time, 32);
}

TEST(PhraseNoteListRecord, OlderLayoutDecodes)
{
    PhraseNoteList list;
    ASSERT_EQ(ReadList(list, OlderLayoutRecord()), 0);
    EXPECT_EQ(list.phraseLength, 768);
    ASSERT_EQ(list.CountEvents(), 2);
    // The second note is checked because its place in the bytes depends on the whole first note
    // having been read at the right size, the two skipped bytes included.
    const PhraseNoteEvent& n = list.events.ItemAt(1);
    EXPECT_EQ(n.start, 256);
    EXPECT_EQ(n.startOffset, 3);
    EXPECT_EQ(n.length, 200);
    EXPECT_EQ(n.noteValue, 3);
    EXPECT_EQ(n.flags, 0x2u);
    EXPECT_EQ(n.velocityLevel, 90);
    EXPECT_EQ(n.controllerSet, 11u);
    EXPECT_EQ(n.articulationSet, 12u);
    EXPECT_EQ(n.articulationId, 13u);
    EXPECT_EQ(n.articulation, 0x3C7F4001);
    EXPECT_EQ(n.expression, 0.5f);
    EXPECT_EQ(n.originalNote, 64);
    EXPECT_EQ(n.renderedNote, 65);
    EXPECT_EQ(n.octave, -1);
    EXPECT_EQ(n.articulation2Id, 14u);
    EXPECT_EQ(n.articulation2, 15);
    EXPECT_EQ(n.scaleSteps, -2);
    EXPECT_EQ(n.semitoneOffset, 1);
    // The guitar position is not in this record, so it must come out as its default of -1, with no
    // curves either.
    EXPECT_EQ(n.guitarPosition.string, -1);
    EXPECT_EQ(n.Curves(), nullptr);
}

TEST(PhraseNoteListRecord, MalformedLadder)
{
    const std::vector<unsigned char> good = OneNoteRecord();
    auto with = [&](size_t at, const Bytes& bytes) { return Patched(good, at, bytes); };
    auto cut = [&](size_t size) { return Cut(good, size); };
    struct Row
    {
        const char* name;
        std::vector<unsigned char> bytes;
        int result;
    };
    // Offsets refer to the one-note record of 97 bytes. A count of 2 promises a note that the
    // bytes do not hold, and the huge count must be turned down before room is made for it. A cut
    // at 60 falls inside the note's fields. The last three rows are accepted: without a count
    // there are no notes, and the end mark may be absent.
    const Row rows[] = {
        {"empty", {}, -1},
        {"tag only", cut(4), -1},
        {"older version", with(4, {0}), -1},
        {"unknown version", with(4, {2}), -1},
        {"foreign tag", with(0, {'n', 'l', 's', 'T'}), -1},
        {"count past the end", with(9, {2, 0, 0, 0}), -1},
        {"huge count", with(9, {0xFF, 0xFF, 0xFF, 0x7F}), -1},
        {"negative count", with(9, {0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {"note of an unknown version", with(17, {2}), -1},
        {"body cut short", cut(60), -1},
        {"no count", cut(9), 0},
        {"end mark missing", cut(good.size() - 2), 0},
        {"well-formed", good, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The target starts with one note and a length of 77. A refused record must leave both as
        // they were, so the reader may not touch the list until the whole record has been
        // accepted.
        PhraseNoteList list = ListOf({Note(1, 2, 3)}, 77);
        EXPECT_EQ(ReadList(list, row.bytes), row.result);
        if (row.result != 0)
        {
            EXPECT_EQ(list.phraseLength, 77);
            EXPECT_EQ(Tags(list), (std::vector<int>{3}));
        }
    }
    // A short header reads as an empty list of length 0, as before.
    PhraseNoteList list = ListOf({Note(1, 2, 3)}, 77);
    ASSERT_EQ(ReadList(list, cut(9)), 0);
    EXPECT_EQ(list.phraseLength, 1024);
    EXPECT_TRUE(list.IsEmpty());
}

TEST(PhraseNoteListRecord, GarbledRecordsNeverCrash)
{
    // Every cut and a flipped byte at every offset of a record with curves.
    PhraseNoteList list(2048);
    PhraseNoteEvent n(0, 128, 60, -1);
    n.SetCurves(new MIDICCCurveList());
    n.Curves()->AddCC(7, 1, false, -1)->AddPoint(0, 0.5f, 1.0f, 0, false);
    list.AddEvent(n);
    list.AddEvent(PhraseNoteEvent(128, 128, 62, -1));
    PBuffer buffer;
    list.FlattenBinary(buffer);
    const std::vector<unsigned char> bytes = BytesOf(buffer);
    for (size_t size = 0; size < bytes.size(); size++)
    {
        PhraseNoteList target;
        // The result is not checked, as a cut record may be refused or accepted. What counts is
        // that reading returns, without running past the shortened bytes.
        ReadList(target, std::vector<unsigned char>(bytes.begin(),
                                                    bytes.begin() + static_cast<long>(size)));
    }
    for (size_t at = 0; at < bytes.size(); at++)
    {
        // The values are the smallest and largest byte and the two around the sign bit, so a
        // garbled length or count becomes zero, huge or negative.
        for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF})
        {
            std::vector<unsigned char> garbled = bytes;
            garbled[at] = value;
            PhraseNoteList target;
            if (ReadList(target, garbled) == 0)
            {
                // A garbled record may still be accepted if the change hits a plain value such as
                // a pitch. Even then no more than the two notes that were written may come out,
                // whatever the count field says.
                EXPECT_LE(target.CountEvents(), 2) << at;
            }
        }
    }
}

// ---- The independent decoder ----

namespace
{
const char* kScript = "BaseClasses/Notes/data/notes_records.py";

// The controller and articulation fields have fixed values in the text, so a test that compares
// notes with it must set the same ones. The curves go in as they are, either null or a JSON array.
// Text beyond the 1024 characters would be cut off by snprintf and leave broken JSON.
std::string NoteJson(const char* layout, int start, int offset, int length, int value,
                     uint32_t flags, int level, double expression, int octave, int steps, int semis,
                     int original, int rendered, const char* curves)
{
    char text[1024];
    std::snprintf(text, sizeof(text),
                  "{\"layout\": \"%s\", \"start\": %d, \"start_offset\": %d, \"length\": %d, "
                  "\"note_value\": %d, \"flags\": %u, \"level\": %d, \"expression\": %g, "
                  "\"octave\": %d, \"steps\": %d, \"semitones\": %d, \"original\": %d, "
                  "\"rendered\": %d, \"controller_set\": 1, \"articulation_set\": 2, "
                  "\"articulation_id\": 3, \"articulation\": -1, \"articulation2_id\": 4, "
                  "\"articulation2\": 5, \"curves\": %s}",
                  layout, start, offset, length, value, flags, level, expression, octave, steps,
                  semis, original, rendered, curves);
    return text;
}
} // namespace

TEST(PhraseNoteListRecord, PythonReadsWhatWeWrite)
{
    PhraseNoteList list(4096);
    PhraseNoteEvent a(10, 246, 64, 90);
    PhraseNoteEvent b;
    // The expected JSON gives the order of the arguments: start 256, length 128, value 6,
    // semitones -1 and octave -2. The values set after it differ from their neighbours, so two
    // swapped fields in the record would be noticed.
    b.InitAsScaleNote(256, 128, 6, -1, -2);
    b.scaleSteps = 5;
    b.startOffset = -8;
    b.expression = 0.5f;
    b.renderedNote = kRenderedNoteCut;
    b.SetCurves(new MIDICCCurveList());
    MIDICCCurve* curve = b.Curves()->AddCC(74, 1, false, -1);
    curve->AddPoint(0, 0.25f, 1.0f, kCurveExponential, false);
    curve->AddPoint(64, 1.0f, 2.0f, kCurveJump, false);
    // These are the numbers written into NoteJson. The articulation is not set here because the
    // text expects its default of -1. Notes are added once complete, as the list takes a copy.
    for (PhraseNoteEvent* n : {&a, &b})
    {
        n->controllerSet = 1;
        n->articulationSet = 2;
        n->articulationId = 3;
        n->articulation2Id = 4;
        n->articulation2 = 5;
        list.AddEvent(n);
    }
    PBuffer buffer;
    list.FlattenBinary(buffer);
    cantivo_test::TempDir dir;
    ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "list.bin", BytesOf(buffer)));

    // The call above names just the controller, so density 16, tool 1, constant 1.0 and reserved
    // 100 are what a new curve starts with. The last number of a point is its curve shape: 0 for
    // the exponential one and 3 for the jump.
    const std::string curves =
        "[{\"controller\": 74, \"density\": 16, \"tool\": 1, \"flags\": 0, \"constant\": 1.0, "
        "\"reserved\": 100, \"points\": [[0, 0.25, 1.0, 0], [64, 1.0, 2.0, 3]]}]";
    const std::string expected =
        "{\"tag\": \"nlst\", \"length\": 4096, \"notes\": [" +
        NoteJson("PhNo", 10, 0, 246, 64, 0x4010, 90, 1.0, 0, 0, 0, 64, 64, "null") + ", " +
        NoteJson("PhNo", 256, -8, 128, 6, 0x2, -1, 0.5, -2, 5, -1, 0, 129, curves.c_str()) + "]}";
    const cantivo_test::ProcessResult result =
        cantivo_test::RunPython(kScript, {"check", dir / "list.bin", expected});
    // The script does the comparison and reports through its exit code. Its output is attached so
    // that a failure shows which field differs.
    EXPECT_EQ(result.exitCode, 0) << result.output;
}

TEST(PhraseNoteListRecord, WeReadWhatPythonWrites)
{
    // One record holds a note in each layout, so the reader must decide note by note which it has
    // before it, and not once for the whole list.
    const std::string wanted =
        "{\"tag\": \"nlst\", \"length\": 1536, \"notes\": [" +
        NoteJson("PhNo", 0, 0, 128, -1, 0x201, -2, 0.75, 1, -3, 2, 0, -1000,
                 "[{\"controller\": 1, \"density\": 128, \"tool\": 2, \"flags\": 0, "
                 "\"constant\": 0.5, \"reserved\": 100, \"points\": [[16, 0.5, 1.0, 0]]}]") +
        ", " + NoteJson("old", 512, 4, 256, 67, 0xC000, 77, 0.25, 0, 0, 0, 67, 67, "null") + "]}";
    cantivo_test::TempDir dir;
    const cantivo_test::ProcessResult result =
        cantivo_test::RunPython(kScript, {"encode", wanted, dir / "py.bin"});
    // Without this stop a failed script would leave no file, and the checks below would fail for a
    // reason that has nothing to do with the reader.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::vector<unsigned char> bytes = cantivo_test::ReadFileBytes(dir / "py.bin");

    PhraseNoteList list;
    ASSERT_EQ(ReadList(list, bytes), 0);
    EXPECT_EQ(list.phraseLength, 1536);
    ASSERT_EQ(list.CountEvents(), 2);
    const PhraseNoteEvent& a = list.events.ItemAt(0);
    EXPECT_EQ(a.noteValue, -1);
    EXPECT_EQ(a.flags, 0x201u);
    EXPECT_EQ(a.velocityLevel, -2);
    EXPECT_EQ(a.expression, 0.75f);
    EXPECT_EQ(a.octave, 1);
    EXPECT_EQ(a.scaleSteps, -3);
    EXPECT_EQ(a.semitoneOffset, 2);
    EXPECT_EQ(a.renderedNote, -1000);
    EXPECT_EQ(a.articulation2, 5);
    ASSERT_NE(a.Curves(), nullptr);
    EXPECT_EQ(a.Curves()->CurveAt(0)->Density(), 128);
    EXPECT_EQ(a.Curves()->CurveAt(0)->PointAt(0).time, 16);
    // The older note comes after a newer one with curves, so its fields are right only if the
    // reader used up the curve list and end mark before it to the byte.
    const PhraseNoteEvent& b = list.events.ItemAt(1);
    EXPECT_EQ(b.start, 512);
    EXPECT_EQ(b.startOffset, 4);
    EXPECT_EQ(b.flags, 0xC000u);
    EXPECT_EQ(b.velocityLevel, 77);
    EXPECT_EQ(b.expression, 0.25f);
    EXPECT_EQ(b.controllerSet, 1u);
    EXPECT_EQ(b.articulationId, 3u);
    EXPECT_EQ(b.articulation2Id, 4u);
}

// ---- Replacing a span's notes in one merge ----

namespace
{
// The note-by-note replacement the fragment walk did before the merge.
PhraseNoteList ReplacedOneByOne(const PhraseNoteList& rendered, const PhraseNoteList& fresh,
                                int from, int to)
{
    PhraseNoteList out = rendered;
    // The notes in the span become holes first, and the insertions may then reuse them. Holes that
    // are left over go at the end, together with notes that were invalid from the start.
    out.MarkEventsInvalid(from, to);
    for (int i = 0; i < fresh.CountEvents(); i++)
    {
        const PhraseNoteEvent& note = fresh.EventAt(i);
        // The span takes in from and leaves out to, so an empty span such as 40 to 40 takes no
        // note from the fresh list.
        if (note.start >= from && note.start < to)
            out.InsertEvent(&note, false);
    }
    out.RemoveInvalidEvents();
    return out;
}

// Every field and what the note owns: null or a deep copy.
void ExpectSameNotes(const PhraseNoteList& a, const PhraseNoteList& b)
{
    ASSERT_EQ(a.phraseLength, b.phraseLength);
    // The counts must agree before the loop reads both lists by one index. ASSERT leaves this
    // function but not the test that called it, so the cases after it still run.
    ASSERT_EQ(a.CountEvents(), b.CountEvents());
    for (int i = 0; i < a.CountEvents(); i++)
    {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& x = a.EventAt(i);
        const PhraseNoteEvent& y = b.EventAt(i);
        EXPECT_EQ(x.start, y.start);
        EXPECT_EQ(x.articulationId, y.articulationId);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.length, y.length);
        EXPECT_EQ(x.noteValue, y.noteValue);
        EXPECT_EQ(x.Curves() != nullptr, y.Curves() != nullptr);
        EXPECT_EQ(x.VelocityCurve() != nullptr, y.VelocityCurve() != nullptr);
        if (x.Curves() != nullptr && y.Curves() != nullptr)
        {
            // Equal pointers would mean two lists that own the same curves. The contents of the
            // curves are not compared here.
            EXPECT_NE(x.Curves(), y.Curves());
        }
    }
}

// count notes tagged from tag on, starts drawn from 0..span-1: out of start
// order, equal starts, invalid notes, and some with curves, empty curve lists
// and velocity curves (which copies drop).
PhraseNoteList RandomNotes(std::mt19937& random, int count, int span, int tag, int invalidEvery)
{
    PhraseNoteList list(span);
    for (int i = 0; i < count; i++)
    {
        PhraseNoteEvent note = Note(static_cast<int>(random() % span), 1 + random() % 50, tag + i);
        // With 0 no note is made invalid, and the first test also keeps the remainder from being
        // taken by zero. Assigning the flags drops the note's kind along with everything else.
        if (invalidEvery > 0 && random() % invalidEvery == 0)
            note.flags = kNoteInvalid;
        list.AddEvent(note);
        // The curves are set on the note inside the list. Set on the local note before AddEvent, a
        // velocity curve would be lost, because copying drops it.
        PhraseNoteEvent& added = list.EventAt(list.CountEvents() - 1);
        switch (random() % 8)
        {
        case 0:
            added.SetCurves(new MIDICCCurveList());
            added.Curves()->AddCC(1, 1, false, -1)->AddPoint(0, 0.5f, 1.0f, 0, false);
            break;
        case 1:
            added.SetCurves(new MIDICCCurveList());
            break;
        case 2:
            added.SetVelocityCurve(new MIDICCCurve(7));
            break;
        default:
            break;
        }
    }
    return list;
}
} // namespace

TEST(PhraseNoteListReplace, MergeGivesTheNotesOfTheInsertsOneByOne)
{
    struct Case
    {
        const char* name;
        int kept;   // notes of the rendered list
        int fresh;  // notes of the list whose span is taken
        int span;   // starts drawn below this
        int from;
        int to;
        bool sorted; // both lists in start order
        int invalidEvery;
    };
    const Case cases[] = {
        {"empty lists", 0, 0, 64, 0, 64, false, 0},
        {"nothing kept", 0, 40, 64, 0, 64, false, 0},
        {"nothing inserted", 40, 0, 64, 10, 30, false, 0},
        {"in order", 60, 60, 256, 64, 128, true, 0},
        {"out of order", 60, 60, 256, 64, 128, false, 0},
        {"few starts, many equal", 80, 80, 8, 2, 5, false, 0},
        {"invalid notes in both", 80, 80, 32, 8, 24, false, 4},
        {"whole span", 50, 70, 100, 0, 100, false, 6},
        {"span past the notes", 50, 70, 100, 90, 1000, false, 0},
        {"empty span", 50, 70, 100, 40, 40, false, 0},
    };
    // One generator serves all cases in turn, so adding or moving a case changes the notes of
    // those after it. A failure has to be repeated with the same table.
    std::mt19937 random(7);
    for (const Case& c : cases)
    {
        for (int round = 0; round < 20; round++)
        {
            SCOPED_TRACE(testing::Message() << c.name << " round " << round);
            PhraseNoteList rendered = RandomNotes(random, c.kept, c.span, 0, c.invalidEvery);
            // Tags from 1000 on mark the fresh notes, and the kept ones start at 0, so a note that
            // came from the wrong list shows in its tag.
            PhraseNoteList fresh = RandomNotes(random, c.fresh, c.span, 1000, c.invalidEvery);
            // The two lists get different lengths, span and span + 1. The result must have that of
            // the rendered list, and with equal lengths a mix-up would go unseen.
            fresh.phraseLength = c.span + 1;
            if (c.sorted)
            {
                rendered.SortEvents();
                fresh.SortEvents();
            }
            const PhraseNoteList expected = ReplacedOneByOne(rendered, fresh, c.from, c.to);

            // The target starts with a length of 5, which none of the cases uses, so a result that
            // did not set the length would fail.
            PhraseNoteList out(5);
            out.SetToReplaced(rendered, fresh, c.from, c.to);
            ExpectSameNotes(expected, out);
            // Into either source, as the walk does.
            PhraseNoteList intoFresh = fresh;
            // The target is also one of the two sources here and in the call below. Notes must
            // therefore not be overwritten or freed before the merge has read them, in whichever
            // of the two lists they lie.
            intoFresh.SetToReplaced(rendered, intoFresh, c.from, c.to);
            ExpectSameNotes(expected, intoFresh);
            PhraseNoteList intoRendered = rendered;
            intoRendered.SetToReplaced(intoRendered, fresh, c.from, c.to);
            ExpectSameNotes(expected, intoRendered);
        }
    }
}

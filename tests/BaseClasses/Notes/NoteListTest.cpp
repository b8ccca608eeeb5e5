/*
 * Exercises NoteList from its binary record through queries, pitch and time edits and event
 * grouping to conversion from and to PhraseNoteList. A typical test builds a list with
 * MakePlainList, runs one operation and compares the text from Spans, so the order of the notes is
 * part of what is expected. Lists keep the order in which notes were appended until an operation
 * sorts them, and the direct accesses through Items() depend on knowing which of the two holds.
 * The record tests write through Flattened and read back through a PBuffer, checking both the list
 * and the reader's cursor.
 */
#include "NoteList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "ByteSupport.h"
#include "NoteListFields.h"
#include "PBuffer.h"
#include "PString.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "TestSupport.h"
#include "rnd_context.h"

namespace
{

using cantivo_test::Bytes;
using cantivo_test::ExpectSameBytes;
using cantivo_test::Put32;

using N = PlainNote;

// Pitches come out in the current list order, so after an operation that sorts, the same index can
// belong to a different note.
std::vector<int> Values(const NoteList& list)
{
    std::vector<int> out;
    for (const BasicNote& note : list.notes)
        out.push_back(note.note);
    return out;
}

Bytes Flattened(const NoteList& list)
{
    // After Flatten the cursor stands behind the last byte written, so it serves as the record's
    // size. The bytes are copied out because the buffer ends with this function.
    PBuffer buffer;
    list.Flatten(buffer);
    return Bytes(buffer.Data(), buffer.Data() + buffer.Cursor());
}

} // namespace

// ---- Record 'NLst' ----

TEST(NoteListRecord, GoldenBytes)
{
    NoteList list = MakePlainList(0x400, {{0, 0x100, 60, 0.5f, BasicNote::kSelected, 7}});
    // PlainNote has no semitone or octave, so they are set on the stored note afterwards. Nonzero
    // values make sure the last two words of the record are really written.
    list.notes.Items()[0].semitone = -1;
    list.notes.Items()[0].octave = 2;
    // The record is a 16-byte header followed by 32 bytes for the note. It stores the id before
    // the flags, the reverse of PlainNote's order, so the 7 comes before the 1 here.
    const Bytes expected = {
        0x74, 0x73, 0x4C, 0x4E, // tag 'NLst', little-endian
        0x02, 0x00, 0x00, 0x00, // version 2
        0x00, 0x04, 0x00, 0x00, // list length 1024
        0x01, 0x00, 0x00, 0x00, // one note
        0x00, 0x00, 0x00, 0x00, // position 0
        0x00, 0x01, 0x00, 0x00, // length 256
        0x3C, 0x00, 0x00, 0x00, // note 60
        0x00, 0x00, 0x00, 0x3F, // velocity 0.5f
        0x07, 0x00, 0x00, 0x00, // id 7
        0x01, 0x00, 0x00, 0x00, // flags: selected
        0xFF, 0xFF, 0xFF, 0xFF, // semitone -1
        0x02, 0x00, 0x00, 0x00, // octave 2
    };
    ExpectSameBytes(Flattened(list), expected);

    PBuffer reader(expected.data(), static_cast<int>(expected.size()));
    NoteList read;
    ASSERT_EQ(read.Unflatten(reader), 0);
    // The cursor has to stop exactly at the end of the record, or whatever follows it in a buffer
    // would be read from the wrong place. Writing the list again then compares all stored fields
    // at once.
    EXPECT_EQ(reader.Cursor(), static_cast<int>(expected.size()));
    ExpectSameBytes(Flattened(read), expected);
}

TEST(NoteListRecord, Version1ReadsWithoutSemitoneAndOctaveAndWritesVersion2)
{
    Bytes v1 = {0x74, 0x73, 0x4C, 0x4E}; // tag
    Put32(v1, 1);                        // version 1
    Put32(v1, 512);                      // list length
    Put32(v1, 2);                        // two notes of 24 bytes
    for (int i = 0; i < 2; i++)
    {
        Put32(v1, 256 * i);    // position
        Put32(v1, 128);        // length
        Put32(v1, 62 + i);     // note
        Put32(v1, 0x3F800000); // velocity 1.0f
        Put32(v1, 10 + i);     // id
        Put32(v1, 2);          // flags: locked
    }
    PBuffer reader(v1.data(), static_cast<int>(v1.size()));
    // The target already holds three notes and another length, so a read that appended to the list
    // instead of replacing its contents would show up in Spans.
    NoteList read = MakePlainList(99, {{5, 5}, {6, 6}, {7, 7}});
    ASSERT_EQ(read.Unflatten(reader), 0);
    EXPECT_EQ(reader.Cursor(), static_cast<int>(v1.size()));
    EXPECT_EQ(read.length, 512);
    EXPECT_EQ(Spans(read), "0+128 256+128");
    for (const BasicNote& note : read.notes)
    {
        EXPECT_EQ(note.semitone, 0);
        EXPECT_EQ(note.octave, 0);
        EXPECT_EQ(note.flags, BasicNote::kLocked);
        EXPECT_EQ(note.velocity, 1.0f);
    }
    EXPECT_EQ(read.notes.Items()[1].id, 11);
    const Bytes back = Flattened(read);
    // The 64 bytes read (16 + 2 x 24) grow to 80, because each note gains a semitone and an octave
    // word when it is written again.
    ASSERT_EQ(back.size(), 16u + 2u * 32u);
    EXPECT_EQ(back[4], 2); // written as version 2
}

// Every rung must fail without touching the list, or read exactly.
TEST(NoteListRecord, MalformedLadder)
{
    const Bytes good = Flattened(MakePlainList(768, {{0, 256, 60}, {256, 512, 64}}));
    // The fields are taken as unsigned words so that a rung can hold values no real list would
    // write, such as a count whose bits read as -1.
    auto header = [](uint32_t tag, uint32_t version, uint32_t length, uint32_t count)
    {
        Bytes bytes;
        Put32(bytes, tag);
        Put32(bytes, version);
        Put32(bytes, length);
        Put32(bytes, count);
        return bytes;
    };
    const uint32_t tag = NoteList::kRecordTag;
    struct Rung
    {
        const char* name;
        Bytes bytes;
        int result;
    };
    // The huge count is chosen for its arithmetic: 0x7FFFFFFF notes of 32 bytes wrap to -32 in 32
    // bits, which would pass a plain "needed <= available" test. The rung cut at 14 bytes ends in
    // the middle of the count word.
    std::vector<Rung> ladder = {
        {"empty", {}, -1},
        {"tag only", Bytes(good.begin(), good.begin() + 4), -1},
        {"tag and version", Bytes(good.begin(), good.begin() + 8), -1},
        {"header cut in the count", Bytes(good.begin(), good.begin() + 14), -1},
        {"foreign tag", header(0x6E6C7374, 2, 0, 0), -1},
        {"version 0", header(tag, 0, 0, 0), -1},
        {"version 3", header(tag, 3, 0, 0), -1},
        {"negative count", header(tag, 2, 0, 0xFFFFFFFFu), -1},
        {"huge count", header(tag, 2, 0, 0x7FFFFFFFu), -1},
        {"count past the end", Bytes(good.begin(), good.end() - 1), -1},
        // Two version 2 notes hold three version 1 notes, not three of 32.
        {"v2 count of v1 bytes",
         [&]
         {
             Bytes b = header(tag, 2, 0, 3);
             // resize fills the body with zero bytes. That gives 72 bytes, while three version 2
             // notes need 96.
             b.resize(16 + 3 * 24);
             return b;
         }(),
         -1},
        {"v1 with a v1 body",
         [&]
         {
             Bytes b = header(tag, 1, 0, 3);
             // The same 72 bytes are exactly three version 1 notes, so the size check has to use
             // the note size of the version it has just read.
             b.resize(16 + 3 * 24);
             return b;
         }(),
         0},
        {"no notes", header(tag, 2, 100, 0), 0},
        {"well-formed", good, 0},
    };
    for (const Rung& rung : ladder)
    {
        SCOPED_TRACE(rung.name);
        PBuffer reader(rung.bytes.data(), static_cast<int>(rung.bytes.size()));
        // A recognisable length and note, so that a refused read which had already cleared or
        // resized the list would be noticed below.
        NoteList list = MakePlainList(4242, {{1, 2, 3}});
        EXPECT_EQ(list.Unflatten(reader), rung.result);
        if (rung.result != 0)
        {
            EXPECT_EQ(list.length, 4242);
            EXPECT_EQ(Spans(list), "1+2");
        }
    }
}

// Truncated and bit-flipped records: every one is refused or read whole,
// never read beyond its bytes (the sanitizer build watches).
TEST(NoteListRecord, GarbledRecordsNeverReadPastTheirBytes)
{
    const Bytes good =
        Flattened(MakePlainList(2048, {{0, 256, 60}, {256, 256, 62}, {512, 1024, 64}}));
    // The full record is 112 bytes and its count says three notes, so each shorter prefix, even
    // one missing a single byte, must be refused.
    for (size_t cut = 0; cut < good.size(); cut++)
    {
        SCOPED_TRACE(cut);
        // A heap copy of exactly the cut length, so any over-read is caught.
        std::vector<unsigned char> bytes(good.begin(), good.begin() + cut);
        // At cut 0 the vector is empty and data() may be null, so this also covers a reader over
        // no bytes.
        PBuffer reader(bytes.data(), static_cast<int>(bytes.size()));
        NoteList list(7);
        EXPECT_EQ(list.Unflatten(reader), -1);
        EXPECT_EQ(list.length, 7);
        EXPECT_EQ(list.CountNotes(), 0);
    }
    // A fixed starting state garbles the same bits on each run, so a failing round can be
    // reproduced.
    rnd_context random{0x1234, 0x5678};
    for (int round = 0; round < 2000; round++)
    {
        Bytes bytes = good;
        // One to four flips. Two of them can hit the same bit and cancel out, which is one reason
        // a successful read is accepted below.
        const int flips = 1 + static_cast<int>(random.GetUInt32() % 4);
        for (int f = 0; f < flips; f++)
        {
            const size_t at = random.GetUInt32() % bytes.size();
            bytes[at] ^= static_cast<unsigned char>(1u << (random.GetUInt32() % 8));
        }
        PBuffer reader(bytes.data(), static_cast<int>(bytes.size()));
        NoteList list;
        const int result = list.Unflatten(reader);
        ASSERT_TRUE(result == 0 || result == -1);
        if (result == 0)
        {
            // The cursor may stop early: flipping the lowest bit of the count turns 3 into 2, and
            // the read then ends at byte 80 of 112.
            EXPECT_LE(reader.Cursor(), static_cast<int>(bytes.size()));
        }
    }
}

// Checks both directions against a decoder written in Python. A mistake made alike in Flatten and
// Unflatten would survive a round trip in C++, but not this comparison.
TEST(NoteListRecord, IndependentDecoderReadsOursAndWeReadIts)
{
    cantivo_test::TempDir dir;
    const char* script = "BaseClasses/Notes/data/nlst_records.py";
    // The second note has length -1 and pitch -1000, which must pass through as signed numbers.
    // The velocities are exact binary fractions, so they print without rounding.
    NoteList list = MakePlainList(1024, {{0, 256, 60, 0.5f, 1, 3}, {256, -1, -1000, 0.25f, 2, 4}});
    list.notes.Items()[0].semitone = -1;
    list.notes.Items()[0].octave = 2;
    ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "ours.bin", Flattened(list)));
    const auto dumped = cantivo_test::RunPython(script, {"dump", dir / "ours.bin"});
    ASSERT_EQ(dumped.exitCode, 0) << dumped.output;
    // The text is compared as a whole, including the order of the keys. Within a note the script
    // lists id, flags, semitone and octave, so flags 1 and id 3 from above appear as 3, 1.
    EXPECT_EQ(dumped.output, "{\"length\": 1024, \"notes\": [[0, 256, 60, 0.5, 3, 1, -1, 2], "
                             "[256, -1, -1000, 0.25, 4, 2, 0, 0]], \"version\": 2}\n");

    for (int version : {1, 2})
    {
        SCOPED_TRACE(version);
        // Semitone and octave are given for both versions, although a version 1 note has no room
        // for them. The checks below therefore expect 0 for version 1 and the given 5 and -4 for
        // version 2.
        const std::string wanted = "{\"version\": " + std::to_string(version) +
                                   ", \"length\": 640, \"notes\": [[64, 32, -3, 0.75, 9, 2, 5, "
                                   "-4], [128, 512, 71, 1.0, 10, 1, 0, 1]]}";
        const auto written = cantivo_test::RunPython(script, {"encode", wanted, dir / "py.bin"});
        ASSERT_EQ(written.exitCode, 0) << written.output;
        const Bytes bytes = cantivo_test::ReadFileBytes(dir / "py.bin");
        PBuffer reader(bytes.data(), static_cast<int>(bytes.size()));
        NoteList read;
        ASSERT_EQ(read.Unflatten(reader), 0);
        EXPECT_EQ(reader.Cursor(), static_cast<int>(bytes.size()));
        EXPECT_EQ(read.length, 640);
        ASSERT_EQ(read.CountNotes(), 2);
        const BasicNote& first = read.notes.Items()[0];
        EXPECT_EQ(first.position, 64);
        EXPECT_EQ(first.length, 32);
        EXPECT_EQ(first.note, -3);
        EXPECT_EQ(first.velocity, 0.75f);
        EXPECT_EQ(first.id, 9);
        EXPECT_EQ(first.flags, 2);
        EXPECT_EQ(first.semitone, version == 2 ? 5 : 0);
        EXPECT_EQ(first.octave, version == 2 ? -4 : 0);
        EXPECT_EQ(read.notes.Items()[1].note, 71);
    }
}

// ---- Ordering, comparison and queries ----

TEST(NoteListQueries, EqualityIgnoresOrderIdsAndFlagsButSortsBothLists)
{
    // The two lists hold the same notes in opposite order with different ids and flags. The
    // comparison sorts its operands, and from there on index 1 is the note at 256 in both.
    NoteList a = MakePlainList(512, {{256, 128, 62, 1.0f, 0, 1}, {0, 128, 60}});
    NoteList b = MakePlainList(512, {{0, 128, 60, 1.0f, 3, 9}, {256, 128, 62}});
    EXPECT_TRUE(a == b);
    EXPECT_EQ(Spans(a), "0+128 256+128"); // sorted in place
    // Velocity counts for equality but not for the rhythm. The length changed next counts for the
    // rhythm too.
    b.notes.Items()[1].velocity = 0.5f;
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a.SameRhythmAs(b));
    b.notes.Items()[1].length = 100;
    EXPECT_FALSE(a.SameRhythmAs(b));
    // The notes match those of a; the list length alone, 511 against 512, makes the lists unequal.
    NoteList c = MakePlainList(511, {{0, 128, 60}, {256, 128, 62}});
    EXPECT_FALSE(a == c);
    NoteList d = a;
    d.notes.Items()[0].octave = 1;
    EXPECT_FALSE(a == d);
}

TEST(NoteListQueries, ExtremesAndEmptyAnswers)
{
    NoteList empty(256);
    EXPECT_EQ(empty.HighestNote(), -1);
    EXPECT_EQ(empty.LowestNote(), -1);
    // An empty list answers 0 here, just like the filled list below whose first note starts at 0,
    // so only the note count tells the two apart. The pitch extremes use -1 instead.
    EXPECT_EQ(empty.FirstNote(), 0);
    EXPECT_EQ(empty.LastNote(), 0);
    EXPECT_EQ(empty.LastNoteEnd(), 0);

    NoteList list =
        MakePlainList(1024, {{300, 10, 64}, {100, 500, 55}, {300, 50, 70}, {0, 30, 58}});
    EXPECT_EQ(list.HighestNote(), 70);
    EXPECT_EQ(list.LowestNote(), 55);
    EXPECT_EQ(list.FirstNote(), 0);
    EXPECT_EQ(list.LastNote(), 300);
    // The answer is not the latest end in the list: the other note at 300 ends at 350, and the one
    // at 100 ends at 600.
    EXPECT_EQ(list.LastNoteEnd(), 310); // the first of the notes at 300 in list order
    const TArray<int> at300 = list.FindNotesBeginningAt(300);
    ASSERT_EQ(at300.CountItems(), 2);
    EXPECT_EQ(at300.ItemAt(0), 0);
    EXPECT_EQ(at300.ItemAt(1), 2);
    TArray<int> appended;
    // The overload with an output array appends and does not clear it, so the -7 stays in front of
    // index 3, the note at 0.
    appended.AddItem(-7);
    list.FindNotesBeginningAt(0, appended);
    ASSERT_EQ(appended.CountItems(), 2);
    EXPECT_EQ(appended.ItemAt(1), 3);
    const TArray<BasicNote*> ending = list.FindNotesEndingAt(600);
    ASSERT_EQ(ending.CountItems(), 1);
    // The result points at the list's own notes, not at copies, so editing through it changes the
    // list, and sorting the list changes which note it refers to.
    EXPECT_EQ(ending.ItemAt(0), list.notes.Items() + 1);
    const TArray<int> values = list.FindNoteValuesEndingAt(350);
    ASSERT_EQ(values.CountItems(), 1);
    EXPECT_EQ(values.ItemAt(0), 70);
    list.SetupIDsAsIndexes();
    EXPECT_EQ(list.notes.Items()[3].id, 3);
}

TEST(NoteListQueries, DumpText)
{
    NoteList list = MakePlainList(0x300, {{0x80, 0x40, 61, 0.5f, 3, 4}});
    list.notes.Items()[0].octave = -1;
    list.notes.Items()[0].semitone = 2;
    char header[128];
    // The header contains the address of the list, so the expected text is formatted at run time.
    // Numbers in brackets are ticks divided by 256: 0x300 is 3.000 and 0x40 is 0.250.
    std::snprintf(header, sizeof(header), "NoteList(%p):  length=0x300 (3.000)  notecount=1\n",
                  static_cast<void*>(&list));
    const std::string expected = std::string(header) +
                                 "  pos=0x80 (0.500)  len=0x40 (0.250)  note=61  velo=0.500  "
                                 "octave=-1  semi=2  id=4  flags=3\n";
    EXPECT_EQ(std::string(list.Dump().String()), expected);
}

// ---- Pitch ----

TEST(NoteListPitch, OffsetsMirrorsAndContour)
{
    NoteList list = MakePlainList(256, {{0, 10, 60}, {10, 10, 67}, {20, 10, 64}});
    list.notes.Items()[1].semitone = 1;
    list.notes.Items()[1].octave = -2;
    // Just the first argument shows in the result: each pitch rises by 2. The two 99s leave no
    // trace in pitch, semitone or octave.
    list.OffsetNote(2, 99, 99);
    EXPECT_EQ(Values(list), (std::vector<int>{62, 69, 66}));
    // Each pitch v becomes 0 + 100 - v, so 62 turns into 38. Semitone and octave change sign along
    // with it, because they are offsets in the mirrored direction.
    list.InvertVertically(0, 100);
    EXPECT_EQ(Values(list), (std::vector<int>{38, 31, 34}));
    EXPECT_EQ(list.notes.Items()[1].semitone, -1);
    EXPECT_EQ(list.notes.Items()[1].octave, 2);
    int low = 0;
    int high = 0;
    // This overload mirrors within the list's own range and reports that range. With extremes 31
    // and 38 a pitch v becomes 69 - v, so 34 turns into 35 and the range stays the same.
    list.InvertVertically(&low, &high);
    EXPECT_EQ(low, 31);
    EXPECT_EQ(high, 38);
    EXPECT_EQ(Values(list), (std::vector<int>{31, 38, 35}));

    NoteList empty;
    empty.InvertVertically(&low, &high);
    EXPECT_EQ(low, -1);
    EXPECT_EQ(high, -1);

    // Centre -1000: the first note; floor(x * factor + 0.5) rounds halves up.
    NoteList contour = MakePlainList(256, {{0, 1, 60}, {1, 1, 63}, {2, 1, 57}, {3, 1, 61}});
    // With 60 as the centre, 63 gives 60 + floor(1.5 + 0.5) = 62, while 57 gives 60 + floor(-1.5 +
    // 0.5) = 59. Halves go up on both sides, so the contour is not symmetrical.
    contour.ApplyContour(0.5f, -1000);
    EXPECT_EQ(Values(contour), (std::vector<int>{60, 62, 59, 61}));
    contour.ApplyContour(2.0f, 0);
    EXPECT_EQ(Values(contour), (std::vector<int>{120, 124, 118, 122}));
}

// ---- Time ----

TEST(NoteListTime, OffsetPositionCutsAndMarksWithoutRemoving)
{
    NoteList list = MakePlainList(1024, {{0, 100}, {50, 300}, {900, 50}, {924, 10}});
    // The note at 50 would start at -50, so it loses those 50 ticks and begins at 0 with 250 left.
    // Notes that fall out are only marked, which keeps the indexes used below valid.
    list.OffsetPosition(-100);
    EXPECT_EQ(list.CountNotes(), 4);
    EXPECT_TRUE(list.notes.Items()[0].IsMarked()); // ended at 0
    EXPECT_EQ(list.notes.Items()[1].position, 0);
    EXPECT_EQ(list.notes.Items()[1].length, 250);
    // The last two notes, now at 800 and 824, move to 1000 and 1024. The one at 1000 runs past the
    // list's end and still stays unmarked, since the start decides here.
    list.OffsetPosition(200);
    EXPECT_FALSE(list.notes.Items()[3].IsMarked()); // starts exactly at the length
    EXPECT_EQ(list.notes.Items()[3].position, 1024);
    EXPECT_FALSE(list.notes.Items()[2].IsMarked());
    list.OffsetPosition(1);
    EXPECT_TRUE(list.notes.Items()[3].IsMarked()); // now after it
    EXPECT_EQ(list.RemoveInvalidNotes(), 2);
}

TEST(NoteListTime, InsertTimeMovesStretchesAndClips)
{
    const int p = 256;
    const int a = 100;
    struct Case
    {
        const char* name;
        bool atPosition;
        bool moveOnly;
        const char* expected;
    };
    // Notes: [0,256) ending at p; [256,356) at p; [257,300) just after p;
    // [100,400) across p.
    const Case cases[] = {
        {"plain", false, false, "0+256 256+200 357+43 100+400"},
        {"at position", true, false, "0+356 356+100 357+43 100+400"},
        {"move only", false, true, "0+256 256+100 357+43 100+300"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NoteList list = MakePlainList(4096, {{0, 256}, {256, 100}, {257, 43}, {100, 300}});
        // In the plain case the notes starting at p and across p grow by 100, and only the one
        // starting after p moves. With atPosition the boundary shifts: the note ending at p grows
        // to 356, and the one starting at p moves. With moveOnly no length changes.
        list.InsertTime(p, a, c.atPosition, c.moveOnly);
        EXPECT_EQ(Spans(list), c.expected);
    }

    // Against the unchanged length: pushed to start at L it goes, pushed to
    // end after L it is cut there.
    NoteList list = MakePlainList(1000, {{950, 40}, {900, 80}, {10, 10}});
    // The note at 950 would land on 1000, the list length, and is dropped. The one at 900 moves to
    // 950 and would end at 1030, so it keeps 50 ticks.
    list.InsertTime(850, 50, false, false);
    EXPECT_EQ(Spans(list), "950+50 10+10");
    EXPECT_EQ(list.length, 1000);
}

TEST(NoteListTime, RemoveAndClearTime)
{
    const int p = 1000;
    const int a = 200;
    NoteList tail = MakePlainList(4096, {{p + a / 2, 2 * a - a / 2}});
    // The note spans 1100 to 1400 and the removed range is 1000 to 1200. Its last 200 ticks
    // survive and close up to 1000.
    tail.RemoveTime(p, a, true);
    EXPECT_EQ(Spans(tail), "1000+200");

    NoteList list =
        MakePlainList(4096, {{0, 1100}, {500, 600}, {p + 50, 100}, {p + a, 10}, {0, 2000}});
    // Without keeping tails, a note starting inside the range, here the one at 1050, vanishes.
    // Notes reaching into the range are cut at 1000, the note at 1200 closes up, and the one lying
    // across loses 200 ticks.
    list.RemoveTime(p, a, false);
    EXPECT_EQ(Spans(list), "0+1000 500+500 1000+10 0+1800");

    NoteList clear =
        MakePlainList(4096, {{p - 10, a + 20}, {p + 10, 10}, {p - 50, 60}, {p + a, 5}});
    // The first note runs from 990 to 1210, so it is cut to 10 ticks and its remainder comes back
    // as a new note at 1200. That note is appended at the end of the list, behind the existing one
    // at 1200.
    clear.ClearTime(p, a, true);
    EXPECT_EQ(Spans(clear), "990+10 950+50 1200+5 1200+10");

    NoteList plain = MakePlainList(4096, {{p - 10, a + 20}, {p + 10, a}});
    // Here no remainder is kept: the first note loses its part beyond 1200, and the note starting
    // at 1010 goes completely although it ends at 1210.
    plain.ClearTime(p, a, false);
    EXPECT_EQ(Spans(plain), "990+10");

    NoteList untouched = MakePlainList(4096, {{p - 10, a + 20}});
    // A range of no length leaves the note whole; it is not split at 1000.
    untouched.ClearTime(p, 0, true);
    EXPECT_EQ(Spans(untouched), "990+220");
}

TEST(NoteListTime, MoveEventPositionWindows)
{
    const int p = 1024;
    NoteList exact = MakePlainList(4096, {{p, 100}, {p - 100, 100}, {p + 1, 50}});
    // A start on p moves while its end stays at 1124, so 100 ticks become 80. An end on p moves
    // while its start stays, giving 120. One tick off p is already outside.
    exact.MoveEventPosition(p, 20);
    EXPECT_EQ(Spans(exact), "1044+80 924+120 1025+50");

    NoteList wide = MakePlainList(4096, {{p - 32, 100},
                                         {p + 32, 100},
                                         {p - 33, 100},
                                         {p - 164, 100},   // ends at p - 64
                                         {p - 165, 100}}); // ends at p - 65
    // Starts count as part of the event up to 32 ticks either side of p, and ends as far as 64
    // ticks before it, both limits included. The notes at 991 and 859 miss by one tick.
    wide.MoveEventPosition2(p, 10);
    EXPECT_EQ(Spans(wide), "1002+90 1066+90 991+100 860+110 859+100");

    NoteList indexed =
        MakePlainList(4096, {{p, 100}, {p - 163, 100}, {p - 164, 100}, {p + 500, 10}});
    TArray<int> indexes;
    indexes.AddItem(0);
    indexes.AddItem(3);
    indexes.AddItem(99); // outside: ignored
    // Starts are now picked by index and not by distance, so the note 500 ticks after p moves too
    // and stays with length 0. Ends still use a window, but one tick narrower: p - 63 is extended
    // and p - 64 is not.
    indexed.MoveEventPosition2(p, 10, indexes);
    EXPECT_EQ(Spans(indexed), "1034+90 861+110 860+100 1534+0");

    NoteList none = MakePlainList(4096, {{p, 100}, {p - 100, 100}});
    // With no indexes no start moves, yet the note ending at p is still extended.
    none.MoveEventPosition2(p, 10, TArray<int>());
    EXPECT_EQ(Spans(none), "1024+100 924+110");

    NoteList marked = MakePlainList(4096, {{p, 10}});
    // Moving the start 20 ticks past that of a 10-tick note would leave a negative length, so the
    // note is removed.
    marked.MoveEventPosition(p, 20);
    EXPECT_EQ(marked.CountNotes(), 0);
}

TEST(NoteListTime, RestHoldAndSplit)
{
    const int from = 512;
    const int to = 768;
    NoteList delayed =
        MakePlainList(2048, {{from, 2 * (to - from)}, {from + 10, 100}, {0, 600}, {to, 5}});
    // The note starting at 512 moves to 768 and keeps its full 512 ticks, so its end moves as
    // well. The one starting inside the range is dropped, and the one sounding into it is cut at
    // 512.
    delayed.ApplyRest(from, to, true);
    EXPECT_EQ(Spans(delayed), "768+512 0+512 768+5");

    NoteList rest = MakePlainList(2048, {{from, 2 * (to - from)}, {0, 600}});
    rest.ApplyRest(from, to, false);
    EXPECT_EQ(Spans(rest), "0+512");

    NoteList hold = MakePlainList(2048, {{0, 512}, {0, 100}, {600, 10}, {to, 10}});
    // Only the note ending exactly at 512 is held on to 768. Notes that ended earlier keep their
    // length, and the one starting inside the range goes.
    hold.ApplyHold(from, to);
    EXPECT_EQ(Spans(hold), "0+768 0+100 768+10");

    NoteList split = MakePlainList(2048, {{0, 1000, 60}, {600, 10, 62}, {100, 400, 64}});
    // The first note is divided into 0 to 500 and 500 to 1000, both with its pitch. The note
    // ending exactly at 500 is left alone. The result is in order of start, which puts the new
    // half at index 2.
    split.SplitNotes(500);
    EXPECT_EQ(Spans(split), "0+500 100+400 500+500 600+10");
    EXPECT_EQ(split.notes.Items()[2].note, 60);
}

TEST(NoteListTime, RepeatBeginningUntilNoteCount)
{
    NoteList list = MakePlainList(4096, {{0, 100, 60}, {200, 100, 62}});
    // Copying stops as soon as five notes exist, in the middle of the third round, so the note at
    // 1224 is missing.
    list.RepeatBeginningUntilNoteCount(5, 0); // period: end 300 rounded up to 512
    EXPECT_EQ(Spans(list), "0+100 200+100 512+100 712+100 1024+100");
    EXPECT_EQ(list.length, 4096);

    NoteList given = MakePlainList(100, {{0, 10}});
    // The copies at 300 and 600 lie far beyond the list length of 100: the length neither limits
    // nor follows the repetition.
    given.RepeatBeginningUntilNoteCount(3, 300);
    EXPECT_EQ(Spans(given), "0+10 300+10 600+10");

    NoteList empty(100);
    empty.RepeatBeginningUntilNoteCount(10, 0); // nothing to repeat: returns
    EXPECT_EQ(empty.CountNotes(), 0);
}

TEST(NoteListTime, LegatoMaximumAndEndClipping)
{
    NoteList list = MakePlainList(1024, {{512, 10}, {0, 10}, {0, 20}, {256, 900}, {1024, 5}});
    // The list is sorted and each note lasts until the next different start, so both notes at 0
    // get 256 and the long one at 256 is shortened. The note at 1024 has no room before the end
    // and gets 0.
    list.SetNoteLengthsLegato();
    EXPECT_EQ(Spans(list), "0+256 0+256 256+256 512+512 1024+0");
    list.RemoveExtraNotesAfterTheEnd();
    EXPECT_EQ(list.CountNotes(), 4);
    list.SetMaximumNoteLengths(300);
    EXPECT_EQ(Spans(list), "0+256 0+256 256+256 512+300");
}

TEST(NoteListTime, OverlapsJoinsAndRhythm)
{
    // Same start and pitch: the longer goes, on a tie the earlier; overlaps
    // of one pitch are cut; other pitches never interfere.
    NoteList overlaps = MakePlainList(
        4096,
        {{0, 300, 60}, {0, 200, 60}, {100, 50, 60}, {0, 500, 62}, {400, 10, 64}, {400, 10, 64}});
    // At 0 the 300-tick note goes, and the remaining 200 ticks are cut to 100 where the same pitch
    // starts again.
    overlaps.CheckOverlappingNotesAndSetLengths();
    EXPECT_EQ(Spans(overlaps), "0+100 100+50 0+500 400+10");

    NoteList chain =
        MakePlainList(1024, {{0, 100, 60}, {100, 100, 60}, {200, 50, 60}, {250, 10, 62}});
    const NoteList joined = chain.JoinAllNotes();
    EXPECT_EQ(Spans(joined), "0+250 250+10");
    EXPECT_EQ(chain.CountNotes(), 4); // a copy
    EXPECT_EQ(joined.length, 1024);

    NoteList notes =
        MakePlainList(1024, {{9, 30, 65}, {8, 200, 64, 0.5f, 1, 4}, {0, 100, 62, 0.25f, 0, 3}});
    // The tolerance is measured from the first start of a group: 8 joins the note at 0, while 9
    // begins a new group although it is only one tick later. The group takes the position, id and
    // velocity of its first note and the length of its longest.
    const NoteList rhythm = notes.ExtractRhythm(8);
    EXPECT_EQ(Spans(rhythm), "0+200 9+30");
    EXPECT_EQ(Values(rhythm), (std::vector<int>{60, 60}));
    EXPECT_EQ(rhythm.notes.Items()[0].id, 3);
    EXPECT_EQ(rhythm.notes.Items()[0].velocity, 0.25f);
    EXPECT_EQ(rhythm.notes.Items()[0].flags, 0);
    EXPECT_EQ(rhythm.length, 1024);
}

TEST(NoteListTime, InsertListsAndNotes)
{
    NoteList list = MakePlainList(1024, {{0, 256, 60}, {512, 256, 62}, {768, 256, 64}});
    NoteList other = MakePlainList(256, {{0, 128, 70}, {128, 256, 71}});
    // The inserted list is 256 long, but its second note ends at 384. That overhang is kept, so it
    // overlaps the note moved to 768.
    list.InsertNoteList(&other, 512);
    EXPECT_EQ(list.length, 1280);
    EXPECT_EQ(Spans(list), "0+256 512+128 640+256 768+256 1024+256");

    NoteList self = MakePlainList(512, {{0, 512, 60}});
    // Source and target are the same object, so the insertion must work from the notes and length
    // as they were before the shift.
    self.InsertNoteList(&self, 0);
    EXPECT_EQ(self.length, 1024);
    EXPECT_EQ(Spans(self), "0+512 512+512");

    NoteList single = MakePlainList(512, {{0, 256}, {256, 256}});
    BasicNote note;
    // The note's own position is ignored: it goes to the position passed to InsertNote, and later
    // notes and the list length shift by its length of 128.
    note.position = 9999;
    note.length = 128;
    note.note = 72;
    single.InsertNote(note, 256);
    EXPECT_EQ(single.length, 640);
    EXPECT_EQ(Spans(single), "0+256 256+128 384+256");
    EXPECT_EQ(single.notes.Items()[1].note, 72);
}

TEST(NoteListTime, VelocitiesRepeatFromTheSameContext)
{
    rnd_context ctx{0x1111222233334444ull, 0x5555666677778888ull};
    const rnd_context before = ctx;
    NoteList a = MakePlainList(1024, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}});
    NoteList b = a;
    a.SetNoteVelocities(0.5f, 0.2f, &ctx);
    // The second call gives the same velocities because the context is left unadvanced. The spread
    // of 0.2 is the full width, so values lie within 0.1 of 0.5.
    b.SetNoteVelocities(0.5f, 0.2f, &ctx);
    EXPECT_EQ(ctx.s0, before.s0);
    EXPECT_EQ(ctx.s1, before.s1);
    bool varied = false;
    for (int i = 0; i < a.CountNotes(); i++)
    {
        const float v = a.notes.Items()[i].velocity;
        EXPECT_EQ(v, b.notes.Items()[i].velocity);
        EXPECT_GE(v, 0.4f);
        EXPECT_LE(v, 0.6f);
        varied = varied || v != a.notes.Items()[0].velocity;
    }
    EXPECT_TRUE(varied);

    const rnd_context global = global_rnd_context;
    a.SetNoteVelocities(0.5f, 0.2f, nullptr);
    EXPECT_EQ(global_rnd_context.s0, global.s0);

    a.notes.Items()[2].flags = BasicNote::kSelected | BasicNote::kLocked;
    a.DeselectAllNotes();
    EXPECT_EQ(a.notes.Items()[2].flags, BasicNote::kLocked);
}

// ---- Events ----

TEST(NoteListEvents, ParseEventsSkipsLockedGroupsButRemembersThem)
{
    // Groups: {0, 5}, {256, 260 locked}, {512}; tolerance 8.
    NoteList list = MakePlainList(1024, {{260, 100, 64, 0.5f, BasicNote::kLocked},
                                         {0, 256, 60, 1.0f},
                                         {512, 64, 67, 0.25f},
                                         {5, 300, 62, 0.5f},
                                         {256, 50, 65, 0.5f}});
    TObjectList<NoteList::event_info*> events;
    // Parsing sorts the list in place, and the note indexes in the events refer to that sorted
    // order. They hold only until the list is reordered.
    list.ParseEvents(events, 8, 0, false);
    ASSERT_EQ(events.CountItems(), 2);
    const NoteList::event_info* first = events.ItemAt(0);
    EXPECT_EQ(first->position, 0);
    // An event lasts until the next group starts, not until its notes end: 256 ticks, although the
    // note at 5 sounds on to 305.
    EXPECT_EQ(first->length, 256);
    EXPECT_EQ(first->last_start, 5);
    EXPECT_EQ(first->last_end, 305);
    EXPECT_TRUE(first->is_first);
    EXPECT_FALSE(first->is_last);
    EXPECT_FLOAT_EQ(first->average_velocity, 0.75f);
    ASSERT_EQ(first->note_indexes.CountItems(), 2);
    const NoteList::event_info* third = events.ItemAt(1);
    EXPECT_EQ(third->position, 512);
    EXPECT_EQ(third->length, 512);
    // These values describe the locked group at 256, which is left out of the result but still
    // counts as the previous one. The note at 512 was added third and is index 4 after sorting.
    EXPECT_EQ(third->previous_length, 256);
    EXPECT_TRUE(third->previous_has_locked_note);
    EXPECT_TRUE(third->is_last);
    EXPECT_EQ(third->note_indexes.ItemAt(0), 4);

    TObjectList<NoteList::event_info*> all;
    list.ParseEvents(all, 8, 0, true);
    ASSERT_EQ(all.CountItems(), 3);
    EXPECT_TRUE(all.ItemAt(1)->has_locked_note);
    const TArray<BasicNote> notes = list.MakeEventNoteArray(all.ItemAt(1));
    ASSERT_EQ(notes.CountItems(), 2);
    EXPECT_EQ(notes.ItemAt(1).note, 64);
    const NoteList shape = NoteList::MakeEventNoteList(all);
    EXPECT_EQ(shape.length, 0);
    // Each note lasts from the start of its event to the end of its last note, so the second is
    // 360 - 256 = 104. The event lengths are not used, and velocities become 1.
    EXPECT_EQ(Spans(shape), "0+305 256+104 512+64");
    EXPECT_EQ(shape.notes.Items()[1].velocity, 1.0f);

    // A minimum length drops short groups but still carries their length on.
    TObjectList<NoteList::event_info*> longOnes;
    // With tolerance 0 the starts 5 and 260 form groups of their own. Only the last group, 512
    // ticks long, reaches 300, and the group before it lasts from 260 to 512, which is 252.
    list.ParseEvents(longOnes, 0, 300, true);
    ASSERT_EQ(longOnes.CountItems(), 1);
    EXPECT_EQ(longOnes.ItemAt(0)->position, 512);
    EXPECT_EQ(longOnes.ItemAt(0)->previous_length, 252);
}

TEST(NoteListEvents, NthRunsAndCounts)
{
    NoteList empty(512);
    EXPECT_EQ(empty.CountEvents(), 0);
    NoteList chord = MakePlainList(512, {{0, 10}, {0, 20}, {0, 30}});
    EXPECT_EQ(chord.CountEvents(), 1);

    NoteList list = MakePlainList(1024, {{300, 10, 64}, {0, 100, 60}, {0, 50, 62}, {700, 10, 65}});
    EXPECT_EQ(list.CountEvents(), 3);
    TArray<BasicNote*> run;
    int position = -1;
    EXPECT_EQ(list.GetNthEventNotes(0, run, &position), 300);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(run.CountItems(), 2);
    // The last run has no successor, so it is measured to the end of the list: 1024 - 700 = 324.
    EXPECT_EQ(list.GetNthEventNotes(2, run, &position), 324);
    EXPECT_EQ(position, 700);
    EXPECT_EQ(run.CountItems(), 1);
    // No run 3: everything stays.
    EXPECT_EQ(list.GetNthEventNotes(3, run, &position), 0);
    EXPECT_EQ(position, 700);
    EXPECT_EQ(run.CountItems(), 1);
    TArray<BasicNote> copies;
    // Unlike the overload that returns pointers, the one that returns copies resets the position
    // to 0 when there is no such run.
    EXPECT_EQ(list.GetNthEventNotes(3, copies, &position), 0);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(list.GetNthEventNotes(1, copies, &position), 400);
    EXPECT_EQ(copies.ItemAt(0).note, 64);
    EXPECT_EQ(list.GetNthEventNotes(1).CountItems(), 1);
    EXPECT_EQ(list.GetNthEventLength(1), 400);
    EXPECT_EQ(list.GetNthEventPosition(2), 700);
    EXPECT_EQ(list.GetNthEventPosition(-1), 0);
    EXPECT_EQ(list.GetLongestEvent(), 400);
}

TEST(NoteListEvents, RunsLongerThan)
{
    // Runs at 0 (a removed note only), 100 (one note of 50, one of 200),
    // 400 (a note of 20), 600.
    NoteList list = MakePlainList(
        1000, {{0, 500, -1000}, {100, 50, 60}, {100, 200, 62}, {400, 20, 64}, {600, 300, 65}});
    // One long note is enough to qualify a run, so the run at 100 counts through its 200 ticks.
    // The 500-tick note at 0 is a removed one and does not count.
    EXPECT_EQ(list.GetNthEventLongerThanPosition(0, 100), 100);
    // The minimum is tested against note lengths, but the answer is the distance to the next run:
    // 400 - 100 = 300.
    EXPECT_EQ(list.GetNthEventLongerThanLength(0, 100), 300);
    EXPECT_EQ(list.GetNthEventLongerThanPosition(1, 100), 600);
    EXPECT_EQ(list.GetNthEventLongerThanLength(1, 100), 400);
    TArray<BasicNote*> notes = list.GetNthEventNotesLongerThan(0, 100);
    // The short note of 50 comes along, because a qualifying run is returned whole.
    EXPECT_EQ(notes.CountItems(), 2);
    int position = -1;
    EXPECT_EQ(list.GetNthEventNotesLongerThan(2, 100, nullptr, &position), 0);
    EXPECT_EQ(position, 0);
    TArray<BasicNote*> out;
    EXPECT_EQ(list.GetNthEventNotesLongerThan(2, 10, out), 400);
    EXPECT_EQ(out.ItemAt(0)->note, 65);

    // Distances between starts: 100 -> 400 is 300, 400 -> 600 is 200, the
    // end 400; the leading removed note is skipped.
    EXPECT_EQ(list.CountEventsLongerThan(250), 2);
    // The limit is inclusive: the distance of exactly 200 counts.
    EXPECT_EQ(list.CountEventsLongerThan(200), 3);
    EXPECT_EQ(list.CountEventsLongerThan(401), 0);
    list.notes.Items()[4].note = -1000; // the last note no longer counts
    EXPECT_EQ(list.CountEventsLongerThan(200), 2);
    NoteList removedOnly = MakePlainList(100, {{0, 10, -1000}});
    EXPECT_EQ(removedOnly.CountEventsLongerThan(0), 0);
}

TEST(NoteListEvents, HasSameNotesAs)
{
    TArray<PhraseNoteEvent> notes;
    // Pairs of note value and octave. The events below point into this array by index: 0 and 1
    // against 2 and 3, the same notes in reverse order.
    const int values[][2] = {{0, 0}, {2, 0}, {2, 0}, {0, 0}, {0, 1}};
    for (const auto& v : values)
    {
        PhraseNoteEvent note;
        note.noteValue = static_cast<signed char>(v[0]);
        note.octave = static_cast<signed char>(v[1]);
        notes.AddItem(note);
    }
    NoteList::event_info a;
    NoteList::event_info b;
    a.note_indexes.AddItem(0);
    a.note_indexes.AddItem(1);
    b.note_indexes.AddItem(2);
    b.note_indexes.AddItem(3);
    EXPECT_TRUE(HasSameNotesAs(&a, &b, &notes));
    b.note_indexes.Items()[1] = 4; // octave differs
    EXPECT_FALSE(HasSameNotesAs(&a, &b, &notes));
    b.note_indexes.RemoveLast();
    EXPECT_FALSE(HasSameNotesAs(&a, &b, &notes));
    NoteList::event_info none1;
    NoteList::event_info none2;
    // Two events without notes are equal, and the note array may then be null.
    EXPECT_TRUE(HasSameNotesAs(&none1, &none2, nullptr));
}

// ---- Conversion of phrase note lists ----

TEST(NoteListConversion, PhraseNotesToPlainNotesAndBack)
{
    PhraseNoteList phrase(1024);
    PhraseNoteEvent scaleNote;
    scaleNote.InitAsScaleNote(0, 256, 4, -1, 1);
    // A negative level stands for a named loudness, here 100, so the plain velocity is 100/127. On
    // the way back it becomes the ordinary level 100, not -2 again.
    scaleNote.velocityLevel = -2; // 100
    scaleNote.flags |= kNoteSelected;
    phrase.AddEvent(scaleNote);
    PhraseNoteEvent chordNote;
    chordNote.InitAsChordNote(256, 128, -2, 0, 0, -1);
    chordNote.velocityLevel = 64;
    chordNote.flags |= kNoteLocked;
    phrase.AddEvent(chordNote);

    const NoteList plain = phrase.AsNoteList();
    EXPECT_EQ(plain.length, 1024);
    ASSERT_EQ(plain.CountNotes(), 2);
    const BasicNote& first = plain.notes.Items()[0];
    EXPECT_EQ(first.note, 4);
    EXPECT_EQ(first.semitone, -1);
    EXPECT_EQ(first.octave, 1);
    EXPECT_EQ(first.velocity, 100.0f / 127.0f);
    EXPECT_EQ(first.flags, BasicNote::kSelected);
    const BasicNote& second = plain.notes.Items()[1];
    EXPECT_EQ(second.note, -2); // sign-extended
    EXPECT_EQ(second.octave, -1);
    // The id is the note's index in the phrase list.
    EXPECT_EQ(second.id, 1);
    EXPECT_EQ(second.flags, BasicNote::kLocked);

    // Back: absolute notes whose pitch is the former note value.
    PhraseNoteList back;
    back.SetTo(plain);
    EXPECT_EQ(back.phraseLength, 1024);
    ASSERT_EQ(back.CountEvents(), 2);
    const PhraseNoteEvent& a = back.EventAt(0);
    EXPECT_NE(a.flags & kNoteAbsolute, 0u);
    EXPECT_EQ(a.noteValue, 4);
    EXPECT_EQ(a.renderedNote, 4);
    // Absolute notes carry their whole pitch in the note value, so the octave of 1 and the
    // semitone of -1 from the first note are not restored.
    EXPECT_EQ(a.octave, 0);
    EXPECT_EQ(a.velocityLevel, 100);
    EXPECT_TRUE(a.IsSelected());
    EXPECT_FALSE(a.IsLocked());
    EXPECT_TRUE(back.EventAt(1).IsLocked());
    EXPECT_EQ(back.EventAt(1).velocityLevel, 64);

    // Velocities beyond 0..1 stay in the MIDI range instead of wrapping
    // into the special negative levels.
    NoteList loud = MakePlainList(256, {{0, 10, 60, 1.5f}, {10, 10, 60, -0.5f}});
    // 1.5 x 127 is about 190, which a signed 8-bit level would hold as -66. Clamping gives 127
    // instead, and the negative velocity becomes 0.
    back.SetTo(loud);
    EXPECT_EQ(back.EventAt(0).velocityLevel, 127);
    EXPECT_EQ(back.EventAt(1).velocityLevel, 0);
}

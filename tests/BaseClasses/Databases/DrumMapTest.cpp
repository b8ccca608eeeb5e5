// Drum maps: the 'drm0' record, its bad-input ladder, shared entries of
// copies and the note lookup through the shown-entry cache.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "BasicChord.h"
#include "DrumMap.h"
#include "MenuModel.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "Record2.h"
#include "TestSupport.h"

namespace
{

using Bytes = std::vector<unsigned char>;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

// A separate reader and writer of the record. Comparing with it catches a mistake that
// FlattenBinary and UnflattenBinary share and that a round trip would hide.
const char* kCodec = "BaseClasses/Databases/data/drm0_codec.py";

// Copies the written bytes out, because the buffer ends with this function.
Bytes Flatten(const drummap& map)
{
    PBuffer buffer;
    EXPECT_EQ(map.FlattenBinary(&buffer), 0);
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Reads bytes into map; the cursor after reading goes to *cursor.
int Unflatten(drummap& map, const Bytes& bytes, int* cursor = nullptr)
{
    // The cursor is reported for failed reads too, which lets the bad-input tests check where a
    // refused record leaves the buffer.
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    int result = map.UnflattenBinary(&buffer);
    if (cursor != nullptr)
        *cursor = buffer.Cursor();
    return result;
}

// Everything a reader could change, for "target unchanged" checks.
std::string Describe(const drummap& map)
{
    // Entry addresses are part of the text, so swapping an entry for an equal new one counts as a
    // change, and so does a rebuilt cache, through shownCount.
    std::ostringstream out;
    out << map.name << '|' << map.shownCount << '|';
    for (int i = 0; i < map.entries.CountItems(); i++)
    {
        const drumpreset* e = map.entries.ItemAt(i);
        out << static_cast<const void*>(e) << ':' << e->name << ':' << e->note << ':' << e->shown
            << ';';
    }
    return out.str();
}

// The entries cover the odd values: a hidden one, shown flags other than 1, a note above 255 (291
// is 256 + 35, so its low byte is 35), a negative note, and a 70-byte name that is stored cut to
// 63. Four of the five count as shown, as any nonzero flag does.
drummap StudioKit()
{
    drummap map;
    map.SetName("Studio Kit");
    map.AddEntry("Kick", 36, 1);
    map.AddEntry("Snare", 38, 0);
    map.AddEntry("Low byte 35", 291, 7);
    map.AddEntry("Chord 5th", -3, -1);
    map.AddEntry(std::string(70, 'H').c_str(), 42, 1);
    return map;
}

// Writes the low byte first: 291 becomes 23 01 00 00. The cast to unsigned gives negative values
// defined bits to shift, so -5 becomes FB FF FF FF.
void AppendInt(Bytes& bytes, int32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i)));
}

// The extra byte is the terminating NUL, which marks the end of a name in the record.
void AppendText(Bytes& bytes, const char* text)
{
    bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
}

// The start of a record, tag and name. Callers append the count and then, for each entry, note,
// shown flag and name, or stop early to build a damaged record.
Bytes Header(const char* name)
{
    Bytes bytes;
    AppendInt(bytes, drummap::kTag);
    AppendText(bytes, name);
    return bytes;
}

TEST(DrumMapTest, RecordRoundTripsAndStopsAtItsEnd)
{
    const drummap source = StudioKit();
    Bytes bytes = Flatten(source);
    ASSERT_GE(bytes.size(), 4u);
    // The tag is written low byte first, so its letters appear reversed.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "0mrd");
    // Taken before the extra integer is added, so the cursor check below shows that reading stops
    // at the record's own end.
    const size_t recordSize = bytes.size();
    AppendInt(bytes, 0x12345678); // the surrounding track record goes on

    drummap target;
    target.AddEntry("old", 1, 1); // replaced, never leaked
    int cursor = 0;
    ASSERT_EQ(Unflatten(target, bytes, &cursor), 0);
    EXPECT_EQ(cursor, static_cast<int>(recordSize));
    EXPECT_STREQ(target.name, "Studio Kit");
    ASSERT_EQ(target.entries.CountItems(), 5);
    struct Want
    {
        const char* name;
        int note, shown;
    } const want[] = {{"Kick", 36, 1},
                      {"Snare", 38, 0},
                      {"Low byte 35", 291, 7},
                      {"Chord 5th", -3, -1},
                      {nullptr, 42, 1}};
    for (int i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        const drumpreset* e = target.entries.ItemAt(i);
        ASSERT_NE(e, nullptr);
        EXPECT_NE(e, source.entries.ItemAt(i)); // own entries, not the source's
        EXPECT_EQ(e->note, want[i].note);
        EXPECT_EQ(e->shown, want[i].shown);
        if (want[i].name != nullptr)
        {
            EXPECT_STREQ(e->name, want[i].name);
        }
    }
    // Separate from the table because this name was cut when the entry was added.
    EXPECT_EQ(std::string(target.entries.ItemAt(4)->name), std::string(63, 'H'));
    // The cache is valid straight after reading.
    EXPECT_EQ(target.shownCount, 4);
    // Writing the read map again must give the same bytes, so nothing was lost or normalised on
    // the way.
    EXPECT_EQ(Flatten(target), Bytes(bytes.begin(), bytes.begin() + static_cast<long>(recordSize)));
}

TEST(DrumMapTest, ShortRecordsThatStillRead)
{
    struct Case
    {
        const char* what;
        Bytes bytes;
        const char* name;
    };
    drummap empty;
    empty.SetName("Nothing");
    Bytes emptyBytes = Flatten(empty);
    Bytes countZero = Header("Nothing");
    AppendInt(countZero, 0);
    Bytes negative = Header("Negative");
    AppendInt(negative, -5);
    Bytes tagOnly;
    AppendInt(tagOnly, drummap::kTag);
    const Case cases[] = {
        {"no entries written", emptyBytes, "Nothing"},
        {"ends after the name", Header("Named"), "Named"},
        {"negative count", negative, "Negative"},
        {"tag only", tagOnly, ""},
    };
    // An empty map still writes its count of zero; the shorter forms below are only accepted when
    // reading.
    EXPECT_EQ(emptyBytes, countZero);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The target starts out filled, so entries, name or cache left over from before the read
        // would show.
        drummap map = StudioKit();
        int cursor = 0;
        ASSERT_EQ(Unflatten(map, c.bytes, &cursor), 0);
        EXPECT_EQ(cursor, static_cast<int>(c.bytes.size()));
        EXPECT_STREQ(map.name, c.name);
        EXPECT_EQ(map.entries.CountItems(), 0);
        EXPECT_EQ(map.shownCount, 0);
        EXPECT_EQ(map.NoteToShownIndex(36), -1);
    }
}

// Fields the buffer's end cuts off read as missing: empty names, zero notes
// and flags, and for a count that claims more entries than the bytes hold,
// empty entries for the rest.
TEST(DrumMapTest, OverClaimsAndCutOffFieldsReadAsEmpty)
{
    const Bytes good = Flatten(StudioKit());
    // The count claims three entries but the bytes hold one; the other two come out empty instead
    // of failing the read.
    Bytes twoMore = Header("Kit");
    AppendInt(twoMore, 3);
    AppendInt(twoMore, 36);
    AppendInt(twoMore, 1);
    AppendText(twoMore, "Kick");
    Bytes noNul = Header("Kit");
    AppendInt(noNul, 1);
    AppendInt(noNul, 36);
    AppendInt(noNul, 1);
    // Without a NUL the name runs to the end of the buffer, giving the nine characters
    // "Kickxyzwv".
    noNul.insert(noNul.end(), {'K', 'i', 'c', 'k', 'x', 'y', 'z', 'w', 'v'});
    Bytes halfNote = Header("Kit");
    AppendInt(halfNote, 1);
    // Two of the four note bytes. The half value is dropped, not used: the note reads as 0, not
    // 36, and the cursor still moves to the end.
    halfNote.insert(halfNote.end(), {0x24, 0x00});
    // The highest count that is accepted, with no entry bytes behind it. One more is refused in
    // the next test.
    Bytes atBound = Header("Kit");
    AppendInt(atBound, drummap::kMaxEntries);
    struct Case
    {
        const char* what;
        Bytes bytes;
        const char* name;
        std::vector<std::string> entries; // "name:note:shown"
    } const cases[] = {
        {"count claims two more entries", twoMore, "Kit", {"Kick:36:1", ":0:0", ":0:0"}},
        {"entry name without its NUL", noNul, "Kit", {"Kickxyzwv:36:1"}},
        {"map name without its NUL", Bytes(good.begin(), good.begin() + 7), "Stu", {}},
        {"note cut in half", halfNote, "Kit", {":0:0"}},
        {"count at the bound", atBound, "Kit",
         std::vector<std::string>(drummap::kMaxEntries, ":0:0")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        drummap map = StudioKit();
        int cursor = 0;
        ASSERT_EQ(Unflatten(map, c.bytes, &cursor), 0);
        EXPECT_EQ(cursor, static_cast<int>(c.bytes.size()));
        EXPECT_STREQ(map.name, c.name);
        std::vector<std::string> got;
        for (int i = 0; i < map.entries.CountItems(); i++)
        {
            const drumpreset* e = map.entries.ItemAt(i);
            got.push_back(std::string(e->name) + ":" + std::to_string(e->note) + ":" +
                          std::to_string(e->shown));
        }
        EXPECT_EQ(got, c.entries);
        // A count of zero or more means the cache was built by the read; -1 would mean it is
        // stale.
        EXPECT_GE(map.shownCount, 0);
    }
}

TEST(DrumMapTest, BadRecordsLeaveTheMapUnchanged)
{
    const Bytes good = Flatten(StudioKit());
    Bytes wrongTag = good;
    wrongTag[0] = 'X';
    // Both count errors leave the cursor at 4, just behind the tag, although name and count take
    // up bytes 4 to 11 of this record.
    Bytes huge = Header("Kit");
    AppendInt(huge, 0x7FFFFFFF);
    Bytes justAbove = Header("Kit");
    AppendInt(justAbove, drummap::kMaxEntries + 1);
    struct Case
    {
        const char* what;
        Bytes bytes;
        int cursorAfter; // -1: not checked
    } const cases[] = {
        {"empty", {}, 0},
        {"tag cut short", Bytes(good.begin(), good.begin() + 3), 3},
        {"wrong tag", wrongTag, 4},
        {"count far past the end", huge, 4},
        {"count one above the bound", justAbove, 4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh filled map for each row, so its entry addresses in the text before and after
        // belong to the same objects.
        drummap map = StudioKit();
        const std::string before = Describe(map);
        int cursor = 0;
        EXPECT_EQ(Unflatten(map, c.bytes, &cursor), -1);
        EXPECT_EQ(Describe(map), before);
        if (c.cursorAfter >= 0)
        {
            EXPECT_EQ(cursor, c.cursorAfter);
        }
    }
}

// Every prefix and every single-byte flip of a good record: no read past the
// end (the sanitizer build proves it), a failed read changes nothing, a
// successful one stays within the entry bound and its lookups within its
// list, and a prefix with the tag reads as far as its bytes go.
TEST(DrumMapTest, TruncationsAndByteFlips)
{
    const Bytes good = Flatten(StudioKit());
    std::vector<Bytes> inputs;
    // The loop stops one short of the full size, so the complete record is not among the prefixes.
    for (size_t n = 0; n < good.size(); n++)
        inputs.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
    for (size_t i = 0; i < good.size(); i++)
    {
        // Lowest bit, highest bit and all bits: small changes, sign changes of the top bytes, and
        // wholly different bytes.
        for (unsigned char mask : {0x01, 0x80, 0xFF})
        {
            Bytes flipped = good;
            flipped[i] ^= mask;
            inputs.push_back(flipped);
        }
    }
    // 4 bytes of tag, 10 of name, 1 NUL and 4 of count make 19, the shortest prefix whose count is
    // complete.
    const size_t countEnd = 4 + std::strlen("Studio Kit") + 1 + 4;
    for (size_t i = 0; i < inputs.size(); i++)
    {
        const Bytes& input = inputs[i];
        // The prefixes were added first, so the index tells the two kinds apart.
        const bool prefix = i < good.size();
        SCOPED_TRACE(prefix ? "prefix" : "flip");
        SCOPED_TRACE(i);
        drummap map = StudioKit();
        // Shares its entries with map before the read, to show below that replacing them in one
        // map leaves the other's alone.
        drummap copy = map;
        const std::string before = Describe(map);
        const int result = Unflatten(map, input);
        if (result != 0)
        {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(Describe(map), before);
            // Once the four tag bytes are there, a prefix has to be accepted. Only shorter ones
            // may fail.
            EXPECT_FALSE(prefix && input.size() >= 4);
            continue;
        }
        EXPECT_LE(map.entries.CountItems(), drummap::kMaxEntries);
        // A note has 256 possible low bytes, so this asks for every one of them, including those a
        // damaged record may have produced.
        for (int note = 0; note < 256; note++)
        {
            const int index = map.NoteToShownIndex(static_cast<unsigned char>(note));
            EXPECT_LT(index, map.entries.CountItems());
        }
        // The copy keeps the entries it shared.
        EXPECT_EQ(Describe(copy), before);
        if (prefix)
        {
            // From 19 bytes on the full count of five is read and missing entries are filled in
            // empty. A cut-off count reads as 0, which gives none.
            EXPECT_EQ(map.entries.CountItems(), input.size() >= countEnd ? 5 : 0);
        }
    }
}

TEST(DrumMapTest, CopiesShareEntriesThatOutliveTheirSource)
{
    // On the heap, so that it can be destroyed while its copies live on.
    auto* source = new drummap(StudioKit());
    drummap copy(*source);
    drummap assigned;
    assigned.AddEntry("dropped", 1, 1);
    assigned = copy;
    const drummap& alias = assigned;
    // An assignment that let go of its entries before taking the new ones would lose them here.
    assigned = alias; // self-assignment keeps the share
    ASSERT_EQ(copy.entries.ItemAt(1), source->entries.ItemAt(1));
    ASSERT_EQ(assigned.entries.ItemAt(1), source->entries.ItemAt(1));

    // A shown flag changed through one copy is seen by all.
    copy.entries.ItemAt(1)->shown = 1;
    // Setting the flag directly does not touch the cache, so it has to be rebuilt before the
    // lookup can find note 38.
    copy.BuildCache();
    EXPECT_EQ(source->entries.ItemAt(1)->shown, 1);
    EXPECT_EQ(copy.NoteToShownIndex(38), 1);

    // Reading into the source, then destroying it, leaves the copies valid.
    Bytes other = Header("Other");
    AppendInt(other, 1);
    AppendInt(other, 50);
    AppendInt(other, 1);
    AppendText(other, "Tom");
    ASSERT_EQ(Unflatten(*source, other), 0);
    delete source;
    EXPECT_STREQ(copy.entries.ItemAt(0)->name, "Kick");
    EXPECT_STREQ(assigned.entries.ItemAt(4)->name, std::string(63, 'H').c_str());
    // Drops only this map's share and marks its cache stale with -1; the other copy keeps the
    // entries.
    copy.MakeEmpty();
    EXPECT_EQ(copy.entries.CountItems(), 0);
    EXPECT_EQ(copy.shownCount, -1);
    EXPECT_STREQ(assigned.entries.ItemAt(0)->name, "Kick");
    // The last holder frees the entries: the leak checker watches this.
}

TEST(DrumMapTest, NoteToShownIndex)
{
    drummap map;
    // -1 stands for a cache that is not built. The first lookup builds it, after which an empty
    // map counts 0 shown entries.
    EXPECT_EQ(map.shownCount, -1);
    EXPECT_EQ(map.NoteToShownIndex(36), -1);
    EXPECT_EQ(map.shownCount, 0);

    map.AddEntry("Hidden kick", 36, 0);    // 0
    map.AddEntry("Kick", 36, 1);           // 1
    map.AddEntry("Kick again", 36, 1);     // 2
    map.AddEntry("Low byte 35", 0x123, 1); // 3
    map.AddEntry("Shown -1", 60, -1);      // 4
    EXPECT_EQ(map.shownCount, -1);         // adding made the cache stale
    // Note 36 gives 1, because entry 0 is hidden and entry 1 comes before its double at 2. Note 35
    // finds 0x123 by its low byte 0x23. The result is an index into the whole entry list, not into
    // the shown ones alone.
    struct Case
    {
        int note, index;
    } const cases[] = {{36, 1}, {35, 3}, {0x23, 3}, {60, 4}, {38, -1}, {0, -1}, {255, -1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.note);
        EXPECT_EQ(map.NoteToShownIndex(static_cast<unsigned char>(c.note)), c.index);
    }

    // Hide all: nothing is found; show all: every entry's first shown copy is.
    for (int i = 0; i < map.entries.CountItems(); i++)
        map.entries.ItemAt(i)->shown = 0;
    // Needed after writing the flags directly, since only AddEntry makes the cache stale by
    // itself.
    map.BuildCache();
    for (int note = 0; note < 256; note++)
        ASSERT_EQ(map.NoteToShownIndex(static_cast<unsigned char>(note)), -1) << note;
    for (int i = 0; i < map.entries.CountItems(); i++)
        map.entries.ItemAt(i)->shown = 1;
    map.BuildCache();
    // Now 0 where it was 1 before: the formerly hidden entry is the first match.
    EXPECT_EQ(map.NoteToShownIndex(36), 0);
    EXPECT_EQ(map.NoteToShownIndex(35), 3);
}

// Every shown entry gets a cache row, also beyond 128 shown entries and
// beyond index 255; a map holds at most kMaxEntries entries.
TEST(DrumMapTest, TheCacheCoversEveryShownEntry)
{
    drummap map;
    // Entries 0 to 254 are hidden and 255 to 299 shown, which makes 45.
    for (int i = 0; i < 300; i++)
        map.AddEntry("x", static_cast<int16_t>(i), i < 255 ? 0 : 1);
    // 260 has the low byte 4. Entry 4 is hidden, so the lookup must go on to entry 260, an index
    // that does not fit in a byte.
    EXPECT_EQ(map.NoteToShownIndex(static_cast<unsigned char>(260 & 0xFF)), 260);
    EXPECT_EQ(map.NoteToShownIndex(255), 255);
    EXPECT_EQ(map.shownCount, 45);

    drummap wide;
    for (int i = 0; i < 200; i++)
        wide.AddEntry("x", static_cast<int16_t>(i), 1);
    // The indexes on both sides of the 128 limit.
    EXPECT_EQ(wide.NoteToShownIndex(127), 127);
    EXPECT_EQ(wide.NoteToShownIndex(128), 128);
    EXPECT_EQ(wide.shownCount, 200);

    drummap full;
    // The filler entries are hidden, so the last accepted one is the only one a lookup can find.
    for (int i = 0; i < drummap::kMaxEntries - 1; i++)
        ASSERT_NE(full.AddEntry("x", 0, 0), nullptr);
    ASSERT_NE(full.AddEntry("last", 99, 1), nullptr);
    // Beyond the bound AddEntry returns null and adds nothing, as the count and the failed lookup
    // of note 98 confirm.
    EXPECT_EQ(full.AddEntry("one too many", 98, 1), nullptr);
    EXPECT_EQ(full.entries.CountItems(), drummap::kMaxEntries);
    EXPECT_EQ(full.NoteToShownIndex(99), drummap::kMaxEntries - 1);
    EXPECT_EQ(full.NoteToShownIndex(98), -1);
}

class DrumMapCodecTest : public ::testing::Test
{
protected:
    TempDir m_dir;
};

TEST_F(DrumMapCodecTest, IndependentCodecReadsOursAndWeReadItsRecord)
{
    const std::string ours = m_dir / "ours.drm0";
    ASSERT_TRUE(WriteFileBytes(ours, Flatten(StudioKit())));
    const cantivo_test::ProcessResult decoded = RunPython(kCodec, {"decode", ours});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.output;
    // One line per entry with note, shown flag and name. The last name already has its 63 bytes,
    // as it was cut before writing.
    const std::string want = "name Studio Kit\n"
                             "count 5\n"
                             "entry 36 1 Kick\n"
                             "entry 38 0 Snare\n"
                             "entry 291 7 Low byte 35\n"
                             "entry -3 -1 Chord 5th\n"
                             "entry 42 1 " +
                             std::string(63, 'H') + "\n";
    EXPECT_EQ(decoded.output, want);

    const std::string theirs = m_dir / "theirs.drm0";
    // The script writes its own record here; nothing of ours goes into it.
    const cantivo_test::ProcessResult encoded = RunPython(kCodec, {"encode", theirs});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
    const Bytes bytes = ReadFileBytes(theirs);
    drummap map;
    int cursor = 0;
    ASSERT_EQ(Unflatten(map, bytes, &cursor), 0);
    EXPECT_EQ(cursor, static_cast<int>(bytes.size()));
    // Their record with a 70-byte name is ours after the cut to 63.
    EXPECT_EQ(Flatten(map), Flatten(StudioKit()));
    // Entry 2 holds note 291, found by its low byte. Note 38 belongs to the hidden snare.
    EXPECT_EQ(map.NoteToShownIndex(35), 2);
    EXPECT_EQ(map.NoteToShownIndex(38), -1);
}

// ---- The database of "*.taDRUM" files ----

void WriteText(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // database reads it.
    std::ofstream(path, std::ios::binary) << text;
}

// The expected start of a note's menu label; the name part comes from the same function for any
// note.
std::string NoteLabel(int note)
{
    return "Note " + std::to_string(note) + "/" +
           BasicChord::GetNoteName(static_cast<short>(note), true, nullptr, false).String();
}

// Marks are kept apart from labels because several entries may be marked at once.
struct Labels
{
    std::vector<std::string> labels;
    std::vector<std::string> marked;
};

Labels Describe(const MenuModel& menu)
{
    Labels out;
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* item = menu.ItemAt(i);
        out.labels.push_back(item->Label().String());
        if (item->IsMarked())
            out.marked.push_back(item->Label().String());
    }
    return out;
}

class DrumMapDBTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comments, a blank line and a line without a name yield no entry, leaving five. The last
        // line has no line end and must still be read.
        WriteText(m_dir / "Studio.taDRUM", "# Studio kit\r\n"
                                           "name=Kick; show=1; note=36; \r\n"
                                           "name=Snare; show=0; note=38; \r\n"
                                           "\r\n"
                                           "# between entries\r\n"
                                           "kind=no name here; note=40; \r\n"
                                           "name=Kick 2; show=1; note=36; \r\n"
                                           "name=" +
                                               std::string(70, 'H') +
                                               "; show=1; note=291; \r\n"
                                               "name=Low; show=2; note=-3;");
        WriteText(m_dir / "My.Kit.v2.taDRUM", "name=Clap; show=1; note=39; \n");
        // The note line has no name, so the whole file holds no entry and gives no record.
        WriteText(m_dir / "Comments only.taDRUM", "# one\n# two\nnote=35; show=1;\n");
        WriteText(m_dir / "Empty.taDRUM", "");
        // The length is given because the text holds NUL bytes, the first of them at its start,
        // where a plain string would already end.
        WriteText(m_dir / "Binary.taDRUM", std::string("\x00\xff\x01name=\x80\x00x;", 12));
        WriteText(m_dir / "Other.txt", "name=Ignored; show=1; note=1;\n");
    }

    TempDir m_dir;
};

TEST_F(DrumMapDBTest, FilesBecomeDrumMaps)
{
    const std::vector<unsigned char> before = ReadFileBytes(m_dir / "Studio.taDRUM");
    // Held by pointer so the database can be destroyed in the middle of the test.
    auto db = std::make_unique<DrumMapDB>(m_dir.Path().c_str());
    // Files without an entry give no record; the name is the file name up
    // to its last '.'.
    ASSERT_EQ(db->CountPhysicalRecords(), 2);
    PString name("unchanged");
    ASSERT_NE(db->GetNthDrumMap(0, name), nullptr);
    EXPECT_EQ(name, "My.Kit.v2");
    drummap* studio = db->GetNthDrumMap(1, name);
    ASSERT_NE(studio, nullptr);
    EXPECT_EQ(name, "Studio");
    // The name is only written when a map is found; indexes past either end must leave it as it
    // is.
    name = "unchanged";
    EXPECT_EQ(db->GetNthDrumMap(2, name), nullptr);
    EXPECT_EQ(db->GetNthDrumMap(-1, name), nullptr);
    EXPECT_EQ(name, "unchanged");
    // The lookup ignores case, but the file extension is not part of the name.
    EXPECT_EQ(db->GetDrumMap(PString("sTUDIO")), studio);
    EXPECT_EQ(db->GetDrumMap(PString("Studio.taDRUM")), nullptr);

    EXPECT_STREQ(studio->name, "Studio");
    EXPECT_EQ(studio->shownCount, -1); // built by the first lookup
    const char* const want[] = {
        "Kick:36:1", "Snare:38:0", "Kick 2:36:1",
        "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH:291:1", "Low:-3:2"};
    ASSERT_EQ(studio->entries.CountItems(), 5);
    for (int i = 0; i < 5; i++)
    {
        const drumpreset* e = studio->entries.ItemAt(i);
        EXPECT_EQ(std::string(e->name) + ":" + std::to_string(e->note) + ":" +
                      std::to_string(e->shown),
                  want[i]);
    }
    EXPECT_EQ(studio->NoteToShownIndex(36), 0);
    EXPECT_EQ(studio->NoteToShownIndex(35), 3);
    EXPECT_EQ(studio->NoteToShownIndex(38), -1);
    // The note -3 has the low byte 253, or 0xFD. Its flag of 2 counts as shown.
    EXPECT_EQ(studio->NoteToShownIndex(0xFD), 4);

    // Records of other databases and no record get the shared empty map.
    Record2 foreign;
    drummap* empty = db->GetRecordObject(&foreign);
    // Never null, so callers can use the result without a check.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(db->GetRecordObject(nullptr), empty);
    EXPECT_EQ(empty->entries.CountItems(), 0);
    EXPECT_EQ(db->GetRecordObject(db->PhysicalRecordAt(1)), studio);

    // A track's copy shares the entries and outlives the database.
    drummap trackCopy = *studio;
    Record2* changed = db->PhysicalRecordAt(1);
    // Marks the record as changed before the database goes, so one that saved its changes on
    // closing would alter the file compared below.
    changed->flags |= kRecordChanged;
    db.reset();
    EXPECT_STREQ(trackCopy.entries.ItemAt(1)->name, "Snare");
    EXPECT_EQ(trackCopy.NoteToShownIndex(36), 0);
    // Drum map files are only read.
    EXPECT_EQ(ReadFileBytes(m_dir / "Studio.taDRUM"), before);
}

// The results are -2 when there is no readable file, -1 when the file has no entry, and 0 for
// success.
TEST_F(DrumMapDBTest, ReadRecordResults)
{
    DrumMapDB db(m_dir.Path().c_str());
    Record2 unknown;
    EXPECT_EQ(db.ReadRecord(&unknown, nullptr), -2);
    Record2 missing;
    missing.fil = db.AddFileOrFolder((m_dir / "Gone.taDRUM").c_str());
    EXPECT_EQ(db.ReadRecord(&missing, nullptr), -2);
    Record2 noEntries;
    noEntries.fil = db.AddFileOrFolder((m_dir / "Comments only.taDRUM").c_str());
    EXPECT_EQ(db.ReadRecord(&noEntries, nullptr), -1);
    EXPECT_EQ(noEntries.object, nullptr);
    Record2 good;
    // The name set on the record beforehand goes to the map, not the file's name.
    good.name = "Renamed";
    good.fil = db.AddFileOrFolder((m_dir / "My.Kit.v2.taDRUM").c_str());
    ASSERT_EQ(db.ReadRecord(&good, nullptr), 0);
    EXPECT_STREQ(static_cast<drummap*>(good.object)->name, "Renamed");
    // This record was never added to the database, so its object is released here by hand.
    db.DeleteRecordObject(&good);
    EXPECT_EQ(good.object, nullptr);
}

TEST_F(DrumMapDBTest, DrumMapMenu)
{
    TempDir none;
    DrumMapDB emptyDB(none.Path().c_str());
    MenuModel menu;
    menu.AddItem(new MenuEntry("stale"));
    // The old item is removed, and the placeholder is marked but disabled and carries no data, so
    // a handler has no map to take from it.
    emptyDB.PrepareDrumMapMenu(&menu, 0, nullptr);
    ASSERT_EQ(menu.CountItems(), 1);
    const MenuEntry* item = menu.ItemAt(0);
    EXPECT_EQ(item->Label(), "None found");
    EXPECT_FALSE(item->IsEnabled());
    EXPECT_TRUE(item->IsMarked());
    EXPECT_EQ(item->Message(), nullptr);
    EXPECT_FALSE(item->HasData());

    DrumMapDB db(m_dir.Path().c_str());
    drummap current;
    // The name alone decides the mark; this map has no entries and does not come from the
    // database.
    current.SetName("Studio");
    db.PrepareDrumMapMenu(&menu, 0, &current);
    Labels got = Describe(menu);
    EXPECT_EQ(got.labels, (std::vector<std::string>{"My.Kit.v2", "Studio"}));
    EXPECT_EQ(got.marked, std::vector<std::string>{"Studio"});
    PString name;
    EXPECT_EQ(menu.ItemAt(1)->Data().GetPointer(), db.GetNthDrumMap(1, name));
    current.SetName("studio"); // marking compares exactly
    db.PrepareDrumMapMenu(&menu, 0, &current);
    EXPECT_TRUE(Describe(menu).marked.empty());
}

TEST_F(DrumMapDBTest, PresetMenuShowsAndHidesEntries)
{
    DrumMapDB db(m_dir.Path().c_str());
    drummap* map = db.GetDrumMap(PString("Studio"));
    ASSERT_NE(map, nullptr);
    drummap copy = *map;
    MenuModel menu;
    std::vector<std::string> handed;
    menu.SetItemCallback([&](MenuEntry* item) { handed.push_back(item->Label().String()); });

    DrumMapDB::PrepareDrumPresetMenu(&menu, map, true);
    Labels got = Describe(menu);
    // Two commands, a separator and the five entries.
    ASSERT_EQ(got.labels.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(got.labels.begin(), got.labels.begin() + 4),
              (std::vector<std::string>{"Show All", "Hide All", "-", "Kick"}));
    EXPECT_TRUE(menu.ItemAt(2)->IsSeparator());
    EXPECT_EQ(got.marked,
              (std::vector<std::string>{"Kick", "Kick 2", std::string(63, 'H'), "Low"}));
    // Item 4 is entry 1, because three items come before the entries; its data is the note.
    EXPECT_EQ(menu.ItemAt(4)->Data().GetInt32(), 38);

    // The action rebuilds the cache of the map the menu was made for, so the lookups below need no
    // BuildCache.
    ASSERT_TRUE(menu.FindItem("Hide All")->Invoke());
    for (int note = 0; note < 256; note++)
        ASSERT_EQ(map->NoteToShownIndex(static_cast<unsigned char>(note)), -1);
    // Copies share the entries: the track's copy sees the flags change.
    copy.BuildCache();
    EXPECT_EQ(copy.NoteToShownIndex(36), -1);
    ASSERT_TRUE(menu.FindItem("Show All")->Invoke());
    EXPECT_EQ(map->NoteToShownIndex(38), 1);
    EXPECT_EQ(map->NoteToShownIndex(0xFD), 4);
    ASSERT_TRUE(menu.FindItem("Kick")->Invoke());
    EXPECT_EQ(map->entries.ItemAt(0)->shown, 0);
    // With entry 0 switched off, the lookup falls through to "Kick 2".
    EXPECT_EQ(map->NoteToShownIndex(36), 2);
    ASSERT_TRUE(menu.FindItem("Low")->Invoke());
    EXPECT_EQ(map->entries.ItemAt(4)->shown, 0);
    EXPECT_EQ(handed, (std::vector<std::string>{"Hide All", "Show All", "Kick", "Low"}));

    // Without a callback the action just ends; without "Show All" the
    // entries come first.
    MenuModel plain;
    DrumMapDB::PrepareDrumPresetMenu(&plain, map, false);
    ASSERT_EQ(plain.CountItems(), 5);
    ASSERT_TRUE(plain.ItemAt(0)->Invoke());
    EXPECT_EQ(map->entries.ItemAt(0)->shown, 1);
}

TEST_F(DrumMapDBTest, PercussionGeneratorNoteMenu)
{
    PercussionTrackInfo row;
    row.note = 38;
    MenuModel menu;
    std::vector<std::string> handed;
    menu.SetItemCallback([&](MenuEntry* item) { handed.push_back(item->Label().String()); });

    drummap noEntries;
    // Both passes fill the same menu, so the exact count also shows that the earlier items were
    // removed.
    for (bool chordNotes : {false, true})
    {
        SCOPED_TRACE(chordNotes);
        DrumMapDB::PrepareDrumPresetMenuForPercussionGenerator(&menu, &noEntries, &row, chordNotes,
                                                               false);
        ASSERT_EQ(menu.CountItems(), 1 + 128 + (chordNotes ? 13 : 0));
        EXPECT_EQ(menu.ItemAt(0)->Label(), "Please set a drum map in the track!");
        EXPECT_FALSE(menu.ItemAt(0)->IsEnabled());
        EXPECT_EQ(menu.ItemAt(1)->Label(), NoteLabel(0));
        EXPECT_EQ(menu.ItemAt(1 + 34)->Label(), NoteLabel(34));
        // The General MIDI percussion names run from note 35 to 81; the neighbours 34 and 82 have
        // the bare note label.
        EXPECT_EQ(menu.ItemAt(1 + 35)->Label(), NoteLabel(35) + " (Bass Drum 2)");
        EXPECT_EQ(menu.ItemAt(1 + 81)->Label(), NoteLabel(81) + " (Open Triangle)");
        EXPECT_EQ(menu.ItemAt(1 + 82)->Label(), NoteLabel(82));
        EXPECT_EQ(Describe(menu).marked,
                  std::vector<std::string>{NoteLabel(38) + " (Snare Drum 1)"});
    }
    // The chord-note block: separator, heading and eleven values.
    EXPECT_TRUE(menu.ItemAt(129)->IsSeparator());
    EXPECT_EQ(menu.ItemAt(130)->Label(), "Chord Notes (Advanced Use):");
    EXPECT_FALSE(menu.ItemAt(130)->IsEnabled());
    // The values are negative to stay apart from real notes. The chord tones use -1 to -7 and the
    // bass notes -10 to -13, so the numbers between are skipped.
    const struct
    {
        const char* label;
        int value;
    } chordNotes[] = {{"Chord Root", -1},
                      {"Chord 3rd", -2},
                      {"Chord 5th", -3},
                      {"Chord 7th", -4},
                      {"Chord 9th", -5},
                      {"Chord 11th", -6},
                      {"Chord 13th", -7},
                      {"Bass Note -1 Octave", -10},
                      {"Bass Note -2 Octaves", -11},
                      {"Bass Note -3 Octaves", -12},
                      {"Bass Note -4 Octaves", -13}};
    for (int i = 0; i < 11; i++)
    {
        SCOPED_TRACE(chordNotes[i].label);
        // The entries begin at 131, after the hint, 128 notes, the separator at 129 and the
        // heading at 130.
        MenuEntry* item = menu.ItemAt(131 + i);
        ASSERT_EQ(item->Label(), chordNotes[i].label);
        ASSERT_TRUE(item->Invoke());
        EXPECT_EQ(row.note, chordNotes[i].value);
    }
    // A null map is treated like one without entries. The last item invoked in the loop left -13
    // in the row, which decides the mark.
    DrumMapDB::PrepareDrumPresetMenuForPercussionGenerator(&menu, nullptr, &row, true, false);
    EXPECT_EQ(Describe(menu).marked, std::vector<std::string>{"Bass Note -4 Octaves"});
    ASSERT_TRUE(menu.ItemAt(1 + 42)->Invoke());
    EXPECT_EQ(row.note, 42);
    // Eleven chord notes and this one; building a menu hands nothing to the callback.
    EXPECT_EQ(handed.size(), 12u);
    EXPECT_EQ(handed.back(), NoteLabel(42) + " (Closed Hi-hat)");

    // With a drum map: its entries, marked by their 16-bit note.
    DrumMapDB db(m_dir.Path().c_str());
    drummap* studio = db.GetDrumMap(PString("Studio"));
    row.note = 36;
    DrumMapDB::PrepareDrumPresetMenuForPercussionGenerator(&menu, studio, &row, false, false);
    Labels got = Describe(menu);
    EXPECT_EQ(got.labels,
              (std::vector<std::string>{"Kick", "Snare", "Kick 2", std::string(63, 'H'), "Low"}));
    // Both entries with note 36 are marked, as each is compared by itself.
    EXPECT_EQ(got.marked, (std::vector<std::string>{"Kick", "Kick 2"}));
    DrumMapDB::PrepareDrumPresetMenuForPercussionGenerator(&menu, studio, &row, false, true);
    EXPECT_EQ(menu.ItemAt(0)->Label(), NoteLabel(36) + " (Kick)");
    ASSERT_TRUE(menu.ItemAt(3)->Invoke());
    // The row gets the entry's whole note, not its low byte 35.
    EXPECT_EQ(row.note, 291);
    EXPECT_EQ(handed.back(), NoteLabel(291) + " (" + std::string(63, 'H') + ")");
}

// Long values and binary bytes in a drum map file: names are cut to 63
// bytes, nothing is read out of bounds (the sanitizer build watches).
TEST(DrumMapDBBadInputTest, LongValuesAndBinaryBytes)
{
    TempDir dir;
    // The size minus one keeps every byte of the array but its final NUL. The last name has
    // neither a semicolon nor a line end.
    const char binary[] = "name=\x80\xff\x01; note=37; show=1; \r\nname=\x01";
    WriteText(dir / "Hostile.taDRUM", "name=" + std::string(2000, 'x') +
                                          "; show=1; note=" + std::string(2000, '9') + "; \r\n" +
                                          "name=Ok; show=1; note=40; \r\n" +
                                          std::string(binary, sizeof(binary) - 1));
    DrumMapDB db(dir.Path().c_str());
    drummap* map = db.GetDrumMap(PString("Hostile"));
    ASSERT_NE(map, nullptr);
    // Only the two readable entries are pinned down; how many the binary lines add is left open.
    ASSERT_GE(map->entries.CountItems(), 2);
    EXPECT_EQ(std::string(map->entries.ItemAt(0)->name), std::string(63, 'x'));
    EXPECT_STREQ(map->entries.ItemAt(1)->name, "Ok");
    EXPECT_EQ(map->NoteToShownIndex(40), 1);
    MenuModel menu;
    // A null row is accepted here: the menu is still built, with the 13 items of the chord-note
    // block after the entries.
    DrumMapDB::PrepareDrumPresetMenuForPercussionGenerator(&menu, map, nullptr, true, true);
    EXPECT_EQ(menu.CountItems(), map->entries.CountItems() + 13);
}

} // namespace

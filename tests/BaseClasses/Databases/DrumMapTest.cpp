// Drum maps: the 'drm0' record, its bad-input ladder, shared entries of
// copies and the note lookup through the shown-entry cache.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "DrumMap.h"
#include "PBuffer.h"
#include "TestSupport.h"

namespace
{

using Bytes = std::vector<unsigned char>;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

const char* kCodec = "BaseClasses/Databases/data/drm0_codec.py";

Bytes Flatten(const drummap& map)
{
    PBuffer buffer;
    EXPECT_EQ(map.FlattenBinary(&buffer), 0);
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Reads bytes into map; the cursor after reading goes to *cursor.
int Unflatten(drummap& map, const Bytes& bytes, int* cursor = nullptr)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    int result = map.UnflattenBinary(&buffer);
    if (cursor != nullptr)
        *cursor = buffer.Cursor();
    return result;
}

// Everything a reader could change, for "target unchanged" checks.
std::string Describe(const drummap& map)
{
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

void AppendInt(Bytes& bytes, int32_t value)
{
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i)));
}

void AppendText(Bytes& bytes, const char* text)
{
    bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
}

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
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "0mrd");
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
    EXPECT_EQ(std::string(target.entries.ItemAt(4)->name), std::string(63, 'H'));
    // The cache is valid straight after reading.
    EXPECT_EQ(target.shownCount, 4);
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
    EXPECT_EQ(emptyBytes, countZero);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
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

TEST(DrumMapTest, BadRecordsLeaveTheMapUnchanged)
{
    const Bytes good = Flatten(StudioKit());
    Bytes wrongTag = good;
    wrongTag[0] = 'X';
    Bytes twoMore = Header("Kit");
    AppendInt(twoMore, 3);
    AppendInt(twoMore, 36);
    AppendInt(twoMore, 1);
    AppendText(twoMore, "Kick");
    Bytes huge = Header("Kit");
    AppendInt(huge, 0x7FFFFFFF);
    Bytes noNul = Header("Kit");
    AppendInt(noNul, 1);
    AppendInt(noNul, 36);
    AppendInt(noNul, 1);
    noNul.insert(noNul.end(), {'K', 'i', 'c', 'k', 'x', 'y', 'z', 'w', 'v'});
    struct Case
    {
        const char* what;
        Bytes bytes;
        int cursorAfter; // -1: not checked
    } const cases[] = {
        {"empty", {}, 0},
        {"wrong tag", wrongTag, 4},
        {"count claims two more entries", twoMore, -1},
        {"count far past the end", huge, -1},
        {"entry name without its NUL", noNul, -1},
        {"map name without its NUL", Bytes(good.begin(), good.begin() + 7), -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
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
// end (the sanitizer build proves it), a failed read changes nothing and a
// successful one never holds more entries than the bytes could describe.
TEST(DrumMapTest, TruncationsAndByteFlips)
{
    const Bytes good = Flatten(StudioKit());
    std::vector<Bytes> inputs;
    for (size_t n = 0; n < good.size(); n++)
        inputs.emplace_back(good.begin(), good.begin() + static_cast<long>(n));
    for (size_t i = 0; i < good.size(); i++)
    {
        for (unsigned char mask : {0x01, 0x80, 0xFF})
        {
            Bytes flipped = good;
            flipped[i] ^= mask;
            inputs.push_back(flipped);
        }
    }
    const size_t nameEnd = 4 + std::strlen("Studio Kit") + 1;
    for (const Bytes& input : inputs)
    {
        SCOPED_TRACE(input.size());
        drummap map = StudioKit();
        drummap copy = map;
        const std::string before = Describe(map);
        const int result = Unflatten(map, input);
        if (result != 0)
        {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(Describe(map), before);
            continue;
        }
        EXPECT_LE(static_cast<size_t>(map.entries.CountItems()) * 9, input.size());
        for (int note = 0; note < 256; note++)
        {
            const int index = map.NoteToShownIndex(static_cast<unsigned char>(note));
            EXPECT_LT(index, map.entries.CountItems());
        }
        // The copy keeps the entries it shared.
        EXPECT_EQ(Describe(copy), before);
        if (input.size() < good.size() && input.size() != 4 && input.size() != nameEnd)
            ADD_FAILURE() << "a cut-off record read as good";
    }
}

TEST(DrumMapTest, CopiesShareEntriesThatOutliveTheirSource)
{
    auto* source = new drummap(StudioKit());
    drummap copy(*source);
    drummap assigned;
    assigned.AddEntry("dropped", 1, 1);
    assigned = copy;
    const drummap& alias = assigned;
    assigned = alias; // self-assignment keeps the share
    ASSERT_EQ(copy.entries.ItemAt(1), source->entries.ItemAt(1));
    ASSERT_EQ(assigned.entries.ItemAt(1), source->entries.ItemAt(1));

    // A shown flag changed through one copy is seen by all.
    copy.entries.ItemAt(1)->shown = 1;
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
    copy.MakeEmpty();
    EXPECT_EQ(copy.entries.CountItems(), 0);
    EXPECT_EQ(copy.shownCount, -1);
    EXPECT_STREQ(assigned.entries.ItemAt(0)->name, "Kick");
    // The last holder frees the entries: the leak checker watches this.
}

TEST(DrumMapTest, NoteToShownIndex)
{
    drummap map;
    EXPECT_EQ(map.shownCount, -1);
    EXPECT_EQ(map.NoteToShownIndex(36), -1);
    EXPECT_EQ(map.shownCount, 0);

    map.AddEntry("Hidden kick", 36, 0);    // 0
    map.AddEntry("Kick", 36, 1);           // 1
    map.AddEntry("Kick again", 36, 1);     // 2
    map.AddEntry("Low byte 35", 0x123, 1); // 3
    map.AddEntry("Shown -1", 60, -1);      // 4
    EXPECT_EQ(map.shownCount, -1);         // adding made the cache stale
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
    map.BuildCache();
    for (int note = 0; note < 256; note++)
        ASSERT_EQ(map.NoteToShownIndex(static_cast<unsigned char>(note)), -1) << note;
    for (int i = 0; i < map.entries.CountItems(); i++)
        map.entries.ItemAt(i)->shown = 1;
    map.BuildCache();
    EXPECT_EQ(map.NoteToShownIndex(36), 0);
    EXPECT_EQ(map.NoteToShownIndex(35), 3);
}

// The cache has 128 rows and byte-sized indices: entries past either bound
// are not found rather than found under a wrong index.
TEST(DrumMapTest, LargeMapsNeverGiveAWrongIndex)
{
    drummap map;
    for (int i = 0; i < 300; i++)
        map.AddEntry("x", static_cast<int16_t>(i), i < 255 ? 0 : 1);
    EXPECT_EQ(map.NoteToShownIndex(static_cast<unsigned char>(260 & 0xFF)), -1);
    EXPECT_EQ(map.shownCount, 0);

    drummap wide;
    for (int i = 0; i < 200; i++)
        wide.AddEntry("x", static_cast<int16_t>(i), 1);
    EXPECT_EQ(wide.NoteToShownIndex(127), 127);
    EXPECT_EQ(wide.NoteToShownIndex(128), -1);
    EXPECT_EQ(wide.shownCount, drummap::kCacheRows);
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
    const cantivo_test::ProcessResult encoded = RunPython(kCodec, {"encode", theirs});
    ASSERT_EQ(encoded.exitCode, 0) << encoded.output;
    const Bytes bytes = ReadFileBytes(theirs);
    drummap map;
    int cursor = 0;
    ASSERT_EQ(Unflatten(map, bytes, &cursor), 0);
    EXPECT_EQ(cursor, static_cast<int>(bytes.size()));
    // Their record with a 70-byte name is ours after the cut to 63.
    EXPECT_EQ(Flatten(map), Flatten(StudioKit()));
    EXPECT_EQ(map.NoteToShownIndex(35), 2);
    EXPECT_EQ(map.NoteToShownIndex(38), -1);
}

} // namespace

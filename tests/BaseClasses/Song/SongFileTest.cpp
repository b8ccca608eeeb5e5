// The song file: record round trips, the reader's special cases, scrambled
// and packed files, saving faults, an independent Python reader over a
// committed golden file, and damaged records it builds.
#include "Song.h"

#include "ChordProgression.h"
#include "GuitarSetup.h"
#include "InstrumentDB.h"
#include "PBuffer.h"
#include "PropertyList.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;
using cantivo_test::DataPath;
using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

// Both paths are relative to the test data root: DataPath resolves the golden file, and RunPython
// is handed the script path as it stands.
constexpr const char* kReader = "BaseClasses/Song/data/song_reader.py";
constexpr const char* kGolden = "BaseClasses/Song/data/golden.sng";
// The Python reader prints this ID in decimal, so the golden test looks for 81985529216486895 in
// its output.
constexpr uint64_t kGoldenID = 0x0123456789ABCDEFull;

// Stands in for the real clock, since the save date is part of the record and two records of one
// song could otherwise differ. struct tm counts years from 1900 and months from 0, so month 11
// here is printed as 12 by the Python reader.
void FixedClock(struct tm* out)
{
    out->tm_year = 2026 - 1900;
    out->tm_mon = 11;
    out->tm_mday = 14;
    out->tm_hour = 21;
    out->tm_min = 30;
    out->tm_sec = 5;
}

// Sets name and length before attaching, then hands back a borrowed pointer: the node belongs to
// the tree once AddChild has taken it, so callers must not delete it.
SongFragment* AddNode(SongFragment* parent, const char* name, int length = 0)
{
    auto* node = new SongFragment();
    node->SetName(name);
    node->length = length;
    parent->AddChild(node);
    return node;
}

// The golden song: two parts, chords on C and G, settings away from their
// defaults, a fixed ID and save date.
void BuildGoldenSong(Song& song)
{
    song.saveDateClock = FixedClock;
    song.uniqueID = kGoldenID;
    // The envelope's random contexts are seeded from the clock.
    song.globalEnvelope.rhythm_rnd = rnd_context{1, 2};
    song.globalEnvelope.last_list_seed = rnd_context{3, 4};
    // The rows carry random contexts of their own; leaving one out would make the bytes of two
    // freshly built songs differ.
    for (int i = 0; i < song.globalEnvelope.rows.CountItems(); ++i)
        song.globalEnvelope.rows.ItemAt(i).rnd = rnd_context{5, 6};
    song.title = "Golden Song";
    song.composer = "Test Composer";
    song.settingsWords[2] = 7;
    // Must be above zero to survive a round trip: the reader replaces 0 and negative values with
    // 160.
    song.settingsWordI = 480;
    song.settingsWordsJ[5] = -3;
    song.settingsValues[1] = 1.5f;
    song.settingsWordW = 9;
    song.settingsText = "settings text";
    song.settingsFlagB = true;
    song.dawView = true;
    song.countInLength = 0;
    song.ideaParameters.ruleSetName = "Rules";
    // Differs from the 4 of a new song, so a test can tell a block that was read from one that was
    // skipped.
    song.ideaParameters.chordCount = 6;
    // Nodes go in at three levels below the top fragment: part, line, chord. The two lines share a
    // name without clashing, as they hang under different parts.
    SongFragment* verse = AddNode(song.TopFragment(), "Verse");
    SongFragment* line = AddNode(verse, "Line 1");
    SongFragment* c = AddNode(line, "C", 1024);
    c->chord.SetTo("Major", 0, 4, 7);
    SongFragment* g = AddNode(line, "G", 512);
    g->chord.SetTo("Major", 0, 4, 7);
    // The intervals 0, 4, 7 stay relative to the base note, so G is the same Major chord moved to
    // base 7.
    g->chord.SetBaseNote(7);
    SongFragment* chorus = AddNode(song.TopFragment(), "Chorus");
    AddNode(AddNode(chorus, "Line 1"), "Am", 2048)->chord.SetTo("Minor", 0, 3, 7);
    // The nodes were hung on the tree directly and not through the song, so it is told of the
    // change before it consolidates.
    song.MakeStructureDirty();
    song.Consolidate();
}

// Flattens into an empty buffer and copies out just the bytes written. A failure is reported but
// does not stop the test, so the caller then gets whatever was written so far. Comparing two
// results byte for byte needs FixedClock on both songs.
Bytes Record(Song& song)
{
    PBuffer buffer;
    EXPECT_EQ(0, song.FlattenBinary(buffer));
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Returns the reader's own answer unchecked, because several tests expect -1 from it.
int Read(Song& song, const Bytes& bytes)
{
    PBuffer buffer;
    buffer.SetTo(bytes.data(), static_cast<int>(bytes.size()), 0);
    return song.UnflattenBinary(buffer);
}

// The record a packed file holds.
Bytes Unpacked(const Bytes& file)
{
    // Gives an empty vector when unzipping fails, so callers have to rule that out before they
    // trust a comparison. The length of the result is the buffer's Capacity, where Record takes
    // WrittenSize after flattening.
    PBuffer source;
    source.SetTo(file.data(), static_cast<int>(file.size()), 0);
    PBuffer record;
    if (record.Unzip(source) != 0)
        return {};
    return Bytes(record.Data(), record.Data() + record.Capacity());
}

// Copies the bytes instead of casting the pointer, as the offsets follow strings of free length
// and need not be aligned. The caller must keep at + 4 within the bytes.
int32_t WordAt(const Bytes& bytes, size_t at)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Overwrites four bytes in place, so the record keeps its length and later offsets stay valid. The
// range is up to the caller, as in WordAt.
void PutWord(Bytes& bytes, size_t at, int32_t value)
{
    std::memcpy(bytes.data() + at, &value, 4);
}

// Offset of the unique ID in a version 2 record.
size_t UniqueIDOffset(const Song& song)
{
    // The 8 covers the tag and the version word at offset 4, and both strings end in a zero byte.
    // For the golden song: 8 + 12 + 14 + 28 = 62. The offset moves whenever title or composer
    // changes length.
    return 8 + song.title.Length() + 1 + song.composer.Length() + 1 + 24 + 4;
}

// Start of the idea block, counted on from the unique ID over fixed-size fields and the
// zero-terminated settings text. For the golden song that is 62 + 112 + 14 = 188.
size_t IdeaOffset(const Song& song)
{
    return UniqueIDOffset(song) + 8 + 32 + 4 + 4 + 4 + 24 + 4 + 28 + 4 +
           song.settingsText.Length() + 1;
}

// Measures the block by flattening it, since its length depends on the rule set name and the
// progressions held.
size_t IdeaSize(Song& song)
{
    PBuffer idea;
    song.FlattenIdeaParameters(idea);
    return static_cast<size_t>(idea.WrittenSize());
}

// Offset of the track count: what follows it is the envelope, int32 0,
// int16 1 and the guitar set-up.
size_t TrackCountOffset(Song& song, const Bytes& record)
{
    // Counts back from the end, so the result is right just for a record without tracks: track
    // records would lie between the count and the envelope. The 4 is the count itself and the 6
    // the int32 and int16. The global guitar set-up must be the one the record was written with.
    PBuffer envelope, guitar;
    song.globalEnvelope.FlattenBinary(&envelope);
    global_guitar_setup.Flatten(guitar);
    return record.size() - (4 + envelope.WrittenSize() + 6 + guitar.WrittenSize());
}

class SongFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both globals influence the bytes of a record, so they are reset before a test and again
        // after it; a test may then set vst_mode without restoring it.
        global_guitar_setup = guitar_setup();
        vst_mode = false;
    }
    void TearDown() override
    {
        global_guitar_setup = guitar_setup();
        vst_mode = false;
    }
    TempDir dir;
};

TEST_F(SongFileTest, WriteThenSetToGivesTheSameRecordBytes)
{
    Song song;
    BuildGoldenSong(song);
    // The golden song has no progression; one is added so that the idea block's list is tested
    // with an entry in it.
    auto* progression = new ChordProgression();
    BasicChord chord;
    chord.SetTo("Major", 0, 4, 7);
    progression->AddChord(&chord, 0);
    song.ideaParameters.progressions.AddItem(progression);
    const Bytes before = Record(song);

    const std::string path = dir / "song.sng";
    ASSERT_EQ(0, song.Write(path.c_str()));
    const Bytes file = ReadFileBytes(path);
    // Stops here if the file is too short, so the tag comparison below stays within the bytes
    // read.
    ASSERT_GE(file.size(), 12u);
    EXPECT_EQ(0, std::memcmp(file.data(), "5gnS", 4));

    Song back;
    // The save date in a record comes from this clock, so the copy needs the same one before its
    // record can equal the first.
    back.saveDateClock = FixedClock;
    ASSERT_EQ(0, back.SetTo(path.c_str()));
    EXPECT_STREQ(path.c_str(), back.OriginalFilename());
    EXPECT_EQ(kGoldenID, back.uniqueID);
    EXPECT_STREQ("Golden Song", back.title.String());
    EXPECT_EQ(1, back.ideaParameters.progressions.CountItems());
    // Equality of the whole record also covers the fields that have no check of their own above.
    EXPECT_EQ(before, Record(back));
    // Null path: saved again over the file it came from.
    EXPECT_EQ(0, back.Write(nullptr));
    EXPECT_EQ(before, Unpacked(ReadFileBytes(path)));
}

TEST_F(SongFileTest, VersionsUniqueIDAndSettingsWordI)
{
    Song song;
    BuildGoldenSong(song);
    const Bytes v2 = Record(song);
    const size_t idAt = UniqueIDOffset(song);
    const size_t wordIAt = idAt + 8 + 32 + 4;
    // Proves the hand-counted offset before anything is patched: for the golden song it is 62 + 44
    // = 106.
    ASSERT_EQ(480, WordAt(v2, wordIAt));

    // Version 1 has no unique ID: the reader makes a new one.
    Bytes v1(v2);
    // The version word follows the four tag bytes. Cutting the eight ID bytes as well turns the
    // record into a version 1 layout, with the later fields moved up.
    PutWord(v1, 4, 1);
    v1.erase(v1.begin() + static_cast<long>(idAt), v1.begin() + static_cast<long>(idAt) + 8);
    Song one;
    // The ID this song was given on construction. The upper half of the one made while reading
    // must not lie below its upper half; the lower halves are not compared.
    const uint64_t fresh = one.uniqueID;
    ASSERT_EQ(0, Read(one, v1));
    EXPECT_NE(kGoldenID, one.uniqueID);
    EXPECT_NE(0u, one.uniqueID);
    EXPECT_GE(one.uniqueID >> 32, fresh >> 32);
    EXPECT_EQ(480, one.settingsWordI);
    EXPECT_STREQ("Golden Song", one.title.String());

    // These lie just outside the accepted versions 1 and 2. The title still being that of a new
    // song shows that the refusal comes before any text is taken over.
    for (int32_t version : {0, 3, -1})
    {
        Bytes bad(v2);
        PutWord(bad, 4, version);
        Song other;
        EXPECT_EQ(-1, Read(other, bad)) << version;
        EXPECT_STREQ("Composition", other.title.String()) << version;
    }

    // Zero and negative values are replaced by 160. The neighbouring settings are checked too, so
    // that the replacement is seen to touch this one field and to leave the reading position
    // right.
    for (int32_t word : {0, -7})
    {
        Bytes low(v2);
        PutWord(low, wordIAt, word);
        Song other;
        ASSERT_EQ(0, Read(other, low));
        EXPECT_EQ(160, other.settingsWordI) << word;
        EXPECT_EQ(7, other.settingsWords[2]);
        EXPECT_EQ(-3, other.settingsWordsJ[5]);
        EXPECT_FLOAT_EQ(1.5f, other.settingsValues[1]);
        EXPECT_TRUE(other.settingsFlagB);
        EXPECT_TRUE(other.dawView);
    }
}

TEST_F(SongFileTest, PluginTextsOnlyInPluginModeAndInTheirOrder)
{
    Song song;
    BuildGoldenSong(song);
    for (int i = 0; i < 8; ++i)
    {
        song.pluginTexts[i].first = ("first" + std::to_string(i + 1)).c_str();
        song.pluginTexts[i].second = ("second" + std::to_string(i + 1)).c_str();
        song.pluginTexts[i].value = 100 + i;
    }
    // The count byte of the plug-in texts directly follows the idea block.
    const size_t countAt = IdeaOffset(song) + IdeaSize(song);

    const Bytes plain = Record(song);
    EXPECT_EQ(0, plain[countAt]);
    Song other;
    // Shows that reading a record without texts clears old ones instead of leaving them in place.
    other.pluginTexts[3].first = "stale";
    ASSERT_EQ(0, Read(other, plain));
    for (const SongPluginText& text : other.pluginTexts)
    {
        EXPECT_STREQ("", text.first.String());
        EXPECT_EQ(0, text.value);
    }

    // From here on the same song writes its texts; the earlier record held a count of 0 although
    // the texts were already set.
    vst_mode = true;
    const Bytes plugin = Record(song);
    ASSERT_EQ(8, plugin[countAt]);
    // Texts of records 1 to 6, their six values, then records 7 and 8 whole.
    std::string expected;
    // Rebuilds the expected bytes by hand, texts with their closing zero and values as four raw
    // bytes. Records 1 to 6 take 6 * 15 + 24 = 114 bytes and the last two 19 each, 152 in total.
    auto text = [&](const std::string& s) { expected.append(s).push_back('\0'); };
    auto value = [&](int32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
    for (int i = 1; i <= 6; ++i)
    {
        text("first" + std::to_string(i));
        text("second" + std::to_string(i));
    }
    for (int i = 0; i < 6; ++i)
        value(100 + i);
    for (int i = 7; i <= 8; ++i)
    {
        text("first" + std::to_string(i));
        text("second" + std::to_string(i));
        // Records count from 1 here but the values were set from index 0, so record 7 carries 106.
        value(100 + i - 1);
    }
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(plugin.data()) + countAt + 1,
                                    expected.size()));
    Song read;
    read.saveDateClock = FixedClock;
    ASSERT_EQ(0, Read(read, plugin));
    EXPECT_STREQ("second8", read.pluginTexts[7].second.String());
    EXPECT_EQ(106, read.pluginTexts[6].value);
    EXPECT_EQ(plugin, Record(read));
}

TEST_F(SongFileTest, DamagedIdeaBlockIsSkippedAndReadingGoesOn)
{
    Song song;
    BuildGoldenSong(song);
    const Bytes good = Record(song);
    const size_t at = IdeaOffset(song);
    const size_t size = IdeaSize(song);
    // Makes sure that the computed offset really meets the block's tag before the record is cut
    // there.
    ASSERT_EQ(0, std::memcmp(good.data() + at, "igns", 4));

    struct Case
    {
        const char* name;
        Bytes block;
        // Bytes read before the refusal: the four of the tag, or those and the version byte. The
        // cursor must stop right there, because the song reader goes on from that place.
        int consumed;
    };
    const Case cases[] = {
        {"wrong tag", {'x', 'x', 'x', 'x'}, 4},
        {"wrong version", {'i', 'g', 'n', 's', 2}, 5},
    };
    for (const Case& c : cases)
    {
        PBuffer direct;
        direct.SetTo(c.block.data(), static_cast<int>(c.block.size()), 0);
        Song probe;
        EXPECT_EQ(-1, probe.UnflattenIdeaParameters(direct)) << c.name;
        EXPECT_EQ(c.consumed, direct.Cursor()) << c.name;

        // Puts the damaged block in place of the good one. As the block is no longer than what its
        // reader consumes, the next byte is the one that followed the good block, and the rest of
        // the song can be read.
        Bytes spliced(good.begin(), good.begin() + static_cast<long>(at));
        spliced.insert(spliced.end(), c.block.begin(), c.block.end());
        spliced.insert(spliced.end(), good.begin() + static_cast<long>(at + size), good.end());
        Song other;
        ASSERT_EQ(0, Read(other, spliced)) << c.name;
        EXPECT_STREQ("Golden Song", other.title.String());
        EXPECT_EQ(4, other.ideaParameters.chordCount) << c.name; // untouched
        EXPECT_NE(nullptr, other.FindFragmentByName("Chorus")) << c.name;
    }

    // A good block alone reads back with the song's values.
    PBuffer block;
    song.FlattenIdeaParameters(block);
    // The same buffer was just written, so its cursor has to go back to the start before reading.
    block.SetCursor(0);
    Song other;
    ASSERT_EQ(0, other.UnflattenIdeaParameters(block));
    EXPECT_EQ(static_cast<int>(size), block.Cursor());
    EXPECT_EQ(6, other.ideaParameters.chordCount);
    EXPECT_STREQ("Rules", other.ideaParameters.ruleSetName.String());
}

TEST_F(SongFileTest, ReadTracksSwitchStopsAfterTheStructure)
{
    Song song;
    BuildGoldenSong(song);
    Bytes record = Record(song);
    const size_t countAt = TrackCountOffset(song, record);
    // The record must hold no tracks, both for the offset to be right and for the inserted bytes
    // to become the sole track.
    ASSERT_EQ(0, WordAt(record, countAt));
    // One track whose record is garbage.
    PutWord(record, countAt, 1);
    const Bytes garbage = {'j', 'u', 'n', 'k', 1, 2, 3, 4};
    record.insert(record.begin() + static_cast<long>(countAt + 4), garbage.begin(), garbage.end());

    Song off;
    off.readTracks = false;
    ASSERT_EQ(0, Read(off, record));
    // The switch holds for one read: it was turned off above and is on again afterwards. The
    // garbage is not reached, so the read succeeds.
    EXPECT_TRUE(off.readTracks);
    EXPECT_EQ(0, off.CountTracks());
    EXPECT_STREQ("Golden Song", off.title.String());
    EXPECT_EQ(480, off.settingsWordI);
    EXPECT_NE(nullptr, off.FindFragmentByName("Am"));

    // With the switch left on, the same bytes fail at the garbage track, and no half-read track
    // stays behind.
    Song on;
    EXPECT_EQ(-1, Read(on, record));
    EXPECT_EQ(0, on.CountTracks());
}

TEST_F(SongFileTest, StructureWithoutPartsReadsAsCorrupted)
{
    Song empty;
    empty.title = "Empty";
    Song song;
    // A song without parts writes a valid record, and the reader fills the gap with one part, one
    // line and one chord.
    ASSERT_EQ(0, Read(song, Record(empty)));
    SongFragment* root = song.TopFragment();
    ASSERT_EQ(1, root->CountChildren());
    SongFragment* part = root->children->ItemAt(0);
    // Name() shows lines as "Line %d": the stored names are checked.
    EXPECT_STREQ("Corrupted Part", part->name.String());
    ASSERT_EQ(1, part->CountChildren());
    SongFragment* line = part->children->ItemAt(0);
    EXPECT_STREQ("Corrupted Line", line->name.String());
    ASSERT_EQ(1, line->CountChildren());
    SongFragment* chord = line->children->ItemAt(0);
    EXPECT_STREQ("AA", chord->name.String());
    EXPECT_EQ(1024, chord->length);
    EXPECT_STREQ("Major", chord->chord.name.String());
    EXPECT_EQ(0, chord->chord.GetBaseNote());
    // The root's length follows from its content: one chord of 1024 ticks.
    EXPECT_EQ(1024, root->length);
}

TEST_F(SongFileTest, ScrambledFilesAndBuffersAndTheSiblingFormat)
{
    Song song;
    BuildGoldenSong(song);
    const Bytes record = Record(song);
    Bytes scrambled(record);
    PropertyList::ProcessData(reinterpret_cast<char*>(scrambled.data()),
                              static_cast<int>(scrambled.size()));
    // The first bytes of the tag and of the version now have their top bit set, whereas the plain
    // version byte, 2, has it clear.
    ASSERT_NE(0, scrambled[0] & 0x80);
    ASSERT_NE(0, scrambled[4] & 0x80);

    Song fromBuffer;
    fromBuffer.saveDateClock = FixedClock;
    ASSERT_EQ(0, Read(fromBuffer, scrambled));
    EXPECT_EQ(record, Record(fromBuffer));
    // A view on someone else's bytes is unscrambled in a copy.
    const Bytes kept(scrambled);
    // This constructor borrows the bytes, so unscrambling in place would change the caller's
    // vector; the comparison with the kept copy would show it.
    PBuffer view(scrambled.data(), static_cast<int>(scrambled.size()));
    Song fromView;
    ASSERT_EQ(0, fromView.UnflattenBinary(view));
    EXPECT_STREQ("Golden Song", fromView.title.String());
    EXPECT_EQ(kept, scrambled);

    struct Case
    {
        const char* name;
        Bytes bytes;
        int32_t result;
    };
    // A file opening with these tags is recognised and answered with a code of its own instead of
    // -1, scrambled or not, and the song stays as new.
    Bytes sibling = {'h', 'e', 'a', 'd', 'T', 'u', 'n', 'A', 0, 0, 0, 0};
    Bytes scrambledSibling(sibling);
    PropertyList::ProcessData(reinterpret_cast<char*>(scrambledSibling.data()),
                              static_cast<int>(scrambledSibling.size()));
    const Case cases[] = {
        {"plain", record, 0},
        {"scrambled", scrambled, 0},
        {"sibling", sibling, Song::kSiblingPackedFormat},
        {"scrambled sibling", scrambledSibling, Song::kSiblingPackedFormat},
        {"empty", {}, -1},
        {"foreign", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, -1},
    };
    for (const Case& c : cases)
    {
        const std::string path = dir / "case.bin";
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        Song other;
        other.hiddenTrackFilter = true;
        EXPECT_EQ(c.result, other.SetTo(path.c_str())) << c.name;
        // The name is kept even when the content is refused. A file that cannot be found, tested
        // below, leaves it null.
        EXPECT_STREQ(path.c_str(), other.OriginalFilename()) << c.name;
        if (c.result == 0)
            EXPECT_STREQ("Golden Song", other.title.String()) << c.name;
        else
            EXPECT_STREQ("Composition", other.title.String()) << c.name;
    }

    Song other;
    EXPECT_EQ(0, other.SetTo(nullptr));
    EXPECT_EQ(-1, other.SetTo((dir / "missing.sng").c_str()));
    EXPECT_EQ(nullptr, other.OriginalFilename());
}

TEST_F(SongFileTest, FailedWriteAnswersMinusOneAndKeepsTheOldFile)
{
    Song song;
    BuildGoldenSong(song);
    const std::string path = dir / "kept.sng";
    ASSERT_EQ(0, song.Write(path.c_str()));
    const Bytes old = ReadFileBytes(path);

    // The metronome track is never stored and not counted.
    const Bytes withoutTracks = Record(song);
    song.AddTrack(new Track(kTrackInstrument, Track::kMetronomeID, nullptr, &song, false));
    EXPECT_EQ(withoutTracks, Record(song));

    // A track whose record cannot be written: the writer stores nothing.
    auto* unstorable = new Track(kTrackInstrument, 1, nullptr, &song, false);
    // A null entry in the variations makes the track's record fail, and with it the song's.
    unstorable->variations.AddItem(nullptr);
    song.AddTrack(unstorable);
    PBuffer untouched;
    // Puts four bytes in the buffer beforehand, so that a partly written record would show as a
    // size other than 4.
    untouched += 42;
    EXPECT_EQ(-1, song.FlattenBinary(untouched));
    EXPECT_EQ(4, untouched.WrittenSize());
    EXPECT_EQ(-1, song.Write(path.c_str()));
    EXPECT_EQ(old, ReadFileBytes(path));

    Song fresh;
    // A song that was not read from a file has no name to fall back on, so a null path fails.
    EXPECT_EQ(-1, fresh.Write(nullptr));
    EXPECT_EQ(-1, fresh.Write((dir / "no/such/folder.sng").c_str()));
    // The target is an existing folder, which cannot be opened as a file.
    EXPECT_EQ(-1, fresh.Write(dir.Path().c_str()));
}

// ---- The independent reader and the golden file ----

Bytes GoldenRecord()
{
    Song song;
    BuildGoldenSong(song);
    return Record(song);
}

TEST_F(SongFileTest, GoldenFileMatchesOurWriterAndThePythonReader)
{
    const std::string golden = DataPath(kGolden);
    // Packed bytes depend on the zlib build, so the comparison is on the
    // record; CANTIVO_UPDATE_GOLDEN=1 writes the file anew.
    if (const char* update = std::getenv("CANTIVO_UPDATE_GOLDEN"); update && update[0] == '1')
    {
        Song song;
        BuildGoldenSong(song);
        ASSERT_EQ(0, song.Write(golden.c_str()));
    }
    const Bytes goldenRecord = Unpacked(ReadFileBytes(golden));
    // An empty result means that the file is missing or does not unpack; comparing on would only
    // report a confusing difference.
    ASSERT_FALSE(goldenRecord.empty()) << golden;
    EXPECT_EQ(goldenRecord, GoldenRecord());

    Song read;
    read.saveDateClock = FixedClock;
    ASSERT_EQ(0, read.SetTo(golden.c_str()));
    EXPECT_EQ(goldenRecord, Record(read));

    // Our freshly written file, read by the Python reader.
    Song song;
    BuildGoldenSong(song);
    const std::string path = dir / "fresh.sng";
    ASSERT_EQ(0, song.Write(path.c_str()));
    // Both files go through the Python reader, so a mistake shared by our writer and our own
    // reader would still show.
    for (const std::string& file : {golden, path})
    {
        const auto result = RunPython(kReader, {"dump", file});
        ASSERT_EQ(0, result.exitCode) << result.output;
        const std::string& out = result.output;
        for (const char* expected :
             {"\"title\": \"Golden Song\"", "\"composer\": \"Test Composer\"",
              "\"unique_id\": 81985529216486895", "\"save_date\": [2026, 12, 14, 21, 30, 5]",
              "\"word_i\": 480", "\"daw_view\": true", "\"flag_b\": true", "\"plugin_count\": 0",
              "\"name\": \"Chorus\"", "\"name\": \"Am\"", "\"length\": 2048",
              "\"rule_set_name\": \"Rules\"", "\"settings_text\": \"settings text\"",
              "\"held\": \"packed\"", "\"tail_flags\": 1", "\"track_count\": 0"})
            EXPECT_NE(std::string::npos, out.find(expected)) << expected << "\n" << out;
    }
}

TEST_F(SongFileTest, DamagedRecordsFromThePythonLadder)
{
    const std::string folder = dir / "ladder";
    // The script writes the damaged files and an index that pairs a file name with the expected
    // outcome. The index is read word by word, so names must not contain spaces.
    const auto result = RunPython(kReader, {"ladder", DataPath(kGolden), folder});
    ASSERT_EQ(0, result.exitCode) << result.output;
    std::ifstream index(folder + "/index.txt");
    std::string name, expect;
    int cases = 0;
    while (index >> name >> expect)
    {
        ++cases;
        const std::string path = folder + "/" + name;
        Song song;
        int answer = 0;
        // Names ending in .sng are whole files and go through SetTo; the others are bare records
        // for the buffer reader. The length check keeps the comparison from starting before the
        // name's first character.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sng") == 0)
            answer = song.SetTo(path.c_str());
        else
            answer = Read(song, ReadFileBytes(path));
        if (expect == "ok")
        {
            EXPECT_EQ(0, answer) << name;
            EXPECT_STREQ("Golden Song", song.title.String()) << name;
            EXPECT_EQ(0, song.CountTracks()) << name;
        }
        else if (expect == "fail")
        {
            EXPECT_EQ(-1, answer) << name;
        }
        else
        {
            // The index leaves the outcome open for these cases, but the answer must still be one
            // of the two defined values.
            EXPECT_TRUE(answer == 0 || answer == -1) << name;
        }
        // Whatever was read, the song stays usable.
        song.Consolidate();
        PBuffer again;
        song.FlattenBinary(again);
    }
    // Guards against an empty or cut index, with which the loop would pass without testing much.
    EXPECT_GT(cases, 40);
}

TEST_F(SongFileTest, CountsAreBoundedByTheBytesLeft)
{
    Song song;
    BuildGoldenSong(song);
    PBuffer block;
    song.FlattenIdeaParameters(block);
    // The golden song has no progressions, so its count of 0 is followed by nothing but the int16:
    // 4 + 2 = 6 bytes from the end.
    Bytes idea(block.Data(), block.Data() + block.WrittenSize());
    // The progression count sits before the trailing int16.
    PutWord(idea, idea.size() - 6, 0x7FFFFFFF);
    PBuffer source;
    source.SetTo(idea.data(), static_cast<int>(idea.size()), 0);
    Song other;
    // An impossible progression count is tolerated and yields an empty list, while the same number
    // as track count, below, makes the whole read fail.
    EXPECT_EQ(0, other.UnflattenIdeaParameters(source));
    EXPECT_EQ(0, other.ideaParameters.progressions.CountItems());

    Bytes record = Record(song);
    PutWord(record, TrackCountOffset(song, record), 0x7FFFFFFF);
    EXPECT_EQ(-1, Read(other, record));
    EXPECT_EQ(0, other.CountTracks());
}

} // namespace

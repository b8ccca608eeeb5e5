// The chord progression value: time layout, offset look-ups, copying, name
// lists and the "cprg" atom with its golden file and malformed ladder.
#include "ChordProgression.h"

#include "../Theory/ChordTestSupport.h"
#include "PBuffer.h"
#include "TArray.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using cantivo_test::Bytes;
using cantivo_test::Set32;

// The cast is needed because SetTo takes the root as a short while the tests count in int. Only
// root and mode are set here; position and length come later from AddChordAt or from direct
// writes.
BasicChord MakeTriad(int root, bool minor)
{
    BasicChord chord;
    chord.SetTo(static_cast<short>(root), minor);
    return chord;
}

// Builds a progression whose chords differ only where a test cares: the lengths are the caller's,
// all stored positions start at 0, and the roots come from a fixed cycle. Tests that need real
// positions must call AdjustChordPositions afterwards.
ChordProgression WithLengths(const std::vector<int>& lengths)
{
    ChordProgression progression;
    int root = 0;
    for (int length : lengths)
    {
        BasicChord chord = MakeTriad(root, root % 2 == 1);
        // Passing position 0 for every chord still keeps the order of the list, because AddChordAt
        // appends and does not sort by position.
        progression.AddChordAt(&chord, 0, length);
        // Steps of 5 modulo 12 visit all twelve roots before repeating: 0, 5, 10, 3, 8, 1 and so
        // on. Odd roots become minor, so neighbouring chords are never equal and a chord lost or
        // swapped shows up.
        root = (root + 5) % 12;
    }
    return progression;
}

// Takes a snapshot as a plain vector, so one comparison checks both the number of chords and their
// order.
std::vector<int> Lengths(const ChordProgression& progression)
{
    std::vector<int> out;
    for (int i = 0; i < progression.CountChords(); i++)
        out.push_back(progression.ChordAt(i)->length);
    return out;
}

// Reads the stored position fields as they are. They can be stale until a call such as
// AdjustChordPositions lays them out again.
std::vector<int> Positions(const ChordProgression& progression)
{
    std::vector<int> out;
    for (int i = 0; i < progression.CountChords(); i++)
        out.push_back(progression.ChordAt(i)->position);
    return out;
}

// Writes the atom behind `skip` filler bytes and returns the whole buffer, filler included. The
// writer aligns the atom to a multiple of 4, so with skip 1 or 2 the atom begins at index 4, not
// at index `skip`.
Bytes Flattened(const ChordProgression& progression, int skip = 0)
{
    PBuffer buffer;
    // The filler is nonzero so that it can be told apart from the zero bytes used as padding.
    for (int i = 0; i < skip; i++)
        buffer += static_cast<uint8_t>(0xEE);
    progression.FlattenBinary(&buffer);
    return chord_test::BytesOf(buffer);
}

// A target with contents of its own, to see that a failed read keeps them.
ChordProgression Target()
{
    ChordProgression target = WithLengths({100, 200});
    target.SetName("keep");
    return target;
}

// Repeats the name and lengths set in Target(), so the two must be changed together. Both are
// checked because a reader that stored the name before rejecting the chords would otherwise go
// unnoticed.
void ExpectUnchangedTarget(const ChordProgression& target)
{
    EXPECT_STREQ(target.Name(), "keep");
    EXPECT_EQ(Lengths(target), (std::vector<int>{100, 200}));
}

// Adds nothing to the shared fixture; it only gives the tests that parse and print chord names
// their own suite name on top of the fixture's setup.
class ChordProgressionNames : public chord_test::FactoryChordsTest
{
};

} // namespace

TEST(ChordProgression, OffsetLookupsIgnoreStoredPositions)
{
    // A zero length counts as 512 ticks in the look-ups but as 0 in GetLength. So tick 600 lies in
    // the second chord (512 to 767), while the total is just 256.
    ChordProgression progression = WithLengths({0, 256, 0});
    progression.ChordAt(1)->position = 5000; // never read by the look-ups
    EXPECT_EQ(progression.ChordAtOffset(600), progression.ChordAt(1));
    EXPECT_EQ(progression.GetLength(), 256);
    // The 5000 written above is gone: one of the calls before this has laid the positions out
    // again from the raw lengths, 0, 0 + 0 and 0 + 256.
    EXPECT_EQ(Positions(progression), (std::vector<int>{0, 0, 256}));

    // Spans of 512, 256 and 512 ticks.
    struct Row
    {
        int tick;
        int chord;   // ChordAtOffset
        int located; // LocateChordAtOffset
    };
    // Spans include their first tick and exclude their end: 511 is still chord 0 and 512 is chord
    // 1. Outside the range the two look-ups part: ChordAtOffset clamps to the first or last chord,
    // LocateChordAtOffset answers -1.
    const Row rows[] = {{-1, 0, -1}, {0, 0, 0},   {511, 0, 0},  {512, 1, 1},   {600, 1, 1},
                        {767, 1, 1}, {768, 2, 2}, {1279, 2, 2}, {1280, 2, -1}, {2000, 2, -1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.tick);
        EXPECT_EQ(progression.ChordAtOffset(row.tick), progression.ChordAt(row.chord));
        EXPECT_EQ(progression.LocateChordAtOffset(row.tick), row.located);
    }

    // With no chords there is nothing to clamp to, so ChordAtOffset returns null even for a
    // negative tick.
    ChordProgression empty;
    EXPECT_EQ(empty.ChordAtOffset(0), nullptr);
    EXPECT_EQ(empty.ChordAtOffset(-5), nullptr);
    EXPECT_EQ(empty.LocateChordAtOffset(0), -1);
    EXPECT_EQ(empty.GetLength(), 0);
}

TEST(ChordProgression, SetLength)
{
    struct Row
    {
        const char* name;
        std::vector<int> lengths;
        int length;
        std::vector<int> expected;
    };
    // The chord holding the new end is cut and those after it are removed: 700 - 512 leaves 188. A
    // longer target stretches the last chord: 2000 - 1024 gives 976. An end on a boundary drops
    // the next chord instead of leaving it with length 0, yet the first chord always stays, even
    // at 0 or -10.
    const Row rows[] = {
        {"end inside the second chord", {512, 512, 512}, 700, {512, 188}},
        {"longer: the last chord grows", {512, 512, 512}, 2000, {512, 512, 976}},
        {"same length", {512, 512, 512}, 1536, {512, 512, 512}},
        {"end on a chord boundary", {512, 512, 512}, 1024, {512, 512}},
        {"a single chord is cut, never removed", {512}, 0, {0}},
        {"negative length", {512, 256}, -10, {-10}},
        {"negative chord lengths", {512, -100, 512}, 100, {100}},
        {"nothing to do without chords", {}, 700, {}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        ChordProgression progression = WithLengths(row.lengths);
        progression.SetLength(row.length);
        EXPECT_EQ(Lengths(progression), row.expected);
    }
}

TEST(ChordProgression, PositionAndLengthRewrites)
{
    ChordProgression progression = WithLengths({256, 512, 128});
    // Positions become running sums of the lengths before them: 0, 256, 256 + 512 = 768. The last
    // length, 128, does not show in any position.
    progression.AdjustChordPositions();
    EXPECT_EQ(Positions(progression), (std::vector<int>{0, 256, 768}));
    progression.OffsetChords(1000);
    EXPECT_EQ(Positions(progression), (std::vector<int>{1000, 1256, 1768}));
    EXPECT_EQ(Lengths(progression), (std::vector<int>{256, 512, 128}));

    // Positions running backwards give a negative length; the last keeps its own.
    progression.ChordAt(2)->position = 900;
    // A length becomes the next position minus the chord's own: 1256 - 1000 = 256, then 900 - 1256
    // = -356. The last chord has no successor to measure against.
    progression.AdjustChordLengthsToPositions();
    EXPECT_EQ(Lengths(progression), (std::vector<int>{256, -356, 128}));

    // Despite its name, the call zeroes positions as well as lengths.
    progression.ResetChordLengths();
    EXPECT_EQ(Positions(progression), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Lengths(progression), (std::vector<int>{0, 0, 0}));
}

TEST(ChordProgression, SetToKeepsOrDropsLengths)
{
    ChordProgression source = WithLengths({10, 20, 30, 40, 50});
    source.SetName("source");
    source.AdjustChordPositions();

    ChordProgression target = WithLengths({256, 512, 1024});
    // With true, the chords come from the source but the target's lengths stay by index. The two
    // chords beyond the old count repeat the last kept length, 1024. Positions are taken from the
    // source unchanged, so they no longer match the lengths until they are adjusted.
    target.SetTo(&source, true);
    EXPECT_EQ(Lengths(target), (std::vector<int>{256, 512, 1024, 1024, 1024}));
    EXPECT_EQ(Positions(target), Positions(source));
    EXPECT_STREQ(target.Name(), "source");

    ChordProgression empty;
    // Keeping lengths when there are none gives 0 for all five chords, not the source's lengths.
    empty.SetTo(&source, true);
    EXPECT_EQ(Lengths(empty), (std::vector<int>{0, 0, 0, 0, 0}));

    ChordProgression plain;
    plain.SetTo(&source, false);
    EXPECT_EQ(Lengths(plain), Lengths(source));
    EXPECT_NE(plain.ChordAt(0), source.ChordAt(0)) << "chords are copies";

    // From itself: nothing is lost.
    plain.SetTo(&plain, true);
    // Source and target are the same object here, so clearing the chords before copying them would
    // leave the list empty.
    EXPECT_EQ(Lengths(plain), Lengths(source));
    plain = plain;
    EXPECT_EQ(plain.CountChords(), 5);

    // A null source empties the chords and keeps the name.
    plain.SetTo(nullptr, false);
    EXPECT_EQ(plain.CountChords(), 0);
    EXPECT_STREQ(plain.Name(), "source");

    TArray<BasicChord> array;
    array.AddItem(MakeTriad(2, true));
    array.AddItem(MakeTriad(7, false));
    // An array carries no name, so the target keeps the one it got from the earlier SetTo. The old
    // chords are replaced, not extended.
    target.SetTo(array);
    ASSERT_EQ(target.CountChords(), 2);
    EXPECT_EQ(target.ChordAt(1)->root, 7);
    EXPECT_STREQ(target.Name(), "source");

    const ChordProgression copy(source);
    EXPECT_EQ(Lengths(copy), Lengths(source));
    EXPECT_STREQ(copy.Name(), "source");
}

TEST(ChordProgression, ChordListEditing)
{
    ChordProgression progression;
    BasicChord c = MakeTriad(0, false);
    BasicChord d = MakeTriad(2, true);
    BasicChord g = MakeTriad(7, false);
    progression.AddChord(&c, 0);
    progression.AddChord(&g, 5); // beyond the count: appended
    // Inserting at index 1 pushes G up, giving roots 0, 2, 7 before the fourth chord is appended.
    progression.AddChord(&d, 1);
    progression.AddChordAt(&c, 9999, 64); // appended, not sorted
    // A null chord is ignored, which is why the count below is 4 and not 5.
    progression.AddChord(nullptr, 0);
    ASSERT_EQ(progression.CountChords(), 4);
    EXPECT_EQ(progression.ChordAt(0)->root, 0);
    EXPECT_EQ(progression.ChordAt(1)->root, 2);
    EXPECT_EQ(progression.ChordAt(2)->root, 7);
    EXPECT_EQ(progression.ChordAt(3)->position, 9999);
    EXPECT_EQ(progression.ChordAt(3)->length, 64);
    EXPECT_EQ(c.position, 0) << "the caller's chord is not touched";
    EXPECT_EQ(progression.ChordAt(-1), nullptr);
    EXPECT_EQ(progression.ChordAt(4), nullptr);

    // Indexes just outside either end, -1 and the count itself, remove nothing.
    progression.RemoveChord(-1);
    progression.RemoveChord(4);
    EXPECT_EQ(progression.CountChords(), 4);
    progression.RemoveChord(1);
    EXPECT_EQ(progression.ChordAt(1)->root, 7);

    TObjectList<BasicChord*> copies;
    // The list is filled with new chords, so the pointers differ from those held by the
    // progression while the contents agree.
    progression.GetAllChords(copies);
    ASSERT_EQ(copies.CountItems(), 3);
    EXPECT_NE(copies.ItemAt(0), progression.ChordAt(0));
    EXPECT_EQ(copies.ItemAt(1)->root, 7);

    progression.Clear();
    EXPECT_EQ(progression.CountChords(), 0);
}

TEST(ChordProgression, NamesKeepAtMost250Bytes)
{
    ChordProgression progression;
    const std::string longName(300, 'n');
    progression.SetName(longName.c_str());
    EXPECT_EQ(std::string(progression.Name()), longName.substr(0, 250));
    // Null leaves the name as it was; it does not clear it, hence the size of 250 below.
    progression.SetName(nullptr);
    EXPECT_EQ(std::string(progression.Name()).size(), 250u);

    // Multi-byte characters across the limit are dropped whole.
    struct Case
    {
        std::string name;
        size_t kept;
    };
    // The limit counts bytes, not characters. In the first case the two-byte character would end
    // at byte 251, so it is dropped and 249 bytes remain; in the last it ends exactly at 250 and
    // stays.
    const Case cases[] = {
        {std::string(249, 'n') + "\xC3\xA9" + "tail", 249},     // 2 bytes over 249..250
        {std::string(248, 'n') + "\xE2\x96\xB8" + "tail", 248}, // 3 bytes over 248..250
        {std::string(250, 'n') + "\xC3\xA9", 250},              // ends right at the limit
        {std::string(247, 'n') + "\xF0\x9F\x8E\xB5", 247},      // 4 bytes over 247..250
        {std::string(248, 'n') + "\xC3\xA9", 250},              // exactly 250: kept whole
    };
    for (const Case& c : cases)
    {
        progression.SetName(c.name.c_str());
        EXPECT_EQ(std::string(progression.Name()), c.name.substr(0, c.kept)) << c.kept;
    }

    // Read from an atom, the name comes back whole.
    ChordProgression stored;
    // Assigning the field directly bypasses the limit in SetName, which is the way to get a
    // 300-byte name into an atom.
    stored.name = longName.c_str();
    PBuffer buffer;
    stored.FlattenBinary(&buffer);
    // Reading starts at the cursor, so it must point back at the start of the atom.
    buffer.SetCursor(0);
    ASSERT_EQ(progression.UnflattenBinary(&buffer), 0);
    EXPECT_EQ(std::string(progression.Name()), longName);
}

TEST(ChordProgression, EqualityComparesChordsAndLengthsOnly)
{
    ChordProgression a = WithLengths({256, 512});
    ChordProgression b = WithLengths({256, 512});
    a.SetName("a");
    b.SetName("b");
    // Moves every position by 77 and leaves the lengths alone; together with the different names
    // this shows that neither takes part in the comparison.
    b.OffsetChords(77);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);

    b.ChordAt(1)->length = 500;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);

    ChordProgression c = WithLengths({256, 512});
    // The root stays 0 and the mode turns minor, so a comparison of roots alone would miss the
    // difference.
    c.ChordAt(0)->SetTo(static_cast<short>(0), true);
    EXPECT_TRUE(a != c);
    EXPECT_TRUE(a != WithLengths({256}));
}

TEST_F(ChordProgressionNames, TextConstructorAndNameLists)
{
    const ChordProgression parsed(PString("C|Am|F|G7"), '|');
    ASSERT_EQ(parsed.CountChords(), 4);
    EXPECT_EQ(parsed.ChordAt(1)->root, 9);
    EXPECT_EQ(parsed.ChordAt(3)->root, 7);
    EXPECT_STREQ(parsed.Name(), "");
    EXPECT_EQ(parsed.GetChordNameList(kChordNamingNoteName, nullptr), PString("C - Am - F - G7"));

    struct Row
    {
        int setting;
        const char* expected;
    };
    // Setting 7 prints the same as 1, with plain spaces, so an unlisted value still gives a
    // readable list.
    const Row rows[] = {
        {0, "C - Am - F - G7"}, {1, "C Am F G7"}, {2, "C, Am, F, G7"}, {7, "C Am F G7"}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.setting);
        chord_list_separator = row.setting;
        EXPECT_EQ(parsed.GetChordNameList(kChordNamingNoteName, nullptr), PString(row.expected));
    }
    // The setting is a global shared with other code. It must return to 0 here because the counts
    // below search for " - ".
    chord_list_separator = 0;

    // 70 chords: 64 names with 63 separators, the styled list takes all.
    ChordProgression many;
    for (int i = 0; i < 70; i++)
        many.AddChord(parsed.ChordAt(i % 4), -1);
    // The plain list stops after 64 names, and the check on the last three characters makes sure
    // that it does not end in a dangling separator.
    const std::string list = many.GetChordNameList(kChordNamingNoteName, nullptr).String();
    size_t separators = 0;
    for (size_t at = list.find(" - "); at != std::string::npos; at = list.find(" - ", at + 1))
        separators++;
    EXPECT_EQ(separators, 63u);
    EXPECT_NE(list.substr(list.size() - 3), " - ");
    const std::string styled = many.GetChordNameListStyled().String();
    separators = 0;
    for (size_t at = styled.find(" - "); at != std::string::npos; at = styled.find(" - ", at + 1))
        separators++;
    // 70 names need 69 separators, which also proves that AddChord accepted the index -1 every
    // time.
    EXPECT_EQ(separators, 69u);

    ChordProgression one;
    BasicChord chord = *parsed.ChordAt(0);
    one.AddChordAt(&chord, 256, 512);
    const std::string dump = one.Dump().String();
    // Both numbers are printed in hexadecimal, though only the position has a prefix: 256 is 0x100
    // and 512 is 200.
    EXPECT_EQ(dump.find("C[@0x100 l=200] "), 0u) << dump;
}

// An empty progression with an empty name, byte by byte.
TEST(ChordProgressionAtom, EmptyProgressionTakes20Bytes)
{
    // The fields take 4 + 4 + 4 + 1 + 4 = 17 bytes, and three bytes of padding make 20. The stated
    // length covers the padding too.
    const Bytes expected = {
        0x14, 0x00, 0x00, 0x00, // atom length 20, header included
        'c',  'p',  'r',  'g',  // tag in text order
        0x01, 0x00, 0x00, 0x00, // version 1
        0x00,                   // empty name, its zero byte
        0x00, 0x00, 0x00, 0x00, // chord count 0
        0x00, 0x00, 0x00,       // padding to a multiple of 4
    };
    chord_test::ExpectBytes(expected, Flattened(ChordProgression()));

    // After one byte the atom starts at offset 4 and its length is unchanged.
    const Bytes shifted = Flattened(ChordProgression(), 1);
    // One filler byte, three bytes to reach offset 4, then the 20 bytes of the atom.
    ASSERT_EQ(shifted.size(), 24u);
    chord_test::ExpectBytes(expected, Bytes(shifted.begin() + 4, shifted.end()));

    ChordProgression target = Target();
    PBuffer buffer(shifted.data(), static_cast<int>(shifted.size()));
    // The cursor is set right after the filler, not at the atom. The reader has to skip to the
    // next multiple of 4 by itself, just as the writer did.
    buffer.SetCursor(1);
    ASSERT_EQ(target.UnflattenBinary(&buffer), 0);
    EXPECT_EQ(buffer.Cursor(), 24);
    // The target began with two chords and a name, so a successful read replaces old contents even
    // when the atom is empty.
    EXPECT_EQ(target.CountChords(), 0);
    EXPECT_STREQ(target.Name(), "");
}

// Regenerate with CANTIVO_UPDATE_GOLDEN=1 and review the new file.
TEST(ChordProgressionAtom, GoldenFileAndRoundTrip)
{
    ChordProgression progression;
    progression.SetName("Verse \xC3\xA9");
    const int roots[] = {0, 9, 5, 7};
    const int lengths[] = {512, 256, 256, 1024};
    for (int i = 0; i < 4; i++)
    {
        BasicChord chord = MakeTriad(roots[i], i == 1);
        progression.AddChordAt(&chord, 0, lengths[i]);
    }
    progression.AdjustChordPositions();
    // Two filler bytes make the golden file cover the alignment gap as well as the atom.
    const Bytes bytes = Flattened(progression, 2);
    ASSERT_EQ(bytes.size() % 4, 0u);
    chord_test::ExpectGolden(bytes, "BaseClasses/Progressions/data/progression.cprg");

    // The length is stored low byte first. The top byte is cast before the shift because moving it
    // by 24 in a signed int could reach the sign bit.
    const uint32_t atomLength = static_cast<uint32_t>(bytes[4]) | (bytes[5] << 8) |
                                (bytes[6] << 16) | (static_cast<uint32_t>(bytes[7]) << 24);
    EXPECT_EQ(atomLength, bytes.size() - 4);

    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    buffer.SetCursor(2);
    ChordProgression read;
    ASSERT_EQ(read.UnflattenBinary(&buffer), 0);
    EXPECT_EQ(buffer.Cursor(), static_cast<int>(bytes.size()));
    EXPECT_STREQ(read.Name(), progression.Name());
    EXPECT_TRUE(read == progression);
    EXPECT_EQ(Positions(read), Positions(progression));
    EXPECT_EQ(read.ChordAt(1)->root, 9);
    // Writing the result again catches stored details that the equality check ignores, such as
    // name and positions.
    chord_test::ExpectBytes(bytes, Flattened(read, 2));
}

TEST(ChordProgressionAtom, ThreeHundredChordsAreWrittenButNotRead)
{
    ChordProgression big = WithLengths(std::vector<int>(300, 64));
    const Bytes bytes = Flattened(big);
    // Count after header, version and the empty name's zero byte.
    EXPECT_EQ(bytes[13] | (bytes[14] << 8), 300);
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    ChordProgression target = Target();
    // The writer has no limit at 300, but the reader refuses counts above 256, so such a
    // progression cannot be loaded back.
    EXPECT_EQ(target.UnflattenBinary(&buffer), -1);
    ExpectUnchangedTarget(target);
}

// Each rung of the ladder is a damaged atom: -1 and the target as it was.
TEST(ChordProgressionAtom, MalformedLadder)
{
    ChordProgression one = WithLengths({512});
    one.SetName("x");
    const Bytes good = Flattened(one);
    // name "x" + zero at 12, count at 14, first chord record at 18.
    ASSERT_GT(good.size(), 30u);

    struct Rung
    {
        const char* name;
        Bytes bytes;
    };
    std::vector<Rung> rungs;
    rungs.push_back({"empty", {}});
    rungs.push_back({"length only", Bytes(good.begin(), good.begin() + 4)});
    rungs.push_back({"header only", Bytes(good.begin(), good.begin() + 8)});
    rungs.push_back({"version cut short", Bytes(good.begin(), good.begin() + 10)});
    // From here on a rung starts from a copy of the good atom and damages one field, so that a
    // rejection points at that field.
    Bytes tag = good;
    tag[7] = 'X';
    rungs.push_back({"unknown tag", tag});
    Bytes version0 = good;
    Set32(version0, 8, 0);
    rungs.push_back({"old version 0", version0});
    Bytes version2 = good;
    Set32(version2, 8, 2);
    rungs.push_back({"unknown version 2", version2});
    Bytes pastEnd = good;
    Set32(pastEnd, 0, static_cast<uint32_t>(good.size() + 4));
    rungs.push_back({"length past the end", pastEnd});
    Bytes tooShort = good;
    Set32(tooShort, 0, 4);
    rungs.push_back({"length below the header", tooShort});
    Bytes chordsPastLength = good;
    // A length of 20 ends two bytes into the chord record at 18, although the buffer itself still
    // holds the whole record.
    Set32(chordsPastLength, 0, 20);
    rungs.push_back({"chords past the stated length", chordsPastLength});
    Bytes count257 = good;
    Set32(count257, 14, 257);
    rungs.push_back({"count above 256", count257});
    Bytes countHuge = good;
    // 40 is within the limit of 256, so only a check against the remaining bytes can refuse it:
    // there is just one record.
    Set32(countHuge, 14, 40);
    rungs.push_back({"count the bytes cannot hold", countHuge});
    Bytes chordTag = good;
    chordTag[18] ^= 0xFF;
    rungs.push_back({"chord record with a foreign tag", chordTag});
    Bytes cut = Bytes(good.begin(), good.begin() + 20);
    // The stated length is lowered to match the cut. Otherwise the atom would already fail for
    // reaching past the end and the record would never be tried.
    Set32(cut, 0, 20);
    rungs.push_back({"chord record cut short", cut});

    for (const Rung& rung : rungs)
    {
        SCOPED_TRACE(rung.name);
        PBuffer buffer(rung.bytes.data(), static_cast<int>(rung.bytes.size()));
        // A new target for every rung keeps one failure from spilling into the next.
        ChordProgression target = Target();
        EXPECT_EQ(target.UnflattenBinary(&buffer), -1);
        ExpectUnchangedTarget(target);
        // Even a failed read must not leave the cursor beyond the data.
        EXPECT_LE(buffer.Cursor(), static_cast<int>(rung.bytes.size()));
    }

    PBuffer none;
    ChordProgression target = Target();
    EXPECT_EQ(target.UnflattenBinary(&none), -1);
    EXPECT_EQ(target.UnflattenBinary(nullptr), -1);
    ExpectUnchangedTarget(target);

    // A negative count reads no chords; an atom without a count is accepted,
    // and one that ends after its version has an empty name.
    Bytes negative = good;
    // The chord record is still in the atom; the count of -3 makes the reader pass over it.
    Set32(negative, 14, static_cast<uint32_t>(-3));
    // The 16 bytes end right after the name's zero byte, so there is no room for a count.
    Bytes noCount = {16, 0, 0, 0, 'c', 'p', 'r', 'g', 1, 0, 0, 0, 'a', 'b', 'c', 0};
    Bytes noName = {12, 0, 0, 0, 'c', 'p', 'r', 'g', 1, 0, 0, 0};
    struct Accepted
    {
        const Bytes* bytes;
        const char* name;
    };
    // The entries only point at the byte vectors, which must therefore outlive the loop.
    for (const Accepted& accepted :
         {Accepted{&negative, "x"}, Accepted{&noCount, "abc"}, Accepted{&noName, ""}})
    {
        SCOPED_TRACE(accepted.name);
        const Bytes& bytes = *accepted.bytes;
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        ChordProgression read = Target();
        EXPECT_EQ(read.UnflattenBinary(&buffer), 0);
        EXPECT_EQ(read.CountChords(), 0);
        EXPECT_STREQ(read.Name(), accepted.name);
        EXPECT_LE(buffer.Cursor(), static_cast<int>(bytes.size()) + 3);
    }

    // Well formed.
    PBuffer buffer(good.data(), static_cast<int>(good.size()));
    // The undamaged atom loads into the same kind of target, which shows that the refusals above
    // come from the damage and not from the setup.
    ChordProgression read = Target();
    ASSERT_EQ(read.UnflattenBinary(&buffer), 0);
    EXPECT_STREQ(read.Name(), "x");
    EXPECT_EQ(Lengths(read), (std::vector<int>{512}));
}

// The chord progression database: reading the record forms of "*.taCHPR"
// files, writing them back, the list tokens and stored progressions.
#include "ChordProgressionDB.h"

#include "../Theory/ChordTestSupport.h"
#include "ChordProgression.h"
#include "DatabaseErrors.h"
#include "PBuffer.h"
#include "Record2.h"
#include "TagList.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Creates the parent folders first, because opening the stream would otherwise fail silently on a
// missing folder. Binary mode keeps the "\r\n" line ends exactly as the tests spell them.
void WriteText(const std::string& path, const std::string& text)
{
    fs::create_directories(fs::path(path).parent_path());
    // The stream is a temporary, so the file is flushed and closed when this statement ends and a
    // database opened next sees the whole text.
    std::ofstream(path, std::ios::binary) << text;
}

// A library file's text; written files are packed in a 'TACD' container.
std::string ReadText(const std::string& path)
{
    PBuffer file;
    if (file.Load(path.c_str()) != 0)
        return "";
    PBuffer text;
    file.SetCursor(0);
    // The size test comes first so that memcmp never reads past a file shorter than the four
    // marker bytes. A plain text file fails here and yields "".
    if (file.Capacity() < 4 || std::memcmp(file.Data(), "TACD", 4) != 0 || text.Unzip(file) != 0)
        return "";
    const char* begin = reinterpret_cast<const char*>(text.Data());
    // The unpacked buffer need not end in a zero byte, so strnlen stops at the first zero or at
    // the buffer's capacity.
    return std::string(begin, strnlen(begin, static_cast<size_t>(text.Capacity())));
}

// Joins the short names with single blanks; a progression without chords gives "", which the
// "Empty" case relies on.
std::string Symbols(ChordProgression* progression)
{
    std::string text;
    for (int i = 0; i < progression->CountChords(); i++)
    {
        if (i > 0)
            text += ' ';
        text += progression->ChordAt(i)
                    ->GetShortName(kChordNamingDegreeOnly, nullptr, false, false)
                    .String();
    }
    return text;
}

std::vector<int> Lengths(ChordProgression* progression)
{
    std::vector<int> lengths;
    for (int i = 0; i < progression->CountChords(); i++)
        lengths.push_back(progression->ChordAt(i)->length);
    return lengths;
}

std::string Token(ChordProgressionDB& db, Record2* record, const char* token)
{
    // The preset text shows up in a failed comparison if SynthesizeToken reports success without
    // writing anything. A refusal becomes "<false>", so it cannot be confused with an empty token.
    char out[256] = "unset";
    if (!db.SynthesizeToken(record, token, out, sizeof(out)))
        return "<false>";
    return out;
}

// gtest builds a new fixture for each test, so no library file carries over from one test to the
// next. The members are built before the test body runs, and therefore before any database is
// opened.
class ChordProgressionDBTest : public testing::Test
{
protected:
    chord_test::FactoryChords chords;
    cantivo_test::TempDir dir;
};

} // namespace

TEST_F(ChordProgressionDBTest, ReadsEveryRecordForm)
{
    // Far longer than a chord symbol and not a valid one. The cases below expect it to read as
    // "C", just as "%%" does, while the "F" after it in "LongSingle" still reads normally.
    const std::string longValue(2000, 'q');
    WriteText(dir / "Lib.taCHPR",
              "name=\"Single\"; chords=\"C - F - G\"; lengths=256,256,256; \r\n"
              "name=\"*\"; chords=\"C\",\"F\",\"G\"; \r\n"
              "name=\"Timed\"; chords=\"C\",\"Am\",\"G\"; lengths=512,256; \r\n"
              "chords=\"C\",\"F\"; \r\n"
              "name=\"Garbled\"; chords=\"%%\",\"F\"; \r\n"
              "name=\"Empty\"; \r\n"
              "name=\"Long\"; chords=\"" +
                  longValue +
                  "\"; \r\n"
                  "name=\"LongSingle\"; chords=\"" +
                  longValue +
                  " - F\"; \r\n"
                  "name=\"Tagged\"; chords=\"C\"; chordcount=9; complexity=1; length=4; "
                  "mood=calm; \r\n");
    // A file of binary bytes next to it is passed over.
    std::vector<unsigned char> binary = {'n', 'a', 'm', 'e', '=', 0x01, 0xFF, 0x00, 0x9C, ';'};
    ASSERT_TRUE(cantivo_test::WriteFileBytes(dir / "Binary.taCHPR", binary));

    ChordProgressionDB db(dir.Path().c_str());
    struct Case
    {
        const char* name;
        const char* symbols;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        // Lengths do not apply to the single-value form.
        {"Single", "C F G", {0, 0, 0}},
        {"C F G", "C F G", {0, 0, 0}},
        // A chord without a value in "lengths" keeps what parsing left.
        {"Timed", "C Am G", {512, 256, 0}},
        {"Garbled", "C F", {0, 0}},
        {"Empty", "", {}},
        {"Long", "C", {0}},
        {"LongSingle", "C F", {0, 0}},
        {"Tagged", "C", {0}},
    };
    // The text file holds nine record lines but eight become records: the line with chords and no
    // name is left out. The name "*" is replaced by the chord symbols, so that record is found as
    // "C F G".
    ASSERT_EQ(db.CountPhysicalRecords(), static_cast<int>(std::size(cases)));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that chords from the previous case cannot hide a lookup that
        // fills in nothing.
        ChordProgression found;
        ASSERT_EQ(db.FindChordProgression(c.name, nullptr, &found), 0);
        EXPECT_STREQ(found.Name(), c.name);
        EXPECT_EQ(Symbols(&found), c.symbols);
        EXPECT_EQ(Lengths(&found), c.lengths);
    }
    // Copies of list tokens are dropped, other keys stay.
    Record2* tagged = db.FindRecordByNameAndGroup("Tagged", nullptr, nullptr);
    ASSERT_NE(tagged, nullptr);
    // A negative index means the tag is absent. The five keys are either held by the record and
    // its progression or worked out on request.
    for (const char* gone : {"chordcount", "complexity", "name", "chords", "length"})
        EXPECT_LT(tagged->tags->FindExactTagIndex(gone), 0) << gone;
    EXPECT_TRUE(tagged->tags->TagEqualsValue("mood", "calm"));

    ChordProgression untouched;
    untouched.SetName("untouched");
    // A failed lookup returns -1 and must leave the caller's progression as it was.
    EXPECT_EQ(db.FindChordProgression("Missing", nullptr, &untouched), -1);
    EXPECT_STREQ(untouched.Name(), "untouched");
    // Names match without regard to case, an empty group finds a record from the top folder, and
    // the output may be null when the caller wants just the result code.
    EXPECT_EQ(db.FindChordProgression("single", "", nullptr), 0);
    EXPECT_EQ(db.FindChordProgression("Single", "Other", nullptr), -1);
    EXPECT_EQ(db.ChordProgressionAt(db.CountPhysicalRecords()), nullptr);
    EXPECT_EQ(db.ChordProgressionAt(-1), nullptr);
    Record2 stranger;
    // A record that does not belong to the database yields an empty progression instead of null,
    // so callers can use the result directly.
    EXPECT_EQ(db.GetRecordObject(&stranger)->CountChords(), 0);
}

TEST_F(ChordProgressionDBTest, WritesSeparateValuesAndLengthsOnlyWhenTimed)
{
    WriteText(dir / "Lib.taCHPR", "name=\"Single\"; chords=\"C - F - G\"; mood=calm; \r\n"
                                  "name=\"Timed\"; chords=\"C\",\"Am\"; lengths=512,256; \r\n"
                                  "name=\"Voiced\"; chords=\"Am7[Drop 2]\",\"F\"; \r\n");
    // Declared outside the block because it is compared after the first database is gone.
    PString voicing;
    {
        ChordProgressionDB db(dir.Path().c_str());
        ASSERT_EQ(db.CountPhysicalRecords(), 3);
        voicing = db.ChordProgressionAt(2)->ChordAt(0)->GetUniversalVoicing();
        ASSERT_GT(voicing.Length(), 0);
        // One record is flagged, yet the lines of the other two are expected in the output as
        // well, since all three share a file that is rewritten whole.
        db.PhysicalRecordAt(0)->flags |= kRecordChanged;
        EXPECT_EQ(db.WriteDatabase(), 0);
    }
    // The input was plain text, for which ReadText returns "". Finding text here therefore also
    // proves that the file was replaced by a packed one.
    const std::string text = ReadText(dir / "Lib.taCHPR");
    EXPECT_NE(text.find("Chord Progression Database"), std::string::npos) << text;
    EXPECT_NE(text.find("format: name=<name>; chords=<list of chords with short names>;"),
              std::string::npos);
    EXPECT_NE(text.find("name=\"Single\"; chords=\"C\",\"F\",\"G\"; mood=calm;"), std::string::npos)
        << text;
    EXPECT_NE(text.find("name=\"Timed\"; chords=\"C\",\"Am\"; lengths=512,256;"), std::string::npos)
        << text;
    // This covers the header comments too, so a " - " added there would break the check.
    EXPECT_EQ(text.find(" - "), std::string::npos);

    ChordProgressionDB reread(dir.Path().c_str());
    ChordProgression single;
    ASSERT_EQ(reread.FindChordProgression("Single", nullptr, &single), 0);
    EXPECT_EQ(Symbols(&single), "C F G");
    // The voicing is written after the symbol in brackets and read back.
    EXPECT_NE(text.find(std::string("[") + voicing.String() + "]\",\"F\""), std::string::npos);
    ChordProgression voiced;
    ASSERT_EQ(reread.FindChordProgression("Voiced", nullptr, &voiced), 0);
    ASSERT_EQ(voiced.CountChords(), 2);
    // The brackets carry the voicing apart from the symbol, so the voicing survives the round trip
    // while the short name stays "Am7".
    EXPECT_STREQ(voiced.ChordAt(0)->GetUniversalVoicing().String(), voicing.String());
    EXPECT_EQ(Symbols(&voiced), "Am7 F");
}

TEST_F(ChordProgressionDBTest, Tokens)
{
    // A length of 256 is one beat: "Four" has 512 + 512 = 1024, so 4 beats. "Odd" has 300, which
    // rounds down to 1 but keeps the plural because it is not exactly 256. "Ab" has no lengths, so
    // its name stands alone.
    WriteText(dir / "Lib.taCHPR", "name=\"Ab\"; chords=\"C - F - G\"; \r\n"
                                  "name=\"Four\"; chords=\"C\",\"G\"; lengths=512,512; \r\n"
                                  "name=\"Odd\"; chords=\"C\"; lengths=300; \r\n"
                                  "name=\"One\"; chords=\"C\"; lengths=256; \r\n"
                                  "name=\"Empty\"; \r\n"
                                  "name=\"Major\"; chords=\"ii - V - I\"; \r\n"
                                  "name=\"Minor\"; chords=\"iv - i\"; \r\n"
                                  "name=\"Dominant\"; chords=\"ii - v\"; \r\n"
                                  "name=\"Neither\"; chords=\"IV - ii\"; \r\n");
    ChordProgressionDB db(dir.Path().c_str());
    struct Case
    {
        const char* name;
        const char* token;
        const char* text;
    };
    // The parts of "complexity" sit in separate decimal places. For "Ab": 1000000 + 3 * 100000 + 9
    // * 1000 + 65 * 10 + 98 % 10 = 1309658. For "Empty", with no chords or notes: 1000000 + 69 *
    // 10 + (109 + 112) % 10 = 1000691.
    const Case cases[] = {
        {"Ab", "progkind", "4"},
        {"Empty", "progkind", "0"},
        {"Major", "progkind", "1"},
        {"Minor", "progkind", "2"},
        {"Dominant", "progkind", "2"},
        {"Neither", "progkind", "1"},
        {"Ab", "chordcount", "3"},
        {"Ab", "chordlist", "C - F - G"},
        {"Four", "length", "1024"},
        {"Four", "namewithlength", "Four (4 beats)"},
        {"Odd", "namewithlength", "Odd (1 beats)"},
        {"One", "namewithlength", "One (1 beat)"},
        {"Ab", "namewithlength", "Ab"},
        // 1000000 + 3 chords + 9 notes + 'A' + ('b' + nothing) % 10.
        {"Ab", "complexity", "1309658"},
        {"Empty", "complexity", "1000691"},
        {"Ab", "chords", "<false>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.token);
        Record2* record = db.FindRecordByNameAndGroup(c.name, nullptr, nullptr);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(Token(db, record, c.token), c.text);
    }
    // A record without a progression is refused even for a token that is otherwise known.
    Record2 empty;
    EXPECT_EQ(Token(db, &empty, "chordcount"), "<false>");
}

TEST_F(ChordProgressionDBTest, AddProgressionWritesItsOwnFile)
{
    auto* db = new ChordProgressionDB(dir.Path().c_str());
    auto* progression = new ChordProgression();
    for (const char* symbol : {"C", "Am", "F", "G"})
    {
        const BasicChord chord(symbol);
        // Index -1 appends. The chord is a local that dies with each pass, so the progression has
        // to keep its own copy.
        progression->AddChord(&chord, -1);
    }
    progression->SetName("Pop Loop");
    ASSERT_EQ(progression->CountChords(), 4);
    // The backslash in the group separates levels, which become nested folders; the progression's
    // name becomes the file name.
    ASSERT_EQ(db->AddProgression(progression, "Pop\\Sad"), 0);
    const std::string file = dir / "Pop/Sad/Pop Loop.taCHPR";
    ASSERT_TRUE(fs::exists(file));
    // The database holds the very object it was given, not a copy, so the test must not delete it.
    EXPECT_EQ(db->GetRecordObject(db->PhysicalRecordAt(0)), progression);
    // The second argument does not move the record: it is still found under "Pop\Sad" below.
    db->ProgressionChanged(progression, "ignored");

    // Names that would leave the folder are refused; the progression is freed.
    auto* escaping = new ChordProgression();
    escaping->SetName("..");
    EXPECT_EQ(db->AddProgression(escaping, ""), DB_BAD_NAME);
    EXPECT_EQ(db->CountPhysicalRecords(), 1);
    // Ends the first database before a second one reads the same folder.
    delete db;

    ChordProgressionDB reread(dir.Path().c_str());
    ChordProgression found;
    ASSERT_EQ(reread.FindChordProgression("Pop Loop", "Pop\\Sad", &found), 0);
    EXPECT_EQ(Symbols(&found), "C Am F G");
    ChordProgression other;
    // A progression that is not in the database is ignored; passing the database's own object
    // removes its record.
    reread.RemoveProgression(&other);
    EXPECT_EQ(reread.CountPhysicalRecords(), 1);
    reread.RemoveProgression(reread.ChordProgressionAt(0));
    EXPECT_EQ(reread.CountPhysicalRecords(), 0);
}
